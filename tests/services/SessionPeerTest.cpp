#include "os/core/Exception.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "support/ServicesPeer.h"
#include "services/session/WakeableTlsSocket.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A session of the test's own (fixed identity) over TLS to the services test server, with a
// recording handler and a queue producer on channel 6.
struct PeerBench {
    PeerBench(const ServicesPeer& peer, uint32_t savedId = 0, const std::string& caFile = "ca.crt")
        : streams(socketTo(peer.port(), caFile), nullptr)
        , session(&streams, savedId, port)
    {
        session.setChannelHandler(&handler, 6);
        session.setChannelProducer(&producer, 6);
        session.setSessionInfoTimeout(test_support::scaledMs(2000));
    }
    ~PeerBench()
    {
        session.removeListener(&listener);
        session.stop();
    }
    static os::TlsSocket* socketTo(uint16_t port, const std::string& caFile)
    {
        auto* chain = new os::TlsCaChain;
        chain->addFile(ServicesPeer::certificate(caFile).c_str());
        auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
        socket->socket().setConnectTimeout(test_support::scaledMs(10000));
        return socket;
    }
    void start() { session.addListener(&listener); }
    bool noticed(const std::string& notice, size_t count = 1)
    {
        return port.pumpUntil([&] { return listener.count(notice) >= count; });
    }
    bool errorIs(const std::string& text)
    {
        return port.pumpUntil([&] { return utf8(session.lastError()) == text; });
    }
    bool errorStartsWith(const std::string& text)
    {
        return port.pumpUntil([&] { return utf8(session.lastError()).rfind(text, 0) == 0; });
    }
    void send(const std::string& payload)
    {
        producer.queue(payload);
        session.wake();
    }

    sessiontest::PumpedPort port;
    os::SocketStreams streams;
    sessiontest::TestSession session;
    sessiontest::RecordingHandler handler;
    sessiontest::QueueProducer producer;
    sessiontest::RecordingListener listener;
};

const std::string openingLine = "\"opening\"";

std::string conn(int n)
{
    return "\"conn\": " + std::to_string(n) + ",";
}

// The opening message the test session sends: identity 0x11 x16 and 0x22 x16, then the
// version and platform as byte strings, the mode, and the ids the mode asks for.
std::string expectedOpening(uint8_t mode, uint32_t sessionId = 0, int lastId = -1)
{
    std::string out = sessiontest::le32(0) + char(3) + std::string(16, '\x11') + std::string(16, '\x22') + char(9) +
                      "7.5.0.603" + char(15) + "Windows Phone 7" + char(mode);
    if (mode != 0)
        out += sessiontest::le32(sessionId);
    if (mode == 2)
        out += sessiontest::le16(uint32_t(lastId));
    return out;
}

#define SKIP_WITHOUT_PEER(peer)                                                  \
    if (ServicesPeer::certificateFolder().empty())                              \
        GTEST_SKIP() << "openssl could not make the test certificates";         \
    ASSERT_TRUE((peer).isRunning())

struct BadInputCase {
    const char* name;
    std::string connection;  // the script of the first connection
    // Payloads of channel 6 that reach the handler; then whether the client connects
    // again and with which last error.
    std::vector<std::string> delivered;
    bool reconnects;
    const char* lastError;
};

