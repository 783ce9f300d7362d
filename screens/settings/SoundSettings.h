#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/GridLayout.h"

#include <cstdint>
#include <functional>

class ImageCache;
class SoundControl;

namespace settings {

// What the power and sound panels change in the program.
struct SoundContext {
    // The program's mute state and volume; required by the sound panel.
    SoundControl* sound = nullptr;
    // Hands "KeepPowerOn" and "KeepBackLightOn" to the host's keep-awake switch.
    std::function<void()> applyPowerOptions;
    // Whether the host can keep the backlight on; the backlight option is absent otherwise.
    bool canKeepBacklight = true;
};

// Keeping the device awake: "Keep power on" and, where the host can, "Keep screen backlight
// on". The backlight kept on implies power kept on; clearing power clears the backlight.
class PowerPanel : public MultiCheckSettingItem {
public:
    PowerPanel(const screens::PageContext& page, const SoundContext& context);

    int32_t powerIndex() const { return m_power; }
    // -1 when the host cannot keep the backlight on.
    int32_t backlightIndex() const { return m_backlight; }

private:
    int32_t m_power = -1;
    int32_t m_backlight = -1;
};

// The guidance sound: "Turn off sound", "Keep volume" (the device's volume left alone) and
// the volume from 0 to 10, hidden while the volume is kept.
class SoundPanel : public ui::GridLayout {
public:
    static constexpr int32_t volumeSteps = 10;

    SoundPanel(ui::Control* parent, const screens::PageContext& page, const SoundContext& context);

    // Ticks "Turn off sound" as the mute state is; the volume row shows unless the volume is kept.
    void refresh();
    // Sets the device's volume: the one found at opening while the volume is kept, else the slider's.
    void applyVolume();
    // Gives the device its own volume back while the volume is kept, else sets the slider's.
    void applyKeepVolume();

    MultiCheckSettingItem* checks() const { return m_checks; }
    RangeSettingRow* volumeRow() const { return m_volume; }
    uint16_t volumeAtOpening() const { return m_openingVolume; }

private:
    uint32_t sliderVolume() const;

    SoundControl& m_sound;
    uint16_t m_openingVolume;
    MultiCheckSettingItem* m_checks = nullptr;
    RangeSettingRow* m_volume = nullptr;
};

// "Sound": the sound panel alone.
class SoundPage : public SettingsPage {
public:
    SoundPage(const screens::PageContext& page, SoundContext context);
    SoundPanel* panel() const { return m_panel; }

private:
    SoundContext m_context;
    SoundPanel* m_panel;
};

void runSoundPage(const screens::PageContext& page, SoundContext context);

}
