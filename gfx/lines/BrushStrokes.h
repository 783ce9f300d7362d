#pragma once

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Rect.h"
#include "gfx/shapes/CoverageBand.h"
#include "gfx/shapes/LineProfile.h"
#include "gfx/shapes/PixelWriters.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace gfx {

// The brush bodies of thick segments. Each walks the Bresenham line from p1 to p2 (both
// ends) and stamps the canvas's brush at every position through a plotter: plot(x, y) for
// the stamps and plain outlines, plot(x, y, coverage) for fringes and bands. The plotters
// carry the canvas, the colour and the pixel rule, and clip every pixel.

// Clip-tested store, no mask rule.
template <typename Format>
inline void storePixel(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value)
{
    if (auto* pixel = writablePixel<Format>(canvas, x, y))
        *pixel = typename Format::Pixel(value);
}

using PlainRule = void (*)(os::Canvas&, int32_t, int32_t, uint32_t);

// The region form of a plain rule, void where there is none.
template <PlainRule Rule>
struct RegionFormOf {
    using type = void;
};
template <> struct RegionFormOf<storePixel<Format32>> { using type = RegionStore<Format32>; };
template <> struct RegionFormOf<storePixel<Format565>> { using type = RegionStore<Format565>; };
template <> struct RegionFormOf<plotUnmarked<Format32>> { using type = RegionUnmarked<Format32>; };
template <> struct RegionFormOf<plotUnmarked<Format565>> { using type = RegionUnmarked<Format565>; };
template <> struct RegionFormOf<plotMarking<Format32>> { using type = RegionMarking<Format32>; };
template <> struct RegionFormOf<plotMarking<Format565>> { using type = RegionMarking<Format565>; };
template <> struct RegionFormOf<plotOverOwn<Format32>> { using type = RegionOverOwn<Format32>; };
template <> struct RegionFormOf<plotOverOwn<Format565>> { using type = RegionOverOwn<Format565>; };
template <> struct RegionFormOf<plotSameMark<Format32>> { using type = RegionSameMark<Format32>; };
template <> struct RegionFormOf<plotSameMark<Format565>> { using type = RegionSameMark<Format565>; };

// A plain rule's plot. Rules with a region form take the canvas state once, when the plot
// is made, and write positions inside the region without the per-pixel tests; the canvas's
// clip, bitmap and masks must not change while the plot is in use.
template <PlainRule Rule>
struct PlainPlot {
    using Fast = typename RegionFormOf<Rule>::type;
    static constexpr bool hasRegion = !std::is_void_v<Fast>;

    os::Canvas* canvas;
    uint32_t value;
    PixelRegion region;

    PlainPlot(os::Canvas* c, uint32_t v)
        : canvas(c)
        , value(v)
    {
        if constexpr (hasRegion)
            region = pixelRegion(*c, int32_t(sizeof(typename Fast::Pixel)));
    }
    // With the region a caller took once for many plots (pixelRegion of the same canvas,
    // for the rule's pixel size), while the canvas state stays as it was then.
    PlainPlot(os::Canvas* c, uint32_t v, const PixelRegion& taken)
        : canvas(c)
        , value(v)
    {
        if constexpr (hasRegion)
            region = taken;
    }
    void operator()(int32_t x, int32_t y) const { plotAt(region, *canvas, x, y, value); }
    // One pixel through the rule with a region taken as above, without a plot made for it.
    [[gnu::always_inline]] static void plotAt(const PixelRegion& r, os::Canvas& c, int32_t x, int32_t y,
                                              uint32_t v)
    {
        if constexpr (hasRegion) {
            if (r.holds(x, y)) {
                if constexpr (Fast::setsBits)
                    noteRegionArea(r, y, y, x, x);
                Fast::write(r, x, y, v);
                return;
            }
        }
        Rule(c, x, y, v);
    }
};

// The brush points i with lo <= value(i) < hi, for a value monotone in i: a range
// [first, last) of indices, narrowed from [first, last).
template <typename Value>
inline void narrowMonotone(uint32_t& first, uint32_t& last, int64_t lo, int64_t hi, Value value)
{
    if (first >= last)
        return;
    const bool rising = value(last - 1) >= value(first);
    auto below = [&](uint32_t i, int64_t bound) { return value(i) < bound; };
    // The first index at or above lo (rising) / below hi (falling), then the end.
    uint32_t a = first, b = last;
    while (a < b) {
        const uint32_t mid = a + (b - a) / 2;
        if (rising ? below(mid, lo) : !below(mid, hi))
            a = mid + 1;
        else
            b = mid;
    }
    uint32_t c = a, d = last;
    while (c < d) {
        const uint32_t mid = c + (d - c) / 2;
        if (rising ? below(mid, hi) : !below(mid, lo))
            c = mid + 1;
        else
            d = mid;
    }
    first = a;
    last = c;
}

