#include "gfx/shapes/PolygonScanFill.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"

#include <cairo.h>
#include <pixman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using gfx::Point;

constexpr uint32_t ink = 0x00FF00FF;

std::vector<std::string> fillRows(int32_t width, int32_t height, const std::vector<Point>& polygon,
                                  bool* result = nullptr)
{
    os::Canvas canvas(os::format32, width, height);
    canvas.fill(0);
    bool drawn = gfx::fillPolygonSolid32(canvas, polygon.data(), int32_t(polygon.size()), ink);
    if (result)
        *result = drawn;
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x)
            row += canvas.row(y)[x] == ink ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(PolygonScanFillTest, HandCheckedShapes)
{
    struct Case {
        const char* name;
        std::vector<Point> polygon;
        std::vector<std::string> rows;
    } cases[] = {
        {"square covers its outline and inside",
         {{1, 1}, {4, 1}, {4, 4}, {1, 4}},
         {"......", ".####.", ".####.", ".####.", ".####.", "......"}},
        {"the other way round paints the same",
         {{1, 4}, {4, 4}, {4, 1}, {1, 1}},
         {"......", ".####.", ".####.", ".####.", ".####.", "......"}},
        {"bow-tie",
         {{0, 0}, {6, 4}, {6, 0}, {0, 4}},
         {"#.....#", "###.###", "#######", "###.###", "#.....#", "......."}},
        {"points on one row paint their traced boundary",
         {{1, 2}, {5, 2}, {3, 2}},
         {".......", ".......", ".#####.", ".......", ".......", "......."}},
        {"a comb: more than four runs a row",
         {{0, 0}, {1, 0}, {1, 3}, {4, 3}, {4, 0}, {5, 0}, {5, 3}, {8, 3}, {8, 0}, {9, 0}, {9, 3}, {12, 3}, {12, 0},
          {13, 0}, {13, 5}, {0, 5}},
         {"##..##..##..##.", "##..##..##..##.", "##..##..##..##.", "##############.", "##############.",
          "##############.", "..............."}},
    };
    for (const Case& c : cases) {
        int32_t width = int32_t(c.rows[0].size()), height = int32_t(c.rows.size());
        EXPECT_EQ(fillRows(width, height, c.polygon), c.rows) << c.name;
    }
}

TEST(PolygonScanFillTest, RectangleElevenByEleven)
{
    auto rows = fillRows(16, 16, {{2, 3}, {12, 3}, {12, 13}, {2, 13}});
    int32_t filled = 0;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            bool in = x >= 2 && x <= 12 && y >= 3 && y <= 13;
            EXPECT_EQ(rows[size_t(y)][size_t(x)] == '#', in) << x << "," << y;
            filled += rows[size_t(y)][size_t(x)] == '#';
        }
    }
    EXPECT_EQ(filled, 121);
}

TEST(PolygonScanFillTest, PentagramLeavesItsCentreOpen)
{
    std::vector<Point> star;
    for (int k = 0; k < 5; ++k) {
        double angle = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back(Point{int32_t(std::lround(40 + 38 * std::cos(angle))), int32_t(std::lround(40 + 38 * std::sin(angle)))});
    }
    auto rows = fillRows(80, 80, star);
    EXPECT_EQ(rows[40][40], '.');
    EXPECT_EQ(rows[37][44], '.');
    EXPECT_EQ(rows[10][40], '#');  // the top point
    EXPECT_EQ(rows[28][10], '#');  // the left arm
}

TEST(PolygonScanFillTest, NothingOrNothingBeyondTheBitmap)
{
    bool result = true;
    std::vector<std::string> empty(8, std::string(8, '.'));
    // Beyond the clip, or touching it only along its left or top edge.
    EXPECT_EQ(fillRows(8, 8, {{-5, 1}, {0, 1}, {0, 5}, {-5, 5}}, &result), empty);
    EXPECT_FALSE(result);
    EXPECT_EQ(fillRows(8, 8, {{1, -5}, {5, -5}, {5, 0}}, &result), empty);
    EXPECT_FALSE(result);
    EXPECT_EQ(fillRows(8, 8, {}, &result), empty);
    EXPECT_FALSE(result);
    // One point or coincident points: true, nothing drawn.
    EXPECT_EQ(fillRows(8, 8, {{3, 3}}, &result), empty);
    EXPECT_TRUE(result);
    EXPECT_EQ(fillRows(8, 8, {{3, 3}, {3, 3}, {3, 3}}, &result), empty);
    // Far vertices are clipped first; the bitmap is filled and nothing outside is written.
    std::vector<std::string> full(8, std::string(8, '#'));
    EXPECT_EQ(fillRows(8, 8, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}, &result),
              full);
    EXPECT_TRUE(result);
    EXPECT_EQ(fillRows(8, 8, {{-1000000, 4}, {1000000, -1000000}, {1000000, 1000000}}, &result)[4], std::string(8, '#'));
}

