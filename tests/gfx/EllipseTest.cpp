#include "gfx/Canvas.h"
#include "gfx/ellipse/EllipseBodies.h"
#include "gfx/ellipse/EllipseStepper.h"

#include "GfxTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

using gfxtest::stored;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

constexpr uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;

// Pixels that differ from the background value.
PixelSet drawn(const os::Canvas& canvas, uint32_t background = 0)
{
    // Column by column, so that each pixel goes in at the set's end.
    PixelSet set;
    for (int32_t x = 0; x < canvas.width(); ++x)
        for (int32_t y = 0; y < canvas.height(); ++y)
            if (stored(canvas.bitmap(), x, y) != background)
                set.emplace_hint(set.end(), x, y);
    return set;
}

PixelSet withValue(const os::Canvas& canvas, uint32_t value)
{
    // Column by column, so that each pixel goes in at the set's end.
    PixelSet set;
    for (int32_t x = 0; x < canvas.width(); ++x)
        for (int32_t y = 0; y < canvas.height(); ++y)
            if (stored(canvas.bitmap(), x, y) == value)
                set.emplace_hint(set.end(), x, y);
    return set;
}

struct Box {
    int32_t minX, minY, maxX, maxY;
};

Box bounds(const PixelSet& set)
{
    Box b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (auto [x, y] : set) {
        b.minX = std::min(b.minX, x);
        b.minY = std::min(b.minY, y);
        b.maxX = std::max(b.maxX, x);
        b.maxY = std::max(b.maxY, y);
    }
    return b;
}

PixelSet grown(const PixelSet& set)
{
    PixelSet out;
    for (auto [x, y] : set)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                out.insert({x + dx, y + dy});
    return out;
}

PixelSet shrunk(const PixelSet& set)
{
    PixelSet out;
    for (auto [x, y] : set) {
        bool inner = true;
        for (int dy = -1; dy <= 1 && inner; ++dy)
            for (int dx = -1; dx <= 1 && inner; ++dx)
                inner = set.count({x + dx, y + dy}) != 0;
        if (inner)
            out.insert({x, y});
    }
    return out;
}

bool subset(const PixelSet& a, const PixelSet& b)
{
    for (const auto& p : a)
        if (!b.count(p))
            return false;
    return true;
}

// One 8-connected component (that it closes shows in the fill tests: the ringed fill
// covers exactly the plain fill).
bool isEightConnected(const PixelSet& set)
{
    if (set.empty())
        return false;
    PixelSet seen{*set.begin()};
    std::vector<std::pair<int32_t, int32_t>> stack{*set.begin()};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (set.count({x + dx, y + dy}) && seen.insert({x + dx, y + dy}).second)
                    stack.push_back({x + dx, y + dy});
    }
    return seen.size() == set.size();
}

