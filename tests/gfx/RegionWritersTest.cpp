// The writers that take the canvas state once for a region (the brush plots and the mask
// span writers) against the checked one-pixel rules they stand for: random canvases, clips,
// mask bits, brushes and lines, both pixel sizes, seeded.

#include "gfx/Canvas.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/shapes/PixelWriters.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using gfx::Point;

// The whole drawable state: pixels row by row and both masks' words.
struct RegionState {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> marked, claimed;
    bool operator==(const RegionState&) const = default;
};

RegionState regionStateOf(os::Canvas& canvas)
{
    RegionState state;
    const os::Bitmap& bitmap = canvas.bitmap();
    const size_t rowBytes = size_t(bitmap.width()) * size_t(bitmap.bytesPerPixel());
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        const uint8_t* row = bitmap.rowBytes(y);
        state.pixels.insert(state.pixels.end(), row, row + rowBytes);
    }
    const auto& m1 = canvas.coverageMask1().words();
    const auto& m2 = canvas.coverageMask2().words();
    state.marked.assign(m1.begin(), m1.end());
    state.claimed.assign(m2.begin(), m2.end());
    return state;
}

// Two canvases made alike, given the same random pixels and mask bits; the same seed gives
// the same canvases. Each value is drawn once for both.
void fillRegionCanvases(os::Canvas& first, os::Canvas& second, uint32_t seed, bool masks)
{
    std::mt19937 random(seed);
    os::Bitmap& bitmap = first.bitmap();
    const int32_t rowBytes = bitmap.width() * bitmap.bytesPerPixel();
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        uint8_t* row = bitmap.rowBytes(y);
        for (int32_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t(random());
        std::memcpy(second.bitmap().rowBytes(y), row, size_t(rowBytes));
    }
    if (!masks)
        return;
    first.setMaskMode(1);
    second.setMaskMode(1);
    for (int32_t y = 0; y < first.height(); ++y)
        for (int32_t x = 0; x < first.width(); ++x) {
            const uint32_t r = random() % 4;
            for (os::Canvas* canvas : {&first, &second}) {
                if (r & 1)
                    canvas->coverageMask1().set(x, y);
                if (r & 2)
                    canvas->coverageMask2().set(x, y);
            }
        }
}

gfx::Rect randomClip(std::mt19937& random, int32_t w, int32_t h)
{
    const int32_t x0 = int32_t(random() % uint32_t(w)), y0 = int32_t(random() % uint32_t(h));
    const int32_t x1 = x0 + 1 + int32_t(random() % uint32_t(w - x0)), y1 = y0 + 1 + int32_t(random() % uint32_t(h - y0));
    return random() % 4 == 0 ? gfx::Rect{0, 0, w, h} : gfx::Rect{x0, y0, x1, y1};
}

// The rule called for every pixel, as the plots were before they took regions.
template <gfx::PlainRule Rule>
struct CheckedPlot {
    os::Canvas* canvas;
    uint32_t value;
    void operator()(int32_t x, int32_t y) const { Rule(*canvas, x, y, value); }
};

// Sanitized builds run a few seeds and rows: each case is a whole canvas made twice.
#ifdef KESTRUN_SANITIZED
constexpr uint32_t regionRounds = 3;
constexpr int32_t spanWidths[] = {33};
#else
constexpr uint32_t regionRounds = 24;
constexpr int32_t spanWidths[] = {1, 32, 33, 67};
#endif

struct RegionCase {
    os::PixelFormat format;
    int32_t width, height;
    bool masks;
    // Inside cases: normals of up to half this each way.
    int32_t reach = 11;
};

const RegionCase regionCases[] = {
    {os::format32, 45, 19, true},  {os::format32, 64, 12, true},  {os::format565, 45, 19, true},
    {os::format565, 33, 21, true}, {os::format32, 45, 19, false}, {os::format565, 30, 9, false},
};

// Canvases whose lines, brushes and outlines lie wholly inside, as most of a map's do:
// those segments are written without any test per stamp. The wide ones take brushes beyond
// the 64 points a stamp is taken for, the tall one steep segments of up to a thousand rows.
const RegionCase insideCases[] = {
    {os::format32, 61, 47, true},        {os::format565, 50, 40, true},       {os::format32, 61, 47, false},
    {os::format32, 160, 120, true, 75},  {os::format565, 160, 120, true, 75}, {os::format565, 160, 120, false, 41},
    {os::format32, 48, 1100, true, 21},
};