// The polygon's even-odd area sampled at pixel centres, from pixman rasterising each
// triangle of a fan from the first vertex without anti-aliasing: a centre lies inside
// when an odd number of fan triangles holds it. The polygon is shifted by a tiny offset
// so that no centre lies on any edge or fan diagonal.
std::vector<uint8_t> pixmanEvenOdd(int32_t width, int32_t height, const std::vector<Point>& polygon)
{
    std::vector<uint8_t> parity(size_t(width * height), 0);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1, width, height, nullptr, 0);
    auto fixedPoint = [](const Point& p) {
        return pixman_point_fixed_t{pixman_int_to_fixed(p.x) + pixman_fixed_1 / 2 + 1,
                                    pixman_int_to_fixed(p.y) + pixman_fixed_1 / 2 + 251};
    };
    for (size_t i = 1; i + 1 < polygon.size(); ++i) {
        uint32_t* bits = pixman_image_get_data(image);
        int stride = pixman_image_get_stride(image);
        std::fill(reinterpret_cast<uint8_t*>(bits), reinterpret_cast<uint8_t*>(bits) + stride * height, 0);
        pixman_triangle_t triangle{fixedPoint(polygon[0]), fixedPoint(polygon[i]), fixedPoint(polygon[i + 1])};
        pixman_add_triangles(image, 0, 0, 1, &triangle);
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(bits) + stride * y);
            for (int32_t x = 0; x < width; ++x)
                parity[size_t(y * width + x)] ^= (row[x >> 5] >> (x & 31)) & 1;
        }
    }
    pixman_image_unref(image);
    return parity;
}

double distanceToOutline(const std::vector<Point>& polygon, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        double ax = polygon[j].x, ay = polygon[j].y, cx = polygon[i].x - ax, cy = polygon[i].y - ay;
        double c2 = cx * cx + cy * cy;
        double t = c2 > 0 ? std::clamp(((x - ax) * cx + (y - ay) * cy) / c2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + t * cx - x, ay + t * cy - y));
    }
    return best;
}

// 1,000 random polygons of 3-50 points, self-intersecting ones included: the centre-sampled
// even-odd fill lies inside ours, and ours adds nothing beyond a pixel from the outline.
// Polygons reaching past the bitmap go through the clipper, whose truncated intersections
// may move the outline by a pixel there.
TEST(PolygonScanFillTest, AgreesWithPixmanEvenOdd)
{
    const int32_t size = 64;
    std::mt19937 random(2024);
    std::uniform_int_distribution<int32_t> points(3, 50), inside(0, size - 1), beyond(-40, size + 40);
    for (int iteration = 0; iteration < 1000; ++iteration) {
        bool far = iteration % 4 == 3;
        std::vector<Point> polygon(size_t(points(random)));
        for (Point& p : polygon)
            p = far ? Point{beyond(random), beyond(random)} : Point{inside(random), inside(random)};
        auto ours = fillRows(size, size, polygon);
        auto reference = pixmanEvenOdd(size, size, polygon);
        double slack = far ? 2.0 : 1.0;
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                bool mine = ours[size_t(y)][size_t(x)] == '#';
                bool theirs = reference[size_t(y * size + x)] != 0;
                if (mine == theirs)
                    continue;
                double distance = distanceToOutline(polygon, x, y);
                if (!far && !mine) {
                    // A run keeps only where the boundary came into its row and where it
                    // left: where the outline doubles back along a row at a vertex, the
                    // sliver between its two edges stays unpainted.
                    bool vertexRow = std::any_of(polygon.begin(), polygon.end(), [&](const Point& p) { return p.y == y; });
                    ASSERT_TRUE(vertexRow) << "iteration " << iteration << ": pixman fills " << x << "," << y
                                           << " and we do not";
                }
                ASSERT_LE(distance, slack) << "iteration " << iteration << " at " << x << "," << y
                                           << (mine ? " ours only" : " pixman only");
            }
        }
    }
}

