/*
 * Checks how a session handles packets in both directions by calling its steps directly, one at a
 * time. Outgoing payloads move from a producer into the send queue; a flush then writes them to
 * the connection's output and keeps them in the sent queue in case the server needs them again.
 * Incoming bytes are appended to the connection's input and read packet by packet, and a broken
 * session shows as an exception. Notices wait in the hub until the port is pumped, so a test pumps
 * before comparing them.
 */
#include "os/core/Exception.h"
#include "os/net/SocketStreams.h"
#include "services/session/SessionExceptions.h"
#include "services/session/SessionNotice.h"
#include "support/SessionDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sessiontest::serverPacket;
using sessiontest::sessionInfo;

// The session engine driven by hand on the test thread: an in-memory connection, the
// test's clock, channel 1 with a recording handler and a queue producer.
struct EngineBench {
    EngineBench()
        : connection(new sessiontest::MemoryConnection)
        , streams(connection, nullptr)
        , session(&streams, 0, port)
    {
        session.clock = 1000000;
        session.setChannelHandler(&handler, 1);
        session.setChannelProducer(&producer, 1);
        session.hub().addListener(&listener);
    }
    // Members are destroyed in reverse order, the listener before the session, so the listener
    // leaves the hub here while both still exist.
    ~EngineBench() { session.hub().removeListener(&listener); }

    void arrive(const std::string& bytes) { connection->input += bytes; }
    // Reads until the input is used up. An exception from readPacket leaves the loop at once, so
    // bytes behind the failing packet stay unread.
    void readAll()
    {
        while (connection->position < connection->input.size())
            session.readPacket();
    }
    // The session info travels on channel 0 as kind 1, subkind 1. It leaves no received id behind;
    // the table of received packets relies on this where it expects none.
    void becomeReady(uint8_t type = 0, uint32_t id = 41)
    {
        arrive(serverPacket(0, 1, 1, sessionInfo(type, id)));
        readAll();
    }
    // Queues and sends one packet of the given size.
    void send(size_t size)
    {
        producer.queue(std::string(size, 'p'));
        // Producing only fills the send queue; the flush moves the packet on to the sent queue. A
        // test that needs a waiting packet calls produceOutgoing without the flush.
        session.produceOutgoing();
        session.flushSendQueue();
    }
    // Lists ids from the front of the queue: oldest first for the send queue, newest first for the
    // sent queue.
    std::vector<uint16_t> ids(const std::deque<session::SessionPacketRef>& queue) const
    {
        std::vector<uint16_t> out;
        for (const auto& packet : queue)
            out.push_back(packet->packetId());
        return out;
    }
    std::vector<std::string> notices()
    {
        port.pump();
        return listener.notices;
    }

    // The order of declaration matters: the streams are built from the connection, and the session
    // from the streams and the port, so those must come first.
    sessiontest::MemoryConnection* connection;
    sessiontest::PumpedPort port;
    os::SocketStreams streams;
    sessiontest::TestSession session;
    sessiontest::RecordingHandler handler;
    sessiontest::QueueProducer producer;
    sessiontest::RecordingListener listener;
};

using Ids = std::vector<uint16_t>;

}

TEST(SessionEngineTest, ResendWindowKeepsAtMost300SecondsAnd32768Bytes)
{
    struct Case {
        const char* name;
        size_t firstSize;
        uint32_t secondsLater;
        size_t secondSize;
        // Ids expected in the sent queue. Two packets of 20,000 bytes make 40,000, over the limit
        // of 32,768, so the older id 0 goes; a single packet of 40,000 bytes leaves nothing, not
        // even the small one before it.
        Ids kept;
    };
    const Case cases[] = {
        {"two 20,000-byte packets: only the newest stays", 20000, 0, 20000, {1}},
        {"two small packets stay, newest first", 100, 0, 100, {1, 0}},
        {"a packet 300 s old stays", 100, 300, 100, {1, 0}},
        {"a packet 301 s old goes", 100, 301, 100, {1}},
        {"one packet over 32,768 bytes goes at once", 10, 0, 40000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineBench bench;
        bench.send(c.firstSize);
        // The clock moves between the two sends, so only the first packet ages. The limit is
        // inclusive: 300 seconds keeps it, 301 drops it.
        bench.session.clock += c.secondsLater;
        bench.send(c.secondSize);
        EXPECT_EQ(bench.ids(bench.session.sentQueue()), c.kept);
        EXPECT_TRUE(bench.session.sendQueue().empty());
        // Both went out, header and body, in order.
        const std::string& out = bench.connection->output;
        // Each packet carries 11 bytes in front of its payload: five single bytes, a 4-byte length
        // and a 2-byte id. Two packets add 22. The sizes also show that a packet dropped from the
        // window was still written in full.
        ASSERT_EQ(out.size(), 22 + c.firstSize + c.secondSize);
        // The length field counts the id as well as the payload, so 100 bytes give 102. The
        // literal needs its explicit size because it contains zero bytes.
        EXPECT_EQ(out.substr(0, 11), std::string("\x01\x01\x00\x00\x04", 5) + sessiontest::le32(uint32_t(c.firstSize + 2)) +
                                         sessiontest::le16(0));
    }
}

TEST(SessionEngineTest, PacketIdsWrapAfter65535)
{
    EngineBench bench;
    // Starting two below the end of the 16-bit range makes three packets cross it: 65534, 65535,
    // then 0, with 1 next.
    bench.session.startPacketIdsAt(65534);
    struct Endless : sessiontest::QueueProducer {
        uint32_t left = 3;
        bool hasData() override { return left > 0; }
        bool produce(os::OutputStream&, uint8_t& kind, uint8_t&) override
        {
            kind = 3;
            // Returns true while left is 3, 2 and 1. After the third packet hasData turns false,
            // which ends produceOutgoing.
            return left-- > 0;
        }
    } endless;
    bench.session.setChannelProducer(&endless, 2);
    EXPECT_TRUE(bench.session.produceOutgoing());
    // Nothing is flushed here, so the packets are still in the send queue with the oldest in
    // front.
    const auto& queue = bench.session.sendQueue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0]->packetId(), 65534);
    EXPECT_EQ(queue[1]->packetId(), 65535);
    EXPECT_EQ(queue[2]->packetId(), 0);
    EXPECT_EQ(bench.session.nextPacketId(), 1);
    // Every one framed on channel 2 with its id and the producer's kind.
    const auto& header = queue[2]->header();
    // The fourth byte is the producer's kind, 3. The length is 2 because the payload is empty and
    // only the id is counted.
    EXPECT_EQ(std::string(header.begin(), header.end()), std::string("\x01\x02\x00\x03\x04\x02\x00\x00\x00\x00\x00", 11));
}

