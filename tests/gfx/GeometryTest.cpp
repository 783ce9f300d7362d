/*
 * Checks the integer steppers that trace lines and circles by moving coordinates owned by the
 * caller. walk() collects the points of a line into a vector, so that tests can compare whole
 * paths, including negative directions and a line of a single point.
 */
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Rect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using gfx::Point;

std::vector<Point> walk(Point from, Point to)
{
    int32_t x = from.x, y = from.y;
    gfx::BresenhamStepper stepper;
    // The stepper gets the addresses of x and y and moves them itself, so the start point has to
    // be recorded before the first step().
    stepper.init(to.x - from.x, to.y - from.y, &x, &y);
    std::vector<Point> points{{x, y}};
    while (stepper.step())
        points.push_back({x, y});
    return points;
}

TEST(BresenhamStepperTest, VisitsEveryPixelWithBothEnds)
{
    EXPECT_EQ(walk({0, 0}, {3, 1}), (std::vector<Point>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    EXPECT_EQ(walk({0, 0}, {2, 2}), (std::vector<Point>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(walk({5, 5}, {5, 5}), (std::vector<Point>{{5, 5}}));
    EXPECT_EQ(walk({0, 0}, {-1, -3}), (std::vector<Point>{{0, 0}, {0, -1}, {-1, -2}, {-1, -3}}));
    const Point ends[] = {{7, -3}, {-9, 4}, {2, 11}, {-5, -5}, {0, -6}, {13, 0}};
    for (Point end : ends) {
        std::vector<Point> points = walk({0, 0}, end);
        ASSERT_EQ(points.size(), size_t(std::max(std::abs(end.x), std::abs(end.y)) + 1));
        EXPECT_EQ(points.back(), end);
        for (size_t i = 1; i < points.size(); ++i) {
            EXPECT_LE(std::abs(points[i].x - points[i - 1].x), 1);
            EXPECT_LE(std::abs(points[i].y - points[i - 1].y), 1);
        }
    }
}

TEST(BresenhamStepperTest, FieldsAfterInit)
{
    int32_t x = 0, y = 0;
    gfx::BresenhamStepper stepper;
    stepper.init(-2, 5, &x, &y);
    EXPECT_EQ(stepper.major, &y);
    EXPECT_EQ(stepper.majorStep, 1);
    EXPECT_EQ(stepper.minorStep, -1);
    EXPECT_EQ(stepper.count, 5);
    // With |dx| = 2 and |dy| = 5, y leads: error = 2 * 2 - 5 = -1, incStraight = 2 * 2 = 4 and
    // incDiagonal = 2 * (2 - 5) = -6.
    EXPECT_EQ(stepper.error, -1);
    EXPECT_EQ(stepper.incStraight, 4);
    EXPECT_EQ(stepper.incDiagonal, -6);
}

TEST(MidpointCircleStepperTest, WalksOneOctant)
{
    const int32_t r = 5;
    // x starts at -1 because the first step() already moves it, to (0, 5).
    int32_t x = -1, y = r;
    gfx::MidpointCircleStepper stepper{&x, &y, -r, -1, -2 * r};
    std::vector<Point> points;
    while (stepper.step())
        points.push_back({x, y});
    EXPECT_EQ(points, (std::vector<Point>{{0, 5}, {1, 5}, {2, 5}, {3, 4}}));
    for (Point p : points)
        EXPECT_LE(std::abs(p.x * p.x + p.y * p.y - r * r), r);
}

}
