/*
 * The tests run the guard-based TLS client socket and the HTTP client against openssl server
 * processes and scripted peers on localhost. The fixture points the process-wide default CA file
 * at the test CA, since neither the sockets nor the HTTP clients here are handed a chain. Building
 * an os::SocketConnection guard on a socket is what connects it and runs the handshake, and
 * releasing the last guard closes it. Failures are read back as text from the socket or client, so
 * the cases compare exact messages. Each socket has to outlive its guards, which is why the guards
 * sit in inner scopes before the delete.
 */
#include "os/net/HostAddress.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/core/RefPtr.h"
#include "os/net/SocketConnection.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsClientSocket.h"
#include "os/net/Url.h"

#include "HttpPeer.h"
#include "os/TlsTestPeers.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

using tlstest::Certificates;
using tlstest::OpensslServer;
using tlstest::ScriptedPeer;

namespace {

// Each byte becomes one UTF-16 unit without any decoding, so this is right for ASCII text such as
// the URLs built here. The string is passed on by c_str() and so ends at the first zero character.
os::String wideText(const std::string& text)
{
    return os::String(std::u16string(text.begin(), text.end()).c_str());
}

class TlsClientSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the certificates no server could start, so a missing openssl shows as skipped
        // tests and not as failures.
        if (!Certificates::instance().made())
            GTEST_SKIP() << "openssl could not make the test certificates";
        // The old default is read before it is replaced, as the setting is static and would
        // otherwise leak into other tests of the same process.
        m_savedDefault = os::TlsCaChain::defaultFile();
        os::TlsCaChain::setDefaultFile(path("ca.crt").c_str());
    }
    void TearDown() override { os::TlsCaChain::setDefaultFile(m_savedDefault.c_str()); }

    static std::string path(const char* name) { return Certificates::instance().path(name); }
    // The same private key goes with whichever certificate is named, so a certificate used here
    // has to be issued for server.key. The extra options follow at the end, and the caller chooses
    // the serving mode there, for example -rev or -HTTP.
    static std::vector<std::string> serverWith(const char* certificate, std::vector<std::string> more)
    {
        std::vector<std::string> arguments = {"-cert", path(certificate), "-key", path("server.key")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // The socket comes back unconnected, so a test can still change its time-outs before the first
    // guard connects it. The caller deletes it. The name localhost matters as well as the port,
    // because the server certificate is matched against it.
    static os::TlsClientSocket* socketTo(uint16_t port)
    {
        auto* socket = new os::TlsClientSocket(new os::HostAddress(u"localhost", port));
        socket->setConnectTimeout(10000);
        socket->setIoTimeout(10000);
        return socket;
    }

private:
    // Carries the earlier default from SetUp to TearDown.
    std::string m_savedDefault;
};

// With -rev the openssl server sends each line back reversed and keeps the line feed at the end,
// so "route please\n" (13 bytes) returns as 13 bytes. Getting the reversed text proves that both
// directions passed through the encrypted connection.
TEST_F(TlsClientSocketTest, GuardCarriesDataInsideTls)
{
    OpensslServer server(serverWith("good.crt", {"-rev"}));
    ASSERT_TRUE(server.ready()) << server.log();
    os::TlsClientSocket* socket = socketTo(server.port());
    {
        // The inner braces fix when this reference goes away: the socket has to be closed by the
        // time the check after the block runs.
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
        ASSERT_TRUE(guard->isOpen()) << utf8(socket->lastErrorText());
        EXPECT_EQ(guard->sendAll("route please\n", 13, 0), 13);
        char answer[13] = {};
        EXPECT_EQ(guard->recvAll(answer, 13, 0), 13);
        // The array is filled to its last byte and has no terminating zero, so the length is given
        // explicitly.
        EXPECT_EQ(std::string(answer, 13), "esaelp etuor\n");
    }
    // The last guard closed the connection; the next one makes a new handshake.
    EXPECT_FALSE(socket->isOpen());
    {
        // The same socket object is used again, which shows that closing leaves nothing behind
        // that would block a second connection.
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
        ASSERT_TRUE(guard->isOpen()) << utf8(socket->lastErrorText());
        EXPECT_EQ(guard->sendAll("ab\n", 3, 0), 3);
        char answer[3] = {};
        EXPECT_EQ(guard->recvAll(answer, 3, 0), 3);
        EXPECT_EQ(std::string(answer, 3), "ba\n");
    }
    // The guards were built on a reference to this socket, so it may go only after both have been
    // released.
    delete socket;
}

// The first three servers fail on their certificate, each with its own text. The last has a good
// certificate but offers only TLS 1.2 suites with static RSA key exchange, so the handshake itself
// fails and the text carries the library's code instead.
TEST_F(TlsClientSocketTest, RefusedServerLeavesGuardClosedWithTheReason)
{
    struct Case {
        const char* certificate;
        std::vector<std::string> options;
        const char* text;
    };
    const Case cases[] = {
        {"wronghost.crt", {"-rev"}, "Error: CN mismatch (expected CN=localhost)"},
        {"expired.crt", {"-rev"}, "Error: server certificate has expired"},
        {"selfsigned.crt", {"-rev"}, "Error: server certificate self-signed or not signed by a trusted CA"},
        {"good.crt", {"-rev", "-tls1_2", "-cipher", "kRSA"}, "Error: ssl_handshake returned -30592"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        // Every case gets its own server and socket, so no error text or connection state carries
        // over from the case before.
        OpensslServer server(serverWith(c.certificate, c.options));
        ASSERT_TRUE(server.ready()) << server.log();
        os::TlsClientSocket* socket = socketTo(server.port());
        {
            os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
            EXPECT_FALSE(guard->isOpen());
            // The reason is read from the socket, not from the guard, and is still there after the
            // failed open.
            EXPECT_EQ(utf8(socket->lastErrorText()), c.text);
            // Nothing goes out in clear text after the refusal.
            EXPECT_EQ(socket->send("x", 1, 0), -1);
            // Sending is tried on the socket directly and through the guard, as either path could
            // otherwise reach the open TCP connection.
            EXPECT_EQ(guard->sendAll("x", 1, 0), -1);
        }
        delete socket;
    }
}

// The peers accept the connection but send no reply, so the client is left waiting for the
// server's first handshake bytes. How the wait ends decides the text: an orderly close gives
// -29312, a reset or plain silence gives -1.
TEST_F(TlsClientSocketTest, BrokenPeersFailTheHandshake)
{
    struct Case {
        const char* name;
        ScriptedPeer::Ending ending;
        const char* text;
    };
    const Case cases[] = {
        // The peer's end arrives as end of file to the library.
        {"closes after the request", ScriptedPeer::closeAfterRequest, "Error: ssl_handshake returned -29312"},
        // A reset seen while waiting closes the socket under the library's feet.
        {"resets while waited for", ScriptedPeer::resetLater, "Error: ssl_handshake returned -1"},
        {"silent", ScriptedPeer::keepOpen, "Error: ssl_handshake returned -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer("", c.ending);
        os::TlsClientSocket* socket = socketTo(peer.port());
        // Replaces the 10000 set by socketTo before the guard connects. The silent peer ends only
        // by this time-out, so the shorter value keeps that case brief.
        socket->setIoTimeout(600);
        {
            os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
            EXPECT_FALSE(guard->isOpen());
            EXPECT_EQ(utf8(socket->lastErrorText()), c.text);
        }
        delete socket;
    }
}

TEST_F(TlsClientSocketTest, HttpsRequestIsServedOverVerifiedTls)
{
    std::string body;
    // The loop runs on the size reached, not on the counter, so the body has at least 50,000
    // bytes. A TLS record holds at most 16,384 bytes of data, so it needs four records or more.
    for (int i = 0; body.size() < 50000; ++i)
        body += "waypoint " + std::to_string(i) + "\n";
    const std::string folder = path("https");
    std::filesystem::create_directories(folder);
    // With -HTTP openssl sends the file as it stands, so the file has to hold the status line and
    // headers too. The stream is a temporary and is closed at the end of the statement, so the
    // file is complete before the server starts.
    std::ofstream(folder + "/list.txt", std::ios::binary)
        << "HTTP/1.0 200 OK\r\nContent-Length: " << body.size() << "\r\n\r\n" << body;

    OpensslServer server(serverWith("good.crt", {"-HTTP"}), folder);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string url = "https://localhost:" + std::to_string(server.port()) + "/list.txt";
    os::HttpClient client(nullptr, nullptr);
    os::HttpRequest request(os::Url(os::String(std::u16string(url.begin(), url.end()).c_str())), 0);
    os::HttpResponse* response = client.get(request);
    ASSERT_NE(response, nullptr) << utf8(client.errorText());
    EXPECT_EQ(response->statusCode(), 200);
    std::string received;
    char buffer[4096];
    // A read of 0 ends the loop. The buffer is much smaller than the body, so the text is put
    // together from many reads.
    while (uint32_t got = response->read(buffer, sizeof buffer))
        received.append(buffer, got);
    EXPECT_EQ(received.size(), body.size());
    // Compared inside EXPECT_TRUE so that a difference does not print two bodies of 50,000 bytes.
    EXPECT_TRUE(received == body);
}

TEST_F(TlsClientSocketTest, HttpsRedirectIsNeverFollowedIntoClearText)
{
    // The plain server takes one connection: a redirect that was followed would take it
    // before the closing request and show up in its log.
    HttpPeer plain("{\"timeout\": 20, \"connections\": [[{\"read\": true}, {\"send\": "
                   + jsonText("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") + "}]]}");
    ASSERT_TRUE(plain.isRunning());
    const std::string folder = path("redirects");
    std::filesystem::create_directories(folder);
    OpensslServer server(serverWith("good.crt", {"-HTTP"}), folder);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string secure = "https://localhost:" + std::to_string(server.port());
    // The redirect files contain the ports of both servers, so they can be written only after both
    // are running. That is early enough, because the server opens a file when it is asked for.
    std::ofstream(folder + "/to-plain", std::ios::binary)
        << "HTTP/1.0 302 Found\r\nLocation: " << plain.url("/leak") << "\r\nContent-Length: 0\r\n\r\n";
    std::ofstream(folder + "/to-secure", std::ios::binary)
        << "HTTP/1.0 302 Found\r\nLocation: " << secure << "/landed\r\nContent-Length: 0\r\n\r\n";
    std::ofstream(folder + "/landed", std::ios::binary) << "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nlanded";

    {
        os::HttpClient client(nullptr, nullptr);
        os::HttpRequest request(os::Url(wideText(secure + "/to-plain")), 0);
        // A header of the caller's own, which would travel in clear text if the redirect were
        // followed.
        request.headers().set(os::String(u"X-Device"), os::String(u"secret-device-id"));
        os::HttpResponse* response = client.get(request);
        ASSERT_NE(response, nullptr) << utf8(client.errorText());
        // The refused redirect still gives a response object: the 302 stays visible as the status,
        // and the refusal is told by the error text.
        EXPECT_EQ(response->statusCode(), 302);
        EXPECT_EQ(utf8(response->errorText()), "Bad server response");
    }
    // Staying on https is followed.
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.get(os::HttpRequest(os::Url(wideText(secure + "/to-secure")), 0));
    ASSERT_NE(response, nullptr) << utf8(client.errorText());
    EXPECT_EQ(response->statusCode(), 200);
    char landed[16] = {};
    // The server's answer is six bytes, so the zero-filled array stays terminated and can be read
    // as a string below.
    EXPECT_EQ(response->read(landed, sizeof landed), 6u);
    EXPECT_EQ(std::string(landed), "landed");

    // Uses up the plain server's single connection. Had the client followed the first redirect,
    // the one logged request would be for /leak and this one would find no server.
    os::HttpClient last(nullptr, nullptr);
    ASSERT_NE(last.get(os::HttpRequest(os::Url(wideText(plain.url("/last"))), 1)), nullptr);
    const std::vector<std::string> requests = plain.requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the beginning of the request
    // line.
    EXPECT_EQ(requests[0].rfind("GET /last ", 0), 0u) << requests[0];
}

// Unlike the refused redirect, a failed connection leaves no response at all: get returns null and
// the reason is on the client. Both peers are made before the loop and stay alive through it,
// since the cases hold only their ports.
TEST_F(TlsClientSocketTest, HttpsToUntrustedOrBrokenPeerGivesNoResponse)
{
    OpensslServer wrongHost(serverWith("wronghost.crt", {"-HTTP"}));
    ASSERT_TRUE(wrongHost.ready()) << wrongHost.log();
    ScriptedPeer plainHttp("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", ScriptedPeer::keepOpen);
    struct Case {
        uint16_t port;
        const char* text;
    };
    const Case cases[] = {
        {wrongHost.port(), "Error: CN mismatch (expected CN=localhost)"},
        // A server that answers in clear text is never taken for a secure one.
        {plainHttp.port(), "Error: ssl_handshake returned -29184"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string url = "https://localhost:" + std::to_string(c.port) + "/";
        // A new client for each case, so the error text read below can come only from this
        // request.
        os::HttpClient client(nullptr, nullptr);
        os::HttpRequest request(os::Url(os::String(std::u16string(url.begin(), url.end()).c_str())), 0);
        EXPECT_EQ(client.get(request), nullptr);
        EXPECT_EQ(utf8(client.errorText()), c.text);
    }
}

}
