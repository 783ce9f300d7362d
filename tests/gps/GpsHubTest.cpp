/*
 * Drives GpsHub with a scripted source and a port whose messages the test delivers by hand.
 * Reports from the source wait in the hub behind one pending message, and port.deliver() plays the
 * application thread that hands them to the listeners. Stopping the hub, or removing or moving a
 * listener, calls that listener directly, without a delivery. The recorded calls are compared as
 * letters: s for a status, p for a position, n for a satellite count.
 */
#include "gps/GpsHub.h"

#include "gps/SystemGpsSource.h"
#include "support/GpsRecording.h"

#include <gtest/gtest.h>

#include <thread>

using namespace gpstest;

namespace gpshubtest {

const std::string noConnection = "No connection to GPS receiver.";

// A hub with one scripted receiver "Test GPS" as its default source.
struct HubRig {
    // Members are destroyed in reverse order, so the hub goes first, while the port, provider and
    // source it was given still exist.
    CountingPort port;
    ScriptedSource source{u"Test GPS"};
    FixedProvider provider{source};
    GpsHub hub{&port};

    HubRig()
    {
        hub.addProvider(&provider);
        hub.attach();
    }
    void run() { hub.start(&source); }
    // Subscribes the listeners under the default source, starts GPS and delivers the
    // start's status, so that each listener's record starts empty.
    void runWith(std::initializer_list<RecordingListener*> listeners, uint32_t mask = 0xFFFFFFFF)
    {
        // The empty name stands for the default source, and false asks for no calls at
        // registration. Listeners go in before run() so that each one is there for the start's
        // status.
        for (RecordingListener* listener : listeners)
            hub.addListener(listener, os::String(), mask, false);
        run();
        port.deliver();
        for (RecordingListener* listener : listeners)
            listener->calls.clear();
    }
};

TEST(GpsHubTest, TenPostsBeforeTheApplicationThreadRunsGiveOneMessageAndOrderedCalls)
{
    HubRig rig;
    RecordingListener first("first"), second("second");
    rig.runWith({&first, &second});
    // The longitude serves as a sequence number, so a lost, doubled or reordered fix shows up at
    // its index.
    for (int i = 0; i < 10; ++i)
        rig.source.reportPosition(positionFix(float(i), 1.0f), 0xFFFFFFFF);
    EXPECT_EQ(rig.port.pendingMessages(), 1u);
    rig.port.deliver();
    for (RecordingListener* listener : {&first, &second}) {
        const std::vector<GpsFix> fixes = listener->positions();
        ASSERT_EQ(fixes.size(), 10u) << listener->name;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(fixes[size_t(i)].longitude, float(i)) << listener->name;
    }
    // The next post wakes the application thread again.
    rig.source.reportPosition(positionFix(10, 1), 0xFFFFFFFF);
    EXPECT_EQ(rig.port.pendingMessages(), 1u);
}

TEST(GpsHubTest, ListenerMasksMustBeCoveredByTheFixMask)
{
    HubRig rig;
    RecordingListener low("0x1"), both("0x3");
    rig.hub.addListener(&low, os::String(), 0x1, false);
    rig.hub.addListener(&both, os::String(), 0x3, false);
    rig.run();
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    // Mask 0x1 covers the first listener, but the second needs both bits and 0x3 & 0x1 is only
    // 0x1, so this fix passes it over.
    rig.source.reportPosition(positionFix(2, 1), 0x1);
    rig.port.deliver();
    EXPECT_EQ(low.positions().size(), 2u);
    ASSERT_EQ(both.positions().size(), 1u);
    EXPECT_EQ(both.positions()[0].longitude, 1.0f);
}

TEST(GpsHubTest, TwoStatusesBeforeADeliveryGiveOneCallWithTheLaterText)
{
    HubRig rig;
    RecordingListener listener;
    rig.runWith({&listener});
    // Statuses do not queue up as fixes do: a newer text replaces the one still waiting, so one s
    // call arrives.
    rig.source.reportStatus(os::String(u"first"));
    rig.source.reportStatus(os::String(u"second"));
    rig.port.deliver();
    ASSERT_EQ(listener.kinds(), "s");
    EXPECT_EQ(listener.calls[0].status, "second");
}

TEST(GpsHubTest, StopTellsEveryListenerOfTheLostConnectionBeforeItReturns)
{
    HubRig rig;
    RecordingListener first, second;
    rig.hub.addListener(&first, os::String(), 0xFFFFFFFF, false);
    // The narrow mask shows that the lost-connection calls are not filtered by mask; this listener
    // gets the same three.
    rig.hub.addListener(&second, os::String(), 0x1, false);
    rig.run();
    rig.port.deliver();
    first.calls.clear();
    second.calls.clear();
    // No deliver() comes before the checks, so the calls must have been made inside stop().
    rig.hub.stop();
    EXPECT_FALSE(rig.hub.isRunning());
    for (RecordingListener* listener : {&first, &second}) {
        ASSERT_EQ(listener->kinds(), "spn");
        EXPECT_EQ(listener->calls[0].status, noConnection);
        EXPECT_EQ(listener->calls[1].fix.flags, uint32_t(GpsFix::NoPosition));
        EXPECT_EQ(listener->calls[2].satellites, 0u);
    }
    // A source that reports after the stop reaches nobody.
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    rig.port.deliver();
    EXPECT_EQ(first.kinds(), "spn");
}

TEST(GpsHubTest, StartTwiceStartsOnceAndTheLastListenerStopsTheSource)
{
    HubRig rig;
    RecordingListener listener;
    rig.hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    rig.run();
    rig.run();
    EXPECT_EQ(rig.source.starts, 1);
    EXPECT_EQ(rig.source.inits, 1);
    RecordingListener stranger;
    // Removing a listener that was never added makes no call to it and leaves the other
    // registration alone.
    rig.hub.removeListener(&stranger);
    EXPECT_TRUE(stranger.calls.empty());
    rig.hub.removeListener(&listener);
    EXPECT_EQ(rig.source.stops, 1);
    EXPECT_EQ(rig.hub.channelCount(), 0u);
    rig.hub.detach();
    EXPECT_EQ(rig.source.deinits, 1);
    EXPECT_EQ(rig.hub.messageId(), 0);
}

TEST(GpsHubTest, ListenerMovedToAnotherChannel)
{
    HubRig rig;
    ScriptedSource other(u"Other GPS");
    FixedProvider otherProvider(other);
    rig.hub.addProvider(&otherProvider);
    RecordingListener listener;
    rig.runWith({&listener});
    // Adding a listener again under another name moves it. The old source stops because nobody
    // else listens to it, and the running hub starts the new one without another start().
    rig.hub.addListener(&listener, os::String(u"Other GPS"), 0xFFFFFFFF, true);
    // Told that the old channel is gone, then the new channel's state at once.
    ASSERT_EQ(listener.kinds(), "spnspn");
    EXPECT_EQ(listener.calls[0].status, noConnection);
    EXPECT_EQ(listener.calls[1].fix.flags, uint32_t(GpsFix::NoPosition));
    EXPECT_EQ(rig.source.stops, 1);
    EXPECT_EQ(other.starts, 1);
    listener.calls.clear();
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    other.reportPosition(positionFix(2, 2), 0xFFFFFFFF);
    rig.port.deliver();
    ASSERT_EQ(listener.positions().size(), 1u);
    EXPECT_EQ(listener.positions()[0].longitude, 2.0f);
}

TEST(GpsHubTest, NotifyNowGivesTheOldestQueuedFixElseTheLastOne)
{
    HubRig rig;
    RecordingListener early, late;
    rig.hub.addListener(&early, os::String(), 0xFFFFFFFF, false);
    rig.run();
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    rig.source.reportPosition(positionFix(2, 1), 0xFFFFFFFF);
    // Registered while fixes 1 and 2 are still queued, it is handed 1, the next one due. The
    // start's status is undelivered too, so the text is still the no-connection one.
    rig.hub.addListener(&late, os::String(), 0xFFFFFFFF, true);
    ASSERT_EQ(late.kinds(), "spn");
    EXPECT_EQ(late.calls[0].status, noConnection);
    EXPECT_EQ(late.calls[1].fix.longitude, 1.0f);
    rig.port.deliver();
    RecordingListener latest;
    rig.hub.addListener(&latest, os::String(), 0xFFFFFFFF, true);
    ASSERT_EQ(latest.kinds(), "spn");
    EXPECT_EQ(latest.calls[1].fix.longitude, 2.0f);
}

TEST(GpsHubTest, FindSourceIsCaseSensitiveAndTheSystemSourceIsTheDefault)
{
    HubRig rig;
    EXPECT_EQ(rig.hub.findSource(os::String(u"Test GPS")), &rig.source);
    EXPECT_EQ(rig.hub.findSource(os::String(u"test gps")), nullptr);
    EXPECT_EQ(rig.hub.findSource(os::String()), nullptr);
    // Adding a provider does not make its source the default; the lookup still gives the system
    // source.
    EXPECT_EQ(rig.hub.findDefaultSource(), &systemGpsSource());
    EXPECT_EQ(gpsSourceKind(os::String(u"Demo track")), 3u);
    EXPECT_EQ(gpsSourceKind(os::String(u"demo track")), 0u);
    EXPECT_EQ(utf8(gpsSourceKindName(-1)), "");
    EXPECT_EQ(utf8(gpsSourceKindName(7)), "");
    EXPECT_EQ(utf8(gpsSourceKindName(2)), "Operating system (GPS API)");
}

TEST(GpsHubTest, ListenersChangedDuringDelivery)
{
    HubRig rig;
    RecordingListener remover("remover"), removed("removed"), self("self"), added("added");
    // The order of registration matters: remover comes before removed, so the removal happens
    // before fix 1 has reached that listener.
    rig.hub.addListener(&remover, os::String(), 0xFFFFFFFF, false);
    rig.hub.addListener(&self, os::String(), 0xFFFFFFFF, false);
    rig.hub.addListener(&removed, os::String(), 0xFFFFFFFF, false);
    rig.run();
    rig.port.deliver();
    for (RecordingListener* l : {&remover, &removed, &self})
        l->calls.clear();
    remover.onPosition = [&](const GpsFix& fix) {
        if (fix.longitude != 1)
            return;
        rig.hub.removeListener(&removed);
        rig.hub.addListener(&added, os::String(), 0xFFFFFFFF, false);
    };
    // The hub must cope with losing the very listener it is calling. Two positions are recorded:
    // fix 1, then the NoPosition fix sent by the removal; fix 2 finds the listener gone.
    self.onPosition = [&](const GpsFix&) { rig.hub.removeListener(&self); };
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    rig.source.reportPosition(positionFix(2, 1), 0xFFFFFFFF);
    rig.port.deliver();
    EXPECT_EQ(remover.positions().size(), 2u);
    // Each removed listener hears only the hub's own "no connection" fix after it went.
    ASSERT_EQ(self.positions().size(), 2u);
    EXPECT_EQ(self.positions()[1].flags, uint32_t(GpsFix::NoPosition));
    ASSERT_EQ(removed.positions().size(), 1u);
    EXPECT_EQ(removed.positions()[0].flags, uint32_t(GpsFix::NoPosition));
    // The listener added during the delivery waits for the next one.
    EXPECT_TRUE(added.positions().empty());
    rig.source.reportPosition(positionFix(3, 1), 0xFFFFFFFF);
    rig.port.deliver();
    EXPECT_EQ(added.positions().size(), 1u);
}

TEST(GpsHubTest, LastListenerLeavingDuringDeliveryFreesTheChannelAfterTheWalk)
{
    HubRig rig;
    RecordingListener only;
    rig.hub.addListener(&only, os::String(), 0xFFFFFFFF, false);
    rig.run();
    only.onPosition = [&](const GpsFix& fix) {
        // The removal itself sends a NoPosition fix, so without this test the handler would ask
        // for the removal again from inside it.
        if (!(fix.flags & GpsFix::NoPosition))
            rig.hub.removeListener(&only);
    };
    rig.source.reportPosition(positionFix(1, 1), 0xFFFFFFFF);
    // Still queued when fix 1 makes the listener leave, so the hub has to get through it with
    // nobody left on the channel.
    rig.source.reportPosition(positionFix(2, 1), 0xFFFFFFFF);
    rig.port.deliver();
    EXPECT_EQ(rig.hub.channelCount(), 0u);
    EXPECT_EQ(rig.source.stops, 1);
}

TEST(GpsHubTest, HundredThousandQueuedFixesArriveInOneDelivery)
{
    HubRig rig;
    RecordingListener listener;
    rig.runWith({&listener});
    std::thread poster([&] {
        for (int i = 0; i < 100000; ++i)
            rig.source.reportPosition(positionFix(float(i % 180), 0), 0xFFFFFFFF);
    });
    // Joining first puts all posts before the delivery, so the one message has to bring the whole
    // queue and no fix may be dropped for its length.
    poster.join();
    EXPECT_EQ(rig.port.pendingMessages(), 1u);
    rig.port.deliver();
    const std::vector<GpsFix> fixes = listener.positions();
    ASSERT_EQ(fixes.size(), 100000u);
    // 555 * 180 is 99900, so the last longitude is 99.
    EXPECT_EQ(fixes[99999].longitude, float(99999 % 180));
}

}  // namespace gpshubtest
