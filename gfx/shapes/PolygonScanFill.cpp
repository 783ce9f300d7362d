#include "gfx/shapes/PolygonScanFill.h"

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Rect.h"
#include "gfx/marking/FillStyles.h"
#include "gfx/marking/HitMarking.h"
#include "gfx/shapes/ClippedLine.h"
#include "gfx/shapes/CoverageBand.h"
#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolygonClip.h"

#include <algorithm>
#include <cstdlib>
#include <climits>
#include <cstdlib>
#include <new>

namespace gfx {

CrossingTable& threadCrossingTable()
{
    thread_local CrossingTable table;
    return table;
}

namespace {

// The clipped points of the polygon being filled: one vector a thread, shared by every writer
// and pass, since a thread-local in the template would be one more per instantiation, and the
// library's thread-local block must stay small (it is allocated when the host loads it).
std::vector<Point>& threadClippedPoints()
{
    thread_local std::vector<Point> clipped;
    return clipped;
}

}  // namespace

bool CrossingTable::prepareCrossingRows(int32_t height, int32_t minY, int32_t maxY, int32_t first, int32_t last)
{
    try {
        if (rows.size() < size_t(height) + 1) {
            rows.resize(size_t(height) + 1);
            rowDelta.resize(size_t(height) + 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    firstRow = std::max(first, 0);
    lastRow = std::min(last, height - 1);
    for (int32_t y = firstRow; y <= lastRow; ++y)
        rows[size_t(y)] = CrossingRow{};
    if (firstRow <= lastRow)
        std::fill(rowDelta.begin() + firstRow, rowDelta.begin() + lastRow + 2, 0);
    closedCount = 0;
    hasPoint = 0;
    closing = 0;
    direct = false;
    countedEdges = false;
    failed = false;
    clipMinY = minY;
    clipMaxY = maxY;
    return true;
}

void CrossingTable::countRowsOfEdge(Point p1, Point p2)
{
    countedEdges = true;
    if (p1.y == p2.y)
        return;
    // Rows p1.y up to p2.y - 1 going down, p2.y + 1 up to p1.y going up.
    const int64_t up = p2.y < p1.y;
    int64_t low = std::min<int64_t>(p1.y, int64_t(p2.y) + up), high = std::max<int64_t>(p1.y, int64_t(p2.y) - 1 + 2 * up);
    low = std::max<int64_t>(low, firstRow);
    high = std::min<int64_t>(high, lastRow);
    if (low > high)
        return;
    ++rowDelta[size_t(low)];
    --rowDelta[size_t(high) + 1];
}

bool CrossingTable::placeCountedRows(int32_t topRow)
{
    // The trace ends where it began, closing the run it left open on the top row.
    if (countedEdges && firstRow <= topRow && topRow <= lastRow) {
        ++rowDelta[size_t(topRow)];
        --rowDelta[size_t(topRow) + 1];
    }
    uint32_t at = 0;
    int32_t open = 0;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        open += rowDelta[size_t(y)];
        rows[size_t(y)] = CrossingRow{at, at, 0};
        at += uint32_t(open);
    }
    // The row after the last marks where its runs end.
    if (firstRow <= lastRow)
        rows[size_t(lastRow) + 1].start = at;
    try {
        if (grouped.size() < at)
            grouped.resize(std::max<size_t>(at, grouped.size() * 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    direct = true;
    return true;
}

// The run writers are taken into the edge walks: one call a traced row was a third of the
// fill. A run is opened and closed on the same row (the band of stored rows reaches one row
// beyond the clip on each side, so every stored row's run is closed on it).
[[gnu::always_inline]] inline void CrossingTable::openCrossingRun(int32_t x, int32_t, uint8_t flag)
{
    runLow = runHigh = x;
    openFlag = flag;
}

[[gnu::always_inline]] inline void CrossingTable::closeCrossingRun(int32_t x, int32_t y, uint8_t flag)
{
    // Only the rows the fill paints are kept (inside the clip and the polygon's box).
    if (y < firstRow || y > lastRow)
        return;
    CrossingRow& row = rows[size_t(y)];
    CrossingRun* run;
    if (direct) {
        // The counts are exact; a run beyond them would be a fault of the count, kept out
        // of the next row.
        if (row.end == rows[size_t(y) + 1].start) [[unlikely]] {
            failed = true;
            return;
        }
        run = &grouped[row.end++];
    } else {
        ClosedRun& slot = closed[closedCount++];
        slot.row = y;
        run = &slot.run;
        ++row.end;
    }
    run->flagEnter = openFlag;
    run->xLow = int16_t(std::min(runLow, x));
    run->xHigh = int16_t(std::max(runHigh, x));
    run->flagLeave = flag;
    // Sequence numbers wrap at 16 bits; only their parity is read.
    run->sequence = openFlag == flag ? uint16_t(row.pure++) : 0;
}

[[gnu::always_inline]] inline bool CrossingTable::reserveRuns(int64_t count)
{
    if (direct)
        return true;
    // An edge closes at most one run a row it crosses, and one more where it ends.
    const size_t need = size_t(closedCount) + size_t(count) + 2;
    if (need <= closed.size())
        return true;
    try {
        closed.resize(std::max(need, closed.size() * 2));
    } catch (const std::bad_alloc&) {
        failed = true;
        return false;
    }
    return true;
}

bool CrossingTable::groupByRow()
{
    try {
        if (grouped.size() < closedCount)
            grouped.resize(closedCount);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each row's end holds its count until here.
    uint32_t at = 0;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        CrossingRow& row = rows[size_t(y)];
        const uint32_t count = row.end;
        row.start = row.end = at;
        at += count;
    }
    for (uint32_t i = 0; i < closedCount; ++i)
        grouped[rows[size_t(closed[i].row)].end++] = closed[i].run;
    return true;
}

namespace {

// Insertion by crossingRunBefore, a run that goes before the first moved to the front at
// once: for runs on which the rule is an order, the stable sort by it. The walk back is
// bounded, so where the rule is no order (see crossingRunBefore) the result is still
// defined.
void insertRunsInOrder(CrossingRun* runs, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        const CrossingRun run = runs[i];
        uint32_t j = i;
        if (crossingRunBefore(run, runs[0])) {
            for (; j > 0; --j)
                runs[j] = runs[j - 1];
        } else {
            for (; j > 1 && crossingRunBefore(run, runs[j - 1]); --j)
                runs[j] = runs[j - 1];
        }
        runs[j] = run;
    }
}

// Merge sort by crossingRunBefore, stable, for groups too long for insertion (a zig-zag
// across the clip chains thousands of runs, and insertion grows with the square of them).
// Where the rule is an order it gives the stable sort by it, as insertion does; elsewhere
// its result is still defined. scratch holds count runs.
void mergeRunsInOrder(CrossingRun* runs, uint32_t count, CrossingRun* scratch)
{
    constexpr uint32_t piece = 16;
    for (uint32_t i = 0; i < count; i += piece)
        insertRunsInOrder(runs + i, std::min(piece, count - i));
    CrossingRun* from = runs;
    CrossingRun* to = scratch;
    for (uint32_t width = piece; width < count; width *= 2) {
        for (uint32_t lo = 0; lo < count; lo += 2 * width) {
            const uint32_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            uint32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi)
                to[o++] = crossingRunBefore(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid)
                to[o++] = from[a++];
            while (b < hi)
                to[o++] = from[b++];
        }
        std::swap(from, to);
    }
    if (from != runs)
        std::copy(from, from + count, runs);
}

// Groups up to this long keep insertion, whose result for runs on which the rule is no
// order the stored pictures were made with.
constexpr uint32_t longGroupRuns = 512;

// Rows of up to this many runs are sorted by insertion by the rule alone; for runs on which
// it is an order that is the same as the sort of longer rows below.
constexpr uint32_t shortRowRuns = 16;

}  // namespace

bool CrossingTable::sortRow(CrossingRun* runs, uint32_t count)
{
    // The boundary often crosses a row right to left only, each run apart from the next:
    // the order by position, which every sort here gives such runs, is then the reverse.
    uint32_t apart = 1;
    while (apart < count && runs[apart].xHigh < runs[apart - 1].xLow)
        ++apart;
    if (apart == count) {
        std::reverse(runs, runs + count);
        return true;
    }
    // Or it crosses left to right along one side and then along the other, wholly left of
    // the first: two stretches of runs each apart from the next, to be swapped.
    uint32_t split = 1;
    while (split < count && runs[split - 1].xHigh < runs[split].xLow)
        ++split;
    if (split < count && runs[count - 1].xHigh < runs[0].xLow) {
        uint32_t end = split + 1;
        while (end < count && runs[end - 1].xHigh < runs[end].xLow)
            ++end;
        if (end == count) {
            std::rotate(runs, runs + split, runs + count);
            return true;
        }
    }
    if (count <= shortRowRuns) {
        insertRunsInOrder(runs, count);
        return true;
    }
    try {
        if (sortKeys.size() < count) {
            sortKeys.resize(count);
            sortRuns.resize(count);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Runs apart from all others go by position. Overlaps chain runs into groups that are
    // apart from each other; the rule orders a group's runs, taken in closing order. Keys
    // are a run's left end over its closing index.
    uint64_t* keys = sortKeys.data();
    CrossingRun* out = sortRuns.data();
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = uint64_t(uint32_t(int32_t(runs[i].xLow) + 32768)) << 32 | i;
    std::sort(keys, keys + count);
    for (uint32_t i = 0; i < count;) {
        uint32_t end = i + 1;
        int32_t reach = runs[uint32_t(keys[i])].xHigh;
        while (end < count && runs[uint32_t(keys[end])].xLow <= reach) {
            reach = std::max<int32_t>(reach, runs[uint32_t(keys[end])].xHigh);
            ++end;
        }
        if (end - i == 1) {
            out[i] = runs[uint32_t(keys[i])];
            i = end;
            continue;
        }
        // The group's closing order is the order of the indexes in its keys' low bits.
        if (end - i == 2) {
            CrossingRun a = runs[uint32_t(keys[i])], b = runs[uint32_t(keys[i + 1])];
            if (uint32_t(keys[i + 1]) < uint32_t(keys[i]))
                std::swap(a, b);
            if (crossingRunBefore(b, a))
                std::swap(a, b);
            out[i] = a;
            out[i + 1] = b;
            i = end;
            continue;
        }
        std::sort(keys + i, keys + end, [](uint64_t a, uint64_t b) { return uint32_t(a) < uint32_t(b); });
        for (uint32_t k = i; k < end; ++k)
            out[k] = runs[uint32_t(keys[k])];
        if (end - i <= longGroupRuns) {
            insertRunsInOrder(out + i, end - i);
        } else {
            try {
                if (mergeScratch.size() < end - i)
                    mergeScratch.resize(end - i);
            } catch (const std::bad_alloc&) {
                return false;
            }
            mergeRunsInOrder(out + i, end - i, mergeScratch.data());
        }
        i = end;
    }
    std::copy(out, out + count, runs);
    return true;
}

[[gnu::always_inline]] inline void CrossingTable::addEdgePoint(int32_t x, int32_t y)
{
    x = std::clamp(x, -32768, 32767);
    if (!closing && hasPoint && y == lastY) {
        lastX = x;
        runLow = std::min(runLow, x);
        runHigh = std::max(runHigh, x);
        return;
    }
    if (clipMinY - 1 <= y && y <= clipMaxY) {
        if (hasPoint) {
            uint8_t flag = orientation == 0 ? (y < lastY) : (y > lastY);
            closeCrossingRun(lastX, lastY, flag);
            if (!closing)
                openCrossingRun(x, y, flag);
        } else {
            openCrossingRun(x, y, uint8_t(!orientation));
        }
    }
    hasPoint = 1;
    lastY = y;
    lastX = x;
}

namespace {

// ceil(n / d) for d > 0, without overflow for any n.
[[gnu::always_inline]] inline uint32_t ceilDivide(uint32_t n, uint32_t d)
{
    return n / d + (n % d != 0);
}

// Writes a run the edge loops closed into its row's slots; false when the row is full.
[[gnu::always_inline]] inline bool storeTracedRun(CrossingRow* rowData, CrossingRun* runData, int32_t y,
    int32_t low, int32_t high, uint8_t enter, uint8_t leave)
{
    CrossingRow& row = rowData[y];
    if (row.end == rowData[y + 1].start) [[unlikely]]
        return false;
    CrossingRun& run = runData[row.end++];
    run.xLow = int16_t(low);
    run.xHigh = int16_t(high);
    run.flagEnter = enter;
    run.flagLeave = leave;
    const uint32_t pure = enter == leave;
    run.sequence = uint16_t(row.pure & -pure);
    row.pure += pure;
    return true;
}

// Takes the rest of an edge whose loop has left the band at (x, y) at once: only where it
// ends matters. The stepper's state comes from the loop's locals.
void endBeyondBand(BresenhamStepper& stepper, int32_t error, int32_t count, int32_t x, int32_t y, bool steep,
    int32_t& lx, int32_t& ly)
{
    stepper.error = error;
    stepper.count = count;
    stepper.major = steep ? &y : &x;
    stepper.minor = steep ? &x : &y;
    stepper.advance(count);
    lx = std::clamp(x, -32768, 32767);
    ly = y;
}

}  // namespace

[[gnu::always_inline]] inline void CrossingTable::traceSteepRows(BresenhamStepper& stepper, int32_t x, int32_t y, uint8_t flag)
{
    // The stepper's walk and the run writes of the steep loop below, over locals only: the
    // runs' byte fields may alias any member or any coordinate the stepper points at, so
    // through them every row would reload the lot.
    const int32_t bandLow = clipMinY - 1, bandHigh = clipMaxY, first = firstRow, last = lastRow;
    const int32_t dy = stepper.majorStep, dx = stepper.minorStep, incStraight = stepper.incStraight,
                  incDiagonal = stepper.incDiagonal;
    int32_t error = stepper.error, count = stepper.count;
    int32_t lx = lastX, ly = lastY, low = runLow, high = runHigh;
    uint8_t enter = openFlag;
    bool overflow = false;
    CrossingRow* const rowData = rows.data();
    CrossingRun* const runData = grouped.data();
    const bool down = dy > 0;
    // The edge starts inside the band or on the row before it, so this many steps land in
    // the band; the one after them leaves it.
    const int32_t inBand = std::clamp(down ? bandHigh - y : y - bandLow, 0, count);
    // One pixel a row: the diagonal steps move x, chosen without a branch (the choice follows
    // the slope, which no predictor learns).
    for (int32_t k = 0; k < inBand; ++k) {
        const int32_t diagonal = -int32_t(error >= 0);
        x += dx & diagonal;
        error += incStraight + ((incDiagonal - incStraight) & diagonal);
        y += dy;
        const int32_t cx = std::clamp(x, -32768, 32767);
        if (ly >= first && ly <= last)
            overflow |= !storeTracedRun(rowData, runData, ly, std::min(low, lx), std::max(high, lx), enter, flag);
        low = high = cx;
        enter = flag;
        ly = y;
        lx = cx;
    }
    count -= inBand;
    if (count > 0) {
        // The rest of the edge lies beyond the band: only where it ends matters.
        if (error >= 0) {
            x += dx;
            error += incDiagonal;
        } else {
            error += incStraight;
        }
        y += dy;
        endBeyondBand(stepper, error, count - 1, x, y, true, lx, ly);
    }
    lastX = lx;
    lastY = ly;
    runLow = low;
    runHigh = high;
    openFlag = enter;
    failed |= overflow;
}

[[gnu::always_inline]] inline void CrossingTable::traceShallowRows(BresenhamStepper& stepper, int32_t x, int32_t y)
{
    // The shallow loop of traceEdge with addEdgePoint's run writes, over locals as in
    // traceSteepRows. Each row is its straight steps at once, then the diagonal step to the
    // next row.
    const int32_t bandLow = clipMinY - 1, bandHigh = clipMaxY, first = firstRow, last = lastRow;
    const int32_t dx = stepper.majorStep, dy = stepper.minorStep, incStraight = stepper.incStraight,
                  incDiagonal = stepper.incDiagonal;
    const uint8_t flag = orientation == 0 ? dy < 0 : dy > 0;
    int32_t error = stepper.error, count = stepper.count;
    int32_t lx = lastX, ly = lastY, low = runLow, high = runHigh;
    uint8_t enter = openFlag;
    bool overflow = false;
    CrossingRow* const rowData = rows.data();
    CrossingRun* const runData = grouped.data();
    const bool down = dy > 0;
    // The straight steps of the first row bring the error from where it is to 0 or above.
    // Both divisions are of numbers below 2^32, so they are taken in 32 bits (cheaper than
    // 64 bits on many processors; most edges are a few pixels long, so they count).
    int64_t straight = 0;
    if (error < 0)
        straight = incStraight > 0 ? ceilDivide(uint32_t(-int64_t(error)), uint32_t(incStraight)) : count;
    // After a diagonal step the error lies in [incDiagonal, incDiagonal + incStraight), so
    // a row's straight steps, ceil(-error / incStraight), are one of two neighbours: the
    // larger, ceil(-incDiagonal / incStraight), when -error passes the smaller times
    // incStraight. Not needed by an edge that ends on its first row.
    int64_t fewer = 0, fewerReach = 0;
    if (incStraight > 0 && straight < count) {
        fewer = int64_t(ceilDivide(uint32_t(-int64_t(incDiagonal)), uint32_t(incStraight))) - 1;
        fewerReach = fewer * incStraight;
    }
    while (true) {
        straight = std::min<int64_t>(straight, count);
        x += int32_t(straight) * dx;
        error = int32_t(error + straight * incStraight);
        count -= int32_t(straight);
        const int32_t sx = std::clamp(x, -32768, 32767);
        lx = sx;
        low = std::min(low, sx);
        high = std::max(high, sx);
        if (count == 0)
            break;
        x += dx;
        y += dy;
        error += incDiagonal;
        --count;
        if (down ? y > bandHigh : y < bandLow) {
            endBeyondBand(stepper, error, count, x, y, false, lx, ly);
            break;
        }
        const int32_t cx = std::clamp(x, -32768, 32767);
        if (bandLow <= y && y <= bandHigh) {
            if (ly >= first && ly <= last)
                overflow |= !storeTracedRun(rowData, runData, ly, std::min(low, lx), std::max(high, lx), enter, flag);
            low = high = cx;
            enter = flag;
        }
        ly = y;
        lx = cx;
        straight = fewer + (-int64_t(error) > fewerReach);
    }
    lastX = lx;
    lastY = ly;
    runLow = low;
    runHigh = high;
    openFlag = enter;
    failed |= overflow;
}

void CrossingTable::traceEdge(Point p1, Point p2)
{
    if (!reserveRuns(std::abs(int64_t(p2.y) - p1.y)))
        return;
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    addEdgePoint(x, y);
    // Rows outside the band keep no runs: the steps to the row before the band and those
    // after it are taken at once, leaving the pixels inside exactly where the whole edge has
    // them.
    const int32_t bandLow = clipMinY - 1, bandHigh = clipMaxY;
    const bool down = p2.y > p1.y;
    auto rowsBeforeBand = [&] { return down ? int64_t(bandLow) - 1 - y : int64_t(y) - bandHigh - 1; };
    auto pastBand = [&] { return down ? y > bandHigh : y < bandLow; };
    auto takeRest = [&] {
        stepper.advance(stepper.count);
        lastX = std::clamp(x, -32768, 32767);
        lastY = y;
    };
    // Whether the edge starts before the band is asked by position first: its direction,
    // which the counts differ by, follows no pattern, and edges rarely start outside.
    const bool outside = y < bandLow - 1 || y > bandHigh + 1;
    if (stepper.major != &x) {
        if (outside && rowsBeforeBand() > 0) {
            stepper.advance(rowsBeforeBand());
            lastX = std::clamp(x, -32768, 32767);
            lastY = y;
        }
        // A steep edge has one pixel a row: every step closes the run of the row it leaves
        // and opens one on the next, all in the edge's one vertical direction.
        const uint8_t flag = orientation == 0 ? stepper.majorStep < 0 : stepper.majorStep > 0;
        if (direct) {
            traceSteepRows(stepper, x, y, flag);
            return;
        }
        while (stepper.step()) {
            if (pastBand()) {
                takeRest();
                return;
            }
            const int32_t cx = std::clamp(x, -32768, 32767);
            if (bandLow <= y && y <= bandHigh) {
                closeCrossingRun(lastX, lastY, flag);
                openCrossingRun(cx, y, flag);
            }
            lastY = y;
            lastX = cx;
        }
        return;
    }
    if (outside && rowsBeforeBand() > 0) {
        stepper.advance(stepper.stepsToMinorMoves(rowsBeforeBand()));
        lastX = std::clamp(x, -32768, 32767);
        lastY = y;
    }
    // A shallow edge crosses each row in one go: the straight steps that stay on the row
    // are taken at once (the run keeps only its ends, and x moves one way), then the
    // diagonal step to the next row.
    if (direct && hasPoint && !closing) {
        traceShallowRows(stepper, x, y);
        return;
    }
    while (stepper.count > 0) {
        if (stepper.error >= 0) {
            stepper.step();
            if (pastBand()) {
                takeRest();
                return;
            }
            addEdgePoint(x, y);
            continue;
        }
        int64_t straight = stepper.count;
        if (stepper.incStraight > 0)
            straight = std::min<int64_t>((int64_t(-stepper.error) + stepper.incStraight - 1) / stepper.incStraight,
                                         stepper.count);
        x += int32_t(straight) * stepper.majorStep;
        stepper.error = int32_t(stepper.error + straight * stepper.incStraight);
        stepper.count -= int32_t(straight);
        addEdgePoint(x, y);
    }
}

namespace {

struct Box {
    int32_t minX, minY, maxX, maxY;
    int32_t top;
};

// The box of the points grown from the clip turned inside out, and the top vertex.
Box boundingBox(const Rect& clip, const Point* points, int32_t count)
{
    Box box{clip.maxX, clip.maxY, clip.minX, clip.minY, 0};
    for (int32_t i = 0; i < count; ++i) {
        const Point& p = points[i];
        box.minX = std::min(box.minX, p.x);
        box.maxX = std::max(box.maxX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxY = std::max(box.maxY, p.y);
        const Point& t = points[box.top];
        if (p.y < t.y || (p.y == t.y && p.x < t.x))
            box.top = i;
    }
    return box;
}

// How far beyond the clip an exact fill keeps points: 8,192 pixels, less where the clip's
// own coordinates would take the runs past their 16-bit extents.
int32_t exactClipMargin(const Rect& clip)
{
    const int64_t widest = std::max({std::llabs(clip.minX), std::llabs(clip.maxX), std::llabs(clip.minY),
                                     std::llabs(clip.maxY)});
    return int32_t(std::clamp<int64_t>(32767 - 2 - widest, 1, 8192));
}

bool overlapsClip(const Rect& clip, const Box& box, int32_t count)
{
    if (count <= 0 || box.minX > box.maxX || box.minY > box.maxY)
        return false;
    return Rect::intersects(clip, Rect{box.minX, box.minY, box.maxX, box.maxY});
}

// Runs that start beyond the clip's right edge paint only the inside between the last run
// before them and the clip, and each of them paints it alike (the row pass clips their own
// pixels). When no run starting inside reaches them, none overlaps them either: they sort
// after every other run, and all but one are left out before the sort. The count kept; the
// kept runs stay in closing order.
uint32_t dropRunsBeyondClip(CrossingRun* runs, uint32_t count, int32_t clipMaxX)
{
    int32_t reach = INT32_MIN;
    uint32_t beyond = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].xLow < clipMaxX)
            reach = std::max<int32_t>(reach, runs[i].xHigh);
        else
            ++beyond;
    }
    if (beyond < 2 || reach >= clipMaxX)
        return count;
    uint32_t kept = 0;
    bool keptBeyond = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (runs[i].xLow < clipMaxX || !keptBeyond) {
            keptBeyond |= runs[i].xLow >= clipMaxX;
            runs[kept++] = runs[i];
        }
    }
    return kept;
}

// Row y is inside the clip: the fills walk only rows inside it.
template <typename Writer>
[[gnu::always_inline]] inline void paintSpan(const Rect& clip, Writer& writer, int32_t x1, int32_t x2, int32_t y)
{
    if (!os::clampSpan(x1, x2, clip.minX, clip.maxX))
        return;
    if (x1 == x2)
        writer.pixel(x1, y);
    else
        writer.span(x1, x2 + 1, y);
}


// The scan fill with its edge pass as a parameter: traceEdges(table, points, count, top)
// feeds every boundary pixel to the table. A clipped polygon of fewer than minClipped
// points gives false.
template <typename Writer, typename EdgePass>
bool scanFillWith(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer, int32_t minClipped,
                  bool exactNearClip, EdgePass&& traceEdges)
{
    if (!points || count <= 0 || !canvas.isValid())
        return false;
    const Rect clip = canvas.clipRect();
    Box box = boundingBox(clip, points, count);
    if (!overlapsClip(clip, box, count))
        return false;
    std::vector<Point>& clipped = threadClippedPoints();
    // The clipper's new corners are whole pixels off the edges they cut, which moves the
    // edges' pixels near the clip by one. An exact fill clips only points far beyond it
    // (where the move shrinks to a small part of a pixel), as far as the runs' 16-bit
    // extents allow, and traces the rest as it is.
    const int32_t margin = exactNearClip ? exactClipMargin(clip) : 1;
    const Rect grown{clip.minX - margin, clip.minY - margin, clip.maxX + margin, clip.maxY + margin};
    const bool clipFirst = margin > 1 ? box.minX < grown.minX || box.minY < grown.minY || box.maxX > grown.maxX ||
                                            box.maxY > grown.maxY
                                      : int64_t(box.maxX) - box.minX > canvas.width() ||
                                            int64_t(box.maxY) - box.minY > canvas.height();
    if (clipFirst) {
        count = clipPolygonToRect(points, count, grown, clipped);
        if (count < minClipped)
            return false;
        points = clipped.data();
        box = boundingBox(clip, points, count);
        if (!overlapsClip(clip, box, count))
            return false;
    }
    const int32_t topRow = box.minY, bottomRow = box.maxY;
    // No run starts beyond the clip's right edge unless a point lies there (the traced
    // edges of the exact fill stay within the points' box; stretched ones may not).
    const bool reachesPastClip = !exactNearClip || box.maxX >= clip.maxX;
    const int32_t firstRow = std::max(box.minY, clip.minY), lastRow = std::min(box.maxY, clip.maxY - 1);

    CrossingTable& table = threadCrossingTable();
    if (!table.prepareCrossingRows(canvas.height(), clip.minY, clip.maxY, firstRow, lastRow))
        return false;
    table.orientation = uint8_t(polygonOrientation(points, count));
    traceEdges(table, points, count, box.top);
    table.closing = 1;
    if (table.reserveRuns(0))
        table.addEdgePoint(points[box.top].x, points[box.top].y);
    if (table.failed || (!table.direct && !table.groupByRow()))
        return false;
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        const CrossingRow& row = table.rows[size_t(y)];
        uint32_t runCount = row.end - row.start;
        if (runCount == 0)
            continue;
        CrossingRun* runs = table.grouped.data() + row.start;
        auto lo = [](const CrossingRun& r) { return int32_t(r.xLow); };
        auto hi = [](const CrossingRun& r) { return int32_t(r.xHigh); };
        bool edgeRow = y == topRow || y == bottomRow;
        auto pure = [](const CrossingRun& r) { return r.flagEnter == r.flagLeave; };
        if (runCount == 1) {
            paintSpan(clip, writer, lo(runs[0]), hi(runs[0]), y);
            continue;
        }
        if (runCount == 2 && pure(runs[0]) && pure(runs[1]) && !edgeRow) {
            // The boundary passes through twice: everything between is inside. Runs may
            // overlap (one edge's run nested in the other's), so take both ends' extremes.
            paintSpan(clip, writer, std::min(lo(runs[0]), lo(runs[1])), std::max(hi(runs[0]), hi(runs[1])), y);
            continue;
        }
        if (runCount == 2) {
            if (hi(runs[0]) > hi(runs[1]))
                std::swap(runs[0], runs[1]);
        } else {
            if (reachesPastClip)
                runCount = dropRunsBeyondClip(runs, runCount, clip.maxX);
            if (!table.sortRow(runs, runCount))
                return false;
        }
        // The first pure run goes inside; after it each pure run's side follows from its
        // flag and sequence parity against a key that flips from one pure run to the next.
        // Other runs, and every run of the top and bottom rows, leave the side as it is.
        bool inside = false, first = true;
        uint32_t key = 0;
        int32_t prevEnd = 0;
        // Spans that touch end to end are written as one; overlapping ones are still
        // written one after the other (some writers, such as darkening, count each write).
        int32_t pendingFrom = 0, pendingTo = 0;
        bool pending = false;
        for (uint32_t i = 0; i < runCount; ++i) {
            const CrossingRun& run = runs[i];
            int32_t l = lo(run), h = hi(run);
            if (h >= clip.minX) {
                // From where the inside began, or from the run; picked by arithmetic, since
                // the compiler branches on it and the choice follows no pattern.
                const int32_t from = l + ((prevEnd - l) & -int32_t(inside & (prevEnd < l)));
                if (pending && from == pendingTo + 1) {
                    pendingTo = h;
                } else {
                    if (pending)
                        paintSpan(clip, writer, pendingFrom, pendingTo, y);
                    pendingFrom = from;
                    pendingTo = h;
                    pending = true;
                }
            }
            // A run starting beyond the clip does not end the row: one sorted after it may
            // overlap it and start inside.
            prevEnd = h + 1;
            const uint32_t side = uint32_t(run.flagEnter) ^ (run.sequence & 1u);
            const bool turns = edgeRow | !pure(run);
            key = first ? side ^ 1u : key;
            inside = turns ? inside : ((side ^ key) & 1u) != 0;
            key ^= turns ? 0u : 1u;
            first = first && turns;
        }
        if (pending)
            paintSpan(clip, writer, pendingFrom, pendingTo, y);
    }
    return true;
}


// Every edge from the top vertex on, in vertex order, but those that cannot reach the
// stored rows.
template <typename TraceEdge>
void forEachTracedEdge(const os::Canvas& canvas, const Point* points, int32_t count, int32_t top, TraceEdge&& trace)
{
    const Rect& clip = canvas.clipRect();
    for (int32_t k = 0, i = top; k < count; ++k) {
        const int32_t next = i + 1 == count ? 0 : i + 1;
        const Point& a = points[i];
        const Point& b = points[next];
        i = next;
        if (a == b)
            continue;
        if ((a.y < clip.minY - 1 && b.y < clip.minY - 1) || (a.y > clip.maxY && b.y > clip.maxY))
            continue;
        trace(a, b);
    }
}

}  // namespace

template <typename Writer>
bool PolygonScanFill(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    return scanFillWith(canvas, points, count, writer, 1, true,
                        [&](CrossingTable& table, const Point* pts, int32_t n, int32_t top) {
                            forEachTracedEdge(canvas, pts, n, top,
                                              [&](Point a, Point b) { table.countRowsOfEdge(a, b); });
                            if (!table.placeCountedRows(pts[top].y)) {
                                table.failed = true;
                                return;
                            }
                            forEachTracedEdge(canvas, pts, n, top, [&](Point a, Point b) { table.traceEdge(a, b); });
                        });
}

namespace {

// The turn at b from a-b to b-c: 1, -1, or 0 when straight.
int turnAt(const Point& a, const Point& b, const Point& c)
{
    const int64_t cross =
        (int64_t(b.x) - a.x) * (int64_t(c.y) - b.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - b.x);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

}  // namespace

bool isStrictlyConvexQuad(const Point* points)
{
    int sign = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const int turn = turnAt(points[i], points[(i + 1) & 3], points[(i + 2) & 3]);
        if (turn == 0 || (sign != 0 && turn != sign))
            return false;
        sign = turn;
    }
    return true;
}

bool isStrictlyConvexPolygon(const Point* points, int32_t count)
{
    if (count < 3)
        return false;
    // Turning one way, the edges' direction goes round steadily; it goes from down to up
    // and back (the vertical direction of the edges that have one changes) twice a turn.
    int sign = 0, firstRise = 0, lastRise = 0, changes = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = i + 1 == count ? 0 : i + 1, k = j + 1 == count ? 0 : j + 1;
        const int turn = turnAt(points[i], points[j], points[k]);
        if (turn == 0 || (sign != 0 && turn != sign))
            return false;
        sign = turn;
        const int rise = points[j].y > points[i].y ? 1 : (points[j].y < points[i].y ? -1 : 0);
        if (rise == 0)
            continue;
        changes += lastRise != 0 && rise != lastRise;
        firstRise = firstRise == 0 ? rise : firstRise;
        lastRise = rise;
    }
    changes += lastRise != firstRise;
    return changes == 2;
}

void traceConvexRows(const Point* points, int32_t count, int32_t top, int32_t rows, int32_t* low, int32_t* high)
{
    for (int32_t r = 0; r < rows; ++r) {
        low[r] = INT32_MAX;
        high[r] = INT32_MIN;
    }
    auto note = [&](int32_t y, int32_t x1, int32_t x2) {
        const int32_t r = y - top;
        low[r] = std::min(low[r], std::min(x1, x2));
        high[r] = std::max(high[r], std::max(x1, x2));
    };
    for (int32_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 == count ? 0 : i + 1];
        int32_t x = a.x, y = a.y;
        BresenhamStepper stepper;
        stepper.init(b.x - a.x, b.y - a.y, &x, &y);
        // The stepper's walk over locals. A shallow edge's pixels on a row run from where it
        // came onto the row to where it leaves, so only those two are noted.
        int32_t error = stepper.error;
        const int32_t majorStep = stepper.majorStep, minorStep = stepper.minorStep;
        if (stepper.major == &x) {
            int32_t from = x;
            for (int32_t n = stepper.count; n > 0; --n) {
                if (error >= 0) {
                    note(y, from, x);
                    y += minorStep;
                    error += stepper.incDiagonal;
                    x += majorStep;
                    from = x;
                } else {
                    error += stepper.incStraight;
                    x += majorStep;
                }
            }
            note(y, from, x);
            continue;
        }
        note(y, x, x);
        for (int32_t n = stepper.count; n > 0; --n) {
            if (error >= 0) {
                x += minorStep;
                error += stepper.incDiagonal;
            } else {
                error += stepper.incStraight;
            }
            y += majorStep;
            note(y, x, x);
        }
    }
}

