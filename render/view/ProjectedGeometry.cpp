/*
 * Turns map geometry into screen pixels and builds derived map shapes such as offset lines,
 * arrowheads and bars. A tilted view first cuts the points to a range of depths and then projects
 * what is left, a globe view drops points that are out of sight, and a flat view takes short paths
 * that project whole arrays at once. Results go into a caller's array or vector, or into the
 * screen pool of a point range, which remembers that it has been projected. The clipping and
 * projecting steps share per-thread scratch buffers, so data in one of them lasts only until the
 * next call that uses the same buffer. The offset and shape functions work in map units,
 * correcting x by the cosine at the view centre, and do not project.
 */
#include "render/view/ProjectedGeometry.h"

#include "os/core/FastMath.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Values outside 32 bits stick at the nearest limit, so an overflowing coordinate stays on its own
// side of the map instead of wrapping to the opposite sign.
int32_t projectedSaturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int64_t projectedAbs(int64_t v)
{
    return v < 0 ? -v : v;
}

// The scratch buffers only grow: to the larger of the request and twice their size.
template <typename T>
T* scratchOf(std::vector<T>& buffer, size_t n)
{
    // Old contents stay in place, so a caller must write each element before reading it. A later,
    // larger request on the same buffer may move the storage and end the use of earlier pointers.
    if (buffer.size() < n)
        buffer.resize(std::max(n, buffer.size() * 2));
    return buffer.data();
}

// A point in the frame of the rotated view: depth runs along the view direction on the ground,
// across runs at right angles to it, and height is what the point's z adds to its depth.
struct DepthAcross {
    int64_t depth;
    int64_t across;
    int64_t height;
};

thread_local std::vector<DepthAcross> depthScratch;
// The between buffers hold the result of the near cut while the far cut reads it, and the out
// buffers hold the finished clip. They must stay separate, because the second cut reads one while
// writing the other.
thread_local std::vector<gfx::Point> planeClipBetween;
thread_local std::vector<gfx::Point> planeClipOut;
thread_local std::vector<gfx::MapPoint> mapClipBetween;
thread_local std::vector<gfx::MapPoint> mapClipOut;
thread_local std::vector<gfx::Point> rangeSource;
thread_local std::vector<int32_t> rangeHeights;
thread_local std::vector<gfx::Point> rangeScreen;
thread_local std::vector<gfx::Point> globeScratch;

// Whether p points into the storage of vector, which a resize may move.
bool liesIn(const os::Vector<gfx::Point>& vector, const gfx::Point* p)
{
    // The test spans the capacity and not the size, because projectShape has already set the size
    // of its output to 0 when it asks.
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(vector.data());
    return vector.data() && at >= begin && at < begin + uintptr_t(vector.capacity()) * sizeof(gfx::Point);
}

// Rotates the ground offset of a point into depth and across. The view's sines and cosines carry
// 10 fraction bits, hence the shift: with rotationCos 1024 and rotationSin 0, depth is gy and
// across is gx.
DepthAcross depthOf(const MapView& view, int32_t x, int32_t y, int32_t z)
{
    int32_t gx, gy;
    view.groundOffset({x, y}, gx, gy);
    DepthAcross d;
    d.depth = (int64_t(gy) * view.rotationCos + int64_t(gx) * view.rotationSin) >> 10;
    d.across = (int64_t(gx) * view.rotationCos - int64_t(gy) * view.rotationSin) >> 10;
    d.height = z != 0 ? (int64_t(z) * view.tiltCos) >> 10 : 0;
    return d;
}

// Undoes the rotation of depthOf by applying the transposed matrix, which is its inverse as long
// as the sine and cosine belong to one angle. The two functions must change together, or clipped
// points would land off their line.
gfx::Point fromDepthAcross(const MapView& view, int64_t depth, int64_t across)
{
    int64_t gx = (depth * view.rotationSin + across * view.rotationCos) >> 10;
    int64_t gy = (depth * view.rotationCos - across * view.rotationSin) >> 10;
    return view.fromGroundOffset(projectedSaturate(gx), projectedSaturate(gy));
}

// These overloads let the clipping templates treat plane points as points at height 0.
int32_t heightOf(const gfx::Point&) { return 0; }
int32_t heightOf(const gfx::MapPoint& p) { return p.z; }

// Gives the point where the edge from a to b meets the depth limit. keptB tells which end lies on
// the side that is kept; only the version with heights uses it.
template <typename P>
P makeCrossing(const MapView& view, const P& a, const P& b, const DepthAcross& da, const DepthAcross& db,
               int64_t limit, bool keptB);

template <>
gfx::Point makeCrossing(const MapView& view, const gfx::Point&, const gfx::Point&, const DepthAcross& da,
                        const DepthAcross& db, int64_t limit, bool)
{
    int64_t across = db.across;
    // Linear interpolation along the edge: from depth 0, across 0 to depth 100, across 50, a limit
    // of 40 gives across 20. The product is formed in 128 bits because two large 64-bit
    // differences may not fit in 64. Equal depths would divide by zero, so they take the across of
    // b.
    if (db.depth != da.depth)
        across = da.across + int64_t(__int128(limit - da.depth) * (db.across - da.across) / (db.depth - da.depth));
    return fromDepthAcross(view, limit, across);
}

template <>
gfx::MapPoint makeCrossing(const MapView& view, const gfx::MapPoint& a, const gfx::MapPoint& b,
                           const DepthAcross& da, const DepthAcross& db, int64_t limit, bool keptB)
{
    // The cut is made on depth plus height, the same sum the inside test uses, so that both agree
    // on which edges cross.
    int64_t ra = da.depth + da.height, rb = db.depth + db.height;
    int64_t across = db.across;
    if (rb != ra)
        across = da.across + int64_t(__int128(limit - ra) * (db.across - da.across) / (rb - ra));
    // The ground depth is the limit less the height of the kept end, so that with that height
    // added the crossing lies on the limit again: a limit of 100 and a kept height of 30 give
    // ground depth 70.
    int64_t groundDepth = limit - (keptB ? db.height : da.height);
    gfx::Point c = fromDepthAcross(view, groundDepth, across);
    int32_t z = 0;
    // An edge that lies on the ground at both ends skips the distance work and keeps z 0.
    if (a.z != 0 || b.z != 0) {
        int32_t cos = view.cosCenterLat;
        auto distance = [cos](const gfx::Point& p, const gfx::Point& q) {
            // East-west distance is shortened by the cosine at the centre, which has 15 fraction
            // bits, so the z ratio compares ground lengths.
            int64_t dx = (int64_t(q.x) - p.x) * cos / 32768, dy = int64_t(q.y) - p.y;
            return int64_t(os::hypot(projectedSaturate(dx), projectedSaturate(dy)));
        };
        int64_t whole = distance(a.point(), b.point());
        // z follows the share of the ground distance already covered: from z 0 to z 80, a crossing
        // a quarter of the way along gets 20. Ends at the same place have no such share, and the z
        // of b is taken.
        z = whole == 0 ? b.z : projectedSaturate(a.z + (int64_t(b.z) - a.z) * distance(a.point(), c) / whole);
    }
    return {c.x, c.y, z};
}

