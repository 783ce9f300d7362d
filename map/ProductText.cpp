/*
 * Applies and removes the byte mask on a product record's texts. The mask is computed from the
 * record's number, versions and versionWidths, so all of them must be the same for scrambling and
 * unscrambling.
 */
#include "map/ProductText.h"

#include "map/CompoundRecord.h"
#include "os/io/ByteCursor.h"
#include "os/text/TextConversion.h"

#include <vector>

namespace producttext {

uint32_t bytesFor(uint32_t value)
{
    if (value < 0x100)
        return 1;
    if (value < 0x10000)
        return 2;
    return value < 0x1000000 ? 3 : 4;
}

uint8_t byteOf(uint32_t value, uint32_t k, uint32_t width)
{
    // A width outside 1 to 4 counts as 4, which keeps the modulus above zero and the shift at most
    // 24. Value 0x1234 with width 2 gives 0x34, 0x12, 0x34 for k = 0, 1, 2.
    const uint32_t w = width >= 1 && width <= 4 ? width : 4;
    return uint8_t(value >> (8 * (k % w)));
}

}

using namespace producttext;

uint8_t productTextMask(const CompoundRecord& record, uint32_t k)
{
    // With number 1, versions 2 and 0 and widths of 1, k = 0 gives 0xA5 + 0 + 1 + 2 + 0 = 0xA8.
    return uint8_t(0xA5 + 31 * k + (record.number >> (8 * (k % 4))) + byteOf(record.versionMajor, k, record.versionWidths[0]) +
                   byteOf(record.versionMinor, k, record.versionWidths[1]));
}

void scrambleProductBytes(const CompoundRecord& record, uint8_t* bytes, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        bytes[k] = uint8_t(bytes[k] + productTextMask(record, k));
}

void unscrambleProductBytes(const CompoundRecord& record, uint8_t* bytes, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k)
        bytes[k] = uint8_t(bytes[k] - productTextMask(record, k));
}

void setVersionWidths(CompoundRecord& record)
{
    record.versionWidths[0] = bytesFor(record.versionMajor);
    record.versionWidths[1] = bytesFor(record.versionMinor);
}

os::String unscrambleProductText(const CompoundRecord& record, os::ByteCursor& cursor)
{
    const uint16_t count = cursor.u16();
    const uint8_t* stored = cursor.take(count);
    if (count == 0)
        return os::String();
    // Unscrambling works in place, so it runs on a copy of the cursor's bytes.
    std::vector<uint8_t> plain(stored, stored + count);
    unscrambleProductBytes(record, plain.data(), count);
    os::String text;
    os::fromUtf8(text, reinterpret_cast<const char*>(plain.data()), count);
    return text;
}
