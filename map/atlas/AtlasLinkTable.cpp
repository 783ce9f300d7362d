/*
 * Answers look-ups between atlas elements and component elements by reading bit-packed rows
 * straight from an open stream; only the header is kept in memory. A successful init comes first,
 * since it derives the row sizes that later reads depend on. An atlas element leads through its
 * element row to a range of link rows, while a component element leads through a map row and a
 * group row to a range of member rows. Both ranges are cut to the file's length, and the binary
 * searches rely on rows stored in ascending order.
 */
#include "map/atlas/AtlasLinkTable.h"

#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

LinkMemberVisitor::~LinkMemberVisitor() = default;

const LinkRow* LinkRowIterator::current() const
{
    if (atEnd())
        return nullptr;
    uint32_t key = 0, flag = 0;
    LinkRow& row = m_table->m_row;
    row.component = m_table->linkAt(m_next, &key, &flag);
    row.key = uint8_t(key);
    row.flag = uint8_t(flag);
    return &row;
}

AtlasLinkTable::~AtlasLinkTable()
{
    release();
}

void AtlasLinkTable::release()
{
    delete m_stream;
    m_stream = nullptr;
}

bool AtlasLinkTable::init(os::StreamSource* source, uint32_t offset)
{
    release();
    m_fileSize = 0;
    // elementCount and mapCount do not ask isEmpty, so a failed init has to leave zeros behind.
    for (uint32_t i = 0; i < 7; ++i)
        m_words[i] = m_widths[i] = 0;
    m_elementBits = m_linkBits = m_mapBits = m_groupBits = m_memberBits = 0;
    if (!source || offset == 0)
        return false;
    os::InputStream* stream = nullptr;
    try {
        stream = source->openStream(0, 0);
    } catch (...) {
        return false;
    }
    if (!stream)
        return false;
    m_stream = stream;
    m_fileSize = stream->size();
    // The header takes 33 bytes: seven words are 28, and seven widths of 5 bits are 35 bits, which
    // need 5 more. The sum is made in 64 bits so that a large offset cannot wrap round.
    if (uint64_t(offset) + 33 > m_fileSize || !stream->seek(offset, os::seekStart)) {
        release();
        return false;
    }
    for (uint32_t& w : m_words)
        w = stream->readUInt32();
    os::BitReader bits(*stream, offset + 28, 0);
    for (uint32_t& w : m_widths)
        w = bits.read(5);
    // An element row is two packed fields and two 32-bit values. Link and member rows hold a
    // 32-bit component element, one packed field and a flag bit, hence the 33.
    m_elementBits = m_widths[wFirstLink] + m_widths[wLinkCount] + 64;
    m_linkBits = m_widths[wKey] + 33;
    m_mapBits = m_widths[wFirstGroup] + m_widths[wGroupCount];
    m_groupBits = m_widths[wKey] + m_widths[wFirstMember] + m_widths[wMemberCount];
    m_memberBits = os::highestBit(m_words[5]) + 33;
    return true;
}

// Rows follow each other without padding, so a row may start inside a byte. With the area at byte
// 100 and rows of 45 bits, row 3 starts at bit 800 + 135 = 935, which is byte 116, bit 7.
void AtlasLinkTable::readRow(Area area, uint32_t rowBits, uint64_t index, const uint32_t* widths, uint32_t* out,
    uint32_t fieldCount) const
{
    const uint64_t bit = uint64_t(m_words[area]) * 8 + index * rowBits;
    const uint64_t byte = bit / 8;
    // A row that starts past the end reads as zeros, so a range taken from it has count 0.
    if (byte >= m_fileSize) {
        for (uint32_t i = 0; i < fieldCount; ++i)
            out[i] = 0;
        return;
    }
    os::BitReader bits(*m_stream, uint32_t(byte), uint32_t(bit % 8));
    for (uint32_t i = 0; i < fieldCount; ++i)
        out[i] = bits.read(widths[i]);
}

uint32_t AtlasLinkTable::rowsInFile(Area area, uint32_t rowBits, uint32_t first, uint32_t count) const
{
    if (rowBits == 0)
        return count;
    const uint64_t fileBits = m_fileSize * 8;
    const uint64_t start = uint64_t(m_words[area]) * 8 + uint64_t(first) * rowBits;
    if (start >= fileBits)
        return 0;
    // Only whole rows count. With 350 bits left and rows of 45 bits, 7 rows fit, so a stored count
    // of 12 is cut to 7.
    const uint64_t fit = (fileBits - start) / rowBits;
    return fit < count ? uint32_t(fit) : count;
}

AtlasLinkTable::Range AtlasLinkTable::elementRange(uint32_t atlasElement, Values* values) const
{
    const uint32_t widths[4] = {m_widths[wFirstLink], m_widths[wLinkCount], 32, 32};
    uint32_t fields[4];
    // The mask keeps the low 26 bits, so an id that carries a map index in its top six bits finds
    // the same row.
    readRow(elementArea, m_elementBits, atlasElement & 0x3FFFFFF, widths, fields, 4);
    if (values)
        *values = {fields[2], fields[3]};
    return {fields[0], rowsInFile(linkArea, m_linkBits, fields[0], fields[1])};
}

uint32_t AtlasLinkTable::linkAt(uint32_t row, uint32_t* key, uint32_t* flag) const
{
    const uint32_t widths[3] = {32, m_widths[wKey], 1};
    uint32_t fields[3];
    readRow(linkArea, m_linkBits, row, widths, fields, 3);
    *key = fields[1];
    *flag = fields[2];
    return fields[0];
}

