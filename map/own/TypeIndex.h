#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/LatitudeCosineTable.h"
#include "map/MapTypes.h"
#include "map/atlas/BitFieldReader.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/QueryRecord.h"
#include "map/search/SearchIndex.h"
#include "os/core/OwnedPtr.h"
#include "os/io/BitReader.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

namespace os {
class InputStream;
class StreamSource;
}
class TypeIndex;

// What an own map tells its type index: where the parts lie and the map's rectangle.
struct TypeIndexDescriptor {
    os::StreamSource* source = nullptr;
    uint32_t treeBase = 0;
    uint32_t searchIndexOffset = 0;
    uint32_t typeTableOffset = 0;
    uint32_t dataBase = 0;
    uint32_t objectIdWord = 0xFFFFFFFF;
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
    // Only the low byte: the coordinate shift of the map's finest grid level.
    uint32_t level = 0;
};

// The ids an own map lets through an index walk.
class TypeIndexIdFilter {
public:
    virtual ~TypeIndexIdFilter();
    virtual bool accept(uint32_t id) = 0;
    virtual bool hasCandidates() = 0;
};

// One entry level of a type-index tree: the rectangle of the entry whose child list it is,
// the bit positions of the current entry and of the list's first, and the current entry's
// flags.
struct TypeIndexFrame {
    gfx::Rect parent;
    uint32_t position = 0;
    uint32_t listStart = 0;
    uint8_t bx = 0;
    uint8_t by = 0;
    uint8_t leaf = 0;
    uint8_t last = 0;
};

// The rectangle of an entry from its grid offsets in the parent: maxima less than two grid
// steps below the parent's become the parent's.
gfx::Rect typeIndexEntryRect(const gfx::Rect& parent, uint32_t xMin, uint32_t yMin, uint32_t xMax, uint32_t yMax,
    uint8_t level);

// The grid of a level over a parent rectangle, its step and bound worked out once: the
// rectangles of typeIndexEntryRect, and points at grid offsets from the parent's minimum.
class TypeIndexGrid {
public:
    TypeIndexGrid(const gfx::Rect& parent, uint8_t level)
        : m_parent(parent)
    {
        // Offsets of a level finer than 31 come out as 0.
        const int32_t shift = 31 - int32_t(level);
        m_shift = shift < 0 || shift >= 32 ? 0 : uint32_t(shift);
        m_offsetMask = shift < 0 || shift >= 32 ? 0 : ~uint32_t(0);
        const int32_t boundShift = 32 - int32_t(level);
        m_bound = boundShift >= 32 || boundShift < 0 ? 0 : int64_t(1) << boundShift;
    }

    gfx::Point point(uint32_t x, uint32_t y) const
    {
        return {int32_t(uint32_t(m_parent.minX) + offset(x)), int32_t(uint32_t(m_parent.minY) + offset(y))};
    }

    gfx::Rect rect(uint32_t xMin, uint32_t yMin, uint32_t xMax, uint32_t yMax) const
    {
        gfx::Rect r;
        r.minX = int32_t(uint32_t(m_parent.minX) + offset(xMin));
        r.minY = int32_t(uint32_t(m_parent.minY) + offset(yMin));
        r.maxX = int32_t(uint32_t(m_parent.minX) + offset(xMax));
        r.maxY = int32_t(uint32_t(m_parent.minY) + offset(yMax));
        if (int64_t(int32_t(uint32_t(m_parent.maxX) - uint32_t(r.maxX))) < m_bound)
            r.maxX = m_parent.maxX;
        if (int64_t(int32_t(uint32_t(m_parent.maxY) - uint32_t(r.maxY))) < m_bound)
            r.maxY = m_parent.maxY;
        return r;
    }

private:
    uint32_t offset(uint32_t value) const { return (value << m_shift) & m_offsetMask; }

    gfx::Rect m_parent;
    uint32_t m_shift = 0;
    uint32_t m_offsetMask = 0;
    int64_t m_bound = 0;
};

