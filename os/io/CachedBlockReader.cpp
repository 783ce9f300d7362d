/*
 * Serves reads out of one pinned cache block at a time. While m_cursor is below m_fill, bytes come
 * from m_data; once the block is used up, nextBlock swaps in the block holding the current
 * position. If it can give none, read and readByte go to the file directly. The position is not
 * stored but computed from m_nextOffset, m_fill and m_cursor, so those three must change together.
 * Without a block, m_fill and m_cursor are 0 and m_nextOffset is the position itself.
 */
#include "os/io/CachedBlockReader.h"

#include "os/core/ByteOrder.h"
#include "os/io/CachedFile.h"

#include <algorithm>
#include <cstring>

namespace os {

namespace {

// Rounding down with this mask works only while the block size is a power of two.
constexpr uint64_t blockMask = FileBlockCache::blockSize - 1;

}

CachedBlockReader::CachedBlockReader(CachedFile* file, uint64_t size)
    : m_file(file)
    , m_size(size)
{
}

CachedBlockReader::~CachedBlockReader()
{
    releaseBlock();
}

// Leaves m_nextOffset, m_fill and m_cursor alone, so a caller must reset them afterwards or m_fill
// would promise bytes behind a null m_data.
void CachedBlockReader::releaseBlock()
{
    m_data = nullptr;
    if (m_block)
        m_file->releaseBlock(m_block);
}

bool CachedBlockReader::nextBlock()
{
    // Taken before the fields it is computed from are overwritten.
    uint64_t target = position();
    releaseBlock();
    m_nextOffset = target;
    m_fill = m_cursor = 0;
    if (target >= m_size)
        return false;
    // If blocks were 4096 bytes, target 5000 would give start 4096 and cursor 904.
    uint64_t start = target & ~blockMask;
    uint32_t valid;
    const uint8_t* data = m_file->getBlock(start, valid, m_block);
    if (!data)
        return false;
    // A short block is the file's last: a file that shrank ends the reader there.
    if (valid < FileBlockCache::blockSize)
        noteEnd(start + valid);
    // Bytes the file gained after the reader was created stay outside it.
    valid = uint32_t(std::min<uint64_t>(valid, m_size - start));
    auto cursor = uint32_t(target - start);
    // A file that shrank leaves the block without a byte at the position.
    if (cursor >= valid) {
        // The size has already shrunk to target or below, so isEOF now holds.
        releaseBlock();
        return false;
    }
    // Set together only on success; position() still gives target, as start + valid - valid +
    // cursor.
    m_data = data;
    m_cursor = cursor;
    m_fill = valid;
    m_nextOffset = start + valid;
    return true;
}

void CachedBlockReader::noteEnd(uint64_t end)
{
    m_size = std::min(m_size, end);
}

void CachedBlockReader::close()
{
    uint64_t current = position();
    releaseBlock();
    m_nextOffset = current;
    m_fill = m_cursor = 0;
}

uint64_t CachedBlockReader::size()
{
    return m_size;
}

bool CachedBlockReader::isEOF()
{
    return position() >= m_size;
}

uint64_t CachedBlockReader::position()
{
    // With m_nextOffset 8192, m_fill 4096 and m_cursor 100, the position is 4196.
    return m_nextOffset - m_fill + m_cursor;
}

int32_t CachedBlockReader::readByte()
{
    if (m_cursor < m_fill)
        return m_data[m_cursor++];
    if (nextBlock())
        return m_data[m_cursor++];
    // nextBlock fails both at the end and when the cache is out of blocks; only the second case
    // goes on to the file.
    if (m_nextOffset >= m_size)
        return -1;
    uint8_t byte;
    if (m_file->readDirect(m_nextOffset, &byte, 1) == 0) {
        noteEnd(m_nextOffset);
        return -1;
    }
    ++m_nextOffset;
    return byte;
}

uint32_t CachedBlockReader::read(void* buffer, uint32_t count)
{
    uint64_t start = position();
    // Also keeps the subtraction below from wrapping after a seek past the size.
    if (start >= m_size)
        return 0;
    count = uint32_t(std::min<uint64_t>(count, m_size - start));
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        if (m_cursor < m_fill) {
            uint32_t n = std::min(m_fill - m_cursor, count - done);
            std::memcpy(out + done, m_data + m_cursor, n);
            m_cursor += n;
            done += n;
            continue;
        }
        if (!nextBlock()) {
            // No block to give: the rest comes straight from the file.
            uint32_t wanted = count - done;
            // The failed nextBlock left m_fill at 0, so m_nextOffset is exactly where the next
            // byte belongs.
            uint32_t got = m_file->readDirect(m_nextOffset, out + done, wanted);
            m_nextOffset += got;
            done += got;
            if (got < wanted)
                noteEnd(m_nextOffset);
            break;
        }
    }
    return done;
}

uint32_t CachedBlockReader::readUInt32()
{
    if (m_cursor >= m_fill)
        nextBlock();
    // The short path needs all four bytes in this block at an aligned cursor. Otherwise read
    // gathers them across blocks, and bytes past the end count as zero.
    if (m_cursor < m_fill && m_fill - m_cursor >= 4 && m_cursor % 4 == 0) {
        const uint8_t* p = m_data + m_cursor;
        m_cursor += 4;
        return loadU32(p);
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    read(bytes, 4);
    return loadU32(bytes);
}

int32_t CachedBlockReader::peekByte()
{
    if (m_cursor < m_fill)
        return m_data[m_cursor];
    uint64_t current = position();
    int32_t byte = readByte();
    // Usually just steps m_cursor back inside the block readByte loaded; after a direct read it
    // resets m_nextOffset.
    if (byte >= 0)
        seek(int64_t(current), seekStart);
    return byte;
}

bool CachedBlockReader::seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case seekStart:
        base = 0;
        break;
    case seekEnd:
        base = int64_t(m_size);
        break;
    default:
        base = int64_t(position());
        break;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return false;
    uint64_t blockBase = m_nextOffset - m_fill;
    // The end of the block is excluded, and with m_fill 0 nothing matches. A move within the block
    // keeps it pinned.
    if (uint64_t(target) >= blockBase && uint64_t(target) < blockBase + m_fill) {
        m_cursor = uint32_t(uint64_t(target) - blockBase);
        return true;
    }
    releaseBlock();
    m_nextOffset = uint64_t(target);
    m_fill = m_cursor = 0;
    return true;
}

InPlaceView CachedBlockReader::inPlaceView()
{
    // The view points at the live fields, so it follows block changes, and a cursor moved through
    // it moves position() too.
    InPlaceView view;
    view.data = &m_data;
    view.size = &m_fill;
    view.cursor32 = &m_cursor;
    view.end = &m_nextOffset;
    return view;
}

}
