#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/lines/BrushStrokes.h"
#include "gfx/lines/JoinGeometry.h"
#include "gfx/lines/LineGeometry.h"
#include "gfx/lines/PatternPolyline.h"
#include "gfx/shapes/LineProfile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace thickline_test {

using gfx::Point;

constexpr uint32_t white = 0x00FFFFFF;
constexpr uint32_t blue = 0x000000FF;
constexpr uint32_t red = 0x00FF0000;
constexpr uint32_t green = 0x0000FF00;
// The default profile parameter by value: -1 would take whatever an earlier drawing left.
constexpr int32_t softness = 5;

using PixelSet = std::set<std::pair<int32_t, int32_t>>;

struct LineCanvas {
    os::Canvas canvas;
    explicit LineCanvas(int32_t w = 40, int32_t h = 30, os::PixelFormat format = os::format32)
        : canvas(format, w, h)
    {
        canvas.fill(0);
    }
    void smooth(bool on) { canvas.setSmoothing(on, 0, softness); }
    uint32_t at(int32_t x, int32_t y) const { return canvas.row(y)[x]; }
    // Pixels of the value (0x00RRGGBB on 32-bit canvases).
    PixelSet pixelsOf(uint32_t value) const
    {
        PixelSet out;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                if ((canvas.row(y)[x] & 0xFFFFFF) == value)
                    out.insert({x, y});
        return out;
    }
    PixelSet painted() const
    {
        PixelSet out;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                if (canvas.row(y)[x] != 0)
                    out.insert({x, y});
        return out;
    }
};

PixelSet block(int32_t x1, int32_t x2, int32_t y1, int32_t y2)
{
    PixelSet out;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            out.insert({x, y});
    return out;
}

// Coverage of each painted pixel of white blended once over black; -1 for a value no single
// blend gives (a pixel blended twice).
std::map<std::pair<int32_t, int32_t>, int32_t> coverageOf(const os::Canvas& canvas)
{
    std::map<uint32_t, int32_t> byValue;
    for (uint32_t a = 1; a <= 255; ++a) {
        uint32_t pixel = 0;
        if (a == 255)
            pixel = white;
        else
            gfx::blendPixel32(&pixel, white, a);
        byValue.emplace(pixel, int32_t(a));
    }
    std::map<std::pair<int32_t, int32_t>, int32_t> out;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t v = canvas.row(y)[x];
            if (v == 0)
                continue;
            auto it = byValue.find(v);
            out[{x, y}] = it == byValue.end() ? -1 : it->second;
        }
    }
    return out;
}

TEST(ThickLineGeometryTest, NormalOffsets)
{
    struct Case {
        int32_t width, dx, dy, x, y;
    } cases[] = {
        {3, 5, 5, 0, 3},    {3, 5, 6, -3, 0},   {10, 3, 4, -8, 6},  {10, -3, 4, -8, -6},
        {10, 3, -4, 8, 6},  {5, 0, 0, 0, 5},    {5, 0, 7, -5, 0},   {5, 0, -7, 5, 0},
        {5, -7, 0, 0, -5},  {1, -2, 1, 0, -1},  {4, 1, 1, -4, 4},   {12, 100, 1, 0, 12},
        {3, -5, 5, 0, -3},  {4, 0, 0, 0, 4},    {4, -9, 0, 0, -4},
        // Narrow lines compare the components' sizes without overflow.
        {3, INT32_MAX, INT32_MIN, 3, 0},        {2, INT32_MIN, INT32_MIN, 0, -2},
        {2, INT32_MIN, INT32_MAX, 0, -2},
    };
    for (const Case& c : cases) {
        int32_t x = 99, y = 99;
        gfx::lineNormalOffset(c.width, c.dx, c.dy, x, y);
        EXPECT_EQ(x, c.x) << c.width << " " << c.dx << "," << c.dy;
        EXPECT_EQ(y, c.y) << c.width << " " << c.dx << "," << c.dy;
    }
    // Extreme directions stay bounded by the width.
    int32_t x, y;
    gfx::lineNormalOffset(16384, INT32_MAX, INT32_MIN, x, y);
    EXPECT_LE(std::abs(x), 16384 + 1);
    EXPECT_LE(std::abs(y), 16384 + 1);
}

