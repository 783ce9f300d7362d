#include "gfx/convex/OutlineEdges.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

using gfx::Point;

TEST(ConvexOutlineEdgeTest, AxisOffsetsOfSides)
{
    struct Case {
        Point to;
        uint32_t w;
        int32_t offX, offY;
    };
    const Case cases[] = {
        {{0, 10}, 3, 3, 0},               // isqrtRound(300 * 3 / 100)
        {{10, 10}, 2, 3, -3},             // isqrtRound(8), rounded up
        {{10, 10}, 20, 28, -28},          // L = isqrtRound(200) = 14, 14 * 20 / 10
        {{10, 0}, 5, 0, -5},              // horizontal: no offX
        {{-10, 0}, 5, 0, 5},
        {{0, -10}, 17, -17, 0},
        {{10, 10}, 0, 0, 0},              // not outlined
        {{2900, 2900}, 16, 23, -23},      // thin-outline products past 32 bits: 16 * sqrt(2)
        {{46341, 0}, 3, 0, 0},            // squares past 2^31 - 1: no offsets
        {{30000, 40000}, 30, 0, 0},
        {{0, 10}, 0xFFFFFFFF, INT32_MAX, 0}, // the widest outline saturates
    };
    for (const Case& c : cases) {
        const Point from{0, 0};
        gfx::OutlineEdge edge;
        edge.setUp(&from, &c.to);
        gfx::computeOffsets(edge, c.w);
        EXPECT_EQ(edge.offX, c.offX) << c.to.x << "," << c.to.y << " w " << c.w;
        EXPECT_EQ(edge.offY, c.offY) << c.to.x << "," << c.to.y << " w " << c.w;
    }
}

// Builds the outline ring of the points, every side outlined w pixels wide.
struct Ring {
    std::vector<Point> points;
    gfx::OutlineShape shape;
    gfx::OutlineEdgeList<gfx::OutlineEdge> list;

    Ring(std::vector<Point> ringPoints, uint32_t mask, uint32_t w, bool reversed = false, gfx::Rect clip = {-100, -100, 100, 100})
        : points(std::move(ringPoints))
    {
        shape.points = points.data();
        shape.count = uint32_t(points.size());
        shape.outlineEdges = mask;
        shape.outlineWidth = w;
        list.shape = &shape;
        gfx::buildOutlineEdges(list, clip, reversed);
    }
};