// Every pixel of every edge's line belongs to the fill, on rows without a vertex (where
// the outline doubles back along its row a run keeps only its two ends). Catches rows whose
// runs overlap, such as a steep edge crossing the row inside a shallow edge's run.
TEST(PolygonScanFillTest, EdgePixelsAlwaysPainted)
{
    const int32_t size = 48;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> points(3, 30), coord(0, size - 1);
    for (int iteration = 0; iteration < 500; ++iteration) {
        std::vector<Point> polygon(size_t(points(random)));
        for (Point& p : polygon)
            p = Point{coord(random), coord(random)};
        auto rows = fillRows(size, size, polygon);
        for (size_t i = 0; i < polygon.size(); ++i) {
            Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            int32_t x = a.x, y = a.y;
            gfx::BresenhamStepper stepper;
            stepper.init(b.x - a.x, b.y - a.y, &x, &y);
            do {
                ASSERT_EQ(rows[size_t(y)][size_t(x)], '#') << "iteration " << iteration << " edge " << i << " at " << x
                                                           << "," << y;
            } while (stepper.step());
        }
    }
}

// A boundary that turns within a row (a vertex at the row's end) paints the row out to the
// vertex, not only between where it entered and left the row.
TEST(PolygonScanFillTest, RowsReachTheirTurningVertices)
{
    auto rows = fillRows(44, 10, {{0, 7}, {26, 2}, {40, 4}});
    EXPECT_EQ(rows[7].substr(0, 8), "#######.");
    // A spike along a row and back paints its whole length.
    rows = fillRows(30, 10, {{2, 2}, {12, 2}, {12, 8}, {6, 5}, {25, 5}, {6, 6}, {2, 8}});
    EXPECT_EQ(rows[5][24], '#');
    EXPECT_EQ(rows[5][25], '#');
}

std::string maskRows(const gfx::CoverageMask& mask, int32_t width, int32_t height)
{
    std::string out;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            out += mask.isSet(x, y) ? '1' : '.';
        out += '/';
    }
    return out;
}

std::string pixelRows(const os::Canvas& canvas)
{
    std::string out;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t v = canvas.row(y)[x];
            out += v == 0 ? '.' : v == canvas.convertColour(0xFF0000) ? 'r' : v == canvas.convertColour(0x0000FF) ? 'b' : '?';
        }
        out += '/';
    }
    return out;
}