// Cuts a line or ring at one depth, keeping either the far side, limit included, or the near side,
// limit excluded. Each point is compared with its predecessor: a change of side yields a crossing,
// and a point on the kept side is copied. Points beyond capacity are dropped, and out must not
// overlap points, since one input point can produce two outputs.
template <typename P>
int32_t clipAtDepthOf(const MapView& view, const P* points, int32_t n, P* out, int32_t capacity, bool closed,
                      int64_t limit, bool keepFar)
{
    if (!points || n <= 0 || capacity <= 0)
        return 0;
    DepthAcross* d = scratchOf(depthScratch, size_t(n));
    for (int32_t i = 0; i < n; ++i)
        d[i] = depthOf(view, points[i].x, points[i].y, heightOf(points[i]));
    auto inside = [&](int32_t i) {
        int64_t depth = d[i].depth + d[i].height;
        return keepFar ? depth >= limit : depth < limit;
    };
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A ring pairs its first point with its last one. An open line pairs the first point with
        // itself, which can't change side, so no crossing arises there.
        int32_t j = i > 0 ? i - 1 : (closed ? n - 1 : i);
        bool in = inside(i), previousIn = inside(j);
        // The crossing goes out before the point because it lies earlier on the edge. An open line
        // with depths 10 and 30, a limit of 20 and keepFar set gives the crossing at 20 and then
        // the second point.
        if (in != previousIn && count < capacity)
            out[count++] = makeCrossing(view, points[j], points[i], d[j], d[i], limit, in);
        if (in && count < capacity)
            out[count++] = points[i];
    }
    return count;
}

// Keeps depths from nearLimit up to but not including the view's far distance. A first pass finds
// which limits are crossed, so that the common cases cost a copy or a single cut; only a shape
// that passes both limits is cut twice.
template <typename P>
int32_t clipToDepthRangeOf(const MapView& view, const P* points, int32_t n, P* out, int32_t capacity, bool closed,
                           std::vector<P>& between, int64_t nearLimit)
{
    if (!points || n <= 0 || capacity <= 0)
        return 0;
    int64_t farLimit = view.farDistance;
    bool nearCrossed = false, farCrossed = false;
    for (int32_t i = 0; i < n; ++i) {
        DepthAcross d = depthOf(view, points[i].x, points[i].y, heightOf(points[i]));
        int64_t depth = d.depth + d.height;
        nearCrossed |= depth < nearLimit;
        farCrossed |= depth >= farLimit;
    }
    // Nothing to cut: the points are copied unchanged, up to capacity.
    if (!nearCrossed && !farCrossed) {
        int32_t count = std::min(n, capacity);
        std::copy(points, points + count, out);
        return count;
    }
    if (!farCrossed)
        return clipAtDepthOf(view, points, n, out, capacity, closed, nearLimit, true);
    if (!nearCrossed)
        return clipAtDepthOf(view, points, n, out, capacity, closed, farLimit, false);
    // The near cut goes into between and the far cut reads from it. Both cuts refill depthScratch,
    // which works because the first has finished with it before the second starts.
    P* middle = scratchOf(between, size_t(capacity));
    int32_t m = clipAtDepthOf(view, points, n, middle, capacity, closed, nearLimit, true);
    return clipAtDepthOf(view, middle, m, out, capacity, closed, farLimit, false);
}

// Appends a screen point unless it repeats the last one.
void storeOnce(std::vector<gfx::Point>& out, const gfx::Point& p)
{
    if (out.empty() || !(out.back() == p))
        out.push_back(p);
}

// Walks a line or ring over the globe in short steps, so that it bends with the surface and its
// passage out of sight is found to within one step. Where the line goes behind the globe and comes
// back, the gap is closed with an arc along the rim. The divisors shrink the stored pixels; area
// marks shapes that need the arc even when both ends meet the rim at one angle.
struct GlobeWalk {
    const MapView& view;
    int32_t divX = 1, divY = 1;
    bool area = false;

    gfx::Point scaled(const gfx::Point& p) const { return {p.x / divX, p.y / divY}; }
    gfx::Point unscaled(const gfx::Point& p) const { return {p.x * divX, p.y * divY}; }

    // The map length of about ten pixels at the view's scale, and at least 1, since it is used as
    // a divisor. With 6400 units over 64 pixels the step is 1000.
    int64_t step() const { return std::max<int64_t>(1, int64_t(view.units) * 10 / std::max(1, view.pixels)); }
    int32_t radius() const
    {
        return view.units <= 0 ? 0 : projectedSaturate((int64_t(view.pixels) << 30) / view.units);
    }