// Writes every brush point at (x, y) + point. Wide brushes write only the points inside
// the clip: a brush is a monotone digital segment, so those form one run of indices.
template <typename Plot>
inline void stampBrush(const os::Vector<Point>& brush, int32_t x, int32_t y, Plot& plot)
{
    const uint32_t n = brush.size();
    if constexpr (requires { Plot::hasRegion; }) {
        if constexpr (Plot::hasRegion) {
            // Its ends bound a monotone brush: a stamp inside the region is written plainly.
            if (n != 0) {
                const Point a = brush[0], b = brush[n - 1];
                const int64_t x0 = int64_t(x) + std::min(a.x, b.x), x1 = int64_t(x) + std::max(a.x, b.x);
                const int64_t y0 = int64_t(y) + std::min(a.y, b.y), y1 = int64_t(y) + std::max(a.y, b.y);
                const Rect& r = plot.region.bounds;
                if (x0 >= r.minX && x1 < r.maxX && y0 >= r.minY && y1 < r.maxY) {
                    using Fast = typename Plot::Fast;
                    if constexpr (Fast::setsBits)
                        noteRegionArea(plot.region, int32_t(y0), int32_t(y1), int32_t(x0), int32_t(x1));
                    for (uint32_t i = 0; i < n; ++i)
                        Fast::write(plot.region, x + brush[i].x, y + brush[i].y, plot.value);
                    return;
                }
            }
        }
    }
    if (n <= 32) {
        for (uint32_t i = 0; i < n; ++i)
            plot(x + brush[i].x, y + brush[i].y);
        return;
    }
    const Rect& clip = plot.canvas->clipRect();
    uint32_t first = 0, last = n;
    narrowMonotone(first, last, int64_t(clip.minX) - x, int64_t(clip.maxX) - x,
                   [&](uint32_t i) { return int64_t(brush[i].x); });
    narrowMonotone(first, last, int64_t(clip.minY) - y, int64_t(clip.maxY) - y,
                   [&](uint32_t i) { return int64_t(brush[i].y); });
    for (uint32_t i = first; i < last; ++i)
        plot(x + brush[i].x, y + brush[i].y);
}

// A brush of up to room points as displacements inside a region, taken once for a
// segment: bytes to each point's pixel and steps of its mask bit index.
struct RegionBrush {
    static constexpr uint32_t room = 64;
    int64_t bytes[room];
    int32_t bits[room];
    uint32_t n = 0;

    [[gnu::always_inline]] bool take(const Point* points, uint32_t count, const PixelRegion& r, int32_t pixelBytes)
    {
        if (count > room)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            put(i, points[i], r, pixelBytes);
        n = count;
        return true;
    }
    // Point i (below room); n is the caller's to set.
    void put(uint32_t i, Point p, const PixelRegion& r, int32_t pixelBytes)
    {
        bytes[i] = int64_t(p.y) * r.stride + int64_t(p.x) * pixelBytes;
        bits[i] = int32_t(int64_t(p.y) * r.maskWidth + p.x);
    }
};

// The same brush as runs of pixels along a row: a brush across a steep line lies along
// rows, and a run's mask bits are read and written a word at a time instead of a bit at a
// time through the same word. Taken after a RegionBrush of the same points.
struct RegionBrushRuns {
    int64_t bytes[RegionBrush::room];
    int32_t bits[RegionBrush::room];
    int32_t counts[RegionBrush::room];
    uint32_t n = 0;

    // Consecutive points one column apart on a row make one run (from its leftmost point).
    [[gnu::always_inline]] void take(const Point* points, const RegionBrush& brush)
    {
        n = 0;
        for (uint32_t i = 0; i < brush.n;) {
            uint32_t j = i + 1;
            const int32_t step = j < brush.n && points[j].y == points[i].y ? points[j].x - points[i].x : 0;
            if (step == 1 || step == -1) {
                while (j + 1 < brush.n && points[j + 1].y == points[i].y && points[j + 1].x - points[j].x == step)
                    ++j;
                ++j;
            }
            const uint32_t left = step == -1 ? j - 1 : i;
            bytes[n] = brush.bytes[left];
            bits[n] = brush.bits[left];
            counts[n] = int32_t(j - i);
            ++n;
            i = j;
        }
    }
};

