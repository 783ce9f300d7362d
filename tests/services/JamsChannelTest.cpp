/*
 * Tests the jams channel from both ends: the handler that parses incoming packets, the producer
 * that builds requests and acknowledgements, and the two joined in a session with a test server.
 * Chunks belong to one current request and must come in sequence; codes are decoded into the
 * target store, records are gathered for the listener, and the outcome reaches onFinished, from
 * where an acknowledgement can be queued. The handler tests build their packets by hand, code
 * streams with a small bit-level builder. In the session test the callbacks come from the
 * session's thread, so the peer's log is awaited before results are read.
 */
#include "services/cache/DataCacheStore.h"
#include "services/jams/JamCodeStream.h"
#include "services/jams/JamsChannelHandler.h"
#include "services/jams/JamsChannelListener.h"
#include "services/jams/JamsChannelProducer.h"
#include "services/session/PacketInputStream.h"
#include "services/session/SessionExceptions.h"
#include "services/session/WakeableTlsSocket.h"

#include "map/own/HuffmanTable.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"

#include "os/TempDeviceRoot.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The service's part as far as the channel needs it: what arrives is recorded, and every
// finished request is acknowledged with its result.
class AcknowledgingListener : public jams::JamsChannelListener {
public:
    // Without a producer the listener just records, which is what the handler tests need.
    explicit AcknowledgingListener(jams::JamsChannelProducer* producer = nullptr)
        : m_producer(producer)
    {
    }
    // The acknowledgement carries the result as one byte. In these tests 0 is success, 1 a chunk
    // out of sequence, and 2 an empty chunk or too many records.
    void onFinished(uint32_t requestId, uint32_t result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        finished.push_back({requestId, result});
        if (m_producer)
            m_producer->queueAcknowledgement(requestId, uint8_t(result));
    }
    void onReply(uint8_t code, uint8_t level) override
    {
        std::lock_guard<std::mutex> guard(lock);
        replies.push_back({code, level});
    }
    // Kept as a string so that expected records can be written as literals.
    void onData(std::vector<uint8_t>&& records) override
    {
        std::lock_guard<std::mutex> guard(lock);
        data.push_back(std::string(records.begin(), records.end()));
    }

    // Guards the three lists below, which the session's thread fills while the test thread reads
    // them.
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint32_t>> finished;
    std::vector<std::pair<int, int>> replies;
    std::vector<std::string> data;

private:
    jams::JamsChannelProducer* m_producer;
};

class FixedRequestContext : public jams::JamsRequestContext {
public:
    jams::RoutingChoice choice;
    int32_t x = 0;
    int32_t y = 0;
    // The threads that read the routing settings: the application's only.
    std::vector<std::thread::id> choiceThreads;
    // Notes the calling thread at each read. The list has no lock of its own, so the session test
    // stops the session before comparing it.
    jams::RoutingChoice routingChoice() override
    {
        choiceThreads.push_back(std::this_thread::get_id());
        return choice;
    }
    void requestPosition(int32_t& outX, int32_t& outY) override
    {
        outX = x;
        outY = y;
    }
};