// Each case: the first connection's script, what reaches the channel-6 handler, and how the
// connection ends. One peer serves the whole table: a case that reconnects takes two of
// its connections (the fault and a plain one), any other case one.
void runBadInputCases(const std::vector<BadInputCase>& cases)
{
    std::string script = "{\"connections\": [";
    std::vector<int> first;
    int connections = 0;
    for (const BadInputCase& c : cases) {
        script += std::string(connections ? ", " : "") + c.connection + (c.reconnects ? ", {}" : "");
        first.push_back(connections);
        connections += c.reconnects ? 2 : 1;
    }
    ServicesPeer::Options options;
    options.lifetimeSeconds = 300;
    ServicesPeer peer(script + "]}", options);
    SKIP_WITHOUT_PEER(peer);
    for (size_t index = 0; index < cases.size(); ++index) {
        const BadInputCase& c = cases[index];
        const int at = first[index];
        SCOPED_TRACE(c.name);
        PeerBench bench(peer);
        bench.start();
        if (!c.delivered.empty()) {
            ASSERT_TRUE(bench.handler.waitFor(c.delivered.size()));
            std::vector<std::string> payloads;
            for (const auto& packet : bench.handler.packets())
                payloads.push_back(packet.payload);
            EXPECT_EQ(payloads, c.delivered);
        }
        if (c.reconnects) {
            EXPECT_TRUE(peer.waitFor({conn(at + 1), openingLine}));
            if (c.lastError) {
                EXPECT_EQ(utf8(bench.session.lastError()), c.lastError);
            } else {
                EXPECT_FALSE(bench.session.lastError().isEmpty());
            }
        } else {
            // The session goes on over the same connection.
            bench.send("more");
            EXPECT_TRUE(peer.waitFor({conn(at), "\"dir\": \"in\"", "\"payload\": \"6d6f7265\""}));
            EXPECT_TRUE(peer.lines({conn(at + 1)}).empty());
        }
        EXPECT_TRUE(bench.session.isRunning());
        bench.session.removeListener(&bench.listener);
        bench.session.stop();
        // The connection of this case has ended before the next one starts.
        ASSERT_TRUE(peer.waitFor({conn(at + (c.reconnects ? 1 : 0)), "\"event\": \"ended\""}));
    }
}

const std::string ch6Packet = "{\"send\": {\"channel\": 6, \"flags\": 4, \"payload\": \"6f6b\"}}";

}

TEST(SessionPeerTest, NewSessionOpensWithTheIdentityAndStartsOnce)
{
    ServicesPeer peer("{\"first_session\": 4242}");
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer);
    bench.start();
    ASSERT_TRUE(bench.noticed("started"));
    EXPECT_EQ(bench.session.sessionId(), 4242u);
    ASSERT_TRUE(peer.waitFor({openingLine}));
    const std::string line = peer.lines({openingLine})[0];
    EXPECT_EQ(ServicesPeer::field(line, "payload"), ServicesPeer::hex(expectedOpening(0)));
    EXPECT_EQ(ServicesPeer::field(line, "flags"), "0");
    EXPECT_EQ(ServicesPeer::field(line, "kind"), "2");
    EXPECT_NE(line.find("\"platform\": \"Windows Phone 7\""), std::string::npos);

    // Channel 6 packets go out with ids from 0 and come back echoed.
    bench.send("ping");
    ASSERT_TRUE(bench.handler.waitFor(1));
    EXPECT_EQ(bench.handler.packets()[0].payload, "ping");
    ASSERT_TRUE(peer.waitFor({"\"dir\": \"in\"", "\"channel\": 6", "\"id\": 0,", "\"payload\": \"70696e67\""}));
    bench.port.pump();
    EXPECT_EQ(bench.listener.notices, (std::vector<std::string> {"allowed", "started"}));
}