// Modes 1 -> 2 -> 4 -> 2 over two overlapping squares and a bar.
TEST(PolygonScanFillTest, FillModeSequence)
{
    os::Canvas canvas(os::format32, 6, 4);
    canvas.fill(0);
    const std::vector<Point> left{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<Point> right{{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    const std::vector<Point> bar{{0, 1}, {5, 1}, {5, 2}, {0, 2}};
    canvas.setMaskMode(1);
    canvas.clearMask();
    ASSERT_TRUE(canvas.fillPolygon(left.data(), 4, 0xFF0000));
    ASSERT_TRUE(canvas.fillPolygon(right.data(), 4, 0xFF0000));
    // The first mask holds the union; the second only what the second square newly claimed.
    EXPECT_EQ(maskRows(canvas.coverageMask1(), 6, 4), "111.../11111./11111./.1111./");
    EXPECT_EQ(maskRows(canvas.coverageMask2(), 6, 4), "....../...11./...11./.1111./");
    canvas.setMaskMode(2);
    ASSERT_TRUE(canvas.fillPolygon(bar.data(), 4, 0x0000FF));
    EXPECT_EQ(pixelRows(canvas), "rrr.../rrrrrb/rrrrrb/.rrrr./");
    // A two-point polygon: its line, with the pixels' bits cleared.
    canvas.setMaskMode(4);
    const std::vector<Point> column{{1, 0}, {1, 3}};
    ASSERT_TRUE(canvas.fillPolygon(column.data(), 2, 0x0000FF));
    EXPECT_EQ(maskRows(canvas.coverageMask1(), 6, 4), "1.1.../1.111./1.111./..111./");
    EXPECT_EQ(pixelRows(canvas), "rbr.../rbrrrb/rbrrrb/.brrr./");
    canvas.setMaskMode(2);
    ASSERT_TRUE(canvas.fillPolygon(bar.data(), 4, 0xFF0000));
    EXPECT_EQ(pixelRows(canvas), "rbr.../rrrrrr/rrrrrr/.brrr./");
}

// The spans a fill hands its writer, recorded and then marked alone through the mode 1
// writer's mask work, give the masks that the mode 1 fill itself leaves after every polygon,
// and painted plainly the fill's pixels; the mask work writes no pixel.
TEST(PolygonScanFillTest, RecordedSpansMarkedAloneGiveTheModeOneMasks)
{
    constexpr int32_t width = 70, height = 50;
    std::mt19937 random(11);
    os::Canvas filled(os::format32, width, height), marked(os::format32, width, height);
    filled.fill(0);
    marked.fill(0);
    filled.setMaskMode(1);
    marked.setMaskMode(1);
    filled.setClipRect(gfx::Rect{3, 2, 66, 47});
    marked.setClipRect(gfx::Rect{3, 2, 66, 47});
    for (int32_t round = 0; round < 300; ++round) {
        // Jagged blobs, some across the clip and the bitmap's edges, now and then one point
        // or a flat line.
        const int32_t n = 1 + int32_t(random() % 24), cx = int32_t(random() % 90) - 10,
                      cy = int32_t(random() % 70) - 10, r = 1 + int32_t(random() % 30);
        std::vector<Point> polygon;
        for (int32_t k = 0; k < n; ++k) {
            const double angle = 2 * M_PI * k / n, d = r * (0.3 + 0.7 * double(random() % 100) / 100);
            polygon.push_back(Point{cx + int32_t(std::lround(d * std::cos(angle))),
                                    round % 17 == 0 ? cy : cy + int32_t(std::lround(d * std::sin(angle)))});
        }
        filled.fillPolygon(polygon.data(), n, 0xFF0000);

        std::vector<gfx::WrittenSpan> spans;
        gfx::RecordingSpanWriter recorder{spans};
        gfx::PolygonScanFill(marked, polygon.data(), n, recorder);
        os::Canvas::zeroMask(marked.coverageMask2());
        gfx::MarkingSpanWriter<gfx::Format32> writer{marked, 0};
        os::Canvas painted(os::format32, width, height);
        painted.fill(0);
        for (const gfx::WrittenSpan& span : spans) {
            ASSERT_LT(span.x1, span.x2);
            if (span.x2 - span.x1 == 1)
                writer.markPixel(span.x1, span.y);
            else
                writer.markSpan(span.x1, span.x2, span.y);
            for (int32_t x = span.x1; x < span.x2; ++x)
                painted.row(span.y)[x] = painted.convertColour(0xFF0000);
        }
        ASSERT_EQ(maskRows(marked.coverageMask1(), width, height), maskRows(filled.coverageMask1(), width, height))
            << "round " << round;
        ASSERT_EQ(maskRows(marked.coverageMask2(), width, height), maskRows(filled.coverageMask2(), width, height))
            << "round " << round;
        // The fill's pixels of this polygon alone are those of a fresh canvas filled with it.
        os::Canvas alone(os::format32, width, height);
        alone.fill(0);
        alone.setClipRect(gfx::Rect{3, 2, 66, 47});
        alone.fillPolygon(polygon.data(), n, 0xFF0000);
        ASSERT_EQ(pixelRows(painted), pixelRows(alone)) << "round " << round;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(marked.row(y)[x], 0u) << x << "," << y;
    }
}

TEST(PolygonScanFillTest, UnknownModesAndFormatsDrawNothing)
{
    const std::vector<Point> square{{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    for (uint32_t mode : {3u, 5u, uint32_t(-1)}) {
        os::Canvas canvas(os::format32, 4, 4);
        canvas.fill(0);
        canvas.setMaskMode(mode);
        EXPECT_FALSE(canvas.fillPolygon(square.data(), 4, 0xFF0000)) << mode;
        EXPECT_EQ(pixelRows(canvas), "..../..../..../..../") << mode;
    }
}

// Many points, many runs a row and zig-zags across the clip: no write outside the
// clip (a second canvas row of guard pixels stays blank) and the fill still ends.
TEST(PolygonScanFillTest, LargeAndAwkwardInput)
{
    os::Canvas canvas(os::format32, 40, 30);
    canvas.fill(0);
    canvas.setClipRect(gfx::Rect{2, 3, 38, 27});
    std::vector<Point> zigzag;
    for (int32_t i = 0; i < 1000000; ++i)
        zigzag.push_back(Point{(i % 2) ? -5000 : 5000, 4 + (i % 20)});
    EXPECT_TRUE(canvas.fillPolygon(zigzag.data(), int32_t(zigzag.size()), 0xFF0000));
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> coord(0, 29);
    std::vector<Point> scribble(100000);
    for (Point& p : scribble)
        p = Point{coord(random), coord(random)};
    EXPECT_TRUE(canvas.fillPolygon(scribble.data(), int32_t(scribble.size()), 0x0000FF));
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            if (x < 2 || x >= 38 || y < 3 || y >= 27) {
                ASSERT_EQ(canvas.row(y)[x], 0u) << x << "," << y;
            }
        }
    }
    // The zig-zag's rows are filled edge to edge inside the clip.
    EXPECT_NE(canvas.row(10)[2], 0u);
    EXPECT_NE(canvas.row(10)[37], 0u);
}

// The 16-bit bodies paint the same pixels as the 32-bit one.
TEST(PolygonScanFillTest, SixteenBitFormatsPaintTheSamePixels)
{
    const std::vector<Point> polygon{{3, 1}, {17, 6}, {9, 8}, {12, 14}, {1, 12}, {6, 7}};
    os::Canvas wide(os::format32, 20, 16);
    wide.fill(0);
    ASSERT_TRUE(wide.fillPolygon(polygon.data(), int32_t(polygon.size()), 0xFF0000));
    for (os::PixelFormat format : {os::format565, os::format555}) {
        os::Canvas narrow(format, 20, 16);
        narrow.fill(0);
        ASSERT_TRUE(narrow.fillPolygon(polygon.data(), int32_t(polygon.size()), 0xFF0000));
        for (int32_t y = 0; y < 16; ++y) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(narrow.bitmap().rowBytes(y));
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(row[x] == uint16_t(narrow.convertColour(0xFF0000)), wide.row(y)[x] != 0) << x << "," << y;
        }
    }
}

// cairo's even-odd fill without anti-aliasing, sampled at pixel centres, within the clip.
// cairo keeps coordinates in 1/256 pixel, so centres this close to an edge are left out of
// the comparison: there its rounding, not the fill's, decides.
constexpr double cairoPrecision = 1.0 / 64;

std::vector<uint8_t> cairoEvenOdd(int32_t width, int32_t height, const gfx::Rect& clip, const std::vector<Point>& polygon)
{
    std::vector<uint32_t> pixels(size_t(width * height), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, clip.minX, clip.minY, clip.maxX - clip.minX, clip.maxY - clip.minY);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 1, 1, 1);
    const double dx = 0.5, dy = 0.5;
    cairo_move_to(cr, polygon[0].x + dx, polygon[0].y + dy);
    for (size_t i = 1; i < polygon.size(); ++i)
        cairo_line_to(cr, polygon[i].x + dx, polygon[i].y + dy);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    std::vector<uint8_t> inside(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        inside[i] = pixels[i] != 0;
    return inside;
}

// The convex hull of the points (Andrew's monotone chain; collinear points dropped).
std::vector<Point> convexHull(std::vector<Point> points)
{
    std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](Point o, Point a, Point b) {
        return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = hull.size();
        for (const Point& p : points) {
            while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0)
                hull.pop_back();
            hull.push_back(p);
        }
        hull.pop_back();
        std::reverse(points.begin(), points.end());
    }
    return hull;
}

