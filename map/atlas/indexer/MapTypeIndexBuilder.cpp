/*
 * Collects the objects of many maps into groups by kind and type and writes them as an index:
 * object lists first, then one item table per group, then the type table that points to those. For
 * a map read object by object the order is beginMap, addObject, endMap; finish comes once after
 * all maps. Maps and atlases that already have an index are merged through the import methods,
 * which add items to the same groups. Names travel beside this in batches to two optional sinks,
 * and m_namesFlushed keeps a batch from going out when the names were already delivered or come
 * from an existing name index.
 */
#include "map/atlas/indexer/MapTypeIndexBuilder.h"

#include "map/atlas/indexer/IndexClassTable.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/BitRecordSearch.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <memory>

TypeIndexNameSink::~TypeIndexNameSink() = default;
IndexClassTable::~IndexClassTable() = default;

MapTypeIndexBuilder::MapTypeIndexBuilder(TypeIndexNameSink* namesA, TypeIndexNameSink* namesB,
    IndexScratchBuffer* scratch)
    : m_namesA(namesA)
    , m_namesB(namesB)
    , m_scratch(scratch)
{
}

void MapTypeIndexBuilder::beginMap(uint16_t mapIndex)
{
    m_currentMap = mapIndex;
    // endMap hands the last batch over but leaves it in place, so without this clearing the next
    // map would deliver those names again.
    m_pendingNames.clear();
    m_namesFlushed = false;
}

void MapTypeIndexBuilder::setTypeFilter(uint32_t kind, uint16_t type, uint8_t mode)
{
    if (kind >= 4)
        return;
    // No table yet: every key's mode is 0.
    if (m_typeFilter.empty())
        m_typeFilter.assign(keyCount, 0);
    // Keys run by kind, then type: kind 1 with type 2 is entry 65538.
    m_typeFilter[kind * 65536 + type] = mode;
}

void MapTypeIndexBuilder::applyClassTable(const IndexClassTable& classes)
{
    // The whole table is replaced, so modes from setTypeFilter last only when they are set after
    // this call.
    m_typeFilter.assign(keyCount, 0);
    classes.fillIndexClassTable(m_typeFilter.data());
}

TypeGroup& MapTypeIndexBuilder::groupFor(uint32_t kind, uint16_t type)
{
    // The key is looked up in two steps, page and slot, so that memory is spent only on pages with
    // a type in use. A slot holds the group's index plus 1, and the zeroed slots of a new page
    // therefore mean that no group exists yet.
    const uint32_t key = (kind & 3) * 65536 + type;
    std::unique_ptr<uint16_t[]>& page = m_groupPages[key / groupPageSize];
    if (!page)
        page.reset(new uint16_t[groupPageSize]());
    uint16_t& slot = page[key % groupPageSize];
    if (slot == 0) {
        // One more group would not fit the table's 16-bit entries.
        if (m_groups.size() >= 0xFFFF)
            throw CreateAtlasException(CreateAtlasException::typeIndexOverflow);
        TypeGroup group;
        group.type = type;
        group.kind = kind & 3;
        m_groups.push_back(std::move(group));
        // m_writtenItems runs parallel to m_groups and has to grow with it, since endMap and
        // endNested use one index for both.
        m_writtenItems.push_back(0);
        slot = uint16_t(m_groups.size());
    }
    return m_groups[slot - 1u];
}

