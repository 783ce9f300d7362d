/*
 * Exercises the position exchange at three levels: fixes turned into 26-bit grid records, records
 * packed into a bit-level message, and a running scheduler fed by a scripted clock and GPS fix. In
 * the peer test a fix goes into the context, a tick samples it, and the resulting message crosses
 * a TLS socket to a test server whose decoded text lines are searched. The last test runs without
 * a session and calls the producer methods itself. The scripted context is the state that test and
 * scheduler share, so it must be set before the tick that should see it.
 */
#include "services/jams/ExchangeScheduler.h"
#include "services/session/WakeableTlsSocket.h"

#include "os/io/BitReader.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/text/DateTime.h"

#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The current fix and the local clock as the test sets them; any thread may read them.
class ScriptedExchangeContext : public jams::ExchangeContext {
public:
    // The fix is copied under the lock, so a reader cannot get the time of one fix with the
    // position of another. The result stays false until set has run once; after that there is a
    // fix for the rest of the test.
    bool currentFix(GpsFix& out) override
    {
        std::lock_guard<std::mutex> guard(lock);
        out = fix;
        return hasFix;
    }
    // The ten-second spacing in the peer test rests on this 10: a message at 1000 makes the next
    // one due at 1010.
    int32_t exchangeFrequency() override { return 10; }
    int64_t localSeconds() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return clock;
    }
    bool positionsPermitted() override { return permitted; }

    void set(int64_t now, const GpsFix& next)
    {
        std::lock_guard<std::mutex> guard(lock);
        clock = now;
        fix = next;
        hasFix = true;
    }

    std::mutex lock;
    GpsFix fix;
    bool hasFix = false;
    int64_t clock = 0;
    std::atomic<bool> permitted {true};
};

// The defaults, quality 3 and HDOP 1.5, describe a fix that is accepted, so a test overrides just
// the property it wants refused. Longitude comes before latitude.
GpsFix fixAt(uint32_t time, float longitude, float latitude, uint32_t quality = 3, float hdop = 1.5f)
{
    GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::QualityValid | GpsFix::HdopValid);
    fix.time = os::DateTime(int64_t(time));
    fix.longitude = longitude;
    fix.latitude = latitude;
    fix.quality = quality;
    fix.hdop = hdop;
    return fix;
}

// Takes grid coordinates as they are, without the conversion from degrees, so the message tests
// can choose exact differences between records.
jams::PositionRecord recordAt(uint32_t time, uint32_t x, uint32_t y)
{
    jams::PositionRecord record;
    record.time = time;
    record.x = x;
    record.y = y;
    record.hdop = 1;
    return record;
}

// The message header's fields in order.
struct MessageHeader {
    uint32_t time, wT, wB, x, wX;
    int64_t minDx;
    uint32_t y, wY;
    int64_t minDy;
    uint32_t hdop;
    uint32_t flags[4];
    uint32_t w5, w6;
};

// Reads the fields in wire order, where the width fields decide how many bits the later reads
// take; a read added, dropped or moved shifts everything after it. The eight zero bytes behind the
// copy give the reader up to 64 bits of zeros past the end of a short message.
MessageHeader readHeader(const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> padded = message;
    padded.resize(padded.size() + 8, 0);
    os::MemoryInputStream input(padded.data(), uint32_t(padded.size()));
    os::BitReader reader(input, 0, 0);
    MessageHeader h {};
    h.time = reader.read(32);
    h.wT = reader.read(5);
    h.wB = reader.read(5);
    h.x = reader.read(26);
    h.wX = reader.read(5);
    bool negative = reader.read(1);
    // wB counts the sign bit too, so the magnitude has wB - 1 bits. With wB 4, a minimum of -5 is
    // a 1 for the sign and then 101. With wB 1 there is a sign and no magnitude, which gives 0;
    // the test for 0 keeps wB - 1 from wrapping around.
    h.minDx = h.wB ? int64_t(reader.read(h.wB - 1)) * (negative ? -1 : 1) : 0;
    h.y = reader.read(26);
    h.wY = reader.read(5);
    negative = reader.read(1);
    h.minDy = h.wB ? int64_t(reader.read(h.wB - 1)) * (negative ? -1 : 1) : 0;
    h.hdop = reader.read(4);
    const uint32_t widths[4] = {10, 10, 16, 16};
    for (int k = 0; k < 4; ++k) {
        // A flag bit stands before each optional field, and the field's bits follow just when the
        // flag is 1. The value is read and dropped to bring the reader to the next flag.
        h.flags[k] = reader.read(1);
        if (h.flags[k])
            reader.read(widths[k]);
    }
    h.w5 = reader.read(5);
    // The value of w5 bits is skipped so that the next five bits are w6.
    reader.read(h.w5);
    h.w6 = reader.read(5);
    return h;
}

