/*
 * Opens a map and loads the tables needed to decode it. open runs openHeader, which reads the
 * header, level table, side blocks and value dictionaries, and then finishOpen, which loads the
 * tables for the requested sections; loadSections can add further sections later. A section mask
 * becomes a set of table numbers in tablesForMask, and readTableDirectory reads the directory in
 * stored order to pick those out. m_loadedTables and m_requestedMask record what is already there.
 * Some failures return false and damaged data can throw, so callers must expect both.
 */
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/own/Qm2Map.h"
#include "map/own/SearchIndexHeader.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>

namespace {

// The order in which the table entries stand in the file. The entries are found by reading through
// them in turn, so the order must not be changed; note that 23 comes last.
const uint8_t fullTableOrder[] = {1, 3, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 26, 27, 28,
    29, 23};
// The same order without tables 12 to 15. loadTables passes sizeof as the entry count, which holds
// as long as the elements are single bytes.
const uint8_t shortTableOrder[] = {1, 3, 5, 6, 7, 8, 9, 10, 16, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 23};

bool isDictionaryTable(uint32_t t)
{
    return t == 18 || t == 23 || (t >= 26 && t <= 29);
}

uint32_t readU32At(os::InputStream& stream, uint64_t offset)
{
    stream.seek(int64_t(offset), os::seekStart);
    return stream.readUInt32();
}

// Reads count bytes at offset or throws os::EOFException.
void readBlockAt(os::InputStream& stream, uint64_t offset, uint8_t* out, uint32_t count)
{
    if (!stream.seek(int64_t(offset), os::seekStart) || !os::readFully(stream, out, count))
        throw os::EOFException();
}

}

bool Qm2Map::createExtraStreams(uint32_t count)
{
    if (!source())
        return false;
    m_treeCache.clear();
    forgetRoadGraph();
    for (uint32_t i = 0; i < count && i < extraStreamCount; ++i)
        m_extraStreams[i].reset(source()->openStream(0, 0));
    return true;
}

bool Qm2Map::openHeader(uint32_t)
{
    if (!stream() || !createExtraStreams(extraStreamCount))
        return false;
    os::InputStream& in = *stream();
    // One buffer serves both header blocks in turn, so it must be as large as the larger of them.
    uint8_t block[OwnMapHeader::secondBlockSize];
    readBlockAt(in, 0, block, OwnMapHeader::firstBlockSize);
    m_header.parseFirstBlock(block);
    if (m_header.hasFlag(OwnMapHeader::flagEnciphered)) {
        // The deciphering step is not available: such files cannot be read here.
        return false;
    }
    readBlockAt(in, OwnMapHeader::firstBlockSize, block, OwnMapHeader::secondBlockSize);
    m_header.parseSecondBlock(block);
    if (!adoptHeader())
        return false;

    // Decides whether tables 12 to 15 are expected in the directory, so it has to be set before
    // any table is loaded.
    m_hasAddressBlock = m_header.addressDirectoryOffset != 0;
    loadLevelTable(m_header.levelTableOffset, m_header.levelCount);
    if (m_hasAddressBlock)
        readBlockAt(in, m_header.addressDirectoryOffset, m_addressBlock, sizeof m_addressBlock);
    if (m_header.extraTablesOffset != 0)
        readBlockAt(in, m_header.extraTablesOffset, m_extraTables, sizeof m_extraTables);

    const uint32_t secondaryAt = m_header.roadGraphWord(392);
    forgetRoadGraph();
    m_hasSecondary = secondaryAt != 0;
    if (m_hasSecondary)
        readBlockAt(in, secondaryAt, m_secondary, sizeof m_secondary);
    else
        m_selectedGraph = 0;

    // The roadGraph array starts at header offset 320, so the field at 482 is element 162.
    if (isRoutable()) {
        // Field widths beyond a 32-bit read and precisions beyond 31 bits are damage.
        for (uint32_t at = 482; at <= 489; ++at)
            if (m_header.roadGraph[at - 320] > 32)
                throw MapFormatException();
        if (m_header.roadGraph[480 - 320] > 31)
            throw MapFormatException();
        if (m_hasSecondary)
            for (uint32_t at = 33; at <= 39; ++at)
                if (m_secondary[at] > 32)
                    throw MapFormatException();
    }

    if (m_header.dictionaryOffset != 0) {
        const uint32_t base = m_header.dictionaryOffset;
        uint32_t at[3];
        // The three words are offsets relative to the dictionary block. With the block at 1000
        // they stand at 1000, 1004 and 1008, and a word of 50 points to 1050.
        for (uint32_t i = 0; i < 3; ++i)
            at[i] = readU32At(in, base + 4ull * i);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint64_t where = uint64_t(at[i]) + base;
            if (where >= in.size())
                throw MapFormatException();
            os::BitReader reader(in, uint32_t(where), 0);
            if (!m_valueDictionaries[i].read(reader, m_header.tableForm == 1))
                throw MapFormatException();
        }
    }
    if (m_header.extraTablesOffset != 0)
        readBlockAt(in, m_header.extraTablesOffset, m_extraTablesSearch, sizeof m_extraTablesSearch);
    return true;
}

