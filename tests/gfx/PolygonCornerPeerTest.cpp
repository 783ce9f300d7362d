/*
 * Draws the same polygon in three ways, with the scan fill, the convex engine and cairo, and
 * compares the pictures pixel by pixel. Fills keeps one canvas for each way and repaints all three
 * on each draw. Pixels that the scan fill has beyond cairo's must appear in outlinePixels, which
 * traces the edges separately. Listed shapes also pin where the convex engine differs, and
 * randomConvex then supplies many more shapes for the cairo comparison.
 */
#include "gfx/Canvas.h"
#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace polygon_corner_test {

using gfx::Point;

// The top byte is masked off because the background is opaque black: 0xFF000000 must read as 0,
// meaning unpainted.
uint32_t at(const os::Canvas& c, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(c.bitmap().rowBytes(y))[x] & 0xFFFFFF;
}

// The surface wraps the canvas's own pixels, so destroying it leaves the drawing in place. At
// least one point is required.
void cairoNone(os::Canvas& canvas, const std::vector<Point>& points)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvas.width(), canvas.height(), canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Whole cairo coordinates lie on pixel corners, so point (3, 4) is moved to (3.5, 4.5), the
    // centre of that pixel.
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The canvas reads these pixels directly afterwards, so cairo has to finish any pending
    // drawing first.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

// The scan table must cover the shape's rows before the fill uses it. No colour is passed, so the
// caller sets the pen colour beforehand.
void drawBody(os::Canvas& canvas, const std::vector<Point>& points)
{
    gfx::ScanTable table = canvas.scanTable();
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    table.cover(minY, maxY);
    gfx::OutlineShape shape{points.data(), uint32_t(points.size()), 0};
    gfx::fillSolidShapeWithoutOutline(table, canvas, shape, false);
}

// The pixels of every edge's line, both ends included, as the fill traces them.
std::vector<bool> outlinePixels(const std::vector<Point>& polygon, int32_t size)
{
    std::vector<bool> on(size_t(size * size), false);
    for (size_t i = 0; i < polygon.size(); ++i) {
        Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        int32_t x = a.x, y = a.y;
        gfx::BresenhamStepper stepper;
        // The stepper holds pointers to x and y and moves them on each step. The do-while marks
        // the start pixel before the first step, so an edge of zero length still marks its point.
        // Points must lie within 0..size-1, as the index is not checked.
        stepper.init(b.x - a.x, b.y - a.y, &x, &y);
        do {
            on[size_t(y * size + x)] = true;
        } while (stepper.step());
    }
    return on;
}

// Random triangles and convex quads (the hull of four points when it has four corners).
std::vector<Point> randomConvex(std::mt19937& random, int32_t size, bool quad)
{
    std::uniform_int_distribution<int32_t> coord(0, size - 1);
    auto cross = [](Point o, Point a, Point b) {
        return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x);
    };
    // Draws again until every point is a corner of the hull, which rejects repeated points,
    // collinear triples and quads with a point inside.
    for (;;) {
        std::vector<Point> p(quad ? 4 : 3);
        for (Point& q : p)
            q = {coord(random), coord(random)};
        std::sort(p.begin(), p.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        // Andrew's monotone chain; collinear points are dropped.
        std::vector<Point> hull;
        for (int pass = 0; pass < 2; ++pass) {
            size_t start = hull.size();
            for (size_t k = 0; k < p.size(); ++k) {
                Point q = pass == 0 ? p[k] : p[p.size() - 1 - k];
                // Counting from start keeps the second pass from removing corners that the first
                // pass settled.
                while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), q) <= 0)
                    hull.pop_back();
                hull.push_back(q);
            }
            // The last point of each pass is also the first of the next, or of the whole hull, so
            // it is dropped here.
            hull.pop_back();
        }
        if (hull.size() == p.size())
            return hull;
    }
}

struct Fills {
    os::Canvas ours, convex, peer;
    explicit Fills(int32_t size)
        : ours(os::format32, size, size)
        , convex(os::format32, size, size)
        , peer(os::format32, size, size)
    {
    }
    // All three start black and paint white, so a nonzero colour means painted whichever way was
    // used.
    void draw(const std::vector<Point>& p)
    {
        for (os::Canvas* c : {&ours, &convex, &peer})
            c->fill(0xFF000000);
        gfx::fillPolygonSolid32(ours, p.data(), int32_t(p.size()), 0xFFFFFFFF);
        convex.setPenColour(0xFFFFFF);
        drawBody(convex, p);
        cairoNone(peer, p);
    }
};

// At every corner the fill covers what cairo's non-anti-aliased fill covers (pixel centres
// inside the outline through the pixel centres of the points), and adds only pixels of the
// traced outline. The convex engine, in the few shapes where it differs, leaves out one such
// outline pixel beside a vertex on the vertex's row: the difference is the convex engine's.
TEST(PolygonCornerPeerTest, CornersCoverWhatCairoCovers)
{
    const int32_t size = 48;
    struct Case {
        std::vector<Point> polygon;
        Point convexOmits;  // an outline pixel the convex engine leaves out, or {-1, -1}
    } cases[] = {
        {{{0, 7}, {26, 2}, {40, 4}}, {-1, -1}},
        {{{20, 32}, {46, 23}, {28, 31}}, {29, 31}},
        {{{4, 35}, {21, 30}, {39, 29}}, {20, 30}},
        {{{29, 23}, {14, 28}, {23, 24}}, {22, 24}},
        {{{4, 39}, {27, 33}, {47, 28}}, {26, 33}},
        {{{46, 30}, {7, 41}, {14, 38}}, {13, 38}},
        {{{10, 12}, {19, 9}, {41, 3}}, {18, 9}},
    };
    Fills fills(size);
    auto check = [&](const std::vector<Point>& polygon, const std::string& what) {
        fills.draw(polygon);
        std::vector<bool> outline = outlinePixels(polygon, size);
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                bool ours = at(fills.ours, x, y) != 0, cairo = at(fills.peer, x, y) != 0;
                if (cairo) {
                    ASSERT_TRUE(ours) << what << ": cairo fills " << x << "," << y;
                }
                if (ours && !cairo) {
                    ASSERT_TRUE(outline[size_t(y * size + x)]) << what << ": ours only at " << x << "," << y;
                }
            }
        }
        for (const Point& v : polygon)
            ASSERT_NE(at(fills.ours, v.x, v.y), 0u) << what << ": corner " << v.x << "," << v.y;
    };
    for (const Case& c : cases) {
        std::string what = "(" + std::to_string(c.polygon[0].x) + "," + std::to_string(c.polygon[0].y) + ") ...";
        check(c.polygon, what);
        // check has left this polygon's pictures in fills, so the two engines are compared without
        // drawing again.
        int differences = 0;
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                differences += (at(fills.ours, x, y) != 0) != (at(fills.convex, x, y) != 0);
        if (c.convexOmits.x < 0) {
            EXPECT_EQ(differences, 0) << what;
            continue;
        }
        EXPECT_EQ(differences, 1) << what;
        EXPECT_EQ(at(fills.convex, c.convexOmits.x, c.convexOmits.y), 0u) << what;
        EXPECT_TRUE(outlinePixels(c.polygon, size)[size_t(c.convexOmits.y * size + c.convexOmits.x)]) << what;
    }
    std::mt19937 random(11);
    // Even rounds use triangles and odd rounds quads. The convex picture is drawn but not compared
    // here.
    for (int round = 0; round < 2000; ++round)
        check(randomConvex(random, size, round % 2 == 1), "round " + std::to_string(round));
}

}  // namespace polygon_corner_test
