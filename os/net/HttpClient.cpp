/*
 * Sends GET and POST requests over a fresh connection and follows redirects by recursion. execute
 * drops the previous response and connection, gets a socket from the connector, waits until it is
 * writable, writes the request and builds an HttpResponse, whose constructor reads the header
 * block. The body stays unread for the caller. A followed redirect calls execute again with one
 * redirect less, and that call deletes the response it came from.
 */
#include "os/net/HttpClient.h"

#include "os/io/BufferedOutputStream.h"
#include "os/net/HTTPProtocolException.h"
#include "os/net/HttpConnection.h"
#include "os/net/HttpConnector.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Socket.h"
#include "os/net/SocketConnection.h"
#include "os/text/Translator.h"
#include "os/net/Url.h"

#include <algorithm>

namespace os {

namespace {

// The request line and header block go out one byte per character.
class RequestWriter {
public:
    explicit RequestWriter(OutputStream& out)
        : m_out(out)
    {
    }

    void put(const Char* text) { put(String(text)); }
    void put(const String& text)
    {
        for (uint32_t i = 0; i < text.length(); ++i) {
            Char c = *text.charAt(i);
            // The check runs while writing, so the characters before a refused one have already
            // gone to the stream.
            if (c > 255)
                throw HTTPProtocolException(
                    Translator::instance().translate(u"Attempt to send non Latin1 character through HTTP."));
            m_out.writeByte(uint8_t(c));
        }
    }

private:
    OutputStream& m_out;
};

// name=value pairs joined by "&", values form-encoded.
String joinedPairs(const HttpHeaders& pairs)
{
    // Pairs a=1 and b=2 become "a=1&b=2"; an empty list gives an empty string.
    String text;
    bool first = true;
    for (const HttpHeader& pair : pairs.pairs()) {
        if (!first)
            text.append(Char(u'&'));
        first = false;
        text.append(pair.name);
        text.append(Char(u'='));
        text.append(Url::encode(pair.value));
    }
    return text;
}

// Tells how the next parameter joins the path: none needs a "?", open already ends in one and
// needs nothing, running needs an "&".
enum class Query { none, open, running };

Query queryState(const String& path)
{
    uint32_t mark = path.find(Char(u'?'));
    if (mark == npos)
        return Query::none;
    // "/a" is none, "/a?" is open and "/a?x=1" is running.
    return mark + 1 == path.length() ? Query::open : Query::running;
}

void appendParameters(String& line, Query& state, const HttpHeaders& pairs)
{
    // Returning early keeps a bare "?" or "&" off the request line.
    if (pairs.isEmpty())
        return;
    if (state == Query::none)
        line.append(Char(u'?'));
    else if (state == Query::running)
        line.append(Char(u'&'));
    line.append(joinedPairs(pairs));
    state = Query::running;
}

// Whether the text can stand in the request line or the Host line: no space, no control
// character, so that it can neither end the line nor add one.
bool isLineSafe(const String& text)
{
    for (uint32_t i = 0; i < text.length(); ++i) {
        Char c = *text.charAt(i);
        // Characters above 0x7F pass here; those above 255 are refused later by RequestWriter.
        if (c < 0x21 || c == 0x7F)
            return false;
    }
    return true;
}

bool isRedirect(int32_t status, int32_t method)
{
    // 307 and 308 require the method to be kept, and redirects are sent on as GET, so a POST
    // answered this way is not followed.
    if (status == 307 || status == 308)
        return method == HttpClient::methodGet;
    return status == 301 || status == 302 || status == 303;
}

// Same scheme, host and port: only such a target may see the caller's headers and
// parameters again.
bool isSameOrigin(const Url& a, const Url& b)
{
    return a.scheme() == b.scheme() && a.port() == b.port() && a.host().compareNoCase(b.host()) == 0;
}

}

HttpClient::HttpClient(HttpConnector* connector, Event* cancel)
    : m_connector(connector ? connector : new DefaultHttpConnector())
    , m_cancel(cancel)
    , m_ownsConnector(connector == nullptr)
{
}

HttpClient::~HttpClient()
{
    // The response holds its own reference to the connection, so it has to go as well before the
    // connection can close.
    dropResponse();
    if (m_ownsConnector)
        delete m_connector;
    m_connection.reset();
}

void HttpClient::dropResponse()
{
    // Clearing the pointer keeps a later call or the destructor from deleting the response twice.
    delete m_response;
    m_response = nullptr;
}

HttpResponse* HttpClient::get(const HttpRequest& request)
{
    // With the budget at its initial 0xFFFFFFFF the limit is maxRedirects, 10.
    return execute(request, methodGet, std::min(m_redirectBudget, maxRedirects));
}

HttpResponse* HttpClient::post(const HttpRequest& request)
{
    return execute(request, methodPost, std::min(m_redirectBudget, maxRedirects));
}

bool HttpClient::isSendable(const HttpRequest& request, int32_t method)
{
    const Url& target = request.target();
    return target.isValid() && isLineSafe(target.path()) && isLineSafe(target.host()) && request.version() <= 1
        && (method == methodGet || method == methodPost);
}

bool HttpClient::writeRequest(OutputStream& out, const HttpRequest& request, int32_t method)
{
    // Checked before the first byte goes out, so a refused request leaves the stream untouched.
    if (!isSendable(request, method))
        return false;
    const Url& target = request.target();
    String line(method == methodGet ? u"GET " : u"POST ");
    line.append(target.path());
    Query state = queryState(target.path());
    // The state carries over to the form parameters of a GET: path "/a" with query x=1 and form
    // y=2 gives "/a?x=1&y=2".
    appendParameters(line, state, request.queryParameters());
    if (method == methodGet)
        appendParameters(line, state, request.formParameters());
    line.append(String(request.version() == 0 ? u" HTTP/1.0\r\n" : u" HTTP/1.1\r\n"));

    // Built before anything is written, because encoding a value may throw and Content-Length
    // needs the finished length.
    String body;
    if (method == methodPost)
        body = joinedPairs(request.formParameters());

    RequestWriter writer(out);
    writer.put(line);
    writer.put(u"Host: ");
    writer.put(target.host());
    if (!target.isDefaultPort()) {
        writer.put(u":");
        writer.put(String::fromUInt(target.port()));
    }
    writer.put(u"\r\n");
    if (!request.headers().isEmpty()) {
        bool first = true;
        for (const HttpHeader& header : request.headers().pairs()) {
            if (!first)
                writer.put(u"\r\n");
            first = false;
            writer.put(header.name);
            writer.put(u": ");
            writer.put(header.value);
        }
        writer.put(u"\r\n");
    }
    if (method == methodPost) {
        writer.put(u"Content-Length: ");
        // The character count equals the byte count, since the writer sends one byte per
        // character.
        writer.put(String::fromUInt(body.length()));
        writer.put(u"\r\nContent-Type: application/x-www-form-urlencoded\r\n");
    }
    // The empty line ends the header block; the server takes what follows as the body.
    writer.put(u"\r\n");
    if (method == methodPost)
        writer.put(body);
    return true;
}

HttpResponse* HttpClient::execute(const HttpRequest& request, int32_t method, uint32_t redirectsLeft)
{
    dropResponse();
    m_connection.reset();
    if (!isSendable(request, method)) {
        m_error = Translator::instance().translate(u"Request is invalid");
        return nullptr;
    }
    Socket* socket = m_connector->connect(request.target());
    if (!socket) {
        m_error = Translator::instance().translate(u"Failed to find a server.");
        return nullptr;
    }
    // The connection owns the socket from here on, so the failure paths below only reset the
    // connection.
    m_connection = new HttpConnection(socket, m_cancel);
    if (!m_connection->guard().waitWritable(Socket::defaultWait)) {
        // The text must be taken before the reset, which destroys the socket.
        m_error = socket->lastErrorText();
        m_connection.reset();
        return nullptr;
    }
    try {
        writeRequest(m_connection->output(), request, method);
        // A short request may still sit whole in the output buffer; unflushed, the server would
        // wait for it while the response constructor waits for the server.
        m_connection->output().flush();
        m_response = new HttpResponse(m_connection);
    } catch (const Exception& e) {
        // Keeps the reason for errorText as well; response() stays null because the old response
        // was dropped at the start.
        m_error = e.message();
        throw;
    }

    int32_t status = m_response->statusCode();
    if (redirectsLeft == 0 || !isRedirect(status, method) || !m_response->hasLocation())
        return m_response;
    // This reference points into m_response, which the recursive call deletes, so its parts are
    // copied into next first.
    const Url& location = m_response->location();
    // A location without a host is a path on the same server.
    Url next = request.target();
    if (!location.host().isEmpty()) {
        next.setHost(location.host());
        next.setScheme(location.scheme());
        next.setPort(location.port());
    }
    next.setPath(location.path());
    // What was asked over TLS never goes on in clear text: the redirect is the answer.
    if (request.target().scheme() == Url::schemeHttps && next.scheme() != Url::schemeHttps)
        return m_response;
    // Another server gets only the location: no caller headers, no parameters, no body.
    if (status == 303 || !isSameOrigin(request.target(), next)) {
        // The bare request takes nothing but the target, and for a 303 it goes out as HTTP/1.1
        // whatever the first version was.
        HttpRequest plain(next, status == 303 ? 1 : request.version());
        return execute(plain, methodGet, redirectsLeft - 1);
    }
    // The copy keeps headers and parameters, so with query parameter x=1 a location "/b" is asked
    // for as "/b?x=1".
    HttpRequest again(request);
    again.target() = next;
    // A POST answered by 301 or 302 goes on as a GET without its body.
    if (method == methodPost)
        again.formParameters().clear();
    return execute(again, methodGet, redirectsLeft - 1);
}

}
