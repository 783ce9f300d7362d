/*
 * Exercises the keyboard-driven vehicle first by hand and then with its own thread. Keys change
 * speed, course and fix state, step() moves the place by the elapsed seconds and reports to the
 * hub, and the listener sees the result once the port is delivered. The exact numbers need the
 * thread stopped, since otherwise it would add steps of its own.
 */
#include "gps/KeyboardSimulation.h"

#include "gps/GpsHub.h"
#include "support/GpsRecording.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gpstest;

namespace keyboardsimulationtest {

// The keys as the dispatcher's key path delivers them: command 0, the key in the low byte.
constexpr uint16_t keyWord(uint16_t key)
{
    return uint16_t(0 << 8 | key);
}

struct SimulationRig {
    CountingPort port;
    // Starts at latitude 60, longitude 13. The cosine of 60 degrees is 0.5, so a metre eastward
    // changes the longitude twice as much as a metre northward changes the latitude.
    KeyboardSimulationProvider provider{[] { return KeyboardSimulation::Place{60.0f, 13.0f}; }};
    GpsHub hub{&port};
    RecordingListener listener;
    // The cast is unchecked; it holds because this provider hands out a KeyboardSimulationSource.
    KeyboardSimulation& simulation() { return static_cast<KeyboardSimulationSource*>(provider.source())->simulation(); }

