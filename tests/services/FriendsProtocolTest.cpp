/*
 * Checks the bytes of the friends protocol in both directions. Requests made on the client and the
 * position reporter are pulled out of their channel producers and compared with packets put
 * together by hand. Answers written the same way go through the parser into a handler that turns
 * each call into one line of text. The last test joins both halves over a TLS session with a peer
 * process, which decodes the requests and answers from a script. The handler guards its lines with
 * a lock, so that test can poll them while answers come in.
 */
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsProtocolClient.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/session/SessionExceptions.h"
#include "services/session/WakeableTlsSocket.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/text/DateTime.h"

#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

struct ProducedPacket {
    int subKind;
    std::string body;
    bool operator==(const ProducedPacket& other) const { return subKind == other.subKind && body == other.body; }
};

// Empties a producer as a channel would: begin, then produce until it returns false, then end. The
// kind is checked here for each packet, which is why only the type and the body are kept.
std::vector<ProducedPacket> drain(session::ChannelProducer& producer)
{
    std::vector<ProducedPacket> out;
    producer.begin();
    for (;;) {
        // A new stream for each call keeps one packet's bytes out of the next. The 64 is no upper
        // limit: a body with a text of 65535 bytes passes through here as well.
        os::ByteBufferOutputStream stream(64);
        uint8_t kind = 0;
        uint8_t subKind = 0;
        if (!producer.produce(stream, kind, subKind))
            break;
        EXPECT_EQ(kind, 1);
        os::Vector<uint8_t> bytes;
        stream.takeBytes(bytes);
        out.push_back({subKind, std::string(bytes.begin(), bytes.end())});
    }
    producer.end();
    return out;
}