TEST(ConvexOutlineEdgeTest, ZeroLengthSidesFollowTheBisector)
{
    struct Case {
        std::vector<Point> points; // side 1 has zero length
        uint32_t w;
        int32_t bisX, bisY, offX, offY;
    };
    const Case cases[] = {
        // Between P = (10, 0) and N = (0, 10): X = Y = 5, L = 7.
        {{{0, 0}, {10, 0}, {10, 0}, {10, 10}}, 3, 2, 2, 4, -4},
        // A horizontal bisector: offX 65536, also without an outline.
        {{{0, 0}, {10, 10}, {10, 10}, {20, 0}}, 3, 3, 0, 65536, -3},
        {{{0, 0}, {10, 10}, {10, 10}, {20, 0}}, 0, 0, 0, 65536, 0},
        // Every side of zero length: nothing.
        {{{5, 5}, {5, 5}, {5, 5}}, 3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Ring ring(c.points, c.w ? 0xFF : 0, c.w);
        const gfx::OutlineEdge& side = ring.list.edges[1];
        EXPECT_EQ(side.bisX, c.bisX) << c.points[1].x << " w " << c.w;
        EXPECT_EQ(side.bisY, c.bisY) << c.points[1].x << " w " << c.w;
        EXPECT_EQ(side.offX, c.offX) << c.points[1].x << " w " << c.w;
        EXPECT_EQ(side.offY, c.offY) << c.points[1].x << " w " << c.w;
    }
}

TEST(ConvexOutlineEdgeTest, RingLinksWidthsAndClip)
{
    const std::vector<Point> quad{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Forward: side i from point i to i + 1, its width from bit i; bits above the sides
    // are ignored.
    Ring forward(quad, 0xFFFFFFF4, 3);
    ASSERT_EQ(forward.list.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const gfx::OutlineEdge& edge = forward.list.edges[i];
        EXPECT_EQ(edge.from, &forward.points[i]);
        EXPECT_EQ(edge.to, &forward.points[(i + 1) % 4]);
        EXPECT_EQ(edge.next, &forward.list.edges[(i + 1) % 4]);
        EXPECT_EQ(edge.prev, &forward.list.edges[(i + 3) % 4]);
        EXPECT_EQ(edge.offX != 0 || edge.offY != 0, i == 2) << i;
    }
    EXPECT_EQ(forward.shape.needsClip, 0);

    // Reversed: side i from point i to i - 1 takes bit i - 1, side 0 the last bit, so a bit
    // names the same two points; the ring still runs both ways.
    Ring reversed(std::vector<Point>(quad.rbegin(), quad.rend()), 0x8, 3, true, {0, 0, 10, 11});
    for (uint32_t i = 0; i < 4; ++i) {
        const gfx::OutlineEdge& edge = reversed.list.edges[i];
        EXPECT_EQ(edge.to, &reversed.points[(i + 3) % 4]);
        EXPECT_EQ(edge.next, &reversed.list.edges[(i + 3) % 4]);
        EXPECT_EQ(edge.prev, &reversed.list.edges[(i + 1) % 4]);
        EXPECT_EQ(edge.offX != 0 || edge.offY != 0, i == 0) << i;
    }
    // A point on the clip's maxX counts as outside.
    EXPECT_EQ(reversed.shape.needsClip, 1);

    // More points than the list holds: nothing is built.
    std::vector<Point> many(40, Point{1, 1});
    Ring tooMany(many, 0xFF, 2);
    EXPECT_EQ(tooMany.list.count, 0u);

    // Gradient rings carry the coordinates of both ends.
    const gfx::GradientPoint coordinates[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    gfx::GradientOutlineShape shape;
    shape.points = quad.data();
    shape.count = 4;
    shape.coordinates = coordinates;
    gfx::OutlineEdgeList<gfx::AntialiasedGradientOutlineEdge, gfx::GradientOutlineShape> list;
    list.shape = &shape;
    gfx::buildOutlineEdgesReversed(list, gfx::Rect{-1, -1, 20, 20});
    EXPECT_EQ((std::vector<int32_t>{list.edges[0].fromU, list.edges[0].fromV, list.edges[0].toU, list.edges[0].toV}),
              (std::vector<int32_t>{1, 2, 7, 8}));
    EXPECT_EQ(gfx::outlineWidthBefore(shape, 0), 0u);
}

TEST(ConvexOutlineEdgeTest, MeetingPoints)
{
    auto edge = [](int32_t dx, int32_t dy, int32_t offX, int32_t offY) {
        gfx::OutlineEdge e;
        e.dx = dx;
        e.dy = dy;
        e.yMajor = (dx < 0 ? -dx : dx) <= (dy < 0 ? -dy : dy);
        e.offX = offX;
        e.offY = offY;
        return e;
    };
    struct Case {
        gfx::OutlineEdge a, b;
        int32_t rows, columns;
    };
    const Case cases[] = {
        // A parallel y-major neighbour with a smaller offset: its dx.
        {edge(2, 10, 5, 0), edge(4, 20, 3, 0), 4, 0},
        // A parallel x-major neighbour without offset: its dx, one step further.
        {edge(20, 2, 5, 0), edge(-10, -1, 0, 0), -11, 0},
        {edge(20, 2, 5, 0), edge(10, 1, 0, 0), 11, 0},
        // Crossing offset lines: (3 - 1) * 10 * 10 / 50.
        {edge(0, 10, 3, 0), edge(5, 10, 1, 0), 4, 0},
        // The neighbour's band reaches further, or the side has no offset: no run-on.
        {edge(0, 10, 1, 0), edge(5, 10, 3, 0), 0, 0},
        {edge(0, 10, 0, 0), edge(5, 10, 3, 0), 0, 0},
        // The column twins.
        {edge(10, 2, 0, 5), edge(20, 4, 0, 3), 0, 4},
        {edge(2, 20, 0, 5), edge(-1, -10, 0, 0), 0, -11},
        {edge(10, 0, 0, -3), edge(10, 5, 0, -1), 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfx::meetRowOffset(c.a, c.b), c.rows) << c.a.dx << "," << c.a.dy << " / " << c.b.dx << "," << c.b.dy;
        EXPECT_EQ(gfx::meetColumnOffset(c.a, c.b), c.columns) << c.a.dx << "," << c.a.dy << " / " << c.b.dx << "," << c.b.dy;
    }
}

}  // namespace
