/*
 * Guards a socket for the life of one object: the constructor counts a use, locks the mutex and
 * connects, and the destructor gives all this back. Transfers try the socket first and wait for
 * readiness only after it reports that it would block. sendAll and recvAll loop over send and
 * recv, so the open and cancel checks run before each piece.
 */
#include "os/net/SocketConnection.h"

#include "os/sys/Event.h"
#include "os/net/Socket.h"

namespace os {

SocketConnection::SocketConnection(Socket& socket, Event* cancel)
    : m_socket(socket)
    , m_cancel(cancel)
{
    // The use is counted before the wait for the mutex: with one guard active and a second one
    // waiting the count is 2, so the first leaves at 1 and the socket stays open.
    m_socket.addUse();
    m_socket.mutex().lock();
    m_socket.connect(cancel);
}

SocketConnection::~SocketConnection()
{
    // Done while the mutex is still held, so the next holder cannot meet a socket that is half
    // closed.
    if (m_socket.releaseUse() == 0)
        m_socket.close();
    m_socket.mutex().unlock();
}

bool SocketConnection::isOpen() const
{
    return m_socket.isOpen();
}

bool SocketConnection::isCancelled() const
{
    return m_cancel && m_cancel->isSet();
}

bool SocketConnection::waitReadable(uint32_t timeoutMs)
{
    if (!m_socket.isOpen())
        return false;
    return m_socket.waitReady(true, false, m_cancel, timeoutMs);
}

bool SocketConnection::waitWritable(uint32_t timeoutMs)
{
    if (!m_socket.isOpen())
        return false;
    return m_socket.waitReady(false, true, m_cancel, timeoutMs);
}

int32_t SocketConnection::send(const void* buffer, int32_t count, int32_t flags)
{
    if (!m_socket.isOpen() || isCancelled())
        return -1;
    int32_t result = m_socket.send(buffer, count, flags);
    if (result != -1)
        return result;
    // Any error but wouldBlock is final: the socket is closed, and later calls stop at the isOpen
    // check.
    if (Socket::systemError() != SocketError::wouldBlock) {
        m_socket.close();
        return -1;
    }
    if (!m_socket.waitReady(false, true, m_cancel, m_socket.ioTimeout()))
        return -1;
    // There is no third try: this result goes back as it is, even a -1.
    return m_socket.send(buffer, count, flags);
}

int32_t SocketConnection::recv(void* buffer, int32_t count, int32_t flags)
{
    if (!m_socket.isOpen() || isCancelled())
        return -1;
    int32_t result = m_socket.recv(buffer, count, flags);
    if (result != -1)
        return result;
    if (Socket::systemError() != SocketError::wouldBlock) {
        m_socket.close();
        return -1;
    }
    if (!m_socket.waitReady(true, false, m_cancel, m_socket.ioTimeout()))
        return -1;
    return m_socket.recv(buffer, count, flags);
}

int32_t SocketConnection::sendAll(const void* buffer, int32_t count, int32_t flags)
{
    if (count < 1)
        return count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        // With count 10 and a first send of 4, the next one starts at byte 4 and asks for 6.
        int32_t result = send(bytes + done, count - done, flags);
        if (result == -1)
            return -1;
        if (result == 0)
            break;
        done += result;
    }
    return done;
}

int32_t SocketConnection::recvAll(void* buffer, int32_t count, int32_t flags)
{
    if (count < 1)
        return count;
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        int32_t result = recv(bytes + done, count - done, flags);
        if (result == -1)
            return -1;
        // A peer that closes after 4 of 10 bytes gives 4, so callers must compare the result with
        // count.
        if (result == 0)
            break;
        done += result;
    }
    return done;
}

}
