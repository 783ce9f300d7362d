/*
 * Turns clipped area outlines into rings of points and joins rings of the same object and name
 * where their horizontal or vertical edges share a stretch. add() builds a piece and tries to join
 * it to a stored one; mergeTouching() later joins stored pieces with one another. A join splices
 * one ring into the other and empties the donor, and mergeTouching() drops the emptied pieces once
 * its joins are done. The edge lists hold indices into the points, so a change to the points has
 * to be followed by rebuildEdges().
 */
#include "render/labels/AreaLabels.h"

#include "render/geometry/PlaneGeometry.h"
#include "render/labels/RoadNames.h"

#include <algorithm>
#include <cstdlib>

namespace render {

namespace {

bool areaSharesAxis(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    // Also true for a spike that runs back on itself, such as x = 0, 10, 4 in one row, which lets
    // removeAxisRuns() cut it.
    return (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y);
}

// On one straight line, axis-parallel or not; such a middle point adds no area.
bool areaPointsCollinear(const gfx::Point& a, const gfx::Point& b, const gfx::Point& c)
{
    // Coordinate differences can need 33 bits, so their products can pass 64 bits and are taken in
    // 128.
    const __int128 cross = __int128(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) -
                           __int128(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    return cross == 0;
}

// Whether two stretches [a, a + da] and [b, b + db] overlap by more than an end point.
bool areaStretchesOverlap(int64_t a, int64_t da, int64_t b, int64_t db)
{
    // da and db may be negative, as edges run either way. Stretches that share more than a point
    // span less than their added lengths: 0..10 and 8..20 span 20 against 22, while 0..10 and
    // 10..20 span 20 against 20 and do not count.
    const int64_t high = std::max({a, a + da, b, b + db});
    const int64_t low = std::min({a, a + da, b, b + db});
    return high - low < std::llabs(da) + std::llabs(db);
}

int64_t areaOfBounds(const AreaPiece& piece)
{
    return (int64_t(piece.bounds.maxX) - piece.bounds.minX) * (int64_t(piece.bounds.maxY) - piece.bounds.minY);
}

}  // namespace

AreaPiece::AreaPiece(const gfx::Point* outline, uint32_t n, uint32_t id, const os::String& text)
    : objectId(id)
    , name(text)
{
    // An outline that closes on its first point is read without the repeat.
    while (n > 1 && outline[n - 1] == outline[0])
        --n;
    if (n == 0)
        return;
    bounds = gfx::Rect{outline[0].x, outline[0].y, outline[0].x, outline[0].y};
    // Clockwise outlines are read from the back so that pieces share one winding. Two neighbours
    // then run along a shared edge in opposite directions, which joinAt() relies on when it
    // splices the rings.
    const bool backwards = isPolygonClockwise(outline, int32_t(n));
    auto pointAt = [&](uint32_t k) { return backwards ? outline[n - 1 - k] : outline[k]; };
    // Starts as the raw last point, so the first point is judged against its closing neighbour;
    // from then on it is the last kept point.
    gfx::Point prev = pointAt(n - 1);
    for (uint32_t k = 0; k < n; ++k) {
        const gfx::Point p = pointAt(k);
        const gfx::Point next = pointAt((k + 1) % n);
        if (p == next || p == prev || areaPointsCollinear(prev, p, next))
            continue;
        if (!points.empty()) {
            // The size is read before p is pushed, so the index is that of the previous kept
            // point, where the edge starts.
            if (p.x == prev.x)
                verticalEdges.push_back(points.size() - 1);
            if (p.y == prev.y)
                horizontalEdges.push_back(points.size() - 1);
        }
        points.push_back(p);
        gfx::Rect::extend(bounds, p);
        prev = p;
    }
    if (points.size() < 3) {
        points.resize(0);
        verticalEdges.resize(0);
        horizontalEdges.resize(0);
    }
}

void AreaPiece::rebuildEdges()
{
    verticalEdges.resize(0);
    horizontalEdges.resize(0);
    if (points.empty())
        return;
    bounds = gfx::Rect{points[0].x, points[0].y, points[0].x, points[0].y};
    uint32_t i = 0;
    while (i < points.size()) {
        const uint32_t j = i + 1 == points.size() ? 0 : i + 1;
        // The successor stays and i is not advanced, because the next point has moved into this
        // slot. The size test keeps a single point from being compared with itself and erased.
        if (points.size() > 1 && points[i] == points[j]) {
            points.erase(i);
            continue;
        }
        if (points[i].x == points[j].x)
            verticalEdges.push_back(i);
        if (points[i].y == points[j].y)
            horizontalEdges.push_back(i);
        gfx::Rect::extend(bounds, points[i]);
        ++i;
    }
}

void AreaPiece::removeAxisRuns()
{
    uint32_t i = 0;
    // The indices wrap, so the windows across the closing edge are tested too.
    while (points.size() >= 3 && i <= points.size()) {
        const uint32_t n = points.size();
        const gfx::Point a = points[i % n], b = points[(i + 1) % n], c = points[(i + 2) % n];
        if (!areaSharesAxis(a, b, c)) {
            ++i;
            continue;
        }
        points.erase((i + 1) % n);
        // With a == c, b was the tip of a spike. Erasing b leaves two points on one spot, so c
        // goes as well.
        if (a == c && points.size() >= 2) {
            // The point that follows a now is the spike's far end.
            const uint32_t aAt = (i + 1) % n > i % n ? i % n : (i % n) - 1;
            points.erase((aAt + 1) % points.size());
        }
        // The window one step back now has a new third point and must be tested again.
        if (i > 0)
            --i;
    }
    // Fewer than three points leave no outline.
    if (points.size() < 3)
        points.resize(0);
    // The erasures have shifted the indices and changed the shape, so the edge lists, the bounds
    // and the cached centroid are all out of date.
    rebuildEdges();
    centroidX = centroidY = noPoint;
}

void AreaPiece::joinAt(uint32_t kA, AreaPiece& other, uint32_t kB)
{
    const uint32_t nA = points.size(), nB = other.points.size();
    os::Vector<gfx::Point> list;
    // The other ring, from the end of its shared edge round to that edge's start, goes between the
    // ends of edge kA. For squares x 0..10 and 10..20 of equal height, both border points are
    // dropped as repeats, the two far corners go in, and removeAxisRuns() leaves a rectangle x
    // 0..20.
    for (uint32_t k = 0; k < nB; ++k)
        list.push_back(other.points[(kB + 1 + k) % nB]);
    if (!list.empty() && list[0] == points[kA])
        list.erase(0);
    if (!list.empty() && list.back() == points[(kA + 1) % nA])
        list.popBack();
    insertPoints(points, (kA + 1) % nA, list.data(), 0, list.size());
    other.points.resize(0);
    other.verticalEdges.resize(0);
    other.horizontalEdges.resize(0);
    removeAxisRuns();
}

bool AreaPiece::mergeFrom(AreaPiece& b)
{
    // The inclusive test matters, since pieces that only touch have boxes sharing no more than a
    // line.
    if (isEmpty() || b.isEmpty() || !gfx::Rect::intersectsInclusive(bounds, b.bounds))
        return false;
    const uint32_t nA = points.size(), nB = b.points.size();
    // Horizontal edges first, then vertical ones: the same line and an overlap along it.
    for (const bool horizontal : {true, false}) {
        const os::Vector<uint32_t>& edgesA = horizontal ? horizontalEdges : verticalEdges;
        const os::Vector<uint32_t>& edgesB = horizontal ? b.horizontalEdges : b.verticalEdges;
        auto along = [horizontal](const gfx::Point& p) { return int64_t(horizontal ? p.x : p.y); };
        auto across = [horizontal](const gfx::Point& p) { return horizontal ? p.y : p.x; };
        for (uint32_t ea : edgesA) {
            const gfx::Point& a0 = points[ea];
            const int64_t dA = along(points[(ea + 1) % nA]) - along(a0);
            for (uint32_t eb : edgesB) {
                const gfx::Point& b0 = b.points[eb];
                const int64_t dB = along(b.points[(eb + 1) % nB]) - along(b0);
                if (across(a0) == across(b0) && areaStretchesOverlap(along(a0), dA, along(b0), dB)) {
                    // The search must end here: joinAt() has changed both rings and the edge lists
                    // being looped over.
                    joinAt(ea, b, eb);
                    return true;
                }
            }
        }
    }
    return false;
}

gfx::Point AreaPiece::centroid()
{
    if (centroidX != noPoint || centroidY != noPoint)
        return gfx::Point{centroidX, centroidY};
    const uint32_t n = points.size();
    if (n < 2)
        return gfx::Point{noPoint, noPoint};
    const int64_t extent = std::max(int64_t(bounds.maxX) - bounds.minX, int64_t(bounds.maxY) - bounds.minY);
    // Wide pieces are summed in coarser units, which makes the result a whole number of s away
    // from p0.
    const int64_t s = extent < 65535 ? 1 : extent < 0xFFFFFF ? 256 : 1024;
    const gfx::Point p0 = points[0];
    // The sums of pieces as wide as the map can pass 64 bits even scaled; they are held
    // in 128 bits, which gives the same result wherever 64 bits would have held them.
    __int128 area = 0, sx = 0, sy = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const gfx::Point& prev = points[i == 0 ? n - 1 : i - 1];
        const gfx::Point& cur = points[i];
        const int64_t ax = int64_t(prev.x) - p0.x, ay = int64_t(prev.y) - p0.y;
        const int64_t bx = int64_t(cur.x) - p0.x, by = int64_t(cur.y) - p0.y;
        // c is twice the signed area of the triangle p0, prev, cur, hence the 3 * area below. A
        // square 0..10 gives area 200 and sx 3000, so x = 3000 / 600 = 5. The winding's sign
        // cancels in the division.
        const __int128 c = (__int128(by) * ax - __int128(ay) * bx) / (s * s);
        area += c;
        sx += c * ((ax + bx) / s);
        sy += c * ((ay + by) / s);
    }
    if (area == 0)
        return gfx::Point{noPoint, noPoint};
    centroidX = int32_t(p0.x + int64_t(sx / (3 * area)) * s);
    centroidY = int32_t(p0.y + int64_t(sy / (3 * area)) * s);
    return gfx::Point{centroidX, centroidY};
}

bool AreaLabelStore::add(const gfx::Point* outline, uint32_t count, uint32_t objectId, const os::String& name)
{
    os::OwnedPtr<AreaPiece> piece(new AreaPiece(outline, count, objectId, name));
    if (piece->isEmpty())
        return false;
    bool known = false;
    for (os::OwnedPtr<AreaPiece>& existing : pieces) {
        if (existing->objectId != objectId || !(existing->name == name))
            continue;
        // Another piece of this object and name exists, so no new record is reported even if the
        // two do not touch.
        known = true;
        if (existing->mergeFrom(*piece))
            return false;
    }
    pieces.push_back(std::move(piece));
    if (known)
        return false;
    // An object with two names is listed twice; the second round in mergeTouching() finds the
    // joined pieces already empty, and mergeFrom() refuses those.
    objectIds.push_back(objectId);
    return true;
}

void AreaLabelStore::mergeTouching()
{
    for (uint32_t id : objectIds) {
        scratch.resize(0);
        for (os::OwnedPtr<AreaPiece>& piece : pieces)
            if (piece->objectId == id)
                scratch.push_back(piece.get());
        for (uint32_t i = 0; i < scratch.size(); ++i) {
            uint32_t j = i + 1;
            while (j < scratch.size()) {
                // Pieces of one object under another name stay apart.
                if (scratch[i]->name == scratch[j]->name &&
                    gfx::Rect::intersectsInclusive(scratch[i]->bounds, scratch[j]->bounds) &&
                    scratch[i]->mergeFrom(*scratch[j]))
                    scratch.erase(j);
                else
                    ++j;
            }
        }
    }
    // scratch holds bare pointers into pieces, so emptied pieces are erased only after the joining
    // is over and scratch is cleared.
    scratch.resize(0);
    uint32_t i = 0;
    while (i < pieces.size()) {
        if (pieces[i]->points.empty())
            pieces.erase(i);
        else
            ++i;
    }
}

void AreaLabelStore::piecesOf(uint32_t objectId, os::Vector<AreaPiece*>& out) const
{
    out.resize(0);
    for (const os::OwnedPtr<AreaPiece>& piece : pieces)
        if (piece->objectId == objectId)
            out.push_back(piece.get());
    // The pointers stay owned by the store and end with its pieces. Equal boxes keep the order of
    // the store.
    std::stable_sort(out.begin(), out.end(),
                     [](const AreaPiece* a, const AreaPiece* b) { return areaOfBounds(*a) < areaOfBounds(*b); });
}

void AreaLabelStore::clear()
{
    pieces.resize(0);
    objectIds.resize(0);
    scratch.resize(0);
}

}  // namespace render
