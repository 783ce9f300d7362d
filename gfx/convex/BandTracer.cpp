#include "gfx/convex/BandTracer.h"

#include "gfx/convex/AntialiasedEdgeTracer.h"
#include "gfx/convex/GradientEdgeTracer.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace gfx {

namespace {

// Continuations and corner walks past this many steps have left the 16-bit coordinate
// range on their moving axis, where every further step writes what the last one did.
constexpr int64_t longestBandWalk = 65536;

int16_t bandCoordinate(int64_t x)
{
    return int16_t(std::clamp<int64_t>(x, scanNoMaximum, scanNoMinimum));
}

int64_t magnitude(int64_t value)
{
    return value < 0 ? -value : value;
}

// Band limits over runs of rows longer than this are kept pending instead of written row by
// row: a deep band on a long flat side would otherwise cost its rows times its runs.
constexpr int64_t directLimitRows = 64;

// Pending band limits of one side over the table's rows, cut into blocks of `block` rows.
// A range of at most `block` rows is a suffix of one block plus a prefix of the next (or a
// prefix of one block alone), so it is noted at two places and spread over the rows once, when
// the side is done. Ranges lying inside one block are left to the caller.
struct PendingLimits {
    int64_t block = 0;
    std::vector<int32_t> toBlockEnd;     // limit from this row to the end of its block
    std::vector<int32_t> fromBlockStart; // limit from the start of its block to this row
};

// The band steps of one side: right sides keep the smallest band limit of a row, left
// sides the largest.
struct BandSteps {
    const ScanTable& table;
    bool right = false;
    int64_t offX = 0;
    int64_t offY = 0;
    uint32_t edgeIndex = 0;
    mutable std::unique_ptr<PendingLimits> pending = nullptr;

    ~BandSteps() { settle(); }

    int32_t none() const { return right ? INT32_MAX : INT32_MIN; }
    int32_t keep(int32_t a, int32_t b) const { return right ? std::min(a, b) : std::max(a, b); }

    // Writes the pending limits into the rows.
    void settle() const
    {
        if (!pending)
            return;
        const std::unique_ptr<PendingLimits> limits = std::move(pending);
        const int64_t count = int64_t(table.rows->size());
        for (int64_t start = 0; start < count; start += limits->block) {
            const int64_t end = std::min(start + limits->block, count) - 1;
            int32_t limit = none();
            for (int64_t y = start; y <= end; ++y) {
                limit = keep(limit, limits->toBlockEnd[size_t(y)]);
                noteLimit(y, limit);
            }
            limit = none();
            for (int64_t y = end; y >= start; --y) {
                limit = keep(limit, limits->fromBlockStart[size_t(y)]);
                noteLimit(y, limit);
            }
        }
    }
    // Keeps limit in table row index.
    void noteLimit(int64_t index, int32_t limit) const
    {
        if (limit == none())
            return;
        ScanSide& side = right ? (*table.rows)[size_t(index)].right : (*table.rows)[size_t(index)].left;
        side.bandX = int16_t(keep(side.bandX, limit));
    }
    // Notes limit for the table row indexes lo..hi, false when the range lies inside a block.
    bool deferLimit(int64_t lo, int64_t hi, int64_t length, int32_t limit) const
    {
        if (!pending) {
            pending = std::make_unique<PendingLimits>();
            pending->block = std::min<int64_t>(length, int64_t(table.rows->size()));
            pending->toBlockEnd.assign(table.rows->size(), none());
            pending->fromBlockStart.assign(table.rows->size(), none());
        }
        PendingLimits& limits = *pending;
        if (hi - lo + 1 > limits.block)
            return false;
        const int64_t first = lo / limits.block, last = hi / limits.block;
        const bool startsBlock = lo == first * limits.block;
        const bool endsBlock = hi == std::min<int64_t>((last + 1) * limits.block, int64_t(table.rows->size())) - 1;
        if (first == last && !startsBlock && !endsBlock)
            return false;
        int32_t& toEnd = limits.toBlockEnd[size_t(lo)];
        int32_t& fromStart = limits.fromBlockStart[size_t(hi)];
        if (first != last || !startsBlock)
            toEnd = keep(toEnd, limit);
        if (first != last || startsBlock)
            fromStart = keep(fromStart, limit);
        return true;
    }

