/*
 * Delivers map object results in sorted, concatenated or merged order. All the iterators share one
 * protocol: current reads without moving on and next steps, while a user of the reference pool is
 * held for as long as the iterator lives. The concatenating and merging ones own their sources and
 * drop them once exhausted. The merge compares the sources' current results, skips duplicates, and
 * may rewrite the position and description of the references it unites.
 */
#include "map/search/ObjectResultIterators.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"

#include <algorithm>

ObjectResultIterator::ObjectResultIterator() { MapObjectRefPool::instance().addUser(); }

ObjectResultIterator::~ObjectResultIterator() { MapObjectRefPool::instance().removeUser(); }

SortedObjectIterator::SortedObjectIterator(bool sort, const gfx::Point& reference)
    : m_reference(reference)
    , m_sort(sort)
{
}

// A null reference also answers false. Items appended after the first read stay at the end
// unsorted, because the sort runs once.
bool SortedObjectIterator::append(MapObjectRef* ref)
{
    m_cursor = 0;
    return ref && m_refs.push_back(ref);
}

MapObjectRef* SortedObjectIterator::current()
{
    if (m_sort) {
        // Cleared before sorting so later reads keep the order and the cursor stays meaningful.
        m_sort = false;
        const os::String none;
        const auto nameOf = [&none](const MapObjectRef* ref) -> const os::String& {
            // A reference without a description sorts as if its name were empty, ahead of the
            // named ones.
            const FoundObject* info = ref->storedInfo();
            return info ? info->name : none;
        };
        std::sort(m_refs.begin(), m_refs.end(), [&](const MapObjectRef* a, const MapObjectRef* b) {
            const int byName = nameOf(a).compare(nameOf(b));
            if (byName != 0)
                return byName < 0;
            return MapMetrics::distanceMetres(a->position, m_reference)
                < MapMetrics::distanceMetres(b->position, m_reference);
        });
    }
    return m_cursor < m_refs.size() ? m_refs[m_cursor] : nullptr;
}

MapObjectRef* SortedObjectIterator::next()
{
    // Going through current makes sure the sort has happened before the cursor moves. Calling next
    // first therefore skips the first result and gives the second.
    if (current() == nullptr)
        return nullptr;
    ++m_cursor;
    return current();
}

void ObjectConcatIterator::add(ObjectResultIterator* source)
{
    if (source)
        m_sources.emplace_back(source);
}

MapObjectRef* ObjectConcatIterator::current() { return m_current ? m_current : next(); }

MapObjectRef* ObjectConcatIterator::next()
{
    if (m_sources.empty())
        return m_current = nullptr;
    // With no current result yet, the front source is not stepped but read through current below,
    // so its first result is not lost.
    if (m_current) {
        m_current = m_sources.front()->next();
        if (m_current)
            return m_current;
    }
    while (!m_sources.empty()) {
        // The following source has not been moved yet, so its current result is the one due;
        // sources with nothing to give are deleted on the way.
        if ((m_current = m_sources.front()->current()))
            return m_current;
        m_sources.erase(m_sources.begin());
    }
    return m_current = nullptr;
}

ObjectTextComparator::~ObjectTextComparator() = default;

namespace {

// A reference without a description is treated as having a default one, shared by all such
// references.
const FoundObject& infoOf(const MapObjectRef& ref)
{
    static const FoundObject none;
    const FoundObject* info = ref.storedInfo();
    return info ? *info : none;
}

// The nearest coordinates of two closed intervals: equal where they overlap.
void nearestOnAxis(int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax, int32_t& a, int32_t& b)
{
    // The intervals 10 to 20 and 50 to 60 give 20 and 50.
    if (aMax < bMin) {
        a = aMax;
        b = bMin;
    } else if (bMax < aMin) {
        a = aMin;
        b = bMax;
    } else {
        a = b = std::max(aMin, bMin);
    }
}

}

ObjectMergeIterator::ObjectMergeIterator(const ObjectTextComparator& comparator, uint8_t mode,
    const gfx::Point& reference)
    : m_comparator(comparator)
    , m_mode(mode)
    , m_reference(reference)
{
}

void ObjectMergeIterator::add(ObjectResultIterator* source)
{
    if (!source)
        return;
    m_sources.emplace_back(source);
    m_exhausted.push_back(false);
}

// With the corner at (10, 10) and the centre at (30, 20), the far point is (50, 30), so the box
// runs from (10, 10) to (50, 30). The sums are made unsigned so that they wrap instead of
// overflowing a signed value.
gfx::Rect ObjectMergeIterator::objectBox(const FoundObject& info)
{
    gfx::Rect box;
    box.setEmpty();
    gfx::Rect::extend(box, info.labelPoint);
    gfx::Rect::extend(box, info.firstPoint);
    const gfx::Point far{int32_t(uint32_t(info.labelPoint.x) + uint32_t(box.width())),
        int32_t(uint32_t(info.labelPoint.y) + uint32_t(box.height()))};
    gfx::Rect::extend(box, far);
    return box;
}

