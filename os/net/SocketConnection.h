#pragma once

#include "os/core/RefPtr.h"

#include <cstdint>

namespace os {

class Event;
class Socket;

// The guard through which a socket is used: made (and held with os::RefPtr) by one thread,
// it holds the socket's mutex and one use of the socket for its whole life, connecting on
// construction. The last guard over a socket closes it.
class SocketConnection : public RefCounted {
public:
    // Connects the socket with the cancel event (may be null). The guard exists also when
    // the connect failed; its socket is then closed.
    SocketConnection(Socket& socket, Event* cancel);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    bool isOpen() const;
    bool waitReadable(uint32_t timeoutMs);
    bool waitWritable(uint32_t timeoutMs);
    // One send or recv, waiting (up to 60,000 ms) once when the socket would block.
    // -1 on error or when the cancel event is set; recv gives 0 when the peer closed.
    int32_t send(const void* buffer, int32_t count, int32_t flags);
    int32_t recv(void* buffer, int32_t count, int32_t flags);
    // Repeats send or recv until count bytes went: -1 on an error, the bytes moved so far
    // when the peer closed.
    int32_t sendAll(const void* buffer, int32_t count, int32_t flags);
    int32_t recvAll(void* buffer, int32_t count, int32_t flags);

    Socket& socket() const { return m_socket; }
    Event* cancelEvent() const { return m_cancel; }

private:
    bool isCancelled() const;

    Socket& m_socket;
    Event* m_cancel;
};

}