uint32_t AtlasLinkTable::memberAt(uint32_t row, uint32_t* atlasElement, uint32_t* flag) const
{
    // Taking the 33 fixed bits off the row size gives back the width of the atlas element field.
    const uint32_t widths[3] = {32, m_memberBits - 33, 1};
    uint32_t fields[3];
    readRow(memberArea, m_memberBits, row, widths, fields, 3);
    if (atlasElement)
        *atlasElement = fields[1];
    if (flag)
        *flag = fields[2];
    return fields[0];
}

bool AtlasLinkTable::groupRange(uint32_t mapIndex, uint32_t subGroup, Range& members) const
{
    if (isEmpty() || mapIndex >= mapCount())
        return false;
    const uint32_t mapWidths[2] = {m_widths[wFirstGroup], m_widths[wGroupCount]};
    uint32_t mapRow[2];
    readRow(mapArea, m_mapBits, mapIndex, mapWidths, mapRow, 2);
    if (subGroup >= mapRow[1])
        return false;
    const uint32_t groupWidths[3] = {m_widths[wKey], m_widths[wFirstMember], m_widths[wMemberCount]};
    uint32_t group[3];
    // subGroup counts within the map's own groups, so it is added to the map's first group. The
    // key is read only to step over its bits to the two fields behind it.
    readRow(groupArea, m_groupBits, uint64_t(mapRow[0]) + subGroup, groupWidths, group, 3);
    members = {group[1], rowsInFile(memberArea, m_memberBits, group[1], group[2])};
    return true;
}

AtlasLinkTable::Values AtlasLinkTable::elementValues(uint32_t atlasElement) const
{
    Values values;
    if (!isEmpty())
        elementRange(atlasElement, &values);
    return values;
}

LinkRowIterator AtlasLinkTable::elementLinks(uint32_t atlasElement) const
{
    // A default iterator has no table and is therefore at its end from the start.
    if (isEmpty())
        return {};
    const Range links = elementRange(atlasElement, nullptr);
    return LinkRowIterator(this, links.first, links.first + links.count);
}

// The top six bits of the component element choose the map; the member rows of its group are then
// searched for the whole id, which needs them sorted by it.
uint32_t AtlasLinkTable::atlasElementOf(uint32_t componentElement, uint32_t subGroup) const
{
    Range members;
    if (!groupRange(componentElement >> 26, subGroup, members) || members.count == 0)
        return 0xFFFFFFFF;
    uint32_t atlasElement = 0;
    uint32_t lo = members.first, hi = members.first + members.count - 1;
    uint32_t value = memberAt(lo, &atlasElement, nullptr);
    if (value == componentElement)
        return atlasElement;
    if (value > componentElement || hi == lo)
        return 0xFFFFFFFF;
    value = memberAt(hi, &atlasElement, nullptr);
    if (value == componentElement)
        return atlasElement;
    if (value < componentElement)
        return 0xFFFFFFFF;
    // The wanted id now lies strictly between rows lo and hi, so the search ends when they are
    // neighbours. In rows 10, 20, 40, 50 a search for 30 looks at 20, then at 40, and gives up.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        value = memberAt(mid, &atlasElement, nullptr);
        if (value == componentElement)
            return atlasElement;
        if (value < componentElement)
            lo = mid;
        else
            hi = mid;
    }
    return 0xFFFFFFFF;
}

void AtlasLinkTable::forEachMember(uint32_t mapIndex, uint32_t subGroup, bool flaggedOnly,
    LinkMemberVisitor& visitor) const
{
    Range members;
    if (!groupRange(mapIndex, subGroup, members))
        return;
    for (uint32_t i = 0; i < members.count; ++i) {
        uint32_t flag = 0;
        const uint32_t component = memberAt(members.first + i, nullptr, &flag);
        if (flaggedOnly && flag != 1)
            continue;
        // The map bits are cut off, because the visitor expects the element's number within its
        // map.
        if (!visitor.visitMember(component & 0x3FFFFFF))
            return;
    }
}

uint32_t AtlasLinkTable::findLink(uint32_t atlasElement, uint32_t mapIndex, uint32_t key) const
{
    if (isEmpty())
        return 0xFFFFFFFF;
    const Range links = elementRange(atlasElement, nullptr);
    if (links.count == 0)
        return 0xFFFFFFFF;
    // Rows ordered by map index, then key.
    auto compare = [&](uint32_t row, uint32_t& component) {
        // The component is handed back even when the row does not match; it is an answer only with
        // order 0.
        uint32_t rowKey = 0, flag = 0;
        component = linkAt(row, &rowKey, &flag);
        const uint32_t rowMap = component >> 26;
        if (rowMap != mapIndex)
            return rowMap < mapIndex ? -1 : 1;
        return rowKey == key ? 0 : rowKey < key ? -1 : 1;
    };
    uint32_t component = 0;
    uint32_t lo = links.first, hi = links.first + links.count - 1;
    int order = compare(lo, component);
    if (order == 0)
        return component;
    if (order > 0 || hi == lo)
        return 0xFFFFFFFF;
    order = compare(hi, component);
    if (order == 0)
        return component;
    if (order < 0)
        return 0xFFFFFFFF;
    // Both ends are already ruled out, so as in atlasElementOf the match can only lie between
    // them.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        order = compare(mid, component);
        if (order == 0)
            return component;
        if (order < 0)
            lo = mid;
        else
            hi = mid;
    }
    return 0xFFFFFFFF;
}