TEST(ThickLineGeometryTest, DivideRoundedAndReverseOffset)
{
    struct Case {
        int64_t n, d, q;
    } cases[] = {{7, 2, 3}, {8, 3, 3}, {2, 3, 0}, {11, 4, 3}, {-7, 2, -3}, {-5, 3, -1}, {10, 4, 2}, {0, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gfx::divideRounded(c.n, c.d), c.q) << c.n << "/" << c.d;

    int32_t x = 7, y = 8;
    EXPECT_FALSE(gfx::lineReverseOffset(10, 0, 0, x, y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    ASSERT_TRUE(gfx::lineReverseOffset(10, 3, 4, x, y));
    EXPECT_EQ(x, -6);
    EXPECT_EQ(y, -8);
}

std::vector<Point> brushOf(os::Canvas& canvas, int32_t ox, int32_t oy)
{
    canvas.buildBrush(ox, oy);
    const os::Vector<Point>& brush = canvas.brushOffsets();
    return std::vector<Point>(brush.begin(), brush.end());
}

std::vector<Point> alongY(std::initializer_list<int32_t> ys)
{
    std::vector<Point> out;
    for (int32_t y : ys)
        out.push_back({0, y});
    return out;
}

TEST(ThickLineGeometryTest, AxisBrushes)
{
    LineCanvas c;
    EXPECT_EQ(brushOf(c.canvas, 0, 5), alongY({-2, -1, 0, 1, 2}));
    EXPECT_EQ(brushOf(c.canvas, 0, 4), alongY({-2, -1, 0, 1}));
    EXPECT_EQ(brushOf(c.canvas, 0, -4), alongY({2, 1, 0, -1}));
    EXPECT_EQ(brushOf(c.canvas, 0, 1), alongY({0}));
    EXPECT_TRUE(brushOf(c.canvas, 0, 0).empty());
    EXPECT_EQ(brushOf(c.canvas, -3, 0), (std::vector<Point>{{1, 0}, {0, 0}, {-1, 0}}));
    EXPECT_EQ(c.canvas.brushStepFirst(), -1);
    EXPECT_EQ(c.canvas.brushStepLast(), -1);

    c.smooth(true);
    EXPECT_EQ(brushOf(c.canvas, 0, 5), alongY({-3, -2, -1, 0, 1, 2}));
    EXPECT_EQ(brushOf(c.canvas, 0, 0), alongY({0}));
    c.smooth(false);

    // One-sided: only while a pattern is on and its flag set; the path pixel is not in it.
    c.canvas.setLinePattern(2, green, 1, 2, 1);
    EXPECT_EQ(brushOf(c.canvas, 0, 5), alongY({5, 4, 3, 2, 1}));
    EXPECT_EQ(brushOf(c.canvas, 0, -5), alongY({-5, -4, -3, -2, -1}));
    c.canvas.setLinePattern(0, 0, 0, 0, 0);
    EXPECT_EQ(brushOf(c.canvas, 0, 5), alongY({-2, -1, 0, 1, 2}));
}

bool fourConnected(const std::vector<Point>& points)
{
    for (size_t i = 1; i < points.size(); ++i)
        if (std::abs(points[i].x - points[i - 1].x) + std::abs(points[i].y - points[i - 1].y) != 1)
            return false;
    return true;
}

TEST(ThickLineGeometryTest, DiagonalBrushes)
{
    LineCanvas c;
    std::vector<Point> brush = brushOf(c.canvas, -4, 3);
    ASSERT_EQ(brush.size(), 8u);
    EXPECT_EQ(brush.front(), (Point{2, -2}));
    EXPECT_EQ(brush.back(), (Point{-2, 1}));
    EXPECT_TRUE(fourConnected(brush));
    // Corner points sit before each minor step: first marks the one after the first corner.
    ASSERT_GE(c.canvas.brushStepFirst(), 1);
    ASSERT_GE(c.canvas.brushStepLast(), c.canvas.brushStepFirst() - 1);
    const Point corner = brush[size_t(c.canvas.brushStepFirst() - 1)];
    const Point before = brush[size_t(c.canvas.brushStepFirst() - 2)];
    EXPECT_EQ(corner.y, before.y);

    // y-major normals step along y.
    brush = brushOf(c.canvas, 2, -6);
    EXPECT_EQ(brush.size(), 9u);
    EXPECT_TRUE(fourConnected(brush));

    c.canvas.setLinePattern(2, green, 1, 2, 1);
    brush = brushOf(c.canvas, 4, 2);
    ASSERT_EQ(brush.size(), 7u);
    EXPECT_EQ(brush.front(), (Point{0, 0}));
    EXPECT_EQ(brush.back(), (Point{4, 2}));
    // A rebuild resets the corner markers.
    brushOf(c.canvas, 0, 4);
    EXPECT_EQ(c.canvas.brushStepFirst(), -1);
    EXPECT_EQ(c.canvas.brushStepLast(), -1);
}

TEST(ThickLineStrokeTest, PlainBlockAndOutlinedColumns)
{
    LineCanvas c;
    c.canvas.drawLine(10, 5, 14, 5, white, 3);
    EXPECT_EQ(c.painted(), block(10, 14, 4, 6));

    // Width 7 with outline 2: a core of 3 and two outline pixels beyond each end.
    LineCanvas o;
    const Point line[2] = {{10, 5}, {14, 5}};
    o.canvas.drawPolylineOutlined(line, 2, white, blue, 7, 2, false);
    EXPECT_EQ(o.pixelsOf(white), block(10, 14, 4, 6));
    PixelSet outline = block(10, 14, 2, 3);
    outline.merge(block(10, 14, 7, 8));
    EXPECT_EQ(o.pixelsOf(blue), outline);
    EXPECT_EQ(o.painted().size(), 5u * 7u);

    // A zero-length line draws nothing; so do all-equal points.
    LineCanvas z;
    z.canvas.drawLine(10, 5, 10, 5, white, 5);
    const Point same[4] = {{8, 8}, {8, 8}, {8, 8}, {8, 8}};
    z.canvas.drawPolyline(same, 4, white, 5, false);
    z.canvas.drawPolyline(same, 4, white, 5, true);
    z.canvas.drawPolyline(same, 1, white, 5, true);
    EXPECT_TRUE(z.painted().empty());
}

TEST(ThickLineStrokeTest, OutlinePenEdges)
{
    struct Case {
        Point a, b;
        bool right;
        PixelSet want;
    } cases[] = {
        {{5, 10}, {15, 10}, true, block(5, 15, 11, 13)},
        {{5, 10}, {15, 10}, false, block(5, 15, 7, 9)},
        {{10, 5}, {10, 15}, true, block(7, 9, 5, 15)},
        {{10, 15}, {10, 5}, true, block(11, 13, 5, 15)},
    };
    for (const Case& k : cases) {
        LineCanvas c;
        c.canvas.setOutlineWidth(3);
        gfx::drawOutlinePenEdge(c.canvas, k.a, k.b, k.right,
                                gfx::PlainPlot<gfx::storePixel<gfx::Format32>>{&c.canvas, white});
        EXPECT_EQ(c.painted(), k.want) << k.a.x << "," << k.a.y << " right " << k.right;
    }
}

TEST(ThickLineStrokeTest, StubDotColumns)
{
    // A narrow smooth line with round caps: the start cap is the stub dot one pixel before
    // the line, with its soft column behind it.
    LineCanvas c;
    c.smooth(true);
    c.canvas.setRoundCaps(1);
    c.canvas.drawLine(10, 10, 20, 10, white, 3);
    auto got = coverageOf(c.canvas);
    const int32_t column9[] = {64, 127, 255, 127, 64};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ((got[{9, 8 + i}]), column9[i]) << i;
    const int32_t column8[] = {64, 127, 64};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ((got[{8, 9 + i}]), column8[i]) << i;
    EXPECT_EQ(got.count({7, 10}), 0u);
    // The end dot mirrors it.
    EXPECT_EQ((got[{21, 10}]), 255);
    EXPECT_EQ((got[{22, 10}]), 127);

    // Without smoothing only the centre pixel of the dot.
    LineCanvas p;
    p.canvas.setRoundCaps(1);
    p.canvas.drawLine(10, 10, 20, 10, white, 3);
    PixelSet want = block(10, 20, 9, 11);
    want.insert({9, 10});
    want.insert({21, 10});
    EXPECT_EQ(p.painted(), want);

    // Fill mode 3 draws no dot (and no body).
    LineCanvas m;
    m.canvas.setMaskMode(3);
    m.canvas.setRoundCaps(1);
    m.canvas.drawLine(10, 10, 20, 10, white, 3);
    EXPECT_EQ(m.painted(), block(10, 20, 9, 11));
}

TEST(ThickLineStrokeTest, SmoothWidthThreeFringes)
{
    LineCanvas c;
    c.smooth(true);
    c.canvas.drawLine(5, 10, 20, 10, white, 3);
    std::map<std::pair<int32_t, int32_t>, int32_t> want;
    for (int32_t x = 5; x <= 20; ++x) {
        want[{x, 8}] = 128;
        for (int32_t y = 9; y <= 11; ++y)
            want[{x, y}] = 255;
        want[{x, 12}] = 128;
    }
    EXPECT_EQ(coverageOf(c.canvas), want);
    EXPECT_EQ(c.canvas.lineWidth(), 2u);
}

TEST(ThickLineStrokeTest, SmoothDiagonalOutlinedBandEnclosesTheCore)
{
    // Along its length the core of an outlined smooth line touches only core or band
    // pixels, on both sides and round the brush's steps.
    for (const auto& [a, b] : {std::pair{Point{10, 12}, Point{36, 30}}, std::pair{Point{36, 8}, Point{12, 40}},
                               std::pair{Point{8, 30}, Point{40, 20}}}) {
        LineCanvas c(48, 48);
        c.smooth(true);
        const Point line[2] = {a, b};
        c.canvas.drawPolylineOutlined(line, 2, white, blue, 8, 3, false);
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
        size_t core = 0;
        for (const auto& [x, y] : c.pixelsOf(white)) {
            const double t = ((x - a.x) * dx + (y - a.y) * dy) / length;
            if (t < 3 || t > length - 3)
                continue;
            ++core;
            for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}})
                EXPECT_NE(c.at(nx, ny), 0u) << a.x << "," << a.y << ": " << nx << "," << ny;
        }
        EXPECT_GT(core, 40u);
    }
}

