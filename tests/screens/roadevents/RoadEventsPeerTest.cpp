// The road-event dialogs and markers over the program's real road-events client: online
// against the services test server on loopback (its road-events channel plug-in logs
// every report as it arrives), and offline with the client's queue filled.

#include "RoadEventsRecording.h"

#include "map/PointPools.h"
#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "render/painter/FrameContext.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/roadevents/RoadEventControls.h"
#include "screens/roadevents/RoadEventMarkers.h"
#include "screens/roadevents/RoadEventOperations.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "services/cache/StoreCounter.h"
#include "services/clients/RoadEventsClient.h"
#include "services/session/WakeableTlsSocket.h"
#include "support/JamsDoubles.h"
#include "support/PageContextFixture.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"
#include "ui/forms/TextEdit.h"
#include "ui/widgets/PanelButtonBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace roadeventspeertest {

using clients::RoadEventPoint;
using clients::RoadEventsClient;
using roadevents::RoadEventDialog;
using roadevents::RoadEventInfoDialog;

// The host the road-events client reports to. Its posted messages are kept under a lock, as the
// client may post while the test is looking at the list.
class QuietEventsHost : public clients::RoadEventsHost {
public:
    std::mutex lock;
    std::vector<int32_t> posted;

    bool eventsEnabled() override { return true; }
    void requestPoint(int32_t& x, int32_t& y) override
    {
        x = 0;
        y = 0;
    }
    void postMessage(int32_t id, uintptr_t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(id);
    }
    void requestRedraw() override {}
    void startTimer(uint32_t) override {}
    void stopTimer() override {}
};

// Presses the middle of the control, so the control must have been laid out before. The assertion
// on a null control leaves only this helper; the script that called it goes on.
void press(ui::Screen& screen, ui::Control* control)
{
    ASSERT_NE(control, nullptr);
    const gfx::Rect r = control->getRect();
    const int32_t x = r.minX + (r.maxX - r.minX) / 2;
    const int32_t y = r.minY + (r.maxY - r.minY) / 2;
    screen.onPointerDown(x, y);
    screen.onPointerUp(x, y);
}

os::Path eventsCacheFolder()
{
    return os::Path(os::FileSystem::dataFolder(), u"cache");
}

// Adds the test server's own certificate authority to the socket's chain, so that the server's
// certificate can be verified. The certificates must exist by then, which is why the test checks
// for them before it calls this.
os::TlsSocket* eventsSocketTo(uint16_t port)
{
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
    socket->socket().setConnectTimeout(10000);
    return socket;
}

// One report as the server logged it. The rest stays empty unless the type is 2, the only type for
// which sentOf reads the further fields.
struct Sent {
    uint32_t number;
    uint32_t x;
    uint32_t y;
    uint32_t type;
    std::string rest;  // kind, lanes and text of a new event
};

// A missing or non-numeric field makes std::stoul throw, which fails the test instead of passing a
// zero on. For a new event of kind 2 with no lanes and the text Blitzer the joined rest is
// 2/0/Blitzer.
Sent sentOf(const std::string& line)
{
    Sent s;
    s.number = uint32_t(std::stoul(ServicesPeer::field(line, "number")));
    s.x = uint32_t(std::stoul(ServicesPeer::field(line, "x")));
    s.y = uint32_t(std::stoul(ServicesPeer::field(line, "y")));
    s.type = uint32_t(std::stoul(ServicesPeer::field(line, "type")));
    if (s.type == 2)
        s.rest = ServicesPeer::field(line, "kind") + "/" + ServicesPeer::field(line, "lanes") + "/" +
                 ServicesPeer::field(line, "text");
    return s;
}

class RoadEventsPeerTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        root.makeFolder(root.data("cache"));
    }
    // A frame is still open here only when an assertion left a test between beginFrame and its own
    // closing calls.
    void TearDown() override
    {
        if (frame) {
            painter.endFrame();
            painter.resetLabels();
            frame.reset();
        }
        ScreenFixture::TearDown();
    }
    // Unlike the fixture of the marker tests, this does not close an earlier frame: the caller has
    // to end the painter's frame and reset the context first.
    void beginFrame(const MapView& view)
    {
        canvas.fill(0xFF000000u);
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, SkinStyle::current(), screenRecord);
        painter.prepare();
    }

    // Declared before the painter, whose initialiser reads it.
    const render::ScreenRecord screenRecord{480, 800, 0};
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{screenRecord, nullptr, nullptr};
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    QuietEventsHost eventsHost;
    roadeventstest::ScriptedHost host;
    test_support::PageContextFixture pages;
    // The dialogs shown run through the host's script.
    screens::PageContext shown()
    {
        return pages.context([this](Window& window) { host.runModal(window); });
    }
};