bool MapTypeIndexBuilder::addObject(const TypeIndexObject& object, const gfx::Point& origin, uint32_t precision,
    uint32_t idBase)
{
    if (object.kind > 3)
        return false;
    const uint32_t key = object.kind * 65536 + object.type;
    const uint8_t filter = m_typeFilter.empty() ? 0 : m_typeFilter[key];
    // Mode 1 drops the type altogether, mode 2 drops its unnamed objects, and other modes keep
    // everything. This comes before groupFor, so a dropped object creates no group.
    if (filter == 1 || (filter == 2 && object.name.empty()))
        return false;
    TypeGroup& group = groupFor(object.kind, object.type);
    // A group has one item per map here. Only the last item is looked at, so the objects of one
    // map must arrive together, not mixed with those of another.
    if (group.items.empty() || group.items.back().mapIndex != m_currentMap) {
        TypeItem item;
        item.mapIndex = m_currentMap;
        item.itemKind = 2;
        group.items.push_back(std::move(item));
        // The new item reuses the written and emptied storage of the one before.
        if (group.items.size() >= 2) {
            // The lists of the item before must have been written by endMap by now; ids still in
            // them would pass to the new map's item.
            TypeItem& before = group.items[group.items.size() - 2];
            std::swap(group.items.back().ids, before.ids);
            std::swap(group.items.back().points, before.points);
        }
    }
    TypeItem& item = group.items.back();
    if (item.count >= m_listLimit)
        throw CreateAtlasException(CreateAtlasException::typeIndexOverflow);
    ++group.objectCount;
    ++item.count;
    // The largest count, id and value are tracked along the way because they set the bit widths of
    // the fields written later.
    group.largestCount = std::max(group.largestCount, item.count);
    item.ids.push_back(object.id);
    item.points.push_back(object.point);
    item.largestId = std::max(item.largestId, object.id);
    // A name of fewer than 3 characters gets no name record, but its object is still counted and
    // listed above.
    if (object.name.size() >= 3) {
        if (m_pendingNames.size() > nameBatch) {
            handOverNames();
            m_pendingNames.clear();
        }
        // Coordinates become offsets from the origin, cut to the given precision. With precision
        // 24 the shift is 7, so an offset of 1000 becomes 7; from 31 up nothing is cut. The
        // subtraction is done in 64 bits because two 32-bit coordinates can lie further apart than
        // 32 bits hold.
        const uint32_t shift = precision >= 31 ? 0 : 31 - precision;
        auto place = [&](int32_t v, int32_t o) { return int32_t((int64_t(v) - o) >> shift); };
        TypeIndexNameRecord record;
        record.position = object.id - idBase;
        record.point = {place(object.point.x, origin.x), place(object.point.y, origin.y)};
        record.area = {place(object.area.minX, origin.x), place(object.area.minY, origin.y),
            place(object.area.maxX, origin.x), place(object.area.maxY, origin.y)};
        record.type = object.type;
        record.kind = object.kind;
        record.mapIndex = m_currentMap;
        record.name = object.name;
        for (char16_t& c : record.name) {
            // Only A to Z are lowered; accented and other capitals stay as they are.
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
        }
        m_pendingNames.push_back(std::move(record));
    }
    return true;
}

void MapTypeIndexBuilder::addTypeRef(uint16_t mapIndex, uint32_t kind, uint16_t type, uint32_t count,
    uint32_t itemKind, uint32_t value)
{
    // The type filter is not consulted here, and an item is added even if the group already has
    // one for this map.
    TypeGroup& group = groupFor(kind, type);
    TypeItem item;
    item.mapIndex = mapIndex;
    item.count = count;
    item.itemKind = itemKind;
    item.value = value;
    group.items.push_back(std::move(item));
    group.objectCount += count;
    group.largestCount = std::max(group.largestCount, count);
    // Needed here because writeObjectList leaves the value of such items alone, and finish takes
    // the field width from the largest one.
    group.largestValue = std::max(group.largestValue, value);
}

void MapTypeIndexBuilder::countLetters(const std::u16string& name)
{
    for (char16_t c : name) {
        // Inserting at the lower bound keeps the letters sorted and without duplicates: "banana"
        // adds a, b and n once each.
        const auto at = std::lower_bound(m_nameLetters.begin(), m_nameLetters.end(), uint16_t(c));
        if (at == m_nameLetters.end() || *at != uint16_t(c))
            m_nameLetters.insert(at, uint16_t(c));
    }
    m_tripleScratch.clear();
    appendWordTriples(name, m_tripleScratch);
    m_nameTriples.insert(m_tripleScratch.begin(), m_tripleScratch.end());
}

void MapTypeIndexBuilder::handOverNames()
{
    // Letters and triples are gathered even when there is no sink. The batch is not cleared here;
    // that is left to the callers.
    for (const TypeIndexNameRecord& record : m_pendingNames)
        countLetters(record.name);
    if (m_namesA)
        m_namesA->addRecords(m_pendingNames);
    if (m_namesB) {
        m_namesB->addRecords(m_pendingNames);
        // The error is only noted, and building goes on. The first sink is not asked for one.
        if (m_namesB->errorCode() != 0)
            m_errorCode = m_namesB->errorCode();
    }
}

