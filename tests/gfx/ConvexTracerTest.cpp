#include "gfx/convex/ConvexGeometry.h"
#include "gfx/convex/EdgeList.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;
using Pixels = std::set<std::pair<int32_t, int32_t>>;

const Rect bigClip{-1000, -1000, 1000, 1000};

struct Traced {
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table;
    uint8_t needsClip = 0;
};

// Builds and traces the edges of the points (clockwise, or reversed for the other winding)
// into a table sized to their rows.
void trace(Traced& out, const std::vector<Point>& points, bool reversed = false, const Rect& clip = bigClip)
{
    gfx::OutlineShape shape;
    shape.points = points.data();
    shape.count = uint32_t(points.size());
    gfx::EdgeList<gfx::ShapeEdge> list;
    list.shape = &shape;
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(points.data(), points.size(), minY, maxY);
    out.table.rows = &out.rows;
    out.table.cover(minY, maxY);
    gfx::buildEdgeList(list, clip, reversed);
    gfx::traceEdgeList(out.table, list);
    out.needsClip = shape.needsClip;
}

Pixels rowPixels(const Traced& traced)
{
    Pixels pixels;
    for (size_t i = 0; i < traced.rows.size(); ++i)
        for (int32_t x = traced.rows[i].left.x; x <= traced.rows[i].right.x; ++x)
            pixels.insert({x, traced.table.firstRow + int32_t(i)});
    return pixels;
}

// Traces one edge alone into a table of its rows.
std::vector<int32_t> traceOne(Point from, Point to, bool& right)
{
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table;
    table.rows = &rows;
    table.cover(std::min(from.y, to.y), std::max(from.y, to.y));
    for (gfx::ScanRow& row : rows)
        row.left.x = row.right.x = -999;
    gfx::ShapeEdge edge;
    edge.setUp(&from, &to);
    gfx::traceScanEdge(table, edge);
    right = to.y > from.y;
    std::vector<int32_t> xs;
    for (const gfx::ScanRow& row : rows)
        xs.push_back(right ? row.right.x : row.left.x);
    return xs;
}

TEST(ConvexTracerTest, OneEdgePerOctant)
{
    struct Case {
        Point from, to;
        bool right;
        std::vector<int32_t> xs; // by row, top first
    };
    const Case cases[] = {
        {{0, 0}, {3, 7}, true, {0, 0, 1, 1, 2, 2, 3, 3}},   // steep down-right
        {{3, 7}, {0, 0}, false, {0, 0, 1, 1, 2, 2, 3, 3}},  // steep up-left
        {{0, 0}, {8, 3}, true, {1, 3, 6, 8}},               // flat down-right: end of each run
        {{8, 3}, {0, 0}, false, {0, 2, 5, 7}},              // flat up-left: start of each run
        {{8, 0}, {0, 3}, true, {8, 6, 4, 1}},               // flat down-left: largest of each run
        {{0, 3}, {8, 0}, false, {7, 4, 2, 0}},              // flat up-right: smallest of each run
        {{5, 0}, {5, 4}, true, {5, 5, 5, 5, 5}},            // vertical
        {{0, 0}, {3, 3}, true, {0, 1, 2, 3}},               // 45 degrees is steep
        {{0, 0}, {-3, 2}, true, {0, -1, -3}},
    };
    for (const Case& c : cases) {
        bool right = false;
        EXPECT_EQ(traceOne(c.from, c.to, right), c.xs) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(right, c.right);
    }

    // A horizontal edge leaves its row alone.
    bool right = false;
    EXPECT_EQ(traceOne({0, 4}, {9, 4}, right), (std::vector<int32_t>{-999}));
}