// Metres from the point to the rectangle's corner farthest from it.
float farthestCornerDistance(const gfx::Point& point, const gfx::Rect& rect);
float queryFarthestDistance(MapQuery& query);
// 0 when the anchor lies in the query's rectangle.
float queryNearestDistance(MapQuery& query);
// qsort-style comparisons of tag distances and of records that begin with a float: -1, 0
// or 1, and 1 when either value is not a number.
int compareByTag(const void* a, const void* b);
int compareFloatTargets(const void* a, const void* b);

// A query over the objects of one type-index entry, nearest first from its anchor. The
// objects are kept as records with their distance from the anchor; the reference of an
// object is made only when it is asked for as the current one, from the reserve the query
// is given (else from one of its own), and stays valid as long as that reserve. The query's
// tag holds the distance of its current object.
class TypeIndexQuery : public MapQuery {
public:
    // One object of the entry and what its reference carries.
    struct Record {
        gfx::Point point;
        float metres = 0;
        uint32_t locator = 0;
        uint16_t language = 65535;
        // The type's position in the index's type table.
        uint16_t position = 0;
        // Kept by the query: the number of the record at this one's place in the order of
        // distances (the records themselves stay in reading order).
        uint32_t nearest = 0;
        // Made on first use as the current object.
        MapObjectRef* ref = nullptr;
    };

    // Records that queries share, each its run of them.
    using RecordStore = std::pmr::vector<Record>;

    // A copy of the records in reading order, measured from the point; a null reserve: the
    // query keeps its own.
    TypeIndexQuery(const gfx::Rect& rect, std::span<const Record> records, const gfx::Point& measuredFrom,
        uint32_t objectIdWord, MapObjectRefReserve* reserve = nullptr);
    // The count records from first of a store that outlives the query and that other
    // queries share (each its own run): a source's, so that its leaves take no vector each.
    TypeIndexQuery(const gfx::Rect& rect, RecordStore& store, size_t first, size_t count,
        const gfx::Point& measuredFrom, uint32_t objectIdWord, MapObjectRefReserve* reserve);
    ~TypeIndexQuery() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override { out = m_rect; }
    void reset() override;
    // Sorts the objects by their distance from the new anchor.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    uint32_t size() const { return uint32_t(m_count); }

private:
    // Runs this short take their objects one at a time, each the nearest of those left.
    static constexpr size_t pickedRun = 32;

    void sortFrom(const gfx::Point& anchor);
    // Sorts the places of the whole run; the order is then complete.
    void orderAll();
    // Of the places not handed out, the one whose record is nearest (the earliest of equal
    // distances) becomes the current one.
    void pickNearest();
    void tagCurrent();
    MapObjectRef* makeRef(Record& record);
    // The query's run of the store; the store may have moved since the last call.
    Record* records() { return m_store->data() + m_first; }
    // The record of the current object.
    Record& currentRecord()
    {
        Record* run = records();
        return run[run[m_picking ? m_place : m_index].nearest];
    }

    gfx::Rect m_rect;
    RecordStore m_own;
    RecordStore* m_store = &m_own;
    size_t m_first = 0;
    size_t m_count = 0;
    size_t m_index = 0;
    // The records' nearest fields hold an order (none before the first start): complete,
    // or the order the picks of a short run start from.
    bool m_ordered = false;
    bool m_picking = false;
    // A short run's keys of its places, the current one's place among them.
    static constexpr uint64_t takenKey = ~uint64_t(0);
    uint64_t m_keys[pickedRun];
    size_t m_place = 0;
    gfx::Point m_measuredFrom;
    uint32_t m_objectIdWord = 0xFFFFFFFF;
    MapObjectRefReserve* m_reserve = nullptr;
    os::OwnedPtr<MapObjectRefReserve> m_ownReserve;
};

// Reads the fields of a type-index tree at bit positions from its start: straight from the
// stream's bytes when it holds all of them in memory, else through one bit reader moved
// over the stream. The same bits either way, zeros past the stream's end, and the same
// limit on positions as a reader made there. One reader serves every read of its stream.
class TypeIndexTreeBits {
public:
    TypeIndexTreeBits(os::InputStream& stream, uint32_t treeOffset);