    ScanRow* rowAt(int64_t y) const
    {
        const uint64_t index = uint64_t(y - table.firstRow);
        return index < table.rows->size() ? &(*table.rows)[size_t(index)] : nullptr;
    }
    ScanSide* sideAt(int64_t y) const
    {
        ScanRow* row = rowAt(y);
        return row ? (right ? &row->right : &row->left) : nullptr;
    }

    // Band limits from the run [a, b] in the rows lo..hi.
    void limitRows(int64_t a, int64_t b, int64_t lo, int64_t hi) const
    {
        const int64_t length = hi - lo + 1;
        lo = std::max<int64_t>(lo, table.firstRow);
        hi = std::min<int64_t>(hi, int64_t(table.firstRow) + int64_t(table.rows->size()) - 1);
        const int16_t limit = bandCoordinate(right ? a : b);
        if (hi - lo >= directLimitRows && deferLimit(lo - table.firstRow, hi - table.firstRow, length, limit))
            return;
        for (int64_t y = lo; y <= hi; ++y) {
            ScanRow& row = (*table.rows)[size_t(y - table.firstRow)];
            if (right)
                row.right.bandX = std::min(row.right.bandX, limit);
            else
                row.left.bandX = std::max(row.left.bandX, limit);
        }
    }

    // A flat side's run [a, b] on row y: the edge row and the |offY| - 1 rows inside it.
    void columns(int64_t a, int64_t b, int64_t y) const
    {
        if (offY < 0)
            limitRows(a, b, y, y - 1 - offY);
        else if (offY > 0)
            limitRows(a, b, y - offY + 1, y);
    }

    // The same with an inner fringe on the row offY inside the edge and the band limits on
    // the rows between; the edge row itself belongs to the outer fringe.
    void columnsAntialiased(int64_t a, int64_t b, int64_t y, uint8_t coverage) const
    {
        if (offY == 0)
            return;
        if (ScanSide* side = sideAt(y - offY)) {
            const int16_t candidate = bandCoordinate(right ? a : b);
            if (right ? candidate < side->innerFringeX : candidate > side->innerFringeX) {
                side->innerFringeX = candidate;
                side->innerCoverage = coverage;
                side->innerEdge = uint8_t(edgeIndex);
            }
        }
        if (offY < -1)
            limitRows(a, b, y + 1, y - offY - 1);
        else if (offY > 1)
            limitRows(a, b, y - offY + 1, y - 1);
    }

    // A steep side's pixel x on row y: the band reaches offX columns inside, x included.
    void pixel(int64_t x, int64_t y) const
    {
        settle();
        ScanSide* side = sideAt(y);
        if (!side)
            return;
        if (right)
            side->bandX = std::min(side->bandX, bandCoordinate(x - offX + 1));
        else
            side->bandX = std::max(side->bandX, bandCoordinate(x - offX - 1));
    }

    // The same with the inner fringe on the column just inside the band.
    void pixelAntialiased(int64_t x, int64_t y, uint8_t coverage) const
    {
        settle();
        ScanSide* side = sideAt(y);
        if (!side)
            return;
        const int16_t limit = bandCoordinate(x - offX + (offX >= 0 ? 1 : -1));
        if (right ? limit < side->bandX : limit > side->bandX) {
            side->bandX = limit;
            side->innerFringeX = bandCoordinate(x - offX);
            side->innerCoverage = coverage;
            side->innerEdge = uint8_t(edgeIndex);
        }
    }
};

// Gathers the pixels of a flat walk into runs, one per row, and hands each finished run
// (smallest x, largest x, row, position at the smallest x, steps of its first and last
// pixels) on.
template<class Finish>
struct RunCollector {
    Finish& finish;
    bool open = false;
    int64_t row = 0;
    int64_t smallest = 0;
    int64_t largest = 0;
    int64_t positionAtSmallest = 0;
    int64_t firstStep = 0;
    int64_t lastStep = 0;

