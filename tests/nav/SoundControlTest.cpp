/*
 * Tests the sound control against a host volume held in memory, a speech queue that records its
 * calls, and the real settings. The control reaches the host through the globally installed
 * bridge, and it keeps its mute state and last volume in the settings, so the fixture sets up and
 * tears down both around each test. Controls are made afresh inside the tests, often several over
 * the same settings, which shows what survives from one to the next and what is taken up only by
 * startSound().
 */
#include "nav/SoundControl.h"

#include "os/TempDeviceRoot.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soundcontroltest {

// A host with a volume of its own that counts how often it was set.
class VolumeHost : public os::HostBridge {
public:
    uint16_t soundVolume() override { return volume; }
    // Counting the calls reveals a write of the value already there, which a look at the volume
    // alone would miss.
    HRESULT setSoundVolume(uint16_t v) override
    {
        volume = v;
        ++sets;
        return S_OK;
    }
    uint16_t volume = 30000;
    uint32_t sets = 0;
};

// The spoken-guidance side: a queue of requests that clearing empties.
class RecordingSpeech : public SoundControl::Speech {
public:
    void clearSpeech() override
    {
        queued.clear();
        ++clears;
    }
    void startThread() override { ++starts; }
    void stopThread() override { ++stops; }
    std::vector<int> queued;
    uint32_t clears = 0;
    uint32_t starts = 0;
    uint32_t stops = 0;
};

class SoundControlTest : public ::testing::Test {
protected:
    // The temporary device root is a member and so exists before this body runs and the settings
    // are initialized. Singletons left by an earlier test are removed first.
    SoundControlTest()
    {
        shutDown();
        os::HostBridge::install(&host);
        Settings::initialize();
    }
    // The bridge is withdrawn here because the host it points to is a member and is destroyed
    // right after this body.
    ~SoundControlTest() override
    {
        shutDown();
        os::HostBridge::install(nullptr);
    }
    // Also called in the middle of a test, where it stands for the program ending before the next
    // start.
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    TempDeviceRoot root;
    VolumeHost host;
    os::SoundDevice device;
    RecordingSpeech speech;
};

TEST_F(SoundControlTest, VolumeStepsAndMuting)
{
    // A step is 6553, a tenth of 65535 rounded down. From 58982 it lands exactly on 65535; from
    // 58983 the sum is 65536, which would wrap to 0 in 16 bits, so it is held at 65535. Downwards,
    // 6552 would fall below zero and is held at 0.
    struct Case {
        const char* what;
        uint16_t before;
        bool muted;
        std::function<void(SoundControl&)> act;
        uint16_t after;
        bool mutedAfter;
    } cases[] = {
        {"up at 58,982", 58982, false, [](SoundControl& c) { c.volumeUp(); }, 65535, false},
        {"up at 58,983", 58983, false, [](SoundControl& c) { c.volumeUp(); }, 65535, false},
        {"up at 0", 0, false, [](SoundControl& c) { c.volumeUp(); }, 6553, false},
        {"down at 6,552", 6552, false, [](SoundControl& c) { c.volumeDown(); }, 0, false},
        {"down at 6,553", 6553, false, [](SoundControl& c) { c.volumeDown(); }, 0, false},
        {"down at 65,535", 65535, false, [](SoundControl& c) { c.volumeDown(); }, 58982, false},
        {"up while muted unmutes first", 1000, true, [](SoundControl& c) { c.volumeUp(); }, 7553, false},
        {"down while muted changes nothing", 1000, true, [](SoundControl& c) { c.volumeDown(); }, 1000, true},
        {"set while muted unmutes and takes the low half", 5, true,
            [](SoundControl& c) { c.setVolume(0x12345678); }, 0x5678, false},
    };
    for (const Case& c : cases) {
        Settings& s = Settings::instance();
        SoundControl control(s, device, &speech);
        // A new control starts unmuted whatever SoundMute says, since the stored state is taken up
        // by startSound(). So one toggle is enough even in the last case, although the case before
        // it leaves SoundMute true.
        if (c.muted)
            control.toggleMute();
        ASSERT_EQ(control.isMuted(), c.muted) << c.what;
        // Set after the muting, so that nothing the toggle does can change the volume the case
        // starts from.
        host.volume = c.before;
        c.act(control);
        EXPECT_EQ(host.volume, c.after) << c.what;
        EXPECT_EQ(control.currentVolume(), c.after) << c.what;
        EXPECT_EQ(control.isMuted(), c.mutedAfter) << c.what;
        EXPECT_EQ(s.SoundMute.get(), c.mutedAfter) << c.what;
    }
}

