/*
 * Serves reads from a caller's memory through one signed offset, which seek may leave outside the
 * bytes. The reads therefore check the offset before touching memory, and a failed check counts as
 * the end of the data. After close the null pointer has the same effect.
 */
#include "os/io/MemoryInputStream.h"

#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"

#include <algorithm>
#include <cstring>

namespace os {

MemoryInputStream::MemoryInputStream(const void* buffer, uint32_t size)
    : m_begin(static_cast<const uint8_t*>(buffer)), m_size(size)
{
}

void MemoryInputStream::close()
{
    // The null pointer alone ends reading, since m_size stays as it was.
    m_begin = nullptr;
    m_offset = 0;
}

uint64_t MemoryInputStream::size()
{
    return m_size;
}

bool MemoryInputStream::isEOF()
{
    return !m_begin || m_offset >= int64_t(m_size);
}

uint32_t MemoryInputStream::read(void* buffer, uint32_t count)
{
    uint32_t n = std::min(count, remaining());
    if (n == 0)
        return 0;
    std::memcpy(buffer, m_begin + m_offset, n);
    m_offset += n;
    return n;
}

int32_t MemoryInputStream::readByte()
{
    if (remaining() == 0)
        throw EOFException();
    return m_begin[m_offset++];
}

uint32_t MemoryInputStream::readUInt32()
{
    // A whole word before the end, as a bit reader's refills nearly always find it: one load.
    if (m_begin && m_offset >= 0 && m_offset <= int64_t(m_size) - 4) {
        const uint32_t value = loadU32(m_begin + m_offset);
        m_offset += 4;
        return value;
    }
    // Near the end the word is built bytewise: with 34 12 (hex) left, n is 2, the value is 0x1234
    // and the offset moves by 2.
    uint32_t n = std::min(4u, remaining());
    const uint8_t* p = n ? m_begin + m_offset : nullptr;
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i)
        value |= uint32_t(p[i]) << (8 * i);
    m_offset += n;
    return value;
}

int32_t MemoryInputStream::peekByte()
{
    // At the end readByte throws before it moves the offset, so the step back is skipped too.
    int32_t byte = readByte();
    --m_offset;
    return byte;
}

bool MemoryInputStream::seek(int64_t offset, int origin)
{
    return seekMemoryOffset(m_offset, m_size, offset, origin);
}

uint64_t MemoryInputStream::position()
{
    return uint64_t(m_offset);
}

InPlaceView MemoryInputStream::inPlaceView()
{
    InPlaceView view;
    // The view points at the fields themselves, so moving its cursor moves this stream.
    view.data = &m_begin;
    view.size = &m_size;
    view.cursor64 = &m_offset;
    return view;
}

}