    // The arc from the exit point to the new one, written over the new point's slot.
    void joinAlongRim(std::vector<gfx::Point>& out, size_t exitIndex, const gfx::Point& fresh, int64_t hiddenSteps)
    {
        // Stored area points are already divided, so they are multiplied back before their angle
        // around the undivided pixel centre is taken. The exit point is copied here because the
        // pop below may remove its slot, when the new point fell on the same scaled pixel.
        gfx::Point exitPoint = area ? unscaled(out[exitIndex]) : out[exitIndex];
        gfx::Point freshPoint = area ? unscaled(fresh) : fresh;
        int32_t aNew, aExit;
        rimAngles(view, freshPoint, exitPoint, aNew, aExit);
        int64_t span;
        // Unequal angles give the shorter way round the rim. Equal ones leave the arc open: it may
        // be nothing or a long way round. An area then goes by the longitude covered while hidden,
        // negated, and a line needs no arc.
        if (aNew != aExit)
            span = rimSpan(aNew, aExit);
        else if (area)
            span = -hiddenSteps;
        else
            return;
        span = std::clamp<int64_t>(span, -(int64_t(1) << 31), (int64_t(1) << 31) - 1);
        // One arc point per step of the walk: a span of 5000 with a step of 1000 gives 5 points.
        // Spans under two steps get none, because the straight join is close enough.
        int64_t m = projectedAbs(span / step());
        if (m <= 1)
            return;
        m = std::min<int64_t>(m, 4096);
        // The walk has already stored the new point, but the arc must come before it, so it is
        // taken off here and put back after the arc.
        if (!out.empty() && out.back() == fresh)
            out.pop_back();
        std::vector<gfx::Point> arc(static_cast<size_t>(m));
        int32_t written = rimArcScaled(view, aExit, int32_t(span), radius(), int32_t(m), arc.data(), divX, divY);
        for (int32_t k = 0; k < written; ++k)
            storeOnce(out, arc[size_t(k)]);
        storeOnce(out, fresh);
    }

    // Expects at least one point, as it reads the first without a check. exitPending is set when a
    // visible line goes out of sight and cleared when it returns; exitIndex names the last visible
    // point stored before the gap. hiddenSteps sums the x travelled in between.
    void run(const gfx::Point* points, int32_t n, bool closed, std::vector<gfx::Point>& out)
    {
        out.clear();
        int64_t s = step();
        bool exitPending = false;
        size_t exitIndex = 0;
        int64_t hiddenSteps = 0;
        gfx::Point p;
        bool visible = view.globePointToScreen(points[0], p);
        if (visible)
            storeOnce(out, scaled(p));
        int32_t segments = closed ? n : n - 1;
        for (int32_t i = 0; i < segments; ++i) {
            const gfx::Point& a = points[i];
            // The segment after the last point leads back to the first, which is reached only for
            // a closed ring.
            const gfx::Point& b = points[i + 1 < n ? i + 1 : 0];
            int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
            // One step, without the divisions, for a segment shorter than two steps.
            const int64_t ax = projectedAbs(dx), ay = projectedAbs(dy);
            // The longer axis sets the number of steps, so neither moves two whole steps at once
            // unless the cap applies: with s 1000, dx 3500 and dy 800, k is 3. The cap of 65536
            // bounds the work for one segment.
            const int64_t k =
                ax < 2 * s && ay < 2 * s ? 1 : std::min<int64_t>(std::max({ax / s, ay / s, int64_t(1)}), 1 << 16);
            for (int64_t j = 1; j <= k; ++j) {
                // The difference between the ends is taken as given, so a segment may run past the
                // end of the longitude range; each sub-point is wrapped back by itself.
                gfx::Point sub{wrapLongitude(a.x + dx * j / k), projectedSaturate(a.y + dy * j / k)};
                // The last step uses b itself, so the walk passes through the given points
                // exactly.
                if (j == k)
                    sub = b;
                if (!view.globePointToScreen(sub, p)) {
                    // Only the first hidden step after a visible one opens a gap. A shape that
                    // starts out of sight has no exit point, so its first appearance draws no arc.
                    if (visible && !out.empty()) {
                        exitPending = true;
                        exitIndex = out.size() - 1;
                        hiddenSteps = 0;
                    }
                    hiddenSteps += dx / k;
                    visible = false;
                    continue;
                }
                gfx::Point stored = scaled(p);
                storeOnce(out, stored);
                if (exitPending) {
                    joinAlongRim(out, exitIndex, stored, hiddenSteps);
                    exitPending = false;
                }
                visible = true;
            }
        }
        // A ring still out of sight at its end joins its last exit to the first stored point. That
        // point is copied, since adding the arc may move the vector. The join ends on the same
        // point again, and projectShape then removes this repeat.
        if (closed && exitPending && !out.empty()) {
            gfx::Point first = out.front();
            joinAlongRim(out, exitIndex, first, hiddenSteps);
        }
    }
};

// Projects a whole line or ring into out and returns the number of points. out is emptied first,
// so each early return leaves it empty. Divisors of 0 count as 1. Bounds are in divided pixels and
// are written for views other than the globe; with no points they keep their old value.
int32_t projectShape(const MapView& view, const gfx::Point* points, int32_t n, os::Vector<gfx::Point>& out,
                     bool closed, gfx::Rect* bounds, int32_t divX, int32_t divY, bool area)
{
    out.resize(0);
    if (!points || n <= 0)
        return 0;
    divX = divX == 0 ? 1 : divX;
    divY = divY == 0 ? 1 : divY;
    const gfx::Point* source = points;
    if (view.isTilted()) {
        // Cutting adds crossings, so the clipped copy gets room for twice the points, limited to
        // what a 32-bit count holds.
        int32_t capacity = int32_t(std::min<int64_t>(int64_t(n) * 2, INT32_MAX));
        gfx::Point* clipped = scratchOf(planeClipOut, size_t(capacity));
        n = clipToDepthRangeOf(view, points, n, clipped, capacity, closed, planeClipBetween,
                               -int64_t(view.eyeDistanceUnits) / 2);
        if (n == 0)
            return 0;
        source = clipped;
    }
    // Writing straight to the output needs input that lies elsewhere: resizing out could move or
    // overwrite the points while they are still being read.
    if (divX == 1 && divY == 1 && view.projectsFlat() && !liesIn(out, points)) {
        // Unscaled points of a flat view go straight into the output, without the scratch.
        if (!out.resize(uint32_t(n)))
            return 0;
        uint32_t kept = view.mapFlatToScreenOnce(points, n, out.data());
        if (bounds && kept > 0) {
            *bounds = {out[0].x, out[0].y, out[0].x, out[0].y};
            for (uint32_t i = 1; i < kept; ++i)
                gfx::Rect::extendFromPoint(*bounds, out[i]);
        }
        // The callers treat a ring as closed without a repeated first point, so an equal last one
        // goes. A single point is kept even though it equals itself.
        if (closed && kept > 1 && out[kept - 1] == out[0])
            --kept;
        // Most shapes keep every point: the output has its size already.
        if (kept != uint32_t(n))
            out.resize(kept);
        return int32_t(kept);
    }
    std::vector<gfx::Point>& result = globeScratch;
    result.clear();
    if (view.isGlobe()) {
        GlobeWalk walk{view, divX, divY, area};
        walk.run(source, n, closed, result);
    } else {
        if (view.projectsFlat()) {
            // All points at once, then each scaled and kept unless it repeats the last kept.
            result.resize(size_t(n));
            view.mapFlatToScreen(source, n, result.data());
            size_t kept = 0;
            for (size_t i = 0; i < size_t(n); ++i) {
                // The loop compacts in place: kept is at most i, so a write can't touch a point
                // that is still to be read, and q is computed before its slot may be overwritten.
                const gfx::Point q{result[i].x / divX, result[i].y / divY};
                if (kept == 0 || !(result[kept - 1] == q))
                    result[kept++] = q;
            }
            result.resize(kept);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                gfx::Point p;
                view.mapToScreen(source[i].x, source[i].y, p);
                storeOnce(result, {p.x / divX, p.y / divY});
            }
        }
        if (bounds && !result.empty()) {
            *bounds = {result[0].x, result[0].y, result[0].x, result[0].y};
            for (const gfx::Point& p : result)
                gfx::Rect::extendFromPoint(*bounds, p);
        }
    }
    if (closed && result.size() > 1 && result.back() == result.front())
        result.pop_back();
    if (!out.resize(uint32_t(result.size())))
        return 0;
    std::copy(result.begin(), result.end(), out.data());
    return int32_t(result.size());
}

