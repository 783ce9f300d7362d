#include "services/session/PacketInputStream.h"

#include "services/session/SessionExceptions.h"

namespace session {

PacketInputStream::PacketInputStream(const void* data, uint32_t size)
    : MemoryInputStream(data, size)
{
}

uint32_t PacketInputStream::read(void* buffer, uint32_t count)
{
    uint32_t got = MemoryInputStream::read(buffer, count);
    if (got < count)
        throw PacketParsingException();
    return got;
}

int32_t PacketInputStream::readByte()
{
    const int32_t byte = MemoryInputStream::readByte();
    if (byte < 0)
        throw PacketParsingException();
    return byte;
}

int32_t PacketInputStream::peekByte()
{
    const int32_t byte = MemoryInputStream::peekByte();
    if (byte < 0)
        throw PacketParsingException();
    return byte;
}

bool PacketInputStream::seek(int64_t offset, int origin)
{
    if (!MemoryInputStream::seek(offset, origin))
        throw PacketParsingException();
    return true;
}

}
