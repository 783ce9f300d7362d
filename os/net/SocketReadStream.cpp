/*
 * Reads from an encrypted connection it does not own, filling the whole buffer unless the
 * connection ends or fails first. readByte and peekByte both go through read, so traffic is
 * counted in one place. isEOF() stays false throughout; the end shows as a short read or as -1
 * from readByte.
 */
#include "os/net/SocketReadStream.h"

#include "os/net/SecureConnection.h"
#include "os/io/StreamExceptions.h"
#include "os/net/TrafficListener.h"

#include <algorithm>
#include <cstdint>

namespace os {

SocketReadStream::SocketReadStream(SecureConnection& connection, TrafficListener* counter)
    : m_counter(counter)
    , m_connection(connection)
{
}

SocketReadStream::~SocketReadStream() = default;

void SocketReadStream::close()
{
}

uint64_t SocketReadStream::size()
{
    return 0xFFFFFFFFu;
}

bool SocketReadStream::isEOF()
{
    return false;
}

uint32_t SocketReadStream::read(void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    if (m_held != -1) {
        bytes[0] = uint8_t(m_held);
        m_held = -1;
        delivered = 1;
    }
    // A held byte was counted as traffic when it arrived.
    uint32_t received = delivered;
    while (delivered < count) {
        int32_t want = int32_t(std::min<uint32_t>(count - delivered, INT32_MAX));
        int32_t result = m_connection.read(bytes + delivered, want);
        if (result < 0) {
            // Bytes already in the buffer are returned and this error is dropped; a later read
            // meets its own result.
            if (delivered > 0)
                break;
            if (result == -1)
                throw EStreamReadTimeout();
            throw EStreamException();
        }
        if (result == 0)
            break;
        delivered += uint32_t(result);
    }
    m_delivered += delivered;
    // After a peek, a read of 5 takes 1 held byte and 4 new ones: the position grows by 5, the
    // traffic by 4.
    if (m_counter && delivered > received)
        m_counter->add(delivered - received, 0);
    return delivered;
}

int32_t SocketReadStream::readByte()
{
    uint8_t byte = 0;
    return read(&byte, 1) == 1 ? byte : -1;
}

int32_t SocketReadStream::peekByte()
{
    if (m_held == -1) {
        m_held = readByte();
        // The byte is only held, so its count is taken back; the read that hands it out counts it
        // again.
        if (m_held != -1)
            --m_delivered;
    }
    return m_held;
}

bool SocketReadStream::seek(int64_t, int)
{
    return false;
}

uint64_t SocketReadStream::position()
{
    return m_delivered;
}

}
