#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/QueryRecord.h"
#include "map/own/ObjectRecords.h"
#include "map/own/TypeIndex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>

class Qm2Map;
class RefListCursor;
class SearchIndex;

// The map's search index (extra-table word +0), or null; the caller deletes it.
SearchIndex* openMapSearchIndex(Qm2Map& map);

// What a walk over the records of a grid cell hands each record that is not a filler.
class CellRecordSink {
public:
    enum Answer { goOn, endBlock, stop };
    virtual ~CellRecordSink() = default;
    virtual Answer record(uint32_t family, const DecodedRecord& record) = 0;
};

// Walks the blocks of the cell whose header lies at the position, kind 2 (parallelograms,
// then areas), 1 and 0, those whose bit (1 << kind) the mask has; lines and areas come
// through the record cache. False when the header cannot be read.
bool walkCellRecords(Qm2Map& map, uint64_t headerPosition, uint32_t level, uint32_t kindMask, CellRecordSink& sink);

// The point a reference or name record stands at: the point itself, the middle of a line,
// the label point of a polygon or parallelogram.
gfx::Point representativePoint(uint32_t family, const DecodedRecord& record);

// The objects of one grid cell that match a record, as a sorted reference list. Null when
// the map has no grid levels, the level is out of range or nothing matched; a set cancel
// flag ends the walk with what was found so far.
RefListCursor* buildCellCursor(Qm2Map& map, const QueryRecord& record, uint64_t headerPosition, uint32_t level);

// The matching objects of one grid cell.
class Qm2CellQuery : public MapQuery {
public:
    Qm2CellQuery(Qm2Map& map, const gfx::Rect& cell, uint64_t headerPosition, uint32_t level, uint32_t objectIdWord);
    ~Qm2CellQuery() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override { out = m_cell; }
    // Only clears the started flag: the cursor that handed out a reference may still hold
    // it, so the references live until the query restarts or is deleted.
    void reset() override { clearStarted(); }
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

private:
    gfx::Rect m_cell;
    Qm2Map& m_map;
    uint64_t m_headerPosition = 0;
    uint32_t m_level = 0;
    uint32_t m_objectIdWord = 0xFFFFFFFF;
    RefListCursor* m_cursor = nullptr;
};

// The cells of one grid level in rings of growing radius around the anchor, as cell queries.
class Qm2GridObjectSource : public ObjectSource {
public:
    // Rings that reach past the last cell grow by this many metres.
    static constexpr float ringMargin = 300.0f;

    Qm2GridObjectSource(Qm2Map& map, uint32_t level);
    ~Qm2GridObjectSource() override;

    // The anchor clamped into the map rectangle; the rings begin again at it.
    void start(int32_t x, int32_t y) override;
    void setRecord(const QueryRecord& record) override;
    // The cells whose distance lies in [inner, inner + step) become started queries in out;
    // answers the next inner radius (the nearest cell beyond, or 300 m further).
    float expand(float step, os::Vector<MapQuery*>& out) override;
    bool isExhausted() const override { return m_exhausted; }

    float innerRadius() const { return m_inner; }
    float outerRadius() const { return m_outer; }
    const gfx::Point& anchor() const { return m_anchor; }
    uint32_t queryCount() const { return m_queries.size(); }

private:
    gfx::Point m_anchor;
    float m_inner = 0;
    float m_outer = 0;
    bool m_exhausted = false;
    os::Vector<MapQuery*> m_queries;
    QueryRecord m_record;
    gfx::Rect m_mapRect;
    Qm2Map& m_map;
    uint32_t m_level = 0;
    uint32_t m_shift = 0;
    uint32_t m_objectIdWord = 0xFFFFFFFF;
};

// A nearest-first cursor over an object source, handed out as a map query.
class NearestCursorQuery : public MapQuery {
public:
    // Takes over the cursor.
    NearestCursorQuery(NearestObjectCursor* cursor, const QueryRecord& record);
    ~NearestCursorQuery() override;

    MapObjectRef* current() override { return m_cursor->current(); }
    bool next() override { return m_cursor->next() != nullptr; }
    void rectangle(gfx::Rect& out) override { out.setEmpty(); }
    void reset() override { clearStarted(); }
    // Rewinds the cursor to (x, y).
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    NearestObjectCursor& cursor() { return *m_cursor; }

private:
    os::OwnedPtr<NearestObjectCursor> m_cursor;
};

// The objects of the wanted types over the whole map, nearest first: one nearest-first
// cursor per type of the type index (or one over all objects), merged by distance.
class Qm2TypeMergeQuery : public MapQuery {
public:
    Qm2TypeMergeQuery(Qm2Map& map, const TypeIndexDescriptor& descriptor, const QueryRecord& record,
        bool singleSource);
    ~Qm2TypeMergeQuery() override;

    MapObjectRef* current() override;
    bool next() override;
    void rectangle(gfx::Rect& out) override { out = m_mapRect; }
    void reset() override;
    // False when the type index is missing or (single source) has no tree of all objects.
    bool start(int32_t x, int32_t y, const QueryRecord& record) override;
    uint32_t kind() const override { return 0; }

    uint32_t cursorCount() const { return m_cursors.size(); }

private:
    struct Pair {
        NearestObjectCursor* cursor = nullptr;
        // The kind and type of the cursor's objects; kind 4 for the tree of all objects.
        uint32_t kind = 4;
        uint16_t type = 0;
    };
    // Moves current to the nearest head of the cursors; false when none is left.
    bool advance();
    bool accepts(MapObjectRef& ref, uint32_t kind, uint16_t type);
    void dropCursor(uint32_t index);

    MapObjectRefPool::User m_poolUser;
    Qm2Map& m_map;
    TypeIndexDescriptor m_descriptor;
    gfx::Rect m_mapRect;
    bool m_wordStart = false;
    os::OwnedPtr<TypeIndex> m_index;
    bool m_singleSource = false;
    MapObjectRef* m_current = nullptr;
    uint32_t m_currentKind = 4;
    uint16_t m_currentType = 0;
    os::Vector<Pair> m_cursors;
};
