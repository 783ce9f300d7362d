#pragma once

#include "gfx/convex/AntialiasedEdgeTracer.h"
#include "gfx/convex/EdgeList.h"
#include "gfx/convex/ScanTable.h"

#include <cstdint>

namespace gfx {

// The gradient coordinates at both ends of a side.
struct GradientEnds {
    int32_t fromU = 0;
    int32_t fromV = 0;
    int32_t toU = 0;
    int32_t toV = 0;
};

// Change of u and v per major step of a side (one row of a steep side, one column of a
// flat one): (to - from) / |major| truncated toward zero, 0 for a side without steps.
struct GradientSteps {
    int32_t stepU = 0;
    int32_t stepV = 0;
};

GradientSteps gradientStepsOf(const ShapeEdge& edge, const GradientEnds& ends);

// The major step of the pixel a flat side writes for a run: the run's pixel nearest the
// table side (right: largest x, left: smallest) takes its own coordinates. firstStep and
// lastStep count the steps from the side's start to the run's first and last visited
// pixels.
inline int64_t gradientStepOfRun(bool right, bool xIncreasing, int64_t firstStep, int64_t lastStep)
{
    return right == xIncreasing ? lastStep : firstStep;
}

// Stores x with the coordinates after `step` major steps (each kept to its low 16 bits).
inline void storeGradientEnd(ScanSide& side, int64_t x, const GradientEnds& ends, const GradientSteps& steps,
                             int64_t step)
{
    side.x = int16_t(x);
    side.u = uint16_t(uint64_t(int64_t(ends.fromU) + step * steps.stepU));
    side.v = uint16_t(uint64_t(int64_t(ends.fromV) + step * steps.stepV));
}

// Plain trace of a gradient side: the pixels of traceScanEdge, each row's x with the u and
// v interpolated along the side. A horizontal side writes nothing.
void traceGradientScanEdge(const ScanTable& table, const ShapeEdge& edge, const GradientEnds& ends);

// Anti-aliased trace of an outer gradient side: the rows and fringes of
// traceEdgeAntialiased with u and v. The side's coverage step and coordinate steps are
// returned through coverageStep and steps.
void traceGradientScanEdgeAntialiased(const ScanTable& table, const ShapeEdge& edge, const GradientEnds& ends,
                                      uint32_t edgeIndex, int32_t& coverageStep, GradientSteps& steps);

template<class Edge>
GradientEnds gradientEndsOf(const Edge& edge)
{
    return {edge.fromU, edge.fromV, edge.toU, edge.toV};
}

template<class Edge>
void traceGradientEdge(const ScanTable& table, const Edge& edge)
{
    traceGradientScanEdge(table, edge, gradientEndsOf(edge));
}

// Also keeps the side's coordinate steps in the record.
template<class Edge>
void traceGradientEdgeAntialiased(const ScanTable& table, Edge& edge, uint32_t edgeIndex)
{
    GradientSteps steps;
    traceGradientScanEdgeAntialiased(table, edge, gradientEndsOf(edge), edgeIndex, edge.coverageStep, steps);
    edge.stepU = steps.stepU;
    edge.stepV = steps.stepV;
}

// Plain trace of every side of a gradient list, in list order.
template<class Edge, class Shape>
void traceGradientEdgeList(const ScanTable& table, const EdgeList<Edge, Shape>& list)
{
    for (uint32_t i = 0; i < list.count; ++i)
        traceGradientEdge(table, list.edges[i]);
}

// Resets the fringes, then traces the sides whose outline-edge bit is set anti-aliased and
// the others plainly; bits as in traceEdgeListMasked.
template<class Edge, class Shape>
void traceGradientEdgeListMasked(const ScanTable& table, EdgeList<Edge, Shape>& list, bool reversed = false)
{
    table.resetFringes();
    const uint32_t mask = list.shape ? list.shape->outlineEdges : 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t bit = reversed ? (i == 0 ? list.count - 1 : i - 1) : i;
        if (bit < 32 && (mask >> bit & 1))
            traceGradientEdgeAntialiased(table, list.edges[i], i);
        else
            traceGradientEdge(table, list.edges[i]);
    }
}

}  // namespace gfx