// Draws the same random brush lines through the region plot and through a plain call of
// the rule, on two canvases made alike, and compares everything. Inside keeps the whole
// clip and every line with its brush and outline within the canvas.
template <gfx::PlainRule Rule, gfx::PlainRule OutlineRule = Rule>
void compareBrushRule(const char* name, uint32_t rounds, bool inside = false)
{
    for (const RegionCase& k : inside ? std::span<const RegionCase>(insideCases) : std::span<const RegionCase>(regionCases)) {
        for (uint32_t seed = 1; seed <= rounds; ++seed) {
            os::Canvas fast(k.format, k.width, k.height), plain(k.format, k.width, k.height);
            fillRegionCanvases(fast, plain, seed, k.masks);
            std::mt19937 random(seed * 7919u);
            const gfx::Rect clip = inside ? gfx::Rect{0, 0, k.width, k.height} : randomClip(random, k.width, k.height);
            fast.setClipRect(clip);
            plain.setClipRect(clip);
            // Brushes of up to 49 points: above 32 the checked stamp narrows to the clip.
            const int32_t reach = inside ? k.reach : seed % 3 == 0 ? 49 : 13;
            const int32_t nx = int32_t(random() % uint32_t(reach)) - reach / 2;
            const int32_t ny = int32_t(random() % uint32_t(reach)) - reach / 2;
            fast.buildBrush(nx, ny);
            plain.buildBrush(nx, ny);
            const uint32_t value = random();
            for (int line = 0; line < 4; ++line) {
                // Inside: off every edge by more than half the brush and the outline's 3.
                const int32_t margin = reach / 2 + 4;
                auto coordinate = [&](int32_t size) {
                    return inside ? margin + int32_t(random() % uint32_t(size - 2 * margin))
                                  : int32_t(random() % uint32_t(size + 24)) - 12;
                };
                const Point a{coordinate(k.width), coordinate(k.height)}, b{coordinate(k.width), coordinate(k.height)};
                gfx::drawBrushLine(fast, a, b, gfx::PlainPlot<Rule>{&fast, value});
                gfx::drawBrushLine(plain, a, b, CheckedPlot<Rule>{&plain, value});
                fast.setOutlineWidth(int32_t(random() % 4));
                plain.setOutlineWidth(fast.outlineWidth());
                gfx::drawOutlinedBrushLine(fast, b, a, gfx::PlainPlot<Rule>{&fast, value},
                                           gfx::PlainPlot<OutlineRule>{&fast, ~value});
                gfx::drawOutlinedBrushLine(plain, b, a, CheckedPlot<Rule>{&plain, value},
                                           CheckedPlot<OutlineRule>{&plain, ~value});
            }
            ASSERT_TRUE(regionStateOf(fast) == regionStateOf(plain))
                << name << " format " << int(k.format) << " " << k.width << "x" << k.height << " seed " << seed;
            // Zeroing, which writes only the rows that were given bits, leaves nothing set.
            os::Canvas::zeroMask(fast.coverageMask1());
            os::Canvas::zeroMask(fast.coverageMask2());
            for (uint32_t word : regionStateOf(fast).marked)
                ASSERT_EQ(word, 0u) << name << " seed " << seed;
            for (uint32_t word : regionStateOf(fast).claimed)
                ASSERT_EQ(word, 0u) << name << " seed " << seed;
        }
    }
}

TEST(RegionWritersTest, BrushPlotsWriteWhatTheirRulesWrite)
{
    compareBrushRule<gfx::storePixel<gfx::Format32>>("store32", regionRounds);
    compareBrushRule<gfx::storePixel<gfx::Format565>>("store16", regionRounds);
    compareBrushRule<gfx::plotUnmarked<gfx::Format32>>("unmarked32", regionRounds);
    compareBrushRule<gfx::plotUnmarked<gfx::Format565>>("unmarked16", regionRounds);
    compareBrushRule<gfx::plotMarking<gfx::Format32>>("marking32", regionRounds);
    compareBrushRule<gfx::plotMarking<gfx::Format565>>("marking16", regionRounds);
    compareBrushRule<gfx::plotOverOwn<gfx::Format32>>("overOwn32", regionRounds);
    compareBrushRule<gfx::plotOverOwn<gfx::Format565>>("overOwn16", regionRounds);
    compareBrushRule<gfx::plotSameMark<gfx::Format32>>("sameMark32", regionRounds);
    compareBrushRule<gfx::plotSameMark<gfx::Format565>>("sameMark16", regionRounds);
}

