/*
 * Runs the HTTP client against a scripted local peer and compares the raw request bytes, the
 * response and the error texts. A script lists what the peer does on each connection, in order, so
 * a test must send its requests in the order of its script; the peer's log is then read back with
 * requests(). Some tests skip the network and let writeRequest fill a memory buffer. Failures come
 * in two forms, a null response with errorText() set or an exception, and the tests tell them
 * apart. The client stays alive while its response is read.
 */
#include "HttpPeer.h"

#include "os/net/AsyncRequest.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/sys/Event.h"
#include "os/net/HTTPProtocolException.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/RequestSigner.h"
#include "os/io/MemoryInputStream.h"
#include "os/net/SocketException.h"
#include "os/text/TextConversion.h"
#include "os/net/Url.h"
#include "os/core/Vector.h"
#include "support/RefusingPort.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads until a call returns 0, which marks the end of the body. Bodies above 1000 bytes take
// several rounds, and exceptions from a broken body pass through to the caller.
std::string readAll(os::HttpResponse& response)
{
    std::string body;
    char block[1000];
    for (;;) {
        uint32_t got = response.read(block, sizeof(block));
        if (got == 0)
            break;
        body.append(block, got);
    }
    return body;
}

// One connection: read the request, send the reply, close.
std::string answer(const std::string& reply)
{
    // The connection closes after the last step. Replies without a length rely on this, since the
    // close is what ends their body.
    return "[{\"read\": true}, {\"send\": " + jsonText(reply) + "}]";
}

// The peer gives up after timeout seconds, counted from its start: generous, since a busy
// machine may start a second peer slowly.
std::string script(const std::vector<std::string>& connections, int timeout = 60)
{
    // Each connection is already JSON text and is joined in unquoted. Two of them give {"timeout":
    // 60, "connections": [a, b]}.
    std::string text = "{\"timeout\": " + std::to_string(timeout) + ", \"connections\": [";
    for (size_t i = 0; i < connections.size(); ++i)
        text += (i ? ", " : "") + connections[i];
    return text + "]}";
}

// One answering connection for each case of a table, in order.
template <typename Cases>
std::vector<std::string> answers(const Cases& cases)
{
    // The case type is local to each test, hence the template; it needs only a member named reply.
    std::vector<std::string> connections;
    for (const auto& c : cases)
        connections.push_back(answer(c.reply));
    return connections;
}

// The zero length ends the response at once, so the client need not wait for the connection to
// close.
const std::string okEmpty = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The version is the minor number alone: 1 sends HTTP/1.1 and 0 sends HTTP/1.0.
os::HttpRequest requestTo(const HttpPeer& peer, const std::string& path, uint32_t version = 1)
{
    return os::HttpRequest(os::Url(wide(peer.url(path))), version);
}

std::string hostLine(const HttpPeer& peer)
{
    return "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
}

}

// Compares whole requests byte for byte, including the order of the headers. A get puts the query
// parameters and then the form parameters in the target, behind "?" or, if the path already has a
// query, behind "&". A post sends the form as its body: "x=1&y=a+b" is 9 bytes, which is the
// Content-Length expected.
TEST(HttpClientTest, SendsExactRequestBytes)
{
    struct Case {
        const char* name;
        const char* path;
        int method;
        uint32_t version;
        std::vector<std::pair<std::string, std::string>> headers, form, query;
        std::string expected; // "{host}" stands for the host line
    };
    const Case cases[] = {
        {"plain get", "/a", os::HttpClient::methodGet, 1, {}, {}, {}, "GET /a HTTP/1.1\r\n{host}\r\n"},
        {"http 1.0", "/", os::HttpClient::methodGet, 0, {}, {}, {}, "GET / HTTP/1.0\r\n{host}\r\n"},
        {"path ends with ?", "/a?", os::HttpClient::methodGet, 1, {}, {}, {{"x", "1"}},
         "GET /a?x=1 HTTP/1.1\r\n{host}\r\n"},
        {"query running, get adds form after query", "/a?k=v", os::HttpClient::methodGet, 1, {},
         {{"f", "a b&"}}, {{"q", "1"}}, "GET /a?k=v&q=1&f=a+b%26 HTTP/1.1\r\n{host}\r\n"},
        {"caller headers joined", "/h", os::HttpClient::methodGet, 1, {{"X-One", "1"}, {"X-Two", "two"}}, {}, {},
         "GET /h HTTP/1.1\r\n{host}X-One: 1\r\nX-Two: two\r\n\r\n"},
        {"post form body", "/p", os::HttpClient::methodPost, 1, {{"X-Test", "yes"}}, {{"x", "1"}, {"y", "a b"}},
         {{"q", "\xc3\xbc"}},
         "POST /p?q=%C3%BC HTTP/1.1\r\n{host}X-Test: yes\r\nContent-Length: 9\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n\r\nx=1&y=a+b"},
    };
    // Each case gets a connection of its own, because the client opens a new one for every
    // request.
    HttpPeer peer(script(std::vector<std::string>(std::size(cases), answer(okEmpty))));
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::HttpRequest request = requestTo(peer, c.path, c.version);
        for (auto& [name, value] : c.headers)
            request.headers().set(wide(name), wide(value));
        for (auto& [name, value] : c.form)
            request.formParameters().set(wide(name), wide(value));
        for (auto& [name, value] : c.query) {
            // Query values are given as UTF-8.
            os::String decoded;
            os::fromUtf8(decoded, value.data(), uint32_t(value.size()));
            request.queryParameters().set(wide(name), decoded);
        }
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = c.method == os::HttpClient::methodGet ? client.get(request) : client.post(request);
        ASSERT_NE(response, nullptr) << utf8(client.errorText());
        EXPECT_EQ(response->statusCode(), 200);
    }
    std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string expected = cases[i].expected;
        // The expected text must contain "{host}": without it find gives npos and replace throws
        // out_of_range. The 6 is the length of the placeholder.
        expected.replace(expected.find("{host}"), 6, hostLine(peer));
        EXPECT_EQ(requests[i], expected);
    }
}