namespace {

enum class ConvexFill { refused, beside, filled };

// fillConvexPolygon, telling a polygon beside the clip (which the general fill reports as
// not drawn) from one drawn.
template <typename Writer>
ConvexFill fillConvex(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    if (!points || count < 3 || count > convexPolygonPoints || !canvas.isValid())
        return ConvexFill::refused;
    const Rect clip = canvas.clipRect();
    const Box box = boundingBox(clip, points, count);
    // The box first: a polygon it sends away is not worth the turns.
    if (int64_t(box.maxY) - box.minY >= convexQuadRows || int64_t(box.maxX) - box.minX > canvas.width() ||
        int64_t(box.maxY) - box.minY > canvas.height() || box.minX < -32768 || box.maxX > 32767)
        return ConvexFill::refused;
    if (count == 4 ? !isStrictlyConvexQuad(points) : !isStrictlyConvexPolygon(points, count))
        return ConvexFill::refused;
    if (!overlapsClip(clip, box, count))
        return ConvexFill::beside;
    // The general fill cuts a polygon that reaches far beyond the clip (on a canvas wider
    // than its margin), which moves its edges' pixels.
    const int64_t reach = std::max({int64_t(clip.minX) - box.minX, int64_t(box.maxX) - clip.maxX,
                                    int64_t(clip.minY) - box.minY, int64_t(box.maxY) - clip.maxY});
    if (reach > 1 && reach > exactClipMargin(clip))
        return ConvexFill::refused;
    // Across the clip's right edge the general fill stops a row at the first run that starts
    // beyond it, though an overlapping run sorted after it starts inside: those are left to it.
    if (box.maxX >= clip.maxX)
        return ConvexFill::refused;
    int32_t low[convexQuadRows], high[convexQuadRows];
    traceConvexRows(points, count, box.minY, box.maxY - box.minY + 1, low, high);
    const int32_t first = std::max(box.minY, clip.minY), last = std::min(box.maxY, clip.maxY - 1);
    // The box reaches the clip even when the shape lies beside it: rows without an edge
    // pixel are not the shape's.
    for (int32_t y = first; y <= last; ++y) {
        if (low[y - box.minY] <= high[y - box.minY])
            paintSpan(clip, writer, low[y - box.minY], high[y - box.minY], y);
    }
    return ConvexFill::filled;
}

}  // namespace

