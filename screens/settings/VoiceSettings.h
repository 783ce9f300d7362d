#pragma once

#include "screens/settings/SettingItems.h"

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

class ImageCache;
class VoicePackDownloadHandle;
class VoicePackList;
struct VoicePackInfo;

namespace settings {

// The voice packs as the voice item sees them: the application's list of installed packs
// merged with the catalogue's, and the pack in use. Application thread only.
class VoicePackChoices {
public:
    virtual ~VoicePackChoices() = default;

    // Scans the installed packs again and merges the catalogue's offers.
    virtual void reload() = 0;
    virtual const VoicePackList& packs() const = 0;
    // The entry to show as chosen: the configured pack, else the first of the interface
    // language, else of its primary language, else 0.
    virtual int32_t defaultIndex() const = 0;
    // Makes the installed entry the pack in use and stores it in "VoicePack"; false, and
    // nothing changes, for an index out of range or a pack that is not installed.
    virtual bool choose(int32_t index) = 0;

    // What the voice dialog needs besides. The catalogue's size of the entry's pack in
    // bytes (0 when it offers none).
    virtual uint64_t offeredSize(int32_t index) const = 0;
    // Starts downloading and installing the entry's pack; its end arrives as messageId.
    // Null when the catalogue has no such pack or its address is unusable.
    virtual os::OwnedPtr<VoicePackDownloadHandle> startInstall(int32_t index, int32_t messageId) = 0;
    // After an install: the entry is read again from the voices folder.
    virtual void markInstalled(int32_t index) = 0;
    // Fetches the catalogue again in the background; its end is message 54.
    virtual void refreshCatalogue() = 0;
    // Drops the spoken messages and sounds waiting to be played.
    virtual void clearQueues() = 0;
    // Speaks the route end's message with the pack in use.
    virtual void playSample() = 0;
    virtual bool isPlaying() = 0;
    virtual bool isMuted() const = 0;
    virtual void toggleMute() = 0;
};

// The voice item's binding: reads the default entry, writes by choosing it. A pack that
// cannot be chosen is refused with the key "VoicePack".
class VoicePackBinding : public SettingBinding {
public:
    explicit VoicePackBinding(VoicePackChoices& packs)
        : m_packs(packs)
    {
    }
    int32_t read() override;
    void write(const int32_t& value) override;

private:
    VoicePackChoices& m_packs;
};

// "Voice": one entry per pack in list order, its value the list index, with the packs'
// languages alongside.
class VoiceSettingItem : public ComboSettingItem {
public:
    // language: when not 0 (the first start's language choice), the first pack of that
    // language is chosen at once.
    VoiceSettingItem(ui::Control* parent, ImageCache& cache, VoicePackChoices& packs, uint16_t language = 0);

    // The entries again from the pack list, the selection left as it is.
    void fill();
    // Chooses the first entry of the language; nothing when none has it, and the previous
    // entry stays when its pack is not installed.
    void selectLanguage(uint16_t language);
    uint16_t languageAt(int32_t index) const;
    // Runs the voice dialog instead of a plain list, then shows what it chose.
    void chooseItem(ui::ControlEvent& event) override;

private:
    VoicePackChoices& m_packs;
    std::vector<uint16_t> m_languages;
};

// The row picture of a pack in the voice list: "np_list_" + position + "item_" + kind +
// "_sound" + variant + ".png". Position: first_, last_ or nothing for a middle row of
// several, single_ for a list of one; kind: play (installed), download (not installed),
// update (installed with a newer version offered); variant: _p pressed, _d while a sample
// plays (pressed wins), nothing otherwise.
os::String voicePackRowImage(uint32_t row, uint32_t rows, const VoicePackInfo& pack, bool pressed, bool playing);

}