// Takes over what follows from a parsed header: the map's rectangle, its flags and its name table.
// With names present it needs a source, which both callers make sure of. Returns false only if the
// names can be set neither to the map's language nor to the default one.
bool Qm2Map::adoptHeader()
{
    m_treeCache.clear();
    forgetRoadGraph();
    setRect(m_header.rect());
    m_producerFlag = m_header.producerFlag();
    m_labelOption = (m_header.labelOptions & 1) ? 0 : 1;
    if (!m_header.hasNames())
        return true;
    const bool twoGroups = m_header.layered == 0;
    // The name reader is given the addresses of tables 1 and 3. In open they are filled later, by
    // finishOpen, so names cannot be decoded before that.
    m_names.init(source()->openStream(0, 0), m_header.namesOffset, m_header.namesSize, m_header.defaultLanguage(),
        &m_tables[1], twoGroups ? &m_tables[3] : nullptr);
    bool selected = false;
    if (m_names.languageCount() > 1 && language() != ownLanguage)
        selected = m_names.setLanguage(language());
    return selected || m_names.setLanguage(m_header.defaultLanguage());
}

// Takes both header blocks from memory, the second directly after the first. It sets up header and
// names but reads no level table, side block or dictionary.
bool Qm2Map::readHeadBlock(const uint8_t* block)
{
    forgetRoadGraph();
    m_header.parseFirstBlock(block);
    if (m_header.hasFlag(OwnMapHeader::flagEnciphered))
        return false;
    m_header.parseSecondBlock(block + OwnMapHeader::firstBlockSize);
    return source() && adoptHeader();
}

bool Qm2Map::finishOpen(uint32_t sectionMask)
{
    m_treeCache.clear();
    // Forgetting the loaded set makes tablesForMask ask for every table of the mask again.
    m_loadedTables = 0;
    if (!loadTables(tablesForMask(sectionMask)))
        return false;
    // Recorded after the tables are in, so a failed load does not make loadSections believe the
    // sections are present.
    m_requestedMask = sectionMask;
    const gfx::Rect& r = rect();
    // The cosine for the middle latitude stands for the whole map. The sum is 64-bit because two
    // large coordinates could overflow 32 bits.
    m_cosLatitude = MapMetrics::cosLatitude(int32_t((int64_t(r.minY) + r.maxY) / 2));
    m_wordStart = 0;
    // The word is stored low byte first: the bytes 16, 39, 0, 0 give 16 + 39 * 256 = 10000.
    const uint32_t indexWord = m_header.extraTablesOffset ? uint32_t(m_extraTables[0]) |
            uint32_t(m_extraTables[1]) << 8 | uint32_t(m_extraTables[2]) << 16 | uint32_t(m_extraTables[3]) << 24
                                                          : 0;
    if (m_header.version >= 18 && indexWord != 0 && extraStream(2))
        m_wordStart = searchIndexFormatVersion(*extraStream(2), uint64_t(indexWord) + m_header.extraTablesOffset) >= 8;
    setSectionCaches(sectionMask);
    return true;
}