TEST_F(RoadEventsPeerTest, VerdictsAndANewEventReachTheServerAndItsEventsAreDrawn)
{
    // Two events 4,096 map units apart east of the origin, as the server sends them.
    const uint32_t ax = RoadEventPoint::encodeX(1 << 20), ay = RoadEventPoint::encodeY(1 << 20);
    // Both events share one y value, so only their distance in x decides whether the markers crowd
    // each other.
    const uint32_t bx = RoadEventPoint::encodeX((1 << 20) + 4096), by = ay;
    // The first reply carries both events as update 3, the number that the wait for the
    // acknowledgement looks for later.
    const std::string script =
        "{\"events\": {\"requests\": [[{\"update\": 3, \"full\": 1, \"added\": ["
        "{\"x\": " + std::to_string(ax) + ", \"y\": " + std::to_string(ay) +
        ", \"kind\": 3, \"lanes\": 5, \"time\": 1700000000, \"text\": \"Baustelle\"},"
        "{\"x\": " + std::to_string(bx) + ", \"y\": " + std::to_string(by) +
        ", \"kind\": 2, \"lanes\": 0, \"time\": 1700000100, \"text\": \"\"}]},"
        "{\"status\": 21}]]}}";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/road_events_channel.py");
    ServicesPeer peer(script, options);
    // Checked before the server's state, so a machine where the certificates cannot be made skips
    // the test instead of failing it.
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    sessiontest::PumpedPort port;
    os::SocketStreams streams(eventsSocketTo(peer.port()), nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    session.setSessionInfoTimeout(5000);
    {
        // The client and its source live in this inner block, so both are gone before the session
        // is stopped.
        RoadEventsClient client(eventsCacheFolder(), counter, session, eventsHost, clock);
        roadevents::ClientRoadEventSource source(client);
        host.source = &source;
        client.applySetting(false);
        // Two separate waits: the first sees in the server's log that update 3 was acknowledged,
        // the second pumps the session's port until the client has posted a message to its host.
        ASSERT_TRUE(peer.waitFor({"\"events_ack\": {\"id\": 3"}));
        ASSERT_TRUE(port.pumpUntil([&] {
            std::lock_guard<std::mutex> guard(eventsHost.lock);
            return !eventsHost.posted.empty();
        }));
        // Decoded from the values sent instead of written as shifts, so the comparison holds
        // whatever rounding the encoding brings.
        const gfx::Point a{RoadEventPoint::decodeX(ax), RoadEventPoint::decodeY(ay)};
        const gfx::Point b{RoadEventPoint::decodeX(bx), RoadEventPoint::decodeY(by)};

        // Both markers at a fine zoom, one where they crowd each other.
        MapView view;
        view.setScreenSize({480, 800}, true);
        view.setCenter(MapViewListener::none(), a);
        roadevents::DrawnRoadEvents drawn;
        // Level 5 is below the step at which crowding counts, so both markers are drawn. At level
        // 12 the same 4,096 map units shrink to a few pixels and only the first is kept.
        for (int32_t level : {5, 12}) {
            SCOPED_TRACE(level);
            view.setZoom({480, 800}, metricUnits, MapViewListener::none(), float(level), 0);
            const gfx::Point sa = view.mapToScreen(a), sb = view.mapToScreen(b);
            // Makes sure that the second event is on the screen, so a count of 1 means that it was
            // crowded out and not that it was out of view.
            ASSERT_TRUE(sb.x >= 0 && sb.x < 480) << sb.x;
            beginFrame(view);
            roadevents::drawRoadEvents(drawn, painter, cache, &source, nullptr, 0);
            EXPECT_EQ(drawn.size(), level == 5 ? 2u : 1u) << sa.x << " " << sb.x;
            painter.endFrame();
            painter.resetLabels();
            frame.reset();
        }

        // The event under a tap near the first marker, from the client's store.
        view.setZoom({480, 800}, metricUnits, MapViewListener::none(), 2.0f, 0);
        const gfx::Point pixel = view.mapToScreen(a);
        // The tap is 2 pixels right of and 1 below the marker; the search then replaces it with
        // the event's exact position.
        gfx::Point at = view.screenToMap(gfx::Point{pixel.x + 2, pixel.y + 1});
        roadevents::RoadEventInfo info;
        ASSERT_TRUE(roadevents::findRoadEventNear(&source, view, at, info));
        EXPECT_EQ(at, a);
        EXPECT_EQ(info.kind, 3);
        EXPECT_EQ(info.lanes, 5);
        EXPECT_EQ(utf8(info.description), "Baustelle");

        // Confirm the first and, at once, reject the second: neither is lost.
        host.infoScript = [](RoadEventInfoDialog& dialog) { press(dialog, dialog.confirmButton()); };
        // Confirming returns 1 and arrives at the server as type 0, while rejecting returns 0 and
        // arrives as type 1. The two numberings run opposite ways.
        EXPECT_EQ(roadevents::showRoadEventInfo(shown(), host, a, info), 1);
        gfx::Point second = b;
        // The point is passed in and out and therefore needs its own variable. The info filled for
        // the first event is overwritten with that of the second.
        ASSERT_TRUE(roadevents::findRoadEventNear(&source, view, second, info));
        host.infoScript = [](RoadEventInfoDialog& dialog) { press(dialog, dialog.rejectButton()); };
        EXPECT_EQ(roadevents::showRoadEventInfo(shown(), host, second, info), 0);

        // A new speed camera with a text.
        host.editScript = [](RoadEventDialog& dialog) {
            // Segment 1 of the switch becomes kind 2 in the report, as the expected rest
            // 2/0/Blitzer shows. The type and the text are set before the button ends the dialog.
            press(dialog, dialog.typeSwitch()->segment(1));
            dialog.descriptionEdit()->setText(u"Blitzer");
            press(dialog, dialog.rightButton());
        };
        roadevents::RoadEventInfo fresh = roadevents::newRoadEventInfo(host.clock);
        ASSERT_TRUE(roadevents::editRoadEvent(shown(), fresh, true));
        // A negative x tries the encoding west of the origin. The server logs unsigned values, so
        // the expected ones go through the same encoders.
        const gfx::Point p{-(1 << 22), 1 << 21};
        EXPECT_TRUE(roadevents::submitNewRoadEvent(host, p, fresh));

        // Waits for three reports before reading the log, since they arrive on their own time.
        ASSERT_TRUE(peer.waitFor({"\"events_report\""}, 3));
        std::vector<Sent> sent;
        for (const std::string& line : peer.lines({"\"events_report\""}))
            sent.push_back(sentOf(line));
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].type, 0u);
        EXPECT_EQ(sent[0].x, ax);
        EXPECT_EQ(sent[0].y, ay);
        EXPECT_EQ(sent[1].type, 1u);
        EXPECT_EQ(sent[1].x, bx);
        EXPECT_EQ(sent[1].y, by);
        EXPECT_EQ(sent[2].type, 2u);
        EXPECT_EQ(sent[2].x, RoadEventPoint::encodeX(p.x));
        EXPECT_EQ(sent[2].y, RoadEventPoint::encodeY(p.y));
        EXPECT_EQ(sent[2].rest, "2/0/Blitzer");
        // The numbers must rise in the order the user acted, which also shows that no report took
        // the number of another.
        EXPECT_LT(sent[0].number, sent[1].number);
        EXPECT_LT(sent[1].number, sent[2].number);
        EXPECT_TRUE(host.messages.empty());
        // The host belongs to the fixture and outlives the source, which ends with this block, so
        // the pointer is cleared first.
        host.source = nullptr;
    }
    session.stop();
}

