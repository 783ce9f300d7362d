/*
 * Pins down how Rect behaves at its edges: the inverted empty state, closed against half-open
 * containment, and arithmetic near the 32-bit limits. Each test builds its own rectangles, and
 * several grow one step by step, so later expectations there depend on the earlier calls.
 */
#include "gfx/geometry/Rect.h"

#include <gtest/gtest.h>

#include <climits>

using gfx::Point;
using gfx::Rect;

TEST(RectTest, TheEmptyStateBecomesAPointsRectangle)
{
    Rect r;
    r.setEmpty();
    EXPECT_EQ(r, (Rect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
    // Empty and inverted are different states: the rectangle of one point, {5, 7, 5, 7}, is still
    // empty but no longer inverted.
    EXPECT_TRUE(r.isEmpty());
    EXPECT_TRUE(r.isInverted());
    Rect::extend(r, {5, 7});
    EXPECT_EQ(r, (Rect{5, 7, 5, 7}));
    EXPECT_TRUE(r.isEmpty());
    EXPECT_FALSE(r.isInverted());
    EXPECT_TRUE(Rect::contains(r, {5, 7}));
    EXPECT_FALSE(Rect::containsHalfOpen(r, {5, 7}));
    // extendFromPoint moves only one side per axis, so from the empty state it goes wrong.
    Rect running;
    running.setEmpty();
    Rect::extendFromPoint(running, {5, 7});
    EXPECT_EQ(running.maxX, INT32_MIN);
    // This box starts as the origin, not as the empty state, so (0,0) stays covered. (-3,4) sets
    // minX and maxY, (6,-2) sets maxX and minY, and (1,9) raises only maxY.
    Rect box{0, 0, 0, 0};
    for (Point p : {Point{-3, 4}, Point{6, -2}, Point{1, 9}})
        Rect::extendFromPoint(box, p);
    EXPECT_EQ(box, (Rect{-3, -2, 6, 9}));
}

TEST(RectTest, EdgeConventionsOfTheTests)
{
    // The first two share only the line x = 10, which counts as overlap in the inclusive test
    // alone. The third shares a's right and bottom sides and still counts as contained.
    const Rect a{0, 0, 10, 10}, touching{10, 0, 20, 10}, inside{2, 2, 10, 10};
    EXPECT_TRUE(Rect::intersectsInclusive(a, touching));
    EXPECT_FALSE(Rect::intersects(a, touching));
    EXPECT_TRUE(Rect::containsRect(a, inside));
    EXPECT_FALSE(Rect::containsRect(inside, a));
    struct Case {
        Point p;
        bool closed, halfOpen;
    } cases[] = {{{0, 0}, true, true},    {{10, 10}, true, false}, {{10, 5}, true, false},
                 {{-1, 5}, false, false}, {{9, 9}, true, true},    {{5, 11}, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Rect::contains(a, c.p), c.closed) << c.p.x << "," << c.p.y;
        EXPECT_EQ(Rect::containsXY(a, c.p.x, c.p.y), c.closed);
        EXPECT_EQ(Rect::containsHalfOpen(a, c.p), c.halfOpen);
    }
    // Disjoint rectangles are reported through an inverted result, so a caller has to test for
    // that before using it.
    Rect overlap = Rect::intersection(a, Rect{20, 20, 30, 30});
    EXPECT_TRUE(overlap.isInverted());
    EXPECT_EQ(Rect::clampPoint(a, {-5, 15}), (Point{0, 10}));
}

TEST(RectTest, SizesAndCentresOfOddRectangles)
{
    EXPECT_EQ((Rect{5, 5, 1, 1}).width(), 0);
    EXPECT_EQ((Rect{5, 5, 1, 1}).height(), 0);
    // -3 / 2 is truncated towards zero to -1, not floored to -2.
    EXPECT_EQ((Rect{-3, 0, 0, 0}).centerX(), -1);
    EXPECT_EQ((Rect{0, -3, 0, 0}).centerY(), -1);
    // The 32-bit sum wraps instead of overflowing.
    EXPECT_EQ((Rect{INT32_MAX, 0, INT32_MAX, 0}).centerX(), -1);
    // The true width, 2^32 - 1, wraps to -1, so a rectangle that is not inverted can have a
    // negative width.
    EXPECT_EQ((Rect{INT32_MIN, 0, INT32_MAX, 0}).width(), -1);
}

TEST(RectTest, InflateMovesXOnlyForNormalRectangles)
{
    Rect r;
    r.setEmpty();
    r.inflate(2, 2);
    EXPECT_EQ(r.minX, INT32_MAX);
    EXPECT_EQ(r.maxX, INT32_MIN);
    EXPECT_EQ(r.minY, INT32_MAX - 2);
    EXPECT_EQ(r.maxY, INT32_MIN + 2);
    Rect n{0, 0, 10, 10};
    // A negative amount shrinks: y goes from 0..10 to 1..9 while x widens to -3..13.
    n.inflate(3, -1);
    EXPECT_EQ(n, (Rect{-3, 1, 13, 9}));
    // Moving minX by 5 here would wrap to a large positive number, so it has to stay put.
    Rect wide{INT32_MIN, 0, INT32_MAX, 0};
    wide.inflate(5, 0);
    EXPECT_EQ(wide.minX, INT32_MIN);
}

TEST(RectTest, ExtendingByPointsAndRectangles)
{
    Rect r;
    r.setEmpty();
    // A count of zero leaves the rectangle as it was, even with a null array.
    r.extendByPoints(nullptr, 0);
    EXPECT_TRUE(r.isInverted());
    const Point pts[] = {{3, 3}, {-1, 8}, {4, -2}};
    r.extendByPoints(pts, 3);
    EXPECT_EQ(r, (Rect{-1, -2, 4, 8}));
    // The third value of each point, 99 and -5, has no effect on the result.
    const gfx::MapPoint mps[] = {{10, 0, 99}, {0, 20, -5}};
    r.extendByPoints3(mps, 2);
    EXPECT_EQ(r, (Rect{-1, -2, 10, 20}));
    Rect::extendByRect(r, Rect{-50, 0, 0, 60});
    EXPECT_EQ(r, (Rect{-50, -2, 10, 60}));
}