// Writes the low byte first, as each cast keeps only the lowest eight bits: 300 becomes 2C 01 00
// 00. The zero bytes stay in the string because it is built from a list of characters.
std::string fle32(uint32_t v)
{
    return std::string {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string fle16(uint32_t v)
{
    return std::string {char(v), char(v >> 8)};
}

std::string fle64(uint64_t v)
{
    return fle32(uint32_t(v)) + fle32(uint32_t(v >> 32));
}

// The count in front is in UTF-8 bytes, not characters, and there is no terminator. It has 16
// bits, so a text longer than 65535 bytes would get a wrapped count.
std::string wireText(const std::string& utf8)
{
    return fle16(uint32_t(utf8.size())) + utf8;
}

TEST(FriendsRequestTest, GoldenBodiesOfTheRequests)
{
    friends::FriendsProtocolClient client(nullptr);
    // The device id is 2^32 + 2, so its two halves on the wire are 2 and 1; an id cut to 32 bits
    // would lose the second.
    EXPECT_EQ(client.renameDevice(4294967298LL, u"Car"), 1u);
    // Neither this call nor the next uses up a request id, so the answer after them gets 2.
    client.logout();
    client.confirmMessages({7});
    // The byte sent is not the argument itself: 0 goes out as 1, 1 as 0, and 7 as 255.
    EXPECT_EQ(client.answerFriendshipRequest(9, 0), 2u);
    EXPECT_EQ(client.answerFriendshipRequest(9, 1), 3u);
    EXPECT_EQ(client.answerFriendshipRequest(9, 7), 4u);
    // An empty time leaves its condition out: the body counts one condition, the peer under tag 1.
    // The next call has a time, so it counts two and adds tag 3 with the seconds.
    EXPECT_EQ(client.getMessages(12, os::DateTime(), 20, 0), 5u);
    EXPECT_EQ(client.getMessages(12, os::DateTime(int64_t(1700000000)), 20, 1), 6u);
    // The text is cut from 70000 to 65535 characters, the most a 16-bit count can state for
    // one-byte characters.
    EXPECT_EQ(client.sendMessage(3, std::u16string(70000, u'a').c_str(), true, gfx::Point {-1, 2}), 7u);
    // The field id decides which value is written: a flag byte for 5, a 32-bit number for 8, a
    // text for 1. The byte after the id is 0 for a set field and 1 for an unset one, which then
    // has no value, as field 2 shows.
    EXPECT_EQ(client.updateProfile({{5, {os::String(), true, -1, true}}, {8, {os::String(), false, 42, true}},
                                    {1, {u"NZ", false, -1, true}}, {2, {}}}),
              8u);
    EXPECT_EQ(client.getUsers({-2}), 9u);
    // The true at the end goes out as byte 0.
    EXPECT_EQ(client.registerAccount(u"me", u"pw", u"dev", u"", u"", true), 10u);
    const std::vector<ProducedPacket> sent = drain(client.producer());
    // Ten requests with ids plus the logout and the confirmation make twelve, and they leave in
    // the order of the calls.
    ASSERT_EQ(sent.size(), 12u);
    // A literal with zero bytes in it needs its length given, or the string would end at the first
    // of them.
    const std::vector<ProducedPacket> expected = {
        {40, fle32(1) + std::string("\x02\0\0\0\x01\0\0\0", 8) + wireText("Car")},
        {20, ""},
        {25, fle32(1) + fle64(7) + char(1)},
        {6, fle32(2) + fle32(9) + char(1)},
        {6, fle32(3) + fle32(9) + char(0)},
        {6, fle32(4) + fle32(9) + char(255)},
        {28, fle32(5) + char(2) + fle32(20) + fle32(0) + char(1) + char(1) + fle32(12)},
        {28, fle32(6) + char(2) + fle32(20) + fle32(1) + char(2) + char(1) + fle32(12) + char(3) + fle32(1700000000)},
        {22, fle32(7) + fle32(3) + wireText("") + wireText(std::string(65535, 'a')) + char(1) + fle32(uint32_t(-1)) + fle32(2)},
        {42, fle32(8) + fle32(4) + char(5) + char(0) + char(1) + char(8) + char(0) + fle32(42) + char(1) + char(0) +
                 wireText("NZ") + char(2) + char(1)},
        {43, fle32(9) + fle16(1) + fle64(uint64_t(-2))},
        {41, fle32(10) + wireText("me") + wireText("pw") + wireText("dev") + wireText("") + wireText("") + char(0)},
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sent[i], expected[i]) << "packet " << i << " type " << expected[i].subKind;
    EXPECT_TRUE(client.flush(0));  // an empty queue drains at once
}

TEST(FriendsRequestTest, PositionReportsTakeNoIdAndWriteOnlyTheirFields)
{
    friends::PositionReporter reporter(nullptr);
    // The first byte is a mask of what follows: 1 for the first value, 2 for the position, 4 for
    // the last value. The third case has 2 + 4 = 6, then mode 0, the point -4, 5 and the byte 2.
    struct Case {
        friends::PositionReportData data;
        std::string body;
    } cases[] = {
        {{}, std::string(1, '\0')},
        {{true, 10, false, 0, 0, 0, false, 0}, std::string(1, '\x01') + fle32(10)},
        {{false, 0, true, 0, -4, 5, true, 2}, std::string("\x06\x00", 2) + fle32(uint32_t(-4)) + fle32(5) + char(2)},
        {{false, 0, true, 7, -4, 5, false, 0}, std::string("\x02\x01", 2)},  // any mode but 0 is 1, no point
    };
    for (const Case& c : cases)
        reporter.report(c.data);
    const std::vector<ProducedPacket> sent = drain(reporter.producer());
    // Reports are neither merged nor dropped: even the one with nothing set goes out, as a single
    // zero byte.
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].subKind, 9);
        EXPECT_EQ(sent[i].body, cases[i].body) << i;
    }
}

