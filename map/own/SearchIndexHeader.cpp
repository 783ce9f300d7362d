/*
 * Checks that eight bytes fit and the magic matches, then keeps the following word's low byte:
 * 0x0312 gives 0x12.
 */
#include "map/own/SearchIndexHeader.h"

#include "os/io/InputStream.h"

uint32_t searchIndexFormatVersion(os::InputStream& stream, uint64_t position)
{
    if (position + 8 > stream.size() || !stream.seek(int64_t(position), os::seekStart))
        return 0;
    const uint32_t magic = stream.readUInt32();
    if (magic != (uint32_t('Q') | uint32_t('T') << 8 | uint32_t('I') << 16 | uint32_t('S') << 24))
        return 0;
    return stream.readUInt32() & 0xFF;
}