// Whether a region writer writes a run as its pixels one by one would, whatever the order.
template <typename Fast>
constexpr bool writesRuns()
{
    return requires { &Fast::writeRun; };
}

// Whether the plot has a region form and uses the same region as another.
template <typename Plot>
constexpr bool plotHasRegion()
{
    if constexpr (requires { Plot::hasRegion; })
        return Plot::hasRegion;
    else
        return false;
}

[[gnu::always_inline]] inline bool sameRegion(const PixelRegion& a, const PixelRegion& b)
{
    return a.pixels == b.pixels && a.stride == b.stride && a.marked == b.marked && a.claimed == b.claimed &&
           a.maskWidth == b.maskWidth && a.bounds.minX == b.bounds.minX && a.bounds.minY == b.bounds.minY &&
           a.bounds.maxX == b.bounds.maxX && a.bounds.maxY == b.bounds.maxY;
}

// The pixels a segment's stamps cover, both ends included.
struct StampArea {
    int32_t firstRow = 0;
    int32_t lastRow = 0;
    int32_t firstX = 0;
    int32_t lastX = 0;
};

[[gnu::always_inline]] inline void noteRegionArea(const PixelRegion& r, const StampArea& area)
{
    noteRegionArea(r, area.firstRow, area.lastRow, area.firstX, area.lastX);
}

// Whether every stamp of a brush bounded by its ends a and b from p1 to p2, with reach
// more pixels on every side, lies inside the region; area gets the pixels they cover.
[[gnu::always_inline]] inline bool segmentInRegion(const PixelRegion& r, Point p1, Point p2, Point a, Point b,
                                                   int32_t reach, StampArea& area)
{
    const int64_t x0 = int64_t(std::min(p1.x, p2.x)) + std::min(a.x, b.x) - reach;
    const int64_t x1 = int64_t(std::max(p1.x, p2.x)) + std::max(a.x, b.x) + reach;
    const int64_t y0 = int64_t(std::min(p1.y, p2.y)) + std::min(a.y, b.y) - reach;
    const int64_t y1 = int64_t(std::max(p1.y, p2.y)) + std::max(a.y, b.y) + reach;
    if (x0 < r.bounds.minX || x1 >= r.bounds.maxX || y0 < r.bounds.minY || y1 >= r.bounds.maxY)
        return false;
    area = StampArea{int32_t(y0), int32_t(y1), int32_t(x0), int32_t(x1)};
    return true;
}

// Writes the taken brush at the pixel base with mask bit index bit, every point inside
// the region.
template <typename Fast>
[[gnu::always_inline]] inline void stampInRegion(const PixelRegion& r, const RegionBrush& brush, uint8_t* base,
                                                  uint32_t bit, uint32_t value)
{
    using Pixel = typename Fast::Pixel;
    for (uint32_t i = 0; i < brush.n; ++i)
        Fast::writeAt(r, reinterpret_cast<Pixel*>(base + brush.bytes[i]), bit + uint32_t(brush.bits[i]), value);
}

// The same through the brush's runs: a run of one pixel as stampInRegion writes it, a
// longer one through the writer's run form. The writers with a run form store one value,
// and only the pixels and mask bits of the brush, so the order of its pixels is free.
template <typename Fast>
[[gnu::always_inline]] inline void stampRunsInRegion(const PixelRegion& r, const RegionBrushRuns& runs, uint8_t* base,
                                                      uint32_t bit, uint32_t value)
{
    using Pixel = typename Fast::Pixel;
    for (uint32_t i = 0; i < runs.n; ++i) {
        auto* pixel = reinterpret_cast<Pixel*>(base + runs.bytes[i]);
        const uint32_t at = bit + uint32_t(runs.bits[i]);
        if (runs.counts[i] == 1)
            Fast::writeAt(r, pixel, at, value);
        else
            Fast::writeRun(r, pixel, at, runs.counts[i], value);
    }
}