    void moveTo(uint64_t position)
    {
        const uint64_t at = uint64_t(m_treeOffset) * 8 + position;
        if (!m_fields.inMemory() || at / 8 > std::numeric_limits<uint32_t>::max()) {
            moveReader(at);
            return;
        }
        m_bit = at;
    }
    uint32_t read(uint32_t width)
    {
        if (!m_fields.inMemory())
            return m_reader->read(width);
        const uint32_t value = m_fields.read(m_bit, width);
        m_bit += width;
        return value;
    }
    // The bits from the position on, at least 57 of them, in one load, where the eight bytes
    // under the first lie in memory (the bits read would give there); false otherwise. The
    // reader does not move.
    bool windowAt(uint64_t position, uint64_t& bits) const
    {
        const uint64_t at = uint64_t(m_treeOffset) * 8 + position;
        if (at / 8 >= m_fields.windowEnd() || at / 8 > std::numeric_limits<uint32_t>::max())
            return false;
        bits = BitFieldReader::windowBits(m_fields.bytes() + at / 8, uint32_t(at % 8));
        return true;
    }

    // Whether every field that starts at or before the position can be read by windowAt:
    // then fieldAt reads them.
    bool windowsUpTo(uint64_t position) const
    {
        const uint64_t at = uint64_t(m_treeOffset) * 8 + position;
        return at / 8 < m_fields.windowEnd() && at / 8 <= std::numeric_limits<uint32_t>::max();
    }
    // The field of the width (at most 32) at a position windowsUpTo allows: the bits read
    // would give there. The reader does not move.
    uint32_t fieldAt(uint64_t position, uint64_t mask) const
    {
        const uint64_t at = uint64_t(m_treeOffset) * 8 + position;
        return uint32_t(BitFieldReader::windowBits(m_fields.bytes() + at / 8, uint32_t(at % 8)) & mask);
    }

private:
    // Throws for a position past the reach of a bit reader.
    void moveReader(uint64_t at);

    BitFieldReader m_fields;
    os::InputStream& m_stream;
    uint32_t m_treeOffset = 0;
    uint64_t m_bit = 0;
    std::optional<os::BitReader> m_reader;
};

// The objects of one type's tree as candidate queries of growing radius: a plain list at
// once, a tree nearest entry first.
class TypeIndexSource : public ObjectSource {
public:
    TypeIndexSource(TypeIndex& index, os::InputStream* stream, uint32_t treeOffset);
    ~TypeIndexSource() override;

    void start(int32_t x, int32_t y) override;
    void setRecord(const QueryRecord& record) override;
    float expand(float step, os::Vector<MapQuery*>& out) override;
    bool isExhausted() const override { return m_exhausted; }
    // The distance of the nearest entry not yet opened, once the walk has begun.
    float quietUpTo() const override;
    // Its queries tag the distance of their current object, measured from the anchor.
    bool tagsDistances() const override { return true; }

    // The records of a leaf without a filter or type set are read this many at a time.
    static constexpr uint32_t placeRun = 32;

    uint32_t mode() const { return m_mode; }
    // Appends the objects of the entry whose body is at the bit position (of the plain list
    // when plainList) that the filter lets through, measured from the point, in reading
    // order. With a record, only the types of its type set (all types when it has none).
    void entryObjects(uint64_t bodyPosition, bool plainList, const gfx::Point& anchor, TypeIndexIdFilter* filter,
        const QueryRecord* record, TypeIndexQuery::RecordStore& out);
    // Appends the record numbers of the entry whose body is at the bit position (of the
    // plain list when plainList), as entryObjects reads them; a damaged entry throws as it
    // does.
    void readLeafRecords(uint64_t bodyPosition, bool plainList, std::vector<uint32_t>& out);