bool Qm2Map::open(uint32_t sectionMask)
{
    if (!openHeader(sectionMask))
        return false;
    return finishOpen(sectionMask);
}

void Qm2Map::setSectionCaches(uint32_t mask)
{
    if (mask & sectionRecords)
        m_recordCache.create();
    if (mask & sectionNames)
        m_nameCache.create();
}

void Qm2Map::loadLevelTable(uint32_t tableOffset, uint32_t levelCount)
{
    m_levelTable.resize(0);
    if (levelCount == 0 || !stream())
        return;
    // A level takes 10 bytes, so 5 levels need 50. The product and the end position are 64-bit so
    // that a huge count cannot wrap round and pass the size test.
    const uint64_t bytes = uint64_t(levelCount) * 10;
    if (uint64_t(tableOffset) + bytes > stream()->size())
        throw MapFormatException();
    if (!m_levelTable.resize(uint32_t(bytes)))
        throw MapFormatException();
    readBlockAt(*stream(), tableOffset, m_levelTable.data(), uint32_t(bytes));
}

// Returns a bit set with bit t for table t, less the tables already loaded. Graph and geometry
// tables are left out when the map is not routable. The conditions here must agree with those for
// present in readTableDirectory, or a table would be asked for that the directory does not hold.
uint32_t Qm2Map::tablesForMask(uint32_t mask) const
{
    const bool routable = m_header.hasFlag(OwnMapHeader::flagRoutable);
    const uint8_t graphFlags = m_header.roadGraph[481 - 320];
    uint32_t tables = 0;
    auto add = [&tables](uint32_t t) { tables |= 1u << t; };
    if ((mask & sectionSecondaryGraph) && routable)
        add(23);
    if ((mask & sectionGraphTables) && routable) {
        add(18);
        if (graphFlags & 4)
            add(26);
        if (graphFlags & 8) {
            add(27);
            add(28);
            add(29);
        }
    }
    if ((mask & sectionGeometry) && routable)
        for (uint32_t t : {19u, 20u, 21u, 22u, 24u})
            add(t);
    if (mask & sectionNames) {
        add(1);
        add(3);
    }
    if (mask & sectionObjectTypes)
        for (uint32_t t : {5u, 6u, 7u})
            add(t);
    if (mask & sectionAddresses) {
        if (m_hasAddressBlock)
            for (uint32_t t : {12u, 13u, 14u, 15u})
                add(t);
        if (m_header.hasFlag(OwnMapHeader::flagTextLengthTable))
            add(16);
    }
    if (mask & sectionRecords)
        for (uint32_t t : {8u, 9u, 10u})
            add(t);
    return tables & ~m_loadedTables;
}

bool Qm2Map::loadTables(uint32_t needed)
{
    if (needed == 0)
        return true;
    if (m_header.hasFlag(OwnMapHeader::flagEnciphered) || !stream())
        return false;
    os::InputStream& in = *stream();
    if (!in.seek(m_header.tableDirectoryOffset, os::seekStart) || m_header.tableDirectoryOffset >= in.size())
        return false;
    const bool shortOrder = m_header.hasFlag(OwnMapHeader::flagShortTableList);
    const bool ok = shortOrder ? readTableDirectory(in, needed, shortTableOrder, sizeof shortTableOrder)
                               : readTableDirectory(in, needed, fullTableOrder, sizeof fullTableOrder);
    // The bits are set only when the whole read succeeded. After a failure the tables count as not
    // loaded and are read again next time.
    if (ok)
        m_loadedTables |= needed;
    return ok;
}

