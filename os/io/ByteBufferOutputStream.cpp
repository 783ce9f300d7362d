/*
 * Writes into a vector at a position that may lie before its end, overwriting first and appending
 * beyond. The position never exceeds the vector's size: seek refuses targets outside it, and close
 * resets both. write relies on this when it subtracts the two.
 */
#include "os/io/ByteBufferOutputStream.h"

#include "os/core/Exception.h"

#include <algorithm>
#include <cstring>

namespace os {

ByteBufferOutputStream::ByteBufferOutputStream(uint32_t initialCapacity)
{
    // A failed reservation only shows when the bytes are written.
    m_bytes.reserve(initialCapacity);
}

ByteBufferOutputStream::~ByteBufferOutputStream()
{
    close();
}

void ByteBufferOutputStream::close()
{
    m_bytes.resize(0);
    m_position = 0;
}

void ByteBufferOutputStream::flush()
{
}

void ByteBufferOutputStream::writeByte(uint8_t byte)
{
    // Another byte would wrap the 32-bit position to 0.
    if (m_position == UINT32_MAX)
        throw IOException();
    if (m_position < m_bytes.size())
        m_bytes[m_position] = byte;
    else if (!m_bytes.push_back(byte))
        throw IOException();
    ++m_position;
}

uint32_t ByteBufferOutputStream::write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    if (count > UINT32_MAX - m_position)
        throw IOException();
    // After a seek back the bytes go over the held ones; whatever runs past the end is appended.
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // With 10 bytes held, position 8 and count 5, 2 bytes overwrite and 3 are appended. The append
    // comes first because it can fail, and nothing has been overwritten by then.
    const uint32_t over = std::min(count, m_bytes.size() - m_position);
    if (!m_bytes.append(bytes + over, count - over))
        throw IOException();
    if (over > 0)
        std::memcpy(m_bytes.data() + m_position, bytes, over);
    m_position += count;
    return count;
}

uint64_t ByteBufferOutputStream::position()
{
    return m_position;
}

bool ByteBufferOutputStream::seek(int64_t offset, int origin)
{
    // Origin 0 counts from the position, 2 from the end and any other value from the start.
    int64_t base = origin == 0 ? int64_t(m_position) : origin == 2 ? int64_t(m_bytes.size()) : 0;
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > int64_t(m_bytes.size()))
        return false;
    m_position = uint32_t(target);
    return true;
}

void ByteBufferOutputStream::takeBytes(Vector<uint8_t>& bytes)
{
    // After a seek back, the bytes behind the position are dropped here.
    m_bytes.resize(m_position);
    m_bytes.swap(bytes);
    // Empties the vector received from the caller and returns the position to 0 for new writes.
    close();
}

}
