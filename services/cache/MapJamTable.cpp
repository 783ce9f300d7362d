/*
 * Holds one map's jam codes in an ordered map, where changes take effect at once and commit has
 * nothing to do. The codes are saved and read back together with the shared header, which comes
 * first in the record.
 */
#include "services/cache/MapJamTable.h"

#include "services/cache/CacheFileBytes.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"

namespace cache {

MapJamTable::MapJamTable(const MapJamTable& source)
    : MapJamData()
    , m_codes(source.m_codes)
{
    copyHeader(source);
}

uint8_t MapJamTable::code(uint32_t element) const
{
    auto found = m_codes.find(element);
    return found == m_codes.end() ? JamThresholds::absent : found->second;
}

void MapJamTable::setCode(uint32_t element, uint8_t code)
{
    m_codes[element] = code;
}

void MapJamTable::removeCode(uint32_t element)
{
    m_codes.erase(element);
}

void MapJamTable::forEach(const Visitor& visit) const
{
    for (const auto& [element, code] : m_codes)
        visit(element, code, thresholds.level(code));
}

void MapJamTable::writeRecord(std::vector<uint8_t>& out) const
{
    MapJamData::writeRecord(out);
    if (m_codes.size() > 0xFFFFFFFFu)
        throw os::IOException(u"Too many jam codes for one map");
    CacheFileBytes::appendU32(out, uint32_t(m_codes.size()));
    // The map's order makes the output ascending, so equal contents give equal bytes.
    for (const auto& [element, code] : m_codes) {
        CacheFileBytes::appendU32(out, element);
        out.push_back(code);
    }
}

void MapJamTable::readRecord(os::ByteCursor& cursor)
{
    MapJamData::readRecord(cursor);
    if (!cursor.has(4))
        throw os::IOException();
    const uint32_t count = cursor.u32();
    // An entry takes 4 + 1 bytes, so a count of 3 needs 15 more. The product is taken in 64 bits
    // because a large count would wrap in 32.
    if (uint64_t(count) * 5 > cursor.remaining())
        throw os::IOException();
    m_codes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t element = cursor.u32();
        // A repeated element id keeps its last code.
        m_codes[element] = cursor.u8();
    }
}

}