TEST(SessionEngineTest, ReceivedPacketsAsATable)
{
    struct Case {
        const char* name;
        bool readyFirst;
        std::string packet;
        // What the handler does: nothing (records), a parse failure or another failure.
        int handlerFault;
        // Packets the handler recorded. One whose handling threw does not count, so both fault
        // rows expect 0.
        size_t delivered;
        bool processingFailure;
        // The value -1 stands for no id, since real ids run from 0 to 65535. The row with id 10
        // expects -1: a failure that ends the session leaves the packet's id unrecorded, while a
        // parse failure still records it.
        int lastReceivedId;
    };
    const Case cases[] = {
        {"channel-1 data before the session info is dropped, its id kept", false,
         serverPacket(1, 5, 6, "abc", 7), 0, 0, false, 7},
        {"channel-1 data when ready reaches the handler", true, serverPacket(1, 5, 6, "abc", 8), 0, 1, false, 8},
        {"a handler's parse failure loses only its packet", true, serverPacket(1, 5, 6, "abc", 9), 1, 0, false, 9},
        {"another failure of a handler ends the session", true, serverPacket(1, 5, 6, "abc", 10), 2, 0, true, -1},
        {"channel 7 has no handler", true, serverPacket(7, 5, 6, "abc", 11), 0, 0, false, 11},
        {"an unknown control message is read whole and dropped", true, serverPacket(0, 9, 9, "xyz", 12), 0, 0, false, 12},
        {"flags 5: no id", true, serverPacket(1, 5, 6, "abc", -1, 5), 0, 1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineBench bench;
        if (c.readyFirst)
            bench.becomeReady();
        if (c.handlerFault == 1)
            bench.handler.action = [](session::PacketInputStream&, uint32_t) { throw session::PacketParsingException(); };
        if (c.handlerFault == 2)
            bench.handler.action = [](session::PacketInputStream&, uint32_t) { throw os::Exception(); };
        bench.arrive(c.packet);
        if (c.processingFailure)
            EXPECT_THROW(bench.readAll(), session::PacketProcessingException);
        else
            EXPECT_NO_THROW(bench.readAll());
        // Checked after the exception too, so the failing rows also prove what state the session
        // was left in.
        EXPECT_EQ(bench.handler.packets().size(), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(bench.handler.packets()[0].kind, 5);
            EXPECT_EQ(bench.handler.packets()[0].subKind, 6);
            EXPECT_EQ(bench.handler.packets()[0].payload, "abc");
        }
        EXPECT_EQ(bench.session.hasReceivedId(), c.lastReceivedId >= 0);
        if (c.lastReceivedId >= 0) {
            EXPECT_EQ(bench.session.lastReceivedId(), c.lastReceivedId);
        }
    }
}

TEST(SessionEngineTest, SessionInfoResumesOrResetsTheQueues)
{
    struct Case {
        const char* name;
        std::string info;
        bool broken;
        // Expected queues after the info. If the server names packet 0, it lacks 1 and 2, so these
        // go back in front of the waiting 3 and only 0 stays in the sent queue. If it names 2, the
        // older 0 and 1 are dropped and 2 itself is kept.
        Ids send;
        Ids sent;
        std::vector<std::string> notices;
        // Rows that succeed take the id from the info. The broken row keeps the earlier 5, so the
        // session can still be asked for by that id.
        uint32_t sessionId;
    };
    // Sent packets 0, 1, 2 (newest first in the sent queue) and packet 3 waiting.
    const Case cases[] = {
        {"type 2 naming the third-newest: the two newer ones first, oldest first", sessionInfo(2, 41, 0), false,
         {1, 2, 3}, {0}, {}, 41},
        {"type 2 naming the newest: nothing to resend", sessionInfo(2, 41, 2), false, {3}, {2}, {}, 41},
        {"type 2 naming an id no longer held: everything goes", sessionInfo(2, 41, 99), true, {}, {}, {"closed"}, 5},
        {"type 1 keeps what waits, forgets what was sent", sessionInfo(1, 41), false, {3}, {}, {}, 41},
        {"type 0 starts a session", sessionInfo(0, 42), false, {3}, {}, {"started"}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineBench bench;
        // An id that no row's info uses, so an adopted id can be told from one left alone.
        bench.session.sessionIdCell().id.store(5);
        for (int i = 0; i < 3; ++i)
            bench.send(10);
        // Produced but not flushed, so packet 3 is still waiting when the info arrives.
        bench.producer.queue("later");
        bench.session.produceOutgoing();
        ASSERT_EQ(bench.ids(bench.session.sentQueue()), (Ids {2, 1, 0}));
        bench.arrive(serverPacket(0, 1, 1, c.info));
        if (c.broken)
            EXPECT_THROW(bench.readAll(), session::TalkBrokenException);
        else
            EXPECT_NO_THROW(bench.readAll());
        EXPECT_EQ(bench.ids(bench.session.sendQueue()), c.send);
        EXPECT_EQ(bench.ids(bench.session.sentQueue()), c.sent);
        EXPECT_EQ(bench.notices(), c.notices);
        EXPECT_EQ(bench.session.sessionId(), c.sessionId);
        EXPECT_EQ(bench.session.isReady(), !c.broken);
    }
}

TEST(SessionEngineTest, ServerCloseForgetsTheSession)
{
    EngineBench bench;
    bench.becomeReady(0, 41);
    bench.send(10);
    // Gives the session a received id, so that its absence after the close means something.
    bench.arrive(serverPacket(1, 0, 0, "x", 3));
    bench.readAll();
    ASSERT_TRUE(bench.session.hasReceivedId());
    // Kind 1, subkind 2 on channel 0 is the server's close. Unlike an unknown resume id, it also
    // clears the session id.
    bench.arrive(serverPacket(0, 1, 2, std::string()));
    EXPECT_THROW(bench.readAll(), session::TalkBrokenException);
    EXPECT_EQ(bench.session.sessionId(), 0u);
    // Id 0 means no session, so it does not count as current even though the stored id is 0 too.
    EXPECT_FALSE(bench.session.isCurrentSession(0));
    EXPECT_FALSE(bench.session.hasReceivedId());
    EXPECT_TRUE(bench.session.sentQueue().empty());
    EXPECT_EQ(bench.notices(), (std::vector<std::string> {"started", "closed"}));
}

TEST(SessionEngineTest, NoticesWithoutListenerAreDropped)
{
    sessiontest::PumpedPort port;
    session::SessionListenerHub hub(port);
    EXPECT_EQ(hub.messageId(), -32);
    // With nobody registered the notice is neither kept nor posted to the port.
    hub.queueNotice(os::OwnedPtr<session::SessionNotice>(new session::SessionStartedNotice));
    EXPECT_EQ(port.waiting(), 0u);
    EXPECT_EQ(hub.queuedNotices(), 0u);

    // With listeners, each notice reaches those registered when it is delivered.
    sessiontest::RecordingListener first;
    sessiontest::RecordingListener second;
    hub.addListener(&first);
    hub.queueNotice(os::OwnedPtr<session::SessionNotice>(new session::ConnectionChangedNotice(true)));
    hub.addListener(&second);
    // A second registration of the same listener counts separately, so it gets each notice twice.
    hub.addListener(&first);
    hub.queueNotice(os::OwnedPtr<session::SessionNotice>(new session::SessionClosedNotice));
    EXPECT_EQ(port.pump(), 2u);
    // Both notices were delivered after the second registration of the first listener.
    EXPECT_EQ(first.notices, (std::vector<std::string> {"allowed", "allowed", "closed", "closed"}));
    EXPECT_EQ(second.notices, (std::vector<std::string> {"allowed", "closed"}));
    // A message for another id, or with a payload, delivers nothing.
    hub.queueNotice(os::OwnedPtr<session::SessionNotice>(new session::SessionStartedNotice));
    // Neither call matches the hub's own id with a zero payload, so the started notice stays
    // queued.
    hub.deliver(-33, 0);
    hub.deliver(hub.messageId(), 1);
    EXPECT_EQ(hub.queuedNotices(), 1u);
    // The first listener was registered twice and is therefore removed twice.
    hub.removeListener(&first);
    hub.removeListener(&first);
    hub.removeListener(&second);
    EXPECT_FALSE(hub.hasListeners());
}