TEST(PositionRecordTest, AcceptedFixesAndQuantisation)
{
    struct Case {
        const char* name;
        GpsFix fix;
        bool accepted;
    };
    GpsFix simulated = fixAt(5, 1, 1);
    simulated.flags |= GpsFix::Simulated;
    GpsFix noHdop = fixAt(5, 1, 1);
    noHdop.flags &= ~GpsFix::HdopValid;
    // Comparisons with NaN are false, so a plain "greater than 15" test would let this fix
    // through; the case pins down that it is refused.
    GpsFix nanHdop = fixAt(5, 1, 1, 3, std::nanf(""));
    // Quality 5 passes while 2 and 6 do not, so a simple minimum would not satisfy the table. The
    // HDOP cases stand on both sides of 15, the largest value the message's four-bit field can
    // hold.
    const Case cases[] = {
        {"3D", fixAt(5, 1, 1), true},
        {"differential", fixAt(5, 1, 1, 5), true},
        {"2D", fixAt(5, 1, 1, 2), false},
        {"estimated", fixAt(5, 1, 1, 6), false},
        {"HDOP 15", fixAt(5, 1, 1, 3, 15.0f), true},
        {"HDOP 15.5", fixAt(5, 1, 1, 3, 15.5f), false},
        {"HDOP NaN", nanHdop, false},
        {"simulated", simulated, false},
        {"no HDOP", noHdop, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jams::PositionRecord::accepts(c.fix), c.accepted) << c.name;

    const int32_t network[6] = {-1, -1, -1, -1, 0, -1};
    // Longitude 0 is half of -180..180: 2^30 >> 5; latitude 45 three quarters of -90..90.
    jams::PositionRecord record = jams::PositionRecord::of(fixAt(77, 0.0f, 45.0f, 3, 15.0f), network);
    EXPECT_EQ(record.time, 77u);
    // Latitude 45 is 135 of 180 degrees above the lower end, and three quarters of 2^26 is
    // 50331648.
    EXPECT_EQ(record.x, 33554432u);
    EXPECT_EQ(record.y, 50331648u);
    EXPECT_EQ(record.hdop, 15);
    // The ends of the ranges stay inside 26 bits.
    record = jams::PositionRecord::of(fixAt(1, 180.0f, -90.0f), network);
    EXPECT_EQ(record.x, (1u << 26) - 1);
    EXPECT_EQ(record.y, 0u);
    // Longitude 500 lies outside the range and ends at the top grid value instead of wrapping, and
    // a NaN latitude becomes 0.
    record = jams::PositionRecord::of(fixAt(1, 500.0f, std::nanf("")), network);
    EXPECT_EQ(record.x, (1u << 26) - 1);
    EXPECT_EQ(record.y, 0u);
}

TEST(PositionMessageTest, HeaderWidthsAndBaseDeltas)
{
    // A single record: only the header, every width 0 and wB 1.
    std::vector<uint8_t> single = jams::ExchangeScheduler::buildMessage({recordAt(1000, 123, 456)});
    MessageHeader h = readHeader(single);
    EXPECT_EQ(h.time, 1000u);
    EXPECT_EQ(h.x, 123u);
    EXPECT_EQ(h.y, 456u);
    EXPECT_EQ(h.hdop, 1u);
    // With one record there are no differences to store, so wB is 1 for the sign bit alone. The
    // fields add up to 124 bits, which fill 16 bytes after rounding up.
    EXPECT_EQ(std::vector<uint32_t>({h.wT, h.wX, h.wY, h.w5, h.w6, h.wB}), std::vector<uint32_t>({0, 0, 0, 0, 0, 1}));
    // 32 + 5 + 5 + 26 + 5 + 1 + 26 + 5 + 1 + 4 + 4 + 5 + 5 bits.
    EXPECT_EQ(single.size(), 16u);

    // x falls by 5 a second: minDx -5, x deltas 0, wX 0; y rises by 3 and 9.
    std::vector<uint8_t> falling = jams::ExchangeScheduler::buildMessage(
        {recordAt(10, 100, 50), recordAt(11, 95, 53), recordAt(12, 90, 62)});
    h = readHeader(falling);
    EXPECT_EQ(h.minDx, -5);
    EXPECT_EQ(h.wX, 0u);
    EXPECT_EQ(h.minDy, 3);
    EXPECT_EQ(h.wY, 3u);  // deltas 0 and 6
    // The time differences are taken from record to record, 1 and 1, and fit one bit; offsets from
    // the first record would reach 2 and need two. The one wB serves both minima, so the larger
    // magnitude, 5 against 3, sets it.
    EXPECT_EQ(h.wT, 1u);
    EXPECT_EQ(h.wB, 4u);  // bitLength(5) + 1
}

struct PositionsBench {
    explicit PositionsBench(const ServicesPeer& peer)
        : streams(socketTo(peer.port()), nullptr)
        , session(&streams, 0, port)
        , scheduler(&session, context)
    {
        session.setSessionInfoTimeout(test_support::scaledMs(5000));
    }
    // The scheduler stops first, while the session it was given a pointer to is still running.
    ~PositionsBench()
    {
        scheduler.stop(true, true);
        session.stop();
    }
    // The chain holds the test server's own authority, against which its certificate is checked.
    // The connect timeout is scaled like the session's, so slow machines get more time.
    static os::TlsSocket* socketTo(uint16_t port)
    {
        auto* chain = new os::TlsCaChain;
        chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
        auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
        socket->socket().setConnectTimeout(test_support::scaledMs(10000));
        return socket;
    }
    // Clock and fix time are separate arguments, so a test can let the clock run on while the fix
    // stays behind. The tick samples before it returns, which is why the counts can be checked
    // right after this call.
    void fix(int64_t now, const GpsFix& next)
    {
        context.set(now, next);
        scheduler.tick();
    }

    // The order of the members matters: the session is built from the port and the streams, the
    // scheduler from the session and the context. Destruction runs the other way, so nothing
    // outlives what it refers to.
    sessiontest::PumpedPort port;
    os::SocketStreams streams;
    sessiontest::TestSession session;
    ScriptedExchangeContext context;
    jams::ExchangeScheduler scheduler;
};

// Must match the server's output to the character, with the same key order and spacing, because
// the result is searched for as a substring.
std::string recordText(const jams::PositionRecord& record)
{
    return "{\"time\": " + std::to_string(record.time) + ", \"x\": " + std::to_string(record.x) +
           ", \"y\": " + std::to_string(record.y) + ", \"hdop\": " + std::to_string(record.hdop) + "}";
}

TEST(PositionsExchangePeerTest, FixesReachThePeersDecoderAsRecords)
{
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/jams_channels.py");
    ServicesPeer peer("{}", options);
    // This check comes before the running check, so a machine without openssl skips the test
    // instead of failing it.
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());
    PositionsBench bench(peer);
    bench.scheduler.start(true, false);
    const int32_t network[6] = {-1, -1, -1, -1, 0, -1};

    // The first fix goes out at once, alone: the single-record header.
    bench.fix(1000, fixAt(1000, 0.0f, 45.0f));
    ASSERT_TRUE(peer.waitFor({"\"positions\""}));
    std::vector<std::string> messages = peer.lines({"\"positions\""});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"wT\": 0, \"wB\": 1, \"x\": 33554432, \"wX\": 0, \"minDx\": 0, \"y\": 50331648"),
              std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("\"kind\": 1, \"sub\": 1"), std::string::npos);

    // A stop of three fixes, a move, a 2D fix, HDOP 15.5 and a time that does not advance,
    // all within ten seconds of the first message: nothing is due.
    const GpsFix stop = fixAt(1001, 0.0f, 45.0f);
    bench.fix(1001, stop);
    bench.fix(1002, fixAt(1002, 0.0f, 45.0f));
    bench.fix(1003, fixAt(1003, 0.0f, 45.0f));
    bench.fix(1004, fixAt(1004, 0.001f, 45.0005f));
    bench.fix(1005, fixAt(1005, 0.5f, 45.5f, 2));
    bench.fix(1006, fixAt(1006, 0.5f, 45.5f, 3, 15.5f));
    // The clock moves on to 1007 but the fix still says 1004, the time of the newest record, so it
    // is dropped although its position is new.
    bench.fix(1007, fixAt(1004, 0.5f, 45.5f));
    // The four are 1001, 1002, 1003 and 1004: the stop is still held as three records here. It
    // shrinks to its first and last record when the message is built, so the next message has four
    // records from five collected ones.
    EXPECT_EQ(bench.scheduler.collectedCount(), 4u);
    // Ten seconds after the first message the next fix makes one due.
    bench.fix(1010, fixAt(1010, 0.002f, 45.001f));
    ASSERT_TRUE(peer.waitFor({"\"positions\""}, 2));
    messages = peer.lines({"\"positions\""});
    ASSERT_EQ(messages.size(), 2u);
    // The expected records go through the same conversion as the sent ones, so float rounding in
    // the small coordinates cannot make them differ.
    const jams::PositionRecord p1 = jams::PositionRecord::of(stop, network);
    const jams::PositionRecord p2 = jams::PositionRecord::of(fixAt(1004, 0.001f, 45.0005f), network);
    const jams::PositionRecord p3 = jams::PositionRecord::of(fixAt(1010, 0.002f, 45.001f), network);
    jams::PositionRecord stopEnd = p1;
    stopEnd.time = 1003;
    const std::string records = "\"records\": [" + recordText(p1) + ", " + recordText(stopEnd) + ", " +
                                recordText(p2) + ", " + recordText(p3) + "]";
    EXPECT_NE(messages[1].find(records), std::string::npos) << messages[1];

    // At most one message per ten seconds: nine more fixes wait, the tenth second sends.
    for (int i = 1; i < 10; ++i)
        bench.fix(1010 + i, fixAt(1010 + uint32_t(i), 0.002f + 0.0001f * float(i), 45.001f));
    // The clock stands at 1019, nine seconds after the message of 1010, so the fixes of 1011 to
    // 1019 are still waiting.
    EXPECT_EQ(bench.scheduler.collectedCount(), 9u);
    EXPECT_EQ(peer.lines({"\"positions\""}).size(), 2u);
    bench.fix(1020, fixAt(1020, 0.004f, 45.001f));
    ASSERT_TRUE(peer.waitFor({"\"positions\""}, 3));

    // Forbidden: nothing is collected; stopped: records wait for the next start.
    bench.context.permitted.store(false);
    // At 1040 the ten seconds have long passed, so the missing permission is what keeps this fix
    // out, not the interval.
    bench.fix(1040, fixAt(1040, 1.0f, 45.0f));
    EXPECT_EQ(bench.scheduler.collectedCount(), 0u);
    bench.context.permitted.store(true);
    bench.scheduler.stop(true, false);
    EXPECT_FALSE(bench.scheduler.isRunning());
    bench.fix(1041, fixAt(1041, 1.0f, 45.0f));
    EXPECT_EQ(bench.scheduler.collectedCount(), 0u);
    bench.scheduler.start(false, true);
    bench.fix(1042, fixAt(1042, 1.0f, 45.0f));
    bench.scheduler.stop(false, true);
    // The fix of 1042 was collected after a start with just the second flag and outlives the
    // matching stop. The start with the first flag then finds it waiting, and at 1050 a message is
    // due, thirty seconds after the last one.
    EXPECT_EQ(bench.scheduler.collectedCount(), 1u);
    bench.scheduler.start(true, false);
    bench.fix(1050, fixAt(1050, 1.1f, 45.0f));
    ASSERT_TRUE(peer.waitFor({"\"positions\""}, 4));
    EXPECT_EQ(peer.lines({"\"positions_error\""}).size(), 0u);
}

}

