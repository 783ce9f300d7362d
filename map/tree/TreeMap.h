#pragma once

#include "map/LatitudeCosineTable.h"
#include "map/MapTypes.h"
#include "map/atlas/BitFieldReader.h"
#include "map/common/BitArray.h"
#include "map/layered/QueryRecord.h"
#include "map/own/HuffmanTable.h"
#include "map/own/NameIndexReader.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2MapV18Tiled.h"
#include "map/own/TypeDirectoryReader.h"
#include "map/tree/SpatialTreeReader.h"
#include "os/core/OwnedPtr.h"
#include "os/io/BitReader.h"
#include "os/io/IOExceptions.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TreeMap;

// A set of object identifiers filled from the type directory's ranges. It keeps the ranges
// it holds: a fill with the same ranges leaves the bits and their count as they are, and a
// fill with others clears only the old ranges. After a change by other means the next fill
// starts from a cleared set. The directory's records are read once, at the first fill after
// a resize, and later fills select from them in memory; a directory that cannot be read
// whole is read again by every fill.
class TypeRangeSet {
public:
    // False when the storage cannot grow. Forgets the directory's records.
    bool resize(uint32_t bits);
    // The identifiers of the directory's records for the point types of the set; throws
    // as TypeDirectoryReader::collect does, with the ranges before the fault set.
    void fill(TypeDirectoryReader& directory, const ObjectTypeSet& types);
    // Every identifier.
    void fillAll();
    // No identifier.
    void clear();
    // The bits for a change by other means.
    BitArray& change();
    const BitArray& bits() const { return m_bits; }
    uint64_t countSet();
    // Whether every identifier is set: from the ranges where the set holds them, else by
    // counting.
    bool holdsAll();
    // The set as a walk's filter: null when it takes every object, so that the walk hands
    // out ids without asking it.
    const BitArray* asFilter() { return holdsAll() ? nullptr : &m_bits; }

private:
    struct DirectoryRecord {
        uint16_t type;
        TypeDirectoryReader::IdRange range;
    };
    // Reads the directory's records into m_directory; false (none kept) when it cannot be
    // read whole.
    bool keepDirectory(TypeDirectoryReader& directory);
    // The ranges of the kept records of the types, as collectRanges gives them; false when
    // one lies beyond the bits.
    bool selectKept(const ObjectTypeSet& types);
    // Makes the scanned ranges the set's content.
    void take();

    BitArray m_bits;
    // The records of m_directoryOf, all of them while m_directoryWhole.
    std::vector<DirectoryRecord> m_directory;
    const TypeDirectoryReader* m_directoryOf = nullptr;
    bool m_directoryWhole = false;
    // The ranges the bits hold, while m_byRanges.
    std::vector<TypeDirectoryReader::IdRange> m_ranges;
    std::vector<TypeDirectoryReader::IdRange> m_scanned;
    bool m_byRanges = false;
    bool m_counted = false;
    uint64_t m_count = 0;
};

// What reading a tree map's records takes from the map, gathered once for a run of records
// read with TreeMap::readTreeRecord's run form (the name table's width may change as its
// languages load).
struct TreeRecordLayout {
    uint32_t idWidth = 0;
    const HuffmanTable* pointTable = nullptr;
    // Whether the fields are read where they lie: else through the record reader.
    bool inMemory = false;
    const uint8_t* bytes = nullptr;
    uint64_t windowEnd = 0;
    uint32_t pointShift = 0;
    // The point's packed offsets (in memory only): the width of the x offset, of both, the
    // masks of each and the tree's origin they count from.
    uint32_t xBits = 0;
    uint32_t pointBits = 0;
    uint64_t xMask = 0;
    uint64_t yMask = 0;
    int64_t originX = 0;
    int64_t originY = 0;
    // Records start below this (0 without a record reader).
    uint64_t end = 0;
    // Records in memory that start below this have their first eight bytes there: below
    // both end and windowEnd (0 when not in memory).
    uint64_t headEnd = 0;
    // The object offset table where its entries are read where they lie: entries start
    // below offsetsEnd (0 when none is read so), the table's start, an entry's width and
    // the mask of its bytes, the record base.
    uint64_t offsetsEnd = 0;
    uint64_t offsetTable = 0;
    uint32_t offsetWidth = 0;
    uint64_t offsetMask = 0;
    uint64_t objectBase = 0;
    // The file's bytes when it lies in memory (null otherwise), whatever the name table's
    // width: what TreeMap::recordLayoutHolds compares.
    const uint8_t* fileBytes = nullptr;
};