// Stores screen points into out, repeated ones once; a closed ring drops a last point
// equal to the first.
struct ScreenWriter {
    gfx::Point* out;
    int32_t capacity;
    bool removeRepeats;
    int32_t count = 0;

    void put(const gfx::Point& p)
    {
        if (count >= capacity)
            return;
        if (removeRepeats && count > 0 && out[count - 1] == p)
            return;
        out[count++] = p;
    }
    int32_t finish(bool closed)
    {
        if (closed && count > 1 && out[count - 1] == out[0])
            --count;
        return count;
    }
};

}  // namespace

int32_t clipAtDepth(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out, int32_t capacity,
                    bool closed, int64_t limit, bool keepFar)
{
    return clipAtDepthOf(view, points, n, out, capacity, closed, limit, keepFar);
}

// The near limit is minus half the eye distance: an eye distance of 3000 keeps depths from -1500
// up to the far distance.
int32_t clipToDepthRange(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out,
                         int32_t capacity, bool closed)
{
    return clipToDepthRangeOf(view, points, n, out, capacity, closed, planeClipBetween,
                              -int64_t(view.eyeDistanceUnits) / 2);
}

int32_t clipAtDepth3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::MapPoint* out,
                      int32_t capacity, bool closed, int64_t limit, bool keepFar)
{
    return clipAtDepthOf(view, points, n, out, capacity, closed, limit, keepFar);
}

// The near limit reaches further here than for plane points, to two thirds of the eye distance:
// 3000 gives -2000. It is compared with depth plus height.
int32_t clipToDepthRange3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::MapPoint* out,
                           int32_t capacity, bool closed)
{
    return clipToDepthRangeOf(view, points, n, out, capacity, closed, mapClipBetween,
                              (-2 * int64_t(view.eyeDistanceUnits)) / 3);
}

// Sharing projectShape with areas, this passes divisors of 1, so the points stay in full pixels,
// and on a globe no arc is drawn when exit and return angles are equal.
int32_t projectPolyline(const MapView& view, const gfx::Point* points, int32_t n, os::Vector<gfx::Point>& out,
                        bool closed, gfx::Rect* bounds)
{
    return projectShape(view, points, n, out, closed, bounds, 1, 1, false);
}

int32_t projectArea(const MapView& view, const gfx::Point* points, int32_t n, os::Vector<gfx::Point>& out,
                    bool closed, int32_t divX, int32_t divY)
{
    return projectShape(view, points, n, out, closed, nullptr, divX, divY, true);
}

// Projects the given points one by one into a fixed array. On a globe it skips hidden points
// without adding steps or rim arcs, and equal neighbours are kept there.
int32_t projectPoints(const MapView& view, const gfx::Point* points, int32_t n, gfx::Point* out, int32_t capacity,
                      bool closed)
{
    if (!points || n <= 0 || capacity <= 0)
        return 0;
    const gfx::Point* source = points;
    if (view.isTilted()) {
        gfx::Point* clipped = scratchOf(planeClipOut, size_t(capacity));
        n = clipToDepthRange(view, points, n, clipped, capacity, closed);
        source = clipped;
    }
    ScreenWriter writer{out, capacity, !view.isGlobe()};
    // The whole-array call writes n points regardless of capacity, so this path requires that they
    // fit. Otherwise the loop below stops storing when the array is full.
    if (view.projectsFlat() && n <= capacity) {
        // All points into the output at once, then written again over it: the writer never
        // writes past the point it reads.
        view.mapFlatToScreen(source, n, out);
        for (int32_t i = 0; i < n; ++i)
            writer.put(out[i]);
        return writer.finish(closed);
    }
    const bool globe = view.isGlobe();
    for (int32_t i = 0; i < n; ++i) {
        gfx::Point p;
        if (!globe)
            view.mapToScreen(source[i].x, source[i].y, p);
        else if (!view.globePointToScreen(source[i], p))
            continue;
        writer.put(p);
    }
    return writer.finish(closed);
}

int32_t projectPoints3D(const MapView& view, const gfx::MapPoint* points, int32_t n, gfx::Point* out,
                        int32_t capacity, bool closed)
{
    if (!points || n <= 0 || capacity <= 0)
        return 0;
    ScreenWriter writer{out, capacity, true};
    // Without tilt the heights have no part in the result: only x and y are projected and no depth
    // cut is needed.
    if (!view.isTilted()) {
        writer.removeRepeats = !view.isGlobe();
        const bool globe = view.isGlobe();
        for (int32_t i = 0; i < n; ++i) {
            gfx::Point p;
            if (!globe)
                view.mapToScreen(points[i].x, points[i].y, p);
            else if (!view.globePointToScreen(points[i].point(), p))
                continue;
            writer.put(p);
        }
        return writer.finish(closed);
    }
    gfx::MapPoint* clipped = scratchOf(mapClipOut, size_t(capacity));
    n = clipToDepthRange3D(view, points, n, clipped, capacity, closed);
    for (int32_t i = 0; i < n; ++i) {
        gfx::Point p;
        view.mapToScreen3D(clipped[i].x, clipped[i].y, clipped[i].z, p);
        writer.put(p);
    }
    return writer.finish(closed);
}

