/*
 * Steps along a shape's outer sides in 16.16 fixed point and records, per table row, the row end
 * and a fringe pixel with its coverage. The set-up turns a side's dx and dy into step, start and
 * flip; the tracing loops add step once per major-axis pixel, take the minor coordinate from the
 * high half of the position and the coverage from the byte below it. Fringes are reset before a
 * list is traced because candidates from several edges compete for the same row.
 */
#include "gfx/convex/AntialiasedEdgeTracer.h"

namespace gfx {

namespace {

int32_t quotient(int64_t numerator, int64_t divisor)
{
    return divisor == 0 ? 0 : int32_t(numerator / divisor);
}

uint8_t coverageAt(int64_t position, uint8_t flip)
{
    return uint8_t(((position >> 8) & 255) ^ flip);
}

// The row end is overwritten on each call, so the last edge to reach a row decides it, while the
// fringe changes only for a candidate nearer the interior.
void offer(const ScanTable& table, int32_t y, bool right, int32_t x, int32_t candidate, uint8_t coverage,
           uint32_t edgeIndex)
{
    ScanRow* row = table.row(y);
    if (!row)
        return;
    if (right) {
        row->right.x = int16_t(x);
        offerRightFringe(*row, candidate, coverage, edgeIndex);
    } else {
        row->left.x = int16_t(x);
        offerLeftFringe(*row, candidate, coverage, edgeIndex);
    }
}

}  // namespace

void AntialiasedEdgeTracer::init(AntialiasedEdge& sideEdge, uint32_t index)
{
    edge = &sideEdge;
    edgeIndex = index;
    setUp(sideEdge, sideEdge.coverageStep);
}

void AntialiasedEdgeTracer::setUp(const ShapeEdge& sideEdge, int32_t& coverageStep)
{
    const int64_t dx = sideEdge.dx, dy = sideEdge.dy;
    if (sideEdge.yMajor) {
        if (dy > 0) {
            step = quotient(dx * 65536, dy);
            // A vertical side has step 0 and gets full coverage in both directions: (65535 >> 8) ^
            // 0 is 255 here, and (1 >> 8) ^ 255 is 255 for a side running up.
            start = 65535;
            flip = 0;
        } else {
            step = -quotient(dx * 65536, dy);
            start = 1;
            flip = 255;
        }
        coverageStep = 0;
        return;
    }
    if (dx >= 1) {
        step = quotient(dy * 65536, dx);
        // The extra dx + 1 makes up for the fraction the division drops at each step. With dx 3
        // and dy 1 the step is 21845 and the start 4, so three steps end at 65539, on row 1; from
        // 0 they would end at 65535, still on row 0.
        start = int32_t(dx + 1 < 32767 ? dx + 1 : 32767);
        flip = 255;
    } else {
        step = -quotient(dy * 65536, dx);
        start = int32_t(65536 - (1 - dx < 32767 ? 1 - dx : 32767));
        flip = 0;
    }
    // Flip 255 makes coverage fall as the position grows, and with flip 0 the walk runs towards
    // smaller x, so towards larger x both change by -step.
    coverageStep = -step;
}

void offerRightFringe(ScanRow& row, int32_t x, uint8_t coverage, uint32_t edgeIndex)
{
    if (x < row.right.fringeX) {
        row.right.fringeX = int16_t(x);
        row.right.fringeCoverage = coverage;
        row.right.fringeEdge = uint8_t(edgeIndex);
    }
}

void offerLeftFringe(ScanRow& row, int32_t x, uint8_t coverage, uint32_t edgeIndex)
{
    if (x > row.left.fringeX) {
        row.left.fringeX = int16_t(x);
        row.left.fringeCoverage = coverage;
        row.left.fringeEdge = uint8_t(edgeIndex);
    }
}

void traceEdgeAntialiased(const ScanTable& table, AntialiasedEdge& edge, uint32_t edgeIndex)
{
    // Returns before init, so a horizontal edge's coverageStep is not written.
    if (edge.dy == 0)
        return;
    AntialiasedEdgeTracer tracer;
    tracer.init(edge, edgeIndex);
    const bool right = edge.dy > 0;

    if (edge.yMajor) {
        const int32_t yStep = right ? 1 : -1;
        int64_t p = int64_t(edge.from->x) * 65536 + tracer.start;
        for (int32_t y = edge.from->y;; y += yStep) {
            int32_t x = int16_t(p >> 16);
            offer(table, y, right, x, x, coverageAt(p, tracer.flip), edgeIndex);
            if (y == edge.to->y)
                break;
            p += tracer.step;
        }
        return;
    }

    // Runs of pixels per row; the coverage belongs to each run's leftmost pixel.
    const int32_t xStep = edge.dx >= 1 ? 1 : -1;
    int64_t q = int64_t(edge.from->y) * 65536 + tracer.start;
    int32_t x = edge.from->x;
    int32_t runStart = x;
    int64_t runStartQ = q;
    // For a right side from (0, 0) to (3, 1), row 0 has the run 0..2 and gets end 2 and fringe 0
    // with coverage 255; row 1 has pixel 3 alone.
    auto finishRun = [&](int32_t runEnd, int64_t runEndQ) {
        int32_t smallest = xStep > 0 ? runStart : runEnd;
        int32_t largest = xStep > 0 ? runEnd : runStart;
        uint8_t coverage = coverageAt(xStep > 0 ? runStartQ : runEndQ, tracer.flip);
        int32_t row = int32_t(runStartQ >> 16);
        offer(table, row, right, right ? largest : smallest, right ? smallest : largest, coverage, edgeIndex);
    };
    while (x != edge.to->x) {
        int32_t previous = x;
        // A walk towards smaller x has its leftmost pixel at the end of the run, so the position
        // before the step is kept for its coverage.
        int64_t previousQ = q;
        x += xStep;
        q += tracer.step;
        if ((q >> 16) != (runStartQ >> 16)) {
            finishRun(previous, previousQ);
            runStart = x;
            runStartQ = q;
        }
    }
    // Runs are closed only when the row changes, so the last one is still open here.
    finishRun(x, q);
}

void traceEdgeListMasked(const ScanTable& table, EdgeList<AntialiasedEdge>& list, bool reversed)
{
    table.resetFringes();
    const uint32_t mask = list.shape ? list.shape->outlineEdges : 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t bit = reversed ? (i == 0 ? list.count - 1 : i - 1) : i;
        // The bit < 32 test also keeps the shift within the width of the mask.
        bool outer = bit < 32 && (mask >> bit & 1);
        if (outer)
            traceEdgeAntialiased(table, list.edges[i], i);
        else
            traceScanEdge(table, list.edges[i]);
    }
}

}  // namespace gfx