template <typename Writer>
bool fillConvexPolygon(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    return fillConvex(canvas, points, count, writer) != ConvexFill::refused;
}

template <typename Format, typename Plot>
void traceEdgeAntialiased(os::Canvas& canvas, CrossingTable& table, Point p1, Point p2, Plot&& plot)
{
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    takeEdgeExtension(canvas, stepper);
    // A stretched edge may cross more rows than its ends span, never more than its steps.
    if (!table.reserveRuns(stepper.count))
        return;
    EdgeCoverageStepper band;
    LineProfileCache::get(band, canvas.softEdges() ? 2 : 1, canvas.lineProfileParam());
    if (!band.profile || (p1 == p2)) {
        // No profile (memory short) traces plainly; a point has no direction to shade.
        table.addEdgePoint(x, y);
        while (stepper.step())
            table.addEdgePoint(x, y);
        return;
    }
    startCoverageWalk(band, stepper, &x);
    do {
        table.addEdgePoint(x, y);
        plotCoverageBand(band, x, y, band.distance, plot);
        band.distance += stepper.error < 0 ? band.straightStep : band.diagonalStep;
    } while (stepper.step());
}

template <typename Format>
void traceEdgesAntialiased(os::Canvas& canvas, CrossingTable& table, const Point* points, int32_t count, int32_t top)
{
    const uint32_t value = canvas.fillColour();
    // The plots take the canvas state once: the trace changes no clip, bitmap or mask layout.
    switch (canvas.fillMode()) {
    case 0:
    case 4: {
        const CoveragePlot<plotPixel<Format>> plot(&canvas, value);
        forEachTracedEdge(canvas, points, count, top,
                          [&](Point a, Point b) { traceEdgeAntialiased<Format>(canvas, table, a, b, plot); });
        break;
    }
    case 1:
    case 2: {
        const CoveragePlot<blendOnce<Format>> plot(&canvas, value);
        forEachTracedEdge(canvas, points, count, top,
                          [&](Point a, Point b) { traceEdgeAntialiased<Format>(canvas, table, a, b, plot); });
        break;
    }
    default:
        break;
    }
}

