#pragma once

#include "os/core/RefPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class Event;
class HttpConnection;
class HttpConnector;
class HttpRequest;
class HttpResponse;
class OutputStream;

// The program's HTTP/1.x client. Every request, a redirect included, goes over a new TCP
// connection. The response a request returns belongs to the client and lives until the
// next request or the client's end.
class HttpClient {
public:
    enum Method { methodGet = 0, methodPost = 1 };

    // With a null connector the built-in one is made and owned. The cancel event (may be
    // null) ends connection waits when another thread sets it.
    HttpClient(HttpConnector* connector, Event* cancel);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The response, or null with the reason in errorText. Malformed answers throw
    // os::HTTPProtocolException, socket failures os::SocketException, a parameter that is
    // not valid UTF-16 os::UrlCodingException.
    HttpResponse* get(const HttpRequest& request);
    HttpResponse* post(const HttpRequest& request);
    // Redirects: 301, 302 and 303 are followed with GET (a POST loses its body), 307 and
    // 308 only after a GET. The same scheme, host and port get the request's headers and
    // parameters again (303: a bare request); any other target gets a bare request to the
    // location. A redirect from https to http is not followed but returned.
    HttpResponse* execute(const HttpRequest& request, int32_t method, uint32_t redirectsLeft);

    const String& errorText() const { return m_error; }
    HttpResponse* response() const { return m_response; }

    // Writes the request line, the header block and (POST) the body. False, with nothing
    // written, for an invalid target (a path or host holding a space or a control character
    // included), version or method; throws os::HTTPProtocolException
    // for a character that does not fit one byte and os::UrlCodingException (nothing
    // written) for a parameter that cannot be encoded.
    static bool writeRequest(OutputStream& out, const HttpRequest& request, int32_t method);
    static bool isSendable(const HttpRequest& request, int32_t method);

    // The most redirects one request follows; the last redirect answer is then returned.
    static constexpr uint32_t maxRedirects = 10;

private:
    void dropResponse();

    String m_error;
    RefPtr<HttpConnection> m_connection;
    HttpConnector* m_connector;
    HttpResponse* m_response = nullptr;
    Event* m_cancel;
    uint32_t m_redirectBudget = 0xFFFFFFFFu;
    bool m_ownsConnector;
};

}
