#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/IndexNameCollector.h"
#include "map/search/NameLetters.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace os {
class OutputStream;
class StreamSource;
}

struct AtlasIndexHeader;
class IndexClassTable;
class IndexScratchBuffer;

// One (type, map) pair of the map type index.
struct TypeItem {
    uint16_t mapIndex = 0;
    uint32_t count = 0;
    // 2 for objects listed by the build; else the kind a map's own type index gives.
    uint32_t itemKind = 2;
    // The index position of the object list once written; before, what the map's own type
    // index gives.
    uint32_t value = 0;
    uint32_t largestId = 0;
    std::vector<uint32_t> ids;
    std::vector<gfx::Point> points;
};

// One object type met: kind 0..3 and 16-bit type.
struct TypeGroup {
    uint16_t type = 0;
    uint32_t kind = 0;
    uint32_t objectCount = 0;
    uint32_t tablePosition = 0;
    uint32_t largestCount = 0;
    uint32_t largestValue = 0;
    std::vector<TypeItem> items;
};

// What a component map reports of one of its objects.
using TypeIndexObject = IndexNameRecord;

// One name record for the name indexes: the object's position in its map, its point and
// area in the map's precision, type, kind, map and lower-case name.
struct TypeIndexNameRecord {
    uint32_t position = 0;
    gfx::Point point;
    gfx::Rect area;
    uint16_t type = 0;
    uint32_t kind = 0;
    uint16_t mapIndex = 0;
    std::u16string name;
};

// Where the builder hands its name records: the search subsystem's name-index builders
// stand behind it.
class TypeIndexNameSink {
public:
    virtual ~TypeIndexNameSink();
    virtual void addRecords(const std::vector<TypeIndexNameRecord>& records) = 0;
    // A map's own name index at the position, its records tagged with the map index.
    virtual void addMapIndex(os::StreamSource& source, uint32_t position, uint16_t mapIndex)
    {
        (void)source;
        (void)position;
        (void)mapIndex;
    }
    // 0 when none.
    virtual int32_t errorCode() const = 0;
};

// Collects the objects of every component map by type and writes the map type index:
// per (type, map) an object list as the maps go by, at the end a group table per type and
// the type table. Name records go to the two sinks in batches.
class MapTypeIndexBuilder : public IndexNameCollector {
public:
    static constexpr uint32_t keyCount = 0x40000;
    static constexpr uint32_t nameBatch = 10000;
    static constexpr uint32_t maxListCount = 0xFFFFFF;

    // The sinks may be null; they and the build's shared work space stay the caller's.
    MapTypeIndexBuilder(TypeIndexNameSink* namesA, TypeIndexNameSink* namesB, IndexScratchBuffer* scratch = nullptr);

    void beginMap(uint16_t mapIndex);
    // One object of the current map: origin and precision place its name record, idBase
    // its position. False when the type filter leaves it out. Throws CreateAtlasException
    // when its (type, map) list would pass 24 bits of count.
    bool addObject(const TypeIndexObject& object, const gfx::Point& origin, uint32_t precision, uint32_t idBase);
    // A type of a map that has its own type index.
    void addTypeRef(uint16_t mapIndex, uint32_t kind, uint16_t type, uint32_t count, uint32_t itemKind,
        uint32_t value);
    // Takes over the type counts of a map's own type index (its type pairs, the positions of
    // its per-type tables from positionBase) and hands its name index to the name builders.
    // Damaged tables contribute the types read before the damage.
    void importMapTypeIndex(os::StreamSource& source, uint32_t positions, uint32_t pairs, uint32_t positionBase,
        uint32_t names, uint16_t mapIndex);

    // The collector that Map::exportNames fills, for the current map.
    void addName(const IndexNameRecord& record, const gfx::Rect& mapRect, uint32_t levelShift,
        uint32_t dataBase) override;
    void addNameIndex(os::StreamSource& source, uint32_t typeTable, uint32_t typePairs, uint32_t treeBase,
        uint32_t searchIndex, uint16_t language) override;
    void addTypeCount(uint16_t language, uint32_t kind, uint16_t type, uint32_t count, uint32_t itemKind,
        uint32_t value) override;
    // Writes the object lists of the map and hands its names over once.
    void endMap(os::OutputStream& writer, uint16_t mapIndex);
    void flushNames();
    // Takes over the groups of a nested atlas: its items with their map indices replaced
    // through newMapIndex (items of other maps are left out) and their object lists read
    // back from the nested index. The source is deleted when done.
    void importNested(os::StreamSource* source, const AtlasIndexHeader& nested,
        const std::vector<uint16_t>& newMapIndex);
    // Writes every object list not yet written and hands the names over once.
    void endNested(os::OutputStream& writer);
    // Writes the group tables, their map indices in the bit length of mapCount (the
    // index's map count), and the type table; returns the type table's position.
    uint32_t finish(os::OutputStream& writer, uint32_t mapCount);
    // The type table: u32 group count, then the widths and the entries in key order.
    uint32_t writeTypeTable(os::OutputStream& writer);

    int32_t errorCode() const { return m_errorCode; }
    // The work space shared with the name-index builders, or null.
    IndexScratchBuffer* scratch() const { return m_scratch; }
    // The letter statistics of the names handed over so far: their distinct code units in
    // ascending order and their distinct word-start triples in ascending order.
    const std::vector<uint16_t>& nameLetters() const { return m_nameLetters; }
    std::vector<LetterTriple> nameTriples() const { return {m_nameTriples.begin(), m_nameTriples.end()}; }
    const std::vector<TypeGroup>& groups() const { return m_groups; }
    const std::vector<TypeIndexNameRecord>& pendingNames() const { return m_pendingNames; }
    // Per key: 0 every object, 1 none, 2 only named ones.
    void setTypeFilter(uint32_t kind, uint16_t type, uint8_t mode);
    // Every key's filter from the class table.
    void applyClassTable(const IndexClassTable& classes);
    // The largest object list; lowered by tests.
    void setListLimit(uint32_t count) { m_listLimit = count; }

private:
    TypeGroup& groupFor(uint32_t kind, uint16_t type);
    void writeObjectList(os::OutputStream& writer, TypeGroup& group, TypeItem& item);
    void handOverNames();
    void countLetters(const std::u16string& name);

    TypeIndexNameSink* m_namesA;
    TypeIndexNameSink* m_namesB;
    std::vector<TypeIndexNameRecord> m_pendingNames;
    // Per key (kind * 65536 + type) its group's index plus one, 0 when it has none, in
    // pages of groupPageSize keys made when a key of theirs first gets a group.
    static constexpr uint32_t groupPageSize = 256;
    std::unique_ptr<uint16_t[]> m_groupPages[keyCount / groupPageSize];
    std::vector<uint8_t> m_typeFilter;
    std::vector<TypeGroup> m_groups;
    std::vector<uint32_t> m_writtenItems;
    uint16_t m_currentMap = 0;
    bool m_namesFlushed = false;
    int32_t m_errorCode = 0;
    uint32_t m_listLimit = maxListCount;
    IndexScratchBuffer* m_scratch = nullptr;
    std::vector<uint16_t> m_nameLetters;
    std::set<LetterTriple> m_nameTriples;
    std::vector<LetterTriple> m_tripleScratch;
};
