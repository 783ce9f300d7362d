/*
 * Checks the sound and power panels against a host that merely remembers its volume, with the real
 * sound control, sound device and settings file between them. An edit on a panel goes through the
 * sound control and the device to the host, and its setting goes to the file, so the tests read
 * both ends. Volumes run from 0 to 65535 and the slider shows them in ten steps. Panels read the
 * settings when they are built, so a test stores its values first.
 */
#include "screens/settings/SoundSettings.h"

#include "nav/SoundControl.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "skin/images/ImageCache.h"
#include "ui/settings/Settings.h"

#include "support/PageContextFixture.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include "ui/widgets/ImagePanel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace soundsettingstest {

// A host with a volume of its own.
class VolumeHost : public os::HostBridge {
public:
    uint16_t soundVolume() override { return volume; }
    HRESULT setSoundVolume(uint16_t v) override
    {
        volume = v;
        ++sets;
        return S_OK;
    }
    // A start value that is no exact slider step, so it is easily told from a volume set by a
    // panel.
    uint16_t volume = 20000;
    uint32_t sets = 0;
};

// The real sound control over a sound device on the host above, the settings file real.
class SoundSettingsTest : public SettingsFileTest {
protected:
    // The order matters: the host must be installed before the device reads the volume from it,
    // and the sound control needs the finished device.
    void SetUp() override
    {
        os::HostBridge::install(&host);
        device = std::make_unique<os::SoundDevice>();
        device->saveVolume();
        sound = std::make_unique<SoundControl>(Settings::instance(), *device, nullptr);
        context.sound = sound.get();
        context.applyPowerOptions = [this] { ++applied; };
    }
    // Taken down in reverse, since the sound control uses the device and the device uses the host.
    // The host itself is a member and lives until the fixture ends.
    void TearDown() override
    {
        sound.reset();
        device.reset();
        os::HostBridge::install(nullptr);
    }
    // Does what a drag does: places the single thumb, number 0, on a step from 0 to 10 and then
    // reports the move.
    static void moveVolume(settings::SoundPanel& panel, int32_t step)
    {
        settings::RangeSettingItem& bar = *panel.volumeRow()->item();
        bar.setValueInt(step, nullptr, 0);
        bar.onThumbMoved(0);
    }

    VolumeHost host;
    std::unique_ptr<os::SoundDevice> device;
    std::unique_ptr<SoundControl> sound;
    settings::SoundContext context;
    test_support::PageContextFixture pages;
    ImageCache& cache = pages.images;
    int applied = 0;
};

// The nearest step is shown: 3276 is 0.4999 steps and shows 0, 3277 is 0.50004 and shows 1. In the
// same way 62258 shows 9 and 62259 shows 10.
TEST_F(SoundSettingsTest, TheStoredVolumeShowsOnTenStepsAndAStepStoresItsShare)
{
    struct Case {
        int32_t stored;
        int32_t shown;
    };
    // 32,767 is 4.99998 steps: the nearest step is 5.
    for (const Case& c : {Case{32767, 5}, Case{65535, 10}, Case{0, 0}, Case{3276, 0}, Case{3277, 1}, Case{62258, 9}, Case{62259, 10}}) {
        Settings::instance().LastSoundVolume.set(c.stored);
        settings::SoundPanel panel(nullptr, pages.context(), context);
        EXPECT_EQ(panel.volumeRow()->item()->lowValue(), c.shown) << c.stored;
    }
    Settings::instance().SoundDontChange.set(false);
    Settings::instance().LastSoundVolume.set(0);
    settings::SoundPanel panel(nullptr, pages.context(), context);
    // The slider has no title: no empty title box above it.
    ASSERT_NE(panel.volumeRow()->header(), nullptr);
    EXPECT_TRUE(panel.volumeRow()->header()->isHidden());
    moveVolume(panel, 5);
    // Step 5 is 5 * 65535 / 10 = 32767.5, cut to 32767.
    EXPECT_EQ(sound->lastVolume(), 32767);
    EXPECT_EQ(host.volume, 32767);
    // The file holds the volume twice, in the upper and the lower 16 bits: 32767 is stored as
    // 2147450879.
    EXPECT_EQ(crudini("LastSoundVolume"), std::to_string(int32_t(32767u << 16 | 32767u)));
    moveVolume(panel, 10);
    EXPECT_EQ(host.volume, 65535);
}

