/*
 * Checks the polygon clipper from its parts upward: orientation and edge crossings against exact
 * values, then whole clips against a rectangle. Fixed cases compare the resulting points, while a
 * random run compares coverage: insideEvenOdd judges both polygons, and distanceToBoundary decides
 * whether a disagreement is small enough to come from truncation. The last test runs a single pass
 * into a buffer of the promised size plus one guard slot before it tries the full clip.
 */
#include "gfx/shapes/PolygonClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;

TEST(PolygonClipTest, Orientation)
{
    const std::vector<Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    std::vector<Point> reversed(square.rbegin(), square.rend());
    EXPECT_EQ(gfx::polygonOrientation(square.data(), 4), 1);
    EXPECT_EQ(gfx::polygonOrientation(reversed.data(), 4), 0);
    // Input without area also answers 0, so 0 does not tell a reversed polygon from an empty or
    // degenerate one.
    EXPECT_EQ(gfx::polygonOrientation(nullptr, 0), 0);
    const Point line[] = {{0, 0}, {5, 5}};
    EXPECT_EQ(gfx::polygonOrientation(line, 2), 0);
    const Point single[] = {{3, 4}};
    EXPECT_EQ(gfx::polygonOrientation(single, 1), 0);
    // Far coordinates whose 32-bit sum would wrap keep their true sign.
    const Point big[] = {{-(1 << 30), -(1 << 30)}, {1 << 30, -(1 << 30)}, {1 << 30, 1 << 30}, {-(1 << 30), 1 << 30}};
    EXPECT_EQ(gfx::polygonOrientation(big, 4), 1);
    // These corners run in the opposite direction to big, so 0 is the real orientation here and
    // not the degenerate answer. The side length INT_MAX - INT_MIN = 4294967295 does not fit in 32
    // bits.
    const Point ends[] = {{INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MAX, INT_MIN}};
    EXPECT_EQ(gfx::polygonOrientation(ends, 4), 0);
}

TEST(PolygonClipTest, IntersectEdgeTruncatesFromTheFirstPoint)
{
    Point out;
    // The crossing comes back with its axes exchanged: out.x holds the y that was found and out.y
    // holds the x bound.
    gfx::intersectEdgeAtX(0, out, Point{-10, 0}, Point{20, 10});
    EXPECT_EQ(out, (Point{3, 0}));  // 10 * 10 / 30 = 3.33, swapped
    gfx::intersectEdgeAtX(0, out, Point{20, 10}, Point{-10, 0});
    EXPECT_EQ(out, (Point{4, 0}));  // 10 + (-20 * -10 / -30) = 10 - 6: the other way round
    // The quotient is truncated, not the sum: 3.5 becomes 3 and -7 + 3 = -4, where truncating -3.5
    // would give -3.
    gfx::intersectEdgeAtX(5, out, Point{0, -7}, Point{10, 0});
    EXPECT_EQ(out, (Point{-4, 5}));  // -7 + 35 / 10, truncated toward zero
    gfx::intersectEdgeAtX(0, out, Point{INT_MIN, INT_MIN}, Point{INT_MAX, INT_MAX});
    EXPECT_EQ(out, (Point{0, 0}));
}

TEST(PolygonClipTest, ClipCases)
{
    const Rect rect{0, 0, 10, 10};
    struct Case {
        const char* name;
        std::vector<Point> in;
        std::vector<Point> out;
    } cases[] = {
        {"inside", {{1, 1}, {8, 1}, {8, 8}}, {{1, 1}, {8, 1}, {8, 8}}},
        {"duplicates dropped", {{1, 1}, {1, 1}, {8, 1}, {8, 8}, {1, 1}}, {{1, 1}, {8, 1}, {8, 8}}},
        {"outside", {{20, 20}, {30, 20}, {30, 30}}, {}},
        {"covering", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"left side cut", {{-4, 2}, {6, 2}, {6, 6}, {-4, 6}}, {{0, 2}, {6, 2}, {6, 6}, {0, 6}}},
        {"touching at a corner only", {{10, 10}, {20, 10}, {20, 20}}, {}},
        {"no points", {}, {}},
    };
    for (const Case& c : cases) {
        // The stray point must be gone afterwards, so a clip that appended to the vector, or left
        // it alone when the result is empty, would fail.
        std::vector<Point> out{{99, 99}};
        int32_t n = gfx::clipPolygonToRect(c.in.data(), int32_t(c.in.size()), rect, out);
        ASSERT_EQ(n, int32_t(out.size())) << c.name;
        // Same cycle, whatever point it starts on.
        std::vector<Point> expected = c.out;
        if (!out.empty() && !expected.empty()) {
            auto start = std::find(out.begin(), out.end(), expected.front());
            ASSERT_NE(start, out.end()) << c.name;
            // Rotation keeps the direction of travel, so a result with its points in reverse order
            // still fails.
            std::rotate(out.begin(), start, out.end());
        }
        EXPECT_EQ(out, expected) << c.name;
    }
}