// The stepper's walk from (x, y), which it was started on, as the pixel address and mask
// bit index of every position inside the region: visit(base, bit) at each, in order.
template <typename Visit>
inline void walkInRegion(const BresenhamStepper& stepper, const int32_t& x, int32_t y, const PixelRegion& r,
                         int32_t pixelBytes, Visit visit)
{
    const bool xMajor = stepper.major == &x;
    const int64_t across = xMajor ? r.stride : pixelBytes, along = xMajor ? pixelBytes : r.stride;
    const int32_t acrossBits = xMajor ? int32_t(r.maskWidth) : 1, alongBits = xMajor ? 1 : int32_t(r.maskWidth);
    const int64_t majorBytes = stepper.majorStep * along, minorBytes = stepper.minorStep * across;
    const uint32_t majorBits = uint32_t(stepper.majorStep * alongBits), minorBits = uint32_t(stepper.minorStep * acrossBits);
    uint8_t* base = r.pixels + int64_t(y) * r.stride + int64_t(x) * pixelBytes;
    uint32_t bit = r.bitIndex(x, y);
    int32_t error = stepper.error;
    for (int32_t count = stepper.count;; --count) {
        visit(base, bit);
        if (count == 0)
            break;
        if (error >= 0) {
            base += minorBytes;
            bit += minorBits;
            error += stepper.incDiagonal;
        } else {
            error += stepper.incStraight;
        }
        base += majorBytes;
        bit += majorBits;
    }
}

// The brush at every position from p1 to p2.
template <typename Plot>
void drawBrushLine(const os::Canvas& canvas, Point p1, Point p2, Plot plot)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    if (brush.empty())
        return;
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    if constexpr (plotHasRegion<Plot>()) {
        // A segment wholly inside the region: its area noted once, no stamp tested.
        using Fast = typename Plot::Fast;
        StampArea area;
        RegionBrush taken;
        if (segmentInRegion(plot.region, p1, p2, brush[0], brush[brush.size() - 1], 0, area) &&
            taken.take(brush.data(), brush.size(), plot.region, int32_t(sizeof(typename Fast::Pixel)))) {
            if constexpr (Fast::setsBits)
                noteRegionArea(plot.region, area);
            walkInRegion(stepper, x, y, plot.region, int32_t(sizeof(typename Fast::Pixel)),
                         [&](uint8_t* base, uint32_t bit) { stampInRegion<Fast>(plot.region, taken, base, bit, plot.value); });
            return;
        }
    }
    do
        stampBrush(brush, x, y, plot);
    while (stepper.step());
}

// The brush with outlineWidth outline pixels beyond each of its two ends along the minor
// axis of the walk.
template <typename Pen, typename Outline>
void drawOutlinedBrushLine(const os::Canvas& canvas, Point p1, Point p2, Pen pen, Outline outline)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    if (brush.empty())
        return;
    const int32_t ow = std::max(canvas.outlineWidth(), 0);
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    const bool xMajor = stepper.major == &x;
    Point low = brush[0], high = brush[brush.size() - 1];
    if ((xMajor ? high.y : high.x) < (xMajor ? low.y : low.x))
        std::swap(low, high);
    if constexpr (plotHasRegion<Pen>() && plotHasRegion<Outline>()) {
        // A segment wholly inside the region: the brush and its outline pixels are taken
        // as displacements once, and written in the same order as below.
        using PenFast = typename Pen::Fast;
        using OutlineFast = typename Outline::Fast;
        static_assert(sizeof(typename PenFast::Pixel) == sizeof(typename OutlineFast::Pixel));
        StampArea area;
        RegionBrush taken, rims;
        bool fits = ow <= int32_t(RegionBrush::room / 2) && sameRegion(pen.region, outline.region) &&
                    segmentInRegion(pen.region, p1, p2, low, high, ow, area);
        if (fits) {
            // The rim points go straight in as displacements: a point array of the brush's
            // room would be cleared for every segment.
            const int32_t pixelBytes = int32_t(sizeof(typename PenFast::Pixel));
            fits = taken.take(brush.data(), brush.size(), pen.region, pixelBytes);
            for (int32_t k = 1; k <= ow; ++k) {
                rims.put(uint32_t(k - 1), xMajor ? Point{low.x, low.y - k} : Point{low.x - k, low.y}, pen.region,
                         pixelBytes);
                rims.put(uint32_t(ow + k - 1), xMajor ? Point{high.x, high.y + k} : Point{high.x + k, high.y},
                         pen.region, pixelBytes);
            }
            rims.n = uint32_t(2 * ow);
        }
        if (fits) {
            if constexpr (PenFast::setsBits || OutlineFast::setsBits)
                noteRegionArea(pen.region, area);
            walkInRegion(stepper, x, y, pen.region, int32_t(sizeof(typename PenFast::Pixel)),
                         [&](uint8_t* base, uint32_t bit) {
                             stampInRegion<PenFast>(pen.region, taken, base, bit, pen.value);
                             stampInRegion<OutlineFast>(pen.region, rims, base, bit, outline.value);
                         });
            return;
        }
    }
    const Rect& clip = canvas.clipRect();
    const int64_t minorLow = xMajor ? clip.minY : clip.minX, minorHigh = xMajor ? clip.maxY : clip.maxX;
    do {
        stampBrush(brush, x, y, pen);
        // Only the outline pixels inside the clip along the minor axis are visited.
        const int64_t lowEnd = xMajor ? int64_t(y) + low.y : int64_t(x) + low.x;
        const int64_t highEnd = xMajor ? int64_t(y) + high.y : int64_t(x) + high.x;
        const int64_t lowFirst = std::max<int64_t>(1, lowEnd - minorHigh + 1);
        const int64_t lowLast = std::min<int64_t>(ow, lowEnd - minorLow);
        for (int64_t k = lowFirst; k <= lowLast; ++k) {
            if (xMajor)
                outline(x + low.x, int32_t(lowEnd - k));
            else
                outline(int32_t(lowEnd - k), y + low.y);
        }
        const int64_t highFirst = std::max<int64_t>(1, minorLow - highEnd);
        const int64_t highLast = std::min<int64_t>(ow, minorHigh - 1 - highEnd);
        for (int64_t k = highFirst; k <= highLast; ++k) {
            if (xMajor)
                outline(x + high.x, int32_t(highEnd + k));
            else
                outline(int32_t(highEnd + k), y + high.y);
        }
    } while (stepper.step());
}