// The braces build the string from four characters, lowest byte first, so NUL bytes count as part
// of it.
std::string le32(uint32_t v)
{
    return std::string {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A jam codes stream written with the platform's bit writer.
class CodeStream {
public:
    CodeStream()
        : m_out(64)
        , m_writer(m_out)
    {
    }
    // Fields fill each byte from its lowest bit up, as the hand-checked table further down shows.
    // n may be 0, which writes nothing and stands for an id of width 0.
    CodeStream& bits(uint32_t n, uint32_t value)
    {
        m_writer.write(n, value);
        return *this;
    }
    // The packed width table of 5-bit codes for widths 0..31, as the test server writes it.
    CodeStream& widthTable()
    {
        // Not flat, 5-bit symbols, code lengths in 3 bits, 32 entries. Each symbol gets a 5-bit
        // code equal to itself, which lets group write a width as five plain bits. The table takes
        // 28 + 32 x 13 = 444 bits.
        bits(1, 0).bits(5, 5).bits(6, 3).bits(16, 32);
        for (uint32_t symbol = 0; symbol < 32; ++symbol)
            bits(3, 5).bits(5, symbol).bits(5, symbol);
        return *this;
    }
    // The leading 1 announces new settings; with 0 the item keeps those it has. maxCode also fixes
    // the size of the codes that follow, which must hold maxCode + 1, the end mark: 3 gives 3 bits
    // and 63 gives 7.
    CodeStream& header(uint8_t t1, uint8_t t2, uint8_t t3, uint8_t maxCode, uint8_t idWidth)
    {
        bits(1, 1).bits(6, t1).bits(6, t2).bits(6, t3).bits(6, maxCode).bits(5, idWidth);
        return widthTable();
    }
    // The first id is written in full, each later one as a difference with its bit count in front:
    // {5, 6, 300} gives 5, then width 1 and delta 1, then width 9 and delta 294. Width 0 closes
    // the group. The ids must not be empty and must ascend, since ids[0] is read unchecked and a
    // smaller successor would wrap the unsigned difference.
    CodeStream& group(uint32_t codeBits, uint32_t code, uint32_t idWidth, const std::vector<uint32_t>& ids)
    {
        bits(codeBits, code).bits(idWidth, ids[0]);
        for (size_t i = 1; i < ids.size(); ++i) {
            const uint32_t delta = ids[i] - ids[i - 1];
            const uint32_t width = jams::bitLength(delta);
            bits(5, width).bits(width, delta);
        }
        return bits(5, 0);
    }
    // The flush pads out the last byte, so this belongs at the end of the stream: bits added later
    // would not join up with the earlier ones.
    std::string bytes()
    {
        m_writer.flush();
        os::Vector<uint8_t> data;
        m_out.takeBytes(data);
        return std::string(data.begin(), data.end());
    }

private:
    os::ByteBufferOutputStream m_out;
    os::BitWriter m_writer;
};

class JamsHandlerFixture : public ::testing::Test {
protected:
    // The store is in memory, so decoded codes can be read without a commit. Maps 0, 3 and 9 sit
    // at positions 0, 1 and 2, and a code stream addresses items by position, not by map index.
    JamsHandlerFixture()
        : store(cache::DataCacheStore::InMemory(), os::Path(os::FileSystem::dataFolder(), u"cache"), false, false)
        , handler(nullptr)
    {
        store.addItem(0);
        store.addItem(3);
        store.addItem(9);
        handler.setListener(&listener);
        handler.setTarget(&store);
        handler.setCurrentRequest(7);
    }
    // Feeds one packet straight into the handler, without a session. Sub kind 1 is a reply, 2 a
    // chunk of codes and 3 a chunk of records.
    void packet(uint8_t subKind, const std::string& payload, uint8_t kind = 1)
    {
        session::PacketInputStream stream(payload.data(), uint32_t(payload.size()));
        handler.onPacket(stream, kind, subKind, uint32_t(payload.size()));
    }
    // Chunks of codes and of records start alike: request id, sequence byte, a flag for the last
    // chunk, then the body.
    std::string chunk(uint8_t sequence, uint8_t last, const std::string& body, uint32_t id = 7)
    {
        return le32(id) + char(sequence) + char(last) + body;
    }

    // Declared first, and so built first, because the store's constructor argument already asks
    // for the data folder.
    TempDeviceRoot root;
    cache::DataCacheStore store;
    AcknowledgingListener listener;
    jams::JamsChannelHandler handler;
};

TEST_F(JamsHandlerFixture, RepliesCarryALevelOnlyForCodesZeroFiveAndSix)
{
    packet(1, le32(7) + char(7));  // no level byte follows code 7
    packet(1, le32(7) + char(5) + char(2));
    packet(1, le32(6) + char(0) + char(9));  // another request: ignored
    // Code 7 is reported with level 0, since the packet carried none.
    EXPECT_EQ(listener.replies, (std::vector<std::pair<int, int>> {{7, 0}, {5, 2}}));
    EXPECT_THROW(packet(1, le32(7) + char(0)), session::PacketParsingException);  // level missing
    // An unknown kind or sub kind is a parsing error, unlike a foreign request id, which is
    // dropped without one.
    EXPECT_THROW(packet(1, le32(7) + char(7), 2), session::PacketParsingException);
    EXPECT_THROW(packet(4, le32(7)), session::PacketParsingException);
}

TEST_F(JamsHandlerFixture, CodeGroupsSetAndRemoveCodesAndEndAtTheIndexLimit)
{
    // Three items: the index takes 2 bits. maxCode 3: codes of 3 bits, 4 ends the map,
    // 3 removes.
    CodeStream stream;
    stream.bits(2, 1).header(1, 2, 3, 3, 10);
    // This group gives three elements code 2 and the next one takes 6 out again, so groups act in
    // stream order.
    stream.group(3, 2, 10, {5, 6, 300});
    stream.group(3, 3, 10, {6});
    stream.bits(3, 4);
    // Item 2 keeps what it has (flag 0): maxCode 0 gives codes of 1 bit, and code 0 is
    // maxCode, so it removes; no width table, so a group is its first id alone.
    store.itemAt(2)->setCode(0, 5);
    // Field by field: index 2, flag 0, code 0, an id of no bits and therefore 0, then code 1,
    // which is maxCode + 1 and ends the map.
    stream.bits(2, 2).bits(1, 0).bits(1, 0).bits(0, 0).bits(1, 1);
    // Index 3 is not below the count: decoding ends, the rest is never read.
    stream.bits(2, 3).bits(1, 1).bits(29, 0x1FFFFFFF);
    packet(2, chunk(0, 1, stream.bytes()));
    cache::MapJamData& item = *store.itemAt(1);
    EXPECT_EQ(item.code(5), 2);
    EXPECT_EQ(item.code(6), cache::JamThresholds::absent);
    EXPECT_EQ(item.code(300), 2);
    EXPECT_EQ(item.thresholds.threshold3, 3);
    EXPECT_EQ(item.maxCode, 3);
    EXPECT_EQ(item.idWidth, 10);
    ASSERT_NE(item.widthTable(), nullptr);
    EXPECT_EQ(store.itemAt(2)->code(0), cache::JamThresholds::absent);
    EXPECT_TRUE(store.modified);
    // An index out of range is a regular end of the stream, so the result is 0 and no request
    // remains current.
    EXPECT_EQ(listener.finished, (std::vector<std::pair<uint32_t, uint32_t>> {{7, 0}}));
    EXPECT_EQ(handler.currentRequest(), jams::JamsChannelHandler::noRequest);
}

TEST_F(JamsHandlerFixture, SequenceFaultsAndEmptyChunksFailTheRequest)
{
    packet(3, chunk(1, 0, "ab"));  // 0 expected
    EXPECT_EQ(listener.finished.back(), std::make_pair(7u, 1u));
    packet(3, chunk(0, 1, "ab"));  // the request has failed: ignored
    EXPECT_EQ(listener.finished.size(), 1u);

    handler.setCurrentRequest(8);
    packet(1, le32(8) + char(0) + char(1));
    // The sequence number is right here; it is the empty body that fails the request, with result
    // 2 instead of 1.
    packet(2, chunk(0, 0, "", 8));
    EXPECT_EQ(listener.finished.back(), std::make_pair(8u, 2u));
    EXPECT_TRUE(listener.data.empty());

    // Sequence numbers wrap as the wire's u8: 300 chunks are one request.
    handler.setCurrentRequest(9);
    // The last chunk, i = 299, carries the sequence byte 43. The records reach the listener once,
    // after that chunk, and not piece by piece.
    for (int i = 0; i < 300; ++i)
        packet(3, chunk(uint8_t(i), i == 299, "x", 9));
    EXPECT_EQ(listener.finished.back(), std::make_pair(9u, 0u));
    ASSERT_EQ(listener.data.size(), 1u);
    EXPECT_EQ(listener.data[0], std::string(300, 'x'));
}

TEST_F(JamsHandlerFixture, RecordsPastSixteenMebibytesFailWithResultTwo)
{
    // Either chunk is below the limit by itself, so the total of 18 MiB is what counts. Nothing of
    // the first chunk may reach the listener.
    const std::string nine(size_t(9) << 20, 'r');
    packet(3, chunk(0, 0, nine));
    packet(3, chunk(1, 1, nine));
    EXPECT_EQ(listener.finished, (std::vector<std::pair<uint32_t, uint32_t>> {{7, 2}}));
    EXPECT_TRUE(listener.data.empty());
}

TEST_F(JamsHandlerFixture, BadStreamsEndQuietlyKeepingWhatWasDecoded)
{
    struct Case {
        const char* name;
        std::string bits;
    };
    CodeStream good;
    // These are 502 bits in 63 bytes. No end mark follows the group, but the two bits of padding
    // are too few for another 7-bit code. The cut case loses the last byte, which holds the delta
    // bit of id 2 and the width 0 that closes the group.
    good.bits(2, 0).header(0, 0, 0, 63, 8).group(7, 9, 8, {1, 2});
    const std::string goodBytes = good.bytes();
    CodeStream badTable;  // a table whose two codes collide
    // Index 0, flag 1 and 29 zero bits of settings come first, then a table with symbols and code
    // lengths of one bit each and two entries. The entries differ in their middle bit and both end
    // in 0, the code they share.
    badTable.bits(2, 0).bits(1, 1).bits(29, 0).bits(1, 0).bits(5, 1).bits(6, 1).bits(16, 2);
    badTable.bits(1, 1).bits(1, 0).bits(1, 0).bits(1, 1).bits(1, 1).bits(1, 0);
    CodeStream wideId;  // an id width past the bits left
    // After the 3-bit code 9 bits remain, padding included, where an id of 31 bits is to be read.
    wideId.bits(2, 0).header(0, 0, 0, 3, 31).bits(3, 1).bits(4, 0);
    const Case cases[] = {
        {"cut", goodBytes.substr(0, goodBytes.size() - 1)},
        {"bad table", badTable.bytes()},
        {"wide id", wideId.bytes()},
        {"all ones", std::string(64, '\xff')},
        {"zeros", std::string(64, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.setCurrentRequest(7);
        // An exception from any of these chunks would end the test as a failure, so a stream that
        // cannot be decoded must not be reported as a parsing error.
        packet(2, chunk(0, 0, c.bits));
        packet(1, le32(7) + char(7));  // the reply resets the sequence
    }
    // maxCode 63: codes of 7 bits, 64 ends the map.
    handler.setCurrentRequest(7);
    // The intact stream must still decode after all the bad ones, so none of them may leave the
    // handler or the item stuck.
    packet(2, chunk(0, 1, goodBytes));
    EXPECT_EQ(store.itemAt(0)->code(2), 9);
    EXPECT_EQ(store.itemAt(0)->maxCode, 63);
}

// The table form shared with the test server, checked by hand: flat marker 0, symbol
// width 1, length width 1, two codes of one bit (0 and 1), then the symbols 0, 1, 1, 0.
TEST(JamWidthTableTest, HandCheckedPackedTableLoads)
{
    // Read from the lowest bit of each byte up, the header takes 1 + 5 + 6 + 16 = 28 bits and the
    // two entries 3 bits each. The symbols therefore start at bit 34, the third bit of 0x1B.
    const uint8_t bytes[] = {0x42, 0x20, 0x00, 0x90, 0x1B, 0, 0, 0};
    os::MemoryInputStream input(bytes, sizeof bytes);
    os::BitReader reader(input, 0, 0);
    HuffmanTable table;
    ASSERT_TRUE(table.load(reader, 1));
    EXPECT_FALSE(table.isFlat());
    std::vector<uint32_t> symbols;
    for (int i = 0; i < 4; ++i)
        symbols.push_back(table.decode(reader));
    EXPECT_EQ(symbols, (std::vector<uint32_t> {0, 1, 1, 0}));
}

TEST(JamsProducerTest, RequestAndAcknowledgementsInOrder)
{
    TempDeviceRoot root;
    cache::DataCacheStore store(cache::DataCacheStore::InMemory(), os::FileSystem::dataFolder(), false, false);
    cache::MapJamData* map = store.addItem(4);
    map->dataStamp = 0x01020304;
    map->year = 2024;
    map->month = 5;
    map->day = 17;
    FixedRequestContext context;
    context.choice = {0, 1, false, true, false, false};
    context.x = -2;
    context.y = 3;
    jams::JamsChannelProducer producer(nullptr, context);
    EXPECT_FALSE(producer.hasData());
    // Ids count from 1. The routing settings are read during this call, on the caller's thread.
    EXPECT_EQ(producer.queueRequest(store, true), 1u);
    // A change of the settings after the queue does not reach the request that waits.
    context.choice = {3, 0, true, false, true, true};
    producer.queueAcknowledgement(40, 1);
    producer.queueAcknowledgement(41, 0);
    std::vector<std::pair<int, std::string>> sent;
    // Packets are fetched between begin and end, one for each call of produce, until it returns
    // false.
    producer.begin();
    for (;;) {
        os::ByteBufferOutputStream out(64);
        uint8_t kind = 0;
        uint8_t subKind = 0;
        if (!producer.produce(out, kind, subKind))
            break;
        EXPECT_EQ(kind, 1);
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        sent.push_back({subKind, std::string(bytes.begin(), bytes.end())});
    }
    producer.end();
    ASSERT_EQ(sent.size(), 3u);
    // Acknowledgements overtake the request queued before them and keep their own order. Each is
    // an id and a result byte under sub kind 10. The request that follows is 17 bytes of id, full
    // flag, options and position, a two-byte map count, and 8 bytes a map for stamp, year, month
    // and day.
    EXPECT_EQ(sent[0], std::make_pair(10, le32(40) + char(1)));
    EXPECT_EQ(sent[1], std::make_pair(10, le32(41) + char(0)));
    // Vehicle 0 sets bit 6; optimization bit 3; U-turns bit 5.
    EXPECT_EQ(sent[2], std::make_pair(0, le32(1) + char(1) + le32(0x68) + le32(uint32_t(-2)) + le32(3) +
                                             std::string("\x01\0\x04\x03\x02\x01\xe8\x07\x05\x11", 10)));
    EXPECT_FALSE(producer.full());
    EXPECT_EQ(producer.queueRequest(store, false), 2u);
    // With its reply handler set, a request is the handler's current one before it can leave:
    // an answer that comes before the caller has the id is still taken.
    jams::JamsChannelHandler replies(nullptr);
    producer.setReplyHandler(&replies);
    EXPECT_EQ(replies.currentRequest(), jams::JamsChannelHandler::noRequest);
    EXPECT_EQ(producer.queueRequest(store, false), 3u);
    EXPECT_EQ(replies.currentRequest(), 3u);
    // replies is declared after producer and destroyed before it, so the producer's pointer to it
    // is taken back first.
    producer.setReplyHandler(nullptr);

    // 0x1D9 is 473, the number the peer logs for the same choice in the session test. In the third
    // row an optimization of 2 leaves bit 3 clear, and in the last one 9 is reduced to 1.
    struct OptionCase {
        jams::RoutingChoice choice;
        uint32_t word;
    } options[] = {
        {{2, 0, false, false, false, false}, 0x002},
        {{1, 1, true, false, true, true}, 0x1D9},
        {{7, 2, false, false, false, false}, 0x007},
        {{9, 0, false, false, false, true}, 0x141},  // only the low three bits of the vehicle
    };
    for (const OptionCase& c : options)
        EXPECT_EQ(jams::JamsChannelProducer::optionsWord(c.choice), c.word);
}

// ---- end to end against the services test server ----

#define SKIP_WITHOUT_JAMS_PEER(peer)                                             \
    if (ServicesPeer::certificateFolder().empty())                              \
        GTEST_SKIP() << "openssl could not make the test certificates";         \
    ASSERT_TRUE((peer).isRunning())

// The client end of one session, with handler and producer both on channel 1. Members are built in
// the order they are declared further down, so the streams exist before the session that uses them
// and the producer before the listener that gets its address.
struct JamsBench {
    JamsBench(const ServicesPeer& peer, const os::Path& folder)
        : streams(socketTo(peer.port()), nullptr)
        , session(&streams, 0, port)
        , store(folder, false, true)
        , handler(&session)
        , producer(&session, context)
        , listener(&producer)
    {
        session.setChannelHandler(&handler, 1);
        session.setChannelProducer(&producer, 1);
        // Scaled: a slow run must not take the peer's late answer for no answer and reconnect.
        session.setSessionInfoTimeout(test_support::scaledMs(5000));
        handler.setListener(&listener);
        handler.setTarget(&store);
        producer.setReplyHandler(&handler);
        session.addListener(&sessionListener);
    }
    // The session has to stop while everything it calls is alive. The handler, producer and
    // listeners are declared after it and so destroyed before it; without the stop its thread
    // could still call into them.
    ~JamsBench()
    {
        session.removeListener(&sessionListener);
        session.stop();
    }
    // The chain is given the certificate of the test CA, so the peer has to present one that
    // descends from it.
    static os::TlsSocket* socketTo(uint16_t port)
    {
        auto* chain = new os::TlsCaChain;
        chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
        auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
        socket->socket().setConnectTimeout(test_support::scaledMs(10000));
        return socket;
    }
    // The cancel flag is lowered before the request can leave, so that one raised earlier does not
    // meet the new answer. Queueing also makes the id current in the handler, which the
    // constructor set as the reply handler.
    uint32_t request(bool mapsChanged)
    {
        handler.cancel().store(false);
        return producer.queueRequest(store, mapsChanged);
    }

    sessiontest::PumpedPort port;
    os::SocketStreams streams;
    sessiontest::TestSession session;
    cache::DataCacheStore store;
    FixedRequestContext context;
    jams::JamsChannelHandler handler;
    jams::JamsChannelProducer producer;
    AcknowledgingListener listener;
    sessiontest::RecordingListener sessionListener;
};

// Has to equal the peer's own log text, spaces included, to be found there.
std::string ackLine(uint32_t id, uint32_t result)
{
    return "\"jams_ack\": {\"id\": " + std::to_string(id) + ", \"result\": " + std::to_string(result) + "}";
}

TEST(JamsChannelPeerTest, RequestsRepliesCodesRecordsAndFaults)
{
    // Request 1: data with both maps' headers and records; 2: a chunk out of sequence; 3: an
    // empty codes chunk; 4: a stale reply of request 3 first, then "up to date".
    const std::string script = R"({"jams": {"requests": [
      [{"reply": 0, "level": 3},
       {"codes": [{"index": 0, "count": 2,
                   "header": {"thresholds": [10, 20, 30], "max_code": 31, "id_width": 20},
                   "groups": [{"code": 5, "ids": [100, 101, 200]}, {"code": 25, "ids": [1000]},
                              {"code": 31, "ids": [7]}]},
                  {"index": 1, "count": 2,
                   "header": {"thresholds": [1, 2, 3], "max_code": 3, "id_width": 8},
                   "groups": [{"code": 2, "ids": [9, 12]}, {"code": 3, "ids": [50]}]}], "last": 0},
       {"records_hex": "0102030405", "last": 1}],
      [{"reply": 0, "level": 1}, {"codes_hex": "00", "seq": 1, "last": 1}, {"codes_hex": "00", "seq": 0, "last": 1}],
      [{"reply": 6, "level": 4}, {"codes_hex": "", "last": 1}],
      [{"reply": 9, "for": "previous"}, {"reply": 5, "level": 2}, {"records_hex": "ff", "last": 1}]
    ]}})";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/jams_channels.py");
    ServicesPeer peer(script, options);
    // Stands before anything that connects. It is a macro because the skip and the assertion
    // return from the function they are written in, which has to be the test itself.
    SKIP_WITHOUT_JAMS_PEER(peer);
    TempDeviceRoot root;
    root.makeFolder(root.data("cache/store_jam_0"));
    JamsBench bench(peer, os::Path(os::FileSystem::dataFolder(), u"cache\\store_jam_0"));
    bench.context.choice = {1, 1, true, false, true, true};
    bench.context.x = -7;
    bench.context.y = 123456789;
    cache::MapJamData* first = bench.store.addItem(0);
    // 0xA1B2C3D4 is the 2712847316 expected in the peer's log.
    first->dataStamp = 0xA1B2C3D4;
    first->year = 2024;
    first->month = 5;
    first->day = 17;
    // Set so that the answer has something to remove: element 7 here by code 31, and element 50 of
    // map 5 by code 3, each the max_code of its header.
    first->setCode(7, 4);
    first->commit();
    cache::MapJamData* second = bench.store.addItem(5);
    second->dataStamp = 7;
    second->year = 2023;
    second->month = 1;
    second->day = 2;
    second->setCode(50, 1);
    second->commit();

    EXPECT_EQ(bench.request(true), 1u);
    // The acknowledgement is queued from onFinished, so once the peer has logged it the answer has
    // been handled to its end and the store can be examined from this thread.
    ASSERT_TRUE(peer.waitFor({ackLine(1, 0)}));
    const std::vector<std::string> requests = peer.lines({"\"jams_request\""});
    ASSERT_EQ(requests.size(), 1u);
    // The length agrees with the layout: 17 bytes, a two-byte map count and two maps of 8 bytes
    // make 35.
    EXPECT_NE(requests[0].find("\"id\": 1, \"full\": 1, \"options\": 473, \"x\": -7, \"y\": 123456789, "
                               "\"maps\": [{\"stamp\": 2712847316, \"year\": 2024, \"month\": 5, \"day\": 17}, "
                               "{\"stamp\": 7, \"year\": 2023, \"month\": 1, \"day\": 2}], \"length\": 35"),
              std::string::npos)
        << requests[0];
    // The codes went into the pending store; they count once its items are committed.
    EXPECT_TRUE(bench.store.modified);
    bench.store.commitItems();
    // The level is the number of thresholds below the code: 25 exceeds 10 and 20 and gives 2, 5
    // exceeds none, and 2 against 1, 2, 3 gives 1, since an equal threshold does not count. 0xFF
    // stands for an element without a code, for which no level is asked.
    struct CodeCase {
        uint32_t map;
        uint32_t element;
        uint8_t code;
        uint8_t level;
    } codes[] = {
        {0, 100, 5, 0}, {0, 101, 5, 0}, {0, 200, 5, 0}, {0, 1000, 25, 2}, {0, 7, 0xFF, 0},
        {5, 9, 2, 1},   {5, 12, 2, 1},  {5, 50, 0xFF, 0},
    };
    for (const CodeCase& c : codes) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(bench.store.itemFor(c.map)->code(c.element), c.code);
        uint8_t level = 0;
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        if (c.code != 0xFF) {
            EXPECT_EQ(bench.store.elementLevel(c.map, c.element, level, numerator, denominator), 2);
            EXPECT_EQ(level, c.level);
        }
    }

    // The handler knows one current request, so each outcome is awaited before the next request is
    // queued. Request 2 fails at its first chunk, numbered 1 instead of 0, and the chunk numbered
    // 0 after it no longer matters.
    EXPECT_EQ(bench.request(false), 2u);
    ASSERT_TRUE(peer.waitFor({ackLine(2, 1)}));
    EXPECT_EQ(bench.request(false), 3u);
    ASSERT_TRUE(peer.waitFor({ackLine(3, 2)}));
    EXPECT_EQ(bench.request(false), 4u);
    ASSERT_TRUE(peer.waitFor({ackLine(4, 0)}));
    // The second request is not full, and its map entries were kept.
    EXPECT_EQ(peer.lines({"\"jams_request\"", "\"id\": 2, \"full\": 0"}).size(), 1u);
    {
        // The session is still running, so the lists are read under the lock. The stale code 9 is
        // missing from the replies, and the data holds the records of requests 1 and 4 alone.
        std::lock_guard<std::mutex> guard(bench.listener.lock);
        EXPECT_EQ(bench.listener.replies, (std::vector<std::pair<int, int>> {{0, 3}, {0, 1}, {6, 4}, {5, 2}}));
        EXPECT_EQ(bench.listener.data, (std::vector<std::string> {"\x01\x02\x03\x04\x05", "\xff"}));
        EXPECT_EQ(bench.listener.finished,
                  (std::vector<std::pair<uint32_t, uint32_t>> {{1, 0}, {2, 1}, {3, 2}, {4, 0}}));
    }

    // Two acknowledgements and a request queued together leave in one round, the
    // acknowledgements first, on consecutive packet ids.
    bench.producer.begin();
    bench.producer.queueAcknowledgement(100, 0);
    bench.producer.queueAcknowledgement(101, 1);
    const uint32_t fifth = bench.producer.queueRequest(bench.store, false);
    bench.handler.setCurrentRequest(fifth);
    bench.producer.end();
    bench.session.wake();
    // The request leaves last, so its line in the log means that both acknowledgements have
    // arrived as well.
    ASSERT_TRUE(peer.waitFor({"\"jams_request\"", "\"id\": 5,"}));
    const std::vector<std::string> inbound = peer.lines({"\"dir\": \"in\"", "\"channel\": 1,"});
    ASSERT_GE(inbound.size(), 3u);
    const size_t n = inbound.size();
    EXPECT_EQ(ServicesPeer::field(inbound[n - 3], "sub"), "10");
    EXPECT_EQ(ServicesPeer::field(inbound[n - 2], "sub"), "10");
    EXPECT_EQ(ServicesPeer::field(inbound[n - 1], "sub"), "0");
    const int id3 = std::stoi(ServicesPeer::field(inbound[n - 3], "id"));
    EXPECT_EQ(std::stoi(ServicesPeer::field(inbound[n - 2], "id")), id3 + 1);
    EXPECT_EQ(std::stoi(ServicesPeer::field(inbound[n - 1], "id")), id3 + 2);
    EXPECT_EQ(peer.lines({ackLine(100, 0)}).size(), 1u);
    EXPECT_EQ(peer.lines({ackLine(101, 1)}).size(), 1u);
    // The session thread sent five requests and never read the settings for them.
    bench.session.stop();
    EXPECT_EQ(bench.context.choiceThreads,
              std::vector<std::thread::id>(5, std::this_thread::get_id()));
}

}
