#pragma once

#include "nav/VoiceEvents.h"
#include "nav/VoiceScript.h"
#include "os/core/Mutex.h"
#include "os/core/String.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace os {
class SoundDevice;
}

// The voice rules of a voice pack that is a folder of sample files, "<name>.spx" or
// "<name>.wav", inside the voices folder. The application names the pack (the
// "VoicePack" setting); an empty name, one that is not a plain folder name ("..",
// separators) or a missing folder means no voice pack. Guidance is said by the pack's
// script ("vmconfig.cfg", else the built-in one). Durations come from a sample player and
// are kept per file. The questions may come from any thread: selection swaps the script
// under the lock while an evaluation keeps the one it took; the text is kept as plain
// characters, since os::String blocks never cross threads.
class FolderVoiceRules final : public VoiceRules {
public:
    explicit FolderVoiceRules(os::SoundDevice& device);

    // Selects the pack of that name in the voices folder; false (and no pack) when there
    // is none.
    bool selectPack(const os::String& voicesFolder, const os::String& name);
    // Selects the pack in that folder; false (and no pack) when it is no folder.
    bool selectFolder(const os::String& folder);

    bool hasVoicePack() override;
    uint32_t sampleDuration(const os::String& name) override;
    os::String sampleFile(const os::String& name) override;
    bool knowsSound(const os::String& name) override;
    // The samples of the request and of every prompt linked behind it, in order.
    VoiceEvent* guidanceEvents(const GuidanceVoiceRequest& request) override;
    uint32_t guidanceDuration(const VoiceMessage& message) override;
    VoiceEvent* messageEvents(const VoiceMessage& message, uint32_t kind) override;
    // The script of the selected pack; null without one.
    std::shared_ptr<const VoiceScript> script();

private:
    os::SoundDevice& m_device;
    os::Mutex m_lock;
    std::u16string m_packFolder;
    std::shared_ptr<const VoiceScript> m_script;
    std::map<std::u16string, uint32_t> m_durations;
};
