/*
 * Reads bytes through a shared socket guard, with one byte of look-ahead in m_held. An empty
 * m_connection marks the end: close() empties it, and so does a read that gets 0 from the peer and
 * has nothing else to deliver. From then on reads give no bytes and isEOF() is true. A socket
 * error throws but keeps the guard.
 */
#include "os/net/SocketInputStream.h"

#include "os/net/Socket.h"
#include "os/net/SocketException.h"

#include <algorithm>
#include <cstdint>

namespace os {

SocketInputStream::SocketInputStream(const RefPtr<SocketConnection>& connection)
    : m_connection(connection)
{
}

SocketInputStream::~SocketInputStream() = default;

void SocketInputStream::throwSocketError()
{
    throw SocketException(m_connection->socket().lastErrorText());
}

void SocketInputStream::close()
{
    m_connection.reset();
}

uint64_t SocketInputStream::size()
{
    return 0xFFFFFFFFu;
}

bool SocketInputStream::isEOF()
{
    return !m_connection;
}

int32_t SocketInputStream::readByte()
{
    if (!m_connection)
        return -1;
    if (m_held != -1) {
        int32_t byte = m_held;
        m_held = -1;
        return byte;
    }
    uint8_t byte = 0;
    int32_t result = m_connection->recvAll(&byte, 1, 0);
    if (result == -1)
        throwSocketError();
    if (result == 0) {
        m_connection.reset();
        return -1;
    }
    ++m_delivered;
    return byte;
}

uint32_t SocketInputStream::read(void* buffer, uint32_t count)
{
    if (!m_connection || count == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    if (m_held != -1) {
        bytes[0] = uint8_t(m_held);
        m_held = -1;
        delivered = 1;
    }
    if (delivered < count) {
        // recv takes a signed count, so a request for 3,000,000,000 bytes is cut to 2,147,483,647.
        int32_t want = int32_t(std::min<uint32_t>(count - delivered, INT32_MAX));
        int32_t result = m_connection->recv(bytes + delivered, want, 0);
        // With the held byte already in the buffer, an error or the end is not reported now: the
        // call returns 1 and leaves the condition to a later read.
        if (result == -1 && delivered == 0)
            throwSocketError();
        if (result == 0 && delivered == 0)
            m_connection.reset();
        if (result > 0)
            delivered += uint32_t(result);
    }
    m_delivered += delivered;
    return delivered;
}

int32_t SocketInputStream::peekByte()
{
    if (m_held == -1) {
        m_held = readByte();
        if (m_held != -1)
            --m_delivered;
    }
    return m_held;
}

// A socket cannot move; only a seek to where the stream already is (as a buffer over it
// asks before each refill) succeeds.
bool SocketInputStream::seek(int64_t offset, int origin)
{
    // The sign is tested first, because the cast would turn -1 into a huge position.
    if (origin == seekStart)
        return offset >= 0 && uint64_t(offset) == m_delivered;
    return origin == seekCurrent && offset == 0;
}

uint64_t SocketInputStream::position()
{
    return m_delivered;
}

}
