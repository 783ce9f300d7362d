/*
 * Turns running out of data in the memory stream into PacketParsingException, which the session's
 * readPacket catches to drop one packet and keep the connection.
 */
#include "services/session/PacketInputStream.h"

#include "os/io/IOExceptions.h"
#include "services/session/SessionExceptions.h"

namespace session {

PacketInputStream::PacketInputStream(const void* data, uint32_t size)
    : MemoryInputStream(data, size)
{
}

uint32_t PacketInputStream::read(void* buffer, uint32_t count)
{
    // On a short read the bytes that were there are already in the buffer when the exception
    // leaves.
    uint32_t got = MemoryInputStream::read(buffer, count);
    if (got < count)
        throw PacketParsingException();
    return got;
}

int32_t PacketInputStream::readByte()
{
    // Only the end of data is translated; other exceptions pass through unchanged.
    try {
        return MemoryInputStream::readByte();
    } catch (const os::EOFException&) {
        throw PacketParsingException();
    }
}

int32_t PacketInputStream::peekByte()
{
    try {
        return MemoryInputStream::peekByte();
    } catch (const os::EOFException&) {
        throw PacketParsingException();
    }
}

bool PacketInputStream::seek(int64_t offset, int origin)
{
    if (!MemoryInputStream::seek(offset, origin))
        throw PacketParsingException();
    return true;
}

}
