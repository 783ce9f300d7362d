/*
 * The tests drive os::TlsSocket directly, with the CA chain, the permission hook and the client's
 * own certificate passed in by each test. A connect first asks the hook if there is one, then
 * opens the TCP connection, runs the handshake and checks the certificate; the tests stop it at
 * each of these stages and compare the error text. The peers are openssl servers for real
 * handshakes and scripted ones for broken handshakes. The helpers loop over partial reads and
 * writes, so the tests can compare whole lines and responses. The inner TCP socket stays reachable
 * through socket(), which is how time-outs are set.
 */
#include "os/sys/Event.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketReadStream.h"
#include "os/net/SocketStreams.h"
#include "os/net/SocketWriteStream.h"
#include "os/io/StreamExceptions.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsPermissionHook.h"
#include "os/net/TlsSocket.h"

#include "os/TlsTestPeers.h"
#include "support/RefusingPort.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tlstest::Certificates;
using tlstest::OpensslServer;
using tlstest::ScriptedPeer;

namespace {

// Read in binary mode, so DER bytes come through unchanged. A file that cannot be opened gives an
// empty string and no error, so a caller that depends on the content has to check for that.
std::string readTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that cannot be added is reported with its name, but the chain is still returned, empty,
// so the test goes on and fails at its connect too.
os::TlsCaChain* chainOf(const std::string& file)
{
    auto* chain = new os::TlsCaChain;
    EXPECT_TRUE(chain->addFile(file.c_str())) << file;
    return chain;
}

// A server whose certificate is one of the test certificates, on localhost, echoing
// each line reversed.
std::vector<std::string> serverWith(const char* certificate, std::vector<std::string> more = {})
{
    // The -rev option is always included here, so a test that needs another serving mode such as
    // -www or -WWW builds its own argument list.
    const auto& certificates = Certificates::instance();
    std::vector<std::string> arguments = {"-cert", certificates.path(certificate), "-key",
                                          certificates.path("server.key"), "-rev"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Writes the whole text, then reads up to and including the next line feed.
std::string exchangeLine(os::TlsSocket& socket, const std::string& line)
{
    // One write may take only part of the text, so the loop goes on from the first byte not yet
    // taken.
    size_t written = 0;
    while (written < line.size()) {
        const int32_t result = socket.write(line.data() + written, int32_t(line.size() - written));
        // Zero counts as a failure too, as the loop would otherwise never end. The failure is
        // returned as text, so the caller's comparison fails and prints the code.
        if (result <= 0)
            return "write failed: " + std::to_string(result);
        written += size_t(result);
    }
    std::string answer;
    // The end is recognised only when the line feed is the last byte received. This fits a server
    // that sends one reversed line for each line it gets and nothing after it.
    while (answer.empty() || answer.back() != '\n') {
        char buffer[256];
        const int32_t result = socket.read(buffer, sizeof buffer);
        // What had arrived before the failure is kept in front of the message, so the test output
        // shows how far the answer came.
        if (result <= 0)
            return answer + " read failed: " + std::to_string(result);
        answer.append(buffer, size_t(result));
    }
    return answer;
}

// Sends a plain HTTP/1.0 GET and reads until the server ends the connection.
std::string httpGet(os::TlsSocket& socket, const std::string& path)
{
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    // Unlike exchangeLine, this does not continue a partial write. The request is short, and a
    // partial write is reported as a failure.
    if (socket.write(request.data(), int32_t(request.size())) != int32_t(request.size()))
        return "write failed";
    std::string response;
    char buffer[4096];
    for (;;) {
        const int32_t result = socket.read(buffer, sizeof buffer);
        // An orderly end and an error both finish the response, so a broken transfer shows only as
        // a short or empty text. Callers have to check the content.
        if (result <= 0)
            return response;
        response.append(buffer, size_t(result));
    }
}

// A hook that gives the same answer each time and records how it was asked. In these tests 0 lets
// the connect go on, and 2 stops it and is handed back as the code.
class Permission : public os::TlsPermissionHook {
public:
    explicit Permission(int32_t answer)
        : m_answer(answer)
    {
    }
    int32_t askPermission(uint8_t flag, os::Event* cancel) override
    {
        ++asked;
        lastFlag = flag;
        lastCancel = cancel;
        return m_answer;
    }
    int asked = 0;
    // The flag is a uint8_t, so -1 can only mean that the hook was never asked.
    int lastFlag = -1;
    os::Event* lastCancel = nullptr;

private:
    int32_t m_answer;
};

class TlsSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Certificates::instance().made())
            GTEST_SKIP() << "openssl could not make the test certificates";
    }
    static std::string path(const char* name) { return Certificates::instance().path(name); }
    // Passing null for caFile gives the socket no chain at all, which makes it fall back on the
    // configured default file. Time-outs are set on the inner socket before connect, and the
    // caller deletes the result.
    static os::TlsSocket* socketTo(uint16_t port, const char* caFile = "ca.crt",
                                   os::TlsPermissionHook* permission = nullptr)
    {
        auto* socket = new os::TlsSocket(new os::HostAddress(u"localhost", port), permission,
                                         caFile ? chainOf(path(caFile)) : nullptr);
        socket->socket().setConnectTimeout(10000);
        socket->socket().setIoTimeout(10000);
        return socket;
    }
};