bool insideEvenOdd(const std::vector<Point>& polygon, double x, double y)
{
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        double xi = polygon[i].x, yi = polygon[i].y, xj = polygon[j].x, yj = polygon[j].y;
        // An edge counts if its ends lie on different sides of y, an end exactly at y being taken
        // as not above. Horizontal edges therefore drop out before the division, and yj - yi is
        // not zero when it is reached.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

double distanceToBoundary(const std::vector<Point>& polygon, double x, double y)
{
    double best = 1e300;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        double ax = polygon[j].x, ay = polygon[j].y, bx = polygon[i].x, by = polygon[i].y;
        double cx = bx - ax, cy = by - ay, c2 = cx * cx + cy * cy;
        // t is the nearest position along the edge, clamped to its ends. An edge of zero length
        // uses its single point instead of dividing by zero.
        double t = c2 > 0 ? std::clamp(((x - ax) * cx + (y - ay) * cy) / c2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(ax + t * cx - x, ay + t * cy - y));
    }
    return best;
}

// Star-shaped polygons around a centre, some reaching far past the rectangle: the clipped
// polygon covers the same samples as the original within the rectangle, except within a
// pixel and a half of its boundary (intersections are truncated).
TEST(PolygonClipTest, ClipAgreesWithPointSampling)
{
    std::mt19937 random(11);
    const Rect rect{10, 20, 90, 70};
    std::uniform_real_distribution<double> angleJitter(0.0, 1.0);
    std::uniform_int_distribution<int32_t> centre(0, 100), points(3, 24);
    std::uniform_real_distribution<double> radius(5.0, 120.0);
    for (int iteration = 0; iteration < 300; ++iteration) {
        int32_t n = points(random);
        double cx = centre(random), cy = centre(random);
        std::vector<Point> polygon;
        for (int32_t k = 0; k < n; ++k) {
            // The jitter stays within 0.9 of a slot, so the angles keep rising with k and the
            // outline goes round the centre once.
            double angle = (k + angleJitter(random) * 0.9) * 2 * M_PI / n;
            // Every tenth polygon gets radii from 5e6 to 1.2e8, which still fit 32-bit
            // coordinates.
            double r = iteration % 10 == 0 ? radius(random) * 1e6 : radius(random);
            polygon.push_back(Point{int32_t(std::lround(cx + r * std::cos(angle))), int32_t(std::lround(cy + r * std::sin(angle)))});
        }
        std::vector<Point> clipped;
        int32_t count = gfx::clipPolygonToRect(polygon.data(), n, rect, clipped);
        ASSERT_EQ(count, int32_t(clipped.size()));
        for (const Point& p : clipped) {
            ASSERT_TRUE(p.x >= rect.minX && p.x <= rect.maxX && p.y >= rect.minY && p.y <= rect.maxY)
                << iteration << ": " << p.x << "," << p.y;
        }
        // The fractional offsets keep the samples off whole coordinates, so none falls on a side
        // of the rectangle or on a vertex.
        for (double y = rect.minY + 0.31; y < rect.maxY; y += 1.0) {
            for (double x = rect.minX + 0.43; x < rect.maxX; x += 1.0) {
                bool original = insideEvenOdd(polygon, x, y);
                bool ours = count > 0 && insideEvenOdd(clipped, x, y);
                if (original != ours) {
                    ASSERT_GT(count, 0) << iteration;
                    ASSERT_LE(distanceToBoundary(clipped, x, y), 1.5) << iteration << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(PolygonClipTest, ZigZagAcrossABoundStaysWithinItsRoom)
{
    // Every edge crosses the left side; each pass writes no more than its own bound.
    std::vector<Point> zigzag;
    for (int32_t i = 0; i < 1000; ++i)
        zigzag.push_back(Point{(i % 2) ? -50 : 50, i});
    std::vector<Point> pass(size_t(gfx::clipPolygonPassBound(0, true, zigzag.data(), 1000)) + 1, Point{-7, -7});
    int32_t n = gfx::clipPolygonAgainstMin(0, zigzag.data(), 1000, pass.data());
    EXPECT_LE(n, int32_t(pass.size()) - 1);
    EXPECT_EQ(pass.back(), (Point{-7, -7}));
    std::vector<Point> out;
    int32_t count = gfx::clipPolygonToRect(zigzag.data(), 1000, Rect{0, 0, 100, 2000}, out);
    // 500 points lie right of the side and each of the 1000 edges, the closing one included,
    // crosses it, so the result outgrows the input.
    EXPECT_GT(count, 1000);
    for (const Point& p : out)
        ASSERT_GE(p.x, 0);
}

}  // namespace