float ObjectMergeIterator::rectDistanceMetres(const gfx::Rect& a, const gfx::Rect& b)
{
    if (gfx::Rect::intersectsInclusive(a, b))
        return 0.0f;
    gfx::Point pa;
    gfx::Point pb;
    nearestOnAxis(a.minX, a.maxX, b.minX, b.maxX, pa.x, pb.x);
    nearestOnAxis(a.minY, a.maxY, b.minY, b.maxY, pa.y, pb.y);
    return MapMetrics::distanceMetres(pa, pb);
}

// Works on a copy of the description, since infoOf may return the shared default one. Storing
// corner and centre is what lets objectBox derive the box again later.
void ObjectMergeIterator::setBox(MapObjectRef& ref, const gfx::Rect& box)
{
    const gfx::Point centre{box.centerX(), box.centerY()};
    ref.position = centre;
    FoundObject info = infoOf(ref);
    info.firstPoint = {box.minX, box.minY};
    info.labelPoint = centre;
    ref.setInfo(info);
}

// Marks instead of erasing, because next is still walking the sources by index.
void ObjectMergeIterator::advance(size_t index)
{
    if (!m_exhausted[index] && !m_sources[index]->next())
        m_exhausted[index] = true;
}

MapObjectRef* ObjectMergeIterator::current()
{
    // m_started separates "not read yet" from "at the end", where m_current is null as well and
    // must stay so.
    if (!m_started)
        return next();
    return m_current;
}

// One pass over the sources' current results picks the least. A duplicate that loses has its
// source moved on at once, so it never comes out; a result that is merely later stays current in
// its source for the next call. This needs each source to be in the comparator's order already.
MapObjectRef* ObjectMergeIterator::next()
{
    m_started = true;
    m_current = nullptr;
    MapObjectRef* best = nullptr;
    size_t bestSource = 0;
    for (size_t i = 0; i < m_sources.size(); ++i) {
        MapObjectRef* ref = m_exhausted[i] ? nullptr : m_sources[i]->current();
        if (!ref) {
            m_exhausted[i] = true;
            continue;
        }
        if (!best) {
            best = ref;
            bestSource = i;
            continue;
        }
        const FoundObject& info = infoOf(*ref);
        const FoundObject& bestInfo = infoOf(*best);
        const int byText = m_comparator.compare(info.street, bestInfo.street);
        if (byText != 0) {
            if (byText < 0) {
                best = ref;
                bestSource = i;
            }
            continue;
        }
        if (info.levelShift != bestInfo.levelShift) {
            // The larger level shift wins. If the newcomer wins, the former best is the duplicate,
            // and its source has to move on before bestSource changes.
            if (bestInfo.levelShift < info.levelShift) {
                advance(bestSource);
                best = ref;
                bestSource = i;
            } else {
                advance(i);
            }
            continue;
        }
        if (m_mode == nearDuplicates) {
            gfx::Rect united = objectBox(bestInfo);
            const gfx::Rect box = objectBox(info);
            // Boxes 150 m apart are united and the newcomer is dropped, the best one keeping the
            // united box for comparisons with later sources. At 250 m both remain, and the one
            // nearer the reference point comes out first.
            if (rectDistanceMetres(united, box) < sameObjectMetres) {
                gfx::Rect::extendByRect(united, box);
                setBox(*best, united);
                setBox(*ref, united);
                advance(i);
            } else if (MapMetrics::distanceMetres(ref->position, m_reference)
                < MapMetrics::distanceMetres(best->position, m_reference)) {
                best = ref;
                bestSource = i;
            }
            continue;
        }
        const int byDisplay = info.displayName.compare(bestInfo.displayName);
        if (byDisplay < 0) {
            best = ref;
            bestSource = i;
        } else if (byDisplay == 0) {
            advance(i);
        }
    }
    // The winner's source moves on before the winner is returned, so on the next call all sources
    // already stand at their next candidates.
    if (best)
        advance(bestSource);
    // Going backwards keeps the indices still to be visited valid while erasing from both parallel
    // vectors.
    for (size_t i = m_sources.size(); i-- > 0;) {
        if (m_exhausted[i]) {
            m_sources.erase(m_sources.begin() + ptrdiff_t(i));
            m_exhausted.erase(m_exhausted.begin() + ptrdiff_t(i));
        }
    }
    return m_current = best;
}
