/*
 * Checks the bounding box, the row range and the winding direction of point lists. The fixed-size
 * arrays go through overloads that take the count from the array type, while the tables of vectors
 * pass a pointer and a count, so both forms are covered. Bounds and rows are inclusive, and y
 * grows downwards, which decides what clockwise means here.
 */
#include "gfx/convex/ConvexGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;

TEST(ConvexGeometryTest, BoundsAreInclusiveOverEveryPoint)
{
    Rect box;
    const Point triangle[3] = {{4, 9}, {-2, 3}, {7, -5}};
    gfx::convexBounds(box, triangle);
    EXPECT_EQ(box, (Rect{-2, -5, 7, 9}));

    // The extreme points come last, first and in the middle.
    const Point quad[4] = {{0, 0}, {1, 1}, {-3, 8}, {12, -1}};
    // The box still holds -5 and 9 from the triangle. The expected rows -1..8 lie inside those, so
    // a call that merged into the old box instead of starting afresh would fail.
    gfx::convexBounds(box, quad);
    EXPECT_EQ(box, (Rect{-3, -1, 12, 8}));

    const Point column[5] = {{5, 0}, {5, 4}, {5, 2}, {5, -6}, {5, 1}};
    gfx::convexBounds(box, column);
    EXPECT_EQ(box, (Rect{5, -6, 5, 4}));

    const Point seven[7] = {{0, 0}, {3, -1}, {6, 0}, {7, 3}, {6, 6}, {3, 7}, {-1, 3}};
    gfx::convexBounds(box, seven);
    EXPECT_EQ(box, (Rect{-1, -1, 7, 7}));
}

TEST(ConvexGeometryTest, RowRangeOverAnyCount)
{
    struct Case {
        std::vector<Point> points;
        int32_t minY, maxY;
    };
    const Case cases[] = {
        {{{0, 5}, {0, 5}, {3, 5}}, 5, 5},                 // one row
        {{{0, 3}, {0, 1}, {2, 9}, {1, -4}}, -4, 9},       // grows both ways
        {{{0, 7}, {0, 2}}, 2, 7},                         // two points only
        {{{1, 0}, {2, 0}, {3, 8}, {4, 2}, {5, -1}}, -1, 8},
    };
    for (const Case& c : cases) {
        // The zeros are overwritten: the case with every point on row 5 expects 5..5, which a
        // range grown from 0 would miss.
        int32_t minY = 0, maxY = 0;
        gfx::convexRowRange(c.points.data(), c.points.size(), minY, maxY);
        EXPECT_EQ(minY, c.minY);
        EXPECT_EQ(maxY, c.maxY);
    }
    const Point four[4] = {{0, 30}, {1, 10}, {2, 20}, {3, 40}};
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(four, minY, maxY);
    EXPECT_EQ(minY, 10);
    EXPECT_EQ(maxY, 40);
}

TEST(ConvexGeometryTest, WindingOnTheScreen)
{
    struct Case {
        std::vector<Point> points;
        bool clockwise;
    };
    // The first case has sides (10, 0) and (0, 10), whose cross product 10 * 10 - 0 * 0 is
    // positive, which is clockwise with y downwards. Input without a turn counts as clockwise. In
    // the last two cases the side differences reach 4000000000 and their product 1.6e19, beyond
    // even a signed 64-bit value.
    const Case cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}}, true},
        {{{0, 0}, {10, 10}, {10, 0}}, false},
        {{{0, 0}, {5, 0}, {10, 0}, {10, 10}}, true},          // first corner collinear
        {{{0, 0}, {5, 0}, {10, 0}, {10, -10}}, false},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, true},             // all on one line
        {{{4, 4}, {4, 4}, {4, 4}}, true},                     // one repeated point
        {{{0, 0}, {0, 0}, {10, 0}, {10, 10}}, true},          // repeated first point
        {{{0, 0}, {10, 0}}, true},                            // too few corners
        // Products beyond 32 bits keep their sign.
        {{{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}}, true},
        {{{-2000000000, -2000000000}, {2000000000, 2000000000}, {2000000000, -2000000000}}, false},
    };
    // The failure text reads points[1], so every case needs at least two points.
    for (const Case& c : cases)
        EXPECT_EQ(gfx::isClockwiseN(c.points.data(), c.points.size()), c.clockwise) << c.points[1].x;

    const Point road[4] = {{0, 0}, {20, 0}, {20, 5}, {0, 5}};
    const Point roadBack[4] = {{0, 0}, {0, 5}, {20, 5}, {20, 0}};
    EXPECT_TRUE(gfx::isClockwise(road));
    EXPECT_FALSE(gfx::isClockwise(roadBack));
    const Point pointed[5] = {{0, 0}, {10, 0}, {14, 4}, {10, 8}, {0, 8}};
    EXPECT_TRUE(gfx::isClockwise(pointed));

    // Seven points clockwise on the screen, then the same points in the opposite order.
    const Point seven[7] = {{0, 0}, {10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 20}, {-5, 10}};
    // Reversing the order flips the winding but keeps the same set of points.
    const Point sevenBack[7] = {seven[6], seven[5], seven[4], seven[3], seven[2], seven[1], seven[0]};
    EXPECT_TRUE(gfx::isClockwise(seven));
    EXPECT_FALSE(gfx::isClockwise(sevenBack));
    Rect box;
    gfx::convexBounds(box, seven);
    EXPECT_EQ(box, (Rect{-5, 0, 20, 20}));
    int32_t minY = 0, maxY = 0;
    gfx::convexRowRange(seven, minY, maxY);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 20);
}

}  // namespace
