#include "gfx/geometry/BresenhamStepper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using gfx::Point;
using gfx::Segment;

TEST(SegmentWalkTest, LengthsFromTheTableAndTheSquareRoot)
{
    struct Case {
        Segment segment;
        float length;
    };
    const Case cases[] = {
        {{0, 0, 30, 40}, 50.0f},      // both extents within the table
        {{0, 0, 300, 400}, 500.0f},   // integer square root
        {{10, 10, 10, 10}, 0.0f},     // no length
        {{0, 0, 51, 0}, 51.0f},       // just past the table
        {{-7, 3, -7, -47}, 50.0f},    // the table's largest extent
        {{0, 0, 46341, 0}, 0.0f},     // the 32-bit squared sum overflows
        {{-2000000000, 0, 2000000000, 0}, 0.0f},  // extents past 32 bits
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(gfx::segmentLength(c.segment), c.length)
            << c.segment.x0 << "," << c.segment.y0 << " " << c.segment.x1 << "," << c.segment.y1;
}

TEST(SegmentWalkTest, PointsAlongSegmentsRoundToWholeUnits)
{
    EXPECT_EQ(gfx::pointAlongSegment({0, 0, 30, 40}, 25.0f), (Point{15, 20}));
    EXPECT_EQ(gfx::pointAlongSegment({100, 0, 0, 0}, 33.0f), (Point{67, 0}));
    EXPECT_EQ(gfx::pointAlongSegment({0, 0, 3, 0}, 1.5f), (Point{2, 0}));
    // Extents past 32 bits are scaled without wrapping.
    EXPECT_EQ(gfx::pointAlongSegment({-2000000000, 0, 2000000000, 10}, 0.0f), (Point{-2000000000, 0}));
    // A segment without length has only its start, never a point from a division by zero.
    EXPECT_EQ(gfx::pointAlongSegment({4, 5, 4, 5}, 10.0f), (Point{4, 5}));
}

struct WalkProbe {
    std::vector<Point> asked;
    Point hit{1 << 30, 1 << 30};
};

bool probeTest(void* owner, int32_t x, int32_t y, int32_t, int32_t, const gfx::Rect&)
{
    auto* probe = static_cast<WalkProbe*>(owner);
    probe->asked.push_back({x, y});
    return probe->hit == Point{x, y};
}

TEST(SegmentWalkTest, WalksUntilTheTestHolds)
{
    const gfx::Rect screen{0, 0, 480, 800};
    WalkProbe probe;
    probe.hit = {5, 2};
    int32_t x = -1, y = -1;
    ASSERT_TRUE(gfx::walkSegmentUntil(&probe, 0, 0, 5, 2, 1, 1, screen, probeTest, x, y));
    EXPECT_EQ((Point{x, y}), (Point{5, 2}));
    // The start, then max(|dx|, |dy|) steps.
    EXPECT_EQ(probe.asked, (std::vector<Point>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}));

    WalkProbe never;
    x = y = 77;
    EXPECT_FALSE(gfx::walkSegmentUntil(&never, 3, -7, 0, 0, 1, 1, screen, probeTest, x, y));
    EXPECT_EQ(never.asked.size(), 8u);
    EXPECT_EQ(never.asked.back(), (Point{0, 0}));
    EXPECT_EQ((Point{x, y}), (Point{77, 77}));

    WalkProbe atStart;
    atStart.hit = {9, 9};
    ASSERT_TRUE(gfx::walkSegmentUntil(&atStart, 9, 9, 9, 9, 1, 1, screen, probeTest, x, y));
    EXPECT_EQ(atStart.asked.size(), 1u);
}

// Steps taken at once land where as many single steps land, with the same error, in every
// octant; the steps to a minor move are the fewest that make it.
TEST(SegmentWalkTest, StepsTakenAtOnceAgreeWithSingleSteps)
{
    const gfx::Point ends[] = {{37, 11}, {-37, 11}, {11, -37}, {-11, -37}, {40, 40}, {1, 300}, {300, -1}, {5, 0}, {0, 5}};
    for (const gfx::Point& end : ends) {
        SCOPED_TRACE(testing::Message() << end.x << "," << end.y);
        int32_t sx = 0, sy = 0;
        gfx::BresenhamStepper single;
        single.init(end.x, end.y, &sx, &sy);
        const int32_t total = single.count;
        for (int32_t n = 0; n <= total; ++n) {
            int32_t jx = 0, jy = 0;
            gfx::BresenhamStepper jump;
            jump.init(end.x, end.y, &jx, &jy);
            jump.advance(n);
            EXPECT_EQ(jx, sx);
            EXPECT_EQ(jy, sy);
            EXPECT_EQ(jump.error, single.error);
            EXPECT_EQ(jump.count, single.count);
            single.step();
        }
        // The fewest steps that move the minor coordinate by each number of rows it moves.
        int32_t x = 0, y = 0;
        gfx::BresenhamStepper walk;
        walk.init(end.x, end.y, &x, &y);
        const int32_t* minor = walk.minor;
        int64_t steps = 0;
        for (int64_t rows = 1; rows <= std::min(std::abs(end.x), std::abs(end.y)); ++rows) {
            const int32_t before = *minor;
            int32_t qx = 0, qy = 0;
            gfx::BresenhamStepper probe;
            probe.init(end.x, end.y, &qx, &qy);
            do {
                walk.step();
                ++steps;
            } while (*minor == before);
            EXPECT_EQ(probe.stepsToMinorMoves(rows), steps) << rows;
        }
    }
}

}  // namespace