TEST(RegionWritersTest, SegmentsInsideTheRegionWriteWhatTheirRulesWrite)
{
    compareBrushRule<gfx::storePixel<gfx::Format32>>("store32", regionRounds, true);
    compareBrushRule<gfx::plotUnmarked<gfx::Format565>>("unmarked16", regionRounds, true);
    compareBrushRule<gfx::plotOverOwn<gfx::Format32>>("overOwn32", regionRounds, true);
    compareBrushRule<gfx::plotSameMark<gfx::Format565>>("sameMark16", regionRounds, true);
    compareBrushRule<gfx::plotUnmarked<gfx::Format32>>("unmarked32", regionRounds, true);
    compareBrushRule<gfx::plotMarking<gfx::Format565>>("marking16", regionRounds, true);
    // A road's pen marks what its outline, drawn in the same walk, must then leave alone.
    compareBrushRule<gfx::plotMarking<gfx::Format32>, gfx::plotUnmarked<gfx::Format32>>("marking/unmarked32",
                                                                                       regionRounds, true);
    compareBrushRule<gfx::plotMarking<gfx::Format565>, gfx::plotUnmarked<gfx::Format565>>("marking/unmarked16",
                                                                                         regionRounds, true);
}

template <gfx::CoverageRule Rule>
struct CheckedCoveragePlot {
    os::Canvas* canvas;
    uint32_t value;
    void operator()(int32_t x, int32_t y, uint32_t coverage) const { Rule(*canvas, x, y, value, coverage); }
};

// The smooth outlined brush line through the region plots (its stamps a run of a row at a
// time where the pen's writer has a run form) and through plain calls of the rules, on
// two canvases made alike: brushes of every slant, steep and shallow lines, outline widths
// 1 to 3, both inside the canvas and cut by a random clip.
template <gfx::PlainRule Pen, gfx::CoverageRule Outline>
void compareSmoothBrushRule(const char* name, uint32_t rounds)
{
    for (bool inside : {true, false}) {
        for (const RegionCase& k : inside ? std::span<const RegionCase>(insideCases) : std::span<const RegionCase>(regionCases)) {
            for (uint32_t seed = 1; seed <= rounds; ++seed) {
                os::Canvas fast(k.format, k.width, k.height), plain(k.format, k.width, k.height);
                fillRegionCanvases(fast, plain, seed, k.masks);
                std::mt19937 random(seed * 104729u);
                const gfx::Rect clip = inside ? gfx::Rect{0, 0, k.width, k.height} : randomClip(random, k.width, k.height);
                const int32_t reach = inside ? k.reach : 13;
                for (os::Canvas* canvas : {&fast, &plain}) {
                    canvas->setClipRect(clip);
                    canvas->setSmoothing(1, 1, 5);
                    canvas->setLineWidth(2);
                }
                const uint32_t value = random();
                for (int line = 0; line < 4; ++line) {
                    const int32_t nx = int32_t(random() % uint32_t(reach)) - reach / 2;
                    const int32_t ny = int32_t(random() % uint32_t(reach)) - reach / 2;
                    const int32_t outlineWidth = 1 + int32_t(random() % 3);
                    const int32_t margin = reach / 2 + 8;
                    auto coordinate = [&](int32_t size) {
                        return inside ? margin + int32_t(random() % uint32_t(size - 2 * margin))
                                      : int32_t(random() % uint32_t(size + 24)) - 12;
                    };
                    const Point a{coordinate(k.width), coordinate(k.height)}, b{coordinate(k.width), coordinate(k.height)};
                    for (os::Canvas* canvas : {&fast, &plain}) {
                        canvas->buildBrush(nx, ny);
                        canvas->setOutlineWidth(outlineWidth);
                    }
                    gfx::drawSmoothOutlinedBrushLine(fast, a, b, gfx::PlainPlot<Pen>{&fast, value},
                                                     gfx::CoveragePlot<Outline>{&fast, ~value});
                    gfx::drawSmoothOutlinedBrushLine(plain, a, b, CheckedPlot<Pen>{&plain, value},
                                                     CheckedCoveragePlot<Outline>{&plain, ~value});
                }
                ASSERT_TRUE(regionStateOf(fast) == regionStateOf(plain))
                    << name << (inside ? " inside" : " clipped") << " format " << int(k.format) << " " << k.width
                    << "x" << k.height << " seed " << seed;
            }
        }
    }
}

TEST(RegionWritersTest, SmoothOutlinedBrushLinesWriteWhatTheirRulesWrite)
{
    compareSmoothBrushRule<gfx::storePixel<gfx::Format32>, gfx::plotPixel<gfx::Format32>>("store32", regionRounds);
    compareSmoothBrushRule<gfx::plotMarking<gfx::Format32>, gfx::blendOverOwn<gfx::Format32>>("marking32",
                                                                                             regionRounds);
    compareSmoothBrushRule<gfx::plotMarking<gfx::Format565>, gfx::blendOverOwn<gfx::Format565>>("marking16",
                                                                                               regionRounds);
    compareSmoothBrushRule<gfx::plotUnmarked<gfx::Format32>, gfx::blendUnmarked<gfx::Format32>>("unmarked32",
                                                                                               regionRounds);
    compareSmoothBrushRule<gfx::plotUnmarked<gfx::Format565>, gfx::blendUnmarked<gfx::Format565>>("unmarked16",
                                                                                                 regionRounds);
}