// The port is left out only when it is the default of its scheme, so 80 is dropped for http but
// spelled out for https. Nothing is sent here; the request goes to a memory buffer.
TEST(HttpClientTest, HostLineOmitsDefaultPortAndRejectsWideCharacters)
{
    struct Case {
        const char16_t* url;
        const char* hostLine;
    };
    const Case cases[] = {
        {u"http://example.com/x", "Host: example.com\r\n"},
        {u"http://example.com:8080/x", "Host: example.com:8080\r\n"},
        {u"https://example.com/x", "Host: example.com\r\n"},
        {u"https://example.com:80/x", "Host: example.com:80\r\n"},
    };
    for (const Case& c : cases) {
        os::ByteBufferOutputStream out(64);
        os::HttpRequest request(os::Url(os::String(c.url)), 1);
        ASSERT_TRUE(os::HttpClient::writeRequest(out, request, os::HttpClient::methodGet));
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find(c.hostLine), std::string::npos) << text;
    }

    os::ByteBufferOutputStream out(64);
    os::HttpRequest wideHeader(os::Url(os::String(u"http://example.com/")), 1);
    // U+0416 is 1046, which does not fit in the single byte that a Latin-1 character takes.
    wideHeader.headers().set(os::String(u"X-Name"), os::String(u"\u0416"));
    try {
        os::HttpClient::writeRequest(out, wideHeader, os::HttpClient::methodGet);
        FAIL() << "a character above 255 was sent";
    } catch (const os::HTTPProtocolException& e) {
        EXPECT_EQ(e.message(), os::String(u"Attempt to send non Latin1 character through HTTP."));
    }
}

TEST(HttpClientTest, ParameterThatCannotBeEncodedFailsTheRequest)
{
    // 0xD800 is the first half of a surrogate pair with no second half behind it, so it has no
    // valid UTF-8 form. The final 0 ends the string.
    const os::Char lone[] = {u'a', 0xD800, 0};
    // All four mixes of method and parameter kind are tried, because the form travels in the
    // target for a get and in the body for a post.
    for (int32_t method : {os::HttpClient::methodGet, os::HttpClient::methodPost}) {
        for (bool inQuery : {false, true}) {
            SCOPED_TRACE(std::to_string(method) + (inQuery ? " query" : " form"));
            os::HttpRequest request(os::Url(os::String(u"http://example.com/x")), 1);
            (inQuery ? request.queryParameters() : request.formParameters()).set(os::String(u"q"), os::String(lone));
            os::ByteBufferOutputStream out(64);
            try {
                os::HttpClient::writeRequest(out, request, method);
                ADD_FAILURE() << "a lone surrogate was sent";
            } catch (const os::UrlCodingException& e) {
                EXPECT_EQ(e.message(), os::String(u"Can't encode URL with invalid unicode character"));
            }
            // Nothing of the request went out.
            os::Vector<uint8_t> bytes;
            // An empty buffer shows that all encoding comes before the first write. This matters
            // most for a post form: its body follows the headers, so encoding it late would leave
            // half a request behind.
            out.takeBytes(bytes);
            EXPECT_TRUE(bytes.empty());
        }
    }
}

// Bad requests give a null response and a text, not an exception. The text also shows that the
// check comes before the network: a refused connection would leave a socket text instead. The
// third case has a good request but passes 7 as the method.
TEST(HttpClientTest, RefusesInvalidRequestsWithoutConnecting)
{
    os::HttpClient client(nullptr, nullptr);
    os::HttpRequest noTarget(os::Url(), 1);
    EXPECT_EQ(client.get(noTarget), nullptr);
    EXPECT_EQ(client.errorText(), os::String(u"Request is invalid"));
    os::HttpRequest badVersion(os::Url(os::String(u"http://127.0.0.1:1/")), 0xFFFFFFFFu);
    EXPECT_EQ(client.get(badVersion), nullptr);
    EXPECT_EQ(client.errorText(), os::String(u"Request is invalid"));
    os::HttpRequest good(os::Url(os::String(u"http://127.0.0.1:1/")), 1);
    EXPECT_EQ(client.execute(good, 7, 0), nullptr);
    EXPECT_EQ(client.errorText(), os::String(u"Request is invalid"));
}

