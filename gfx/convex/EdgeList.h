#pragma once

#include "gfx/convex/ScanTable.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace gfx {

// The points of a convex shape (or of a clipped polygon) as the lower layers see them.
struct OutlineShape {
    const Point* points = nullptr;
    uint32_t count = 0;
    uint32_t outlineEdges = 0; // bit i: side i is an outer side
    uint32_t outlineWidth = 0;
    uint8_t needsClip = 0;     // some point lies outside the clip rectangle
};

// One side of a shape, from one point to the next in the order the tracers need.
struct ShapeEdge {
    const Point* from = nullptr;
    const Point* to = nullptr;
    int32_t dx = 0;
    int32_t dy = 0;
    uint8_t yMajor = 0; // |dx| <= |dy|

    void setUp(const Point* fromPoint, const Point* toPoint)
    {
        from = fromPoint;
        to = toPoint;
        // Differences of far points are held at the 32-bit limits; no tracer takes such a
        // shape (it must be clipped first).
        const int64_t wideDx = int64_t(to->x) - from->x, wideDy = int64_t(to->y) - from->y;
        dx = int32_t(std::clamp<int64_t>(wideDx, INT32_MIN, INT32_MAX));
        dy = int32_t(std::clamp<int64_t>(wideDy, INT32_MIN, INT32_MAX));
        yMajor = (wideDx < 0 ? -wideDx : wideDx) <= (wideDy < 0 ? -wideDy : wideDy) ? 1 : 0;
    }
};

// A side that may get an anti-aliased fringe; the tracer keeps its coverage step here.
struct AntialiasedEdge : ShapeEdge {
    int32_t coverageStep = 0;
};

// Gradient coordinates of one point, each 0..65535.
struct GradientPoint {
    int32_t u = 0;
    int32_t v = 0;
};

// The coordinates of n points from a corner assignment: corner k of the unit square
// ((0, 0), (65535, 0), (65535, 65535), (0, 65535)) on point corners[k], the points between
// corner k - 1 and corner k (going forward) interpolated, truncated toward zero (one point
// between them takes the halved sum of both); points no
// corner reaches get (0, 0). False, writing nothing, for a corner index of n or more.
bool cornerCoordinates(const uint32_t* corners, uint32_t n, GradientPoint* out);

// A gradient shape: its points and one coordinate pair per point.
struct GradientOutlineShape : OutlineShape {
    const GradientPoint* coordinates = nullptr;
};

// Sides of a gradient shape carry the coordinates of both ends; stepU and stepV belong to
// the gradient tracer.
struct GradientEdge : ShapeEdge {
    int32_t fromU = 0;
    int32_t fromV = 0;
    int32_t toU = 0;
    int32_t toV = 0;
    int32_t stepU = 0;
    int32_t stepV = 0;
};

struct AntialiasedGradientEdge : AntialiasedEdge {
    int32_t fromU = 0;
    int32_t fromV = 0;
    int32_t toU = 0;
    int32_t toV = 0;
    int32_t stepU = 0;
    int32_t stepV = 0;
};

inline constexpr uint32_t maxShapeEdges = 32;

template<class Edge, class Shape = OutlineShape>
struct EdgeList {
    using ShapeType = Shape;
    std::array<Edge, maxShapeEdges> edges{};
    Shape* shape = nullptr;
    uint32_t count = 0; // records built; 0 for a polygon with more sides than the list
};

// Builds one record per point into list.edges from list.shape and sets the shape's
// needsClip. Forward: edge i runs from point i to point i + 1; reversed: from point i to
// point i - 1 (edge 0 to the last point), which turns counter-clockwise input clockwise.
// A shape of more than maxShapeEdges points builds nothing and so draws nothing.
template<class Edge, class Shape>
void buildEdgeList(EdgeList<Edge, Shape>& list, const Rect& clip, bool reversed = false)
{
    OutlineShape& shape = *list.shape;
    shape.needsClip = 0;
    list.count = 0;
    uint32_t count = shape.count;
    if (count > maxShapeEdges)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const Point* point = shape.points + i;
        if (!Rect::containsHalfOpen(clip, *point))
            shape.needsClip = 1;
        uint32_t other = reversed ? (i == 0 ? count - 1 : i - 1) : (i + 1 == count ? 0 : i + 1);
        list.edges[i].setUp(point, shape.points + other);
    }
    list.count = count;
}

template<class Edge, class Shape>
void buildEdgeListReversed(EdgeList<Edge, Shape>& list, const Rect& clip)
{
    buildEdgeList(list, clip, true);
}

// The same for gradient shapes, each record also taking the coordinates of its from and
// to points.
template<class Edge>
void buildGradientEdgeList(EdgeList<Edge, GradientOutlineShape>& list, const Rect& clip, bool reversed = false)
{
    buildEdgeList(list, clip, reversed);
    const GradientOutlineShape& shape = *list.shape;
    for (uint32_t i = 0; i < list.count; ++i) {
        Edge& edge = list.edges[i];
        const GradientPoint& from = shape.coordinates[edge.from - shape.points];
        const GradientPoint& to = shape.coordinates[edge.to - shape.points];
        edge.fromU = from.u;
        edge.fromV = from.v;
        edge.toU = to.u;
        edge.toV = to.v;
    }
}

template<class Edge>
void buildGradientEdgeListReversed(EdgeList<Edge, GradientOutlineShape>& list, const Rect& clip)
{
    buildGradientEdgeList(list, clip, true);
}

// Plain trace of one side into the table: the x of the side's pixel on every row it
// crosses, on the right side for an edge running down, on the left for one running up;
// a horizontal edge writes nothing. Rows outside the table are skipped.
void traceScanEdge(const ScanTable& table, const ShapeEdge& edge);

// Plain trace of every built edge, in list order.
template<class Edge, class Shape>
void traceEdgeList(const ScanTable& table, const EdgeList<Edge, Shape>& list)
{
    for (uint32_t i = 0; i < list.count; ++i)
        traceScanEdge(table, list.edges[i]);
}

}  // namespace gfx