void MapTypeIndexBuilder::writeObjectList(os::OutputStream& writer, TypeGroup& group, TypeItem& item)
{
    // Items taken from a map's own type index keep their value: it points there.
    if (item.itemKind != 2)
        return;
    // Taken before the first bit is written, since the item has to point to the start of its list.
    item.value = uint32_t(writer.position());
    group.largestValue = std::max(group.largestValue, item.value);
    os::BitWriter bits(writer);
    const uint32_t idBits = bitLengthOf(item.largestId);
    // The list is a 24-bit length, a 5-bit id width, all ids, then all points as two 32-bit words
    // each. Three ids of 9 bits take 24 + 5 + 27 + 192 = 248 bits, or 31 bytes. importNested reads
    // the same layout.
    bits.write(24, uint32_t(item.ids.size()));
    bits.write(5, idBits);
    for (uint32_t id : item.ids)
        bits.write(idBits, id);
    for (const gfx::Point& p : item.points) {
        bits.write(32, uint32_t(p.x));
        bits.write(32, uint32_t(p.y));
    }
    bits.flush();
    // Swapping with an empty vector gives the memory back, which clear would not. From here on
    // finish needs just the item's count and value.
    std::vector<uint32_t>().swap(item.ids);
    std::vector<gfx::Point>().swap(item.points);
}

void MapTypeIndexBuilder::endMap(os::OutputStream& writer, uint16_t mapIndex)
{
    for (size_t g = 0; g < m_groups.size(); ++g) {
        TypeGroup& group = m_groups[g];
        // Groups that this map did not touch are passed over, as are those whose items are all
        // written, so a second call for the same map writes no list twice.
        if (group.items.empty() || group.items.back().mapIndex != mapIndex || m_writtenItems[g] >= group.items.size())
            continue;
        m_writtenItems[g] = uint32_t(group.items.size());
        writeObjectList(writer, group, group.items.back());
    }
    // Already set when importMapTypeIndex passed the map's own name index to the sinks; the
    // pending names then stay behind.
    if (!m_namesFlushed) {
        m_namesFlushed = true;
        handOverNames();
    }
}

void MapTypeIndexBuilder::flushNames()
{
    // The names are discarded, not handed over, so endMap or endNested has to come first.
    std::vector<TypeIndexNameRecord>().swap(m_pendingNames);
}

uint32_t MapTypeIndexBuilder::finish(os::OutputStream& writer, uint32_t mapCount)
{
    // This width is not stored in the tables. A reader derives it from the map count, as
    // importNested does from the header, so mapCount must be the count that the header gets.
    const uint32_t mapIndexBits = bitLengthOf(mapCount);
    for (TypeGroup& group : m_groups) {
        // The item count shares the map index's width.
        if (bitLengthOf(group.items.size()) > mapIndexBits)
            throw CreateAtlasException(CreateAtlasException::typeIndexOverflow);
        group.tablePosition = uint32_t(writer.position());
        // Items of imported maps can come in any order because their indexes are renumbered. The
        // sort is stable, so several items of one map keep the order in which they were added.
        std::stable_sort(group.items.begin(), group.items.end(),
            [](const TypeItem& a, const TypeItem& b) { return a.mapIndex < b.mapIndex; });
        const uint32_t countBits = bitLengthOf(group.largestCount);
        const uint32_t valueBits = bitLengthOf(group.largestValue);
        os::BitWriter bits(writer);
        bits.write(mapIndexBits, uint32_t(group.items.size()));
        bits.write(5, countBits);
        bits.write(5, valueBits);
        for (const TypeItem& item : group.items) {
            bits.write(mapIndexBits, item.mapIndex);
            bits.write(countBits, item.count);
            bits.write(2, item.itemKind);
            bits.write(valueBits, item.value);
        }
        // Each table ends on a whole byte, because tablePosition of the next one counts bytes.
        bits.flush();
    }
    // Only now does every group have its tablePosition, which the type table stores.
    const uint32_t typeTable = writeTypeTable(writer);
    std::vector<uint8_t>().swap(m_typeFilter);
    std::vector<TypeIndexNameRecord>().swap(m_pendingNames);
    // The groups stay but their written counts are gone, so neither endMap nor endNested may be
    // called after this.
    std::vector<uint32_t>().swap(m_writtenItems);
    if (m_namesB && m_namesB->errorCode() != 0)
        m_errorCode = m_namesB->errorCode();
    return typeTable;
}