    // An entry list of the tree: its bit position and the grid widths of its entries.
    struct EntryList {
        uint64_t position = 0;
        uint8_t bx = 0;
        uint8_t by = 0;
    };
    // One entry of a list as the walk decodes it.
    struct ListEntry {
        gfx::Rect rect;
        // Bit position of the entry's body.
        uint64_t position = 0;
        bool leaf = false;
    };
    // The first list of a tree whose mode is not 0; its parent rectangle is the map's.
    EntryList rootList() const;
    // The child list of the node entry whose body is at the bit position.
    EntryList childList(uint64_t bodyPosition);
    // Appends the entries of the list, whose parent has the rectangle, as the walk reads
    // them; a list that leaves the stream throws as the walk does. Counts towards the
    // entries the walk has read.
    void readEntryList(const EntryList& list, const gfx::Rect& parent, std::vector<ListEntry>& out);
    // The entries read since start: one walk reads at most one per two bits of its stream.
    uint64_t entriesRead() const { return m_entriesRead; }

private:
    template <typename Each>
    void decodeList(const EntryList& list, const gfx::Rect& parent, Each each);
    // Gives room the record count of the entry (at most 1,024), then each record number.
    template <typename Room, typename Each>
    void decodeLeaf(uint64_t bodyPosition, bool plainList, Room room, Each each);
    // Appends the records of the first read places of the run, measured from the anchor,
    // but those of a type the table lacks.
    void keepPlaces(uint32_t read, const gfx::Point& anchor, TypeIndexQuery::RecordStore& out);
    // entryObjects without a filter or type set.
    template <typename Room>
    void entryPlaces(
        uint64_t bodyPosition, bool plainList, const gfx::Point& anchor, Room room, TypeIndexQuery::RecordStore& out);
    // Room for what a search near the anchor usually reads, so that a new source does not
    // grow it a step at a time.
    static constexpr size_t usualEntries = 64;
    static constexpr size_t usualRecords = 128;
    static constexpr size_t usualQueries = 8;

    // An entry read and not yet taken, kept by the count of entries pushed before it.
    struct Pending {
        gfx::Rect rect;
        // Bit position of the entry's body.
        uint64_t position = 0;
        uint32_t depth = 0;
        bool leaf = false;
    };
    // What the heap of pending entries moves: the entry's distance and its number in one
    // word that ranks as the heap takes them, nearest first and of equal distances the one
    // read last. Distances are never negative or NaN, so their bits rank as they do.
    struct PendingKey {
        PendingKey(float distance, uint32_t order)
            : rank(uint64_t(std::bit_cast<uint32_t>(distance)) << 32 | (std::numeric_limits<uint32_t>::max() - order))
        {
        }
        float distance() const { return std::bit_cast<float>(uint32_t(rank >> 32)); }
        uint32_t order() const { return std::numeric_limits<uint32_t>::max() - uint32_t(rank); }

        uint64_t rank;
    };
    // Reads an entry list into the pending entries.
    void readList(const EntryList& list, const gfx::Rect& parent, uint32_t depth);
    // Adds the entry and its key; readList orders the keys into the heap.
    [[gnu::always_inline]] inline void push(const ListEntry& read, uint32_t depth);
    // The nearest pending entry, taken off the heap.
    const Pending& popNearest();
    // The heap order of the pending entries: the lowest rank on top. One comparison of
    // words, which takes no branch on distances that come in no order a predictor learns.
    // A type, so the heap calls it inline.
    struct TakenAfter {
        bool operator()(const PendingKey& a, const PendingKey& b) const { return a.rank > b.rank; }
    };
    // The bytes of the usual search's entries, keys, records and queries, with room for
    // each allocation's alignment.
    static constexpr size_t usualBytes = usualEntries * (sizeof(Pending) + sizeof(PendingKey)) +
        usualRecords * sizeof(TypeIndexQuery::Record) +
        usualQueries * (sizeof(TypeIndexQuery) + sizeof(TypeIndexQuery*) + alignof(TypeIndexQuery)) +
        4 * alignof(std::max_align_t);