template <typename Format, typename Writer>
bool AntialiasedPolygonScanFill(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    return scanFillWith(canvas, points, count, writer, 3, false,
                        [&](CrossingTable& table, const Point* pts, int32_t n, int32_t top) {
                            traceEdgesAntialiased<Format>(canvas, table, pts, n, top);
                        });
}

bool fillPolygonSolid32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t value)
{
    SolidSpanWriter<Format32> writer{canvas, value};
    return PolygonScanFill(canvas, points, count, writer);
}

bool fillPolygonSolid16(os::Canvas& canvas, const Point* points, int32_t count, uint32_t value)
{
    SolidSpanWriter<Format565> writer{canvas, value};
    return PolygonScanFill(canvas, points, count, writer);
}

namespace {

// Store selects the writers (one 16-bit instance stores RGB565 and RGB555 alike); Blend
// the blends of the anti-aliased edges.
template <typename Store, typename Blend, typename Writer>
bool scanFillBy(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    if (canvas.smoothFills())
        return AntialiasedPolygonScanFill<Blend>(canvas, points, count, writer);
    return PolygonScanFill(canvas, points, count, writer);
}

// scanFillBy for the writers whose second write of a pixel changes nothing: a small convex
// polygon without smoothing is filled row by row without the crossing table. A polygon
// closed by repeating its first point is the polygon without the repeat.
template <typename Store, typename Blend, typename Writer>
bool fillAreaBy(os::Canvas& canvas, const Point* points, int32_t count, Writer& writer)
{
    if (!canvas.smoothFills() && points && count >= 3) {
        const int32_t distinct = count > 3 && points[count - 1] == points[0] ? count - 1 : count;
        switch (fillConvex(canvas, points, distinct, writer)) {
        case ConvexFill::filled:
            return true;
        case ConvexFill::beside:
            return false;
        case ConvexFill::refused:
            break;
        }
    }
    return scanFillBy<Store, Blend>(canvas, points, count, writer);
}

template <typename Store, typename Blend>
bool fillInMode(os::Canvas& canvas, const Point* points, int32_t count, uint32_t value)
{
    switch (canvas.fillMode()) {
    case 0: {
        SolidSpanWriter<Store> writer{canvas, value};
        return fillAreaBy<Store, Blend>(canvas, points, count, writer);
    }
    case 1: {
        os::Canvas::zeroMask(canvas.coverageMask2());
        MarkingSpanWriter<Store> writer{canvas, value};
        return fillAreaBy<Store, Blend>(canvas, points, count, writer);
    }
    case 2: {
        StencilSpanWriter<Store> writer{canvas, value};
        return fillAreaBy<Store, Blend>(canvas, points, count, writer);
    }
    case 4: {
        ErasingSpanWriter<Store> writer{canvas, value};
        return scanFillBy<Store, Blend>(canvas, points, count, writer);
    }
    default:
        return false;
    }
}

}  // namespace

}  // namespace gfx