TEST(SessionPeerTest, CutConnectionResumesAndResendsOnlyWhatTheServerLacks)
{
    // Connection 0 takes two client packets and ends; the next one resumes.
    ServicesPeer peer("{\"connections\": [{\"actions\": [{\"wait_packets\": 2}, {\"close\": true}]}]}");
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer);
    bench.producer.queue("first");
    bench.producer.queue("second");
    bench.producer.queue("third");
    bench.start();
    bench.session.wake();
    ASSERT_TRUE(peer.waitFor({conn(1), openingLine})) << ::testing::PrintToString(peer.log());
    const std::string reopening = peer.lines({conn(1), openingLine})[0];
    EXPECT_NE(reopening.find("\"mode\": 2"), std::string::npos) << reopening;
    EXPECT_NE(reopening.find("\"session\": 1000"), std::string::npos) << reopening;
    // The last server packet the client had read before the cut: one the server sent. The
    // server's last echo may be lost with the cut (the client's next packet meets the closed
    // socket), so any of them may be the last one read.
    const std::vector<std::string> echoes = peer.lines({conn(0), "\"dir\": \"out\"", "\"channel\": 6"});
    ASSERT_FALSE(echoes.empty());
    std::vector<std::string> echoIds;
    for (const std::string& echo : echoes)
        echoIds.push_back(ServicesPeer::field(echo, "id"));
    EXPECT_NE(std::find(echoIds.begin(), echoIds.end(), ServicesPeer::field(reopening, "last")), echoIds.end())
        << reopening;
    // Type 2 named the second packet (id 1): the third arrives once, byte for byte.
    ASSERT_TRUE(peer.waitFor({conn(1), "\"dir\": \"in\"", "\"channel\": 6", "\"id\": 2,"}));
    const std::vector<std::string> thirds = peer.lines({"\"dir\": \"in\"", "\"channel\": 6", "\"id\": 2,"});
    ASSERT_EQ(thirds.size(), 1u);
    EXPECT_EQ(ServicesPeer::field(thirds[0], "payload"), ServicesPeer::hex("third"));
    EXPECT_EQ(peer.lines({"\"dir\": \"in\"", "\"channel\": 6", "\"id\": 0,"}).size(), 1u);
    EXPECT_EQ(peer.lines({"\"dir\": \"in\"", "\"channel\": 6", "\"id\": 1,"}).size(), 1u);
    const std::vector<std::string> infos = peer.lines({conn(1), "\"dir\": \"out\"", "\"channel\": 0"});
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(ServicesPeer::field(infos[0], "payload"), ServicesPeer::hex(sessiontest::sessionInfo(2, 1000, 1)));
    // A resumed session is no new one.
    bench.port.pump();
    EXPECT_EQ(bench.listener.count("started"), 1u);
    EXPECT_EQ(bench.listener.count("closed"), 0u);
}

TEST(SessionPeerTest, ResumeFromAnUnknownPacketResetsAndReopensInMode1)
{
    ServicesPeer peer("{\"connections\": [{\"info\": {\"type\": 2, \"session\": 77, \"packet\": 999}}]}");
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer, 77);
    bench.start();
    ASSERT_TRUE(bench.noticed("closed"));
    ASSERT_TRUE(peer.waitFor({openingLine}, 2));
    const std::vector<std::string> openings = peer.lines({openingLine});
    EXPECT_EQ(ServicesPeer::field(openings[0], "payload"), ServicesPeer::hex(expectedOpening(1, 77)));
    EXPECT_EQ(ServicesPeer::field(openings[1], "payload"), ServicesPeer::hex(expectedOpening(1, 77)));
    // The peer does not know 77: the second opening gets a new session.
    ASSERT_TRUE(bench.noticed("started"));
    EXPECT_EQ(bench.session.sessionId(), 1001u);
}

TEST(SessionPeerTest, ServerCloseForgetsTheIdAndOpensInMode0)
{
    ServicesPeer peer("{\"connections\": [{\"actions\": [{\"close_session\": true}]}]}");
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer);
    bench.start();
    ASSERT_TRUE(bench.noticed("closed"));
    ASSERT_TRUE(peer.waitFor({openingLine}, 2));
    const std::vector<std::string> openings = peer.lines({openingLine});
    EXPECT_EQ(ServicesPeer::field(openings[1], "payload"), ServicesPeer::hex(expectedOpening(0)));
    ASSERT_TRUE(bench.noticed("started", 2));
    EXPECT_EQ(bench.session.sessionId(), 1001u);
}

