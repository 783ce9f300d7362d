/*
 * Tests the road events client first offline, then over TLS against a test server. Offline,
 * hand-built payloads go straight into the packet handler, one helper drains the producer as a
 * session would, and another reads back the stored events, so a test can compare what came in,
 * what is stored and what would be sent. The host double supplies the setting and a request
 * position, and records messages, timers and redraws. Client state carries over from step to step
 * within a test, so the order of the steps matters.
 */
#include "services/cache/StoreCounter.h"
#include "services/clients/RoadEventsClient.h"
#include "services/session/PacketInputStream.h"
#include "services/session/SessionExceptions.h"
#include "services/session/WakeableTlsSocket.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"

#include "os/TempDeviceRoot.h"
#include "support/JamsDoubles.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace roadeventstest {

using clients::RoadEventPoint;
using clients::RoadEventReport;
using clients::RoadEventsClient;

class EventsHost : public clients::RoadEventsHost {
public:
    std::atomic<bool> enabled {true};
    // A balance, not a total: starting adds one and stopping takes one away. So 1 means a timer is
    // running and 0 means that starts and stops match.
    std::atomic<int> timers {0};
    std::atomic<int> redraws {0};
    std::mutex lock;
    std::vector<int32_t> posted;

    bool eventsEnabled() override { return enabled.load(); }
    // A fixed point that the peer test looks for in the request. 1000 is not a multiple of 256, so
    // finding it unchanged shows that the request does not round it as event coordinates are
    // rounded.
    void requestPoint(int32_t& x, int32_t& y) override
    {
        x = 1000;
        y = -2000;
    }
    void postMessage(int32_t id, uintptr_t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(id);
    }
    void requestRedraw() override { ++redraws; }
    void startTimer(uint32_t) override { ++timers; }
    void stopTimer() override { --timers; }
};

os::Path cacheFolder() { return os::Path(os::FileSystem::dataFolder(), u"cache"); }

struct Point {
    int32_t x;
    int32_t y;
    std::string text;
    bool operator==(const Point&) const = default;
};