    void add(int64_t x, int64_t y, int64_t position, int64_t step)
    {
        if (open && y == row) {
            if (x < smallest) {
                smallest = x;
                positionAtSmallest = position;
            }
            largest = std::max(largest, x);
            lastStep = step;
            return;
        }
        flush();
        open = true;
        row = y;
        smallest = largest = x;
        positionAtSmallest = position;
        firstStep = lastStep = step;
    }
    void flush()
    {
        if (open)
            finish(smallest, largest, row, positionAtSmallest, firstStep, lastStep);
        open = false;
    }
};

// Steps before and after the side by which its band runs on to meet its neighbours'.
struct Continuations {
    int64_t before = 0;
    int64_t after = 0;
};

Continuations continuationsOf(const OutlineEdge& edge, bool steep)
{
    Continuations steps;
    const int32_t offset = steep ? edge.offX : edge.offY;
    if (edge.prev) {
        const int64_t e1 = steep ? meetRowOffset(edge, *edge.prev) : meetColumnOffset(edge, *edge.prev);
        if (e1 != 0 && (e1 > 0) == (offset > 0))
            steps.before = std::min(magnitude(e1) + 1, longestBandWalk);
    }
    if (edge.next) {
        const int64_t e2 = steep ? meetRowOffset(edge, *edge.next) : meetColumnOffset(edge, *edge.next);
        if (e2 != 0 && (e2 > 0) != (offset > 0))
            steps.after = std::min(magnitude(e2), longestBandWalk);
    }
    return steps;
}

// The coordinates a gradient side writes with its row ends; none for solid sides.
struct BandGradient {
    const GradientEnds* ends = nullptr;
    GradientSteps steps;
};

// Stores a row end of the side after `step` major steps.
void storeBandEnd(ScanSide& side, int64_t x, const BandGradient& gradient, int64_t step)
{
    if (gradient.ends)
        storeGradientEnd(side, bandCoordinate(x), *gradient.ends, gradient.steps, step);
    else
        side.x = bandCoordinate(x);
}

// A plain line of `major` steps from (x0, y0), continued backwards and forwards by the
// continuation steps, with the band step of each pixel or run. writeX stores the row ends
// of the line itself (not of its continuations).
void walkPlainBand(const BandSteps& band, int64_t x0, int64_t y0, int32_t xs, int32_t ys, int64_t major,
                   int64_t minor, bool steep, Continuations steps, bool writeX, const BandGradient& gradient = {})
{
    const int64_t diagonal = 2 * (minor - major), straight = 2 * minor;
    auto store = [&](int64_t x, int64_t y, int64_t step) {
        if (ScanSide* side = band.sideAt(y))
            storeBandEnd(*side, x, gradient, step);
    };
    if (steep) {
        int64_t x = x0, y = y0, back = -major;
        for (int64_t k = 0; k < steps.before; ++k) {
            if (back < diagonal) {
                x -= xs;
                back -= diagonal;
            } else {
                back -= straight;
            }
            y -= ys;
            band.pixel(x, y);
        }
        x = x0;
        y = y0;
        int64_t decision = 2 * minor - major;
        auto advance = [&] {
            if (decision >= 0) {
                x += xs;
                decision += diagonal;
            } else {
                decision += straight;
            }
            y += ys;
        };
        for (int64_t step = 0; step < major; ++step) {
            if (writeX)
                store(x, y, step);
            band.pixel(x, y);
            advance();
        }
        if (writeX)
            store(x, y, major);
        band.pixel(x, y);
        for (int64_t k = 0; k < steps.after; ++k) {
            advance();
            band.pixel(x, y);
        }
        return;
    }

    bool main = false;
    auto finish = [&](int64_t smallest, int64_t largest, int64_t row, int64_t, int64_t first, int64_t last) {
        if (main && writeX)
            store(band.right ? largest : smallest, row, gradientStepOfRun(band.right, xs > 0, first, last));
        band.columns(smallest, largest, row);
    };
    RunCollector<decltype(finish)> runs{finish};
    int64_t x = x0, y = y0, back = -major;
    for (int64_t k = 0; k < steps.before; ++k) {
        if (back < diagonal) {
            y -= ys;
            back -= diagonal;
        } else {
            back -= straight;
        }
        x -= xs;
        runs.add(x, y, 0, 0);
    }
    runs.flush();
    main = true;
    x = x0;
    y = y0;
    int64_t decision = 2 * minor - major;
    auto advance = [&] {
        if (decision >= 0) {
            y += ys;
            decision += diagonal;
        } else {
            decision += straight;
        }
        x += xs;
    };
    runs.add(x, y, 0, 0);
    for (int64_t step = 0; step < major; ++step) {
        advance();
        runs.add(x, y, 0, step + 1);
    }
    runs.flush();
    main = false;
    for (int64_t k = 0; k < steps.after; ++k) {
        advance();
        runs.add(x, y, 0, 0);
    }
    runs.flush();
}

// An outer side of non-zero height on the antialiased path.
void traceAntialiasedBand(const BandSteps& band, const OutlineEdge& edge, uint32_t edgeIndex,
                          int32_t* coverageStep, const BandGradient& gradient)
{
    AntialiasedEdgeTracer tracer;
    int32_t sideCoverageStep = 0;
    tracer.setUp(edge, sideCoverageStep);
    if (coverageStep)
        *coverageStep = sideCoverageStep;
    const Continuations steps = continuationsOf(edge, edge.yMajor != 0);
    const bool right = band.right;
    auto offer = [&](int64_t x, int64_t candidate, int64_t y, uint8_t coverage, int64_t step) {
        ScanRow* row = band.rowAt(y);
        if (!row)
            return;
        storeBandEnd(right ? row->right : row->left, x, gradient, step);
        if (right)
            offerRightFringe(*row, bandCoordinate(candidate), coverage, edgeIndex);
        else
            offerLeftFringe(*row, bandCoordinate(candidate), coverage, edgeIndex);
    };

    if (edge.yMajor) {
        const int32_t ys = edge.dy > 0 ? 1 : -1;
        const int64_t start = int64_t(edge.from->x) * 65536 + tracer.start;
        int64_t p = start, y = edge.from->y;
        for (int64_t k = 0; k < steps.before; ++k) {
            p -= tracer.step;
            y -= ys;
            band.pixelAntialiased(p >> 16, y, antialiasedCoverage(p, tracer.flip));
        }
        p = start;
        int64_t step = 0;
        for (y = edge.from->y;; y += ys, ++step) {
            const int64_t x = p >> 16;
            const uint8_t coverage = antialiasedCoverage(p, tracer.flip);
            offer(x, x, y, coverage, step);
            band.pixelAntialiased(x, y, coverage);
            if (y == edge.to->y)
                break;
            p += tracer.step;
        }
        for (int64_t k = 0; k < steps.after; ++k) {
            p += tracer.step;
            y += ys;
            band.pixelAntialiased(p >> 16, y, antialiasedCoverage(p, tracer.flip));
        }
        return;
    }

    const int32_t xs = edge.dx >= 1 ? 1 : -1;
    bool main = false;
    auto finish = [&](int64_t smallest, int64_t largest, int64_t row, int64_t position, int64_t first,
                      int64_t last) {
        const uint8_t coverage = antialiasedCoverage(position, tracer.flip);
        if (main)
            offer(right ? largest : smallest, right ? smallest : largest, row, coverage,
                  gradientStepOfRun(right, xs > 0, first, last));
        band.columnsAntialiased(smallest, largest, row, coverage);
    };
    RunCollector<decltype(finish)> runs{finish};
    const int64_t start = int64_t(edge.from->y) * 65536 + tracer.start;
    int64_t x = edge.from->x, q = start;
    for (int64_t k = 0; k < steps.before; ++k) {
        x -= xs;
        q -= tracer.step;
        runs.add(x, q >> 16, q, 0);
    }
    runs.flush();
    main = true;
    x = edge.from->x;
    q = start;
    int64_t step = 0;
    runs.add(x, q >> 16, q, step);
    while (x != edge.to->x) {
        x += xs;
        q += tracer.step;
        runs.add(x, q >> 16, q, ++step);
    }
    runs.flush();
    main = false;
    for (int64_t k = 0; k < steps.after; ++k) {
        x += xs;
        q += tracer.step;
        runs.add(x, q >> 16, q, 0);
    }
    runs.flush();
}

// A repeated point: the corner it makes is banded along the bisector, plainly.
void traceBandCorner(const BandSteps& corner, const OutlineEdge& edge, bool joins)
{
    const bool flat = magnitude(edge.offY) < magnitude(edge.offX);
    const int32_t xs = edge.offY < 0 ? 1 : -1;
    const int32_t ys = edge.offX > 0 ? 1 : -1;
    const int64_t along = std::min(magnitude(flat ? edge.bisX : edge.bisY), longestBandWalk);
    const int64_t across = std::min(magnitude(flat ? edge.bisY : edge.bisX), longestBandWalk);
    const Continuations steps = joins ? continuationsOf(edge, !flat) : Continuations{};
    walkPlainBand(corner, edge.from->x, edge.from->y, xs, ys, along, across, !flat, steps, false);
}

}  // namespace

