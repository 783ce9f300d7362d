#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Point.h"
#include "gfx/shapes/SpanStores.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gfx {

// One maximal run of boundary pixels of one edge chain on one row: its extent (a boundary
// that turns within the row reaches beyond where it came in and left) and the vertical
// directions of coming in and leaving, normalised by the polygon's orientation. A pure run
// (flagEnter == flagLeave: the boundary passes through) carries its row's sequence number.
// Eight bytes, so that the rows' sorts move little.
struct CrossingRun {
    int16_t xLow = 0;
    int16_t xHigh = 0;
    uint8_t flagEnter = 0;
    uint8_t flagLeave = 0;
    uint16_t sequence = 0;
};

// A run as traced, with its row.
struct ClosedRun {
    CrossingRun run;
    int32_t row = 0;
};

// Where one row's runs lie in CrossingTable::grouped (start..end), and how many pure runs
// it has had so far.
struct CrossingRow {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t pure = 0;
};

// The boundary of the polygon being filled, row by row; one per thread. A fill allocates
// nothing once the arrays have grown to its size. A plain fill counts the runs of each row
// from its edges first (countRowsOfEdge), so every run goes straight to its row's place in
// grouped as it closes; the anti-aliased fill, whose edges may be stretched, appends runs in
// the order they close and groups them by row afterwards (groupByRow). Either way a row's
// runs are in closing order.
struct CrossingTable {
    int32_t lastX = 0;
    int32_t lastY = 0;
    uint8_t hasPoint = 0;
    uint8_t closing = 0;
    uint8_t orientation = 0;
    // Runs go straight to their rows (counted first).
    bool direct = false;
    bool countedEdges = false;
    // The extent of the run being traced.
    int32_t runLow = 0;
    int32_t runHigh = 0;
    int32_t clipMinY = 0;
    int32_t clipMaxY = 0;
    // How the run being traced came into its row.
    uint8_t openFlag = 0;
    // Appended runs: closed holds room for the runs of the edge being traced (reserveRuns)
    // and closedCount of them.
    std::vector<ClosedRun> closed;
    uint32_t closedCount = 0;
    std::vector<CrossingRun> grouped;
    // One more than the bitmap's rows: a row's runs end where the next row's start.
    std::vector<CrossingRow> rows;
    // Counted runs: per row, the edges leaving it minus those arriving (summed into starts).
    std::vector<int32_t> rowDelta;
    // Scratch of the sort of long rows.
    std::vector<uint64_t> sortKeys;
    std::vector<CrossingRun> sortRuns;
    std::vector<CrossingRun> mergeScratch;
    int32_t firstRow = 0;
    int32_t lastRow = -1;

    // Sizes the table to the bitmap's rows and empties rows firstRow..lastRow, the rows
    // the coming edges can reach; false when memory is short.
    bool prepareCrossingRows(int32_t height, int32_t minY, int32_t maxY, int32_t firstRow, int32_t lastRow);
    // For direct tracing: notes the rows whose runs the edge from p1 to p2 closes (every row
    // it leaves: from p1's towards p2's, that one excluded)...
    void countRowsOfEdge(Point p1, Point p2);
    // ...and then, with the closing run of the top row, makes every row's place in grouped;
    // false when memory is short.
    bool placeCountedRows(int32_t topRow);
    void addEdgePoint(int32_t x, int32_t y);
    void openCrossingRun(int32_t x, int32_t y, uint8_t flag);
    void closeCrossingRun(int32_t x, int32_t y, uint8_t flag);
    // Room for the runs of an edge crossing the given number of rows; false (and failed)
    // when memory is short.
    bool reserveRuns(int64_t rows);
    // Every pixel of the line from p1 to p2, both ends included, in stepping order.
    void traceEdge(Point p1, Point p2);
    // The rest of a steep edge, from its pixel (x, y) on, into counted rows.
    void traceSteepRows(BresenhamStepper& stepper, int32_t x, int32_t y, uint8_t flag);
    // The rest of a shallow edge, from its pixel (x, y) on, into counted rows.
    void traceShallowRows(BresenhamStepper& stepper, int32_t x, int32_t y);
    // Sorts appended runs into rows, each row's in closing order; false when memory is short.
    bool groupByRow();
    // Puts the row's runs in the order the row pass reads them (crossingRunBefore); false
    // when memory is short.
    bool sortRow(CrossingRun* runs, uint32_t count);

    bool failed = false;
};

CrossingTable& threadCrossingTable();