namespace os {

bool Canvas::fillPolygonConverted(const gfx::Point* points, int32_t count, uint32_t value)
{
    m_fillColour = value;
    switch (format()) {
    case format32:
        return gfx::fillInMode<gfx::Format32, gfx::Format32>(*this, points, count, value);
    case format565:
        return gfx::fillInMode<gfx::Format565, gfx::Format565>(*this, points, count, value);
    case format555:
        return gfx::fillInMode<gfx::Format565, gfx::Format555>(*this, points, count, value);
    default:
        return false;
    }
}

bool Canvas::fillPolygon(const gfx::Point* points, int32_t count, uint32_t colour)
{
    return fillPolygonConverted(points, count, convertColour(colour));
}

}  // namespace os

namespace gfx {

// The instances the thick polylines fill their joins and caps with.
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format565>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, MarkingSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, MarkingSpanWriter<Format565>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, StencilSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, StencilSpanWriter<Format565>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, ReopeningSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, ReopeningSpanWriter<Format565>&);
template bool AntialiasedPolygonScanFill<Format32>(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format32>&);
template bool AntialiasedPolygonScanFill<Format32>(os::Canvas&, const Point*, int32_t, StencilSpanWriter<Format32>&);
template bool AntialiasedPolygonScanFill<Format565>(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format565>&);
template bool AntialiasedPolygonScanFill<Format565>(os::Canvas&, const Point*, int32_t,
                                                    StencilSpanWriter<Format565>&);
