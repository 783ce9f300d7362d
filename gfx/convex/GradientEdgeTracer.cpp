/*
 * Walks one side of a convex shape and records, for each row it crosses, the x of its boundary
 * pixel together with the gradient u and v there. A side going down fills the right end of the
 * rows and one going up the left end. The plain trace uses an integer error term; the anti-aliased
 * one uses 16.16 positions and also offers each row a fringe pixel with its coverage. Both derive
 * u and v from a count of major steps, so rows outside the table can be skipped without disturbing
 * later ones.
 */
#include "gfx/convex/GradientEdgeTracer.h"

namespace gfx {

namespace {

int64_t absolute(int64_t value)
{
    return value < 0 ? -value : value;
}

ScanSide* gradientSide(const ScanTable& table, int64_t y, bool right)
{
    ScanRow* row = table.row(int32_t(y));
    return row ? (right ? &row->right : &row->left) : nullptr;
}

}  // namespace

GradientSteps gradientStepsOf(const ShapeEdge& edge, const GradientEnds& ends)
{
    // Truncation can leave the far end short: u from 0 to 65535 over 10 rows steps by 6553 and
    // ends at 65530.
    const int64_t count = edge.yMajor ? absolute(edge.dy) : absolute(edge.dx);
    if (count == 0)
        return {};
    return {int32_t((int64_t(ends.toU) - ends.fromU) / count), int32_t((int64_t(ends.toV) - ends.fromV) / count)};
}

void traceGradientScanEdge(const ScanTable& table, const ShapeEdge& edge, const GradientEnds& ends)
{
    if (edge.dy == 0)
        return;
    const GradientSteps steps = gradientStepsOf(edge, ends);
    const int32_t xs = edge.dx >= 1 ? 1 : -1, ys = edge.dy > 0 ? 1 : -1;
    const bool right = edge.dy > 0;
    const int64_t absDx = absolute(edge.dx), absDy = absolute(edge.dy);
    auto store = [&](int64_t y, int64_t x, int64_t step) {
        if (ScanSide* side = gradientSide(table, y, right))
            storeGradientEnd(*side, x, ends, steps, step);
    };
    int64_t x = edge.from->x, y = edge.from->y;
    if (edge.yMajor) {
        // With dx = 2 and dy = 4 the term starts at 0 and alternates with -4, giving x offsets 0,
        // 1, 1, 2, 2 over the five rows.
        int64_t decision = 2 * absDx - absDy;
        for (int64_t step = 0; step < absDy; ++step) {
            store(y, x, step);
            if (decision >= 0) {
                x += xs;
                decision += 2 * (absDx - absDy);
            } else {
                decision += 2 * absDx;
            }
            y += ys;
        }
        // The loop stores a row before stepping, so the end row is still owed here.
        store(y, x, absDy);
        return;
    }
    int64_t runX = x, runStep = 0, decision = 2 * absDy - absDx;
    // Writes the finished run's outer pixel, and must run before x and y move on. With dx = 4 and
    // dy = 2 the rows get x offsets 0, 2 and 4.
    auto finish = [&](int64_t lastStep) {
        const int64_t written = right == (xs > 0) ? x : runX;
        store(y, written, gradientStepOfRun(right, xs > 0, runStep, lastStep));
    };
    for (int64_t step = 0; step < absDx; ++step) {
        if (decision >= 0) {
            finish(step);
            x += xs;
            y += ys;
            runX = x;
            runStep = step + 1;
            decision += 2 * (absDy - absDx);
        } else {
            x += xs;
            decision += 2 * absDy;
        }
    }
    finish(absDx);
}

void traceGradientScanEdgeAntialiased(const ScanTable& table, const ShapeEdge& edge, const GradientEnds& ends,
                                      uint32_t edgeIndex, int32_t& coverageStep, GradientSteps& steps)
{
    // Both outputs are set before the early return, so a horizontal side still hands back defined
    // values.
    coverageStep = 0;
    steps = gradientStepsOf(edge, ends);
    if (edge.dy == 0)
        return;
    AntialiasedEdgeTracer tracer;
    tracer.setUp(edge, coverageStep);
    const bool right = edge.dy > 0;
    auto offer = [&](int64_t y, int64_t x, int64_t candidate, uint8_t coverage, int64_t step) {
        ScanRow* row = table.row(int32_t(y));
        if (!row)
            return;
        storeGradientEnd(right ? row->right : row->left, x, ends, steps, step);
        if (right)
            offerRightFringe(*row, int32_t(candidate), coverage, edgeIndex);
        else
            offerLeftFringe(*row, int32_t(candidate), coverage, edgeIndex);
    };
    if (edge.yMajor) {
        const int32_t ys = right ? 1 : -1;
        int64_t p = int64_t(edge.from->x) * 65536 + tracer.start;
        int64_t step = 0;
        // The exit test follows the store, so the end row is included.
        for (int64_t y = edge.from->y;; y += ys, ++step) {
            const int64_t x = int16_t(p >> 16);
            offer(y, x, x, antialiasedCoverage(p, tracer.flip), step);
            if (y == edge.to->y)
                break;
            p += tracer.step;
        }
        return;
    }
    // Runs of pixels per row as traceEdgeAntialiased walks them, with the step count of the
    // run's first and last pixels.
    const int32_t xs = edge.dx >= 1 ? 1 : -1;
    int64_t q = int64_t(edge.from->y) * 65536 + tracer.start;
    int64_t x = edge.from->x, step = 0;
    int64_t runX = x, runQ = q, runStep = 0;
    auto finish = [&](int64_t endX, int64_t endQ, int64_t endStep) {
        // The outer end of the run becomes the row's x and the inner end the fringe candidate: a
        // right side over pixels 5 to 7 stores 7 and offers 5.
        const int64_t smallest = xs > 0 ? runX : endX, largest = xs > 0 ? endX : runX;
        // Coverage is taken at the run's leftmost pixel, whichever way the side is walked.
        const uint8_t coverage = antialiasedCoverage(xs > 0 ? runQ : endQ, tracer.flip);
        offer(runQ >> 16, right ? largest : smallest, right ? smallest : largest, coverage,
              gradientStepOfRun(right, xs > 0, runStep, endStep));
    };
    while (x != edge.to->x) {
        const int64_t previousX = x, previousQ = q;
        x += xs;
        q += tracer.step;
        ++step;
        if ((q >> 16) != (runQ >> 16)) {
            // x, q and step already belong to the new row, so the run is closed with the previous
            // values.
            finish(previousX, previousQ, step - 1);
            runX = x;
            runQ = q;
            runStep = step;
        }
    }
    finish(x, q, step);
}

}  // namespace gfx
