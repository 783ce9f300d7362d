/*
 * Holds the index header and the map records as raw stored bytes and decodes words only when
 * asked, so reading checks no more than the length, and isValid alone looks at magic and version.
 */
#include "map/atlas/AtlasIndexHeader.h"

#include "os/io/InputStream.h"

#include <cstring>

// The cast to signed comes before the shift, so a stored -7 becomes -4 and not a huge positive
// number.
gfx::Rect AtlasIndexHeader::rect() const
{
    return gfx::Rect{int32_t(u32(minX)) >> 1, int32_t(u32(minY)) >> 1, int32_t(u32(maxX)) >> 1,
        int32_t(u32(maxY)) >> 1};
}

void AtlasIndexHeader::clearFrom(uint32_t length)
{
    if (length < size)
        std::memset(bytes + length, 0, size - length);
}

bool AtlasIndexHeader::read(os::InputStream& stream)
{
    return os::readFully(stream, bytes, size);
}

bool AtlasIndexHeader::isValid(os::InputStream* stream)
{
    if (!stream || stream->size() < size)
        return false;
    stream->seek(0, os::seekStart);
    AtlasIndexHeader header;
    if (!header.read(*stream))
        return false;
    const uint16_t v = header.u16(version);
    return header.u32(magic) == magicValue && (v == 58 || v == 59);
}

gfx::Rect IndexMapEntry::rect() const
{
    return gfx::Rect{int32_t(u32(minX)) >> 1, int32_t(u32(minY)) >> 1, int32_t(u32(maxX)) >> 1,
        int32_t(u32(maxY)) >> 1};
}