// Convex polygons reaching past the clip's right and bottom edges, inside and beyond the
// bitmap: every pixel whose centre cairo finds inside, within the clip, is ours (the clip's
// last column and row included), and nothing outside the clip is written. (Crossing
// polygons are left to the pixman comparison: cairo's rasteriser without anti-aliasing
// rounds the spans between crossing edges its own way.)
TEST(PolygonScanFillTest, PixelsAtTheClipEdgesAgreeWithCairo)
{
    struct Case {
        const char* what;
        gfx::Rect clip;
        int32_t minX, maxX, minY, maxY;
    };
    const int32_t size = 64;
    const Case cases[] = {
        {"past the right edge", {0, 0, size, size}, 0, 100, 0, size - 1},
        {"past the bottom edge", {0, 0, size, size}, 0, size - 1, 0, 100},
        {"past every edge", {0, 0, size, size}, -60, 124, -60, 124},
        {"past a clip inside the bitmap", {8, 8, 40, 48}, -20, 80, -20, 80},
        {"thousands of pixels beyond", {0, 0, size, size}, -3000, 3000, -3000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(56);
        std::uniform_int_distribution<int32_t> xs(c.minX, c.maxX), ys(c.minY, c.maxY), corners(3, 8);
        int32_t lost = 0, outside = 0, compared = 0;
        for (int k = 0; k < 300; ++k) {
            std::vector<Point> points(size_t(corners(random)));
            for (Point& p : points)
                p = {xs(random), ys(random)};
            const std::vector<Point> polygon = convexHull(points);
            if (polygon.size() < 3)
                continue;
            ++compared;
            os::Canvas canvas(os::format32, size, size);
            canvas.fill(0);
            canvas.setClipRect(c.clip);
            gfx::fillPolygonSolid32(canvas, polygon.data(), int32_t(polygon.size()), ink);
            const std::vector<uint8_t> peer = cairoEvenOdd(size, size, c.clip, polygon);
            for (int32_t y = 0; y < size; ++y) {
                for (int32_t x = 0; x < size; ++x) {
                    const bool ours = canvas.row(y)[x] == ink;
                    if (!gfx::Rect::containsHalfOpen(c.clip, {x, y}))
                        outside += ours;
                    else if (peer[size_t(y * size + x)] && !ours &&
                             distanceToOutline(polygon, x, y) > cairoPrecision && lost++ == 0)
                        ADD_FAILURE() << "first lost pixel " << x << "," << y << " of polygon " << k;
                }
            }
        }
        EXPECT_GT(compared, 250);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(outside, 0);
    }
}

// A clip changes no pixel inside it: spiky polygons reaching across a clip inside the
// bitmap paint there exactly what they paint unclipped (their points are within reach, so
// both fills trace the same edges), and nothing outside. Rows with many runs beyond the
// clip's right edge are among them: the inside up to the clip's edge must still be painted.
// (A shape whose box only touches the clip's first column or row, its last pixels there, is
// not drawn at all: the box test leaves the clip's edges out.)
TEST(PolygonScanFillTest, ClipKeepsTheUnclippedPixelsInside)
{
    const int32_t width = 96, height = 80;
    const gfx::Rect clip{20, 12, 61, 57};
    std::mt19937 random(58);
    std::uniform_int_distribution<int32_t> corners(3, 120), cx(0, width), cy(0, height), radius(6, 60);
    std::uniform_real_distribution<double> wobble(0.1, 1.0);
    for (int k = 0; k < 400; ++k) {
        std::vector<Point> polygon(size_t(corners(random)));
        const int32_t x0 = cx(random), y0 = cy(random), r = radius(random);
        for (size_t i = 0; i < polygon.size(); ++i) {
            const double angle = 2 * M_PI * double(i) / double(polygon.size()), d = r * wobble(random);
            polygon[i] = {x0 + int32_t(std::lround(d * std::cos(angle))), y0 + int32_t(std::lround(d * std::sin(angle)))};
        }
        int32_t maxX = INT32_MIN, maxY = INT32_MIN;
        for (const Point& p : polygon) {
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if (maxX == clip.minX || maxY == clip.minY)
            continue;
        os::Canvas whole(os::format32, width, height), clipped(os::format32, width, height);
        whole.fill(0);
        clipped.fill(0);
        clipped.setClipRect(clip);
        gfx::fillPolygonSolid32(whole, polygon.data(), int32_t(polygon.size()), ink);
        gfx::fillPolygonSolid32(clipped, polygon.data(), int32_t(polygon.size()), ink);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t expected = gfx::Rect::containsHalfOpen(clip, {x, y}) ? whole.row(y)[x] : 0u;
                ASSERT_EQ(clipped.row(y)[x], expected) << "polygon " << k << " at " << x << "," << y;
            }
        }
    }
}