TEST(ConvexTracerTest, SquareFillsItsRowsBothEndsIncluded)
{
    Traced traced;
    trace(traced, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(traced.table.firstRow, 0);
    EXPECT_EQ(rowPixels(traced).size(), 121u);
    EXPECT_EQ(traced.needsClip, 0);

    // The same square given the other way round is traced reversed and fills the same.
    Traced back;
    std::vector<Point> ccw{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_FALSE(gfx::isClockwiseN(ccw.data(), ccw.size()));
    trace(back, ccw, true);
    EXPECT_EQ(rowPixels(back), rowPixels(traced));

    // Counter-clockwise edges traced forwards leave every row empty.
    Traced wrong;
    trace(wrong, ccw);
    EXPECT_TRUE(rowPixels(wrong).empty());
}

TEST(ConvexTracerTest, NeedsClipForAPointOnOrPastTheMaxima)
{
    const Rect clip{0, 0, 20, 20};
    struct Case {
        std::vector<Point> points;
        uint8_t needsClip;
    };
    const Case cases[] = {
        {{{0, 0}, {19, 0}, {19, 19}}, 0},
        {{{0, 0}, {20, 0}, {19, 19}}, 1},
        {{{0, 0}, {19, 0}, {19, 20}}, 1},
        {{{-1, 0}, {19, 0}, {19, 19}}, 1},
    };
    for (const Case& c : cases) {
        Traced traced;
        trace(traced, c.points, false, clip);
        EXPECT_EQ(traced.needsClip, c.needsClip);
    }
}

TEST(ConvexTracerTest, ReversedListRunsEachPointToThePrevious)
{
    const Point points[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    gfx::OutlineShape shape{points, 4};
    gfx::EdgeList<gfx::AntialiasedEdge> list;
    list.shape = &shape;
    gfx::buildEdgeListReversed(list, bigClip);
    ASSERT_EQ(list.count, 4u);
    EXPECT_EQ(list.edges[0].from, &points[0]);
    EXPECT_EQ(list.edges[0].to, &points[3]);
    EXPECT_EQ(list.edges[1].from, &points[1]);
    EXPECT_EQ(list.edges[1].to, &points[0]);
    EXPECT_EQ(list.edges[0].dy, 4);
    EXPECT_EQ(list.edges[0].yMajor, 1);
}

TEST(ConvexTracerTest, BadInputStaysInsideListAndTable)
{
    // More sides than the list holds: nothing is built, so nothing is traced.
    std::vector<Point> many;
    for (int i = 0; i < 64; ++i)
        many.push_back({i, i * i});
    gfx::OutlineShape shape{many.data(), uint32_t(many.size())};
    gfx::EdgeList<gfx::ShapeEdge> list;
    list.shape = &shape;
    gfx::buildEdgeList(list, bigClip);
    EXPECT_EQ(list.count, 0u);

    // A table sized for fewer rows than the edge crosses is written only where it has rows.
    std::vector<gfx::ScanRow> rows;
    gfx::ScanTable table{5, &rows};
    rows.resize(3);
    const Point from{0, 0}, to{0, 100};
    gfx::ShapeEdge edge;
    edge.setUp(&from, &to);
    gfx::traceScanEdge(table, edge);
    EXPECT_EQ(rows.size(), 3u);
    for (const gfx::ScanRow& row : rows)
        EXPECT_EQ(row.right.x, 0);

    // Points at the ends of the 16-bit row range, and a shape on one row, trace without fault.
    Traced edgeOfRange;
    trace(edgeOfRange, {{-32767, -32767}, {32767, -32767}, {32767, -32760}});
    EXPECT_EQ(edgeOfRange.rows.front().right.x, 32767);
    Traced flat;
    trace(flat, {{0, 3}, {5, 3}, {9, 3}});
    EXPECT_EQ(flat.rows.size(), 1u);
}

// Pixels whose centres a non-anti-aliased pixman fill of the points covers, with the
// points moved by half a pixel so that pixel centres sit on whole coordinates.
Pixels pixmanFill(const std::vector<Point>& points, const Rect& box)
{
    int32_t width = box.maxX - box.minX + 3, height = box.maxY - box.minY + 3;
    int32_t stride = ((width + 31) / 32) * 4;
    std::vector<uint32_t> bits(size_t(stride / 4) * size_t(height), 0);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1, width, height, bits.data(), stride);
    auto fixed = [](double value) { return pixman_double_to_fixed(value); };
    std::vector<pixman_triangle_t> triangles;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        auto corner = [&](const Point& p) {
            return pixman_point_fixed_t{fixed(p.x - box.minX + 1 + 0.5), fixed(p.y - box.minY + 1 + 0.5)};
        };
        triangles.push_back({corner(points[0]), corner(points[i]), corner(points[i + 1])});
    }
    pixman_add_triangles(image, 0, 0, int(triangles.size()), triangles.data());
    pixman_image_unref(image);
    Pixels pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word = bits[size_t(y) * size_t(stride / 4) + size_t(x / 32)];
            bool set = (word >> (x % 32)) & 1;
            if (set)
                pixels.insert({x + box.minX - 1, y + box.minY - 1});
        }
    return pixels;
}

// How far the pixel lies outside the convex clockwise shape, in pixels.
double outside(const std::vector<Point>& points, int32_t x, int32_t y)
{
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % points.size()];
        double dx = b.x - a.x, dy = b.y - a.y;
        double length = std::hypot(dx, dy);
        if (length == 0)
            continue;
        // With y down, the inside of a clockwise side lies where this product is positive.
        double distance = -(dx * (y - a.y) - dy * (x - a.x)) / length;
        worst = std::max(worst, distance);
    }
    return worst;
}

TEST(ConvexTracerTest, RandomConvexShapesAgreeWithPixman)
{
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int32_t> coordinate(-40, 40);
    int drawn = 0;
    for (int round = 0; round < 2000; ++round) {
        size_t count = round % 2 ? 4 : 3;
        std::vector<Point> points;
        for (size_t i = 0; i < count; ++i)
            points.push_back({coordinate(random), coordinate(random)});
        // Keep strictly convex shapes only, turned clockwise.
        bool convex = true;
        int sign = 0;
        for (size_t k = 0; k < count; ++k) {
            const Point& p = points[(k + count - 1) % count];
            const Point& q = points[k];
            const Point& r = points[(k + 1) % count];
            int64_t cross = int64_t(p.x - q.x) * (q.y - r.y) - int64_t(p.y - q.y) * (q.x - r.x);
            int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
            if (s == 0 || (sign != 0 && s != sign))
                convex = false;
            sign = s;
        }
        if (!convex)
            continue;
        bool clockwise = gfx::isClockwiseN(points.data(), points.size());
        Traced traced;
        trace(traced, points, !clockwise);
        if (!clockwise)
            points = std::vector<Point>(points.rbegin(), points.rend());
        Pixels ours = rowPixels(traced);
        Rect box;
        box = {points[0].x, points[0].y, points[0].x, points[0].y};
        for (const Point& p : points)
            Rect::extend(box, p);
        Pixels inside = pixmanFill(points, box);
        for (const auto& pixel : inside)
            ASSERT_TRUE(ours.count(pixel)) << "round " << round << ": pixman pixel " << pixel.first << "," << pixel.second << " missing";
        for (const auto& pixel : ours)
            ASSERT_LE(outside(points, pixel.first, pixel.second), 0.5 + 1e-9)
                << "round " << round << ": pixel " << pixel.first << "," << pixel.second;
        ++drawn;
    }
    EXPECT_GT(drawn, 500);
}

}  // namespace