namespace {

// A fix read before a message went out does not come back as a record after it.
TEST(PositionSamplingTest, FixesNotLaterThanTheNewestRecordEverTakenAreDropped)
{
    ScriptedExchangeContext context;
    // Without a session nothing calls the producer, so the test makes the calls itself in order:
    // begin, produce until it returns false, end.
    jams::ExchangeScheduler scheduler(nullptr, context);
    scheduler.start(false, true);
    scheduler.stop(false, true);
    scheduler.start(false, true);  // restarting keeps nothing but what was collected
    context.set(100, fixAt(100, 1.0f, 2.0f));
    scheduler.tick();
    EXPECT_EQ(scheduler.collectedCount(), 1u);
    EXPECT_TRUE(scheduler.hasData());
    os::ByteBufferOutputStream out(64);
    uint8_t kind = 0, subKind = 0;
    scheduler.begin();
    EXPECT_TRUE(scheduler.produce(out, kind, subKind));
    // The first call took the collected record with it, so there is nothing left for a second
    // message.
    EXPECT_FALSE(scheduler.produce(out, kind, subKind));
    scheduler.end();
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(subKind, 1);
    scheduler.tick();  // the same fix again
    // The collection is empty, yet the fix of 100 is still refused: the newest time taken is
    // remembered apart from the records and outlives the message. The fix of 101 is later and
    // passes.
    EXPECT_EQ(scheduler.collectedCount(), 0u);
    context.set(101, fixAt(101, 1.0f, 2.0f));
    scheduler.tick();
    EXPECT_EQ(scheduler.collectedCount(), 1u);
    scheduler.stop(false, true);
}

}
