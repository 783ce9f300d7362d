#pragma once

#include "os/core/RefPtr.h"

namespace os {

class BufferedInputStream;
class BufferedOutputStream;
class Event;
class Socket;
class SocketConnection;

// One TCP connection of the HTTP client, shared by the client and its current response.
// Both directions go through 4,096-byte buffers. The last reference closes the socket.
class HttpConnection : public RefCounted {
public:
    // Takes ownership of the socket and connects it with the cancel event (may be null).
    HttpConnection(Socket* socket, Event* cancel);
    virtual ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    Socket& socket() const { return *m_socket; }
    SocketConnection& guard() const { return *m_guard; }
    BufferedInputStream& input() const { return *m_input; }
    BufferedOutputStream& output() const { return *m_output; }

    static constexpr uint32_t bufferSize = 4096;

private:
    Socket* m_socket;
    RefPtr<SocketConnection> m_guard;
    BufferedInputStream* m_input = nullptr;
    BufferedOutputStream* m_output = nullptr;
};

}