// The side of an edge's outline pen: across the major axis of p1 to p2 (across y when
// x is major), toward +1 or -1.
struct OutlinePenSide {
    bool xMajor;
    int32_t sign;
};

inline OutlinePenSide outlinePenSide(Point p1, Point p2, bool right)
{
    const int64_t dx = int64_t(p2.x) - p1.x, dy = int64_t(p2.y) - p1.y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    if (xMajor)
        return {true, right ? (dx > 0 ? 1 : -1) : (dx > 0 ? -1 : 1)};
    return {false, right ? (dy > 0 ? -1 : 1) : (dy > 0 ? 1 : -1)};
}

// Makes the canvas brush the outline pen of that side: outlineWidth pixels, 1 .. ow off
// the path. False, with an empty brush, when memory is short.
inline bool setOutlinePenBrush(os::Canvas& canvas, OutlinePenSide side)
{
    const int32_t ow = std::max(canvas.outlineWidth(), 0);
    os::Vector<Point>& brush = canvas.brushToReplace();
    canvas.resetBrushSteps();
    if (brush.size() != uint32_t(ow) && !brush.resize(uint32_t(ow))) {
        brush.resize(0);
        return false;
    }
    for (int32_t k = 1; k <= ow; ++k)
        brush[uint32_t(k - 1)] = side.xMajor ? Point{0, side.sign * k} : Point{side.sign * k, 0};
    return true;
}

// The outline of a body polygon's edge: a brush of outlineWidth pixels on one side of the
// edge, 1 .. ow pixels off it along the minor axis; right puts it on the side of
// (-dy, dx). Rewrites the canvas brush.
template <typename Plot>
void drawOutlinePenEdge(os::Canvas& canvas, Point p1, Point p2, bool right, Plot plot)
{
    if (setOutlinePenBrush(canvas, outlinePenSide(p1, p2, right)))
        drawBrushLine(canvas, p1, p2, plot);
}

// The walks across the line from a point: toward +across with the distance taken as -d,
// and toward -across with +d. Neither paints the point itself.
template <typename Plot>
inline void walkAcrossPlus(const EdgeCoverageStepper& band, int32_t x, int32_t y, int32_t d, Plot& plot)
{
    for (int64_t e = -int64_t(d) + band.acrossStep; e < band.cutoff; e += band.acrossStep) {
        x += band.acrossX;
        y += band.acrossY;
        plot(x, y, band.coverage(int32_t(e)));
    }
}