    SimulationRig()
    {
        hub.addProvider(&provider);
        hub.attach();
        hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    }
    ~SimulationRig() { hub.detach(); }
};

TEST(KeyboardSimulationTest, KeyWordsChangeSpeedAndCourseAndAnswerWhetherItRuns)
{
    SimulationRig rig;
    KeyboardSimulation& sim = rig.simulation();
    sim.setStartPlace();
    sim.restart();
    // While the thread does not run, every key answers false, and the state still changes.
    for (uint16_t key : {38, 38, 40, 39, 37, 13, 13})
        EXPECT_FALSE(sim.onKeyAction(keyWord(key))) << key;
    // Key 38 adds 1 and key 40 takes 1 away: 1 + 1 - 1 = 1. The keys 39, 37 and 13 leave the speed
    // alone.
    EXPECT_EQ(sim.speed(), 1.0f);
    EXPECT_FALSE(sim.onKeyAction(keyWord(65)));
    sim.restart();
    sim.onKeyAction(keyWord(40));
    EXPECT_EQ(sim.speed(), 0.0f) << "slower at 0 leaves 0";
    // Each right turn adds 5 degrees: 71 * 5 = 355, and the next one wraps to 0 instead of
    // reaching 360.
    for (int i = 0; i < 71; ++i)
        sim.onKeyAction(keyWord(39));
    EXPECT_EQ(sim.course(), 355.0f);
    sim.onKeyAction(keyWord(39));
    EXPECT_EQ(sim.course(), 0.0f) << "355 + right";
    sim.onKeyAction(keyWord(37));
    EXPECT_EQ(sim.course(), 355.0f) << "0 + left";
}

TEST(KeyboardSimulationTest, StepsMoveTheVehicleAndReportFixes)
{
    SimulationRig rig;
    KeyboardSimulation& sim = rig.simulation();
    rig.hub.start(rig.provider.source());
    rig.port.deliver();
    rig.listener.calls.clear();
    // The thread runs now; stop it and drive the steps by hand.
    EXPECT_TRUE(sim.isRunning());
    EXPECT_TRUE(sim.onKeyAction(keyWord(38)));
    // Ends the thread but not the hub's run, so steps made by hand still reach the listener. What
    // the thread had queued is delivered and dropped next.
    sim.stop();
    rig.port.deliver();
    rig.listener.calls.clear();
    // Clears the speed left by the key above; without it the three key presses would not end at
    // exactly 3.
    sim.restart();
    for (int i = 0; i < 3; ++i)
        sim.onKeyAction(keyWord(38));
    // Zero elapsed seconds: a fix is reported, but the vehicle stays where it is.
    sim.step(0.0f);
    rig.port.deliver();
    std::vector<GpsFix> fixes = rig.listener.positions();
    ASSERT_EQ(fixes.size(), 1u);
    // The simulation counts in m/s and the fix carries km/h: 3 * 3.6 = 10.8.
    EXPECT_EQ(fixes[0].speed, 3.0f * 3.6f);
    EXPECT_FLOAT_EQ(fixes[0].speed, 10.8f);
    EXPECT_EQ(fixes[0].quality, 3u);
    EXPECT_TRUE(fixes[0].has(GpsFix::Simulated | GpsFix::PositionValid | GpsFix::TimeValid));
    EXPECT_EQ(rig.listener.calls.front().status, "Simulation by keyboard.");

    // 10 m/s north for a second, then east at latitude 60.
    sim.restart();
    for (int i = 0; i < 10; ++i)
        sim.faster();
    sim.step(1.0f);
    // A degree of latitude is about 111 km, so 10 m is about 0.00009 degrees.
    EXPECT_NEAR(sim.latitude() - 60.0f, 0.00009f, 2e-6f);
    EXPECT_NEAR(sim.longitude(), 13.0f, 1e-6f);
    const float latitude = sim.latitude();
    // 18 * 5 = 90 degrees, due east; the speed is still 10 m/s.
    for (int i = 0; i < 18; ++i)
        sim.turnRight();
    sim.step(1.0f);
    EXPECT_NEAR(sim.longitude() - 13.0f, 0.00018f, 3e-6f);
    EXPECT_NEAR(sim.latitude(), latitude, 1e-6f);

    // Fix off: one quality-0 fix, then statuses only; on again, fixes from where it got to.
    rig.port.deliver();
    rig.listener.calls.clear();
    sim.toggleFix();
    sim.step(1.0f);
    rig.port.deliver();
    sim.step(1.0f);
    rig.port.deliver();
    // The first step gives a status and the quality-0 fix, the second a status alone. That one fix
    // has neither the position nor the time flag.
    EXPECT_EQ(rig.listener.kinds(), "sps");
    ASSERT_EQ(rig.listener.positions().size(), 1u);
    EXPECT_EQ(rig.listener.positions()[0].flags, uint32_t(GpsFix::QualityValid | GpsFix::Simulated));
    // The next step adds about 0.00018 degrees, far above the spacing of floats near 13 (about
    // 0.000001), so the strict comparison below is meaningful.
    const float east = sim.longitude();
    sim.toggleFix();
    rig.listener.calls.clear();
    sim.step(1.0f);
    rig.port.deliver();
    ASSERT_EQ(rig.listener.positions().size(), 1u);
    EXPECT_GT(rig.listener.positions()[0].longitude, east);
    rig.hub.stop();
}

TEST(KeyboardSimulationTest, TheThreadReportsUntilStoppedAndKindFourFindsTheSource)
{
    SimulationRig rig;
    EXPECT_EQ(rig.hub.findSource(gpsSourceKindName(4)), rig.provider.source());
    rig.hub.start(rig.provider.source());
    // Waits for two fixes from the thread, delivering each wake-up as the application
    // thread would.
    for (;;) {
        rig.port.deliver();
        if (rig.listener.positions().size() >= 2)
            break;
        // Spins until the thread has posted a wake-up, so that each deliver() after the first has
        // something to hand over.
        while (rig.port.pendingMessages() == 0)
            std::this_thread::yield();
    }
    // No deliver() follows, so the lost-connection status and the closing fix without a position
    // must have reached the listener by the time stop() returns.
    rig.hub.stop();
    EXPECT_FALSE(rig.simulation().isRunning());
    bool lost = false;
    for (const RecordedCall& call : rig.listener.calls)
        lost |= call.kind == 's' && call.status == "No connection to GPS receiver.";
    EXPECT_TRUE(lost);
    EXPECT_TRUE(rig.listener.positions().back().has(GpsFix::NoPosition));
}

}  // namespace keyboardsimulationtest