uint32_t MapTypeIndexBuilder::writeTypeTable(os::OutputStream& writer)
{
    const uint32_t position = uint32_t(writer.position());
    const uint32_t count = uint32_t(m_groups.size());
    // Low byte first, whatever the platform's own byte order.
    const uint8_t countBytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    writer.write(countBytes, 4);
    uint32_t largestCount = 0;
    uint32_t largestPosition = 0;
    for (const TypeGroup& group : m_groups) {
        largestCount = std::max(largestCount, group.objectCount);
        largestPosition = std::max(largestPosition, group.tablePosition);
    }
    const uint32_t kindBits = bitLengthOf(4);
    const uint32_t countBits = bitLengthOf(largestCount);
    const uint32_t positionBits = bitLengthOf(largestPosition);
    os::BitWriter bits(writer);
    bits.write(5, kindBits);
    bits.write(5, 16);
    bits.write(5, countBits);
    bits.write(5, positionBits);
    // In key order (kind, then type); each group has a key of its own. Sorting the few
    // groups costs less than a walk over every possible key.
    std::vector<const TypeGroup*> ordered;
    ordered.reserve(m_groups.size());
    for (const TypeGroup& group : m_groups)
        ordered.push_back(&group);
    // Pointers are sorted and m_groups keeps its order, because the slots of groupFor hold indexes
    // into it.
    std::sort(ordered.begin(), ordered.end(), [](const TypeGroup* a, const TypeGroup* b) {
        return a->kind != b->kind ? a->kind < b->kind : a->type < b->type;
    });
    for (const TypeGroup* listed : ordered) {
        const TypeGroup& group = *listed;
        bits.write(kindBits, group.kind);
        bits.write(16, group.type);
        bits.write(countBits, group.objectCount);
        bits.write(positionBits, group.tablePosition);
    }
    bits.flush();
    return position;
}

