/*
 * Writes into a caller's memory of fixed capacity, which never grows. Both write methods ask
 * room() first, which gives 0 when the stream is closed, full or positioned outside the buffer.
 */
#include "os/io/MemoryOutputStream.h"

#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"

#include <algorithm>
#include <cstring>

namespace os {

MemoryOutputStream::MemoryOutputStream(void* buffer, uint32_t capacity)
    : m_begin(static_cast<uint8_t*>(buffer)), m_capacity(capacity)
{
}

MemoryOutputStream::~MemoryOutputStream()
{
    close();
}

uint32_t MemoryOutputStream::room() const
{
    if (!m_begin || m_offset < 0 || m_offset >= int64_t(m_capacity))
        return 0;
    return m_capacity - uint32_t(m_offset);
}

void MemoryOutputStream::close()
{
    m_begin = nullptr;
    m_capacity = 0;
    m_offset = 0;
}

void MemoryOutputStream::flush()
{
}

void MemoryOutputStream::writeByte(uint8_t byte)
{
    if (room() == 0)
        throw IOException();
    m_begin[m_offset++] = byte;
}

uint32_t MemoryOutputStream::write(const void* buffer, uint32_t count)
{
    // Tested before the room, so an empty write returns 0 even on a full or closed stream.
    if (count == 0)
        return 0;
    // With 3 bytes of room, a write of 5 stores 3 and returns 3; the next one throws.
    uint32_t n = std::min(count, room());
    if (n == 0)
        throw IOException();
    std::memcpy(m_begin + m_offset, buffer, n);
    m_offset += n;
    return n;
}

uint64_t MemoryOutputStream::position()
{
    return uint64_t(m_offset);
}

bool MemoryOutputStream::seek(int64_t offset, int origin)
{
    return seekMemoryOffset(m_offset, m_capacity, offset, origin);
}

}