TEST(HttpClientTest, TargetThatWouldBreakTheRequestLineIsRefused)
{
    struct Case {
        const char* name;
        os::String path;
        os::String host;
    };
    const Case cases[] = {
        {"line feed in the path", os::String(u"/a\nX-Injected: 1"), os::String(u"127.0.0.1")},
        {"carriage return in the path", os::String(u"/a\r\nX-Injected: 1"), os::String(u"127.0.0.1")},
        {"space in the path", os::String(u"/a HTTP/1.0"), os::String(u"127.0.0.1")},
        {"tab in the query", os::String(u"/a?q=\t1"), os::String(u"127.0.0.1")},
        {"delete in the path", os::String(u"/a\x7f"), os::String(u"127.0.0.1")},
        {"line feed in the host", os::String(u"/"), os::String(u"127.0.0.1\r\nX-Injected: 1")},
        {"space in the host", os::String(u"/"), os::String(u"127.0.0.1 x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the client did connect, the refusing port would give "Connection declined by server."
        // and the check of the error text below would fail.
        const test_support::RefusingPort refusing;
        os::Url target(wide("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"));
        // Path and host are set after the URL has been parsed, so the control characters and
        // blanks reach the client as they stand, without going through the URL parser.
        target.setPath(c.path);
        target.setHost(c.host);
        os::HttpRequest request(target, 1);
        for (int32_t method : {os::HttpClient::methodGet, os::HttpClient::methodPost}) {
            os::ByteBufferOutputStream out(64);
            // Here writeRequest returns false and does not throw, and it must not have written
            // even the request line by then.
            EXPECT_FALSE(os::HttpClient::writeRequest(out, request, method));
            os::Vector<uint8_t> bytes;
            out.takeBytes(bytes);
            EXPECT_TRUE(bytes.empty());
        }
        os::HttpClient client(nullptr, nullptr);
        EXPECT_EQ(client.get(request), nullptr);
        EXPECT_EQ(client.errorText(), os::String(u"Request is invalid"));
    }
    // Characters above 0x7F are not the client's to refuse here.
    os::HttpRequest latin(os::Url(os::String(u"http://example.com/caf\u00e9")), 1);
    os::ByteBufferOutputStream out(64);
    EXPECT_TRUE(os::HttpClient::writeRequest(out, latin, os::HttpClient::methodGet));
}

// A Location value comes from the server and ends up in the next request line. A bare line feed
// does not end a header line, so it arrives as part of the value. The response itself is accepted,
// and it is the follow-up request that is refused, which is why the text is "Request is invalid"
// and not "Response is invalid".
TEST(HttpClientTest, RedirectCannotInjectIntoTheNextRequest)
{
    const char* locations[] = {
        "http://127.0.0.1:{port}/a\nX-Injected: 1",
        "/a\nX-Injected: 1",
        "/a X-Injected: 1",
        "/a\tX-Injected:1",
        "http://127.0.0.1:{port}/a?\x7fX-Injected",
    };
    // One connection a redirect, then one for a last plain request; a redirect that was
    // followed would take the next connection and show up in the log.
    std::vector<std::string> connections;
    for (const char* location : locations)
        connections.push_back(answer(std::string("HTTP/1.1 302 X\r\nLocation: ") + location + "\r\n\r\n"));
    connections.push_back(answer(okEmpty));
    HttpPeer peer(script(connections));
    ASSERT_TRUE(peer.isRunning());
    for (const char* location : locations) {
        SCOPED_TRACE(jsonText(location));
        os::HttpClient client(nullptr, nullptr);
        EXPECT_EQ(client.get(requestTo(peer, "/start")), nullptr);
        EXPECT_EQ(client.errorText(), os::String(u"Request is invalid"));
    }
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* last = client.get(requestTo(peer, "/last"));
    ASSERT_NE(last, nullptr) << utf8(client.errorText());
    EXPECT_EQ(last->statusCode(), 200);

    std::vector<std::string> requests = peer.requests();
    // Five redirects and one plain request make six. A followed redirect would have used up the
    // connection meant for the next case and changed both the count and the paths.
    ASSERT_EQ(requests.size(), std::size(locations) + 1);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].find("X-Injected"), std::string::npos) << requests[i];
        std::string path = i < std::size(locations) ? "/start" : "/last";
        EXPECT_EQ(requests[i], "GET " + path + " HTTP/1.1\r\n" + hostLine(peer) + "\r\n");
    }
}