// The order of a row's runs. Overlapping runs can chain into sets that the pairwise rule
// cannot order (each of three runs before the next); such rows must still come out as a
// rearrangement of their runs, whatever their length. Where the rule is an order, the row
// is sorted by it, runs it leaves equal in closing order.
namespace sorting {

using gfx::CrossingRun;

CrossingRun run(int16_t low, int16_t high, uint8_t enter, uint8_t leave = 0, uint16_t sequence = 0)
{
    CrossingRun r;
    r.xLow = low;
    r.xHigh = high;
    r.flagEnter = enter;
    r.flagLeave = leave;
    r.sequence = sequence;
    return r;
}

bool sameRun(const CrossingRun& a, const CrossingRun& b)
{
    return a.xLow == b.xLow && a.xHigh == b.xHigh && a.flagEnter == b.flagEnter && a.flagLeave == b.flagLeave &&
           a.sequence == b.sequence;
}

// The rule is an order of the set: irreflexive, transitive, and its "neither before"
// transitive too.
bool ruleOrders(const std::vector<CrossingRun>& runs)
{
    const size_t n = runs.size();
    // The rule asked once per pair: the walk over every triple reads it many times.
    std::vector<char> table(n * n);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            table[a * n + b] = gfx::crossingRunBefore(runs[a], runs[b]);
    auto before = [&](size_t a, size_t b) { return table[a * n + b] != 0; };
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            for (size_t c = 0; c < n; ++c) {
                if (before(a, b) && before(b, c) && !before(a, c))
                    return false;
                const bool ab = !before(a, b) && !before(b, a), bc = !before(b, c) && !before(c, b);
                if (ab && bc && (before(a, c) || before(c, a)))
                    return false;
            }
    return true;
}

// The runs tagged with their closing index in the sequence field, so that order among equal
// runs shows.
std::vector<CrossingRun> tagged(std::vector<CrossingRun> runs)
{
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].sequence = uint16_t(i);
    return runs;
}