// What a reference to a tree map object holds of its record.
struct TreeObjectRecord {
    uint32_t locator = 0;
    uint16_t type = 0;
    gfx::Point point;
};

// Makes each object of a query at most once: a reference at the object's point that the
// map resolves from its record.
class TreeObjectMaker {
public:
    TreeObjectMaker(TreeMap& map, const QueryRecord& record);
    TreeObjectMaker(const TreeObjectMaker&) = delete;
    TreeObjectMaker& operator=(const TreeObjectMaker&) = delete;
    // Null for an id made before or when the pool has no memory.
    MapObjectRef* make(uint32_t id);
    // The two steps of make apart, for a caller that looks at many records and hands out
    // references to few: reads the record of an id not taken before (false for one taken),
    // then makes the reference (null when the pool has no memory).
    bool take(uint32_t id, TreeObjectRecord& out);
    // The same with the layout of a run of records read at once.
    bool take(uint32_t id, const TreeRecordLayout& layout, TreeObjectRecord& out);
    MapObjectRef* make(const TreeObjectRecord& record) const;
    // Makes the reference of the record in one taken from the pool by the caller.
    void describe(MapObjectRef& ref, const TreeObjectRecord& record) const;
    // Forgets the ids made so far; references made from now on are anchored at anchor.
    void restart(const gfx::Point& anchor);

private:
    // Inserts the id; false when it was held. Open addressing over a table kept at most three
    // quarters full: one probe of a few words per object instead of a node per object.
    bool markMade(uint32_t id);
    // markMade of noId, or of an id that first needs a larger table.
    bool markMadeRarely(uint32_t id);
    // Moves the ids into a table twice as large.
    void growMade();

    TreeMap& m_map;
    QueryRecord m_record;
    // Free slots hold noId, which no object of a tree has (ids lie below a 32-bit count).
    static constexpr uint32_t noId = UINT32_MAX;
    // The first table lies here, enough for the few objects most queries make; larger ones
    // in m_grown.
    static constexpr size_t inlineSlots = 64;
    uint32_t m_inlineMade[inlineSlots];
    std::vector<uint32_t> m_grown;
    uint32_t* m_made = m_inlineMade;
    size_t m_madeSlots = inlineSlots;
    uint32_t m_madeCount = 0;
    // The count at which the table grows.
    uint32_t m_madeLimit = uint32_t(inlineSlots / 4 * 3);
    uint32_t m_madeShift = uint32_t(64 - std::countr_zero(inlineSlots));
    bool m_madeNoId = false;
};

// Orders found objects by the distance in their tags, nearest first: -1, 0 or 1 (equal
// distances and NaN tags compare as 0).
class DistanceComparator {
public:
    virtual ~DistanceComparator() = default;
    virtual int compare(MapObjectRef* const* a, MapObjectRef* const* b) const;
};

