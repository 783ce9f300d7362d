#pragma once

namespace os {

class Url;
class Socket;

// Makes the socket the HTTP client talks to a target over. The built-in one gives a plain
// socket for "http" and a TLS socket for "https"; the online services pass their own.
class HttpConnector {
public:
    virtual ~HttpConnector();
    // A new socket for the target, owned by the caller; null when none can be made.
    virtual Socket* connect(const Url& target) = 0;
};

// The built-in connector.
class DefaultHttpConnector : public HttpConnector {
public:
    Socket* connect(const Url& target) override;
};

}