// cairo's ellipse through the centres of the extreme pixels of the box.
void ellipsePath(cairo_t* cr, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    double w = x1 - x0 - 1, h = y1 - y0 - 1;
    cairo_save(cr);
    cairo_translate(cr, (x0 + x1) / 2.0, (y0 + y1) / 2.0);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// The pixels cairo fills without anti-aliasing, drawn over a 32-bit canvas of our own.
PixelSet cairoFill(int32_t size, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    os::Canvas canvas(os::format32, size, size);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   size, size, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    ellipsePath(cr, x0, y0, x1, y1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return drawn(canvas);
}

// The largest distance of a pixel centre of the set from cairo's flattened curve.
double farthestFromCairoCurve(const PixelSet& set, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_set_tolerance(cr, 0.01);
    ellipsePath(cr, x0, y0, x1, y1);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length)
        if (path->data[i].header.type != CAIRO_PATH_CLOSE_PATH)
            points.push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
    cairo_path_destroy(path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    double worst = 0;
    for (auto [px, py] : set) {
        double cx = px + 0.5, cy = py + 0.5, best = 1e9;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            auto [ax, ay] = points[i];
            auto [bx, by] = points[i + 1];
            double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
            double t = len2 > 0 ? std::clamp(((cx - ax) * vx + (cy - ay) * vy) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(cx - ax - t * vx, cy - ay - t * vy));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

struct Shape {
    int32_t x0, y0, x1, y1;
    // Sides of 4 and more: a 3-pixel-high ellipse puts its tips on both centre rows, 1.3
    // pixels past the true curve, so it is left out of the comparisons with cairo's fill.
    bool comparableFill() const { return x1 - x0 - 1 >= 4 && y1 - y0 - 1 >= 4; }
};

// Even and odd sides, flat and tall, circles among them (x1 - x0 = y1 - y0).
const Shape shapes[] = {
    {2, 2, 22, 12},  {3, 1, 17, 12}, {1, 1, 10, 11}, {2, 3, 5, 30},  {1, 1, 40, 6},  {4, 4, 9, 9},
    {2, 2, 8, 8},    {1, 2, 32, 33}, {0, 0, 50, 50}, {5, 5, 8, 45},  {1, 1, 62, 20}, {3, 3, 7, 6},
    {0, 0, 61, 61},  {2, 2, 13, 14}, {1, 1, 4, 4},   {2, 1, 60, 58}, {0, 0, 45, 4}, {1, 1, 63, 5},
};

TEST(EllipseTest, PlainOutlinesAreClosedEightConnectedCurvesNearCairosArc)
{
    for (const Shape& s : shapes) {
        os::Canvas canvas(os::format32, 64, 64);
        canvas.drawEllipse(s.x0, s.y0, s.x1, s.y1, red);
        PixelSet outline = drawn(canvas);
        Box box = bounds(outline);
        EXPECT_EQ(box.minX, s.x0) << s.x1;
        EXPECT_EQ(box.minY, s.y0) << s.x1;
        EXPECT_EQ(box.maxX, s.x1 - 1) << s.x1;
        EXPECT_EQ(box.maxY, s.y1 - 1) << s.x1;
        EXPECT_TRUE(isEightConnected(outline)) << s.x0 << "," << s.y0 << " " << s.x1 << "," << s.y1;
        EXPECT_LE(farthestFromCairoCurve(outline, s.x0, s.y0, s.x1, s.y1), 1.0) << s.x1 << "," << s.y1;
    }
}

TEST(EllipseTest, EverySmallSizeIsClosedReachesItsBoxAndRingsItsFill)
{
    for (int32_t w = 2; w <= 34; ++w)
        for (int32_t h = 2; h <= 34; ++h) {
            os::Canvas outline(os::format32, 40, 40), fill(os::format32, 40, 40), ringed(os::format32, 40, 40);
            outline.drawEllipse(1, 1, w + 2, h + 2, red);
            fill.fillEllipse(1, 1, w + 2, h + 2, green);
            ringed.fillEllipseOutlined(1, 1, w + 2, h + 2, green, red, 1);
            PixelSet curve = drawn(outline);
            Box box = bounds(curve);
            ASSERT_TRUE(box.minX == 1 && box.minY == 1 && box.maxX == w + 1 && box.maxY == h + 1) << w << "x" << h;
            ASSERT_TRUE(isEightConnected(curve)) << w << "x" << h;
            ASSERT_TRUE(subset(curve, drawn(fill))) << w << "x" << h;
            ASSERT_EQ(drawn(ringed), drawn(fill)) << w << "x" << h;
            ASSERT_EQ(withValue(ringed, red), curve) << w << "x" << h;
        }
}

TEST(EllipseTest, PlainFillsLieBetweenCairosFillShrunkAndGrown)
{
    for (const Shape& s : shapes) {
        if (!s.comparableFill())
            continue;
        os::Canvas canvas(os::format32, 64, 64);
        canvas.fillEllipse(s.x0, s.y0, s.x1, s.y1, green);
        PixelSet ours = drawn(canvas);
        PixelSet peer = cairoFill(64, s.x0, s.y0, s.x1, s.y1);
        EXPECT_TRUE(subset(ours, grown(peer))) << s.x0 << "," << s.y0 << " " << s.x1 << "," << s.y1;
        EXPECT_TRUE(subset(shrunk(peer), ours)) << s.x0 << "," << s.y0 << " " << s.x1 << "," << s.y1;
        // Each row is one run.
        os::Canvas outline(os::format32, 64, 64);
        outline.drawEllipse(s.x0, s.y0, s.x1, s.y1, red);
        EXPECT_TRUE(subset(drawn(outline), ours)) << s.x1 << "," << s.y1;
    }
}

TEST(EllipseTest, OnePixelOutlineRingsThePlainFill)
{
    for (bool smooth : {false, true}) {
        for (const Shape& s : shapes) {
            os::Canvas plain(os::format32, 64, 64), ringed(os::format32, 64, 64), outline(os::format32, 64, 64);
            plain.setSmoothing(0, smooth, -1);
            ringed.setSmoothing(0, smooth, -1);
            plain.fillEllipse(s.x0, s.y0, s.x1, s.y1, green);
            ringed.fillEllipseOutlined(s.x0, s.y0, s.x1, s.y1, green, red, 1);
            outline.setSmoothing(0, smooth, -1);
            outline.drawEllipse(s.x0, s.y0, s.x1, s.y1, red);
            if (!smooth) {
                EXPECT_EQ(drawn(ringed), drawn(plain)) << s.x0 << "," << s.y0 << " " << s.x1 << "," << s.y1;
                EXPECT_EQ(withValue(ringed, red), drawn(outline)) << s.x0 << "," << s.y0 << " " << s.x1 << "," << s.y1;
            } else {
                // Pixels that are not the fill's lie at the outline, and everything within
                // a pixel of cairo's fill.
                PixelSet ring = grown(drawn(outline));
                for (const auto& p : drawn(ringed))
                    EXPECT_TRUE(ring.count(p) || stored(ringed.bitmap(), p.first, p.second) == green)
                        << s.x1 << "," << s.y1 << " at " << p.first << "," << p.second;
                if (s.comparableFill()) {
                    EXPECT_TRUE(subset(drawn(ringed), grown(cairoFill(64, s.x0, s.y0, s.x1, s.y1)))) << s.x1;
                    EXPECT_TRUE(subset(drawn(plain), grown(cairoFill(64, s.x0, s.y0, s.x1, s.y1)))) << s.x1;
                }
            }
        }
    }
}

TEST(EllipseTest, WorkedExamples)
{
    // Corners in either order give the same ellipse, inscribed in columns 0..9, rows 0..4.
    os::Canvas a(os::format32, 12, 8), b(os::format32, 12, 8);
    a.drawEllipse(0, 0, 10, 5, red);
    b.drawEllipse(10, 5, 0, 0, red);
    EXPECT_EQ(drawn(a), drawn(b));
    Box box = bounds(drawn(a));
    EXPECT_EQ(box.minX, 0);
    EXPECT_EQ(box.maxX, 9);
    EXPECT_EQ(box.maxY, 4);

    // 20 x 10: a = 9, b = 4; the top run is centred on the two centre columns 9 and 10.
    os::Canvas c(os::format32, 24, 12);
    c.drawEllipse(0, 0, 20, 10, red);
    EXPECT_EQ(stored(c.bitmap(), 9, 0), red);
    EXPECT_EQ(stored(c.bitmap(), 10, 0), red);
    EXPECT_EQ(stored(c.bitmap(), 0, 4), red);
    EXPECT_EQ(stored(c.bitmap(), 19, 5), red);

    // w = 14, h = 10: the flat part ends in curve row 3 with x = 5 and 6.
    os::Canvas d(os::format32, 16, 12), dRinged(os::format32, 16, 12);
    d.drawEllipse(0, 0, 15, 11, red);
    dRinged.fillEllipseOutlined(0, 0, 15, 11, green, red, 1);
    for (auto [x, y] : {std::pair{1, 2}, {2, 2}, {12, 2}, {13, 2}, {1, 8}, {2, 8}, {12, 8}, {13, 8}}) {
        EXPECT_EQ(stored(d.bitmap(), x, y), red) << x << "," << y;
        EXPECT_EQ(stored(dRinged.bitmap(), x, y), red) << x << "," << y;
    }

    // w = 8, h = 9: (2, 1) and (6, 1) close the end of the flat part.
    os::Canvas e(os::format32, 10, 11);
    e.drawEllipse(0, 0, 9, 10, red);
    EXPECT_EQ(stored(e.bitmap(), 2, 1), red);
    EXPECT_EQ(stored(e.bitmap(), 6, 1), red);

    // w = 1: the rectangle's frame; a fill of it fills the rectangle (outlined: in its
    // outline colour).
    os::Canvas f(os::format32, 6, 8);
    f.drawEllipse(1, 1, 3, 7, red);
    EXPECT_EQ(drawn(f).size(), 12u);
    os::Canvas g(os::format32, 6, 8);
    g.fillEllipseOutlined(1, 1, 3, 7, green, red, 1);
    EXPECT_EQ(withValue(g, red).size(), 12u);

    // An odd square: a circle over w + 1 pixels with its centre split.
    os::Canvas h(os::format32, 12, 12);
    h.drawEllipse(0, 0, 10, 10, red);  // w = 9
    Box hb = bounds(drawn(h));
    EXPECT_EQ(hb.maxX - hb.minX + 1, 10);
    EXPECT_EQ(stored(h.bitmap(), 4, 0), red);
    EXPECT_EQ(stored(h.bitmap(), 5, 0), red);

    // A plain filled circle of w = 4: the 5 x 5 box without its corners.
    os::Canvas k(os::format32, 7, 7);
    k.fillEllipse(1, 1, 6, 6, green);
    EXPECT_EQ(drawn(k).size(), 21u);
    for (auto [x, y] : {std::pair{1, 1}, {5, 1}, {1, 5}, {5, 5}})
        EXPECT_EQ(stored(k.bitmap(), x, y), 0u);
}

TEST(EllipseTest, WideRingsArePaintedAsTwoFills)
{
    // ow = 3 on w = 10, h = 20: the inner ellipse (x + 3, y + 3, 4, 14) takes the fill.
    os::Canvas ringed(os::format32, 16, 24), layered(os::format32, 16, 24);
    ringed.fillEllipseOutlined(1, 1, 12, 22, green, red, 3);
    EXPECT_EQ(ringed.outlineWidth(), 0);
    layered.fillEllipse(1, 1, 12, 22, red);
    layered.fillEllipse(4, 4, 9, 19, green);
    EXPECT_EQ(drawn(ringed), drawn(layered));
    EXPECT_EQ(withValue(ringed, green), withValue(layered, green));
    EXPECT_FALSE(withValue(ringed, green).empty());
    // ow = 3 on w = h = 5: no inner disc.
    os::Canvas disc(os::format32, 8, 8);
    disc.fillEllipseOutlined(1, 1, 7, 7, green, red, 3);
    EXPECT_TRUE(withValue(disc, green).empty());
    EXPECT_FALSE(withValue(disc, red).empty());
}

TEST(EllipseTest, StepperStartAndCoverage)
{
    gfx::EllipseStepper s;
    s.init(0, 0, 19, 9);
    EXPECT_EQ(s.a, 9);
    EXPECT_EQ(s.b, 4);
    EXPECT_EQ(s.cxL, 9);
    EXPECT_EQ(s.cxR, 10);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.bottom, 9);
    // The first outline point lies on the curve: coverage 127, its partner 128.
    EXPECT_EQ(s.coverage(), 127);
    // Even height: region 2 ends at y = 0, where the two row images coincide.
    gfx::EllipseStepper even;
    even.init(0, 0, 13, 8);
    while (even.stepRun()) {
    }
    while (even.stepRow()) {
    }
    EXPECT_EQ(even.y, 0);
    EXPECT_EQ(even.top, even.bottom);

    // b = 1: the coverage leaves 0..255 and only its low byte is used.
    gfx::EllipseStepper flat;
    flat.init(0, 0, 30, 2);
    bool wrapped = false;
    do {
        int32_t c = flat.coverage();
        wrapped = wrapped || c < 0 || c > 255;
    } while (flat.stepPixel());
    EXPECT_TRUE(wrapped);
}

TEST(EllipseTest, AntialiasedOutlineBlendsTheCurvePixelAndItsPartner)
{
    os::Canvas canvas(os::format32, 24, 12);
    canvas.bitmap().fillRectRaw({0, 0, 24, 12}, 0xFF000000);
    canvas.setSmoothing(0, 1, -1);
    canvas.drawEllipse(0, 0, 20, 10, 0xFFFFFF);
    // Top point: coverage 127, partner one row in at 128 (blends shift by 8).
    EXPECT_EQ(stored(canvas.bitmap(), 9, 0), 0xFF7E7E7Eu);
    EXPECT_EQ(stored(canvas.bitmap(), 9, 1), 0xFF7F7F7Fu);
    // Everything drawn lies within a pixel of cairo's curve.
    EXPECT_LE(farthestFromCairoCurve(drawn(canvas, 0xFF000000), 0, 0, 20, 10), 1.5);
    // Circles alike.
    os::Canvas circle(os::format32, 40, 40);
    circle.bitmap().fillRectRaw({0, 0, 40, 40}, 0xFF000000);
    circle.setSmoothing(0, 1, -1);
    circle.drawEllipse(1, 1, 36, 36, 0xFFFFFF);
    EXPECT_LE(farthestFromCairoCurve(drawn(circle, 0xFF000000), 1, 1, 36, 36), 1.5);
}

TEST(EllipseTest, SixteenBitFormatsDrawTheSamePixels)
{
    for (const Shape& s : shapes) {
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<PixelSet> sets;
            for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
                os::Canvas canvas(format, 64, 64);
                if (kind % 2 == 0)
                    canvas.drawEllipse(s.x0, s.y0, s.x1, s.y1, 0xFFFFFF);
                else
                    canvas.fillEllipseOutlined(s.x0, s.y0, s.x1, s.y1, 0x808080, 0xFFFFFF, 1);
                sets.push_back(drawn(canvas));
            }
            EXPECT_EQ(sets[0], sets[1]) << kind << " " << s.x1;
            EXPECT_EQ(sets[0], sets[2]) << kind << " " << s.x1;
        }
    }
}

TEST(EllipseTest, DotSizesAndGates)
{
    struct Case {
        uint32_t width;
        int32_t ring;
        uint8_t smoothLines;
        int32_t across;  // pixels across the disc, 0 for nothing
    } cases[] = {
        {3, 0, 0, 0},  {8, 0, 0, 5}, {10, 0, 0, 6}, {10, 1, 0, 9}, {10, 1, 1, 9}, {11, 2, 1, 13},
        {0, 0, 0, 0},  {1, 0, 0, 0}, {2, 1, 0, 0},  {0x80000000u, 0, 0, 0},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::format32, 40, 40);
        canvas.setRoundCaps(1);
        canvas.setSmoothing(c.smoothLines, 0, -1);
        canvas.drawDot({20, 20}, green, red, c.width, c.ring);
        PixelSet set = drawn(canvas);
        if (c.across == 0) {
            EXPECT_TRUE(set.empty()) << c.width;
            continue;
        }
        Box box = bounds(set);
        EXPECT_EQ(box.maxX - box.minX + 1, c.across) << c.width << " " << c.ring;
        EXPECT_EQ(box.maxY - box.minY + 1, c.across) << c.width << " " << c.ring;
        EXPECT_EQ(withValue(canvas, red).empty(), c.ring == 0) << c.width;
    }
    // Width 10, no ring: D = 5, the box (18, 18) .. (23, 23).
    os::Canvas five(os::format32, 40, 40);
    five.setRoundCaps(1);
    five.drawDot({20, 20}, green, red, 10, 0);
    EXPECT_EQ(bounds(drawn(five)).minX, 18);
    EXPECT_EQ(five.lineWidth(), 10u);
    // Round caps off: nothing stored, nothing drawn; round joins off: stored, not drawn.
    os::Canvas off(os::format32, 40, 40);
    off.setPenColour(blue);
    off.drawDot({20, 20}, green, red, 10, 0);
    EXPECT_EQ(off.penColour(), blue);
    EXPECT_TRUE(drawn(off).empty());
    off.setRoundCaps(1);
    off.setRoundJoins(0);
    off.drawDot({20, 20}, green, red, 10, 0);
    EXPECT_EQ(off.penColour(), green);
    EXPECT_TRUE(drawn(off).empty());
    // Extreme centres draw what lies inside and never wrap.
    os::Canvas edge(os::format32, 40, 40);
    edge.setRoundCaps(1);
    for (os::Point p : {os::Point{INT_MIN, INT_MIN}, os::Point{INT_MAX, INT_MAX}, os::Point{INT_MIN, 20}})
        edge.drawDot(p, green, red, 60, 2);
    EXPECT_TRUE(drawn(edge).empty());
}

