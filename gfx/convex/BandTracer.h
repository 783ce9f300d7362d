#pragma once

#include "gfx/convex/EdgeList.h"
#include "gfx/convex/GradientEdgeTracer.h"
#include "gfx/convex/OutlineEdges.h"
#include "gfx/convex/ScanTable.h"

#include <cstdint>
#include <type_traits>

namespace gfx {

// How an outer side of an outlined shape is traced: thin (width 1) walks the side plainly
// and bands its own pixels; joined (width 2 or more) also runs the band on past both ends
// until it meets the neighbouring bands; antialiased steps in 16.16 with a coverage byte,
// offers the outer fringe and puts an inner fringe between band and interior, with joins.
enum class BandFlavour : uint8_t { thin, joined, antialiased };

// Traces one outer side into the table: the row ends by the side rule of traceScanEdge
// (antialiased: of traceEdgeAntialiased, with the outer fringe) and, on every row the band
// covers, the band's inner limit bandX (antialiased: also innerFringeX with its coverage and
// edge). The band lies inside the side's line, offY rows deep for flat sides and offX
// columns wide for steep ones. A horizontal side writes only band rows (its prev decides
// the table side); a zero-length side fills its corner along the bisector. Rows outside
// the table are skipped. coverageStep receives the side's coverage step on the antialiased
// path (may be null otherwise). A gradient side (ends not null) writes u and v with every
// row end as traceGradientScanEdge does; steps receives its coordinate steps.
void traceBandEdge(const ScanTable& table, const OutlineEdge& edge, uint32_t edgeIndex, BandFlavour flavour,
                   int32_t* coverageStep, const GradientEnds* ends = nullptr, GradientSteps* steps = nullptr);

// The band step of a horizontal outer side (dy = 0): the pixels from..to on the side's row
// banded offY rows deep, as a left side when prev runs up or level, else as a right one.
void traceBandHorizontal(const ScanTable& table, const OutlineEdge& edge);

// Resets the bands (and on the antialiased path the fringes), then traces every side in
// list order: those whose outline-edge bit is set with the band tracer of the flavour, the
// others plainly (gradient records with their coordinates). Forward lists test bit i for
// side i; reversed lists (side i from point i to point i - 1) test bit i - 1, side 0 the
// last bit. Bits 32 and up count as clear.
template<class Edge, class Shape>
void traceOutlineEdgeList(const ScanTable& table, OutlineEdgeList<Edge, Shape>& list, BandFlavour flavour,
                          bool reversed = false)
{
    if (flavour == BandFlavour::antialiased)
        table.resetBandsAndFringes();
    else
        table.resetBands();
    const uint32_t mask = list.shape ? list.shape->outlineEdges : 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t bit = reversed ? (i == 0 ? list.count - 1 : i - 1) : i;
        Edge& edge = list.edges[i];
        constexpr bool gradient = requires { edge.fromU; };
        if (bit < 32 && (mask >> bit & 1)) {
            int32_t* step = nullptr;
            if constexpr (requires { edge.coverageStep; })
                step = &edge.coverageStep;
            if constexpr (gradient) {
                const GradientEnds ends = gradientEndsOf(edge);
                GradientSteps steps;
                traceBandEdge(table, edge, i, flavour, step, &ends, &steps);
                edge.stepU = steps.stepU;
                edge.stepV = steps.stepV;
            } else {
                traceBandEdge(table, edge, i, flavour, step);
            }
        } else if constexpr (gradient) {
            traceGradientEdge(table, edge);
        } else {
            traceScanEdge(table, edge);
        }
    }
}

}  // namespace gfx