std::vector<CrossingRun> sorted(std::vector<CrossingRun> runs)
{
    gfx::CrossingTable table;
    EXPECT_TRUE(table.sortRow(runs.data(), uint32_t(runs.size())));
    return runs;
}

void expectRearrangement(const std::vector<CrossingRun>& input, const std::vector<CrossingRun>& output)
{
    ASSERT_EQ(input.size(), output.size());
    std::vector<bool> used(input.size());
    for (const CrossingRun& r : output) {
        size_t i = 0;
        while (i < input.size() && (used[i] || !sameRun(input[i], r)))
            ++i;
        ASSERT_LT(i, input.size()) << "a run came out that did not go in";
        used[i] = true;
    }
}

void expectSortedByRule(const std::vector<CrossingRun>& output)
{
    for (size_t i = 0; i < output.size(); ++i)
        for (size_t j = i + 1; j < output.size(); ++j) {
            ASSERT_FALSE(gfx::crossingRunBefore(output[j], output[i])) << "runs " << i << " and " << j;
            if (!gfx::crossingRunBefore(output[i], output[j])) {
                ASSERT_LT(output[i].sequence, output[j].sequence) << "equal runs " << i << " and " << j;
            }
        }
}

}  // namespace sorting

TEST(PolygonScanFillTest, RowRunsSortWhereverTheRuleFailsToOrderThem)
{
    using namespace sorting;
    // [0,2] enter 1 overlaps [1,5] enter 0, which overlaps [4,6] enter 1... each before the
    // next by its overlap, the first before the third by position: no order.
    const std::vector<CrossingRun> cycle = {run(0, 2, 1), run(1, 5, 0), run(4, 6, 1), run(5, 9, 0)};
    ASSERT_FALSE(ruleOrders(cycle));
    for (size_t copies : {1u, 3u, 5u, 12u, 40u}) {
        SCOPED_TRACE(copies);
        std::vector<CrossingRun> row;
        for (size_t c = 0; c < copies; ++c)
            for (const CrossingRun& r : cycle)
                row.push_back(run(int16_t(r.xLow + 3 * int32_t(c % 7)), int16_t(r.xHigh + 3 * int32_t(c % 7)),
                                  r.flagEnter, uint8_t(c & 1), uint16_t(c)));
        expectRearrangement(row, sorted(row));
    }
}