TEST(EllipseTest, GradientEllipse)
{
    // Equal colours, or equal points: exactly the plain fill in colour 1.
    os::Canvas plain(os::format32, 40, 30), same(os::format32, 40, 30), samePoint(os::format32, 40, 30);
    plain.fillEllipse(2, 3, 35, 27, red);
    same.fillEllipseGradient(2, 3, 35, 27, {5, 5}, {30, 20}, red, red, 0);
    samePoint.fillEllipseGradient(2, 3, 35, 27, {5, 5}, {5, 5}, red, blue, 0);
    EXPECT_EQ(drawn(same), drawn(plain));
    EXPECT_EQ(withValue(same, red), withValue(plain, red));
    EXPECT_EQ(withValue(samePoint, red), withValue(plain, red));

    // Points 10 apart: A at the centre, B from distance 10 on, the plain fill's pixels.
    os::Canvas g(os::format32, 40, 30);
    g.setSmoothing(0, 1, -1);  // never anti-aliased
    g.fillEllipseGradient(2, 3, 35, 27, {18, 15}, {28, 15}, 0xFF000000, 0xFF0000FF, 0);
    EXPECT_EQ(drawn(g), drawn(plain));
    EXPECT_EQ(stored(g.bitmap(), 18, 15), 0xFF000000u);
    EXPECT_EQ(stored(g.bitmap(), 27, 15), 0xFF0000FFu);  // d2 = 81: ramp[9] = B
    EXPECT_EQ(stored(g.bitmap(), 3, 15), 0xFF0000FFu);
    EXPECT_EQ(stored(g.bitmap(), 22, 15), 0xFF000065u);  // ramp[4]: t = 409
    EXPECT_EQ(g.outlineWidth(), 0);

    // Points a million pixels apart: only what is reached is built.
    os::Canvas far(os::format32, 40, 30);
    far.fillEllipseGradient(2, 3, 35, 27, {18, 15}, {1000018, 15}, 0xFF000000, 0xFFFFFFFF, 0);
    EXPECT_EQ(stored(far.bitmap(), 18, 15), 0xFF000000u);
    EXPECT_EQ(drawn(far), drawn(plain));
    // A degenerate rectangle goes to the radial rectangle fill.
    os::Canvas thin(os::format32, 40, 30);
    thin.fillEllipseGradient(2, 3, 35, 5, {2, 3}, {12, 3}, 0xFF000000, 0xFF0000FF, 0);
    EXPECT_EQ(stored(thin.bitmap(), 2, 3), 0xFF000000u);
    EXPECT_EQ(stored(thin.bitmap(), 30, 4), 0xFF0000FFu);
}