// Reserves count points at the end of the plane pool and returns where to write them. The index is
// the lasting reference; the pointer may end when the pool grows again.
gfx::Point* appendPlanePoints(PointPools& pools, uint32_t count, int32_t& index)
{
    index = int32_t(pools.plane.grow(count));
    return pools.plane.data() + index;
}

// Projects a range once and remembers the result: a screenIndex other than -1 means the work is
// done and the stored count is returned. If the pool can't grow, the index stays -1, so a later
// call tries again. A line that is cut away entirely is stored with count 0 and not projected
// anew.
uint32_t projectClipped(StyledPolyline::PointRange& range, const MapView& view)
{
    if (range.screenIndex != -1)
        return range.screenCount;
    if (range.count == 0 || !range.hasPoints())
        return 0;
    PointPools& pools = range.pools();
    if (range.mapIndex == -1 && view.projectsFlat()) {
        // A flat view neither clips nor adds points: the projection goes straight into the pool.
        const uint32_t index = pools.screen.growForOverwrite(range.count);
        if (index == os::npos)
            return 0;
        const uint32_t kept = view.mapFlatToScreenOnce(pools.plane.data() + range.planeIndex,
                                                       int32_t(range.count), pools.screen.data() + index);
        range.screenIndex = int32_t(index);
        range.screenCount = kept;
        // Most lines keep every point: the pool has its size already.
        if (kept != range.count)
            pools.screen.resize(index + kept);
        return kept;
    }
    // Room for twice the points leaves space for crossings, and the surplus is given back
    // afterwards: 10 points that end as 7 reserve 20 and leave 7.
    const uint32_t room = range.count * 2;
    const uint32_t index = pools.screen.growForOverwrite(room);
    if (index == os::npos)
        return 0;
    int32_t n;
    if (range.mapIndex != -1)
        n = projectPoints3D(view, pools.map.data() + range.mapIndex, int32_t(range.count), pools.screen.data() + index,
                            int32_t(room), false);
    else
        n = projectPoints(view, pools.plane.data() + range.planeIndex, int32_t(range.count),
                          pools.screen.data() + index, int32_t(room), false);
    range.screenIndex = int32_t(index);
    range.screenCount = uint32_t(n);
    pools.screen.resize(index + range.screenCount);
    return range.screenCount;
}

// Gives one screen point for each map point, without cutting or dropping repeats, so that index i
// means the same point in both pools. It shares screenIndex with projectClipped, so whichever runs
// first on a range decides its screen points.
void projectAll(StyledPolyline::PointRange& range, const MapView& view)
{
    if (range.screenIndex != -1 || range.count == 0 || !range.hasPoints())
        return;
    PointPools& pools = range.pools();
    const uint32_t index = pools.screen.grow(range.count);
    if (range.mapIndex != -1)
        view.mapToScreen3DPoints(pools.map.data() + range.mapIndex, int32_t(range.count), pools.screen.data() + index);
    else
        view.mapToScreenPoints(pools.plane.data() + range.planeIndex, int32_t(range.count),
                               pools.screen.data() + index);
    range.screenIndex = int32_t(index);
    range.screenCount = range.count;
}

// Shortens g to its points 0 to at and returns a range that starts at point at + skip. With 10
// points, at 3 and skip 2, g keeps 0 to 3, the rest holds 5 to 9, and point 4 belongs to neither.
// A start past the end gives an empty rest and leaves g unchanged.
os::RefPtr<StyledPolyline::PointRange> splitPointRange(StyledPolyline::PointRange& g, uint32_t at, uint32_t skip)
{
    PointPools& pools = g.pools();
    os::RefPtr<StyledPolyline::PointRange> rest(new (pools) StyledPolyline::PointRange(pools));
    if (at + skip > g.count)
        return rest;
    uint32_t restCount = g.count - at - skip;
    if (g.mapIndex != -1) {
        // With a skip the two ranges don't overlap, so the rest can use the same storage. Without
        // one, both would own point at, and the caller overwrites the first point of the rest; a
        // copy keeps the last point of g intact.
        if (skip != 0) {
            rest->mapIndex = g.mapIndex + int32_t(at + skip);
        } else {
            // The pool grows before the pointers are taken, since growing may move its storage.
            uint32_t index = pools.map.grow(restCount);
            std::copy(pools.map.data() + g.mapIndex + at, pools.map.data() + g.mapIndex + at + restCount,
                      pools.map.data() + index);
            rest->mapIndex = int32_t(index);
        }
    } else if (g.planeIndex != -1) {
        if (skip != 0) {
            rest->planeIndex = g.planeIndex + int32_t(at + skip);
        } else {
            uint32_t index = pools.plane.grow(restCount);
            std::copy(pools.plane.data() + g.planeIndex + at, pools.plane.data() + g.planeIndex + at + restCount,
                      pools.plane.data() + index);
            rest->planeIndex = int32_t(index);
        }
    }
    rest->count = restCount;
    g.count = at + 1;
    return rest;
}