TEST(ThickLineStrokeTest, EdgeExtensionIsTakenOnce)
{
    LineCanvas c(60, 30);
    c.smooth(true);
    c.canvas.edgeExtension() = 5;
    c.canvas.drawLine(5, 10, 20, 10, white, 4);
    EXPECT_EQ(c.canvas.edgeExtension(), 0);
    auto got = coverageOf(c.canvas);
    EXPECT_EQ((got[{25, 10}]), 255);
    EXPECT_EQ(got.count({26, 10}), 0u);

    // A huge extension stops at the canvas.
    LineCanvas h(60, 30);
    h.smooth(true);
    h.canvas.edgeExtension() = INT32_MAX;
    h.canvas.drawLine(5, 10, 20, 10, white, 4);
    EXPECT_EQ(h.canvas.edgeExtension(), 0);
    EXPECT_EQ((coverageOf(h.canvas)[{59, 10}]), 255);
}

TEST(ThickLinePatternTest, DashesOfMaskedPatternPolylines)
{
    struct Case {
        uint32_t bits, period;
        std::vector<int32_t> on;
    } cases[] = {
        {63, 12, {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 24, 25, 26, 27, 28, 29}},
        {7, 6, {0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20, 24, 25, 26}},
        {0xff800, 32, {11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {960, 16, {6, 7, 8, 9, 22, 23, 24, 25}},
        // Period 0: every pixel tests bit 0.
        {1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                27, 28, 29}},
        // Positions 32 and up never draw.
        {0xFFFFFFFF, 40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                          25, 26, 27, 28, 29}},
    };
    for (const Case& k : cases) {
        LineCanvas c(80, 10);
        c.canvas.setMaskMode(2);
        const Point line[2] = {{0, 5}, {29, 5}};
        gfx::drawPatternPolylineMasked32(c.canvas, line, 2, white, k.bits, k.period);
        PixelSet want;
        for (int32_t x : k.on)
            want.insert({x, 5});
        EXPECT_EQ(c.painted(), want) << k.bits << "/" << k.period;
    }
    LineCanvas p(80, 10);
    p.canvas.setMaskMode(1);
    const Point longLine[2] = {{0, 5}, {79, 5}};
    gfx::drawPatternPolylineMasked32(p.canvas, longLine, 2, white, 0xFFFFFFFF, 40);
    PixelSet twoDashes = block(0, 31, 5, 5);
    twoDashes.merge(block(40, 71, 5, 5));
    EXPECT_EQ(p.painted(), twoDashes);
}