TEST_F(RoadEventsPeerTest, AFullQueueOfTheRealClientRefusesTheVerdictWithTheNotice)
{
    sessiontest::PumpedPort port;
    // Without streams the session has no connection, so nothing leaves the queue while it fills.
    sessiontest::TestSession session(nullptr, 0, port);
    {
        RoadEventsClient client(eventsCacheFolder(), counter, session, eventsHost, clock);
        roadevents::ClientRoadEventSource source(client);
        host.source = &source;
        // Offline, the reports wait: sixteen fill the queue.
        for (uint32_t i = 0; i < RoadEventsClient::maxQueuedReports; ++i) {
            EXPECT_TRUE(source.canSendReport());
            // The dialogs are built and laid out by hand, because press() needs the buttons'
            // rectangles. The points are 1,024 map units apart, so each report concerns another
            // place, and the verdicts alternate between confirming for even numbers and rejecting
            // for odd ones.
            roadevents::RoadEventInfoDialog dialog(host, gfx::Point{int32_t(i) * 1024, 0}, roadeventstest::eventOf(1));
            dialog.onCreate();
            dialog.layout(480, 800);
            press(dialog, i % 2 ? dialog.rejectButton() : dialog.confirmButton());
            EXPECT_TRUE(dialog.isClosed());
        }
        EXPECT_TRUE(host.messages.empty());
        // The check at the top of the loop still passed with fifteen reports waiting; the
        // sixteenth turned the answer to false.
        EXPECT_FALSE(source.canSendReport());
        roadevents::RoadEventInfoDialog dialog(host, gfx::Point{99 * 1024, 0}, roadeventstest::eventOf(1));
        dialog.onCreate();
        dialog.layout(480, 800);
        press(dialog, dialog.confirmButton());
        // Confirming would return 1, so the 0 shows that a refused report is not taken as a
        // confirmation.
        EXPECT_EQ(dialog.dialogResult(), 0);
        EXPECT_EQ(host.messages, (std::vector<std::string>{"We can send no more event infos until offline."}));
        // A new event meets the same full queue. It is refused too and adds a second notice, so
        // the message count goes from 1 to 2.
        EXPECT_FALSE(roadevents::submitNewRoadEvent(host, gfx::Point{5, 5}, roadeventstest::eventOf(2)));
        EXPECT_EQ(host.messages.size(), 2u);
        host.source = nullptr;
    }
    session.stop();
}

}  // namespace roadeventspeertest