// Projects a range into the screen pool so that it holds one unbroken visible run. On a globe, a
// line that goes out of sight and returns is split: range keeps the part before the gap and the
// rest is returned unprojected, for the caller to pass in again. In other cases the result is
// null.
os::RefPtr<StyledPolyline::PointRange> projectPointRange(const MapView& view, StyledPolyline::PointRange& range)
{
    if (range.count == 0 || !range.hasPoints())
        return nullptr;
    uint32_t n = range.count;
    if (!view.isTilted() && !view.isGlobe()) {
        // A flat view projects straight into the screen pool (the range's own points live
        // in the other pools), dropping repeats as it goes.
        PointPools& pools = range.pools();
        // Dropping repeats can't add points, so n slots are enough, and the ones left over are
        // returned to the pool after the loop.
        const uint32_t index = pools.screen.grow(n);
        if (index == os::npos) {
            range.screenCount = 0;
            return nullptr;
        }
        gfx::Point* out = pools.screen.data() + index;
        uint32_t kept = 0;
        gfx::Point p;
        auto project = [&](const gfx::Point& q) {
            view.mapToScreen(q.x, q.y, p);
            if (kept == 0 || !(out[kept - 1] == p))
                out[kept++] = p;
        };
        if (range.planeIndex != -1) {
            const gfx::Point* plane = pools.plane.data() + range.planeIndex;
            for (uint32_t i = 0; i < n; ++i)
                project(plane[i]);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                project(range.pointAt(i));
        }
        pools.screen.resize(index + kept);
        range.screenIndex = int32_t(index);
        range.screenCount = kept;
        return nullptr;
    }
    // The line's points, their heights and its screen points, in buffers kept between calls.
    std::vector<gfx::Point>& source = rangeSource;
    std::vector<int32_t>& heights = rangeHeights;
    std::vector<gfx::Point>& screen = rangeScreen;
    source.resize(n);
    heights.resize(n);
    screen.clear();
    for (uint32_t i = 0; i < n; ++i) {
        source[i] = range.pointAt(i);
        heights[i] = range.zAt(i);
    }
    if (view.isTilted()) {
        int32_t capacity = int32_t(std::min<uint64_t>(uint64_t(n) * 2, INT32_MAX));
        std::vector<gfx::Point> clipped(static_cast<size_t>(capacity));
        int32_t kept;
        // Heights take part in the cut, so raised points go through the 3D clip and only their
        // ground positions are kept for what follows.
        if (range.mapIndex != -1) {
            std::vector<gfx::MapPoint> raised(n), out(static_cast<size_t>(capacity));
            for (uint32_t i = 0; i < n; ++i)
                raised[i] = {source[i].x, source[i].y, heights[i]};
            kept = clipToDepthRange3D(view, raised.data(), int32_t(n), out.data(), capacity, false);
            for (int32_t i = 0; i < kept; ++i)
                clipped[size_t(i)] = out[size_t(i)].point();
        } else {
            kept = clipToDepthRange(view, source.data(), int32_t(n), clipped.data(), capacity, false);
        }
        if (kept == 0)
            return nullptr;
        clipped.resize(size_t(kept));
        source.swap(clipped);
        n = uint32_t(kept);
    }
    gfx::Point p;
    os::RefPtr<StyledPolyline::PointRange> rest;
    if (!view.isGlobe()) {
        for (uint32_t i = 0; i < n; ++i) {
            view.mapToScreen(source[i].x, source[i].y, p);
            storeOnce(screen, p);
        }
    } else {
        GlobeWalk walk{view};
        int64_t s = walk.step();
        if (view.globePointToScreen(source[0], p))
            storeOnce(screen, p);
        bool hidden = false;
        uint32_t hiddenAt = 0;
        for (uint32_t i = 0; i + 1 < n && !rest; ++i) {
            const gfx::Point& a = source[i];
            const gfx::Point& b = source[i + 1];
            int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
            // One step, without the divisions, for a segment shorter than two steps.
            const int64_t ax = projectedAbs(dx), ay = projectedAbs(dy);
            const int64_t k =
                ax < 2 * s && ay < 2 * s ? 1 : std::min<int64_t>(std::max({ax / s, ay / s, int64_t(1)}), 1 << 16);
            for (int64_t j = 1; j <= k; ++j) {
                gfx::Point sub = j == k ? b : gfx::Point{wrapLongitude(a.x + dx * j / k), projectedSaturate(a.y + dy * j / k)};
                if (!view.globePointToScreen(sub, p)) {
                    // Nothing on screen yet means the line began out of sight; those points are
                    // passed over and no split is made. Otherwise hiddenAt keeps the segment where
                    // the line first disappeared.
                    if (!hidden && !screen.empty()) {
                        hidden = true;
                        hiddenAt = i;
                    }
                    continue;
                }
                if (hidden) {
                    // Back in front: the rest of the line becomes a range of its own that
                    // starts at this sub-point.
                    int32_t z = projectedSaturate(heights[i] + (int64_t(heights[i + 1]) - heights[i]) * j / k);
                    // The rest begins at point i, the start of the segment on which the line comes
                    // back, and that first point is then replaced by the sub-point. The line thus
                    // resumes where it becomes visible. Setting rest also ends the outer loop.
                    rest = splitPointRange(range, hiddenAt, i - hiddenAt);
                    if (rest->mapIndex != -1)
                        range.pools().map[uint32_t(rest->mapIndex)] = {sub.x, sub.y, z};
                    else if (rest->planeIndex != -1)
                        range.pools().plane[uint32_t(rest->planeIndex)] = sub;
                    break;
                }
                storeOnce(screen, p);
            }
        }
    }
    uint32_t index = range.pools().screen.grow(uint32_t(screen.size()));
    std::copy(screen.begin(), screen.end(), range.pools().screen.data() + index);
    range.screenIndex = int32_t(index);
    range.screenCount = uint32_t(screen.size());
    return rest;
}

namespace {

// A segment direction measured on the ground: gx is the x difference shortened by the cosine, dy
// is unchanged. A length of 0 means there is no direction, and it must be ruled out before the
// vector functions divide by it.
struct SegmentFrame {
    int64_t gx, dy, length;
};

// The ground length of (dx, dy) with x scaled by the centre cosine, pre-scaled so that the
// integer hypot stays exact enough; the length is returned in full.
SegmentFrame segmentFrame(const MapView& view, int64_t dx, int64_t dy)
{
    SegmentFrame f{dx * view.cosCenterLat / 32768, dy, 0};
    int64_t gx = f.gx, y = dy;
    int shift = 0;
    // Both parts are halved until they fit the 32-bit hypot, and the result is shifted back. A gx
    // of 3 * 2^30 takes two halvings, so the length is multiplied by 4. Only the copies are
    // halved; the frame keeps the full differences.
    while (projectedAbs(gx) > (1 << 30) || projectedAbs(y) > (1 << 30)) {
        gx /= 2;
        y /= 2;
        ++shift;
    }
    f.length = int64_t(os::hypot(int32_t(gx), int32_t(y))) << shift;
    return f;
}

// width * (-dy, gx) / L in map units along x, with y scaled back by the cosine.
void acrossVector(const MapView& view, const SegmentFrame& f, int64_t width, int64_t& ox, int64_t& oy)
{
    // For a frame of (300, 400) with length 500 and a width of 50, this gives x -40 and, at cosine
    // 32768, y 30. The 128-bit products keep a large width times a large difference from
    // overflowing.
    ox = int64_t(__int128(-width) * f.dy / f.length);
    oy = int64_t(__int128(width) * f.gx / f.length * view.cosCenterLat / 32768);
}

void alongVector(const MapView& view, const SegmentFrame& f, int64_t length, int64_t& ox, int64_t& oy)
{
    ox = int64_t(__int128(length) * f.gx / f.length);
    oy = int64_t(__int128(length) * f.dy / f.length * view.cosCenterLat / 32768);
}

}  // namespace