// Order of runs in a row: by their right ends when apart; overlapping ones with flagEnter
// 0 before those with 1 (flags are 0 or 1). True when a goes first. This is not an order of
// every set of runs: three runs chained by overlaps can each go before the next (a run
// beside another overlaps a third that overlaps the first). CrossingTable::sortRow applies
// it only where it is safe and to small groups.
inline bool crossingRunBefore(const CrossingRun& a, const CrossingRun& b)
{
    // Both answers are taken and one chosen: whether runs overlap follows no pattern that
    // a branch would learn.
    const bool apart = (a.xHigh < b.xLow) | (b.xHigh < a.xLow);
    const bool byEnd = a.xHigh < b.xHigh, byFlag = a.flagEnter < b.flagEnter;
    return apart ? byEnd : byFlag;
}

// Plain stores of the colour, for fill mode 0.
template <typename Format>
struct SolidSpanWriter {
    os::Canvas& canvas;
    uint32_t value;

    void pixel(int32_t x, int32_t y)
    {
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        row[x] = typename Format::Pixel(value);
    }
    // Pixels x1..x2-1, already clipped.
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        storeSpan(row, x1, x2, typename Format::Pixel(value));
    }
};

// Fill mode 1: stores the colour; a pixel not yet in the first mask joins it and the second.
template <typename Format>
struct MarkingSpanWriter {
    os::Canvas& canvas;
    uint32_t value;
    // Taken once a fill: the masks do not change size while it runs.
    bool masksFit = canvas.masksFit();
    uint32_t* marks = masksFit ? canvas.coverageMask1().wordData() : nullptr;
    uint32_t* claims = masksFit ? canvas.coverageMask2().wordData() : nullptr;
    uint32_t maskWidth = canvas.coverageMask1().width();

    void pixel(int32_t x, int32_t y)
    {
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        row[x] = typename Format::Pixel(value);
        markPixel(x, y);
    }
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        if (!masksFit) {
            for (int32_t x = x1; x < x2; ++x)
                pixel(x, y);
            return;
        }
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        storeSpan(row, x1, x2, typename Format::Pixel(value));
        markSpan(x1, x2, y);
    }

    // The mask work of pixel and span alone, without the pixel stores.
    void markPixel(int32_t x, int32_t y)
    {
        if (masksFit) {
            // What markSpan does a word at a time, for one bit (the pixel is inside the clip,
            // so inside both masks).
            canvas.coverageMask1().noteArea(uint32_t(y), uint32_t(y), uint32_t(x), uint32_t(x));
            canvas.coverageMask2().noteArea(uint32_t(y), uint32_t(y), uint32_t(x), uint32_t(x));
            const uint32_t i = uint32_t(y) * maskWidth + uint32_t(x);
            const uint32_t bit = 1u << (i & 31);
            uint32_t& m1 = marks[i >> 5];
            claims[i >> 5] |= bit & ~m1;
            m1 |= bit;
            return;
        }
        if (!canvas.coverageMask1().isSet(x, y)) {
            canvas.coverageMask1().set(x, y);
            canvas.coverageMask2().set(x, y);
        }
    }
    void markSpan(int32_t x1, int32_t x2, int32_t y)
    {
        if (!masksFit) {
            for (int32_t x = x1; x < x2; ++x)
                markPixel(x, y);
            return;
        }
        // A word at a time: the span's bits that were clear join both masks.
        canvas.coverageMask1().noteArea(uint32_t(y), uint32_t(y), uint32_t(x1), uint32_t(x2 - 1));
        canvas.coverageMask2().noteArea(uint32_t(y), uint32_t(y), uint32_t(x1), uint32_t(x2 - 1));
        uint32_t* m1 = marks;
        uint32_t* m2 = claims;
        forEachSpanWord(maskWidth, x1, x2, y, [&](uint32_t w, uint32_t bits) {
            const uint32_t fresh = bits & ~m1[w];
            m1[w] |= bits;
            m2[w] |= fresh;
        });
    }
};

// Fill mode 2: stores the colour only where the first mask is clear.
template <typename Format>
struct StencilSpanWriter {
    os::Canvas& canvas;
    uint32_t value;
    bool maskFits = canvas.coverageMask1().fits(canvas.width(), canvas.height());

    void pixel(int32_t x, int32_t y)
    {
        if (canvas.coverageMask1().isSet(x, y))
            return;
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        row[x] = typename Format::Pixel(value);
    }
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        CoverageMask& marked = canvas.coverageMask1();
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        const typename Format::Pixel v(value);
        if (!maskFits) {
            // A mask not made for this bitmap reads clear where it cannot answer.
            for (int32_t x = x1; x < x2; ++x)
                pixel(x, y);
            return;
        }
        const uint32_t* m1 = marked.wordData();
        const uint32_t base = uint32_t(y) * marked.width();
        forEachSpanWord(marked.width(), x1, x2, y, [&](uint32_t w, uint32_t bits) {
            const uint32_t open = bits & ~m1[w];
            if (open == 0)
                return;
            const int32_t x0 = int32_t(w * 32 - base);
            if (open == bits) {
                const int32_t from = x0 + __builtin_ctz(bits), to = x0 + 32 - __builtin_clz(bits);
                std::fill(row + from, row + to, v);
                return;
            }
            for (uint32_t rest = open; rest != 0; rest &= rest - 1)
                row[x0 + __builtin_ctz(rest)] = v;
        });
    }
};