TEST(ThickLinePatternTest, PhaseRunsOnAcrossSegmentsAndHiddenOnes)
{
    // Collinear segments visit the shared pixel twice, both visits advancing the phase.
    LineCanvas c(40, 10);
    c.canvas.setMaskMode(2);
    const Point two[3] = {{0, 5}, {10, 5}, {20, 5}};
    gfx::drawPatternPolylineMasked32(c.canvas, two, 3, white, 63, 12);
    EXPECT_EQ(c.canvas.linePatternPhase(), 22u % 12u);

    struct Case {
        std::vector<Point> points;
        uint32_t phase;
    } cases[] = {
        // Wholly outside, major length 25: 25 mod 12.
        {{{-100, -50}, {-75, -50}}, 1},
        // The box meets the clip but the segment passes outside the corner: no change.
        {{{-5, 3}, {3, -5}}, 0},
        {{{4, 4}, {4, 4}}, 0},
    };
    for (const Case& k : cases) {
        LineCanvas h(40, 10);
        h.canvas.setMaskMode(2);
        gfx::drawPatternPolylineMasked32(h.canvas, k.points.data(), int32_t(k.points.size()), white, 63, 12);
        EXPECT_EQ(h.canvas.linePatternPhase(), k.phase);
        EXPECT_TRUE(h.painted().empty());
    }

    // A hidden segment then a visible one: the phase carries over the hidden one, while the
    // part the working rectangle cuts away is not walked.
    LineCanvas d(40, 10);
    d.canvas.setMaskMode(2);
    const Point path[3] = {{-100, -20}, {-90, 5}, {0, 5}};
    // Phase 25 mod 12 = 1 after the first; the second is clipped to x = -1..0 and walks
    // phases 1 and 2 (both on), the first outside the clip.
    gfx::drawPatternPolylineMasked32(d.canvas, path, 3, white, 63, 12);
    EXPECT_EQ(d.painted(), (PixelSet{{0, 5}}));
    EXPECT_EQ(d.canvas.linePatternPhase(), 3u);

    // Marked pixels keep their colour.
    LineCanvas m(40, 10);
    m.canvas.setMaskMode(1);
    m.canvas.coverageMask1().set(3, 5);
    const Point line[2] = {{0, 5}, {10, 5}};
    gfx::drawPatternPolylineMasked32(m.canvas, line, 2, white, 0xFFFF, 16);
    PixelSet unmarked = block(0, 10, 5, 5);
    unmarked.erase({3, 5});
    EXPECT_EQ(m.painted(), unmarked);
}