// The matches of a query in rising distance from its anchor, taken from the quadtree's
// best-first walk as far as needed.
class TreeNearestCursor : public MapQuery {
public:
    TreeNearestCursor(TreeMap& map, const QueryRecord& record);
    ~TreeNearestCursor() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override;
    void reset() override { clearStarted(); }
    // Walks again from (x, y): every object comes again, nearest first from there. The
    // references handed out before stay valid while the cursor lives.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    uint32_t candidateCount() const { return uint32_t(m_records.size()); }

private:
    // A candidate's key: its distance's bits above its place in the order taken, so that of
    // equal distances the one taken first comes first. A distance is a root of a sum of
    // squares, never negative nor NaN, so its bits order as its value does. The place also
    // indexes the candidate's record in m_records.
    static uint64_t candidateOrder(float distance, uint32_t sequence)
    {
        return uint64_t(std::bit_cast<uint32_t>(distance)) << 32 | sequence;
    }
    static float distanceOf(uint64_t order) { return std::bit_cast<float>(uint32_t(order >> 32)); }
    bool ready() const;
    bool fill();
    void popNearest();
    // Starts reader A's walk at the query's anchor.
    void startWalk();

    static constexpr size_t initialCandidates = 32;

    TreeMap& m_map;
    QueryRecord m_query;
    TreeObjectMaker m_maker;
    // The layout of the records, made again when the map's no longer matches it.
    TreeRecordLayout m_layout;
    // The keys of the candidates not yet passed, a binary heap with the nearest on top.
    std::vector<uint64_t> m_heap;
    // The record of every candidate taken, by its place in the order taken.
    std::vector<TreeObjectRecord> m_records;
    // The reference of the nearest candidate, made when it is first handed out (most
    // candidates never are); its distance goes into the reference's tag. Null while it has
    // none.
    MapObjectRef* m_nearestRef = nullptr;
    // The references passed, each valid while the cursor lives.
    std::vector<MapObjectRef*> m_dropped;
    bool m_exhausted = false;
    // Reader A's current distance as a key below every candidate's at or beyond it, taken
    // as the walk moves: only this cursor moves it while the cursor is in use.
    uint64_t m_walkOrder = 0;
    // The walk's key m_walkOrder was taken at.
    int64_t m_walkKey = 0;
};

// Result cursor over references sorted by their distance tag; owns the references.
class RefListCursor : public MapQuery {
public:
    explicit RefListCursor(const gfx::Point& anchor);
    ~RefListCursor() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override;
    void reset() override { clearStarted(); }
    // Measures the references from (x, y) and begins again at the nearest.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    void append(MapObjectRef* ref);
    void sort();
    uint32_t size() const { return uint32_t(m_refs.size()); }

private:
    std::vector<MapObjectRef*> m_refs;
    size_t m_index = 0;
    bool m_sorted = false;
    gfx::Point m_listAnchor;
};

// The few matches of a query, made at once and sorted by distance.
class TreeListCursor : public RefListCursor {
public:
    using RefListCursor::RefListCursor;
};

// What the cell cursor and its queries share: the map (its reader and query set), the
// cell set and the query's record.
struct TreeQueryState {
    TreeQueryState(TreeMap& map, const QueryRecord& record);

    TreeMap& map;
    BitArray cellSet;
    QueryRecord record;
};

// The objects of one quadtree cell that match the cursor's query.
class TreeMapQuery : public MapQuery {
public:
    explicit TreeMapQuery(const gfx::Rect& rect) : m_rect(rect) {}
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    void reset() override { clearStarted(); }
    uint32_t kind() const override { return 0; }

protected:
    gfx::Rect m_rect;
};

class TreeCellQuery : public TreeMapQuery {
public:
    TreeCellQuery(std::shared_ptr<TreeQueryState> search, const gfx::Rect& rect);

    MapObjectRef* current() override;
    bool next() override;

private:
    void fill();

    std::shared_ptr<TreeQueryState> m_search;
    RefListCursor m_list;
    bool m_filled = false;
};

// The map's index cursor: quadtree cells from level 11 down in steps of 3 levels.
class TreeCellCursor : public IndexCursor {
public:
    explicit TreeCellCursor(std::shared_ptr<TreeQueryState> search);

    bool descend() override;
    bool ascend() override;
    bool next() override;
    MapQuery* createQuery() override;
    gfx::Rect cellRect() const override;
    bool first() override;
    void reset() override;
    bool seek(const uint32_t* path, uint32_t depth) override;
    bool hasCurrent() const override { return m_index < m_cells.size(); }