template <typename Plot>
inline void walkAcrossMinus(const EdgeCoverageStepper& band, int32_t x, int32_t y, int32_t d, Plot& plot)
{
    for (int64_t e = int64_t(d) + band.acrossStep; e < band.cutoff; e += band.acrossStep) {
        x -= band.acrossX;
        y -= band.acrossY;
        plot(x, y, band.coverage(int32_t(e)));
    }
}

// Paints from (x, y) on, the start included, moving by (sx, sy), while the distance that
// starts at e0 and grows by the across step stays below the cutoff.
template <typename Plot>
inline void cornerRun(const EdgeCoverageStepper& band, int32_t x, int32_t y, int64_t e0, int32_t sx, int32_t sy,
                      Plot& plot)
{
    if (band.acrossStep <= 0)
        return;
    for (int64_t e = e0; e < band.cutoff; e += band.acrossStep) {
        plot(x, y, band.coverage(int32_t(std::clamp<int64_t>(e, INT32_MIN + 1, INT32_MAX))));
        x += sx;
        y += sy;
    }
}

// The walk state of a smooth brush body: the Bresenham stepper over (x, y) from p1, the
// profile and the coverage stepper, with the edge extension taken in.
struct SmoothWalk {
    int32_t x = 0;
    int32_t y = 0;
    BresenhamStepper stepper;
    EdgeCoverageStepper band;

    bool xMajor() const { return stepper.major == &x; }
    // Whether walks across the line from (px, py), which keep its major coordinate, can
    // reach the clip.
    bool acrossMeetsClip(const Rect& clip, int32_t px, int32_t py) const
    {
        return xMajor() ? px >= clip.minX && px < clip.maxX : py >= clip.minY && py < clip.maxY;
    }
    bool sameSigns() const { return stepper.majorStep == stepper.minorStep; }
    int32_t minorOf(int32_t px, int32_t py) const { return xMajor() ? py : px; }
};

// False for a point or when no profile could be had.
bool startSmoothWalk(os::Canvas& canvas, Point p1, Point p2, uint32_t profileWidth, SmoothWalk& walk);

// The profile width of the smooth brush bodies: the outline width, else 2 for a line of
// non-zero width and 1 for width 0.
inline uint32_t smoothProfileWidth(const os::Canvas& canvas)
{
    if (canvas.outlineWidth() > 0)
        return uint32_t(canvas.outlineWidth());
    return canvas.lineWidth() != 0 ? 2 : 1;
}

// The brush stamped at every position with a fringe beyond both its ends, each position's
// fringe at its own distance from the ideal line, drawn after the next stamp.
template <typename Pen, typename Fringe>
void drawSmoothBrushLine(os::Canvas& canvas, Point p1, Point p2, Pen pen, Fringe fringe)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    if (brush.empty() || p1 == p2)
        return;
    SmoothWalk walk;
    if (!startSmoothWalk(canvas, p1, p2, smoothProfileWidth(canvas), walk))
        return;
    EdgeCoverageStepper& band = walk.band;
    const Point b0 = brush[0], bl = brush[brush.size() - 1];
    const Rect& clip = canvas.clipRect();
    auto fringes = [&](int32_t px, int32_t py) {
        if (walk.acrossMeetsClip(clip, px + b0.x, py + b0.y))
            walkAcrossPlus(band, px + b0.x, py + b0.y, band.distance, fringe);
        if (walk.acrossMeetsClip(clip, px + bl.x, py + bl.y))
            walkAcrossMinus(band, px + bl.x, py + bl.y, band.distance, fringe);
    };
    stampBrush(brush, walk.x, walk.y, pen);
    int32_t px = walk.x, py = walk.y;
    while (walk.stepper.step()) {
        stampBrush(brush, walk.x, walk.y, pen);
        fringes(px, py);
        band.distance += walk.minorOf(walk.x, walk.y) != walk.minorOf(px, py) ? band.diagonalStep : band.straightStep;
        px = walk.x, py = walk.y;
    }
    if (canvas.lineWidth() != 0)
        fringes(px, py);
}