TEST(SessionPeerTest, TlsFailuresKeepTheLandedTextsAndSendNothing)
{
    struct Case {
        const char* name;
        const char* certificate;
        const char* caFile;
        const char* tlsMax;
        const char* text;
        bool prefix;
    };
    const Case cases[] = {
        {"another CA", "good.crt", "other-ca.crt", "", "Error: server certificate self-signed or not signed by a trusted CA",
         false},
        {"another name", "wronghost.crt", "ca.crt", "", "Error: CN mismatch (expected CN=localhost)", false},
        {"expired", "expired.crt", "ca.crt", "", "Error: server certificate has expired", false},
        {"TLS 1.0 only", "good.crt", "ca.crt", "1.0", "Error: ssl_handshake returned -", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicesPeer::Options options;
        options.certificate = c.certificate;
        options.tlsMax = c.tlsMax;
        ServicesPeer peer("{}", options);
        SKIP_WITHOUT_PEER(peer);
        PeerBench bench(peer, 0, c.caFile);
        bench.start();
        if (c.prefix) {
            EXPECT_TRUE(bench.errorStartsWith(c.text)) << utf8(bench.session.lastError());
        } else {
            EXPECT_TRUE(bench.errorIs(c.text)) << utf8(bench.session.lastError());
        }
        // A second attempt came, and still nothing was sent.
        EXPECT_TRUE(peer.waitFor({"\"event\": \"accepted\""}, 2));
        bench.session.removeListener(&bench.listener);
        bench.session.stop();
        EXPECT_TRUE(peer.lines({openingLine}).empty());
        EXPECT_TRUE(peer.lines({"\"event\": \"secured\""}).empty());
    }
}

// The wait before the next attempt doubles with each failed connection, from the cadence to
// its bound.
TEST(SessionPeerTest, RetriesBackOffAfterFailedConnections)
{
    using session::ServicesSession;
    const std::vector<std::pair<uint32_t, uint32_t>> waits = {
        {0, 1000}, {1, 1000}, {2, 2000}, {3, 4000}, {7, 64000}, {8, 64000}, {0xFFFFFFFFu, 64000}};
    for (const auto& [failures, wait] : waits)
        EXPECT_EQ(ServicesSession::retryWait(failures), wait) << failures;
}

// A server whose certificate is refused is told to the user once, with the reason, while
// the session keeps trying less and less often: the third attempt comes after 1 s and 2 s.
TEST(SessionPeerTest, ARefusedConnectionIsToldOnceAndRetriedLessOften)
{
    ServicesPeer::Options options;
    options.certificate = "good.crt";
    ServicesPeer peer("{}", options);
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer, 0, "other-ca.crt");
    std::vector<std::string> told;
    bench.session.hub().setFailureReporter([&told](const os::String& text) { told.push_back(utf8(text)); });
    const auto began = std::chrono::steady_clock::now();
    bench.start();
    EXPECT_TRUE(peer.waitFor({"\"event\": \"accepted\""}, 3));
    const auto third = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(bench.port.pumpUntil([&] { return !told.empty(); }));
    bench.session.removeListener(&bench.listener);
    bench.session.stop();
    bench.port.pumpUntil([] { return false; }, 100);
    EXPECT_GE(third, std::chrono::milliseconds(2900));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("not signed by a trusted CA"), std::string::npos) << told[0];
}

TEST(SessionPeerTest, BadFramingEndsOnlyThatConnection)
{
    runBadInputCases({

        {"version byte 2", "{\"actions\": [{\"send\": {\"version\": 2, \"payload\": \"00\"}}]}", {}, true,
         "Wrong meta-protocol version!"},
        {"length 0xFFFFFFF0", "{\"actions\": [{\"send\": {\"length\": 4294967280}}]}", {}, true, "Packet too long"},
        {"a payload cut short", "{\"actions\": [{\"send\": {\"payload\": \"0011223344\", \"cut\": 12}}]}", {}, true,
         nullptr},
        {"flags 4 with length 0", "{\"actions\": [{\"send\": {\"flags\": 4, \"id\": 1, \"length\": 0}}]}", {}, true,
         "Packet too short"},
        {"flags 4 with length 1", "{\"actions\": [{\"send\": {\"flags\": 4, \"id\": 1, \"length\": 1}}]}", {}, true,
         "Packet too short"},
        {"a close in mid-header", "{\"actions\": [{\"send\": {\"payload\": \"00\", \"cut\": 4}}]}", {}, true, nullptr},
        {"a TLS record of garbage", "{\"actions\": [{\"tls_garbage\": \"1703030010000102030405060708090a0b0c0d0e0f\"}]}",
         {}, true, nullptr},
    
    });
}