// Every span x1..x2-1 of a row on two canvases made alike: write(fast, plain, x1, x2, y,
// value) writes it at once on the first and pixel by pixel on the second; then both are
// compared, and zeroing must leave no bit set.
template <typename Write>
void compareRowSpans(const char* name, os::PixelFormat format, int32_t width, bool masks, Write&& write)
{
    const int32_t height = 3;
    uint32_t seed = 0;
    for (int32_t x1 = 0; x1 < width; ++x1) {
        for (int32_t x2 = x1 + 1; x2 <= width; ++x2) {
            ++seed;
            os::Canvas fast(format, width, height), plain(format, width, height);
            fillRegionCanvases(fast, plain, seed, masks);
            const int32_t y = int32_t(seed % height);
            write(fast, plain, x1, x2, y, 0x5A5A5A5Au ^ seed);
            ASSERT_TRUE(regionStateOf(fast) == regionStateOf(plain))
                << name << " width " << width << " span " << x1 << ".." << x2 << " row " << y;
            os::Canvas::zeroMask(fast.coverageMask1());
            os::Canvas::zeroMask(fast.coverageMask2());
            for (uint32_t word : regionStateOf(fast).marked)
                ASSERT_EQ(word, 0u) << name << " span " << x1 << ".." << x2;
            for (uint32_t word : regionStateOf(fast).claimed)
                ASSERT_EQ(word, 0u) << name << " span " << x1 << ".." << x2;
        }
    }
}

// The writer's span against its pixel writes.
template <typename Writer>
void compareSpans(const char* name, os::PixelFormat format, int32_t width, bool masks)
{
    compareRowSpans(name, format, width, masks,
                    [](os::Canvas& fast, os::Canvas& plain, int32_t x1, int32_t x2, int32_t y, uint32_t value) {
                        Writer spanWriter{fast, value};
                        Writer pixelWriter{plain, value};
                        spanWriter.span(x1, x2, y);
                        for (int32_t x = x1; x < x2; ++x)
                            pixelWriter.pixel(x, y);
                    });
}

// The region writer's run against its pixel writes.
template <typename Fast>
void compareRegionRuns(const char* name, os::PixelFormat format, int32_t width, bool masks)
{
    using Pixel = typename Fast::Pixel;
    compareRowSpans(name, format, width, masks,
                    [&](os::Canvas& fast, os::Canvas& plain, int32_t x1, int32_t x2, int32_t y, uint32_t value) {
                        const gfx::PixelRegion run = gfx::pixelRegion(fast, int32_t(sizeof(Pixel)));
                        const gfx::PixelRegion each = gfx::pixelRegion(plain, int32_t(sizeof(Pixel)));
                        ASSERT_EQ(run.marked != nullptr, masks) << name;
                        if constexpr (Fast::setsBits)
                            gfx::noteRegionArea(run, y, y, x1, x2 - 1);
                        Fast::writeRun(run, run.pixel<Pixel>(x1, y), run.bitIndex(x1, y), x2 - x1, value);
                        for (int32_t x = x1; x < x2; ++x)
                            Fast::write(each, x, y, value);
                    });
}

TEST(RegionWritersTest, MaskSpanWritersMatchTheirPixelWrites)
{
    for (int32_t width : spanWidths) {
        compareSpans<gfx::MarkingSpanWriter<gfx::Format32>>("marking32", os::format32, width, true);
        compareSpans<gfx::MarkingSpanWriter<gfx::Format565>>("marking16", os::format565, width, true);
        compareSpans<gfx::StencilSpanWriter<gfx::Format32>>("stencil32", os::format32, width, true);
        compareSpans<gfx::StencilSpanWriter<gfx::Format565>>("stencil16", os::format565, width, true);
    }
    compareSpans<gfx::MarkingSpanWriter<gfx::Format32>>("marking32 no masks", os::format32, 40, false);
    compareSpans<gfx::StencilSpanWriter<gfx::Format565>>("stencil16 no masks", os::format565, 40, false);
}

TEST(RegionWritersTest, RegionRunsMatchTheirPixelWrites)
{
    for (int32_t width : spanWidths) {
        for (bool masks : {true, false}) {
            compareRegionRuns<gfx::RegionStore<gfx::Format32>>("store32", os::format32, width, masks);
            compareRegionRuns<gfx::RegionStore<gfx::Format565>>("store16", os::format565, width, masks);
            compareRegionRuns<gfx::RegionUnmarked<gfx::Format32>>("unmarked32", os::format32, width, masks);
            compareRegionRuns<gfx::RegionUnmarked<gfx::Format565>>("unmarked16", os::format565, width, masks);
            compareRegionRuns<gfx::RegionMarking<gfx::Format32>>("marking32", os::format32, width, masks);
            compareRegionRuns<gfx::RegionMarking<gfx::Format565>>("marking16", os::format565, width, masks);
        }
    }
}