TEST(ThickLinePatternTest, StripsInsideThickLines)
{
    // Two strips: one dashed line along the centre, phases 6..9 of every 16.
    LineCanvas c(60, 20);
    c.canvas.setLinePattern(2, red, 960, 16, 0);
    c.canvas.drawLine(0, 10, 40, 10, white, 5);
    PixelSet want;
    for (int32_t x = 0; x <= 40; ++x)
        if (x % 16 >= 6 && x % 16 <= 9)
            want.insert({x, 10});
    EXPECT_EQ(c.pixelsOf(red), want);
    // The phase runs on across calls.
    EXPECT_EQ(c.canvas.linePatternPhase(), 41u % 16u);
    c.canvas.drawLine(0, 15, 40, 15, white, 5);
    EXPECT_EQ(c.canvas.linePatternPhase(), 82u % 16u);

    // Too narrow for the strips: none.
    LineCanvas n(60, 20);
    n.canvas.setLinePattern(3, red, 0xFFFFFFFF, 32, 0);
    n.canvas.drawLine(0, 10, 40, 10, white, 5);
    EXPECT_TRUE(n.pixelsOf(red).empty());

    // Strips skip pixels whose two mask bits differ, in every fill mode; masks never
    // allocated read as clear.
    LineCanvas m(60, 20);
    m.canvas.setMaskMode(1);
    m.canvas.setMaskMode(0);
    m.canvas.coverageMask1().set(10, 10);
    m.canvas.coverageMask2().set(12, 10);
    m.canvas.coverageMask1().set(14, 10);
    m.canvas.coverageMask2().set(14, 10);
    m.canvas.setLinePattern(2, red, 0xFFFFFFFF, 32, 0);
    m.canvas.drawLine(0, 10, 20, 10, white, 5);
    PixelSet strip = block(0, 20, 10, 10);
    strip.erase({10, 10});
    strip.erase({12, 10});
    EXPECT_EQ(m.pixelsOf(red), strip);

    LineCanvas fresh(60, 20);
    fresh.smooth(true);
    fresh.canvas.setLinePattern(2, red, 0xFFFFFFFF, 32, 0);
    fresh.canvas.drawLine(0, 10, 20, 10, white, 6);
    // The smooth strip blends its pattern colour along the centre (the pen's stored pixels
    // carry alpha 0, so blends see black under them).
    for (int32_t x = 0; x <= 20; ++x) {
        const uint32_t v = fresh.at(x, 10) & 0xFFFFFF;
        EXPECT_TRUE((v & 0xFFFF) == 0 && v != 0) << x << " " << v;
    }
}

TEST(ThickLinePatternTest, OneSidedFlagStillSuppressesCaps)
{
    auto draw = [](bool oneSided) {
        LineCanvas c;
        c.canvas.setRoundCaps(1);
        c.canvas.setLinePattern(2, red, 1, 2, oneSided);
        c.canvas.setLinePattern(0, 0, 0, 0, 0);
        c.canvas.drawLine(10, 10, 25, 10, white, 8);
        return c.painted();
    };
    EXPECT_EQ(draw(true), block(10, 25, 6, 13));
    EXPECT_GT(draw(false).size(), block(10, 25, 6, 13).size());
}

gfx::JoinInput joinOf(Point from, Point vertex, Point to, int32_t width)
{
    gfx::JoinInput in;
    in.vertex = vertex;
    in.pendingStart = from;
    in.pendingEnd = vertex;
    in.pendingDirection = {vertex.x - from.x, vertex.y - from.y};
    gfx::lineNormalOffset(width, in.pendingDirection.x, in.pendingDirection.y, in.pendingNormal.x,
                          in.pendingNormal.y);
    in.nextStart = vertex;
    in.nextEnd = to;
    in.nextDirection = {to.x - vertex.x, to.y - vertex.y};
    gfx::lineNormalOffset(width, in.nextDirection.x, in.nextDirection.y, in.nextNormal.x, in.nextNormal.y);
    in.width = width;
    in.smooth = false;
    in.grown = {-100, -100, 300, 300};
    return in;
}