TEST(SessionPeerTest, OddButValidPacketsKeepTheConnection)
{
    runBadInputCases({
        {"channel 7 is dropped", "{\"actions\": [{\"send\": {\"channel\": 7, \"payload\": \"00\"}}, " + ch6Packet + "]}",
         {"ok"}, false, nullptr},
        {"flags 1, 2 and 5 carry no id",
         "{\"actions\": [{\"send\": {\"flags\": 1, \"payload\": \"61\"}}, {\"send\": {\"flags\": 2, \"payload\": "
         "\"62\"}}, {\"send\": {\"flags\": 5, \"payload\": \"63\"}}]}",
         {"a", "b", "c"}, false, nullptr},
        {"one byte per 100 ms",
         "{\"actions\": [{\"send\": {\"channel\": 6, \"flags\": 4, \"payload\": \"6f6b\", \"trickle_ms\": 100}}]}",
         {"ok"}, false, nullptr},
        {"a replayed old packet and a duplicated id",
         "{\"actions\": [{\"send\": {\"flags\": 4, \"id\": 5, \"payload\": \"61\"}}, {\"send\": {\"flags\": 4, \"id\": "
         "5, \"payload\": \"62\"}}, {\"send\": {\"flags\": 4, \"id\": 3, \"payload\": \"61\"}}]}",
         {"a", "b", "a"}, false, nullptr},
    });
}

TEST(SessionPeerTest, SilenceAndGarbageAroundPacketsEndTheConnection)
{
    runBadInputCases({
        {"no session info", "{\"info\": \"none\"}", {}, true, "No answer from the server"},
        {"garbage before a valid header", "{\"actions\": [{\"raw\": \"ff\"}, " + ch6Packet + "]}", {}, true,
         "Wrong meta-protocol version!"},
        {"garbage after a valid packet", "{\"actions\": [" + ch6Packet + ", {\"raw\": \"ee\"}]}", {"ok"}, true,
         "Wrong meta-protocol version!"},
    });
}

TEST(SessionPeerTest, FailingHandlerEndsTheThreadAndRestartResumes)
{
    ServicesPeer peer;
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer);
    bench.handler.action = [](session::PacketInputStream&, uint32_t) { throw os::Exception(); };
    bench.start();
    bench.send("boom");
    ASSERT_TRUE(bench.port.pumpUntil([&] { return !bench.session.isRunning(); }));
    EXPECT_TRUE(peer.waitFor({"\"event\": \"ended\""}));
    bench.handler.action = nullptr;
    bench.session.restart();
    // Not running: restart leaves it; a listener added to an empty hub starts it again.
    EXPECT_FALSE(bench.session.isRunning());
    bench.session.removeListener(&bench.listener);
    ASSERT_TRUE(bench.session.waitFinished(test_support::scaledMs(60000)));
    bench.start();
    ASSERT_TRUE(peer.waitFor({conn(1), openingLine}));
    // The failing packet's id was not recorded: the session continues in mode 1.
    const std::string reopening = peer.lines({conn(1), openingLine})[0];
    EXPECT_NE(reopening.find("\"mode\": 1"), std::string::npos) << reopening;
    // Restart asked for the identity to be filled again.
    EXPECT_EQ(bench.session.identityFills, 2);
}

TEST(SessionPeerTest, APacketWrittenBeforeTheStopReachesTheServer)
{
    ServicesPeer peer;
    SKIP_WITHOUT_PEER(peer);
    PeerBench bench(peer);
    bench.start();
    ASSERT_TRUE(bench.noticed("started"));
    // The producer drained means queued in the session, not yet written: the stop that
    // follows at once must wait for the write, or the last word is lost.
    bench.send("bye");
    ASSERT_TRUE(bench.port.pumpUntil([&] { return !bench.producer.hasData(); }));
    ASSERT_TRUE(bench.session.waitSendQueueEmpty(test_support::scaledMs(20000)));
    bench.session.removeListener(&bench.listener);
    ASSERT_TRUE(bench.session.waitFinished(test_support::scaledMs(60000)));
    EXPECT_TRUE(peer.waitFor({"\"dir\": \"in\"", "\"channel\": 6", "\"payload\": \"627965\""}));
}