TEST(RegionWritersTest, ZeroingClearsEveryRowEverSet)
{
    // Bits set through every route, then one zeroing: nothing may survive, whichever rows
    // were written and however often the mask was zeroed before.
    os::Canvas canvas(os::format32, 50, 40);
    canvas.setMaskMode(1);
    gfx::CoverageMask& mask = canvas.coverageMask2();
    std::mt19937 random(5);
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < int(random() % 20); ++i)
            mask.set(int32_t(random() % 50), int32_t(random() % 40));
        if (round % 3 == 0) {
            gfx::MarkingSpanWriter<gfx::Format32> writer{canvas, 1};
            writer.span(int32_t(random() % 10), 10 + int32_t(random() % 40), int32_t(random() % 40));
        }
        if (round % 2 == 0) {
            os::Canvas::zeroMask(mask);
            for (uint32_t word : mask.words())
                ASSERT_EQ(word, 0u) << "round " << round;
        }
    }
}

// Quadrilaterals through the convex fill and through the general fill give the same pixels
// and mask bits; a polygon the convex fill does not take is left untouched by it.
template <typename Writer>
void compareConvexQuads(const char* name, os::PixelFormat format, int32_t rounds)
{
    const int32_t width = 40, height = 30;
    std::mt19937 random(7);
    int32_t taken = 0, convex = 0;
    for (int32_t round = 0; round < rounds; ++round) {
        // Mostly small shapes near and across the edges, now and then one larger than the
        // bitmap; every fourth a cap-like trapezoid, the shape the thick lines fill.
        // Odd rounds lie about the clip, which is often small.
        const gfx::Rect clip = randomClip(random, width, height);
        const int32_t spread = round % 16 == 0 ? 400 : 60;
        auto coordinate = [&](int32_t size) { return int32_t(random() % uint32_t(spread)) - (spread - size) / 2; };
        auto near = [&](int32_t low, int32_t high) { return low - 1 + int32_t(random() % uint32_t(high - low + 2)); };
        Point p[4];
        if (round % 4 == 0) {
            const Point a{coordinate(width), coordinate(height)};
            const int32_t nx = int32_t(random() % 25) - 12, ny = int32_t(random() % 25) - 12;
            const int32_t qx = nx / 4, qy = ny / 4;
            const Point b{a.x + nx, a.y + ny};
            p[0] = a;
            p[1] = Point{a.x - ny / 2 + qx, a.y + nx / 2 + qy};
            p[2] = Point{b.x - ny / 2 - qx, b.y + nx / 2 - qy};
            p[3] = b;
        } else {
            for (Point& q : p)
                q = round % 2 ? Point{near(clip.minX, clip.maxX), near(clip.minY, clip.maxY)}
                              : Point{coordinate(width), coordinate(height)};
            if (round % 8 == 5) {
                // Wholly above the clip: the rows between reach it but hold nothing.
                for (Point& q : p)
                    q.y = clip.minY - 1 - int32_t(random() % 12);
            }
            if (round % 2) {
                // In order around their centre: convex unless one lies inside the others.
                const double cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4.0;
                const double cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4.0;
                std::sort(p, p + 4, [&](const Point& a, const Point& b) {
                    return std::atan2(a.y - cy, a.x - cx) < std::atan2(b.y - cy, b.x - cx);
                });
            }
        }
        const uint32_t seed = uint32_t(round) * 2654435761u;
        os::Canvas fast(format, width, height), plain(format, width, height);
        fillRegionCanvases(fast, plain, seed, true);
        fast.setClipRect(clip);
        plain.setClipRect(clip);
        const RegionState before = regionStateOf(fast);
        Writer fastWriter{fast, 0x5A5A5A5Au ^ seed};
        Writer plainWriter{plain, 0x5A5A5A5Au ^ seed};
        int sign = 0;
        bool strictlyConvex = true;
        for (int32_t i = 0; i < 4; ++i) {
            const Point &a = p[i], &b = p[(i + 1) & 3], &c = p[(i + 2) & 3];
            const int64_t cross = int64_t(b.x - a.x) * (c.y - b.y) - int64_t(b.y - a.y) * (c.x - b.x);
            const int turn = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            strictlyConvex = strictlyConvex && turn != 0 && (sign == 0 || turn == sign);
            sign = turn;
        }
        // Inside the clip: larger or farther shapes may be clipped first by the general fill.
        const bool small = std::all_of(p, p + 4, [&](const Point& q) {
            return q.x >= clip.minX && q.x < clip.maxX && q.y >= clip.minY && q.y < clip.maxY;
        });
        convex += strictlyConvex && small;
        if (gfx::fillConvexQuad(fast, p, fastWriter)) {
            ++taken;
            ASSERT_TRUE(strictlyConvex) << name << " round " << round;
        } else {
            ASSERT_TRUE(regionStateOf(fast) == before) << name << " round " << round << ": refused but wrote";
            // Strictly convex quadrilaterals inside the bitmap are what the fill is for.
            ASSERT_FALSE(strictlyConvex && small) << name << " round " << round;
            gfx::PolygonScanFill(fast, p, 4, fastWriter);
        }
        gfx::PolygonScanFill(plain, p, 4, plainWriter);
        ASSERT_TRUE(regionStateOf(fast) == regionStateOf(plain))
            << name << " round " << round << ": (" << p[0].x << "," << p[0].y << ") (" << p[1].x << "," << p[1].y
            << ") (" << p[2].x << "," << p[2].y << ") (" << p[3].x << "," << p[3].y << ") clip " << clip.minX << ","
            << clip.minY << "," << clip.maxX << "," << clip.maxY;
    }
    // The table reached the convex fill often enough to mean something.
    EXPECT_GE(taken, convex) << name;
    EXPECT_GT(convex, rounds / 20) << name;
}

