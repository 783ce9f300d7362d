#pragma once

#include "gfx/convex/EdgeList.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <type_traits>

namespace gfx {

// A side of an outlined shape: a ring record with the offsets of the side's line for the
// outline width. offX is the horizontal and offY the vertical distance from the line to its
// parallel at the outline width on the side of the normal (dy, -dx), which points out of a
// clockwise shape; both 0 for a side without outline. bisX and bisY, the offset along the
// bisector of the neighbouring sides, belong to zero-length sides only.
struct OutlineEdge : ShapeEdge {
    int32_t offX = 0;
    int32_t offY = 0;
    OutlineEdge* next = nullptr;
    OutlineEdge* prev = nullptr;
    int32_t bisX = 0;
    int32_t bisY = 0;
};

struct AntialiasedOutlineEdge : OutlineEdge {
    int32_t coverageStep = 0;
};

struct GradientOutlineEdge : OutlineEdge {
    int32_t fromU = 0;
    int32_t fromV = 0;
    int32_t toU = 0;
    int32_t toV = 0;
    int32_t stepU = 0;
    int32_t stepV = 0;
};

struct AntialiasedGradientOutlineEdge : OutlineEdge {
    int32_t coverageStep = 0;
    int32_t fromU = 0;
    int32_t fromV = 0;
    int32_t toU = 0;
    int32_t toV = 0;
    int32_t stepU = 0;
    int32_t stepV = 0;
};

// A ring of outline records in the list's own array.
template<class Edge, class Shape = OutlineShape>
using OutlineEdgeList = EdgeList<Edge, Shape>;

// The outline width of side k of the shape: its width when mask bit k is set, else 0;
// sides 32 and up have none.
inline uint32_t outlineWidthOf(const OutlineShape& shape, uint32_t k)
{
    return k < 32 && (shape.outlineEdges >> k & 1) ? shape.outlineWidth : 0;
}

// The width of the side that ends at point i (the side from point i - 1; for point 0 the
// last side).
inline uint32_t outlineWidthBefore(const OutlineShape& shape, uint32_t i)
{
    return outlineWidthOf(shape, i == 0 ? shape.count - 1 : i - 1);
}

// Stores the neighbour links.
inline void setLinks(OutlineEdge& edge, OutlineEdge* next, OutlineEdge* prev)
{
    edge.next = next;
    edge.prev = prev;
}

// offX and offY of a side of non-zero length for an outline of w pixels (0: none). Sides
// whose squared length passes 2^31 - 1 (about 46,340 px) get 0; results beyond 32 bits are
// held at the limits.
void axisOffsets(const ShapeEdge& edge, uint32_t w, int32_t& offX, int32_t& offY);
// The offsets of the side; a zero-length side takes them along the bisector of the nearest
// sides of non-zero length before and after it, which the ring must already link.
void computeOffsets(OutlineEdge& edge, uint32_t w);

// How many rows (meetRowOffset) or columns (meetColumnOffset) past the shared vertex the
// offset line of the outlined side a runs before it meets its neighbour b's band; 0 when it
// need not run on. The sign tells the direction, compared with a.offX or a.offY.
int32_t meetRowOffset(const OutlineEdge& a, const OutlineEdge& b);
int32_t meetColumnOffset(const OutlineEdge& a, const OutlineEdge& b);

// Builds the ring of the shape: record i from point i to point i + 1 (reversed: to point
// i - 1, for counter-clockwise points, so that the ring runs clockwise), linked both ways,
// with the offsets of the side's outline width (the mask bit of the side between the same
// two points) and, for gradient records, the coordinates of both ends; sets needsClip. A
// shape of more points than the list holds builds nothing.
template<class Edge, class Shape>
void buildOutlineEdges(OutlineEdgeList<Edge, Shape>& list, const Rect& clip, bool reversed = false)
{
    static_assert(std::is_base_of_v<OutlineEdge, Edge>);
    Shape& shape = *list.shape;
    shape.needsClip = 0;
    list.count = 0;
    const uint32_t n = shape.count;
    if (n > maxShapeEdges)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t after = i + 1 == n ? 0 : i + 1;
        const uint32_t before = i == 0 ? n - 1 : i - 1;
        if (!Rect::containsHalfOpen(clip, shape.points[i]))
            shape.needsClip = 1;
        Edge& edge = list.edges[i];
        edge.setUp(shape.points + i, shape.points + (reversed ? before : after));
        setLinks(edge, &list.edges[reversed ? before : after], &list.edges[reversed ? after : before]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        Edge& edge = list.edges[i];
        computeOffsets(edge, reversed ? outlineWidthBefore(shape, i) : outlineWidthOf(shape, i));
        if constexpr (std::is_base_of_v<GradientOutlineShape, Shape>) {
            const GradientPoint& from = shape.coordinates[edge.from - shape.points];
            const GradientPoint& to = shape.coordinates[edge.to - shape.points];
            edge.fromU = from.u;
            edge.fromV = from.v;
            edge.toU = to.u;
            edge.toV = to.v;
        }
    }
    list.count = n;
}

template<class Edge, class Shape>
void buildOutlineEdgesReversed(OutlineEdgeList<Edge, Shape>& list, const Rect& clip)
{
    buildOutlineEdges(list, clip, true);
}

}  // namespace gfx