TEST(PolygonScanFillTest, RowRunsSortByTheRuleWhereItOrdersThem)
{
    using namespace sorting;
    struct Case {
        const char* what;
        std::vector<CrossingRun> runs;
        std::vector<int16_t> lows;
    };
    const Case cases[] = {
        {"apart, by position", {run(9, 9, 1), run(0, 2, 0), run(4, 6, 1)}, {0, 4, 9}},
        {"overlapping: entering 0 first", {run(0, 6, 1), run(3, 4, 0), run(10, 11, 0)}, {3, 0, 10}},
        {"a chain that the rule orders", {run(3, 10, 1), run(0, 5, 0), run(7, 12, 0)}, {0, 7, 3}},
        {"overlapping alike stay in closing order", {run(5, 9, 0), run(2, 6, 0), run(0, 1, 1)}, {0, 5, 2}},
        {"right to left, touching but apart", {run(8, 9, 1), run(5, 7, 0), run(3, 4, 1), run(0, 2, 0)}, {0, 3, 5, 8}},
        {"right to left until the last overlaps",
         {run(8, 9, 1), run(5, 7, 1), run(3, 4, 1), run(4, 6, 0)},
         {4, 3, 5, 8}},
        {"left to right twice, the second wholly left of the first",
         {run(10, 11, 1), run(14, 15, 0), run(20, 22, 1), run(0, 2, 0), run(5, 7, 1)},
         {0, 5, 10, 14, 20}},
        {"left to right twice, the second ending on the first's first pixel",
         {run(10, 11, 0), run(14, 15, 0), run(0, 2, 0), run(5, 10, 1)},
         {0, 10, 5, 14}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ruleOrders(c.runs)) << c.what;
        const std::vector<CrossingRun> out = sorted(tagged(c.runs));
        std::vector<int16_t> lows;
        for (const CrossingRun& r : out)
            lows.push_back(r.xLow);
        EXPECT_EQ(lows, c.lows) << c.what;
    }
    // Random rows short and long (sorted by insertion alone up to 16 runs, in groups beyond),
    // of runs over a few pixels (many overlaps) and a wide span (few): every row comes out a
    // rearrangement of its runs, and every row the rule orders sorted by it and stable.
    std::mt19937 random(5857);
    int32_t ordered = 0;
    for (int k = 0; k < 1000; ++k) {
        const int32_t count = 3 + int32_t(random() % 40), span = k % 2 ? 40 : 400;
        std::vector<CrossingRun> row;
        if (k % 3 == 0) {
            // Right to left, each run left of the one before or sharing its left pixel; in
            // every other such row the last few anywhere.
            int32_t right = 300;
            const int32_t leftwards = k % 2 ? count : count - 3;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t width = int32_t(random() % 4);
                const int32_t high = i < leftwards ? right - int32_t(random() % 4) : right + int32_t(random() % 20);
                row.push_back(run(int16_t(high - width), int16_t(high), uint8_t(random() & 1)));
                right = high - width;
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const int16_t low = int16_t(int32_t(random() % uint32_t(span)) - span / 2);
                row.push_back(run(low, int16_t(low + int32_t(random() % 4)), uint8_t(random() & 1)));
            }
        }
        row = tagged(row);
        const std::vector<CrossingRun> out = sorted(row);
        expectRearrangement(row, out);
        if (!ruleOrders(row))
            continue;
        ++ordered;
        expectSortedByRule(out);
    }
    EXPECT_GT(ordered, 100);
    // Left to right along one side, then along the other further left, each run apart from
    // the next: in every other row the second stretch's last run reaches into the first
    // stretch's first, so the stretches may not simply change places.
    for (int k = 0; k < 200; ++k) {
        const int32_t count = 3 + int32_t(random() % 30), second = 1 + int32_t(random() % uint32_t(count - 1));
        std::vector<CrossingRun> row;
        int32_t left = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (i == second)
                left = -4 * count;
            const int32_t low = left + 1 + int32_t(random() % 3), high = low + int32_t(random() % 3);
            row.push_back(run(int16_t(low), int16_t(high), uint8_t(random() & 1)));
            left = high;
        }
        if (k % 2)
            row.back().xHigh = int16_t(row[0].xLow + int32_t(random() % 2));
        row = tagged(row);
        const std::vector<CrossingRun> out = sorted(row);
        expectRearrangement(row, out);
        if (ruleOrders(row))
            expectSortedByRule(out);
    }
    // Long chains of overlaps (a zig-zag across the clip makes thousands in a row): clusters
    // of runs that all share one pixel, the clusters apart. The rule orders such a row; it
    // comes out cluster by cluster, entering 0 first within each, stable.
    for (const int32_t perCluster : {600, 2500}) {
        std::vector<CrossingRun> row;
        for (int32_t i = 0; i < 3 * perCluster; ++i) {
            const int32_t centre = int32_t(random() % 3) * 100;
            row.push_back(run(int16_t(centre - int32_t(random() % 20)), int16_t(centre + int32_t(random() % 20)),
                uint8_t(random() & 1)));
        }
        row = tagged(row);
        const std::vector<CrossingRun> out = sorted(row);
        expectRearrangement(row, out);
        expectSortedByRule(out);
    }
}

// Spans of plain pixels: exactly x1..x2-1 take the value, whatever the span's length (every
// length up to two wide fills, where short spans are overlapping stores) and
// where it starts against the 4-byte pairs of 16-bit pixels.
template <typename Pixel>
void checkStoredSpans()
{
    constexpr int32_t width = 80;
    const Pixel value = Pixel(0x9AC35E71u), background = Pixel(0x11111111u);
    for (int32_t x1 : {0, 1, 2, 3, 5}) {
        for (int32_t length = 0; length <= 70; length += length < 34 ? 1 : 36) {
            alignas(8) Pixel row[width + 4];
            std::fill(row, row + width + 4, background);
            const int32_t x2 = std::min(x1 + length, width);
            gfx::storeSpan(row + 2, x1, x2, value);
            for (int32_t x = -2; x < width + 2; ++x)
                ASSERT_EQ(row[x + 2], x >= x1 && x < x2 ? value : background)
                    << sizeof(Pixel) * 8 << "-bit span " << x1 << ".." << x2 << " at " << x;
        }
    }
}

TEST(PolygonScanFillTest, StoredSpansCoverExactlyTheirPixels)
{
    checkStoredSpans<uint32_t>();
    checkStoredSpans<uint16_t>();
}

}  // namespace
