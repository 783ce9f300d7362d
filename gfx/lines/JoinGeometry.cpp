/*
 * Works out the polygons that finish a thick line: a cap at an end and a join where two segments
 * meet. wideJoinShape finds where the inner edges of the two segments cross, then either cuts both
 * back to that crossing or lays a fan on the vertex, while roundCapPolygon needs just the end
 * point and normal. Both place points through offsetPoint, which clamps the sums, and keep nothing
 * between calls.
 */
#include "gfx/lines/JoinGeometry.h"

#include "gfx/lines/LineGeometry.h"

#include <algorithm>
#include <cstdlib>

namespace gfx {

namespace {

constexpr int64_t polygonReach = int64_t(1) << 29;

// Zero counts as positive, so the lower end of a span is inside it and the upper end is not.
bool differentSides(int64_t u, int64_t v) { return (u < 0) != (v < 0); }

}  // namespace

Point offsetPoint(Point p, int64_t dx, int64_t dy)
{
    return Point{int32_t(std::clamp<int64_t>(p.x + dx, -polygonReach, polygonReach)),
                 int32_t(std::clamp<int64_t>(p.y + dy, -polygonReach, polygonReach))};
}

void roundCapPolygon(Point p, int32_t nx, int32_t ny, bool atStart, Point* polygon)
{
    // For normal (0, 5), a is p + (0, -3) and b, a whole normal on, is p + (0, 2), so halving
    // loses no width. At the start the outer points are p + (-2, -2) and p + (-2, 1).
    const Point a = offsetPoint(p, -halfUp(nx), -halfUp(ny));
    const Point b = offsetPoint(a, nx, ny);
    const int32_t qx = divideRounded(nx, 4), qy = divideRounded(ny, 4);
    polygon[0] = a;
    polygon[3] = b;
    if (atStart) {
        polygon[1] = offsetPoint(a, -halfOf(ny) + qx, halfOf(nx) + qy);
        polygon[2] = offsetPoint(b, -halfOf(ny) - qx, halfOf(nx) - qy);
    } else {
        polygon[1] = offsetPoint(a, halfOf(ny) + qx, -halfOf(nx) + qy);
        polygon[2] = offsetPoint(b, halfOf(ny) - qx, -halfOf(nx) - qy);
    }
}

bool wideJoinShape(const JoinInput& in, JoinShape& out)
{
    const Point v = in.vertex, s = in.pendingStart, e = in.pendingEnd, dPrev = in.pendingDirection;
    const Point n = in.pendingNormal, start = in.nextStart, end = in.nextEnd, d = in.nextDirection;
    const Point m = in.nextNormal;
    const int32_t cw = in.width;
    const int64_t turn = int64_t(dPrev.x) * d.y - int64_t(dPrev.y) * d.x;
    out = JoinShape{};
    // Set before any return, so the caller gets the untouched ends even when there is no polygon.
    out.pendingEnd = e;
    out.nextStart = start;
    out.negativeTurn = turn < 0;
    // Parallel directions have no single crossing, and turn is the divisor below.
    if (turn == 0)
        return false;
    Point a = n, b = m;
    if (!in.smooth) {
        shortenAxisNormal(a.x, a.y);
        shortenAxisNormal(b.x, b.y);
    }
    Point innerPrev, outerPrev, innerCur, outerCur;
    // k / turn is how far along dPrev the inner edges meet, from the full normals. For dPrev (10,
    // 0), d (0, 10) and normals (0, 4) and (-4, 0), turn is 100 and k is -20, so level is 2 pixels
    // before the vertex.
    const int64_t cross = ((int64_t(n.y) - m.y) * d.x - (int64_t(n.x) - m.x) * d.y) / 2;
    int64_t k;
    if (turn < 0) {
        innerPrev = Point{-halfUp(a.x), -halfUp(a.y)}, outerPrev = Point{halfOf(a.x), halfOf(a.y)};
        innerCur = Point{-halfUp(b.x), -halfUp(b.y)}, outerCur = Point{halfOf(b.x), halfOf(b.y)};
        k = -cross;
    } else {
        innerPrev = Point{halfOf(a.x), halfOf(a.y)}, outerPrev = Point{-halfUp(a.x), -halfUp(a.y)};
        innerCur = Point{halfOf(b.x), halfOf(b.y)}, outerCur = Point{-halfUp(b.x), -halfUp(b.y)};
        k = cross;
    }
    const Point level = offsetPoint(v, k * dPrev.x / turn, k * dPrev.y / turn);
    const Point crossing = offsetPoint(level, innerPrev.x, innerPrev.y);
    const Point c = offsetPoint(crossing, -innerCur.x, -innerCur.y);
    const bool onPending = std::llabs(int64_t(dPrev.x)) >= std::llabs(int64_t(dPrev.y))
                               ? differentSides(int64_t(level.x) - s.x, int64_t(level.x) - e.x)
                               : differentSides(int64_t(level.y) - s.y, int64_t(level.y) - e.y);
    const bool onNew = std::llabs(int64_t(d.x)) >= std::llabs(int64_t(d.y))
                           ? differentSides(int64_t(c.x) - start.x, int64_t(c.x) - end.x)
                           : differentSides(int64_t(c.y) - start.y, int64_t(c.y) - end.y);
    const int64_t qx = int64_t(m.x) - n.x, qy = int64_t(m.y) - n.y;
    // q is about 2w(1 - cos) of the turn angle, so no root is needed: 2q < w holds below about 41
    // degrees, q < 2w below 90 and 2q < 7w below about 139.
    const uint64_t q = uint64_t(qx * qx + qy * qy), w = uint64_t(int64_t(cw) * cw);
    Point* p = out.points;
    int32_t& count = out.count;
    // The normals' difference, turned by a right angle, points out of the corner along the
    // bisector; the result lies half a width from v.
    auto backHalf = [&](Point fallback) {
        int32_t bx, by;
        if (!lineReverseOffset(cw, a.y - b.y, b.x - a.x, bx, by))
            return fallback;
        return offsetPoint(v, -halfOf(bx), -halfOf(by));
    };
    if (onPending && onNew) {
        p[0] = crossing;
        p[1] = offsetPoint(level, outerPrev.x, outerPrev.y);
        if (2 * q < w) {
            count = 4;
            p[2] = offsetPoint(c, outerCur.x, outerCur.y);
            p[3] = crossing;
        } else {
            p[2] = offsetPoint(v, outerPrev.x, outerPrev.y);
            if (q < 2 * w) {
                count = 6;
                p[3] = offsetPoint(v, outerCur.x, outerCur.y);
                p[4] = offsetPoint(c, outerCur.x, outerCur.y);
                p[5] = crossing;
            } else {
                count = 7;
                p[3] = backHalf(v);
                p[4] = offsetPoint(v, outerCur.x, outerCur.y);
                p[5] = offsetPoint(c, outerCur.x, outerCur.y);
                p[6] = crossing;
            }
        }
        out.pendingEnd = level;
        out.nextStart = c;
        out.trimmed = true;
        return true;
    }
    if (!Rect::containsHalfOpen(in.grown, v))
        return false;
    p[0] = offsetPoint(v, outerPrev.x, outerPrev.y);
    if (2 * q < 7 * w) {
        if (q < 2 * w) {
            count = 3;
            p[1] = offsetPoint(v, outerCur.x, outerCur.y);
        } else {
            count = 4;
            p[1] = backHalf(v);
            p[2] = offsetPoint(v, outerCur.x, outerCur.y);
        }
    } else {
        count = 5;
        const int32_t r = turn > 0 ? 1 : -1;
        p[1] = offsetPoint(p[0], int64_t(halfOf(a.y)) + r * divideRounded(a.x, 4),
                           int64_t(-halfOf(a.x)) + r * divideRounded(a.y, 4));
        p[3] = offsetPoint(v, outerCur.x, outerCur.y);
        // Measured from p[3], which must be set first.
        p[2] = offsetPoint(p[3], int64_t(-halfOf(b.y)) + r * divideRounded(b.x, 4),
                           int64_t(halfOf(b.x)) + r * divideRounded(b.y, 4));
    }
    p[count - 1] = v;
    return true;
}

}  // namespace gfx