    uint32_t level() const { return m_level; }
    uint32_t cellCount() const { return uint32_t(m_cells.size()); }

private:
    std::vector<gfx::Rect> cellsAt(uint32_t level, const gfx::Rect& window);

    std::shared_ptr<TreeQueryState> m_search;
    std::vector<uint32_t> m_indexes;
    std::vector<gfx::Rect> m_parents;
    std::vector<gfx::Rect> m_cells;
    uint32_t m_index = 0;
    uint32_t m_level = SpatialTreeReader::topLevel;
};

// Own maps of version 19 that hold a point collection indexed by a quadtree.
class TreeMap : public Qm2MapV18Tiled {
public:
    explicit TreeMap(const MapLocation& location);
    ~TreeMap() override;

    bool open(uint32_t sectionMask) override;
    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    void drawDetails(MapPainter& painter, OnlineDataLayer* traffic) override;
    ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress) override;
    MapQuery* createQuery(const QueryRecord& record) override;
    IndexCursor* createIndexCursor(const QueryRecord& record, uint32_t unused, bool withNameFilter) override;
    SearchResultList* searchTopLevel(uint32_t option, const CharPattern& pattern, SearchResultInfo& info) override;
    bool drawsAsOnePass() override { return true; }
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    void backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons) override;

    ObjectIterator* createObjectIterator(uint32_t level, const gfx::Rect& rect) override;
    void loadLevelTable(uint32_t tableOffset, uint32_t levelCount) override;
    bool locateRecord(uint64_t recordPosition, uint32_t& kind, uint32_t& level, gfx::Rect& cell,
        uint64_t& blockEnd) override;

    // The record offset of the object from the object offset table, relative to the object
    // data base: the bytes of the entry that the file holds, the rest zero.
    uint64_t objectOffset(uint32_t id)
    {
        // Most entries lie wholly in memory: read where they lie.
        const uint64_t at = uint64_t(header().objectOffsetTable) + uint64_t(id) * m_offsetWidth;
        if (m_fileFields && m_offsetWidth != 0 && at < m_ownSize)
            return m_fileFields->read(at * 8, m_offsetWidth * 8);
        return objectOffsetFromStream(id);
    }
    uint64_t treeRecordPosition(uint32_t id) { return uint64_t(objectBase()) + objectOffset(id); }
    // The same with the layout of a run of records.
    uint64_t treeRecordPosition(const TreeRecordLayout& layout, uint32_t id)
    {
        // An entry at most four bytes wide: one load of the eight bytes from its first.
        const uint64_t at = layout.offsetTable + uint64_t(id) * layout.offsetWidth;
        if (at < layout.offsetsEnd)
            return layout.objectBase + (BitFieldReader::windowBits(layout.bytes + at, 0) & layout.offsetMask);
        return treeRecordPosition(id);
    }
    // The point of a record from its bit-packed offsets to the tree's origin, in steps of
    // 2^(31 - finest level) map units.
    gfx::Point& decodePoint(gfx::Point& out, os::BitReader& bits) const;
    // Reads the record's name reference, type and point at the position.
    void readTreeRecord(uint64_t position, int32_t& nameRef, uint16_t& type, gfx::Point& point);
    using RecordLayout = TreeRecordLayout;
    RecordLayout recordLayout();
    // Whether a layout made before is still the map's: the name table's width and the bytes
    // of the file are those it was made with.
    bool recordLayoutHolds(const RecordLayout& layout)
    {
        return layout.idWidth == names().idWidth() && layout.fileBytes == (m_fileFields ? m_fileFields->bytes() : nullptr);
    }
    // The same with the layout of the run: inline, for the loops that read many records.
    void readTreeRecord(const RecordLayout& layout, uint64_t position, int32_t& nameRef, uint16_t& type,
        gfx::Point& point);
    // Fills the query set with the record's type and name matches.
    void prepareQuery(const QueryRecord& record);
    // Whether createQuery takes the nearest cursor for n matches among count objects.
    static bool prefersNearestCursor(uint64_t count, uint64_t matches);

    uint32_t objectBase() const { return header().auxiliaryWord; }
    // The cosines of the latitudes this map's queries measure at, kept by bands.
    const LatitudeCosineTable& latitudeCosines() const { return m_cosines; }
    SpatialTreeReader& readerA() { return m_readerA; }
    SpatialTreeReader& readerB() { return m_readerB; }
    const BitArray& querySet() const { return m_querySet.bits(); }
    // The query set as the walk's filter.
    const BitArray* queryFilter() { return m_querySet.asFilter(); }
    const gfx::Rect& treeBounds() const { return m_bounds; }
    uint32_t offsetWidth() const { return m_offsetWidth; }
    uint32_t recordsSize() const { return m_recordsSize; }
    uint32_t xBits() const { return m_xBits; }
    uint32_t yBits() const { return m_yBits; }