// Shapes a convex fill comparison draws: each is two canvases made and compared.
#ifdef KESTRUN_SANITIZED
constexpr int32_t convexRounds = 1500;
#else
constexpr int32_t convexRounds = 6000;
#endif

TEST(RegionWritersTest, ConvexQuadsFillTheGeneralFillsPixels)
{
    constexpr int32_t rounds = convexRounds;
    compareConvexQuads<gfx::SolidSpanWriter<gfx::Format32>>("solid32", os::format32, rounds);
    compareConvexQuads<gfx::SolidSpanWriter<gfx::Format565>>("solid16", os::format565, rounds);
    compareConvexQuads<gfx::MarkingSpanWriter<gfx::Format32>>("marking32", os::format32, rounds);
    compareConvexQuads<gfx::MarkingSpanWriter<gfx::Format565>>("marking16", os::format565, rounds);
    compareConvexQuads<gfx::StencilSpanWriter<gfx::Format32>>("stencil32", os::format32, rounds);
    compareConvexQuads<gfx::StencilSpanWriter<gfx::Format565>>("stencil16", os::format565, rounds);
}

// Whether the polygon is strictly convex, by angles: every turn the same way and none
// straight, and the turns summing to one whole turn.
bool strictlyConvexByAngles(const std::vector<Point>& p)
{
    const size_t n = p.size();
    int sign = 0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point &a = p[i], &b = p[(i + 1) % n], &c = p[(i + 2) % n];
        const int64_t ux = int64_t(b.x) - a.x, uy = int64_t(b.y) - a.y, vx = int64_t(c.x) - b.x, vy = int64_t(c.y) - b.y;
        const int64_t cross = ux * vy - uy * vx;
        const int turn = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (turn == 0 || (sign != 0 && turn != sign))
            return false;
        sign = turn;
        total += std::atan2(double(cross), double(ux * vx + uy * vy));
    }
    return std::fabs(std::fabs(total) - 2 * M_PI) < 1e-6;
}