// Yields the sideways offset for a direction and returns its ground length. A zero return means
// the direction has no length, and the offset is then 0 as well.
int32_t perpendicularOffset(const MapView& view, int32_t width, int32_t dx, int32_t dy, int32_t& ox, int32_t& oy)
{
    SegmentFrame f = segmentFrame(view, dx, dy);
    if (f.length == 0) {
        ox = oy = 0;
        return 0;
    }
    int64_t x, y;
    acrossVector(view, f, width, x, y);
    ox = projectedSaturate(x);
    oy = projectedSaturate(y);
    return projectedSaturate(f.length);
}

// Yields an offset along the direction. Unlike segmentFrame, it stretches y by the cosine instead
// of shrinking x, so width and length are in map units along x. With cosine 16384, (300, 200)
// becomes (300, 400) of length 500, and a width of 50 gives (30, 20).
int32_t alongOffset(const MapView& view, int32_t width, int32_t dx, int32_t dy, int32_t& ox, int32_t& oy)
{
    ox = oy = 0;
    // At a pole no direction has a ground length along x: the offset is 0.
    if (view.cosCenterLat == 0)
        return 0;
    int64_t dyScaled = (int64_t(dy) << 15) / view.cosCenterLat;
    int64_t x = dx, y = dyScaled;
    int shift = 0;
    while (projectedAbs(x) > (1 << 30) || projectedAbs(y) > (1 << 30)) {
        x /= 2;
        y /= 2;
        ++shift;
    }
    int64_t length = int64_t(os::hypot(int32_t(x), int32_t(y))) << shift;
    if (length == 0)
        return 0;
    ox = projectedSaturate(int64_t(__int128(width) * dx / length));
    oy = projectedSaturate(int64_t(__int128(width) * dyScaled / length * view.cosCenterLat / 32768));
    return projectedSaturate(length);
}

// Moves a segment sideways by width, the sign choosing the side. The offset is subtracted, so a
// positive width goes to the side opposite to the one acrossVector points to. A segment without
// length returns false and leaves out untouched.
bool offsetSegment(const MapView& view, const gfx::Point segment[2], int32_t width, gfx::Point out[2])
{
    int32_t ox, oy;
    if (perpendicularOffset(view, width, projectedSaturate(int64_t(segment[1].x) - segment[0].x),
                            projectedSaturate(int64_t(segment[1].y) - segment[0].y), ox, oy) == 0)
        return false;
    for (int i = 0; i < 2; ++i)
        out[i] = {projectedSaturate(int64_t(segment[i].x) - ox), projectedSaturate(int64_t(segment[i].y) - oy)};
    return true;
}

bool offsetSegment3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, gfx::MapPoint out[2])
{
    const gfx::Point flat[2] = {segment[0].point(), segment[1].point()};
    gfx::Point moved[2];
    if (!offsetSegment(view, flat, width, moved))
        return false;
    for (int i = 0; i < 2; ++i)
        out[i] = {moved[i].x, moved[i].y, segment[i].z};
    return true;
}

// Moves the middle point of two joined segments to where their offset lines meet, and writes only
// out[1]. Where no usable meeting point exists, the point is moved by the offset of the second
// segment alone.
void offsetJoin(const MapView& view, const gfx::Point points[3], int32_t width, gfx::Point out[3])
{
    int64_t dxA = int64_t(points[1].x) - points[0].x, dyA = int64_t(points[1].y) - points[0].y;
    int64_t dxB = int64_t(points[2].x) - points[1].x, dyB = int64_t(points[2].y) - points[1].y;
    int32_t ax, ay, bx, by;
    perpendicularOffset(view, width, projectedSaturate(dxA), projectedSaturate(dyA), ax, ay);
    perpendicularOffset(view, width, projectedSaturate(dxB), projectedSaturate(dyB), bx, by);
    int64_t mx = bx, my = by;
    // This cross product is 0 when the segments are parallel or one has no length; their offset
    // lines then have no single meeting point.
    __int128 c = __int128(dxB) * dyA - __int128(dyB) * dxA;
    if (c != 0) {
        __int128 a = __int128(ax) * dyA - __int128(ay) * dxA;
        __int128 b = __int128(bx) * dyB - __int128(by) * dxB;
        // Solves for the offset that lies on both moved lines. With cosine 32768, directions (100,
        // 0) and (0, 100) and width 10 have offsets (0, 10) and (-10, 0), so c is -10000, a and b
        // are -1000, and the result is (-10, 10).
        __int128 ix = (a * dxB - b * dxA) / c, iy = (a * dyB - b * dyA) / c;
        // The mitre must lie on the side of the second offset; a zero component of that
        // offset leaves its axis free.
        auto sameSign = [](__int128 v, int32_t ref) { return v == 0 || ref == 0 || (v > 0) == (ref > 0); };
        // The range test comes before the narrowing to 64 bits: nearly parallel segments can push
        // the meeting point far beyond any coordinate.
        if (sameSign(ix, bx) && sameSign(iy, by) && ix > INT32_MIN && ix < INT32_MAX && iy > INT32_MIN &&
            iy < INT32_MAX) {
            mx = int64_t(ix);
            my = int64_t(iy);
        }
    }
    out[1] = {projectedSaturate(int64_t(points[1].x) - mx), projectedSaturate(int64_t(points[1].y) - my)};
}

void offsetJoin3D(const MapView& view, const gfx::MapPoint points[3], int32_t width, gfx::MapPoint out[3])
{
    const gfx::Point flat[3] = {points[0].point(), points[1].point(), points[2].point()};
    gfx::Point moved[3];
    offsetJoin(view, flat, width, moved);
    out[1] = {moved[1].x, moved[1].y, points[1].z};
}