private:
    void drawTreeMapPoints(MapPainter& painter);
    // readTreeRecord of a record at or past the layout's headEnd.
    void readTreeRecordAtEnd(const RecordLayout& layout, uint64_t position, int32_t& nameRef, uint16_t& type,
        gfx::Point& point);
    void readTreeRecordThroughReader(const RecordLayout& layout, uint64_t position, int32_t& nameRef,
        uint16_t& type, gfx::Point& point);
    // The point of a record in memory whose offsets start at bit pointAt.
    void placeRecordPoint(const RecordLayout& layout, uint64_t pointAt, gfx::Point& point);
    // The coded type of the in-memory form through the record reader, for the codes the
    // point table does not look up whole and the records near the file's end: the type
    // from nameBits past the record's start, answering the bit its point starts at.
    uint64_t readTypeThroughReader(const RecordLayout& layout, uint64_t position, uint32_t nameBits, uint16_t& type);
    uint64_t objectOffsetFromStream(uint32_t id);
    // The point of the offsets from the tree's origin.
    gfx::Point& placePoint(gfx::Point& out, uint32_t dx, uint32_t dy) const;

    // The bounds in finest-level grid units: origin and origin + extent.
    gfx::Rect m_bounds;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    uint32_t m_extentX = 0;
    uint32_t m_extentY = 0;
    os::OwnedPtr<os::InputStream> m_ownStream;
    uint64_t m_ownSize = 0;
    // The file's fields where they lie (offset table entries, name references and points
    // of records), when the stream holds its bytes in memory.
    std::optional<BitFieldReader> m_fileFields;
    // The reader of object records, moved to each record read: one made per map instead of
    // one per record.
    std::optional<os::BitReader> m_recordReader;
    uint32_t m_xBits = 0;
    uint32_t m_yBits = 0;
    uint32_t m_offsetWidth = 0;
    uint32_t m_recordsSize = 0;
    uint8_t m_treeBlock[22] = {};
    SpatialTreeReader m_readerA;
    SpatialTreeReader m_readerB;
    TypeDirectoryReader m_types;
    NameIndexReader m_names;
    TypeRangeSet m_nearSet;
    TypeRangeSet m_querySet;
    BitArray m_nameSet;
    LatitudeCosineTable m_cosines;
    // The hits of the last findObjectsNear: the next one reserves as many for its list.
    size_t m_lastHitCount = 0;
};

inline bool TreeObjectMaker::markMade(uint32_t id)
{
    if (id == noId || m_madeCount >= m_madeLimit) [[unlikely]]
        return markMadeRarely(id);
    const size_t mask = m_madeSlots - 1;
    // The high bits of a Fibonacci product: ids that differ only in high bits spread too.
    for (size_t slot = size_t((id * 0x9E3779B97F4A7C15ull) >> m_madeShift);; slot = (slot + 1) & mask) {
        if (m_made[slot] == id)
            return false;
        if (m_made[slot] == noId) {
            m_made[slot] = id;
            ++m_madeCount;
            return true;
        }
    }
}