template bool AntialiasedPolygonScanFill<Format555>(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format565>&);
template bool AntialiasedPolygonScanFill<Format555>(os::Canvas&, const Point*, int32_t,
                                                    StencilSpanWriter<Format565>&);

template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format32>&);
template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, SolidSpanWriter<Format565>&);
template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, MarkingSpanWriter<Format32>&);
template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, MarkingSpanWriter<Format565>&);
template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, StencilSpanWriter<Format32>&);
template bool fillConvexPolygon(os::Canvas&, const Point*, int32_t, StencilSpanWriter<Format565>&);

// Hit marking, darkening, the erasing parallelogram fills and the tiled fill.
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, HitMaskSpanWriter&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, DarkeningSpanWriter&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, TiledSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, TiledSpanWriter<Format565>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, ErasingSpanWriter<Format32>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, ErasingSpanWriter<Format565>&);
template bool PolygonScanFill(os::Canvas&, const Point*, int32_t, RecordingSpanWriter&);
template bool AntialiasedPolygonScanFill<Format32>(os::Canvas&, const Point*, int32_t, ErasingSpanWriter<Format32>&);
template bool AntialiasedPolygonScanFill<Format565>(os::Canvas&, const Point*, int32_t,
                                                    ErasingSpanWriter<Format565>&);
template bool AntialiasedPolygonScanFill<Format555>(os::Canvas&, const Point*, int32_t,
                                                    ErasingSpanWriter<Format565>&);

}  // namespace gfx
