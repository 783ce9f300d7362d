/*
 * Reads part of a source by keeping a position of its own and adding m_offset to reach the
 * source's. read and seek do the work, and readByte and peekByte are built on them.
 */
#include "os/io/WindowInputStream.h"

#include "os/core/Exception.h"

#include <algorithm>

namespace os {

WindowInputStream::WindowInputStream(InputStream* source, uint64_t offset, uint64_t length)
    : m_source(source), m_offset(offset), m_length(length)
{
    if (!m_source)
        throw IOException();
    // Subtracting instead of adding avoids overflow; the limit is INT64_MAX because the source's
    // seek takes a signed offset.
    if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX) - offset) {
        // The destructor does not run when a constructor throws, so the source is deleted here.
        delete m_source;
        throw IOException();
    }
}

WindowInputStream::~WindowInputStream()
{
    delete m_source;
}

void WindowInputStream::close()
{
}

uint64_t WindowInputStream::size()
{
    return m_length;
}

bool WindowInputStream::isEOF()
{
    return m_position >= m_length;
}

uint32_t WindowInputStream::read(void* buffer, uint32_t count)
{
    if (m_position >= m_length)
        return 0;
    uint32_t n = uint32_t(std::min<uint64_t>(count, m_length - m_position));
    if (n == 0)
        return 0;
    if (!m_source->seek(int64_t(m_offset + m_position), 1))
        return 0;
    uint32_t got = m_source->read(buffer, n);
    // Advances by what was really read, so a short read continues at the right byte.
    m_position += got;
    return got;
}

int32_t WindowInputStream::readByte()
{
    uint8_t byte = 0;
    if (read(&byte, 1) == 0)
        return -1;
    return byte;
}

int32_t WindowInputStream::peekByte()
{
    int32_t byte = readByte();
    // At the end readByte moved nothing, so there is no step back to make.
    if (byte >= 0 && !seek(-1, 0))
        throw IOException();
    return byte;
}

bool WindowInputStream::seek(int64_t offset, int origin)
{
    // Unsigned arithmetic: a position before the start wraps to one far past the length.
    if (origin == 0)
        m_position += uint64_t(offset);
    else if (origin == 1)
        m_position = uint64_t(offset);
    else if (origin == 2)
        m_position = m_length + uint64_t(offset);
    // With length 100, seek(-1, 2) gives position 99, while seek(0, 2) gives 100 and returns
    // false.
    if (m_position >= m_length)
        return false;
    return m_source->seek(int64_t(m_offset + m_position), 1);
}

uint64_t WindowInputStream::position()
{
    return m_position;
}

}