void traceBandHorizontal(const ScanTable& table, const OutlineEdge& edge)
{
    const bool right = !(edge.prev && edge.prev->dy < 1);
    BandSteps band{table, right, edge.offX, edge.offY, 0};
    band.columns(std::min(edge.from->x, edge.to->x), std::max(edge.from->x, edge.to->x), edge.from->y);
}

void traceBandEdge(const ScanTable& table, const OutlineEdge& edge, uint32_t edgeIndex, BandFlavour flavour,
                   int32_t* coverageStep, const GradientEnds* ends, GradientSteps* steps)
{
    BandGradient gradient;
    if (ends) {
        gradient.ends = ends;
        gradient.steps = gradientStepsOf(edge, *ends);
        if (steps)
            *steps = gradient.steps;
    }
    if (coverageStep)
        *coverageStep = 0;
    if (edge.dx == 0 && edge.dy == 0) {
        if (edge.offX == 0 && edge.offY == 0)
            return;
        BandSteps corner{table, edge.offX > 0, edge.offX, edge.offY, edgeIndex};
        traceBandCorner(corner, edge, flavour != BandFlavour::thin);
        return;
    }
    if (edge.dy == 0) {
        traceBandHorizontal(table, edge);
        return;
    }
    BandSteps band{table, edge.dy > 0, edge.offX, edge.offY, edgeIndex};
    if (flavour == BandFlavour::antialiased) {
        traceAntialiasedBand(band, edge, edgeIndex, coverageStep, gradient);
        return;
    }
    const bool steep = edge.yMajor != 0;
    const int64_t absDx = magnitude(edge.dx), absDy = magnitude(edge.dy);
    const Continuations continuations =
        flavour == BandFlavour::joined ? continuationsOf(edge, steep) : Continuations{};
    walkPlainBand(band, edge.from->x, edge.from->y, edge.dx >= 1 ? 1 : -1, edge.dy > 0 ? 1 : -1,
                  steep ? absDy : absDx, steep ? absDx : absDy, steep, continuations, true, gradient);
}

}  // namespace gfx