// The CA certificate as PEM text and as DER bytes, whole and cut by its last byte: the
// bytes handed over and the same bytes in a file give the same chain, and a cut DER
// certificate is refused both ways (a zero counted in after the bytes stood for its end).
TEST_F(TlsSocketTest, CaBytesAndCaFilesTakeTheSameCertificates)
{
    const std::string der = path("ca.der");
    // The DER form is made from the same certificate by the openssl tool, so both forms describe
    // one CA. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("openssl x509 -in '" + path("ca.crt") + "' -outform der -out '" + der + "'").c_str()), 0);
    const std::string pemBytes = readTestFile(path("ca.crt"));
    const std::string derBytes = readTestFile(der);
    // Without this check an empty file would only show up later, when the cut versions are taken
    // from it.
    ASSERT_FALSE(derBytes.empty());
    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
    } cases[] = {
        {"pem", pemBytes, true},
        {"der", derBytes, true},
        {"der cut by one byte", derBytes.substr(0, derBytes.size() - 1), false},
        {"der cut in half", derBytes.substr(0, derBytes.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("case.bin");
        // All cases share one file name, so the old content has to be cut off first: a shorter
        // case would otherwise keep the tail of a longer one. The temporary stream closes the file
        // before addFile reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        os::TlsCaChain fromBytes;
        os::TlsCaChain fromFile;
        // The length is the number of bytes alone, without the terminating zero of the string. PEM
        // text has to be accepted that way too.
        EXPECT_EQ(fromBytes.addBytes(c.bytes.data(), uint32_t(c.bytes.size())), c.taken);
        EXPECT_EQ(fromFile.addFile(file.c_str()), c.taken);
        // A refused certificate adds nothing to the chain, so the count stays 0 and not just the
        // return value says so.
        EXPECT_EQ(fromBytes.count(), c.taken ? 1u : 0u);
        EXPECT_EQ(fromFile.count(), fromBytes.count());
    }
}

TEST_F(TlsSocketTest, VerifiedServerCarriesDataBothWays)
{
    OpensslServer server(serverWith("good.crt"));
    ASSERT_TRUE(server.ready()) << server.log();
    os::TlsSocket* socket = socketTo(server.port());

    // An arbitrary start value that shows whether connect writes to the code.
    int32_t code = -7;
    ASSERT_TRUE(socket->connect(nullptr, &code)) << utf8(socket->errorText());
    EXPECT_EQ(code, -7) << "without a hook the code is left alone";
    EXPECT_TRUE(socket->errorText().isEmpty());
    EXPECT_EQ(exchangeLine(*socket, "hello kestrun\n"), "nurtsek olleh\n");
    EXPECT_EQ(exchangeLine(*socket, "second line\n"), "enil dnoces\n");

    // Bytes already decrypted count as readable without waiting on the socket.
    ASSERT_EQ(socket->write("abcdef\n", 7), 7);
    // Waits until the answer "fedcba\n" has begun to arrive, so the short read below has something
    // to take.
    ASSERT_TRUE(socket->waitReadable(5000));
    char part[2];
    ASSERT_EQ(socket->read(part, 2), 2);
    // Two of the seven bytes were taken and "dcba\n" is left. It may already be inside the TLS
    // layer, where a check of the TCP socket alone would not see it, so a wait of 0 still has to
    // say readable.
    EXPECT_TRUE(socket->waitReadable(0));
    delete socket;
}

TEST_F(TlsSocketTest, CertificateFailuresEndTheConnectionWithTheirText)
{
    struct Case {
        const char* certificate;
        const char* caFile;
        const char* text;
    };
    // Each row changes either the server's certificate or the CA the client trusts. The last row
    // pairs the good certificate with a different CA and gives the same text as a self-signed one,
    // so the message does not tell the two apart.
    const Case cases[] = {
        {"wronghost.crt", "ca.crt", "Error: CN mismatch (expected CN=localhost)"},
        {"expired.crt", "ca.crt", "Error: server certificate has expired"},
        // Of two reasons the later one of the table remains.
        {"expired-wronghost.crt", "ca.crt", "Error: CN mismatch (expected CN=localhost)"},
        {"selfsigned.crt", "ca.crt", "Error: server certificate self-signed or not signed by a trusted CA"},
        {"good.crt", "other-ca.crt", "Error: server certificate self-signed or not signed by a trusted CA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " against " + c.caFile);
        OpensslServer server(serverWith(c.certificate));
        ASSERT_TRUE(server.ready()) << server.log();
        os::TlsSocket* socket = socketTo(server.port(), c.caFile);
        EXPECT_FALSE(socket->connect(nullptr));
        EXPECT_EQ(utf8(socket->errorText()), c.text);
        // The refusal also closes the TCP connection, so the failed socket is not left half open.
        EXPECT_FALSE(socket->socket().isOpen());
        // Nothing can be sent over the refused connection.
        EXPECT_LT(socket->write("x", 1), 0);
        // Even a read of zero bytes has to report the failure; a result of 0 would look like an
        // empty success.
        EXPECT_LT(socket->read(nullptr, 0), 0);
        delete socket;
    }
}

TEST_F(TlsSocketTest, WithoutChainTheConfiguredCaFileIsUsed)
{
    OpensslServer server(serverWith("good.crt"));
    ASSERT_TRUE(server.ready()) << server.log();
    // The default file is static and shared with other tests, so it is kept here and put back at
    // the end.
    const std::string saved = os::TlsCaChain::defaultFile();

    os::TlsCaChain::setDefaultFile(path("ca.crt").c_str());
    // A null file name means no chain is passed, so trust can come only from the default file set
    // just before.
    os::TlsSocket* trusting = socketTo(server.port(), nullptr);
    EXPECT_TRUE(trusting->connect(nullptr)) << utf8(trusting->errorText());
    delete trusting;

    // A bundle that cannot be read trusts nobody.
    os::TlsCaChain::setDefaultFile(path("no-such-bundle.crt").c_str());
    // A second socket is made after the default has changed, so the result does not depend on when
    // a socket reads the file.
    os::TlsSocket* untrusting = socketTo(server.port(), nullptr);
    EXPECT_FALSE(untrusting->connect(nullptr));
    EXPECT_EQ(utf8(untrusting->errorText()), "Error: server certificate self-signed or not signed by a trusted CA");
    delete untrusting;

    // The connects above are checked with EXPECT and not ASSERT, so a failed check does not leave
    // the test before the default is restored.
    os::TlsCaChain::setDefaultFile(saved.c_str());
}

TEST_F(TlsSocketTest, LegacyOnlyServersAreRefused)
{
    // This openssl cannot offer RC4 or 3DES at all; static RSA key exchange and old
    // protocol versions stand in for the legacy suites.
    const std::vector<std::vector<std::string>> legacy = {
        {"-tls1_2", "-cipher", "kRSA"},
        {"-tls1_2", "-cipher", "AES128-SHA"},
        {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"},
    };
    for (const auto& options : legacy) {
        // Uses the first and third option as the label, so each list needs at least three entries.
        SCOPED_TRACE(options[0] + " " + options[2]);
        OpensslServer server(serverWith("good.crt", options));
        ASSERT_TRUE(server.ready()) << server.log();
        os::TlsSocket* socket = socketTo(server.port());
        EXPECT_FALSE(socket->connect(nullptr));
        // Only the start of the text is compared, up to the minus sign, because the code after it
        // may differ with the way a handshake fails. It still separates a handshake failure from a
        // certificate refusal.
        EXPECT_EQ(utf8(socket->errorText()).rfind("Error: ssl_handshake returned -", 0), 0u)
            << utf8(socket->errorText());
        delete socket;
    }
}

TEST_F(TlsSocketTest, DiffieHellmanGroupsBelow2048BitsAreRefused)
{
    // Only a finite-field Diffie-Hellman suite, so the group the server picks decides; the
    // lower security level lets the server load a 1,024-bit group at all.
    const std::vector<std::string> dheOnly = {"-no_tls1_3", "-cipher", "DHE-RSA-AES128-GCM-SHA256:@SECLEVEL=1"};
    struct Case {
        const char* name;
        std::vector<std::string> group;
        bool connects;
    };
    const Case cases[] = {
        {"1,024-bit group", {"-dhparam", path("dh1024.pem")}, false},
        // Without a group of its own the server picks one to match its 2,048-bit key.
        {"the server's own choice", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a copy of the common options, so that the group of one case does not stay in
        // the list for the next.
        std::vector<std::string> options = dheOnly;
        options.insert(options.end(), c.group.begin(), c.group.end());
        OpensslServer server(serverWith("good.crt", options));
        ASSERT_TRUE(server.ready()) << server.log();
        os::TlsSocket* socket = socketTo(server.port());
        // A line is exchanged only where the connect is expected to work, which shows that the
        // negotiated keys match on both sides.
        if (c.connects) {
            EXPECT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
            EXPECT_EQ(exchangeLine(*socket, "group\n"), "puorg\n");
        } else {
            EXPECT_FALSE(socket->connect(nullptr));
            // The library's code for a server key exchange it does not accept.
            EXPECT_EQ(utf8(socket->errorText()), "Error: ssl_handshake returned -31488");
        }
        delete socket;
    }
}

namespace {

// An address with no host name that still leads to a listening server.
class NamelessAddress : public os::HostAddress {
public:
    explicit NamelessAddress(uint16_t port)
        : os::HostAddress(os::String(), port)
    {
    }
    // Offers exactly one address. Index 0 gives loopback and any higher index ends the search, so
    // a caller that tries address after address stops after the first.
    bool resolve(uint32_t index) override
    {
        if (index > 0)
            return false;
        // The address is added only once, so a repeated resolve does not grow the list.
        if (count() == 0) {
            const uint8_t loopback[4] = {127, 0, 0, 1};
            addAddress(loopback);
        }
        select(0);
        return true;
    }
};

}

TEST_F(TlsSocketTest, EmptyHostNameIsRefused)
{
    // The name is what the certificate is matched against: a certificate with an empty
    // name would match an empty one.
    OpensslServer server(serverWith("good.crt"));
    ASSERT_TRUE(server.ready()) << server.log();
    // The server, its certificate and the CA are all good and the address can be reached, so the
    // missing name is the only reason left for a refusal.
    os::TlsSocket socket(new NamelessAddress(server.port()), nullptr, chainOf(path("ca.crt")));
    socket.socket().setConnectTimeout(10000);
    socket.socket().setIoTimeout(10000);
    EXPECT_FALSE(socket.connect(nullptr));
    EXPECT_EQ(utf8(socket.errorText()), "Error: no server host name");
}

// With garbage the library sees bytes that are no TLS record and gives its own code. The other
// peers leave it waiting for bytes that never come, and all of these end in -1, even the orderly
// close for which os::TlsClientSocket reports -29312.
TEST_F(TlsSocketTest, BrokenPeersFailTheHandshakeWithinTheTimeOut)
{
    struct Case {
        const char* name;
        std::string reply;
        ScriptedPeer::Ending ending;
        const char* text;
    };
    // In the truncated record, 0x16 marks a handshake, 03 03 is the version and 00 40 announces 64
    // bytes, of which three arrive. The length 5 is given because a zero byte is inside the
    // literal, and "abc" is kept apart because its letters would otherwise be read as more digits
    // of \x40.
    const Case cases[] = {
        {"garbage", "HTTP/1.0 200 OK\r\n\r\nnot a handshake at all", ScriptedPeer::keepOpen,
         "Error: ssl_handshake returned -29184"},
        {"closes after the request", "", ScriptedPeer::closeAfterRequest, "Error: ssl_handshake returned -1"},
        {"resets while waited for", "", ScriptedPeer::resetLater, "Error: ssl_handshake returned -1"},
        // A record header announcing more than ever comes: the read waits out the time-out.
        {"truncated record", std::string("\x16\x03\x03\x00\x40", 5) + "abc", ScriptedPeer::keepOpen,
         "Error: ssl_handshake returned -1"},
        {"silent", "", ScriptedPeer::keepOpen, "Error: ssl_handshake returned -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.reply, c.ending);
        os::TlsSocket* socket = socketTo(peer.port());
        // Shorter than the value from socketTo, as the silent and truncated cases each wait for
        // the whole time-out.
        socket->socket().setIoTimeout(600);
        EXPECT_FALSE(socket->connect(nullptr));
        EXPECT_EQ(utf8(socket->errorText()), c.text);
        delete socket;
    }
}

TEST_F(TlsSocketTest, CancelEventEndsAHandshakeThatWaits)
{
    ScriptedPeer peer("", ScriptedPeer::keepOpen);
    os::TlsSocket* socket = socketTo(peer.port());
    // Far beyond the test's own time limit: only the cancel event can end the wait.
    socket->socket().setIoTimeout(1000000);
    os::Event cancel(true, false);
    // The delay gives connect time to get into its wait for the server's answer, so the event ends
    // a handshake under way and not one that has yet to start.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.set();
    });
    EXPECT_FALSE(socket->connect(&cancel));
    // Joined before the checks that follow, since the thread uses the local event by reference and
    // a thread that is still joinable when destroyed ends the program.
    canceller.join();
    // A cancelled handshake gives the same text as one that timed out, so the text alone does not
    // tell a caller which it was.
    EXPECT_EQ(utf8(socket->errorText()), "Error: ssl_handshake returned -1");
    delete socket;
}

TEST_F(TlsSocketTest, UnreachableServerReportsTheSocketLayerText)
{
    const test_support::RefusingPort refusing;
    os::TlsSocket* socket = socketTo(refusing.port());
    EXPECT_FALSE(socket->connect(nullptr));
    // The expected text is taken from os::Socket, not written out, because a connect that fails
    // before TLS begins has to pass on the socket layer's message unchanged.
    EXPECT_EQ(utf8(socket->errorText()), utf8(os::Socket::errorText(10061)));
    delete socket;
}

TEST_F(TlsSocketTest, RefusingHookStopsBeforeAnyTraffic)
{
    ScriptedPeer peer("", ScriptedPeer::keepOpen);
    Permission refuse(2);
    os::Event cancel(true, false);
    os::TlsSocket* socket = socketTo(peer.port(), "ca.crt", &refuse);
    // Starts at 0, the value that means allowed, so the 2 below must have been written by connect.
    int32_t code = 0;
    EXPECT_FALSE(socket->connect(&cancel, &code));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(refuse.asked, 1);
    EXPECT_EQ(refuse.lastFlag, 0);
    // The caller's own event is handed on to the hook, so a hook that waits can be cancelled along
    // with the connect.
    EXPECT_EQ(refuse.lastCancel, &cancel);
    // A refusal by the hook is told by the code alone, so a caller has to look there when connect
    // fails without a text.
    EXPECT_TRUE(socket->errorText().isEmpty());
    // The peer accepts on its own schedule, so a connection made by mistake could be counted a
    // little late. The pause gives it time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(peer.accepted(), 0);
    delete socket;
}

TEST_F(TlsSocketTest, AllowingHookIsAskedAtEveryAttempt)
{
    OpensslServer server(serverWith("good.crt"));
    ASSERT_TRUE(server.ready()) << server.log();
    Permission allow(0);
    os::TlsSocket* socket = socketTo(server.port(), "ca.crt", &allow);
    // Starts at -1 so that the 0 expected below is seen to be written by connect and not left
    // over.
    int32_t code = -1;
    ASSERT_TRUE(socket->connect(nullptr, &code)) << utf8(socket->errorText());
    EXPECT_EQ(code, 0);
    // Without the close the second connect would find a live connection, keep it and not ask the
    // hook again.
    socket->close();
    ASSERT_TRUE(socket->connect(nullptr, &code)) << utf8(socket->errorText());
    EXPECT_EQ(allow.asked, 2);
    EXPECT_EQ(exchangeLine(*socket, "again\n"), "niaga\n");
    delete socket;
}

TEST_F(TlsSocketTest, ConnectOnLiveConnectionKeepsIt)
{
    // The server takes one connection only: a second handshake would find nobody.
    OpensslServer server(serverWith("good.crt", {"-naccept", "1"}));
    ASSERT_TRUE(server.ready()) << server.log();
    Permission allow(0);
    os::TlsSocket* socket = socketTo(server.port(), "ca.crt", &allow);
    ASSERT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
    EXPECT_EQ(exchangeLine(*socket, "one\n"), "eno\n");
    // On a live connection this returns true at once: the hook count stays at 1, and the next line
    // still goes over the first connection.
    ASSERT_TRUE(socket->connect(nullptr));
    EXPECT_EQ(allow.asked, 1);
    EXPECT_EQ(exchangeLine(*socket, "two\n"), "owt\n");
    delete socket;
}

TEST_F(TlsSocketTest, ClosedSessionResumesWithinItsLifetime)
{
    // The status page of this server says whether the session was new or reused.
    OpensslServer server({"-cert", path("good.crt"), "-key", path("server.key"), "-www"});
    ASSERT_TRUE(server.ready()) << server.log();
    os::TlsSocket* socket = socketTo(server.port());
    ASSERT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
    // The lookup also fixes the protocol version, as the page names it next to the word New or
    // Reused.
    EXPECT_NE(httpGet(*socket, "/").find("New, TLSv1.2"), std::string::npos);
    socket->close();
    // The same socket object connects again after close, so the session it resumes has to have
    // outlived the closed connection.
    ASSERT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
    EXPECT_NE(httpGet(*socket, "/").find("Reused, TLSv1.2"), std::string::npos);
    delete socket;
}

TEST_F(TlsSocketTest, LargeBodyArrivesWholeOverManyRecords)
{
    std::string body;
    // The body has at least 200,000 bytes and a TLS record holds at most 16,384, so at least 13
    // records are needed. The numbered lines make a lost or repeated piece visible in the
    // comparison.
    for (int i = 0; body.size() < 200000; ++i)
        body += "line " + std::to_string(i) + " of the large body\n";
    const std::string folder = Certificates::instance().path("www");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/large.txt", std::ios::binary) << body;

    // With -WWW the server adds its own header in front of the file, so the file holds only the
    // body, unlike the files served with -HTTP.
    OpensslServer server({"-cert", path("good.crt"), "-key", path("server.key"), "-WWW"}, folder);
    ASSERT_TRUE(server.ready()) << server.log();
    os::TlsSocket* socket = socketTo(server.port());
    ASSERT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
    const std::string response = httpGet(*socket, "/large.txt");
    const size_t start = response.find("\r\n\r\n");
    ASSERT_NE(start, std::string::npos);
    // The 4 is the length of the blank-line marker "\r\n\r\n". The size is checked apart from the
    // content, so a cut transfer can be told from a changed one.
    EXPECT_EQ(response.size() - start - 4, body.size());
    EXPECT_TRUE(response.compare(start + 4, std::string::npos, body) == 0);
    delete socket;
}

TEST_F(TlsSocketTest, ServerAskingForClientCertificateGetsTheOwnCertificate)
{
    OpensslServer server(serverWith("good.crt", {"-Verify", "1", "-CAfile", path("ca.crt")}));
    ASSERT_TRUE(server.ready()) << server.log();

    os::TlsSocket* anonymous = socketTo(server.port());
    // The server's refusal may show in the connect or only at the first exchange, so both are
    // joined into one result. "x\n" reads the same reversed, so it is the right answer if the line
    // does come back.
    const bool anonymousSecured = anonymous->connect(nullptr) && exchangeLine(*anonymous, "x\n") == "x\n";
    EXPECT_FALSE(anonymousSecured);
    delete anonymous;

    auto* own = new os::TlsOwnCertificate;
    ASSERT_TRUE(own->loadFiles(path("client.crt").c_str(), path("client.key").c_str()));
    os::TlsSocket* identified =
        new os::TlsSocket(new os::HostAddress(u"localhost", server.port()), nullptr, chainOf(path("ca.crt")), own);
    // The same server accepts the client once it has a certificate signed by the CA given in
    // -CAfile, so the certificate is what made the difference.
    ASSERT_TRUE(identified->connect(nullptr)) << utf8(identified->errorText());
    EXPECT_EQ(exchangeLine(*identified, "me\n"), "em\n");
    delete identified;

    // A key that does not belong to the certificate is refused when loading.
    os::TlsOwnCertificate mismatched;
    EXPECT_FALSE(mismatched.loadFiles(path("client.crt").c_str(), path("server.key").c_str()));
    // The certificate file itself is good, so this checks that a failed load does not leave it in
    // place without its key.
    EXPECT_FALSE(mismatched.isLoaded());
}

TEST_F(TlsSocketTest, SocketStreamsReadAndWriteThroughTheConnection)
{
    OpensslServer server(serverWith("good.crt"));
    ASSERT_TRUE(server.ready()) << server.log();
    os::TlsSocket* socket = socketTo(server.port());
    ASSERT_TRUE(socket->connect(nullptr)) << utf8(socket->errorText());
    {
        os::SocketStreams streams(socket, nullptr);
        const char line[] = "streams\n";
        // Eight bytes are written: the seven letters and the line feed, without the terminating
        // zero of the array.
        EXPECT_EQ(streams.output().write(line, 8), 8u);
        // Flushed before waiting, since the server answers only once the whole line has reached
        // it.
        streams.output().flush();
        ASSERT_TRUE(streams.waitReadable(5000));
        char answer[8] = {};
        uint32_t got = 0;
        // A read may return fewer bytes than asked for, so the loop continues behind those already
        // received until all eight are there.
        while (got < 8)
            got += streams.input().read(answer + got, 8 - got);
        EXPECT_EQ(std::string(answer, 8), "smaerts\n");

        // A peer that goes away makes the next read fail as the socket layer's failure.
        socket->socket().close();
        EXPECT_THROW(streams.input().read(answer, 1), os::EStreamReadTimeout);
    }
}

}
