/*
 * Gathers small writes in a fixed buffer and passes them to the target when it fills, on a flush
 * or before a seek. The held bytes belong right behind the target's own position, so position adds
 * the two, and writeBuffer must run before a seek or a direct write can get ahead of them.
 */
#include "os/io/BufferedOutputStream.h"

#include "os/core/Exception.h"
#include "os/core/Heap.h"

#include <cstring>

namespace os {

BufferedOutputStream::BufferedOutputStream(OutputStream* target, uint32_t bufferSize)
    : m_target(target), m_bufferSize(bufferSize ? bufferSize : 1)
{
    if (!m_target)
        throw IOException();
    m_buffer = static_cast<uint8_t*>(os::allocate(m_bufferSize));
}

BufferedOutputStream::~BufferedOutputStream()
{
    // The flush uses both the buffer and the target, so they are released after it.
    try {
        flush();
    } catch (const Exception&) {
        // A destructor cannot report; callers that must know call flush first.
    }
    os::free(m_buffer);
    delete m_target;
}

void BufferedOutputStream::writeBuffer()
{
    if (m_fill == 0)
        return;
    writeAll(*m_target, m_buffer, m_fill);
    // Cleared after the write, so an exception from writeAll leaves the bytes held.
    m_fill = 0;
}

void BufferedOutputStream::close()
{
    flush();
}

void BufferedOutputStream::flush()
{
    writeBuffer();
    m_target->flush();
}

void BufferedOutputStream::writeByte(uint8_t byte)
{
    // write can leave the buffer exactly full without sending it, so room is made first.
    if (m_fill >= m_bufferSize)
        writeBuffer();
    m_buffer[m_fill++] = byte;
    if (m_fill == m_bufferSize)
        writeBuffer();
}

uint32_t BufferedOutputStream::write(const void* buffer, uint32_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (count <= m_bufferSize - m_fill) {
        if (count)
            std::memcpy(m_buffer + m_fill, bytes, count);
        m_fill += count;
        return count;
    }
    // With a buffer of 8, 5 bytes held and count 20, 3 bytes top it up, 16 go direct and 1 stays
    // held.
    uint32_t topUp = m_bufferSize - m_fill;
    if (topUp > 0) {
        std::memcpy(m_buffer + m_fill, bytes, topUp);
        m_fill = m_bufferSize;
    }
    writeBuffer();
    const uint8_t* rest = bytes + topUp;
    uint32_t left = count - topUp;
    // Whole buffers of the rest go straight to the target.
    while (left >= m_bufferSize) {
        writeAll(*m_target, rest, m_bufferSize);
        rest += m_bufferSize;
        left -= m_bufferSize;
    }
    if (left)
        std::memcpy(m_buffer, rest, left);
    m_fill = left;
    return count;
}

uint64_t BufferedOutputStream::position()
{
    return m_target->position() + m_fill;
}

bool BufferedOutputStream::seek(int64_t offset, int origin)
{
    writeBuffer();
    return m_target->seek(offset, origin);
}

}