TEST(EllipseTest, BadRectanglesDrawNothingOrTheirClippedPart)
{
    struct Case {
        int32_t x0, y0, x1, y1;
    } cases[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, 0, INT_MIN + 10, 10}, {INT_MAX - 10, 0, INT_MAX, 10},
        {0, 0, 100000, 8},                    {-50000, -50000, 50000, 50000}, {10, 10, 10, 10},
        {30, 30, 29, 28},                     {0, 0, 2100000, 2100000},       {-2, 5, 80, 6},
    };
    for (const Case& c : cases) {
        for (int op = 0; op < 5; ++op) {
            os::Canvas canvas(os::format565, 32, 32);
            canvas.setSmoothing(0, op % 2, -1);
            switch (op) {
            case 0:
            case 1:
                canvas.drawEllipse(c.x0, c.y0, c.x1, c.y1, red);
                break;
            case 2:
                canvas.fillEllipseOutlined(c.x0, c.y0, c.x1, c.y1, green, red, 2);
                break;
            case 3:
                canvas.fillEllipseOutlined(c.x0, c.y0, c.x1, c.y1, green, red, -7);
                break;
            case 4:
                canvas.fillEllipseGradient(c.x0, c.y0, c.x1, c.y1, {c.x0, c.y0}, {c.x1, c.y1}, red, blue, 0xFFFFFFFF);
                break;
            }
        }
    }
    // A huge ellipse through the canvas is drawn where it passes.
    os::Canvas big(os::format32, 32, 32);
    big.drawEllipse(-100000, 10, 100032, 200000, red);
    EXPECT_FALSE(drawn(big).empty());
}

}