void MapTypeIndexBuilder::importNested(os::StreamSource* source, const AtlasIndexHeader& nested,
    const std::vector<uint16_t>& newMapIndex)
{
    // The source is owned from here on, so the early returns free it too.
    std::unique_ptr<os::StreamSource> owned(source);
    if (nested.u32(AtlasIndexHeader::nameIndex) != 0)
        m_namesFlushed = true;
    const uint32_t typeTable = nested.u32(AtlasIndexHeader::typeTable);
    if (!owned || typeTable == 0)
        return;
    // Two streams, so that reading tables and lists does not move the one that supplies the type
    // entries.
    std::unique_ptr<os::InputStream> in(owned->openStream(0, 0));
    std::unique_ptr<os::InputStream> lists(owned->openStream(0, 0));
    if (!in || !lists || uint64_t(typeTable) + 4 > in->size())
        return;
    const uint64_t sizeBits = in->size() * 8;
    in->seek(typeTable, os::seekStart);
    const uint32_t groups = in->readUInt32();
    os::BitReader bits(*in, typeTable + 4, 0);
    const uint32_t kindBits = bits.read(5);
    const uint32_t typeBits = bits.read(5);
    const uint32_t countBits = bits.read(5);
    const uint32_t positionBits = bits.read(5);
    const uint32_t entryBits = kindBits + typeBits + countBits + positionBits;
    const uint32_t mapIndexBits = bitLengthOf(nested.u32(AtlasIndexHeader::mapCount));
    if (entryBits == 0)
        return;
    // The entries follow the 4-byte count and four 5-bit widths: a table at byte 100 has its first
    // entry at bit 104 * 8 + 20 = 852.
    const uint64_t firstEntry = uint64_t(typeTable + 4) * 8 + 20;
    // The stored number of groups is held to what the stream has room for, so a wrong count cannot
    // make the loop run on past the end.
    const uint64_t entries = std::min<uint64_t>(groups, sizeBits > firstEntry ? (sizeBits - firstEntry) / entryBits : 0);
    for (uint64_t e = 0; e < entries; ++e) {
        const uint32_t kind = bits.read(kindBits) & 3;
        const uint16_t type = uint16_t(bits.read(typeBits));
        const uint32_t objectCount = bits.read(countBits);
        const uint32_t position = bits.read(positionBits);
        TypeGroup& group = groupFor(kind, type);
        // The entry's total already covers all its items, so the loop over the items below does
        // not add their counts again.
        group.objectCount += objectCount;
        if (position >= lists->size())
            continue;
        os::BitReader table(*lists, position, 0);
        const uint32_t items = table.read(mapIndexBits);
        const uint32_t itemCountBits = table.read(5);
        const uint32_t valueBits = table.read(5);
        // The 2 bits of the item kind keep this above 0, so the division below has a divisor even
        // when all other widths are 0.
        const uint64_t itemBits = uint64_t(mapIndexBits) + itemCountBits + 2 + valueBits;
        const uint64_t room = (lists->size() - position) * 8;
        const uint64_t itemCount = std::min<uint64_t>(items, room / itemBits);
        // Positions of the items, read before their object lists move the stream.
        struct Nested {
            uint32_t map, count, kind, value;
        };
        std::vector<Nested> read;
        for (uint64_t i = 0; i < itemCount; ++i) {
            Nested n;
            n.map = table.read(mapIndexBits);
            n.count = table.read(itemCountBits);
            n.kind = table.read(2);
            n.value = table.read(valueBits);
            read.push_back(n);
        }
        for (const Nested& n : read) {
            if (n.map >= newMapIndex.size())
                continue;
            TypeItem item;
            // Maps get their number in the new atlas: with newMapIndex {4, 5, 9}, map 2 becomes
            // map 9. Numbers beyond the table were skipped above.
            item.mapIndex = newMapIndex[n.map];
            item.count = n.count;
            item.itemKind = n.kind;
            item.value = n.value;
            // A kind 2 value points into the nested file, so the list itself is loaded; endNested
            // writes it again and sets the new position. Items of other kinds keep their value.
            if (n.kind == 2 && n.value < lists->size()) {
                os::BitReader list(*lists, n.value, 0);
                const uint32_t listed = list.read(24);
                const uint32_t idBits = list.read(5);
                const uint64_t bitsLeft = (lists->size() - n.value) * 8;
                // Lists that run past the end are taken as far as they go.
                const uint64_t fit = std::min<uint64_t>(listed, bitsLeft / (uint64_t(idBits) + 64));
                for (uint64_t i = 0; i < fit; ++i) {
                    const uint32_t id = list.read(idBits);
                    item.ids.push_back(id);
                    item.largestId = std::max(item.largestId, id);
                }
                for (uint64_t i = 0; i < fit; ++i) {
                    const int32_t x = int32_t(list.read(32));
                    const int32_t y = int32_t(list.read(32));
                    item.points.push_back({x, y});
                }
            }
            group.largestCount = std::max(group.largestCount, item.count);
            group.largestValue = std::max(group.largestValue, item.value);
            group.items.push_back(std::move(item));
        }
    }
}

void MapTypeIndexBuilder::endNested(os::OutputStream& writer)
{
    for (size_t g = 0; g < m_groups.size(); ++g) {
        TypeGroup& group = m_groups[g];
        // One import can add items for many maps to a group, so everything since the last written
        // item is written, where endMap writes just the last one.
        for (size_t i = m_writtenItems[g]; i < group.items.size(); ++i)
            writeObjectList(writer, group, group.items[i]);
        m_writtenItems[g] = uint32_t(group.items.size());
    }
    if (!m_namesFlushed) {
        m_namesFlushed = true;
        handOverNames();
    }
}


