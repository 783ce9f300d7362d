#pragma once

#include "nav/VoiceEvents.h"
#include "os/core/Mutex.h"
#include "os/core/String.h"

#include <cstdint>
#include <map>
#include <string>

namespace os {
class SoundDevice;
}

// The voice rules of a voice pack that is a folder of sample files, "<name>.spx" or
// "<name>.wav", inside the voices folder. The application names the pack (the
// "VoicePack" setting); an empty name, one that is not a plain folder name ("..",
// separators) or a missing folder means no voice pack. Spoken guidance has no rules
// here: guidance requests build no events. Durations come from a sample player and are
// kept per file. The questions may come from any thread; the text is kept as plain
// characters, since os::String blocks never cross threads.
class FolderVoiceRules final : public VoiceRules {
public:
    explicit FolderVoiceRules(os::SoundDevice& device);

    // Selects the pack of that name in the voices folder; false (and no pack) when there
    // is none.
    bool selectPack(const os::String& voicesFolder, const os::String& name);

    bool hasVoicePack() override;
    uint32_t sampleDuration(const os::String& name) override;
    os::String sampleFile(const os::String& name) override;
    bool knowsSound(const os::String& name) override;
    VoiceEvent* guidanceEvents(const GuidanceVoiceRequest&) override { return nullptr; }

private:
    os::SoundDevice& m_device;
    os::Mutex m_lock;
    std::u16string m_packFolder;
    std::map<std::u16string, uint32_t> m_durations;
};