    gfx::Point m_anchor;
    TypeIndex& m_index;
    // The index's cosines, for the distances of entries and objects from the anchor.
    const LatitudeCosineTable& m_cosines;
    os::OwnedPtr<os::InputStream> m_stream;
    uint32_t m_treeOffset = 0;
    QueryRecord m_record;
    bool m_exhausted = false;
    float m_covered = 0;
    uint32_t m_mode = 0;
    uint32_t m_childOffsetBits = 0;
    bool m_started = false;
    // The block the entries, keys, records and queries of a usual search come from, part of
    // the source; what outgrows it comes from further blocks, all given back when the source
    // goes. One block instead of one per vector and pool: most searches are the only one of
    // their source, and every source but a cursor's is started.
    alignas(std::max_align_t) std::byte m_usualBlock[usualBytes];
    std::pmr::monotonic_buffer_resource m_arena{m_usualBlock, sizeof(m_usualBlock)};
    // Every entry pushed since start, by number, and the keys of those not yet taken, a
    // heap with the nearest on top.
    std::pmr::vector<Pending> m_entries{&m_arena};
    std::pmr::vector<PendingKey> m_pending{&m_arena};
    // The one reader of the tree's fields.
    std::optional<TypeIndexTreeBits> m_bits;
    // The references of every query's objects handed out: they live as long as the source.
    MapObjectRefReserve m_reserve;
    // The objects of every leaf the source has opened, each query's a run of them, and the
    // queries, which live as long as the source (a null one was never made).
    TypeIndexQuery::RecordStore m_records{&m_arena};
    std::pmr::vector<TypeIndexQuery*> m_queries{&m_arena};
    uint64_t m_entriesRead = 0;
    // Where entryPlaces reads a run of a leaf's records: kept with the source, so that a
    // leaf does not set up a run's places each time.
    struct PlaceRun {
        uint32_t numbers[placeRun];
        SearchIndexPlace places[placeRun];
        int32_t positions[placeRun];
    } m_run;
};

// The per-type trees of an own map over its search index. Not present when the map has
// no tree base or type table, or when its search index cannot be opened.
class TypeIndex {
public:
    // Trees deeper than this end the walk.
    static constexpr uint32_t maxDepth = 32;

    TypeIndex();
    ~TypeIndex();
    TypeIndex(const TypeIndex&) = delete;
    TypeIndex& operator=(const TypeIndex&) = delete;

    void open(const TypeIndexDescriptor& descriptor, bool& present);
    bool isPresent() const { return m_present; }

    // The type position of the record (negative when its type is not in the table), with
    // its object offset, map point and language. Throws MapFormatException for a record
    // number at or above the record count.
    int32_t readObject(uint32_t record, uint32_t& objectOffset, gfx::Point& point, uint16_t& language,
        SearchIndexEntry* entryOut = nullptr)
    {
        int32_t position = -1;
        if (!m_searchIndex || record >= m_recordCount)
            damaged();
        // Without a caller's record, only the fields that place it.
        if (!entryOut) {
            SearchIndexPlace place;
            if (!m_searchIndex->readTypedPlace(record, place, position))
                damaged();
            objectOffset = place.objectId;
            point = m_grid.point(place.x, place.y);
            language = place.language;
            return position;
        }
        // Read in place, into the caller's new record.
        SearchIndexEntry& entry = *entryOut;
        if (!m_searchIndex->readTypedEntry(record, entry, position))
            damaged();
        objectOffset = entry.objectId;
        point = m_grid.point(entry.x, entry.y);
        language = entry.language;
        return position;
    }
    // The fields readObject gives without a caller's record, of count records at once, in
    // order: their places (grid offsets) and type positions. The number read, count unless
    // the record after them cannot be read (readObject throws there). The places are read
    // back after the run, not each as soon as it is written.
    uint32_t readPlaces(const uint32_t* records, uint32_t count, SearchIndexPlace* places, int32_t* positions)
    {
        if (!m_searchIndex)
            damaged();
        return m_searchIndex->readTypedPlaces(records, count, places, positions);
    }
    // The grid of the records' offsets: their map points as readObject gives them.
    const TypeIndexGrid& grid() const { return m_grid; }
    // Appends the object number (data base + object offset) of every record of the type's
    // tree. A damaged tree ends the listing where the damage starts.
    void listType(uint32_t kind, uint32_t type, std::vector<uint32_t>& out);
    // The source over one type's objects, or null; sources live as long as the index.
    TypeIndexSource* sourceForType(uint32_t kind, uint32_t type);
    TypeIndexSource* sourceForAll();
    // The byte offset of the tree at the type position (the all-objects tree at the type
    // count); false when the position is outside the table.
    bool treeOffset(uint32_t position, uint32_t& offset);