// Every answer a handler receives, as text.
class RecordingFriendsHandler : public friends::FriendsResponseHandler {
public:
    void onLoginResult(uint32_t requestId, const friends::UserUpdate& own, int64_t device, const os::String& name,
                       const os::String& token) override
    {
        // The token is recorded by its length, and fields and devices by their number, so a case
        // can check them without repeating their contents.
        add("login " + std::to_string(requestId) + " user " + std::to_string(own.userId) + " device " +
            std::to_string(device) + " name '" + utf8(name) + "' token " + std::to_string(token.length()) +
            " fields " + std::to_string(own.fields.size()) + " devices " + std::to_string(own.devices.size()));
    }
    void onRequestStatus(uint32_t requestId, uint8_t status) override
    {
        add("status " + std::to_string(requestId) + " " + std::to_string(status));
    }
    void onFriendsUpdate(bool complete, const std::vector<friends::UserUpdate>& updates,
                         const std::vector<uint32_t>& removed) override
    {
        std::string line = std::string("update ") + (complete ? "complete" : "partial");
        for (const friends::UserUpdate& u : updates) {
            line += " user " + std::to_string(u.userId);
            // The name is written only if the update brought one, so a line tells a missing name
            // from an empty one.
            if (u.hasName)
                line += " name '" + utf8(u.name) + "'";
            for (const friends::DeviceUpdate& d : u.devices)
                line += " device " + std::to_string(d.deviceId) + " status " + std::to_string(d.status);
            for (int64_t d : u.removedDevices)
                line += " gone-device " + std::to_string(d);
        }
        for (uint32_t r : removed)
            line += " removed " + std::to_string(r);
        add(line);
    }
    void onPeoplePositions(const std::vector<friends::DevicePosition>& positions,
                           const std::vector<int64_t>& removed) override
    {
        std::string line = "people";
        // A "~" after the point marks a rough position.
        for (const friends::DevicePosition& p : positions)
            line += " " + std::to_string(p.deviceId) + "@" + std::to_string(p.point.x) + "," +
                    std::to_string(p.point.y) + (p.rough ? "~" : "");
        for (int64_t r : removed)
            line += " gone " + std::to_string(r);
        add(line);
    }
    void onMessages(uint32_t requestId, const std::vector<friends::MessageItem>& messages) override
    {
        std::string line = "messages " + std::to_string(requestId);
        for (const friends::MessageItem& m : messages) {
            line += " " + std::to_string(m.record.messageId) + ":" + std::to_string(m.record.flags) + ":" +
                    utf8(m.record.text) + ":" + std::to_string(m.peerUserId);
            if (m.record.hasPosition)
                line += "@" + std::to_string(m.record.position.x) + "," + std::to_string(m.record.position.y);
        }
        add(line);
    }
    void onUserProfile(uint32_t requestId, const friends::ProfileFieldTable& table) override
    {
        // A field that did not arrive still prints, as an empty text, flag 0 or number -1.
        add("profile " + std::to_string(requestId) + " nick '" + utf8(table.field(0).text) + "' sex " +
            std::to_string(table.field(5).flag) + " icq " + std::to_string(table.field(8).number));
    }
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    std::vector<std::string> taken()
    {
        // The lines are copied under the lock, so the caller can go through them while more are
        // added.
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }

    std::mutex lock;
    std::vector<std::string> lines;
};

struct AnswerCase {
    const char* name;
    uint8_t kind;
    uint8_t type;
    std::string body;
    // An empty string is a third case: the answer is accepted without an exception, but no handler
    // is called.
    const char* delivered;  // null: raises "IO exception" and nobody is called
};