// Shows how the end of a body is found. Chunked coding wins over a length, whichever header comes
// first; identity counts as no coding; without a length the body runs until the close. Status 204
// and 304 have no body even if a length is given, and an interim 100 is skipped. In the chunked
// case both sizes, 1a and 1A, are 26, the length of the alphabet.
TEST(HttpClientTest, ReadsBodies)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* name;
        std::string reply;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"chunked with extensions", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" + letters
             + "\r\n1A;ext=1\r\n" + letters + "\r\n0\r\nX-Trailer: t\r\n\r\n",
         200, letters + letters},
        {"transfer encoding identity keeps the length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n"
             "Content-Length: 3\r\n\r\nabc", 200, "abc"},
        {"chunked wins over a length after it", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
             "Content-Length: 2\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, "hello"},
        {"chunked wins over a length before it", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
             "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, "hello"},
        {"interim 100 continue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", 200,
         "hi"},
        {"204 ignores its length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", 204, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, ""},
        {"no length reads to close", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nuntil the end", 200, "until the end"},
        {"identity without length reads to close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\nrest",
         200, "rest"},
        {"header names ignore case, values are trimmed", "HTTP/1.1 200 OK\r\ncontent-length \t:  4 \r\n\r\nfour",
         200, "four"},
        {"zero length", okEmpty, 200, ""},
    };
    HttpPeer peer(script(answers(cases)));
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = client.get(requestTo(peer, "/"));
        ASSERT_NE(response, nullptr) << utf8(client.errorText());
        EXPECT_EQ(response->statusCode(), c.status);
        EXPECT_EQ(readAll(*response), c.body);
        EXPECT_TRUE(response->isEOF());
        // The position counts body bytes only, so chunk size lines and trailers do not move it.
        EXPECT_EQ(response->position(), c.body.size());
    }
}

