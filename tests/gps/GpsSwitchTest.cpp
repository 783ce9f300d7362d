/*
 * Drives a GpsSwitch against a real hub, position processor and filter, with scripted sources in
 * place of receivers. The setting, or a running route demo, picks the source; the switch starts it
 * through the hub, and its fixes reach the two stages and the recording listener only when the
 * test delivers the port. Expectations on received calls therefore have to follow a deliver().
 */
#include "gps/GpsSwitch.h"

#include "gps/GpsHub.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/PositionFilter.h"
#include "gps/SystemGpsSource.h"
#include "support/GpsRecording.h"

#include <gtest/gtest.h>

using namespace gpstest;

namespace gpsswitchtest {

// A receiver that starts switched off, and a screen that counts what it is told.
class SwitchedOffSource : public ScriptedSource {
public:
    using ScriptedSource::ScriptedSource;
    bool isSwitchedOn() override { return switchedOn; }
    void switchOn() override { switchedOn = true; }
    bool switchedOn = false;
};

struct CountingScreen : GpsSwitchScreen {
    void onGpsOff() override { ++offNotices; }
    bool routeDemoRunning() override { return demo; }
    GpsSource* routeDemoSource() override { return demoSource; }
    // Answers yes, so the switch goes on to call switchOn() on the receiver; the count shows
    // whether it asked again.
    bool askSwitchOn() override
    {
        ++questions;
        return true;
    }
    int offNotices = 0;
    int questions = 0;
    bool demo = false;
    GpsSource* demoSource = nullptr;
};

// A hub with the kinds of the source table as providers (the operating system's source is
// the hub's own; a switched-off "COM ports" receiver when asked for), the two position
// stages and the switch, on a port the test delivers.
struct SwitchRig {
    // Declaration order matters: the hub refers to the port, the providers to their sources, and
    // the switch to hub, processor and filter, so each is built after what it refers to and
    // destroyed before it.
    CountingPort port;
    SwitchedOffSource system{u"COM ports"};
    ScriptedSource demoTrack{u"Demo track", false};
    ScriptedSource routeDemo{u"Route demo", false};
    FixedProvider systemProvider{system};
    FixedProvider demoProvider{demoTrack};
    GpsHub hub{&port};
    GpsPositionProcessor processor;
    PositionFilter filter{processor, nullptr};
    int32_t sourceSetting = -1;
    // The lambda reads the field at each call, so a test can change sourceSetting after the rig is
    // built.
    GpsSwitch gpsSwitch{hub, processor, filter, [this] { return sourceSetting; }};
    CountingScreen screen;
    RecordingListener listener;

    explicit SwitchRig(bool withComPorts = false)
    {
        if (withComPorts)
            hub.addProvider(&systemProvider);
        hub.addProvider(&demoProvider);
        hub.attach();
        hub.addListener(&processor, os::String(), 0xFFFFFFFF, false);
        hub.addListener(&filter, os::String(), 0xFFFFFFFF, false);
        hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
        gpsSwitch.setScreen(&screen);
    }
    ~SwitchRig()
    {
        // Has to happen in the destructor body, while the screen and the listener, declared last
        // and so destroyed first, are still alive to be told.
        gpsSwitch.turnGpsOff();
        hub.detach();
    }
};

TEST(GpsSwitchTest, TheSourceSettingChoosesTheDefaultChannelsSource)
{
    // A null name means that no source of that kind exists here: 1 stands for "COM ports", which
    // this rig leaves out, and 4 has no provider either. Negative values and 99 fall back to the
    // operating system's source.
    struct Case {
        int32_t setting;
        const char* chosen;
    } cases[] = {{-1, "Operating system (GPS API)"}, {0, "Operating system (GPS API)"},
        {99, "Operating system (GPS API)"}, {-5, "Operating system (GPS API)"}, {1, nullptr},
        {2, "Operating system (GPS API)"}, {3, "Demo track"}, {4, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SwitchRig rig;
        rig.sourceSetting = c.setting;
        GpsSource* source = rig.gpsSwitch.chooseGpsSource();
        if (!c.chosen) {
            EXPECT_EQ(source, nullptr);
        } else {
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(utf8(source->name()), c.chosen);
        }
        // A running demo wins over every setting in the table, including 1 and 4, which chose
        // nothing before.
        rig.screen.demo = true;
        rig.screen.demoSource = &rig.routeDemo;
        EXPECT_EQ(rig.gpsSwitch.chooseGpsSource(), &rig.routeDemo);
    }
}

TEST(GpsSwitchTest, TurningOnTwiceRestartsTheSourcesAndResetsBothStages)
{
    SwitchRig rig(true);
    rig.sourceSetting = 1;
    rig.gpsSwitch.turnGpsOn();
    EXPECT_TRUE(rig.hub.isRunning());
    EXPECT_EQ(rig.system.starts, 1);
    EXPECT_EQ(rig.screen.questions, 1);
    EXPECT_TRUE(rig.system.switchedOn);
    for (int i = 0; i < 3; ++i)
        rig.system.reportPosition(positionFix(13.0f + 0.001f * float(i), 52.0f, 50.0f), 0xFFFFFFFF);
    rig.port.deliver();
    EXPECT_GT(rig.processor.speedCount, 0u);
    gfx::Point last;
    EXPECT_TRUE(rig.filter.lastPosition(last));
    // Dropped so that the status searched for below can only come from the second turn-on.
    rig.listener.calls.clear();

    // Turning on while running acts as off and on again: one stop, a second start and one off
    // notice. Both stages are already empty before the port delivers anything.
    rig.gpsSwitch.turnGpsOn();
    EXPECT_EQ(rig.system.stops, 1);
    EXPECT_EQ(rig.system.starts, 2);
    EXPECT_EQ(rig.screen.offNotices, 1);
    EXPECT_EQ(rig.screen.questions, 1) << "asked once per run";
    EXPECT_EQ(rig.processor.speedCount, 0u);
    EXPECT_FALSE(rig.filter.lastPosition(last));
    rig.port.deliver();
    bool sawNoConnection = false;
    for (const RecordedCall& call : rig.listener.calls)
        sawNoConnection |= call.kind == 's' && call.status == "No connection to GPS receiver.";
    EXPECT_TRUE(sawNoConnection);

    rig.gpsSwitch.turnGpsOff();
    EXPECT_FALSE(rig.hub.isRunning());
    EXPECT_EQ(rig.screen.offNotices, 2);
    // Off while stopped does nothing, not even the notice.
    rig.gpsSwitch.turnGpsOff();
    EXPECT_EQ(rig.screen.offNotices, 2);
    // One stop from the restart and one from the first turnGpsOff(); the second call added none.
    EXPECT_EQ(rig.system.stops, 2);
}

TEST(GpsSwitchTest, WithTheRouteDemoRunningItsSourceStarts)
{
    SwitchRig rig;
    // Setting 3 alone would choose the demo track, so its zero starts below show that the route
    // demo took its place.
    rig.sourceSetting = 3;
    rig.screen.demo = true;
    rig.screen.demoSource = &rig.routeDemo;
    rig.hub.addListener(&rig.listener, rig.routeDemo.name(), 0xFFFFFFFF, false);
    rig.gpsSwitch.turnGpsOn();
    EXPECT_EQ(rig.routeDemo.starts, 1);
    EXPECT_EQ(rig.demoTrack.starts, 0);
}

}  // namespace gpsswitchtest