TEST(ThickLineJoinTest, TrimmedAndFanJoins)
{
    struct Case {
        const char* what;
        Point from, vertex, to;
        int32_t width;
        bool drawn, trimmed;
        int32_t count;
    } cases[] = {
        {"gentle turn, long arms", {0, 100}, {100, 100}, {200, 130}, 12, true, true, 4},
        {"60 degrees, long arms", {0, 100}, {100, 100}, {150, 187}, 12, true, true, 6},
        {"right angle, long arms", {0, 100}, {100, 100}, {100, 200}, 12, true, true, 7},
        // Arms too short for the inner crossing.
        {"80 degrees, short arms", {90, 100}, {100, 100}, {102, 112}, 40, true, false, 3},
        {"right angle, short arms", {90, 100}, {100, 100}, {100, 112}, 40, true, false, 4},
        {"sharp turn, short arms", {90, 100}, {100, 100}, {80, 112}, 40, true, false, 5},
        {"U-turn", {0, 100}, {100, 100}, {50, 100}, 12, false, false, 0},
        {"straight on", {0, 100}, {100, 100}, {150, 100}, 12, false, false, 0},
    };
    for (const Case& k : cases) {
        gfx::JoinShape shape;
        const gfx::JoinInput in = joinOf(k.from, k.vertex, k.to, k.width);
        ASSERT_EQ(gfx::wideJoinShape(in, shape), k.drawn) << k.what;
        if (!k.drawn)
            continue;
        EXPECT_EQ(shape.trimmed, k.trimmed) << k.what;
        EXPECT_EQ(shape.count, k.count) << k.what;
        if (k.trimmed) {
            // The pending segment is cut back to the inner crossing, the next one starts
            // there: before the vertex on the first, past it on the second.
            EXPECT_LT(std::abs(shape.pendingEnd.x - k.from.x), std::abs(k.vertex.x - k.from.x)) << k.what;
            EXPECT_FALSE(shape.nextStart == k.vertex) << k.what;
            EXPECT_EQ(shape.points[0], shape.points[shape.count - 1]) << k.what;
        } else {
            EXPECT_EQ(shape.points[shape.count - 1], k.vertex) << k.what;
        }
    }
    // A fan whose vertex lies outside the grown clip is not drawn.
    gfx::JoinInput outside = joinOf({97, 100}, {100, 100}, {100, 103}, 12);
    outside.grown = {0, 0, 50, 50};
    gfx::JoinShape shape;
    EXPECT_FALSE(gfx::wideJoinShape(outside, shape));
}

TEST(ThickLineJoinTest, NarrowTurnsAndJoinsInPictures)
{
    // A narrow line turning back on itself gets an end cap at the turn (a dot beyond it).
    LineCanvas u(60, 30);
    const Point back[3] = {{10, 10}, {30, 10}, {15, 10}};
    u.canvas.drawPolyline(back, 3, white, 3, false);
    EXPECT_TRUE(u.pixelsOf(white).count({31, 10}));
    EXPECT_FALSE(u.pixelsOf(white).count({9, 10}));

    // A wide right-angle corner is filled outside: the bevel closes the notch.
    LineCanvas r(60, 60);
    const Point corner[3] = {{10, 10}, {40, 10}, {40, 50}};
    r.canvas.drawPolyline(corner, 3, white, 10, false);
    EXPECT_TRUE(r.pixelsOf(white).count({43, 7}));
    r.canvas.setRoundJoins(0);
    LineCanvas r2(60, 60);
    r2.canvas.setRoundJoins(0);
    r2.canvas.drawPolyline(corner, 3, white, 10, false);
    EXPECT_FALSE(r2.pixelsOf(white).count({43, 7}));
}

TEST(ThickLineModeTest, AreaAndOutlineModes)
{
    // An older area, then a newer one in mode 1 and its outline in mode 3: the outline
    // repaints the newer area but leaves the older one.
    LineCanvas c(60, 60);
    c.canvas.setMaskMode(1);
    const Point older[4] = {{0, 0}, {30, 0}, {30, 59}, {0, 59}};
    c.canvas.fillPolygon(older, 4, red);
    const Point newer[4] = {{20, 10}, {50, 10}, {50, 50}, {20, 50}};
    c.canvas.fillPolygon(newer, 4, green);
    const PixelSet olderPixels = c.pixelsOf(red);
    c.canvas.setMaskMode(3);
    c.canvas.drawPolyline(newer, 4, white, 5, true);
    EXPECT_EQ(c.pixelsOf(red), olderPixels);
    EXPECT_TRUE(c.pixelsOf(white).count({35, 10}));
    EXPECT_TRUE(c.pixelsOf(white).count({52, 30}));
    // The corner is whole: the join fills what the trimmed segments leave.
    EXPECT_EQ(c.pixelsOf(white).count({51, 9}) + c.pixelsOf(white).count({49, 10}), 2u);
    EXPECT_FALSE(c.pixelsOf(white).count({20, 30}));
}

