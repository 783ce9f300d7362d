/*
 * Tells how many entries an address level of a map has and reads single entries with their names,
 * point and rectangle. The free functions turn a level into words of the map's address block,
 * where levels 2 and 4 may lack a table and then use the level above. AddressLevelTable leaves the
 * decoding to the map and converts geometry from index units to map coordinates. The parent has to
 * be set before entries are read, because readEntry passes it on.
 */
#include "map/own/AddressLevelTable.h"

#include "map/own/Qm2Map.h"
#include "map/search/MultilingualName.h"
#include "os/core/FastMath.h"
#include "os/io/InputStream.h"

#include <algorithm>

namespace {

// Indexed by level, but the offsets do not ascend with it: level 2 is at 48 and level 3 at 16. The
// count follows 4 bytes later, so level 3 has its count at 20.
constexpr uint32_t tableWords[6] = {0, 8, 48, 16, 56, 32};

}

uint32_t addressTableWord(uint32_t level) { return level < 6 ? tableWords[level] : 0; }
uint32_t addressCountWord(uint32_t level) { return level < 6 ? tableWords[level] + 4 : 0; }

bool addressLevelHasTable(const Qm2Map& map, uint32_t level)
{
    if (!map.hasAddressBlock() || level > 5)
        return false;
    if (level == 2 || level == 4)
        return map.addressWord(addressTableWord(level)) != 0;
    return true;
}

uint32_t addressLevelCount(const Qm2Map& map, uint32_t level)
{
    if (!map.hasAddressBlock() || level > 5)
        return 0;
    if ((level == 2 || level == 4) && !addressLevelHasTable(map, level))
        return map.addressWord(addressCountWord(level - 1));
    return map.addressWord(addressCountWord(level));
}

uint32_t addressParentBits(const Qm2Map& map, uint32_t parentLevel)
{
    const uint32_t n = addressLevelCount(map, parentLevel);
    // Indices run to n - 1, so 5 entries need the 3 bits of the value 4. An empty level must not
    // reach the subtraction, which would wrap to 0xFFFFFFFF.
    return n == 0 ? 0 : os::highestBit(n - 1);
}

os::String normaliseAddressName(const os::String& text)
{
    uint32_t i = 0;
    while (i < text.length() && *text.charAt(i) >= 0x20)
        ++i;
    if (i == text.length())
        return text;
    os::String out;
    for (i = 0; i < text.length(); ++i)
        if (*text.charAt(i) >= 0x20)
            out.append(*text.charAt(i));
    return out;
}

const os::String& blankAddressName()
{
    static const os::String blank(u"   ");
    return blank;
}

AddressLevelTable::AddressLevelTable(Qm2Map& map, uint32_t level, os::InputStream* stream, uint64_t extraDataOffset)
    : m_map(map)
    , m_stream(stream)
    , m_extraDataOffset(extraDataOffset)
    , m_level(level)
{
}

AddressLevelTable::~AddressLevelTable() = default;

uint32_t AddressLevelTable::count(uint32_t level)
{
    if (level == 7)
        level = m_level;
    // Pass-through levels hold the records of the level above.
    uint32_t stored = level;
    if ((level == 2 || level == 4) && !addressLevelHasTable(m_map, level))
        stored = level - 1;
    const uint32_t n = addressLevelCount(m_map, level);
    AddressRecordLayout layout;
    if (n == 0 || !m_map.addressRecord(stored, 0, layout) || !m_map.stream())
        return 0;
    // A count beyond the records the file can hold is damage: the rest do not exist.
    const uint64_t width = uint64_t(layout.prefixBits) + layout.parentBits + layout.nameBits;
    // With a file of 100 bytes, a table starting at bit 200 and 20-bit records, 600 / 20 leaves
    // room for 30, so a stored count of 50 becomes 30.
    const uint64_t room = (m_map.stream()->size() * 8 - layout.bitPosition) / width;
    return uint32_t(std::min<uint64_t>(n, room));
}

bool AddressLevelTable::readEntry(uint32_t index, MultilingualName& out, uint32_t flags)
{
    if (!m_map.hasAddressBlock())
        return false;
    os::Vector<AddressGeometry>& list = m_map.levelGeometry(m_level);
    if (list.empty())
        m_map.prepareLevelRecord(m_level);
    // Level 4 geometry is listed one place lower than its entries. Index 0 wraps to 0xFFFFFFFF,
    // fails the bound and so has no geometry.
    const uint32_t at = m_level == 4 ? index - 1 : index;
    const AddressGeometry* geometry = at < list.size() ? &list[at] : nullptr;
    if (m_level == 3 && geometry)
        out.objectType = uint8_t(geometry->index);
    if (!m_map.readAddressEntry(m_level, m_parent, index, out, flags))
        return false;
    if (out.objectType == 0)
        out.objectType = m_level == 1 ? 20 : (m_level == 2 ? 19 : (m_level == 3 ? 1 : 0));
    // An entry without geometry, or with an x range spanning all 32-bit values, still counts as
    // read; it gets a rectangle whose maximum lies below its minimum.
    if (!geometry || (geometry->minX == 0 && geometry->maxX == 0xFFFFFFFF)) {
        out.point = {0, 0};
        out.rect = {0, 0, -1, -1};
        return true;
    }
    const gfx::Rect& r = m_map.rect();
    const uint32_t shift = out.indexShift <= 31 ? 31 - out.indexShift : 0;
    auto place = [shift](uint32_t value, int32_t minimum) {
        // Shifting in 64 bits and adding unsigned lets the sum wrap instead of overflowing a
        // signed type. With indexShift 20 the shift is 11, so value 3 lies 6144 above the minimum.
        return int32_t(uint32_t(uint64_t(value) << shift) + uint32_t(minimum));
    };
    out.point = {place(uint32_t(geometry->x), r.minX), place(uint32_t(geometry->y), r.minY)};
    out.rect = {place(geometry->minX, r.minX), place(geometry->minY, r.minY), place(geometry->maxX, r.minX),
        place(geometry->maxY, r.minY)};
    return true;
}

bool AddressLevelTable::entryRect(os::InputStream*& stream, uint64_t& offset)
{
    stream = m_stream;
    offset = m_extraDataOffset;
    return m_stream != nullptr;
}

uint32_t AddressLevelTable::entryValue(uint32_t index)
{
    const os::Vector<AddressGeometry>& list = m_map.levelGeometry(m_level);
    return index < list.size() ? list[index].state : 0;
}