TEST_F(SoundControlTest, LastVolumeIsStoredInBothHalves)
{
    Settings& s = Settings::instance();
    SoundControl control(s, device, &speech);
    EXPECT_EQ(control.lastVolume(), 65535);
    control.storeLastVolume(40000);
    // 40000 in both halves is 40000 * 65536 + 40000 = 2621480000. That is beyond a signed 32-bit
    // value, hence the cast.
    EXPECT_EQ(uint32_t(s.LastSoundVolume.get()), 2621480000u);
    EXPECT_EQ(control.lastVolume(), 40000);
    // The steps store what they set.
    host.volume = 100;
    // One step up from 100 gives 6653.
    control.volumeUp();
    EXPECT_EQ(uint32_t(s.LastSoundVolume.get()), uint32_t(6653) << 16 | 6653);
    // The settings file keeps it across a start.
    shutDown();
    Settings::initialize();
    // The reference s belongs to the settings just destroyed, so the new instance has to be
    // fetched.
    EXPECT_EQ(SoundControl(Settings::instance(), device, &speech).lastVolume(), 6653);
}

TEST_F(SoundControlTest, MutingClearsTheQueueAndUnmutingBringsNothingBack)
{
    SoundControl control(Settings::instance(), device, &speech);
    speech.queued = {1, 2, 3};
    control.toggleMute();
    EXPECT_TRUE(speech.queued.empty());
    EXPECT_EQ(speech.clears, 1u);
    control.toggleMute();
    EXPECT_TRUE(speech.queued.empty());
    // Still one: unmuting does not clear a second time.
    EXPECT_EQ(speech.clears, 1u);
    speech.queued = {4};
    control.stopSpeaking();
    EXPECT_TRUE(speech.queued.empty());
}

TEST_F(SoundControlTest, StartAndStopKeepTheHostVolumeUnlessAllowedToChangeIt)
{
    Settings& s = Settings::instance();
    {
        // "SoundDontChange" true (the default): the host volume is never set.
        SoundControl control(s, device, &speech);
        // 20000 differs from the host's 30000, so a write at start would show. The counter is
        // reset afterwards so that it covers just the start and the stop.
        control.storeLastVolume(20000);
        host.sets = 0;
        control.startSound();
        control.stopSound();
        EXPECT_EQ(host.sets, 0u);
        EXPECT_EQ(host.volume, 30000);
        EXPECT_EQ(speech.starts, 1u);
        EXPECT_EQ(speech.stops, 1u);
    }
    {
        // Allowed: the last volume at start, the host's own back at exit.
        s.SoundDontChange.set(false);
        // The last volume of 20000 stored by the block above is still in the settings and reaches
        // this new control through them.
        SoundControl control(s, device, &speech);
        host.volume = 30000;
        control.startSound();
        EXPECT_EQ(host.volume, 20000);
        control.stopSound();
        EXPECT_EQ(host.volume, 30000);
    }
    {
        // The user changed the volume elsewhere: it stays.
        SoundControl control(s, device, &speech);
        host.volume = 30000;
        control.startSound();
        // This stands for a change made outside the control. The stop must notice that the volume
        // is no longer the one set at start, and must not put 30000 back.
        host.volume = 12345;
        control.stopSound();
        EXPECT_EQ(host.volume, 12345);
    }
    {
        // The stored mute state is taken at start and written back unchanged.
        s.SoundMute.set(true);
        SoundControl control(s, device, &speech);
        control.startSound();
        EXPECT_TRUE(control.isMuted());
        EXPECT_TRUE(s.SoundMute.get());
    }
}

TEST_F(SoundControlTest, TheControlsPressFeedbackIsInstalledWhileTheSoundRuns)
{
    Settings& s = Settings::instance();
    {
        SoundControl control(s, device, &speech);
        EXPECT_EQ(ui::SoundControl::installed(), nullptr);
        control.startSound();
        // The hook lives in ui::SoundControl, a different class from the control under test, which
        // is installed as one.
        EXPECT_EQ(ui::SoundControl::installed(), &control);
        // A press reaches it and changes nothing.
        ui::SoundControl::onControlPressed();
        EXPECT_FALSE(control.isMuted());
        control.stopSound();
        EXPECT_EQ(ui::SoundControl::installed(), nullptr);
        // Started again and left running, so that the end of the scope destroys a control whose
        // hook is still installed.
        control.startSound();
    }
    // Gone without a stop: the hook is withdrawn with it.
    EXPECT_EQ(ui::SoundControl::installed(), nullptr);
}

}  // namespace soundcontroltest
