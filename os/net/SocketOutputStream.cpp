/*
 * Sends bytes through a shared socket guard and turns failures into a SocketException. write
 * passes the bytes to sendAll; once close() has dropped the guard, it throws instead.
 */
#include "os/net/SocketOutputStream.h"

#include "os/net/Socket.h"
#include "os/net/SocketException.h"
#include "os/text/Translator.h"

#include <algorithm>
#include <cstdint>

namespace os {

namespace {

[[noreturn]] void throwClosed()
{
    throw SocketException(Translator::instance().translate(u"Socket is closed"));
}

}

SocketOutputStream::SocketOutputStream(const RefPtr<SocketConnection>& connection)
    : m_connection(connection)
{
}

SocketOutputStream::~SocketOutputStream() = default;

void SocketOutputStream::close()
{
    m_connection.reset();
}

void SocketOutputStream::flush()
{
}

void SocketOutputStream::writeByte(uint8_t byte)
{
    // The result can be ignored: for one byte, write returns 1 or throws.
    write(&byte, 1);
}

uint32_t SocketOutputStream::write(const void* buffer, uint32_t count)
{
    if (!m_connection)
        throwClosed();
    int32_t want = int32_t(std::min<uint32_t>(count, INT32_MAX));
    int32_t result = m_connection->sendAll(buffer, want, 0);
    if (result == -1)
        throw SocketException(m_connection->socket().lastErrorText());
    // Only a send that moved nothing throws here. A partial count, such as 4 of 10, is returned,
    // so callers must check it.
    if (result == 0 && want > 0)
        throwClosed();
    m_written += uint32_t(result);
    return uint32_t(result);
}

uint64_t SocketOutputStream::position()
{
    return m_written;
}

bool SocketOutputStream::seek(int64_t, int)
{
    return false;
}

}