    os::StreamSource* source() const { return m_source; }
    SearchIndex* searchIndex() const { return m_searchIndex.get(); }
    const gfx::Rect& mapRect() const { return m_rect; }
    uint32_t dataBase() const { return m_dataBase; }
    uint32_t objectIdWord() const { return m_objectIdWord; }
    uint8_t level() const { return m_level; }
    uint8_t listCountBits() const { return m_listCountBits; }
    uint8_t leafCountBits() const { return m_leafCountBits; }
    // The width of a tree's total record count.
    uint8_t extraBits() const { return m_extraBits; }
    uint8_t idBits() const { return m_idBits; }
    uint8_t offsetBits() const { return m_offsetBits; }
    uint32_t recordCount() const { return m_recordCount; }
    // The cosines every search of the index measures with; safe to share between threads.
    const LatitudeCosineTable& cosines() const { return m_cosines; }

private:
    [[noreturn]] static void damaged();
    TypeIndexSource* sourceAt(uint32_t position);
    void listTree(os::InputStream& stream, uint32_t treeOffset, std::vector<uint32_t>& out);
    // Appends the count records at the reader; false when they do not fit the stream.
    bool listRecords(os::BitReader& reader, uint64_t bitsLeft, uint32_t countBits, std::vector<uint32_t>& out,
        uint64_t& used);

    bool m_present = false;
    os::StreamSource* m_source = nullptr;
    os::OwnedPtr<os::InputStream> m_streamA;
    os::OwnedPtr<os::InputStream> m_streamB;
    os::OwnedPtr<SearchIndex> m_searchIndex;
    uint32_t m_treeBase = 0;
    uint32_t m_typeTableOffset = 0;
    uint32_t m_dataBase = 0;
    uint32_t m_objectIdWord = 0xFFFFFFFF;
    gfx::Rect m_rect;
    uint8_t m_level = 0;
    // The finest grid over the map's rectangle, where records lie.
    TypeIndexGrid m_grid{gfx::Rect(), 0};
    uint8_t m_offsetBits = 0;
    uint8_t m_listCountBits = 0;
    uint8_t m_leafCountBits = 0;
    uint8_t m_extraBits = 0;
    uint8_t m_idBits = 0;
    uint64_t m_tableBit = 0;
    uint32_t m_recordCount = 0;
    uint32_t m_typeCount = 0;
    std::vector<TypeIndexSource*> m_sources;
    LatitudeCosineTable m_cosines;
};

// Walks the entries of one type-index tree level by level.
class TypeIndexCursor : public IndexCursor {
public:
    // The cursor over the tree at the byte offset of the map; the filter stays the caller's.
    TypeIndexCursor(TypeIndex& index, uint32_t treeOffset, const QueryRecord& record, TypeIndexIdFilter* filter);
    ~TypeIndexCursor() override;

    bool descend() override;
    bool ascend() override;
    bool next() override;
    MapQuery* createQuery() override;
    gfx::Rect cellRect() const override { return m_rect; }
    bool first() override;
    void reset() override;
    bool seek(const uint32_t* path, uint32_t depth) override;
    bool hasCurrent() const override { return m_mode != 0 && !m_frames.empty(); }

    uint32_t commonPrefix(const uint32_t* path, uint32_t depth) const;
    const std::vector<uint32_t>& path() const { return m_path; }
    uint32_t mode() const { return m_mode; }
    bool isLeaf() const { return !m_frames.empty() && m_frames.back().leaf; }
    bool isLast() const { return !m_frames.empty() && m_frames.back().last; }

private:
    void readHeader(os::BitReader& reader);
    void checkInside(uint64_t bit) const;

    std::vector<uint32_t> m_path;
    TypeIndex& m_index;
    uint32_t m_treeOffset = 0;
    os::OwnedPtr<os::InputStream> m_stream;
    uint64_t m_streamBits = 0;
    std::vector<TypeIndexFrame> m_frames;
    uint32_t m_mode = 0;
    uint32_t m_childOffsetBits = 0;
    uint32_t m_headerBits = 0;
    gfx::Rect m_rect;
    QueryRecord m_record;
    TypeIndexIdFilter* m_filter = nullptr;
    os::OwnedPtr<TypeIndexSource> m_source;
};