TEST(ThickLineModeTest, ModeTwoKeepsMarkedPixels)
{
    for (int smooth = 0; smooth < 2; ++smooth) {
        for (uint32_t ow : {0u, 2u}) {
            LineCanvas c(60, 60);
            c.smooth(smooth);
            c.canvas.setSmoothing(uint8_t(smooth), 1, softness);
            c.canvas.setMaskMode(1);
            PixelSet marked;
            for (int32_t y = 0; y < 60; y += 3)
                for (int32_t x = (y / 3) % 4; x < 60; x += 4) {
                    c.canvas.coverageMask1().set(x, y);
                    marked.insert({x, y});
                }
            c.canvas.setMaskMode(2);
            c.canvas.setRoundCaps(1);
            const Point path[5] = {{5, 5}, {50, 8}, {30, 40}, {55, 55}, {6, 50}};
            c.canvas.drawPolylineOutlined(path, 5, white, blue, 9, ow, false);
            for (const auto& p : marked)
                EXPECT_EQ(c.at(p.first, p.second), 0u) << smooth << " " << ow << " " << p.first << "," << p.second;
            EXPECT_GT(c.painted().size(), 300u);
        }
    }
}

TEST(ThickLineModeTest, FringesBlendOncePerPolyline)
{
    for (uint32_t mode : {1u, 2u}) {
        LineCanvas c(60, 60);
        c.smooth(true);
        c.canvas.setMaskMode(mode);
        // Overlapping segments back and forth.
        const Point path[6] = {{5, 30}, {50, 25}, {8, 36}, {52, 40}, {10, 20}, {45, 50}};
        c.canvas.drawPolyline(path, 6, white, 4, false);
        auto got = coverageOf(c.canvas);
        ASSERT_FALSE(got.empty());
        for (const auto& [p, a] : got)
            EXPECT_NE(a, -1) << mode << " " << p.first << "," << p.second;
    }
}

TEST(ThickLineModeTest, FringeAtFullCoverageDoesNotMark)
{
    // A fringe pixel written at coverage 255 is stored but stays unmarked: a later
    // mode-2 line still paints over it.
    LineCanvas c(40, 30);
    c.smooth(true);
    c.canvas.setMaskMode(1);
    c.canvas.drawLine(5, 10, 30, 10, white, 6);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            EXPECT_FALSE(c.canvas.coverageMask1().isSet(x, y)) << x << "," << y;
}

TEST(ThickLineModeTest, ModeFourHasNoCapsOrJoins)
{
    auto draw = [](uint32_t mode) {
        LineCanvas c(60, 60);
        c.canvas.setMaskMode(mode);
        c.canvas.setRoundCaps(1);
        const Point path[3] = {{10, 10}, {40, 10}, {40, 50}};
        c.canvas.drawPolyline(path, 3, white, 10, false);
        return c.painted();
    };
    const PixelSet four = draw(4), zero = draw(0);
    EXPECT_LT(four.size(), zero.size());
    for (const auto& p : four)
        EXPECT_TRUE(zero.count(p));
    EXPECT_FALSE(four.count({43, 7}));
    // Mode 7 draws nothing.
    EXPECT_TRUE(draw(7).empty());
}

TEST(ThickLineBadInputTest, NothingOutsideTheClip)
{
    const int32_t big = INT32_MAX, small = INT32_MIN;
    const std::vector<std::vector<Point>> paths = {
        {{small, small}, {big, big}},
        {{big, 0}, {small, 10}, {big, 20}},
        {{10, 10}, {60, 10}, {10, 10}, {60, 11}},
        {{-1000000, 15}, {1000000, 16}},
        {{15, -5}, {15, 40}, {16, -5}},
    };
    const uint32_t widths[] = {0, 1, 2, 12, 10000, 1u << 31};
    const uint32_t outlines[] = {0, 3, 100, 1u << 31};
    for (int smooth = 0; smooth < 2; ++smooth) {
        for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 7u}) {
            for (uint32_t width : widths) {
                for (uint32_t ow : outlines) {
                    LineCanvas c(40, 30);
                    c.canvas.setSmoothing(uint8_t(smooth), uint8_t(smooth), softness);
                    c.canvas.setMaskMode(mode);
                    c.canvas.setClipRect({5, 5, 35, 25});
                    c.canvas.setRoundCaps(1);
                    c.canvas.setLinePattern(3, red, 0xF0F0F0F0, 33, 0);
                    c.canvas.edgeExtension() = INT32_MAX;
                    for (const auto& path : paths) {
                        c.canvas.drawPolylineOutlined(path.data(), int32_t(path.size()), white, blue, width, ow,
                                                      false);
                        c.canvas.drawPolylineOutlined(path.data(), int32_t(path.size()), white, blue, width, ow,
                                                      true);
                    }
                    for (const auto& p : c.painted())
                        ASSERT_TRUE(p.first >= 5 && p.first < 35 && p.second >= 5 && p.second < 25)
                            << smooth << " " << mode << " " << width << " " << ow;
                }
            }
        }
    }
}