// The corner run at the first (start) or last (end) position of a diagonal brush, which
// carries the outline band round the brush's step. d is the distance of the position one
// step before the line (start) or beyond it (end).
template <typename Outline>
void brushCornerRun(const os::Canvas& canvas, const SmoothWalk& walk, Point at, int32_t d, bool atStart,
                    Outline& outline)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    const int32_t first = canvas.brushStepFirst(), last = canvas.brushStepLast();
    const int32_t n = int32_t(brush.size());
    if (first < 1 || first >= n || last < 0 || last >= n)
        return;
    const EdgeCoverageStepper& band = walk.band;
    // The run from the last corner goes toward +across, from the first toward -across;
    // which one the line needs flips between its two ends.
    const bool useLast = (walk.xMajor() == walk.sameSigns()) != atStart;
    const Point r = useLast ? brush[uint32_t(last)] : brush[uint32_t(first)];
    const Point e = useLast ? brush[uint32_t(n - 1)] : brush[0];
    const int64_t gap = walk.xMajor() ? std::llabs(int64_t(e.y) - r.y) : std::llabs(int64_t(e.x) - r.x);
    const int64_t steps = (gap + 1) * band.acrossStep;
    if (useLast)
        cornerRun(band, at.x + r.x, at.y + r.y, steps - d, band.acrossX, band.acrossY, outline);
    else
        cornerRun(band, at.x + r.x, at.y + r.y, steps + d, -band.acrossX, -band.acrossY, outline);
}

// The walk of drawSmoothOutlinedBrushLine after its first stamp, for a segment whose
// stamps and bands all lie inside the region: the brush taken once as displacements, its
// area noted once (the union of the stamps' areas), and the bands of positions whose
// distance keeps them within the reach checked here painted without a test a pixel; the
// rest as the general walk paints them. (px, py) ends at the last position, whose bands
// the caller paints. False, with nothing walked, for any other segment.
template <typename Pen, typename Outline>
[[gnu::always_inline]] inline bool walkSmoothOutlinedInRegion(const os::Vector<Point>& brush, const Rect& clip, Point p1, Point p2,
                                                               SmoothWalk& walk, const Pen& pen,
                                                               const Outline& outline, int32_t& px, int32_t& py)
{
    using PenFast = typename Pen::Fast;
    using OutlineFast = typename Outline::Fast;
    using Pixel = typename PenFast::Pixel;
    static_assert(sizeof(Pixel) == sizeof(typename OutlineFast::Pixel));
    EdgeCoverageStepper& band = walk.band;
    BresenhamStepper& stepper = walk.stepper;
    const PixelRegion& r = pen.region;
    const int64_t step = band.acrossStep;
    // An edge extension lengthens the walk past p2.
    const int64_t length = std::max(std::llabs(int64_t(p2.x) - p1.x), std::llabs(int64_t(p2.y) - p1.y));
    if (step <= 0 || stepper.count != length || !sameRegion(r, outline.region) || walk.x != p1.x ||
        walk.y != p1.y)
        return false;
    // Bands whose centre distance is at most twice the step reach at most this far.
    const int64_t limit = 2 * step;
    const int64_t reach = (int64_t(band.cutoff) + limit) / step + 1;
    const Point b0 = brush[0], bl = brush[brush.size() - 1];
    StampArea area, grown;
    RegionBrush taken;
    if (reach > (int64_t(1) << 16) || !segmentInRegion(r, p1, p2, b0, bl, int32_t(reach), grown) ||
        !segmentInRegion(r, p1, p2, b0, bl, 0, area) || !taken.take(brush.data(), brush.size(), r, int32_t(sizeof(Pixel))))
        return false;
    if constexpr (PenFast::setsBits)
        noteRegionArea(r, area);
    const EdgeCoverageStepper& across = band;
    auto bandAt = [&](int32_t x, int32_t y) {
        const int32_t d = band.distance;
        if (std::llabs(int64_t(d)) > limit) {
            plotCoverageBandInClip(clip, band, x, y, d, outline);
            return;
        }
        OutlineFast::blend(outline.region, x, y, outline.value, band.coverage(d));
        blendAcrossInRegion(across, nullptr, x, y, -int64_t(d), band.acrossX, band.acrossY, outline);
        blendAcrossInRegion(across, nullptr, x, y, int64_t(d), -band.acrossX, -band.acrossY, outline);
    };
    RegionBrushRuns runs;
    if constexpr (writesRuns<PenFast>())
        runs.take(brush.data(), taken);
    while (stepper.step()) {
        uint8_t* const base = r.pixels + int64_t(walk.y) * r.stride + int64_t(walk.x) * int64_t(sizeof(Pixel));
        if constexpr (writesRuns<PenFast>())
            stampRunsInRegion<PenFast>(r, runs, base, r.bitIndex(walk.x, walk.y), pen.value);
        else
            stampInRegion<PenFast>(r, taken, base, r.bitIndex(walk.x, walk.y), pen.value);
        bandAt(px + b0.x, py + b0.y);
        bandAt(px + bl.x, py + bl.y);
        band.distance += walk.minorOf(walk.x, walk.y) != walk.minorOf(px, py) ? band.diagonalStep : band.straightStep;
        px = walk.x, py = walk.y;
    }
    return true;
}

