#pragma once

#include "gfx/convex/EdgeList.h"

#include <cstdint>

namespace gfx {

// The 16.16 stepper of an anti-aliased side. Coverage of a position p is
// ((p >> 8) & 255) ^ flip.
struct AntialiasedEdgeTracer {
    const AntialiasedEdge* edge = nullptr;
    int32_t step = 0;  // minor-axis change per major step
    int32_t start = 0; // fraction added to the minor start coordinate
    uint8_t flip = 0;
    uint32_t edgeIndex = 0;

    // Sets the stepper for the edge's octant and stores the edge's coverageStep (change of
    // coverage per pixel towards larger x, in 1/256 steps).
    void init(AntialiasedEdge& sideEdge, uint32_t index);
    // The same set-up for any side record; the coverage step goes to coverageStep.
    void setUp(const ShapeEdge& sideEdge, int32_t& coverageStep);
};

// Coverage of a 16.16 position for the stepper's flip.
inline uint8_t antialiasedCoverage(int64_t position, uint8_t flip)
{
    return uint8_t(((position >> 8) & 255) ^ flip);
}

// Keeps the fringe candidate nearest the interior: on the right side the smallest x, on
// the left the largest; ties keep the earlier edge.
void offerRightFringe(ScanRow& row, int32_t x, uint8_t coverage, uint32_t edgeIndex);
void offerLeftFringe(ScanRow& row, int32_t x, uint8_t coverage, uint32_t edgeIndex);

// Traces an outer side: the row ends like the plain tracer's side rule, and for each row
// the run's pixel nearest the interior with its coverage as a fringe candidate. The table's
// fringes must have been reset. A horizontal edge traces nothing; rows outside the table
// are skipped.
void traceEdgeAntialiased(const ScanTable& table, AntialiasedEdge& edge, uint32_t edgeIndex);

// Resets the fringes, then traces every edge: those whose outline-edge bit is set
// anti-aliased, the others plainly. Forward lists test bit i for edge i; reversed lists
// (edge i from point i to point i - 1) test bit i - 1, edge 0 the last bit. Bits 32 and up
// count as clear.
void traceEdgeListMasked(const ScanTable& table, EdgeList<AntialiasedEdge>& list, bool reversed = false);

}  // namespace gfx