// Inline in the loops that take many records.
[[gnu::always_inline]] inline bool TreeObjectMaker::take(uint32_t id, const TreeRecordLayout& layout,
    TreeObjectRecord& out)
{
    if (!markMade(id))
        return false;
    const uint64_t position = m_map.treeRecordPosition(layout, id);
    int32_t nameRef = 0;
    m_map.readTreeRecord(layout, position, nameRef, out.type, out.point);
    out.locator = uint32_t(position);
    return true;
}

inline bool TreeNearestCursor::ready() const
{
    if (m_heap.empty())
        return false;
    return m_exhausted || m_heap.front() < m_walkOrder;
}

// Inline in the loops that read many records, where the call would cost as much as the
// layout saves.
[[gnu::always_inline]] inline void TreeMap::readTreeRecord(const RecordLayout& layout, uint64_t position, int32_t& nameRef,
    uint16_t& type, gfx::Point& point)
{
    // Below headEnd the record lies in memory with its first eight bytes; the rest (the
    // file's last bytes, the record reader, positions past the records) out of line, with
    // fields of its own so that the caller's stay in registers.
    if (position >= layout.headEnd) {
        int32_t readName = 0;
        uint16_t readType = 0;
        gfx::Point readPoint;
        readTreeRecordAtEnd(layout, position, readName, readType, readPoint);
        nameRef = readName;
        type = readType;
        point = readPoint;
        return;
    }
    // Records start on whole bytes. The flag, the reference and most coded types come from
    // one load of the record's first bytes: the flag is the low bit of the flag-and-
    // reference field (33 bits at most), the 31 bits or more behind it hold every code the
    // point table looks up.
    const uint32_t idWidth = layout.idWidth;
    uint32_t nameBits = 1;
    nameRef = -1;
    uint64_t pointAt = 0;
    const uint64_t head = BitFieldReader::windowBits(layout.bytes + position, 0);
    if (head & 1) {
        nameRef = int32_t(uint32_t((head >> 1) & ((uint64_t(1) << (idWidth - 1)) - 1)));
        nameBits = idWidth;
    }
    uint32_t symbol = 0;
    uint32_t length = 0;
    if (layout.pointTable->decodeShort(head >> nameBits, symbol, length)) {
        // A point's type is its symbol of the point type table unchanged (no road class),
        // as readObjectType decodes it.
        type = uint16_t(symbol);
        pointAt = position * 8 + nameBits + length;
    } else {
        uint16_t readType = 0;
        pointAt = readTypeThroughReader(layout, position, nameBits, readType);
        type = readType;
    }
    placeRecordPoint(layout, pointAt, point);
}

// The same bits (and zeros past the end) as the record reader would give.
[[gnu::always_inline]] inline void TreeMap::placeRecordPoint(const RecordLayout& layout, uint64_t pointAt,
    gfx::Point& point)
{
    const uint64_t byte = pointAt / 8;
    const uint32_t shift = uint32_t(pointAt % 8);
    uint64_t dx = 0;
    uint64_t dy = 0;
    // Both offsets from one load of the bytes under them where those lie in memory.
    if (byte < layout.windowEnd && shift + layout.pointBits <= 64) {
        const uint64_t bits = BitFieldReader::windowBits(layout.bytes + byte, shift);
        dx = bits & layout.xMask;
        dy = (bits >> layout.xBits) & layout.yMask;
    } else {
        BitFieldReader& fields = *m_fileFields;
        dx = fields.read(pointAt, m_xBits);
        dy = fields.read(pointAt + m_xBits, m_yBits);
    }
    // As placePoint places them, the finest level known to be at most 31.
    const int64_t x = layout.originX + int64_t(dx);
    const int64_t y = layout.originY + int64_t(dy);
    point = {int32_t(uint32_t(uint64_t(x) << layout.pointShift)), int32_t(uint32_t(uint64_t(y) << layout.pointShift))};
}