TEST_F(SoundSettingsTest, KeptVolumeHidesTheSliderAndLeavesTheDevicesVolume)
{
    Settings::instance().SoundDontChange.set(true);
    Settings::instance().LastSoundVolume.set(65535);
    settings::SoundPanel panel(nullptr, pages.context(), context);
    EXPECT_TRUE(panel.volumeRow()->isHidden());
    // The panel notes the host's volume when it is built; this is the volume that comes back when
    // keeping is switched on again.
    EXPECT_EQ(panel.volumeAtOpening(), 20000);
    // A volume change from elsewhere while the volume is kept: the device keeps its own.
    panel.applyVolume();
    EXPECT_EQ(host.volume, 20000);

    // Row 1 is the box that keeps the device's volume. Clearing it shows the slider and applies
    // the stored 65535 at once; ticking it returns the host to 20000.
    panel.checks()->setChecked(1, false);
    EXPECT_FALSE(panel.volumeRow()->isHidden());
    EXPECT_EQ(host.volume, 65535);
    EXPECT_EQ(crudini("SoundDontChange"), "0");
    panel.checks()->setChecked(1, true);
    EXPECT_TRUE(panel.volumeRow()->isHidden());
    EXPECT_EQ(host.volume, 20000);
    EXPECT_EQ(crudini("SoundDontChange"), "1");
}

TEST_F(SoundSettingsTest, MuteIsTheSoundControlsAndTheSliderUnmutes)
{
    Settings::instance().SoundDontChange.set(false);
    settings::SoundPanel panel(nullptr, pages.context(), context);
    EXPECT_FALSE(panel.checks()->isChecked(0));
    // Row 0 is the mute box; ticking it changes the sound control and the stored key together.
    panel.checks()->setChecked(0, true);
    EXPECT_TRUE(sound->isMuted());
    EXPECT_EQ(crudini("SoundMute"), "1");
    // Moving the slider while muted has to do three things: unmute, clear the box and set the
    // volume, here 196605 / 10 = 19660.
    moveVolume(panel, 3);
    EXPECT_FALSE(sound->isMuted());
    EXPECT_FALSE(panel.checks()->isChecked(0));
    EXPECT_EQ(crudini("SoundMute"), "0");
    EXPECT_EQ(host.volume, 3 * 65535 / 10);

    // Opened while muted: the box shows it.
    sound->toggleMute();
    // A new panel is built because the mute was switched on the sound control and not through a
    // box.
    settings::SoundPanel again(nullptr, pages.context(), context);
    EXPECT_TRUE(again.checks()->isChecked(0));
}

TEST_F(SoundSettingsTest, TheBacklightImpliesPowerAndClearingPowerClearsTheBacklight)
{
    Settings::instance().KeepPowerOn.set(false);
    Settings::instance().KeepBackLightOn.set(false);
    settings::PowerPanel panel(pages.context(), context);
    ASSERT_EQ(panel.count(), 2);
    // One tick must store both keys, as the backlight is not kept on without power.
    panel.setChecked(panel.backlightIndex(), true);
    EXPECT_TRUE(panel.isChecked(panel.powerIndex()));
    EXPECT_EQ(crudini("KeepBackLightOn"), "1");
    EXPECT_EQ(crudini("KeepPowerOn"), "1");
    // Two settings changed, so at least two calls are expected; the exact number is left open.
    EXPECT_GE(applied, 2);

    // The dependence also works backwards: without power the backlight box is cleared and stored
    // as off.
    panel.setChecked(panel.powerIndex(), false);
    EXPECT_FALSE(panel.isChecked(panel.backlightIndex()));
    EXPECT_EQ(crudini("KeepPowerOn"), "0");
    EXPECT_EQ(crudini("KeepBackLightOn"), "0");

    // Power alone leaves the backlight as it is.
    panel.setChecked(panel.powerIndex(), true);
    EXPECT_FALSE(panel.isChecked(panel.backlightIndex()));
    EXPECT_EQ(crudini("KeepBackLightOn"), "0");

    // Changed before the next panel is built, which then leaves out the backlight row.
    context.canKeepBacklight = false;
    settings::PowerPanel powerOnly(pages.context(), context);
    EXPECT_EQ(powerOnly.count(), 1);
    // With no backlight row its index is -1, so it must not be used as a row number; power is then
    // row 0.
    EXPECT_EQ(powerOnly.backlightIndex(), -1);
    // KeepPowerOn was switched on through the first panel, so the 0 read below comes from this
    // edit.
    powerOnly.setChecked(0, false);
    EXPECT_EQ(crudini("KeepPowerOn"), "0");
}

}