// Polygons of 3 to 16 points, convex or not (points round an ellipse, points sorted round
// their centre, stars, points anywhere), through the convex fill and through the general
// fill: the same pixels and mask bits, and nothing written where the convex fill refuses.
template <typename Writer>
void compareConvexPolygons(const char* name, os::PixelFormat format, int32_t rounds)
{
    const int32_t width = 40, height = 30;
    std::mt19937 random(11);
    int32_t taken = 0, convex = 0;
    for (int32_t round = 0; round < rounds; ++round) {
        // Every other shape under the whole clip; now and then one larger than the bitmap.
        const gfx::Rect clip = round % 2 ? randomClip(random, width, height) : gfx::Rect{0, 0, width, height};
        const int32_t counts[] = {3, 5, 6, 7, 8, 16};
        const int32_t n = counts[random() % std::size(counts)];
        const double cx = int32_t(random() % 50) - 5, cy = int32_t(random() % 40) - 5;
        const int32_t reach = round % 16 == 0 ? 60 : 12;
        const double rx = 1 + random() % uint32_t(reach), ry = 1 + random() % uint32_t(reach);
        std::vector<Point> p(static_cast<size_t>(n));
        std::vector<double> angles(static_cast<size_t>(n));
        // Half round an ellipse, spread evenly (convex but for rounding); the rest jittered
        // off it, as a star, or in no order.
        const uint32_t kind = random() % 8;
        for (int32_t i = 0; i < n; ++i)
            angles[size_t(i)] = kind < 4 ? (i + double(random() % 80) / 100.0) * 2 * M_PI / n
                                         : double(random() % 6283) / 1000.0;
        if (kind != 7)
            std::sort(angles.begin(), angles.end());
        for (int32_t i = 0; i < n; ++i) {
            const double scale = kind == 4 || kind == 5 ? 0.5 + double(random() % 100) / 100.0 : 1.0;
            const double a = kind == 6 ? angles[size_t(i)] * 2 : angles[size_t(i)];
            p[size_t(i)] = Point{int32_t(std::lround(cx + rx * scale * std::cos(a))),
                                 int32_t(std::lround(cy + ry * scale * std::sin(a)))};
        }
        const uint32_t seed = uint32_t(round) * 2654435761u;
        os::Canvas fast(format, width, height), plain(format, width, height);
        fillRegionCanvases(fast, plain, seed, true);
        fast.setClipRect(clip);
        plain.setClipRect(clip);
        const RegionState before = regionStateOf(fast);
        Writer fastWriter{fast, 0x5A5A5A5Au ^ seed};
        Writer plainWriter{plain, 0x5A5A5A5Au ^ seed};
        const bool strictlyConvex = strictlyConvexByAngles(p);
        const bool inside = std::all_of(p.begin(), p.end(), [&](const Point& q) {
            return q.x >= clip.minX && q.x < clip.maxX && q.y >= clip.minY && q.y < clip.maxY;
        });
        convex += strictlyConvex && inside;
        ASSERT_EQ(gfx::isStrictlyConvexPolygon(p.data(), n), strictlyConvex) << name << " round " << round;
        if (gfx::fillConvexPolygon(fast, p.data(), n, fastWriter)) {
            ++taken;
            ASSERT_TRUE(strictlyConvex) << name << " round " << round;
        } else {
            ASSERT_TRUE(regionStateOf(fast) == before) << name << " round " << round << ": refused but wrote";
            ASSERT_FALSE(strictlyConvex && inside) << name << " round " << round;
            gfx::PolygonScanFill(fast, p.data(), n, fastWriter);
        }
        gfx::PolygonScanFill(plain, p.data(), n, plainWriter);
        std::string shape;
        for (const Point& q : p)
            shape += " (" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
        ASSERT_TRUE(regionStateOf(fast) == regionStateOf(plain))
            << name << " round " << round << ":" << shape << " clip " << clip.minX << "," << clip.minY << ","
            << clip.maxX << "," << clip.maxY;
    }
    EXPECT_GE(taken, convex) << name;
    EXPECT_GT(convex, rounds / 20) << name;
}

TEST(RegionWritersTest, ConvexPolygonsFillTheGeneralFillsPixels)
{
    constexpr int32_t rounds = convexRounds;
    compareConvexPolygons<gfx::SolidSpanWriter<gfx::Format32>>("solid32", os::format32, rounds);
    compareConvexPolygons<gfx::MarkingSpanWriter<gfx::Format565>>("marking16", os::format565, rounds);
    compareConvexPolygons<gfx::StencilSpanWriter<gfx::Format32>>("stencil32", os::format32, rounds);
}

// The canvas's area fill in modes 0, 1 and 2 against the general fill of the same writer:
// convex shapes (closed by a repeat of their first point or not), beside the clip or not,
// give the same pixels, masks and answer.
TEST(RegionWritersTest, AreaFillsOfConvexShapesMatchTheGeneralFill)
{
    const std::vector<std::vector<Point>> shapes{
        {{5, 5}, {20, 4}, {24, 16}, {8, 19}},
        {{5, 5}, {20, 4}, {24, 16}, {8, 19}, {5, 5}},
        {{12, 2}, {22, 9}, {18, 22}, {6, 22}, {2, 9}},
        {{12, 2}, {22, 9}, {18, 22}, {6, 22}, {2, 9}, {12, 2}},
        {{3, 3}, {9, 3}, {3, 9}, {3, 3}},
        {{50, 5}, {60, 5}, {55, 12}},
        {{-9, 5}, {-2, 5}, {-4, 12}, {-9, 5}},
        {{12, 2}, {18, 22}, {2, 9}, {22, 9}, {6, 22}},
    };
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (size_t shape = 0; shape < shapes.size(); ++shape) {
            const std::vector<Point>& p = shapes[shape];
            const uint32_t seed = uint32_t(shape) * 31 + mode;
            os::Canvas area(os::format32, 32, 26), plain(os::format32, 32, 26);
            fillRegionCanvases(area, plain, seed, true);
            area.setMaskMode(mode);
            plain.setMaskMode(mode);
            const uint32_t value = 0x123456u + seed;
            const bool drawn = area.fillPolygonConverted(p.data(), int32_t(p.size()), value);
            bool plainDrawn = false;
            if (mode == 0) {
                gfx::SolidSpanWriter<gfx::Format32> writer{plain, value};
                plainDrawn = gfx::PolygonScanFill(plain, p.data(), int32_t(p.size()), writer);
            } else if (mode == 1) {
                os::Canvas::zeroMask(plain.coverageMask2());
                gfx::MarkingSpanWriter<gfx::Format32> writer{plain, value};
                plainDrawn = gfx::PolygonScanFill(plain, p.data(), int32_t(p.size()), writer);
            } else {
                gfx::StencilSpanWriter<gfx::Format32> writer{plain, value};
                plainDrawn = gfx::PolygonScanFill(plain, p.data(), int32_t(p.size()), writer);
            }
            EXPECT_EQ(drawn, plainDrawn) << "mode " << mode << " shape " << shape;
            EXPECT_TRUE(regionStateOf(area) == regionStateOf(plain)) << "mode " << mode << " shape " << shape;
        }
    }
}

