/*
 * Writes to an encrypted connection it does not own, adding each successful write to the position
 * and, if there is a counter, to the traffic. close() neither flushes nor ends the connection, so
 * callers flush themselves.
 */
#include "os/net/SocketWriteStream.h"

#include "os/net/SecureConnection.h"
#include "os/io/StreamExceptions.h"
#include "os/net/TrafficListener.h"

#include <algorithm>
#include <cstdint>

namespace os {

SocketWriteStream::SocketWriteStream(SecureConnection& connection, TrafficListener* counter)
    : m_counter(counter)
    , m_connection(connection)
{
}

SocketWriteStream::~SocketWriteStream() = default;

void SocketWriteStream::close()
{
}

void SocketWriteStream::flush()
{
    m_connection.flush();
}

void SocketWriteStream::writeByte(uint8_t byte)
{
    write(&byte, 1);
}

uint32_t SocketWriteStream::write(const void* buffer, uint32_t count)
{
    int32_t want = int32_t(std::min<uint32_t>(count, INT32_MAX));
    int32_t result = m_connection.write(buffer, want);
    // Zero is a failure too, so a returned count is at least 1. It can be below count: a request
    // above 2,147,483,647 is cut to that.
    if (result <= 0)
        throw EStreamWriteFailed();
    m_written += uint32_t(result);
    if (m_counter)
        m_counter->add(0, uint32_t(result));
    return uint32_t(result);
}

uint64_t SocketWriteStream::position()
{
    return m_written;
}

bool SocketWriteStream::seek(int64_t, int)
{
    return false;
}

}
