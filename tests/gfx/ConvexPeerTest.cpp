#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/ShapeBodies.h"
#include "gfx/shapes/PolygonScanFill.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace convex_peer_test {

using gfx::Point;

void drawBody(os::Canvas& canvas, const std::vector<Point>& points, uint32_t outlineEdges)
{
    gfx::ScanTable table = canvas.scanTable();
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    table.cover(minY, maxY);
    gfx::OutlineShape shape{points.data(), uint32_t(points.size()), outlineEdges};
    gfx::fillSolidShapeWithoutOutline(table, canvas, shape, false);
}

uint32_t at32(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x];
}

// Random strictly convex clockwise triangles and quads with every point in 0..size-1.
class ConvexShapes {
public:
    ConvexShapes(uint32_t seed, int32_t size) : m_random(seed), m_coordinate(0, size - 1) {}

    std::vector<Point> next(size_t count)
    {
        for (;;) {
            std::vector<Point> points;
            for (size_t i = 0; i < count; ++i)
                points.push_back({m_coordinate(m_random), m_coordinate(m_random)});
            int sign = 0;
            bool convex = true;
            for (size_t k = 0; k < count && convex; ++k) {
                const Point& p = points[(k + count - 1) % count];
                const Point& q = points[k];
                const Point& r = points[(k + 1) % count];
                int64_t cross = int64_t(q.x - p.x) * (r.y - q.y) - int64_t(q.y - p.y) * (r.x - q.x);
                int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
                convex = s != 0 && (sign == 0 || s == sign);
                sign = s;
            }
            if (!convex)
                continue;
            if (sign < 0)
                points = std::vector<Point>(points.rbegin(), points.rend());
            return points;
        }
    }

private:
    std::mt19937 m_random;
    std::uniform_int_distribution<int32_t> m_coordinate;
};

// One row's painted span, first > last when empty.
struct RowSpan {
    int32_t first = 1;
    int32_t last = 0;
};

std::vector<RowSpan> rowSpans(const os::Canvas& canvas)
{
    std::vector<RowSpan> spans(size_t(canvas.height()));
    for (int32_t y = 0; y < canvas.height(); ++y) {
        RowSpan& span = spans[size_t(y)];
        for (int32_t x = 0; x < canvas.width(); ++x) {
            if (at32(canvas, x, y) == 0)
                continue;
            if (span.first > span.last)
                span.first = x;
            else
                EXPECT_EQ(span.last, x - 1) << "row " << y << " has a gap before " << x;
            span.last = x;
        }
    }
    return spans;
}

// The plain body against the polygon fill on random shapes inside the clip. Both fill
// every pixel of the sides' lines and the rows between them. They part in two ways only:
// by one pixel at a row end where the midpoint rule meets a tie, since the body walks each
// side from its first point (left sides upwards) and the polygon fill from either end; and
// on rows that hold a corner, where the body keeps the value of the side traced later (a
// flat side's pixels on the corner row beyond it are dropped), and the polygon fill loses
// the runs of flat sides that meet at a corner pixel.
TEST(ConvexPeerTest, PlainBodiesMatchThePolygonFill)
{
    const int32_t size = 48;
    ConvexShapes shapes(0xC0FFEE, size);
    os::Canvas ours(os::format32, size, size), theirs(os::format32, size, size);
    ours.setPenColour(0xFFFFFF);
    int histogram[2][5] = {}; // [ours longer?][pixels of difference, 4 = more]
    size_t onCornerRows = 0, shapesDiffering = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<Point> points = shapes.next(round % 2 ? 4 : 3);
        ours.fill(0);
        theirs.fill(0);
        drawBody(ours, points, 0);
        ASSERT_TRUE(theirs.fillPolygon(points.data(), int32_t(points.size()), 0xFFFFFF));
        int32_t minY, maxY;
        gfx::convexRowRange(points.data(), points.size(), minY, maxY);
        std::vector<RowSpan> a = rowSpans(ours), b = rowSpans(theirs);
        bool differs = false;
        for (int32_t y = minY; y <= maxY; ++y) {
            const RowSpan& o = a[size_t(y)];
            const RowSpan& t = b[size_t(y)];
            for (int32_t d : {t.first - o.first, o.last - t.last}) {
                if (d == 0)
                    continue;
                differs = true;
                int magnitude = std::min(std::abs(d), 4);
                ++histogram[d > 0][magnitude];
                // Beyond one pixel (the midpoint rule's ties, stepped from the other end)
                // the fills part only on a row that holds a corner.
                bool cornerRow = false;
                for (const Point& p : points)
                    cornerRow = cornerRow || p.y == y;
                if (std::abs(d) > 1) {
                    ++onCornerRows;
                    ASSERT_TRUE(cornerRow) << "round " << round << " row " << y << " by " << d;
                }
            }
        }
        shapesDiffering += differs;
    }
    for (int longer = 0; longer < 2; ++longer)
        std::printf("%s: 1 px %d, 2 px %d, 3 px %d, more %d\n", longer ? "ours longer" : "theirs longer",
                    histogram[longer][1], histogram[longer][2], histogram[longer][3], histogram[longer][4]);
    std::printf("row ends differing by more than 1 px (corner rows): %zu; shapes differing: %zu of 10000\n",
                onCornerRows, shapesDiffering);
    EXPECT_LT(shapesDiffering, 2000u);
}