namespace {

// The corners of an arrowhead (3) or a bar (4) on a segment; z follows the segment's slope.
bool segmentShape(const MapView& view, const gfx::MapPoint& p, const gfx::MapPoint& q, int32_t width,
                  int32_t length, int32_t shift, int corners, gfx::MapPoint* out, int32_t& segmentLength)
{
    SegmentFrame f = segmentFrame(view, int64_t(q.x) - p.x, int64_t(q.y) - p.y);
    segmentLength = projectedSaturate(f.length);
    if (f.length == 0 || projectedAbs(length) > f.length)
        return false;
    int64_t nx, ny, tx, ty;
    acrossVector(view, f, width, nx, ny);  // to the left of the direction of travel
    alongVector(view, f, length, tx, ty);
    int64_t mx = (int64_t(p.x) + q.x) / 2, my = (int64_t(p.y) + q.y) / 2, mz = (int64_t(p.z) + q.z) / 2;
    // The rise is the height gained over the length of the shape, so half of it is taken off at
    // the back and added at the front.
    int64_t rise = (int64_t(q.z) - p.z) * length / f.length;
    int64_t sx = 0, sy = 0, sz = 0;
    if (shift != 0) {
        alongVector(view, f, shift, sx, sy);
        sz = (int64_t(q.z) - p.z) * shift / f.length;
    }
    auto put = [&](int i, int64_t x, int64_t y, int64_t z) {
        out[i] = {projectedSaturate(x + sx), projectedSaturate(y + sy), projectedSaturate(z + sz)};
    };
    if (corners == 3) {
        // The two back corners come first and the tip last. From (0, 0) to (1000, 0) at cosine
        // 32768, with width 40 and length 100, they are (450, 20), (450, -20) and (550, 0).
        put(0, mx + nx / 2 - tx / 2, my + ny / 2 - ty / 2, mz - rise / 2);
        put(1, mx - nx / 2 - tx / 2, my - ny / 2 - ty / 2, mz - rise / 2);
        put(2, mx + tx / 2, my + ty / 2, mz + rise / 2);
    } else {
        // The four corners run round the outline, so they can be used as a ring without
        // reordering.
        put(0, mx + nx / 2 - tx / 2, my + ny / 2 - ty / 2, mz - rise / 2);
        put(1, mx - nx / 2 - tx / 2, my - ny / 2 - ty / 2, mz - rise / 2);
        put(2, mx - nx / 2 + tx / 2, my - ny / 2 + ty / 2, mz + rise / 2);
        put(3, mx + nx / 2 + tx / 2, my + ny / 2 + ty / 2, mz + rise / 2);
    }
    return true;
}

}  // namespace

bool segmentArrowhead(const MapView& view, const gfx::Point segment[2], int32_t width, int32_t length,
                      gfx::Point out[3], int32_t& segmentLength, int32_t shift)
{
    gfx::MapPoint corners[3];
    // Plane segments go through the same code with height 0, and the heights of the corners are
    // then discarded.
    if (!segmentShape(view, {segment[0].x, segment[0].y, 0}, {segment[1].x, segment[1].y, 0}, width, length, shift, 3,
                      corners, segmentLength))
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = corners[i].point();
    return true;
}

bool segmentArrowhead3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, int32_t length,
                        gfx::MapPoint out[3], int32_t& segmentLength, int32_t shift)
{
    return segmentShape(view, segment[0], segment[1], width, length, shift, 3, out, segmentLength);
}

bool segmentBar(const MapView& view, const gfx::Point segment[2], int32_t width, int32_t length, gfx::Point out[4],
                int32_t shift)
{
    gfx::MapPoint corners[4];
    int32_t segmentLength;
    if (!segmentShape(view, {segment[0].x, segment[0].y, 0}, {segment[1].x, segment[1].y, 0}, width, length, shift, 4,
                      corners, segmentLength))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = corners[i].point();
    return true;
}

bool segmentBar3D(const MapView& view, const gfx::MapPoint segment[2], int32_t width, int32_t length,
                  gfx::MapPoint out[4], int32_t shift)
{
    int32_t segmentLength;
    return segmentShape(view, segment[0], segment[1], width, length, shift, 4, out, segmentLength);
}

// Gives the angles of two screen points around the centre pixel, counted so that half a turn is
// 2^30. Screen y grows downward, so it is subtracted from the centre: a point to the right has
// angle 0 and one straight above about 2^29.
void rimAngles(const MapView& view, const gfx::Point& p1, const gfx::Point& p2, int32_t& a1, int32_t& a2)
{
    auto angle = [&view](const gfx::Point& p) {
        double a = std::atan2(double(view.centerPixelY) - p.y, double(p.x) - view.centerPixelX);
        return int32_t(std::trunc(a * double(1 << 30) / M_PI));
    };
    a1 = angle(p1);
    a2 = angle(p2);
}

// Gives the signed way from a2 to a1, the shorter one: a difference of more than half a turn is
// wrapped to go round the other side. For 900000000 and -900000000 the difference of 1800000000
// becomes -347483648.
int32_t rimSpan(int32_t a1, int32_t a2)
{
    int64_t span = int64_t(a1) - a2;
    if (span > (1 << 30) || span < -(1 << 30))
        return wrapLongitude(span);
    return int32_t(span);
}

// Writes points on a circle around the centre pixel from start, which is left out, to start +
// span, which is included: count 4 and span 400 give the angles start + 100, 200, 300 and 400.
// Points that fall on the same divided pixel as the one before are skipped, so fewer than count
// may be returned, but out needs room for count.
int32_t rimArcScaled(const MapView& view, int32_t start, int32_t span, int32_t radius, int32_t count,
                     gfx::Point* out, int32_t divX, int32_t divY)
{
    divX = divX == 0 ? 1 : divX;
    divY = divY == 0 ? 1 : divY;
    int32_t written = 0;
    for (int32_t i = 1; i <= count; ++i) {
        int64_t angle = count == 1 ? int64_t(start) + span : int64_t(start) + int64_t(i) * span / count;
        int32_t s, c;
        sinCosMapAngle(wrapLongitude(angle), s, c);
        // Sine and cosine carry 15 fraction bits. The division comes after the centre is added, so
        // arc points are scaled just like the projected points they join.
        gfx::Point p{projectedSaturate((view.centerPixelX + ((int64_t(c) * radius) >> 15)) / divX),
                     projectedSaturate((view.centerPixelY - ((int64_t(s) * radius) >> 15)) / divY)};
        if (written > 0 && out[written - 1] == p)
            continue;
        out[written++] = p;
    }
    return written;
}

int32_t rimArc(const MapView& view, int32_t start, int32_t span, int32_t radius, int32_t count, gfx::Point* out)
{
    return rimArcScaled(view, start, span, radius, count, out, 1, 1);
}