TEST(FriendsAnswerTest, AnswersDecodeWholeBeforeAnyHandlerIsCalled)
{
    // The own device is 5, but the only device listed is 6, so the login is delivered with an
    // empty device name.
    const std::string loginWithoutOwn = fle32(1) + fle32(77) + fle64(5) + wireText("tok") + fle32(1) + char(0) + wireText("Ann") +
                                        fle16(1) + fle64(6) + wireText("Phone");
    // User 10 brings a name, user 11 has the unknown operation 5, and user 12 is a removal.
    // Reading ends at the 5 without an error: user 10 is delivered and the removal of 12 is not.
    const std::string updateOp5 = std::string(1, '\0') + fle16(3) + fle32(10) + char(0) + char(1) + wireText("Bob") +
                                  fle32(11) + char(5) + fle32(12) + char(1);
    // An entry in state 2 is an id alone and means the device is gone. States 1 and 0 are followed
    // by a point and a time, and state 1 marks the point as rough.
    const std::string people = fle16(3) + fle64(1) + char(2) + fle64(2) + char(1) + fle32(10) + fle32(20) + fle32(30) +
                               fle64(3) + char(0) + fle32(uint32_t(-1)) + fle32(5) + fle32(9);
    // Extra bytes after a complete answer do no harm, as "tail" shows, but a count larger than the
    // body holds raises, even when the first entry is whole. In the profile cases a flag byte of 7
    // reads as 0, field 30 is dropped, and a text ends at its first zero byte.
    const AnswerCase cases[] = {
        {"type 25", 1, 25, "anything", ""},
        {"type 4", 1, 4, "", nullptr},
        {"type 255", 1, 255, "", nullptr},
        {"kind 0", 0, 2, fle32(1) + char(0), nullptr},
        {"status", 1, 2, fle32(9) + char(3) + "tail", "status 9 3"},
        {"login without the own device", 1, 1, loginWithoutOwn,
         "login 1 user 77 device 5 name '' token 3 fields 1 devices 1"},
        {"login cut short", 1, 1, loginWithoutOwn.substr(0, loginWithoutOwn.size() - 1), nullptr},
        {"update with op 5 second", 1, 3, updateOp5, "update partial user 10 name 'Bob'"},
        {"update count past the body", 1, 3, std::string(1, '\0') + fle16(0xFFFF), nullptr},
        {"people with a state-2 entry", 1, 49, people, "people 2@10,20~ 3@-1,5 gone 1"},
        {"people count 0xFFFF", 1, 49, fle16(0xFFFF) + fle64(1) + char(2), nullptr},
        {"messages count past the body", 1, 29, fle32(1) + fle32(0xFFFFFFFF), nullptr},
        {"profile with field 30", 1, 33, fle32(4) + fle32(4) + char(0) + wireText("Zed") + char(5) + char(7) + char(8) +
                                             fle32(99) + char(30) + wireText("ignored"),
         "profile 4 nick 'Zed' sex 0 icq 99"},
        {"profile with a NUL and bad UTF-8", 1, 33, fle32(4) + fle32(1) + char(0) + wireText(std::string("a\0b\xff", 4)),
         "profile 4 nick 'a' sex 0 icq -1"},
        {"text count past the body", 1, 33, fle32(4) + fle32(1) + char(0) + fle16(0x8000) + "abc", nullptr},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        friends::FriendsProtocol protocol;
        RecordingFriendsHandler handler;
        protocol.addHandler(&handler);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.body.data());
        if (!c.delivered) {
            try {
                protocol.parseResponse(bytes, c.body.size(), c.kind, c.type);
                ADD_FAILURE() << "no exception";
            } catch (const session::PacketParsingException& error) {
                EXPECT_EQ(utf8(error.message()), "IO exception");
            }
            // Whatever was decoded before the error must not get out: the login that lacks only
            // its last byte calls nobody.
            EXPECT_TRUE(handler.taken().empty());
            continue;
        }
        protocol.parseResponse(bytes, c.body.size(), c.kind, c.type);
        const std::vector<std::string> lines = handler.taken();
        if (std::string(c.delivered).empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.delivered);
        }
    }
    // A handler added twice is called twice; removal takes the first.
    friends::FriendsProtocol protocol;
    RecordingFriendsHandler handler;
    protocol.addHandler(&handler);
    protocol.addHandler(&handler);
    const std::string status = fle32(1) + char(0);
    protocol.parseResponse(reinterpret_cast<const uint8_t*>(status.data()), status.size(), 1, 2);
    protocol.removeHandler(&handler);
    protocol.parseResponse(reinterpret_cast<const uint8_t*>(status.data()), status.size(), 1, 2);
    // The first status is delivered twice and the second once, which makes three lines.
    EXPECT_EQ(handler.taken().size(), 3u);
}