void MapTypeIndexBuilder::importMapTypeIndex(os::StreamSource& source, uint32_t positions, uint32_t pairs,
    uint32_t positionBase, uint32_t names, uint16_t mapIndex)
{
    std::unique_ptr<os::InputStream> pairStream(source.openStream(0, 0));
    std::unique_ptr<os::InputStream> positionStream(source.openStream(0, 0));
    std::unique_ptr<os::InputStream> tableStream(source.openStream(0, 0));
    // If a stream cannot be had, the types are left out, but the name index below is still passed
    // on.
    if (pairStream && positionStream && tableStream) {
        const uint64_t sizeBits = pairStream->size() * 8;
        // The two heads: 47 + 10 bits before the pairs, 20 before the positions.
        if (uint64_t(pairs) * 8 + 57 <= sizeBits && uint64_t(positions) * 8 + 20 <= sizeBits) {
            os::BitReader pairBits(*pairStream, pairs, 0);
            pairBits.skip(47);
            const uint32_t kindBits = pairBits.read(5);
            const uint32_t typeBits = pairBits.read(5);
            os::BitReader positionBits(*positionStream, positions, 0);
            const uint32_t positionWidth = positionBits.read(5);
            const uint32_t countWidth0 = positionBits.read(5);
            positionBits.skip(5);
            const uint32_t countWidth1 = positionBits.read(5);
            const uint32_t pairWidth = kindBits + typeBits;
            // A kind fits 3 bits; the type field is 24 bits wide in search sections, of which
            // an object type takes the low 16. Wider fields are not this format.
            if (kindBits <= 3 && typeBits <= 24 && pairWidth > 0 && uint64_t(pairs) * 8 + 57 + pairWidth <= sizeBits) {
                // The number of pairs is stored in a field as wide as one pair: 3 kind bits and 16
                // type bits make it 19 bits.
                const uint64_t n = pairBits.read(pairWidth);
                const uint64_t pairsLeft = (sizeBits - (uint64_t(pairs) * 8 + 57 + pairWidth)) / pairWidth;
                // Positions of width 0 take up no bits, so they set no limit of their own, and
                // dividing by the width is avoided.
                const uint64_t positionsLeft =
                    positionWidth == 0 ? n : (sizeBits - (uint64_t(positions) * 8 + 20)) / positionWidth;
                const uint64_t count = std::min({n, pairsLeft, positionsLeft});
                for (uint64_t i = 0; i < count; ++i) {
                    const uint32_t kind = pairBits.read(kindBits);
                    const uint16_t type = uint16_t(pairBits.read(typeBits));
                    // Stored positions are relative to positionBase. The sum is made in 64 bits so
                    // that the next test can see it exceed 32.
                    const uint64_t at = uint64_t(positionBits.read(positionWidth)) + positionBase;
                    if (kind > 3 || at > 0xFFFFFFFFu || at * 8 + 2 > sizeBits)
                        continue;
                    os::BitReader table(*tableStream, uint32_t(at), 0);
                    const uint32_t itemKind = table.read(2);
                    // Item kinds 0 and 1 each have a count width of their own; the other kinds
                    // carry no count and are entered with 0 objects.
                    const uint32_t width = itemKind == 0 ? countWidth0 : itemKind == 1 ? countWidth1 : 0;
                    if (at * 8 + 2 + width > sizeBits)
                        continue;
                    const uint32_t objects = itemKind < 2 ? table.read(width) : 0;
                    addTypeRef(mapIndex, kind, type, objects, itemKind, uint32_t(at));
                }
            }
        }
    }
    // Without a name index in the map, m_namesFlushed stays as it is and endMap can still hand
    // over the collected names.
    if (names == 0)
        return;
    m_namesFlushed = true;
    if (m_namesA)
        m_namesA->addMapIndex(source, names, mapIndex);
    if (m_namesB) {
        m_namesB->addMapIndex(source, names, mapIndex);
        if (m_namesB->errorCode() != 0)
            m_errorCode = m_namesB->errorCode();
    }
}

void MapTypeIndexBuilder::addName(const IndexNameRecord& record, const gfx::Rect& mapRect, uint32_t levelShift,
    uint32_t dataBase)
{
    // The lower corner of the map's rectangle becomes the origin of the name's coordinates.
    // Whether the filter dropped the object is not reported.
    addObject(record, gfx::Point{mapRect.minX, mapRect.minY}, levelShift, dataBase);
}

void MapTypeIndexBuilder::addNameIndex(os::StreamSource& source, uint32_t typeTable, uint32_t typePairs,
    uint32_t treeBase, uint32_t searchIndex, uint16_t)
{
    // The map index passed in is ignored; the entries go to the map named in the last beginMap,
    // which must have been called before.
    importMapTypeIndex(source, typeTable, typePairs, treeBase, searchIndex, m_currentMap);
}

void MapTypeIndexBuilder::addTypeCount(uint16_t, uint32_t kind, uint16_t type, uint32_t count, uint32_t itemKind,
    uint32_t value)
{
    // As in addNameIndex, the current map counts, not the one passed in.
    addTypeRef(m_currentMap, kind, type, count, itemKind, value);
}