TEST(HttpClientTest, PeekAndByteReadsKeepThePosition)
{
    HttpPeer peer(script({answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n")}));
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.get(requestTo(peer, "/"));
    ASSERT_NE(response, nullptr);
    // The size of a chunked body is not known in advance, and the largest 32-bit value stands for
    // that.
    EXPECT_EQ(response->size(), 0xFFFFFFFFu);
    EXPECT_EQ(response->peekByte(), 'a');
    EXPECT_EQ(response->position(), 0u);
    EXPECT_EQ(response->readByte(), 'a');
    char rest[4] = {};
    // One read crosses the border between chunks: "b" is left from the first, "c" is the second,
    // and the end follows. So 2 of the 4 bytes asked for arrive.
    EXPECT_EQ(response->read(rest, 4), 2u);
    EXPECT_EQ(std::string(rest, 2), "bc");
    // At the end a byte read gives -1 and leaves the position at 3. The stream cannot go back, so
    // seek returns false.
    EXPECT_EQ(response->readByte(), -1);
    EXPECT_EQ(response->position(), 3u);
    EXPECT_FALSE(response->seek(0, os::seekStart));
}

// These answers already fail inside get(), before a response is handed out. That includes a bad
// first chunk size or a bad trailer behind a zero chunk, so get() must read the first chunk line
// itself. Errors in later chunks come up while reading and are covered by the next test.
TEST(HttpClientTest, MalformedAnswersThrowTheirText)
{
    const std::string invalid = "Response is invalid";
    const std::string bodyInvalid = "Response body invalid";
    const std::string incomplete = "Response body is incomplete";
    struct Case {
        const char* name;
        std::string reply;
        std::string text;
    };
    // Numbers are checked for form as well as size. A length of 4294967296 is one more than 32
    // bits hold. The chunk size 00000001a is only 26, yet its nine digits are one too many.
    // Blanks, signs and trailing letters are refused too, and lines must end with CR and LF
    // together.
    const Case cases[] = {
        {"no reason and no space after the code", "HTTP/1.1 200\r\n\r\n", invalid},
        {"status line of garbage", "garbage\r\n\r\n", invalid},
        {"space first", " 200 OK\r\n\r\n", invalid},
        {"code not a number", "HTTP/1.1 2x0 OK\r\n\r\n", invalid},
        {"empty answer", "", invalid},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 0\n\n", invalid},
        {"cr without lf", "HTTP/1.1 200 OK\rX\r\n\r\n", invalid},
        {"interim not followed by an empty line", "HTTP/1.1 100 Continue\r\nX: y\r\n\r\n", invalid},
        {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", invalid},
        {"header starting with colon", "HTTP/1.1 200 OK\r\n: value\r\n\r\n", invalid},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", invalid},
        {"length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", invalid},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", invalid},
        {"header block ends early", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", invalid},
        {"location with a bad port", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:99999/\r\n\r\n", invalid},
        {"location with an unknown scheme", "HTTP/1.1 302 Found\r\nLocation: ftp://host/\r\n\r\n", invalid},
        {"nine digit chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000001a\r\n", bodyInvalid},
        {"chunk size overflowing 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n",
         bodyInvalid},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1g\r\n", bodyInvalid},
        {"chunk size with a blank", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 1\r\n", bodyInvalid},
        {"broken trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nbad trailer\r\n\r\n",
         bodyInvalid},
        {"chunk line longer than a header line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;"
             + std::string(os::HttpResponse::maxLineLength, 'e') + "\r\nx\r\n0\r\n\r\n", bodyInvalid},
        // Bytes in a coding the client cannot undo are never taken for the body.
        {"gzip coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxx", invalid},
        {"gzip under chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nxx\r\n0\r\n\r\n",
         invalid},
        {"a second coding header", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: compress\r\n"
             "\r\n2\r\nxx\r\n0\r\n\r\n", invalid},
    };
    HttpPeer peer(script(answers(cases)));
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::HttpClient client(nullptr, nullptr);
        try {
            client.get(requestTo(peer, "/"));
            ADD_FAILURE() << "no exception";
        } catch (const os::HTTPProtocolException& e) {
            EXPECT_EQ(utf8(e.message()), c.text);
            // The client keeps the same text as the exception, so a caller that catches it can
            // still ask errorText() for the reason.
            EXPECT_EQ(utf8(client.errorText()), c.text);
        }
    }
}

// The headers are fine here, so get() succeeds and the error comes from reading the body. A length
// of 10 with 4 bytes sent is incomplete, and so is a chunked body that closes before its zero
// chunk. The size FFFFFFFF is accepted as a number and fails only because the bytes do not come.
TEST(HttpClientTest, BodiesCutShortThrowWhileReading)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string text;
    };
    const Case cases[] = {
        {"length longer than the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
         "Response body is incomplete"},
        {"close inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc",
         "Response body is incomplete"},
        {"close between chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         "Response body is incomplete"},
        {"largest chunk size, then close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nab",
         "Response body is incomplete"},
        {"second chunk size too long", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n123456789\r\n",
         "Response body invalid"},
    };
    HttpPeer peer(script(answers(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = client.get(requestTo(peer, "/"));
        ASSERT_NE(response, nullptr);
        try {
            readAll(*response);
            ADD_FAILURE() << "no exception";
        } catch (const os::HTTPProtocolException& e) {
            EXPECT_EQ(utf8(e.message()), c.text);
        }
    }
}

TEST(HttpClientTest, ManySmallChunksArriveWhole)
{
    // 300,000 chunks of one byte: their size lines together are far more than the header
    // budget, each on its own is short.
    std::string tenChunks;
    // Each chunk carries one digit, so a lost or swapped chunk would show in the text. The first
    // one is "1", CR LF, "0", CR LF.
    for (char digit = '0'; digit <= '9'; ++digit)
        tenChunks += std::string("1\r\n") + digit + "\r\n";
    const int repeats = 30000;
    // The repeat step lets the peer send the ten chunks 30000 times, which keeps the script itself
    // short.
    std::string connection = "[{\"read\": true}, {\"send\": "
        + jsonText("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + "}, {\"repeat\": "
        + jsonText(tenChunks) + ", \"count\": " + std::to_string(repeats) + "}, {\"send\": "
        + jsonText("0\r\nX-Trailer: end\r\n\r\n") + "}]";
    HttpPeer peer(script({connection}));
    ASSERT_TRUE(peer.isRunning());
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.get(requestTo(peer, "/"));
    ASSERT_NE(response, nullptr) << utf8(client.errorText());
    std::string body = readAll(*response);
    ASSERT_EQ(body.size(), size_t(10 * repeats));
    std::string expected;
    for (int i = 0; i < repeats; ++i)
        expected += "0123456789";
    // A plain comparison keeps a failure from printing two strings of 300,000 characters, as
    // EXPECT_EQ would.
    EXPECT_TRUE(body == expected);
    EXPECT_TRUE(response->isEOF());
}

TEST(HttpClientTest, HugeHeaderLineIsRejected)
{
    // The header line carries 1048576 letters before its end. The client has to give up on the way
    // instead of collecting the whole line.
    std::string connection = "[{\"read\": true}, {\"send\": " + jsonText("HTTP/1.1 200 OK\r\nX-Big: ")
        + "}, {\"repeat\": \"a\", \"count\": 1048576}, {\"send\": " + jsonText("\r\n\r\n") + "}]";
    HttpPeer peer(script({connection}));
    os::HttpClient client(nullptr, nullptr);
    try {
        client.get(requestTo(peer, "/"));
        FAIL() << "no exception";
    } catch (const os::HTTPProtocolException& e) {
        EXPECT_EQ(e.message(), os::String(u"Response is invalid"));
    } catch (const os::SocketException&) {
        // The peer may see its unread bytes refused; the client still gave up cleanly.
    }
}

// Status 200 and 206 give an empty text, and 404 and 503 give the reason sent by the server. The
// 201 and 302 answers get a fixed text in place of their own reason. The 302 has no Location, so
// it is returned and not followed.
TEST(HttpClientTest, ErrorTextOfStatus)
{
    struct Case {
        std::string statusLine;
        const char* text;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", ""},
        {"HTTP/1.1 206 Partial Content", ""},
        {"HTTP/1.1 302 Found", "Bad server response"},
        {"HTTP/1.1 201 Created", "Bad server response"},
        {"HTTP/1.1 404 Not Found", "Not Found"},
        {"HTTP/1.1 503 Service Unavailable", "Service Unavailable"},
    };
    std::vector<std::string> connections;
    for (const Case& c : cases)
        connections.push_back(answer(c.statusLine + "\r\nContent-Length: 0\r\n\r\n"));
    HttpPeer peer(script(connections));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = client.get(requestTo(peer, "/"));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(utf8(response->errorText()), c.text);
    }
}

// On the same server a followed get keeps its version, headers and parameters, and a post
// redirected with 301 or 302 becomes a get that loses its form. A 303 starts over with a plain
// HTTP/1.1 get. On another server the headers and parameters are dropped as well. A post answered
// with 307 or 308 is not repeated; the caller gets the redirect response itself.
TEST(HttpClientTest, FollowsRedirectsByTheMethodRules)
{
    // "localhost" reaches the same peer under another host name, so it is another server.
    const std::string same = "http://127.0.0.1:{port}/b";
    const std::string otherHost = "http://localhost:{port}/b";
    const std::string otherLine = "Host: localhost:{port}\r\n";
    struct Case {
        const char* name;
        int status;
        int method;
        std::string location;
        bool followed;
        std::string secondRequest; // "{host}" stands for the host line, "{port}" for the port
    };
    const Case cases[] = {
        {"301 get", 301, os::HttpClient::methodGet, same, true, "GET /b?q=1&f=2 HTTP/1.0\r\n{host}X-A: 1\r\n\r\n"},
        {"301 post becomes a get without its body", 301, os::HttpClient::methodPost, same, true,
         "GET /b?q=1 HTTP/1.0\r\n{host}X-A: 1\r\n\r\n"},
        {"302 post becomes a get without its body", 302, os::HttpClient::methodPost, same, true,
         "GET /b?q=1 HTTP/1.0\r\n{host}X-A: 1\r\n\r\n"},
        {"303 post becomes a plain get", 303, os::HttpClient::methodPost, same, true, "GET /b HTTP/1.1\r\n{host}\r\n"},
        {"307 get", 307, os::HttpClient::methodGet, same, true, "GET /b?q=1&f=2 HTTP/1.0\r\n{host}X-A: 1\r\n\r\n"},
        {"308 get", 308, os::HttpClient::methodGet, same, true, "GET /b?q=1&f=2 HTTP/1.0\r\n{host}X-A: 1\r\n\r\n"},
        {"307 post is returned", 307, os::HttpClient::methodPost, same, false, ""},
        {"308 post is returned", 308, os::HttpClient::methodPost, same, false, ""},
        {"302 get to another host loses headers and parameters", 302, os::HttpClient::methodGet, otherHost, true,
         "GET /b HTTP/1.0\r\n" + otherLine + "\r\n"},
        {"302 post to another host is a bare get", 302, os::HttpClient::methodPost, otherHost, true,
         "GET /b HTTP/1.0\r\n" + otherLine + "\r\n"},
        {"303 post to another host", 303, os::HttpClient::methodPost, otherHost, true,
         "GET /b HTTP/1.1\r\n" + otherLine + "\r\n"},
        {"307 get to another host loses headers and parameters", 307, os::HttpClient::methodGet, otherHost, true,
         "GET /b HTTP/1.0\r\n" + otherLine + "\r\n"},
        {"307 post to another host is returned", 307, os::HttpClient::methodPost, otherHost, false, ""},
    };
    std::vector<std::string> connections;
    for (const Case& c : cases) {
        connections.push_back(answer("HTTP/1.1 " + std::to_string(c.status) + " Moved\r\nLocation: " + c.location
                                     + "\r\nContent-Length: 0\r\n\r\n"));
        // A followed redirect needs a second answer in the script. The flag has to match what the
        // client does, because a wrong one would shift the connections of all later cases.
        if (c.followed)
            connections.push_back(answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"));
    }
    HttpPeer peer(script(connections));
    ASSERT_TRUE(peer.isRunning());
    std::vector<std::string> expectedRequests;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Version 0 makes the first request HTTP/1.0, so the second one shows whether the version
        // was kept or, as after a 303, went back to 1.1.
        os::HttpRequest request = requestTo(peer, "/a", 0);
        request.headers().set(os::String(u"X-A"), os::String(u"1"));
        request.queryParameters().set(os::String(u"q"), os::String(u"1"));
        request.formParameters().set(os::String(u"f"), os::String(u"2"));
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = c.method == os::HttpClient::methodGet ? client.get(request) : client.post(request);
        ASSERT_NE(response, nullptr) << utf8(client.errorText());
        // The bare method name marks a first request in the list, which the loop at the end checks
        // less strictly than the full texts.
        expectedRequests.push_back(c.method == os::HttpClient::methodGet ? "GET" : "POST");
        if (!c.followed) {
            EXPECT_EQ(response->statusCode(), c.status);
            continue;
        }
        EXPECT_EQ(response->statusCode(), 200);
        EXPECT_EQ(readAll(*response), "done");
        std::string expected = c.secondRequest;
        // An expected text holds either "{host}" or "{port}", and both placeholders are 6
        // characters long. Each is looked up first, because replace throws if it is given npos.
        if (expected.find("{host}") != std::string::npos)
            expected.replace(expected.find("{host}"), 6, hostLine(peer));
        if (expected.find("{port}") != std::string::npos)
            expected.replace(expected.find("{port}"), 6, std::to_string(peer.port()));
        expectedRequests.push_back(expected);
    }
    std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), expectedRequests.size());
    // Calling rfind with position 0 tests for a prefix. "/a?q=1" fits both methods: a get goes on
    // with "&f=2", while a post has its form in the body.
    for (size_t i = 0; i < requests.size(); ++i) {
        // First requests are only checked for their method; redirected ones byte for byte.
        if (expectedRequests[i] == "GET" || expectedRequests[i] == "POST")
            EXPECT_EQ(requests[i].rfind(expectedRequests[i] + " /a?q=1", 0), 0u) << requests[i];
        else
            EXPECT_EQ(requests[i], expectedRequests[i]);
    }
}

TEST(HttpClientTest, SignedPostRedirectedToAnotherServerArrivesBare)
{
    // The landing peer has to start first, because its URL, port included, goes into the Location
    // sent by the other one.
    HttpPeer other(script({answer("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlanded")}));
    ASSERT_TRUE(other.isRunning());
    HttpPeer first(script({answer("HTTP/1.1 302 Found\r\nLocation: " + other.url("/landing")
                                  + "\r\nContent-Length: 0\r\n\r\n")}));
    ASSERT_TRUE(first.isRunning());

    os::HttpRequest request = requestTo(first, "/products");
    request.headers().set(os::String(u"X-Device"), os::String(u"secret-device-id"));
    os::RequestSigner signer(os::RequestSigner::defaultUpdateServerPublicKey);
    signer.addParameter(os::String(u"product"), os::String(u"maps"));
    uint8_t scratch[os::RequestSigner::fillerSize];
    // Signing comes after the header is set and before the post. It puts the signature among the
    // request's parameters, where the log of the first peer shows it as "&sign=".
    ASSERT_TRUE(signer.sign(request, scratch));
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.post(request);
    ASSERT_NE(response, nullptr) << utf8(client.errorText());
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(readAll(*response), "landed");

    std::vector<std::string> asked = first.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind("POST /products HTTP/1.1\r\n", 0), 0u) << asked[0];
    EXPECT_NE(asked[0].find("X-Device: secret-device-id"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("&sign="), std::string::npos) << asked[0];
    std::vector<std::string> landed = other.requests();
    ASSERT_EQ(landed.size(), 1u);
    // The comparison covers the whole request, so a leftover header, parameter or signature would
    // fail it. The post has become a get, but the version stays at 1.1.
    EXPECT_EQ(landed[0], "GET /landing HTTP/1.1\r\n" + hostLine(other) + "\r\n");
}

// A Location that starts with a slash replaces path and query only. The second request therefore
// carries the same host line as the first.
TEST(HttpClientTest, RelativeLocationStaysOnTheServer)
{
    HttpPeer peer(script({answer("HTTP/1.1 302 Found\r\nLocation: /next?x=1\r\nContent-Length: 0\r\n\r\n"),
                          answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}));
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.get(requestTo(peer, "/"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(readAll(*response), "ok");
    std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "GET /next?x=1 HTTP/1.1\r\n" + hostLine(peer) + "\r\n");
}

// Reaching the limit is not an error: the response is not null, and the caller sees status 302.
// The script has just as many connections as the limit allows, and the count at the end shows that
// all of them were used.
TEST(HttpClientTest, RedirectLoopEndsWithTheLastRedirect)
{
    const std::string loop = answer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{port}/loop\r\n\r\n");
    // One request and at most ten redirects; the eleventh answer comes back as it is.
    std::vector<std::string> connections(os::HttpClient::maxRedirects + 1, loop);
    HttpPeer peer(script(connections));
    os::HttpClient client(nullptr, nullptr);
    os::HttpResponse* response = client.get(requestTo(peer, "/loop"));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->statusCode(), 302);
    EXPECT_EQ(peer.requests().size(), os::HttpClient::maxRedirects + 1);
}

TEST(HttpClientTest, EveryRequestUsesANewConnection)
{
    // Each connection stays open until the client lets it go, so a reused connection
    // would get no second answer.
    const std::string keepOpen = "[{\"read\": true}, {\"send\": "
        + jsonText("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") + "}, {\"drain\": true}]";
    HttpPeer peer(script({keepOpen, keepOpen}));
    {
        // The client lives in a block of its own, so it is gone before the log is read. The peer
        // holds each connection open until the client lets it go, and the last one would otherwise
        // still be open.
        os::HttpClient client(nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            os::HttpResponse* response = client.get(requestTo(peer, "/same"));
            ASSERT_NE(response, nullptr);
            EXPECT_EQ(readAll(*response), "ok");
        }
    }
    EXPECT_EQ(peer.requests().size(), 2u);
}

// A failed connection gives a null response and a text, not an exception. Names under .invalid are
// reserved and do not resolve; upper case and a final dot must make no difference.
TEST(HttpClientTest, ConnectionFailuresGiveTheSocketText)
{
    struct Case {
        std::string url;
        const char* text;
    };
    const test_support::RefusingPort refusing;
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/", "Connection declined by server."},
        {"http://no-such-host.invalid/", "Failed to find a server."},
        {"http://no-such-host.INVALID./x", "Failed to find a server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        os::HttpClient client(nullptr, nullptr);
        EXPECT_EQ(client.get(os::HttpRequest(os::Url(wide(c.url)), 1)), nullptr);
        EXPECT_EQ(utf8(client.errorText()), c.text);
    }
}

TEST(HttpClientTest, HttpsIsNeverSentInTheClear)
{
    // The peer only listens for one second and closes without an answer, so the TLS handshake
    // cannot finish. It records the bytes as they come and does not wait for a complete HTTP
    // request.
    const std::string listen = "[{\"readFor\": 1.0}, {\"close\": true}]";
    HttpPeer peer(script({listen}));
    os::HttpClient client(nullptr, nullptr);
    std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/secret?token=1";
    os::HttpResponse* response = nullptr;
    // The failed handshake may end in an exception or in a null response. Both will do, as long as
    // no response comes back and the recorded bytes show no plain request.
    try {
        response = client.get(os::HttpRequest(os::Url(wide(url)), 1));
    } catch (const os::Exception&) {
    }
    EXPECT_EQ(response, nullptr);
    std::vector<std::string> requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].find("GET"), std::string::npos);
    EXPECT_EQ(requests[0].find("secret"), std::string::npos);
    // A TLS handshake record comes first.
    ASSERT_FALSE(requests[0].empty());
    EXPECT_EQ(uint8_t(requests[0][0]), 0x16);
}

namespace {

// A request task that fetches one URL and signals when perform has returned.
class FetchTask : public os::AsyncRequest {
public:
    explicit FetchTask(const std::string& url)
        : m_url(wide(url))
    {
    }
    // Stops the task here and not in the base class, because perform() uses m_url, done and ok,
    // which are destroyed before the base destructor runs.
    ~FetchTask() override { stop(); }

    os::Event done {true, false};
    // Written by the task before it sets done, so read it only after waiting for done.
    bool ok = false;

protected:
    int32_t perform(os::Event& stop) override
    {
        // The task's stop event goes to the client, so a request to stop is visible to it during
        // the fetch.
        os::HttpClient client(nullptr, &stop);
        os::HttpResponse* response = client.get(os::HttpRequest(os::Url(m_url), 1));
        // A failed connection gives a null response, and the short circuit then skips readBody().
        // For an answer such as 404 readBody() itself returns false.
        ok = response && readBody(*response);
        // Must come after the body has been read and ok has been set, since the waiting test looks
        // at both as soon as it wakes up.
        done.set();
        return ok ? 1 : 0;
    }

private:
    os::String m_url;
};

}

// The second task starts only after the first has signalled, so each gets the answer meant for it.
// The waits have a limit, so a lost signal fails the test instead of hanging it.
TEST(HttpClientTest, AsyncRequestCollectsTheBodyOrTheServersReason)
{
    std::string big(10000, 'x');
    HttpPeer peer(script({answer("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + big),
                          answer("HTTP/1.1 404 Not Here\r\nContent-Length: 0\r\n\r\n")}));
    FetchTask found(peer.url("/found"));
    ASSERT_TRUE(found.start(-40));
    ASSERT_TRUE(found.done.wait(20000));
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(std::string(found.body().begin(), found.body().end()), big);

    FetchTask missing(peer.url("/missing"));
    ASSERT_TRUE(missing.start(-40));
    ASSERT_TRUE(missing.done.wait(20000));
    EXPECT_FALSE(missing.ok);
    // The text is the reason from the status line, not a fixed phrase for 404, which is why the
    // peer sends an unusual one.
    EXPECT_EQ(utf8(missing.errorText()), "Not Here");
    EXPECT_TRUE(missing.body().empty());
}

TEST(HttpClientTest, ReadUtf8TextStopsAtZero)
{
    // The literal is split before the "e" because that letter is a hex digit and would otherwise
    // be read as part of the escape before it.
    const char bytes[] = "gr\xc3\xbc\xc3\x9f" "e\0after";
    // Subtracting 1 removes the terminator that the compiler adds but keeps the zero inside the
    // text. The stream holds 13 bytes, and the 7 before the zero make 5 characters.
    os::MemoryInputStream stream(bytes, sizeof(bytes) - 1);
    os::String text;
    os::readUtf8Text(stream, text);
    EXPECT_EQ(text, os::String(u"gr\u00fc\u00dfe"));
}

// The cap applies to the bytes before the first zero. A stream that goes on behind a zero at the
// cap is fine, while one more text byte throws.
TEST(HttpClientTest, ReadUtf8TextHasASizeCap)
{
    const std::string full(os::maxUtf8TextBytes, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the cap", full, true},
        {"the cap, then a zero byte and more", full + std::string(1, '\0') + "more", true},
        {"one byte over the cap", full + "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        // The old content shows that the text is replaced and not added to. After a failure it has
        // to be empty, so no cut-off text is left behind.
        os::String text(u"old");
        if (c.fits) {
            os::readUtf8Text(stream, text);
            // The input is plain ASCII, so one byte is one character and the length can be
            // compared with the cap in bytes.
            EXPECT_EQ(text.length(), os::maxUtf8TextBytes);
            continue;
        }
        try {
            os::readUtf8Text(stream, text);
            ADD_FAILURE() << "no exception";
        } catch (const os::HTTPProtocolException& e) {
            EXPECT_EQ(e.message(), os::String(u"Response body is too long"));
        }
        EXPECT_TRUE(text.isEmpty());
    }
}