// Requests through a real session to the friends test server, whose codec decodes them
// and answers from its script; our protocol decodes the answers.
TEST(FriendsPeerTest, RequestsAndAnswersAgainstTheServersCodec)
{
    // Each "on" is the type of a request and sets off the answers listed with it: three for the
    // login (0), one for the messages (28) and one for the profile (32). The request ids in the
    // answers are not in the script.
    const std::string script = R"({"friends": {"answers": [
      {"on": 0, "send": [
        {"type": 1, "user": 77, "device": 6, "token": "T0K3N", "fields": [[0, "Ann"], [5, 1], [8, 1234]],
         "devices": [[5, "Tablet"], [6, "Phone"]]},
        {"type": 3, "complete": 1, "count": 3, "users": [
           {"user": 10, "name": "Bob", "devices": [{"id": 100, "status": 2, "name": "Car"}, {"id": 101, "op": 1}]},
           {"user": 11, "op": 5}, {"user": 12, "op": 1}]},
        {"type": 49, "entries": [{"device": 1, "state": 2}, {"device": 2, "state": 1, "x": 10, "y": 20, "time": 30}]}]},
      {"on": 28, "send": [{"type": 29, "messages": [
        {"id": 500, "time": 1700000000, "read": 0, "direction": 0, "peer": 10, "text": "hi"},
        {"id": 501, "time": 1700000001, "read": 2, "direction": 1, "peer": 10, "text": "yo", "point": [1, 2]}]}]},
      {"on": 32, "send": [{"type": 33, "fields": [[0, "Zed"], [30, "x"]]}]}
    ]}})";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/friends_channels.py");
    ServicesPeer peer(script, options);
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(peer.isRunning());

    sessiontest::PumpedPort port;
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", peer.port()), nullptr, chain);
    socket->socket().setConnectTimeout(test_support::scaledMs(10000));
    os::SocketStreams streams(socket, nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    session.setSessionInfoTimeout(test_support::scaledMs(5000));
    friends::FriendsProtocolClient client(&session);
    friends::PositionReporter reporter(&session);
    friends::FriendsProtocol protocol;
    RecordingFriendsHandler handler;
    protocol.addHandler(&handler);
    // Requests and answers share channel 2, while position reports leave on channel 5 and have no
    // handler.
    session.setChannelProducer(&client.producer(), 2);
    session.setChannelProducer(&reporter.producer(), 5);
    session.setChannelHandler(&protocol, 2);
    sessiontest::RecordingListener listener;
    session.addListener(&listener);
    // The session stops before the producers and handlers it calls go, however the test ends.
    struct SessionStopper {
        // The stopper is declared after the client, the protocol and the listener, so it is
        // destroyed before them, also when a failed ASSERT leaves the test early.
        sessiontest::TestSession& session;
        sessiontest::RecordingListener& listener;
        ~SessionStopper()
        {
            session.removeListener(&listener);
            session.stop();
        }
    } stopper {session, listener};

    // Bytes counting up from 0 make the identity easy to find in the peer's log, as hex from 00 to
    // 1f.
    uint8_t identity[32];
    for (int i = 0; i < 32; ++i)
        identity[i] = uint8_t(i);
    EXPECT_EQ(client.login(u"ann", 0, u"secret-pw", identity), 1u);
    EXPECT_EQ(client.getMessages(10, os::DateTime(int64_t(1600000000)), 50, 2), 2u);
    EXPECT_EQ(client.getUserProfile(10), 3u);
    client.logout();
    friends::PositionReportData report;
    report.hasPosition = true;
    report.x = -4;
    report.y = 9;
    reporter.report(report);
    // This waits for the client's queue only. The position report has its own producer, so the
    // test waits for it below through the peer's log.
    ASSERT_TRUE(client.flush(test_support::scaledMs(20000)));
    ASSERT_TRUE(port.pumpUntil([&] { return handler.taken().size() >= 5; }));
    // The own device 6 is listed this time, so its name is found. User 11's operation 5 again ends
    // the update before user 12's removal, and device 101 with operation 1 is reported as gone.
    EXPECT_EQ(handler.taken(), (std::vector<std::string> {
                                   "login 1 user 77 device 6 name 'Phone' token 5 fields 3 devices 2",
                                   "update complete user 10 name 'Bob' device 100 status 0 gone-device 101",
                                   "people 2@10,20~ gone 1",
                                   "messages 2 500:3:hi:10 501:4:yo:10@1,2",
                                   "profile 3 nick 'Zed' sex 0 icq -1",
                               }));
    ASSERT_TRUE(peer.waitFor({"\"position_report\""}));
    ASSERT_TRUE(peer.waitFor({"\"friends_request\": {\"type\": 20}"}));
    // Exactly one line must match, so a request sent twice fails just like one that never arrived.
    const auto has = [&](const std::string& fragment) { return peer.lines({fragment}).size() == 1; };
    // The peer logs only the length of the password: the nine bytes of "secret-pw".
    EXPECT_TRUE(has("\"friends_request\": {\"type\": 0, \"id\": 1, \"identity\": "
                    "\"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\", \"login\": \"ann\", "
                    "\"credential_kind\": 0, \"credential_bytes\": 9}"));
    EXPECT_TRUE(has("\"friends_request\": {\"type\": 28, \"id\": 2, \"lead\": 2, \"page_size\": 50, \"page\": 2, "
                    "\"conditions\": 2, \"peer_tag\": 1, \"peer\": 10, \"time_tag\": 3, \"since\": 1600000000}"));
    EXPECT_TRUE(has("\"friends_request\": {\"type\": 32, \"id\": 3, \"user\": 10}"));
    EXPECT_TRUE(has("\"friends_request\": {\"type\": 20}"));
    // Mask 2 means that the report carries a position and nothing else; mode 0 is the one followed
    // by a point.
    EXPECT_TRUE(has("\"position_report\": {\"type\": 9, \"mask\": 2, \"mode\": 0, \"point\": [-4, 9]}"));
    EXPECT_TRUE(peer.lines({"friends_undecodable"}).empty());
    // The password is in no line of the server's log, not even as the frame's bytes.
    const std::string passwordHex = ServicesPeer::hex("secret-pw");
    for (const std::string& line : peer.log()) {
        EXPECT_EQ(line.find("secret-pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(passwordHex), std::string::npos) << line;
    }
}

}
