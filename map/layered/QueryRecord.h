#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/LatitudeCosineTable.h"
#include "map/layered/TaggedObject.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

class CharPattern;
class MapObjectRef;
class ObjectTypeSet;

// What a name query collects besides its objects: the letters that may follow the typed
// text, the alphabet they come from and a flag byte of its owner.
class QueryCollector {
public:
    os::Vector<char16_t> letters;
    os::Vector<char16_t> alphabet;
    uint8_t flag = 0;
    // The part of each matched name that the typed text covers, one per match.
    os::Vector<os::String> fragments;
};

// The parameters every map query carries; copied whole into each query and cursor.
class QueryRecord {
public:
    uint32_t scaleLevel = 0;
    // Non-zero: use the map's finest level.
    uint32_t finestFlag = 0;
    const ObjectTypeSet* types = nullptr;
    // Types whose objects are taken only when they have a name.
    const ObjectTypeSet* namedTypes = nullptr;
    const CharPattern* namePattern = nullptr;
    int32_t limit = -1;
    QueryCollector* fragmentCollector = nullptr;
    // Set by another thread to stop the query; null: never cancelled.
    const std::atomic<uint8_t>* cancelFlag = nullptr;
    // The objectId of every reference the query produces.
    uint32_t objectIdWord = 0xFFFFFFFF;
    gfx::Point anchor;
    // Written by the map that serves the query, also through a const record (the atlas
    // reads it back to retry a map that needs its sections).
    mutable uint32_t strategy = 0;

    // Everything but the scale level and the finest flag back to its start value.
    void reset();
    bool isCancelled() const { return cancelFlag && cancelFlag->load(std::memory_order_relaxed) != 0; }
};

// The point clamped into the rectangle; unlike gfx::Rect::clampPoint, to the minimum on an
// axis whose maximum lies below it.
inline gfx::Point clampedInto(const gfx::Rect& rect, const gfx::Point& point)
{
    gfx::Point clamped;
    clamped.x = std::clamp(point.x, rect.minX, std::max(rect.minX, rect.maxX));
    clamped.y = std::clamp(point.y, rect.minY, std::max(rect.minY, rect.maxY));
    return clamped;
}

// The distance in metres from the point to the rectangle: 0 inside or on the edge, else to
// the point clamped into it.
float distanceTo(const gfx::Rect& rect, const gfx::Point& point);
// The same, the cosines taken from a table; inline for the walks that measure every entry
// they read.
inline float distanceTo(const gfx::Rect& rect, const gfx::Point& point, const LatitudeCosineTable& cosines)
{
    const gfx::Point clamped = clampedInto(rect, point);
    return clamped == point ? 0 : cosines.distanceMetres(clamped, point);
}

// A query over one map with its result cursor. The tag word holds a distance as a float.
class MapQuery : public TaggedObject {
public:
    ~MapQuery() override;
    virtual MapObjectRef* current() = 0;
    virtual bool next() = 0;
    virtual void rectangle(gfx::Rect& out) = 0;
    // The record held inside the query, not a copy.
    virtual const QueryRecord& queryRecord() const { return m_record; }
    virtual gfx::Point anchor() const { return m_anchor; }
    virtual void reset() = 0;
    // Anchors the query at (x, y) and takes a copy of the record with that anchor.
    virtual bool start(int32_t x, int32_t y, const QueryRecord& record);
    virtual uint32_t kind() const = 0;

    // Only clears the started flag.
    void clearStarted() { m_started = false; }
    bool isStarted() const { return m_started; }

protected:
    bool m_started = false;
    QueryRecord m_record;
    gfx::Point m_anchor;
};
