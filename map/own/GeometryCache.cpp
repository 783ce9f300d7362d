/*
 * Caches decoded point lists in a hash table with chained entries. Each entry names a run in the
 * shared 2D or 3D point vector by its start and count, and chains link entries by index, which
 * stays valid when the vector grows. An insert appends the points, then the entry, and then moves
 * the bucket head to it. The finds, inserts and release take the handler's guard; findEntry,
 * prepareInsert and emptyLocked rely on their caller holding it.
 */
#include "map/own/GeometryCache.h"

#include "map/own/OwnMapMemoryHandler.h"

#include <algorithm>

namespace {

constexpr uint32_t geometryCacheNone = 0xFFFFFFFF;

}

GeometryCache::GeometryCache(OwnMapMemoryHandler* handler)
    : m_handler(handler)
{
    if (m_buckets.resize(bucketCount))
        for (uint32_t& head : m_buckets)
            head = geometryCacheNone;
}

const GeometryCache::Entry* GeometryCache::findEntry(uint32_t key, bool is3D) const
{
    if (m_buckets.empty())
        return nullptr;
    for (uint32_t i = m_buckets[key & (bucketCount - 1)]; i != geometryCacheNone; i = m_entries[i].next) {
        // An entry answers only the form it was inserted in.
        if (m_entries[i].key == key)
            return m_entries[i].is3D == is3D ? &m_entries[i] : nullptr;
    }
    return nullptr;
}

bool GeometryCache::find2D(uint32_t key, gfx::Point* points, uint32_t& count, uint32_t& word, gfx::Rect* rect) const
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    const Entry* entry = findEntry(key, false);
    if (!entry)
        return false;
    // count comes in as the room in points and goes out as the stored count: with room for 4 of 10
    // points, 4 are copied and count becomes 10.
    if (points)
        std::copy_n(m_points2D.data() + entry->first, std::min(entry->count, count), points);
    count = entry->count;
    word = entry->word;
    if (rect)
        *rect = entry->rect;
    return true;
}

bool GeometryCache::find3D(uint32_t key, Point3D* points, uint32_t& count, uint32_t& word, gfx::Rect* rect) const
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    const Entry* entry = findEntry(key, true);
    if (!entry)
        return false;
    if (points)
        std::copy_n(m_points3D.data() + entry->first, std::min(entry->count, count), points);
    count = entry->count;
    word = entry->word;
    if (rect)
        *rect = entry->rect;
    return true;
}

bool GeometryCache::prepareInsert()
{
    const uint64_t used =
        36ull * m_entries.size() + 12ull * m_points3D.size() + 8ull * m_points2D.size();
    // The check comes before the new entry is added, so the total may stay above the budget until
    // the next insert; exactly 102,400 still keeps everything.
    if (used > budget)
        emptyLocked();
    // The buckets are missing after release or when an earlier allocation failed.
    if (m_buckets.empty()) {
        if (!m_buckets.resize(bucketCount))
            return false;
        for (uint32_t& head : m_buckets)
            head = geometryCacheNone;
    }
    return true;
}

void GeometryCache::insert2D(uint32_t key, uint32_t count, const gfx::Point* points, uint32_t word,
    const gfx::Rect& rect)
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (!prepareInsert())
        return;
    const uint32_t first = m_points2D.size();
    if (!m_points2D.append(points, count))
        return;
    uint32_t& head = m_buckets[key & (bucketCount - 1)];
    if (!m_entries.push_back(Entry{key, word, first, count, rect, head, false})) {
        // Takes the points back out, since no entry would refer to them.
        m_points2D.resize(first);
        return;
    }
    head = m_entries.size() - 1;
}

void GeometryCache::insert3D(uint32_t key, uint32_t count, const Point3D* points, uint32_t word,
    const gfx::Rect& rect)
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    if (!prepareInsert())
        return;
    const uint32_t first = m_points3D.size();
    if (!m_points3D.append(points, count))
        return;
    uint32_t& head = m_buckets[key & (bucketCount - 1)];
    if (!m_entries.push_back(Entry{key, word, first, count, rect, head, true})) {
        m_points3D.resize(first);
        return;
    }
    head = m_entries.size() - 1;
}

void GeometryCache::release()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    m_entries.freeBuffer();
    m_points2D.freeBuffer();
    m_points3D.freeBuffer();
    m_buckets.freeBuffer();
}

void GeometryCache::emptyLocked()
{
    m_entries.resize(0);
    m_points2D.resize(0);
    m_points3D.resize(0);
    for (uint32_t& head : m_buckets)
        head = geometryCacheNone;
}