// The rectangle spans the whole int32_t range, so no event is left out because of its place.
// Sorting by x makes the result independent of the visiting order; the events compared by position
// in a test need different x values.
std::vector<Point> events(RoadEventsClient& client)
{
    std::vector<Point> out;
    client.eventsInRect(gfx::Rect {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                        [&](int32_t x, int32_t y, const cache::RoadEventInfo& info) {
                            out.push_back({x, y, utf8(info.description)});
                        });
    std::sort(out.begin(), out.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    return out;
}

std::string le32(uint32_t v) { return sessiontest::le32(v); }
std::string le16(uint32_t v) { return sessiontest::le16(v); }

// An update payload: id, full, the added events {encoded x, encoded y, kind, lanes, time,
// text} and the removed points.
struct Added {
    uint32_t x;
    uint32_t y;
    uint8_t kind;
    std::string text;
};
// An update without events is 9 bytes: 4 for the id, 1 for the full flag and 2 for each of the two
// counts. An added event takes 16 bytes plus its text, so "jam" adds 19. Lanes and time are fixed
// because the tests using this do not look at them.
std::string update(uint32_t id, bool full, const std::vector<Added>& added, const std::vector<std::pair<uint32_t, uint32_t>>& removed)
{
    std::string out = le32(id) + char(full ? 1 : 0) + le16(uint32_t(added.size()));
    for (const Added& a : added)
        out += le32(a.x) + le32(a.y) + char(a.kind) + char(1) + le32(1700000000) + le16(uint32_t(a.text.size())) + a.text;
    out += le16(uint32_t(removed.size()));
    for (auto& r : removed)
        out += le32(r.first) + le32(r.second);
    return out;
}

// Calls the handler directly on the test's own thread, so an exception from parsing reaches the
// caller, and the stored events can be read as soon as this returns.
void deliver(RoadEventsClient& client, uint8_t kind, uint8_t subKind, const std::string& payload)
{
    session::PacketInputStream stream(payload.data(), uint32_t(payload.size()));
    client.packetHandler().onPacket(stream, kind, subKind, uint32_t(payload.size()));
}

struct Sent {
    uint8_t sub;
    std::string body;
};

// One round of the producer, as the session runs it.
std::vector<Sent> round(RoadEventsClient& client)
{
    std::vector<Sent> out;
    // begin and end enclose the round, also when produce returns false and the loop ends early.
    // Each message gets a fresh stream, so the bodies stay apart.
    client.begin();
    while (client.hasData()) {
        os::ByteBufferOutputStream stream(64);
        uint8_t kind = 0;
        uint8_t sub = 0;
        if (!client.produce(stream, kind, sub))
            break;
        EXPECT_EQ(kind, 1);
        os::Vector<uint8_t> bytes;
        stream.takeBytes(bytes);
        out.push_back({sub, std::string(bytes.begin(), bytes.end())});
    }
    client.end();
    return out;
}

// The step through uint8_t matters where char is signed: a byte such as 0x80 would otherwise widen
// to 0xFFFFFF80 and spoil the upper bytes. The string must have four bytes from the given
// position.
uint32_t u32At(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The session has no streams, so it carries nothing; the tests play its part. A client must be
// declared after the bench, so that it is destroyed while the session, clock, counter and host it
// refers to still exist.
struct OfflineBench {
    OfflineBench()
        : session(nullptr, 0, port)
    {
        root.makeFolder(root.data("cache"));
    }
    ~OfflineBench() { session.stop(); }
    TempDeviceRoot root;
    sessiontest::PumpedPort port;
    sessiontest::TestSession session;
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    EventsHost host;
};

TEST(RoadEventPointTest, CoordinatesTravelAtTheirResolution)
{
    // The offset lets negative coordinates travel as unsigned numbers. In steps of 256 the encoded
    // 0x400000 stands for 2^30, which decoding takes off again.
    EXPECT_EQ(RoadEventPoint::encodeX(0), 0x400000u);
    EXPECT_EQ(RoadEventPoint::decodeX(RoadEventPoint::encodeX(0)), 0);
    EXPECT_EQ(RoadEventPoint::decodeX(RoadEventPoint::encodeX(300)), 256);
    EXPECT_EQ(RoadEventPoint::decodeY(RoadEventPoint::encodeY(300)), 256);
    // Rounding goes down, not towards zero, so the decoded value is at most the original on both
    // sides of 0. For example -129 becomes -256, while 127 becomes 0. The steps are 256 for x and
    // 128 for y.
    for (int32_t v : {-1000000, -129, 0, 127, 128, 100000000}) {
        SCOPED_TRACE(v);
        const int32_t x = RoadEventPoint::decodeX(RoadEventPoint::encodeX(v));
        const int32_t y = RoadEventPoint::decodeY(RoadEventPoint::encodeY(v));
        EXPECT_TRUE(x <= v && v - x < 256);
        EXPECT_TRUE(y <= v && v - y < 128);
    }
}

TEST(RoadEventsClientTest, UpdatesKeepReplaceAndRejectAsTheySay)
{
    // These coordinates are multiples of both step sizes, so they come back unchanged. The first
    // point has the smaller x and therefore comes first in the expected texts.
    const uint32_t ax = RoadEventPoint::encodeX(1024);
    const uint32_t ay = RoadEventPoint::encodeY(2048);
    const uint32_t bx = RoadEventPoint::encodeX(4096);
    const uint32_t by = RoadEventPoint::encodeY(2048);
    // The rows run in order against one client, so the expected texts are the state after all rows
    // up to that one, and moving a row changes the ones below it. A refused update must leave the
    // stored events as they were and send no acknowledgement. The two rows with a count of 65535
    // announce far more data than the payload has.
    struct Case {
        const char* name;
        uint8_t kind;
        uint8_t sub;
        std::string payload;
        bool throws;
        std::vector<std::string> texts;  // the descriptions stored afterwards, by x
        size_t acks;
    } cases[] = {
        {"add two", 1, 1, update(1, false, {{ax, ay, 1, "jam"}, {bx, by, 4, "works"}}, {}), false, {"jam", "works"}, 1},
        {"remove one", 1, 1, update(2, false, {}, {{ax, ay}}), false, {"works"}, 1},
        {"full, empty: every stored event goes", 1, 1, update(3, true, {}, {}), false, {}, 1},
        {"full replaces", 1, 1, update(4, true, {{ax, ay, 2, "new"}}, {}), false, {"new"}, 1},
        {"kind 5", 1, 1, update(5, false, {{bx, by, 5, "x"}}, {}), true, {"new"}, 0},
        {"kind 0", 1, 1, update(5, false, {{bx, by, 0, "x"}}, {}), true, {"new"}, 0},
        {"65535 added, short payload", 1, 1, le32(6) + char(0) + le16(65535) + std::string(40, '\x01'), true, {"new"}, 0},
        {"65535 removed, short payload", 1, 1, le32(6) + char(0) + le16(0) + le16(65535) + le32(ax), true, {"new"}, 0},
        {"text past the payload", 1, 1, (le32(6) + char(0) + le16(1) + le32(bx) + le32(by) + char(1) + char(0) + le32(0) + le16(65535) + "ab"), true, {"new"}, 0},
        {"invalid UTF-8 kept leniently", 1, 1, update(7, false, {{bx, by, 3, std::string("\xff\xfe", 2)}}, {}), false, {"new", "*"}, 1},
        {"other kind", 2, 1, update(8, false, {}, {}), true, {"new", "*"}, 0},
        {"unknown sub-kind", 1, 9, update(8, false, {}, {}), true, {"new", "*"}, 0},
        {"empty payload ignored", 1, 1, std::string(), false, {"new", "*"}, 0},
    };
    OfflineBench bench;
    RoadEventsClient client(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
    EXPECT_TRUE(client.fullUpdateWanted());
    // Sends whatever a new client has waiting, so the rounds in the loop contain just the answers
    // to the updates.
    round(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool threw = false;
        try {
            deliver(client, c.kind, c.sub, c.payload);
        } catch (const session::PacketParsingException&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        std::vector<std::string> texts;
        for (const Point& p : events(client))
            texts.push_back(p.text);
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            // The star marks a text whose exact replacement characters are left open; the event
            // must be there, but its description is not compared.
            if (c.texts[i] != "*") {
                EXPECT_EQ(texts[i], c.texts[i]);
            }
        }
        const std::vector<Sent> sent = round(client);
        EXPECT_EQ(sent.size(), c.acks);
        for (const Sent& s : sent)
            EXPECT_EQ(s.sub, 2);
    }
    // The first point is stored as decoded: the encoding's resolution.
    const std::vector<Point> stored = events(client);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[0].x, 1024);
    EXPECT_EQ(stored[0].y, 2048);
    EXPECT_FALSE(client.fullUpdateWanted());
    // Status 21 posts message 33; 20 does nothing.
    deliver(client, 1, 4, le32(0) + char(20));
    deliver(client, 1, 4, le32(0) + char(21));
    // One entry proves both halves: status 21 was posted as 33, and the 20 delivered before it
    // left nothing.
    EXPECT_EQ(bench.host.posted, (std::vector<int32_t> {33}));
}

TEST(RoadEventsClientTest, ReportsQueueInOrderAndTheQueueHasALimit)
{
    OfflineBench bench;
    RoadEventsClient client(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
    round(client);
    RoadEventReport report;
    report.type = RoadEventReport::confirm;
    // Three quick reports, the second given twice: a newer verdict on one point replaces
    // the older; each leaves with its own number, then the position request.
    for (int i = 0; i < 3; ++i) {
        // Multiples of 256 keep the three points apart after encoding, so none of them replaces
        // another by accident.
        report.x = 256 * (i + 1);
        report.type = RoadEventReport::confirm;
        EXPECT_TRUE(client.report(report));
    }
    report.x = 512;
    report.type = RoadEventReport::reject;
    EXPECT_TRUE(client.report(report));
    std::vector<Sent> sent = round(client);
    // Four reports went in, but the verdict for 512 replaced the waiting one in its place: three
    // reports leave, then the position request.
    ASSERT_EQ(sent.size(), 4u);
    // The numbers are compared with the first one found, as the round before may already have used
    // some. Reports and the request share one counter, and the replaced report leaves no gap in
    // it.
    const uint32_t first = u32At(sent[0].body, 0);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].sub, 3);
        EXPECT_EQ(u32At(sent[i].body, 0), first + i);
        EXPECT_EQ(u32At(sent[i].body, 4), RoadEventPoint::encodeX(int32_t(256 * (i + 1))));
    }
    // The type stands at offset 12, behind the number, x and y of four bytes each. The first
    // report is still a confirmation (0); the second carries the later rejection (1).
    EXPECT_EQ(uint8_t(sent[0].body[12]), 0);
    EXPECT_EQ(uint8_t(sent[1].body[12]), 1);
    EXPECT_EQ(sent[3].sub, 0);
    EXPECT_EQ(u32At(sent[3].body, 0), first + 3);
    // A new event carries its kind, lanes and text.
    report.type = RoadEventReport::newEvent;
    report.event.kind = 2;
    report.event.lanes = 5;
    report.event.description = u"Stau";
    client.report(report);
    sent = round(client);
    ASSERT_EQ(sent.size(), 2u);
    // Type 2, kind 2, lanes 5, then the text length 4 in two bytes and the text: nine bytes
    // together. The length is given because the literal contains a zero byte.
    EXPECT_EQ(sent[0].body.substr(12), std::string("\x02\x02\x05\x04\x00Stau", 9));
    // Sixteen waiting reports fill the queue.
    for (int i = 0; i < 16; ++i) {
        // Steps of 1000 put every report on a different point; a repeated point would replace a
        // report and the queue would not fill.
        report.x = 1000 * i;
        EXPECT_TRUE(client.report(report));
    }
    EXPECT_FALSE(client.canSendReport());
    report.x = 99999;
    EXPECT_FALSE(client.report(report));
    report.x = 0;
    // A full queue refuses a new point but still takes a report for a point that is already
    // waiting, because that one is replaced. So the count stays at 16, and the round sends 17
    // messages with the request.
    EXPECT_TRUE(client.report(report));
    EXPECT_EQ(round(client).size(), 17u);
    EXPECT_TRUE(client.canSendReport());
}

TEST(RoadEventsClientTest, TheSettingRegistersAndStaleStoresEmpty)
{
    OfflineBench bench;
    {
        RoadEventsClient client(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        bench.host.enabled = false;
        // The argument does not carry the setting; the client asks the host for it, which is why
        // the flag is changed before each call. Passing true, as the peer test does, forces a
        // refresh.
        client.applySetting(false);
        EXPECT_FALSE(client.isRegistered());
        EXPECT_EQ(bench.host.timers.load(), 0);
        bench.host.enabled = true;
        client.applySetting(false);
        EXPECT_TRUE(client.isRegistered());
        EXPECT_EQ(bench.host.timers.load(), 1);
        EXPECT_TRUE(client.hasData());
        bench.host.enabled = false;
        client.applySetting(false);
        EXPECT_FALSE(client.isRegistered());
        EXPECT_EQ(bench.host.timers.load(), 0);
        // The packet goes straight to the handler, so the event is stored although the client is
        // no longer registered. The clients below open the same folder and should find it.
        deliver(client, 1, 1, update(1, false, {{RoadEventPoint::encodeX(0), RoadEventPoint::encodeY(0), 1, "a"}}, {}));
        EXPECT_EQ(events(client).size(), 1u);
    }
    // Within 40 minutes the events come back; after 50 they are gone and all are asked for.
    bench.clock.ticks += 10 * 60000;
    {
        RoadEventsClient client(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        EXPECT_EQ(events(client).size(), 1u);
        EXPECT_FALSE(client.fullUpdateWanted());
    }
    // Together with the ten minutes before, the clock now stands an hour after the update, beyond
    // the 40 minutes for which stored events are kept.
    bench.clock.ticks += 50 * 60000;
    {
        RoadEventsClient client(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        EXPECT_TRUE(events(client).empty());
        EXPECT_TRUE(client.fullUpdateWanted());
    }
}

// ---- against the services test server ----

#define SKIP_WITHOUT_EVENTS_PEER(peer)                                          \
    if (ServicesPeer::certificateFolder().empty())                              \
        GTEST_SKIP() << "openssl could not make the test certificates";         \
    ASSERT_TRUE((peer).isRunning())

// The chain holds the authority that signed the test server's certificate, so the handshake can
// check it. The connect timeout is scaled for slow machines.
os::TlsSocket* socketTo(uint16_t port)
{
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
    socket->socket().setConnectTimeout(test_support::scaledMs(10000));
    return socket;
}

TEST(RoadEventsPeerTest, EventsReportsAndTheSwitch)
{
    const uint32_t ax = RoadEventPoint::encodeX(1024);
    const uint32_t ay = RoadEventPoint::encodeY(2048);
    // The first request is answered with an update and a status 21, so one exchange covers
    // storing, acknowledging and posting a message to the host.
    const std::string script = "{\"events\": {\"requests\": [[{\"update\": 7, \"full\": 1, \"added\": ["
                               "{\"x\": " + std::to_string(ax) + ", \"y\": " + std::to_string(ay) +
                               ", \"kind\": 2, \"lanes\": 3, \"time\": 1700000000, \"text\": \"Baustelle\"}]},"
                               "{\"status\": 21}]]}}";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/road_events_channel.py");
    ServicesPeer peer(script, options);
    SKIP_WITHOUT_EVENTS_PEER(peer);
    TempDeviceRoot root;
    root.makeFolder(root.data("cache"));
    sessiontest::PumpedPort port;
    os::SocketStreams streams(socketTo(peer.port()), nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    session.setSessionInfoTimeout(test_support::scaledMs(5000));
    jamstest::MovableClock clock;
    cache::StoreCounter counter;
    EventsHost host;
    {
        // The client lives in an inner scope, so it is gone before the session stops and before
        // the host, clock and counter are destroyed.
        RoadEventsClient client(cacheFolder(), counter, session, host, clock);
        client.applySetting(false);
        ASSERT_TRUE(peer.waitFor({"\"events_ack\": {\"id\": 7, \"flag\": 0}"}));
        const std::vector<std::string> requests = peer.lines({"\"events_request\""});
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].find("\"full\": 1, \"x\": 1000, \"y\": -2000"), std::string::npos) << requests[0];
        // The acknowledgement can reach the server before the host has its message, so the port is
        // pumped until one arrives. The list is read under the host's lock because another thread
        // may be adding to it.
        ASSERT_TRUE(port.pumpUntil([&] {
            std::lock_guard<std::mutex> guard(host.lock);
            return !host.posted.empty();
        }));
        EXPECT_EQ(host.posted[0], 33);
        EXPECT_EQ(events(client), (std::vector<Point> {{1024, 2048, "Baustelle"}}));
        EXPECT_GE(host.redraws.load(), 1);

        // A report asks for a refresh after it: sub-kinds 3, then 0, with consecutive numbers;
        // a forced refresh once they are out is one more request.
        RoadEventReport report;
        report.x = 1024;
        report.y = 2048;
        report.type = RoadEventReport::reject;
        client.report(report);
        // The request that follows the report must be out before the refresh is forced; otherwise
        // the two could leave as one request and the third would not come.
        ASSERT_TRUE(peer.waitFor({"\"events_request\""}, 2));
        client.applySetting(true);
        ASSERT_TRUE(peer.waitFor({"\"events_request\""}, 3));
        // The direction is seen from the server, so "in" means sent by the client. The comma
        // behind the 4 keeps channels such as 40 from matching.
        const std::vector<std::string> inbound = peer.lines({"\"dir\": \"in\"", "\"channel\": 4,"});
        std::vector<std::string> subs;
        for (const std::string& line : inbound)
            subs.push_back(ServicesPeer::field(line, "sub"));
        // In order: the first request, the acknowledgement of update 7, the report, the request
        // after the report and the forced one.
        EXPECT_EQ(subs, (std::vector<std::string> {"0", "2", "3", "0", "0"}));
        const std::vector<std::string> reports = peer.lines({"\"events_report\""});
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("\"number\": 1, \"x\": " + std::to_string(ax) + ", \"y\": " + std::to_string(ay) +
                                  ", \"type\": 1"),
                  std::string::npos)
            << reports[0];
        // The first request asked for everything with full 1. The store has been filled since, so
        // this one asks just for changes.
        EXPECT_NE(peer.lines({"\"events_request\""})[1].find("\"number\": 2, \"full\": 0"), std::string::npos);

        // Switched off: nothing more on channel 4, while the session runs on for others.
        host.enabled = false;
        client.applySetting(false);
        // The listener and the second producer keep the session in use after the client has signed
        // off, so silence on channel 4 cannot come from a closed session.
        sessiontest::RecordingListener keeper;
        sessiontest::QueueProducer echo;
        session.addListener(&keeper);
        session.setChannelProducer(&echo, 6);
        client.report(report);
        echo.queue("ping");
        session.wake();
        // The answer on channel 6 shows that the session went on sending after the last report was
        // handed in. Without this wait, an unchanged count on channel 4 might just mean that the
        // check came too early.
        ASSERT_TRUE(peer.waitFor({"\"dir\": \"out\"", "\"channel\": 6,"}));
        EXPECT_EQ(peer.lines({"\"dir\": \"in\"", "\"channel\": 4,"}).size(), inbound.size());
        // Both objects are locals of this block and the session holds their addresses, so they
        // must be taken out before the block ends.
        session.setChannelProducer(nullptr, 6);
        session.removeListener(&keeper);
    }
    session.stop();
}

}