// Coverage of a white fill on opaque black, per pixel 0..255 from the red byte.
double summedCoverage(const os::Canvas& canvas)
{
    double sum = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            sum += double((at32(canvas, x, y) >> 16) & 0xFF) / 255.0;
    return sum;
}

// Cairo fills the same points into our own buffer, with pixel centres on whole
// coordinates.
void cairoFill(os::Canvas& canvas, const std::vector<Point>& points, cairo_antialias_t antialias, double border = 0)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32,
                                                                   canvas.width(), canvas.height(), canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr);
    if (border > 0) {
        cairo_set_line_width(cr, border);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

TEST(ConvexPeerTest, AntialiasedBodiesAgainstCairo)
{
    const int32_t size = 64;
    ConvexShapes shapes(0xFACADE, size);
    os::Canvas plain(os::format32, size, size), smooth(os::format32, size, size), peer(os::format32, size, size);
    plain.setPenColour(0xFFFFFF);
    smooth.setPenColour(0xFFFFFF);
    smooth.setSmoothing(0, 1, -1);
    double ourTotal = 0, peerTotal = 0, areaTotal = 0, worst = 0;
    int compared = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<Point> points = shapes.next(round % 2 ? 4 : 3);
        for (os::Canvas* canvas : {&plain, &smooth, &peer})
            canvas->fill(0xFF000000);
        drawBody(plain, points, 0);
        drawBody(smooth, points, 0xF);
        cairoFill(peer, points, CAIRO_ANTIALIAS_GRAY);
        // Every pixel the smooth fill paints solid is a pixel of the plain fill, and every
        // plain pixel away from the fringes is solid in both.
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                bool solid = (at32(smooth, x, y) & 0xFFFFFF) == 0xFFFFFF;
                if (solid) {
                    ASSERT_NE(at32(plain, x, y) & 0xFFFFFF, 0u) << "round " << round << " at " << x << "," << y;
                }
                bool interior = x > 0 && y > 0 && x + 1 < size && y + 1 < size;
                for (int32_t dy = -1; interior && dy <= 1; ++dy)
                    for (int32_t dx = -1; interior && dx <= 1; ++dx)
                        interior = (at32(plain, x + dx, y + dy) & 0xFFFFFF) != 0;
                if (interior) {
                    ASSERT_TRUE(solid) << "round " << round << " at " << x << "," << y;
                }
            }
        }
        // The body fills every pixel whose centre lies on or within half a pixel of a side
        // (the square 0..10 fills 121 pixels), so the reference is cairo's fill with that
        // half-pixel border: a one-pixel stroke over the fill.
        double ours = summedCoverage(smooth), area = summedCoverage(peer);
        peer.fill(0xFF000000);
        cairoFill(peer, points, CAIRO_ANTIALIAS_GRAY, 1.0);
        double theirs = summedCoverage(peer);
        ourTotal += ours;
        peerTotal += theirs;
        areaTotal += area;
        // Thin slivers part further: the border is half a pixel along a side's major axis
        // here and across the side in cairo's stroke.
        if (theirs >= 400) {
            EXPECT_NEAR(ours, theirs, theirs * 0.05) << "round " << round;
            worst = std::max(worst, std::abs(ours - theirs) / theirs);
            ++compared;
        }
    }
    EXPECT_NEAR(ourTotal, peerTotal, peerTotal * 0.05);
    EXPECT_GT(compared, 500);
    std::printf("anti-aliased coverage over 2000 shapes: ours %.0f, cairo with the border %.0f (ratio %.4f), cairo's "
                "fill alone %.0f (ratio %.4f); worst shape of 400 px or more %.3f\n",
                ourTotal, peerTotal, ourTotal / peerTotal, areaTotal, ourTotal / areaTotal, worst);
}

}  // namespace convex_peer_test