// The region kept from line to line against one taken afresh, after each kind of change
// of what it is taken from, for both pixel sizes; the changes follow one another on one
// canvas, so a region kept across any of them would be stale at the next check.
TEST(KeptPixelRegion, FollowsEveryChangeOfClipBitmapAndMasks)
{
    using Change = void (*)(os::Canvas&);
    const std::pair<const char*, Change> changes[] = {
        {"first use", [](os::Canvas&) {}},
        {"masks made", [](os::Canvas& c) { c.setMaskMode(1); }},
        {"nothing changed", [](os::Canvas&) {}},
        {"clip narrowed", [](os::Canvas& c) { c.setClipRect({3, 4, 20, 25}); }},
        {"clip widened", [](os::Canvas& c) { c.setClipRect({-5, -5, 100, 100}); }},
        {"one mask sized for another bitmap", [](os::Canvas& c) { c.coverageMask2().allocate(8, 8); }},
        {"masks made again", [](os::Canvas& c) { c.setMaskMode(2); }},
        {"bitmap released", [](os::Canvas& c) { c.bitmap().release(); }},
        {"bitmap made larger", [](os::Canvas& c) { c.ensureAllocated(64, 48, -1); }},
        {"masks of the new size", [](os::Canvas& c) { c.setMaskMode(1); }},
        {"bitmap swapped for a smaller one",
         [](os::Canvas& c) {
             os::Bitmap other(os::format32, {40, 30});
             c.bitmap().swap(other);
         }},
        {"bitmap resized in place", [](os::Canvas& c) { c.bitmap().resize({64, 48}, -1, true); }},
        {"palette given",
         [](os::Canvas& c) {
             const std::vector<uint32_t> entries(256, 0x808080u);
             c.bitmap().setPalette(entries.data());
         }},
    };
    auto same = [](const gfx::PixelRegion& a, const gfx::PixelRegion& b) {
        return a.bounds == b.bounds && a.pixels == b.pixels && a.stride == b.stride &&
               a.markedMask == b.markedMask && a.claimedMask == b.claimedMask && a.marked == b.marked &&
               a.claimed == b.claimed && a.maskWidth == b.maskWidth;
    };
    os::Canvas canvas(os::format32, 40, 30);
    for (const auto& [name, change] : changes) {
        change(canvas);
        for (int32_t bytes : {4, 2, 4}) {
            const gfx::PixelRegion fresh = gfx::pixelRegion(canvas, bytes);
            EXPECT_TRUE(same(gfx::keptPixelRegion(canvas, bytes), fresh)) << name << ", " << bytes << "-byte pixels";
        }
    }
}

// A line drawn after the canvas's bitmap and masks were made anew lands as on a canvas
// that only ever had the new ones.
TEST(KeptPixelRegion, LineAfterNewBitmapDrawsAsOnFreshCanvas)
{
    const Point line[2] = {{2, 3}, {37, 21}};
    os::Canvas reused(os::format32, 24, 16), fresh(os::format32, 48, 32);
    reused.setMaskMode(1);
    reused.drawPolylineOutlined(line, 2, 0x204060u, 0x102030u, 6, 1, false);
    reused.bitmap().release();
    reused.ensureAllocated(48, 32, -1);
    for (os::Canvas* c : {&reused, &fresh}) {
        c->setMaskMode(1);
        c->clearMask();
        c->setClipRect({1, 2, 44, 30});
        c->drawPolylineOutlined(line, 2, 0x204060u, 0x102030u, 6, 1, false);
    }
    EXPECT_TRUE(regionStateOf(reused) == regionStateOf(fresh));
}

}  // namespace