TEST(ThickLineBadInputTest, PatternAndBrushExtremes)
{
    LineCanvas c(40, 30);
    // Strip count 2^31 and period 2^32 - 1: no strips fit, the body draws.
    c.canvas.setLinePattern(1u << 31, red, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    c.canvas.drawLine(5, 10, 30, 10, white, 12);
    EXPECT_TRUE(c.pixelsOf(red).empty());
    EXPECT_FALSE(c.pixelsOf(white).empty());
    // A stale brush from an earlier drawing: the next polyline rebuilds it.
    c.canvas.buildBrush(-7, 5);
    EXPECT_GT(c.canvas.brushStepFirst(), 0);
    LineCanvas d(40, 30);
    d.canvas.buildBrush(-7, 5);
    d.canvas.drawLine(5, 20, 30, 20, white, 2);
    EXPECT_EQ(d.canvas.brushStepFirst(), -1);
    EXPECT_EQ(d.painted(), block(5, 30, 19, 20));
    // Masked pattern bodies with too few points set the pattern and draw nothing.
    LineCanvas p(40, 30);
    const Point one[1] = {{3, 3}};
    gfx::drawPatternPolylineMasked32(p.canvas, one, 1, white, 5, 7);
    EXPECT_EQ(p.canvas.linePatternBits(), 5u);
    EXPECT_EQ(p.canvas.linePatternPeriod(), 7u);
    EXPECT_TRUE(p.painted().empty());
}

TEST(ThickLineBadInputTest, LongPolylinesAndWideOutlines)
{
    LineCanvas c(64, 64);
    std::vector<Point> points;
    for (int64_t i = 0; i < 100000; ++i)
        points.push_back({int32_t((i * 7919) % 97 - 10), int32_t((i * 104729) % 89 - 10)});
    c.canvas.drawPolyline(points.data(), int32_t(points.size()), white, 6, false);
    EXPECT_FALSE(c.painted().empty());

    // Without smoothing an outline wider than half the line is cut to half: the outline
    // covers the line and nothing lies beyond its width.
    LineCanvas o(40, 30);
    const Point line[2] = {{5, 15}, {30, 15}};
    o.canvas.drawPolylineOutlined(line, 2, white, blue, 4, 100, false);
    EXPECT_EQ(o.canvas.outlineWidth(), 2);
    for (const auto& p : o.painted())
        EXPECT_LE(std::abs(p.second - 15), 2);
}

TEST(ThickLineStrokeTest, HairlineBandContinuesRoundThePolylineBrush)
{
    // A smooth outlined hairline carries its band round the corner of a diagonal brush,
    // but only while a polyline (whose brush it is) is being drawn; a brush whose markers
    // were reset is never read.
    enum Brush { polylineBrush, foreignBrush, resetBrush };
    auto draw = [](Brush brush) {
        LineCanvas c(40, 30);
        c.smooth(true);
        c.canvas.setOutlineWidth(6);
        c.canvas.setPenColour(white);
        c.canvas.setOutlineColour(blue);
        c.canvas.buildBrush(-4, 3);
        if (brush == resetBrush) {
            c.canvas.brushOffsets().resize(0);
            c.canvas.resetBrushSteps();
        }
        c.canvas.setSoftEdges(brush != foreignBrush);
        c.canvas.drawHairline32({5, 5}, {20, 12});
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                pixels.push_back(c.at(x, y));
        return pixels;
    };
    const std::vector<uint32_t> inside = draw(polylineBrush), outside = draw(foreignBrush);
    EXPECT_NE(inside, outside);
    EXPECT_EQ(draw(resetBrush), outside);
    for (size_t i = 0; i < inside.size(); ++i) {
        if (outside[i] != 0) {
            EXPECT_NE(inside[i], 0u) << i;
        }
    }
}

TEST(ThickLineStrokeTest, AlternatingSoftnessBuildsNoProfiles)
{
    // Two drawings with different profile parameters in turn: once both are cached, no
    // profile is built again.
    LineCanvas c(60, 40);
    const Point path[3] = {{5, 5}, {50, 20}, {10, 35}};
    auto drawBoth = [&] {
        for (int32_t parameter : {3, 9}) {
            c.canvas.setSmoothing(1, 1, parameter);
            c.canvas.drawPolylineOutlined(path, 3, white, blue, 7, 2, false);
            c.canvas.drawPolyline(path, 3, white, 4, false);
        }
    };
    drawBoth();
    const uint64_t built = gfx::LineProfileCache::instance().builds();
    for (int i = 0; i < 3; ++i)
        drawBoth();
    EXPECT_EQ(gfx::LineProfileCache::instance().builds(), built);
}

}  // namespace thickline_test
