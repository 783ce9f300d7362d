#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "gfx/lines/LineGeometry.h"

#include <cstdint>

namespace gfx {

// Join and cap points are sums of clipped points, halves of normals and, for joins, the
// input vertex; they are kept within +-2^29.
Point offsetPoint(Point p, int64_t dx, int64_t dy);

// An axis-aligned normal one pixel shorter (the plain joins and caps).
inline void shortenAxisNormal(int32_t& x, int32_t& y)
{
    if (x == 0)
        y -= signOf(y);
    else if (y == 0)
        x -= signOf(x);
}

// The four points of the round cap of a thick line's end p with normal (nx, ny), the
// start or the end of the line: across the line through p, then half a width out.
void roundCapPolygon(Point p, int32_t nx, int32_t ny, bool atStart, Point* polygon);

// Where a pending segment of a wide line (width 4 and up) meets the next one.
struct JoinInput {
    Point vertex;            // the shared input point
    Point pendingStart;      // the pending segment, clipped
    Point pendingEnd;
    Point pendingDirection;  // its direction (merged short pieces included)
    Point pendingNormal;
    Point nextStart;  // the next segment, clipped
    Point nextEnd;
    Point nextDirection;
    Point nextNormal;
    int32_t width;  // the working width
    bool smooth;
    Rect grown;  // the segment clip
};

struct JoinShape {
    Point points[7] = {};
    int32_t count = 0;
    // Trimmed: the inner edges cross on both segments, which are cut back to the
    // crossing; otherwise a fan round the vertex (3 points a bevel, 4 with the bisector
    // point, 5 approximating a round join).
    bool trimmed = false;
    bool negativeTurn = false;
    Point pendingEnd;
    Point nextStart;
};

// False for no polygon: a U-turn or straight run (no turn), or a fan whose vertex lies
// outside the grown clip. The shape's pendingEnd and nextStart are the segments' ends after
// the join (moved only by a trimmed join).
bool wideJoinShape(const JoinInput& in, JoinShape& out);

}  // namespace gfx
