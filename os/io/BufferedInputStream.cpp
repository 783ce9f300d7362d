/*
 * Serves reads from a block-sized buffer and returns to the source when the buffer runs out. The
 * end offset, the fill and the cursor together give the position, so a seek changes just these
 * numbers, and the source is moved right before it is read. The view hands out the addresses of
 * the same fields, so a reader that moves the cursor through it also moves this stream.
 */
#include "os/io/BufferedInputStream.h"

#include "os/core/ByteOrder.h"
#include "os/core/Exception.h"
#include "os/core/Heap.h"

#include <algorithm>
#include <cstring>

namespace os {

BufferedInputStream::BufferedInputStream(InputStream* source, uint32_t blockSize)
    : m_source(source), m_blockSize(blockSize ? blockSize : 1)
{
    if (!m_source)
        throw IOException();
    m_buffer = static_cast<uint8_t*>(os::allocate(m_blockSize));
    m_endOffset = m_source->position();
}

BufferedInputStream::~BufferedInputStream()
{
    os::free(m_buffer);
    delete m_source;
}

bool BufferedInputStream::refill()
{
    // Emptied before anything can fail: with fill and cursor at 0, position() equals the end
    // offset.
    m_cursor = 0;
    m_fill = 0;
    // Reading anywhere but at the end offset would hand out the wrong bytes.
    if (m_endOffset > uint64_t(INT64_MAX) || !m_source->seek(int64_t(m_endOffset), 1))
        return false;
    // With blocks of 4096 and an end offset of 5000 this asks for 3192 bytes, so the load ends at
    // 8192.
    uint32_t n = m_blockSize - uint32_t(m_endOffset % m_blockSize);
    uint32_t got = m_source->read(m_buffer, n);
    m_endOffset += got;
    m_fill = got;
    return got > 0;
}

void BufferedInputStream::reset()
{
    m_cursor = 0;
    m_fill = 0;
}

void BufferedInputStream::close()
{
    m_source->close();
}

uint64_t BufferedInputStream::size()
{
    return m_source->size();
}

bool BufferedInputStream::isEOF()
{
    return position() >= size();
}

int32_t BufferedInputStream::readByte()
{
    if (m_cursor >= m_fill && !refill())
        return -1;
    return m_buffer[m_cursor++];
}

uint32_t BufferedInputStream::readUInt32()
{
    // A word that is not wholly buffered, or that starts at an unaligned cursor, goes through read
    // below, which can join the bytes of two loads.
    if (m_fill - m_cursor >= 4 && m_cursor % 4 == 0) {
        const uint8_t* p = m_buffer + m_cursor;
        m_cursor += 4;
        return loadU32(p);
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (read(bytes, 4) == 0)
        return 0xFFFFFFFFu;
    return loadU32(bytes);
}

uint32_t BufferedInputStream::read(void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    if (m_cursor >= m_fill && !refill())
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t buffered = m_fill - m_cursor;
    if (count <= buffered) {
        std::memcpy(out, m_buffer + m_cursor, count);
        m_cursor += count;
        return count;
    }
    std::memcpy(out, m_buffer + m_cursor, buffered);
    m_cursor = m_fill;
    uint32_t copied = buffered;
    // Whole blocks of the rest go straight from the source into the caller's buffer.
    uint32_t direct = (count - copied) / m_blockSize * m_blockSize;
    // With blocks of 4096, 100 bytes buffered and 10000 wanted, 8192 go direct and 1708 come
    // through the buffer.
    if (direct > 0) {
        if (m_endOffset > uint64_t(INT64_MAX) || !m_source->seek(int64_t(m_endOffset), 1))
            return copied;
        uint32_t got = m_source->read(out + copied, direct);
        m_endOffset += got;
        copied += got;
    }
    uint32_t rest = count - copied;
    if (rest > 0 && refill()) {
        // The refill may bring less than rest, since it stops at a block boundary and the source
        // may deliver fewer bytes.
        uint32_t n = std::min(rest, m_fill);
        std::memcpy(out + copied, m_buffer, n);
        m_cursor = n;
        copied += n;
    }
    return copied;
}

int32_t BufferedInputStream::peekByte()
{
    int32_t byte = readByte();
    // A byte was just taken, so the cursor is at least 1 here, even right after a refill.
    if (byte >= 0)
        --m_cursor;
    return byte;
}

bool BufferedInputStream::seek(int64_t offset, int origin)
{
    int64_t base = 0;
    // Origin 1 counts from the start, 2 from the end and any other value from the current
    // position.
    if (origin == 1)
        base = 0;
    else if (origin == 2)
        base = int64_t(size());
    else
        base = int64_t(position());
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return false;
    uint64_t to = uint64_t(target);
    uint64_t first = m_endOffset - m_fill;
    // For an end offset of 8192 and a fill of 3192 the buffer starts at 5000, so target 6000 sets
    // the cursor to 1000. An empty buffer never matches.
    if (to >= first && to < first + m_fill) {
        m_cursor = uint32_t(to - first);
        return true;
    }
    reset();
    m_endOffset = to;
    return true;
}

uint64_t BufferedInputStream::position()
{
    return m_endOffset - m_fill + m_cursor;
}

InPlaceView BufferedInputStream::inPlaceView()
{
    InPlaceView view;
    view.data = &m_buffer;
    view.size = &m_fill;
    view.cursor32 = &m_cursor;
    return view;
}

}