// Reads the directory entry by entry. Entries carry no offsets, so even an unwanted one has to be
// parsed to find where the next begins. An absent table takes up no bits at all, which is why a
// wrong value of present would shift everything after it.
bool Qm2Map::readTableDirectory(os::InputStream& in, uint32_t needed, const uint8_t* order, uint32_t count)
{
    const uint32_t start = uint32_t(in.position());
    os::BitReader reader(in, start, 0);
    const bool routable = m_header.hasFlag(OwnMapHeader::flagRoutable);
    const uint8_t graphFlags = m_header.roadGraph[481 - 320];
    const uint32_t form = m_header.tableForm;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t t = order[i];
        const bool wanted = (needed >> t) & 1;
        bool present = true;
        if (t >= 12 && t <= 15)
            present = m_hasAddressBlock;
        else if (t == 16)
            present = m_header.hasFlag(OwnMapHeader::flagTextLengthTable);
        else if (t >= 18 && t <= 29)
            present = routable && (t != 26 || (graphFlags & 4)) && (t < 27 || (graphFlags & 8));
        if (t == 0 || t == 2 || t == 4 || t == 11 || t == 17 || t == 25 || t > 29)
            return false;
        if (!present)
            continue;
        bool ok = true;
        if (t >= 12 && t <= 15) {
            ok = wanted && !isTableLoaded(t) ? m_tables[t].load(reader, form) : HuffmanTable::skip(reader, form);
        } else if (isDictionaryTable(t)) {
            if (wanted) {
                // Drops the road graph before one of these two dictionaries is replaced.
                if (t == 18 || t == 23)
                    forgetRoadGraph();
                ok = m_dictionaries[t].read(reader, form == 1);
                if (ok && t == 26) {
                    ValueDictionary clamped;
                    // The values are stored unsigned but meant as signed: 7 becomes 4, and
                    // 4294967280, which is -16, becomes -2.
                    for (uint32_t v = 0; v < m_dictionaries[t].count(); ++v)
                        clamped.add(uint32_t(std::clamp(int32_t(m_dictionaries[t].value(v)), -2, 4)));
                    m_dictionaries[t] = clamped;
                }
            } else {
                ok = ValueDictionary::skip(reader, form);
            }
        } else {
            ok = wanted && !isTableLoaded(t) ? m_tables[t].loadCoded(reader, form)
                                             : HuffmanTable::skipCoded(reader, form);
            if (ok && wanted && t == 10) {
                // Every point after the first takes at least two bits of the file: a larger
                // count is damage, not a reason to reserve the memory.
                const uint64_t fileBound = in.size() * 4 + 1;
                // With 1000 bytes there are 8000 bits, enough for 4000 further points, so the
                // bound is 4001. The symbol is widened before adding 1 so that the largest one
                // does not wrap to 0.
                m_pointLimit = uint32_t(std::min<uint64_t>(uint64_t(m_tables[10].maxSymbol()) + 1, fileBound));
                // At least four entries, because decodeObjectPoints writes a parallelogram's
                // fourth corner into the buffer.
                const uint32_t points = std::max(m_pointLimit, 4u);
                if (!m_pointBuffer.resize(points))
                    return false;
            }
        }
        if (!ok)
            return false;
        // Next entry on a byte boundary.
        const uint32_t misaligned = reader.bitIndex() % 8;
        // At bit 13 the remainder is 5, so 3 bits are skipped to reach bit 16.
        if (misaligned)
            reader.skip(8 - misaligned);
    }
    return true;
}

bool Qm2Map::loadSections(uint32_t mask)
{
    // Sections that were all requested before need no work.
    if ((mask & ~m_requestedMask) == 0)
        return true;
    const uint32_t needed = tablesForMask(mask);
    if (needed == 0)
        return true;
    if (m_header.hasFlag(OwnMapHeader::flagEnciphered) &&
        (m_header.keyBlockLength < 404 || m_header.keyBlockLength > 65536))
        return false;
    if (!loadTables(needed))
        return false;
    m_requestedMask |= mask;
    setSectionCaches(mask);
    return true;
}

bool Qm2Map::hasAddressDetails() { return hasAddressIndex(); }