// The brush in the pen colour with an outline band of the outline width centred on each
// of its two ends, fading on both sides; diagonal brushes get the band carried round
// their steps at both ends.
template <typename Pen, typename Outline>
void drawSmoothOutlinedBrushLine(os::Canvas& canvas, Point p1, Point p2, Pen pen, Outline outline)
{
    const os::Vector<Point>& brush = canvas.brushOffsets();
    if (brush.empty() || p1 == p2)
        return;
    SmoothWalk walk;
    if (!startSmoothWalk(canvas, p1, p2, smoothProfileWidth(canvas), walk))
        return;
    EdgeCoverageStepper& band = walk.band;
    BresenhamStepper& stepper = walk.stepper;
    const Point b0 = brush[0], bl = brush[brush.size() - 1];
    const bool corners = canvas.brushStepFirst() >= 1;
    stampBrush(brush, walk.x, walk.y, pen);
    if (corners) {
        const int32_t before = int64_t(stepper.error) - stepper.incStraight < stepper.incDiagonal
                                   ? band.diagonalStep
                                   : band.straightStep;
        brushCornerRun(canvas, walk, p1, band.distance - before, true, outline);
    }
    const Rect& clip = canvas.clipRect();
    auto bands = [&](int32_t x, int32_t y) {
        if (walk.acrossMeetsClip(clip, x + b0.x, y + b0.y))
            plotCoverageBandInClip(clip, band, x + b0.x, y + b0.y, band.distance, outline);
        if (walk.acrossMeetsClip(clip, x + bl.x, y + bl.y))
            plotCoverageBandInClip(clip, band, x + bl.x, y + bl.y, band.distance, outline);
    };
    int32_t px = walk.x, py = walk.y;
    bool walked = false;
    if constexpr (plotHasRegion<Pen>() && blendsInRegion<Outline>())
        walked = walkSmoothOutlinedInRegion(brush, clip, p1, p2, walk, pen, outline, px, py);
    while (!walked && stepper.step()) {
        stampBrush(brush, walk.x, walk.y, pen);
        bands(px, py);
        band.distance += walk.minorOf(walk.x, walk.y) != walk.minorOf(px, py) ? band.diagonalStep : band.straightStep;
        px = walk.x, py = walk.y;
    }
    bands(px, py);
    if (corners) {
        band.distance += stepper.error < 0 ? band.straightStep : band.diagonalStep;
        brushCornerRun(canvas, walk, Point{px, py}, band.distance, false, outline);
    }
}

// A one-pixel line through the canvas's line pattern: the plotter at every position whose
// pattern bit is on; the phase advances at every position.
template <typename Plot>
void drawPatternLine(os::Canvas& canvas, Point p1, Point p2, Plot plot)
{
    int32_t x = p1.x, y = p1.y;
    BresenhamStepper stepper;
    stepper.init(p2.x - p1.x, p2.y - p1.y, &x, &y);
    do {
        if (nextPatternBit(canvas))
            plot(x, y);
    } while (stepper.step());
}

// The anti-aliased pattern line: a width-1 band at every position whose pattern bit is
// on, each at its exact distance.
template <typename Plot>
void drawSmoothPatternLine(os::Canvas& canvas, Point p1, Point p2, Plot plot)
{
    if (p1 == p2)
        return;
    SmoothWalk walk;
    if (!startSmoothWalk(canvas, p1, p2, 1, walk)) {
        drawPatternLine(canvas, p1, p2, [&](int32_t x, int32_t y) { plot(x, y, 255u); });
        return;
    }
    EdgeCoverageStepper& band = walk.band;
    do {
        if (nextPatternBit(canvas))
            plotCoverageBand(band, walk.x, walk.y, band.distance, plot);
        band.distance += walk.stepper.error < 0 ? band.straightStep : band.diagonalStep;
    } while (walk.stepper.step());
}

}  // namespace gfx