// Fill mode 3 (line joins): stores an unmarked pixel; a marked and claimed one is unmarked
// and stored; a marked one not claimed is left.
template <typename Format>
struct ReopeningSpanWriter {
    os::Canvas& canvas;
    uint32_t value;

    void pixel(int32_t x, int32_t y)
    {
        if (canvas.coverageMask1().isSet(x, y)) {
            if (!canvas.coverageMask2().isSet(x, y))
                return;
            canvas.coverageMask1().clear(x, y);
        }
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        row[x] = typename Format::Pixel(value);
    }
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        for (int32_t x = x1; x < x2; ++x)
            pixel(x, y);
    }
};

// Fill mode 4: clears the pixels' bits in the first mask and stores the colour.
template <typename Format>
struct ErasingSpanWriter {
    os::Canvas& canvas;
    uint32_t value;

    void pixel(int32_t x, int32_t y)
    {
        canvas.coverageMask1().clear(x, y);
        auto* row = reinterpret_cast<typename Format::Pixel*>(canvas.bitmap().rowBytes(y));
        row[x] = typename Format::Pixel(value);
    }
    void span(int32_t x1, int32_t x2, int32_t y)
    {
        for (int32_t x = x1; x < x2; ++x)
            pixel(x, y);
    }
};

// One span as a fill hands it to its writer: pixels x1..x2-1 of row y (a single pixel
// has x2 = x1 + 1).
struct WrittenSpan {
    int32_t y;
    int32_t x1;
    int32_t x2;
};

// Keeps the spans of a fill in the order it writes them and writes nothing, so that the
// work of a writer can be measured apart from the fill's.
struct RecordingSpanWriter {
    std::vector<WrittenSpan>& spans;

    void pixel(int32_t x, int32_t y) { spans.push_back(WrittenSpan{y, x, x + 1}); }
    void span(int32_t x1, int32_t x2, int32_t y) { spans.push_back(WrittenSpan{y, x1, x2}); }
};

// Scan conversion of the polygon into the writer: every traced edge pixel is filled, rows
// between edges by the even-odd rule. False when nothing overlaps the clip or working memory
// could not be had.
template <typename Writer>
bool PolygonScanFill(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer);

// The same with the edges traced anti-aliased first: each edge pixel's band across the line
// is blended in the canvas fill colour (modes 1 and 2 once per pixel, through the second
// mask; other modes but 0 and 4 trace nothing). Format gives the blends. A large polygon
// clipped to fewer than 3 points gives false.
template <typename Format, typename Writer>
bool AntialiasedPolygonScanFill(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer);

// The rows and points a convex polygon of fillConvexPolygon may have.
constexpr int32_t convexQuadRows = 256;
constexpr int32_t convexPolygonPoints = 16;

// Whether the four points make a strictly convex quadrilateral: every turn the same way
// and none straight.
bool isStrictlyConvexQuad(const Point* points);
// Whether the points make a strictly convex polygon: every turn the same way and none
// straight, going round once (a star turns the same way at every point but twice round).
bool isStrictlyConvexPolygon(const Point* points, int32_t count);
// Each row's leftmost and rightmost edge pixel of the polygon, every pixel of every edge
// both ends included, as the crossing table traces them: row top + r in low[r] to high[r],
// low above high where no edge passes. The rows must hold every point.
void traceConvexRows(const Point* points, int32_t count, int32_t top, int32_t rows, int32_t* low, int32_t* high);

// A strictly convex polygon of 3 to convexPolygonPoints points (the caps and joins of thick
// lines, and most small areas) with exactly the pixels PolygonScanFill gives it (on each
// row, from the leftmost to the rightmost pixel of its traced edges) but without the
// crossing table. For writers whose second write of a pixel changes nothing (each row's
// pixels are written once here, some twice by the general fill). False, with nothing
// written, for a polygon it does not take: not strictly convex, taller than
// convexQuadRows, larger than the bitmap (the general fill clips those first) or across
// the clip's right edge; PolygonScanFill then fills it.
template <typename Writer>
bool fillConvexPolygon(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer);
// The same for four points.
template <typename Writer>
bool fillConvexQuad(os::Canvas& canvas, const Point* points, Writer& writer)
{
    return fillConvexPolygon(canvas, points, 4, writer);
}

// Plain fills of a converted colour in fill mode 0, whatever the canvas state.
bool fillPolygonSolid32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t value);
bool fillPolygonSolid16(os::Canvas& canvas, const Point* points, int32_t count, uint32_t value);

}  // namespace gfx
