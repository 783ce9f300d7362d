#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/RoadElement.h"
#include "os/core/Vector.h"

#include <cstdint>

class OwnMapMemoryHandler;

// Decoded road geometry (2D or 3D point lists) by record key, within a budget of 102,400
// weighted bytes: 36 per entry, 12 per 3D point and 8 per 2D point. When an insert finds
// the budget exceeded the whole cache starts over.
class GeometryCache {
public:
    using Point3D = RoadElement::Point3D;
    static constexpr uint32_t bucketCount = 1024;
    static constexpr uint64_t budget = 102400;

    explicit GeometryCache(OwnMapMemoryHandler* handler = nullptr);

    // Copies min(stored, count) points when points is given, then sets count to the
    // stored count, the word and the rectangle when asked.
    bool find2D(uint32_t key, gfx::Point* points, uint32_t& count, uint32_t& word, gfx::Rect* rect) const;
    bool find3D(uint32_t key, Point3D* points, uint32_t& count, uint32_t& word, gfx::Rect* rect) const;
    void insert2D(uint32_t key, uint32_t count, const gfx::Point* points, uint32_t word, const gfx::Rect& rect);
    void insert3D(uint32_t key, uint32_t count, const Point3D* points, uint32_t word, const gfx::Rect& rect);
    // Empties the cache and frees its storage; the buckets come back on the next insert.
    void release();

    uint32_t entryCount() const { return m_entries.size(); }
    uint32_t pointCount2D() const { return m_points2D.size(); }
    uint32_t pointCount3D() const { return m_points3D.size(); }

private:
    struct Entry {
        uint32_t key = 0;
        uint32_t word = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        gfx::Rect rect;
        uint32_t next = 0;
        bool is3D = false;
    };

    const Entry* findEntry(uint32_t key, bool is3D) const;
    bool prepareInsert();
    void emptyLocked();

    OwnMapMemoryHandler* m_handler;
    os::Vector<uint32_t> m_buckets;
    os::Vector<Entry> m_entries;
    os::Vector<gfx::Point> m_points2D;
    os::Vector<Point3D> m_points3D;
};
