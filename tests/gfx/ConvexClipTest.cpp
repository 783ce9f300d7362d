#include "gfx/convex/ConvexClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;

std::vector<Point> clip(const std::vector<Point>& points, const Rect& rect, uint32_t& mask)
{
    Point out[gfx::maxClippedPoints] = {};
    int32_t n = gfx::clipPolygonToRectMasked(points.data(), int32_t(points.size()), rect, out, mask);
    return std::vector<Point>(out, out + n);
}

bool onBound(const Point& a, const Point& b, const Rect& r)
{
    return (a.x == b.x && (a.x == r.minX || a.x == r.maxX)) || (a.y == b.y && (a.y == r.minY || a.y == r.maxY));
}

double distanceToLine(const Point& p, const Point& a, const Point& b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double length = std::hypot(dx, dy);
    return length == 0 ? std::hypot(p.x - a.x, p.y - a.y) : std::abs(dx * (p.y - a.y) - dy * (p.x - a.x)) / length;
}

// Every output point lies in the box; a side along a bound is inner, any other side keeps
// the bit of the input side it lies on.
void checkClipped(const std::vector<Point>& in, uint32_t inMask, const std::vector<Point>& out, uint32_t outMask,
                  const Rect& rect)
{
    std::string text = "in";
    for (const Point& p : in)
        text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    text += " mask " + std::to_string(inMask) + " out";
    for (const Point& p : out)
        text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    text += " mask " + std::to_string(outMask);
    SCOPED_TRACE(text);
    for (const Point& p : out)
        ASSERT_TRUE(p.x >= rect.minX && p.x <= rect.maxX && p.y >= rect.minY && p.y <= rect.maxY) << p.x << "," << p.y;
    for (size_t k = 0; k < out.size(); ++k) {
        const Point& a = out[k];
        const Point& b = out[(k + 1) % out.size()];
        bool bit = k < 32 && (outMask >> k & 1);
        // The input side the output side lies on, if any: the nearest line within the
        // rounding of the intersections.
        size_t best = in.size();
        double bestDistance = 1.5;
        for (size_t i = 0; i < in.size(); ++i) {
            double distance = std::max(distanceToLine(a, in[i], in[(i + 1) % in.size()]),
                                       distanceToLine(b, in[i], in[(i + 1) % in.size()]));
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (onBound(a, b, rect) && bestDistance > 0) {
            EXPECT_FALSE(bit) << "side " << k << " along the box";
            continue;
        }
        ASSERT_LT(best, in.size()) << "side " << k;
        EXPECT_EQ(bit, best < 32 && (inMask >> best & 1) != 0) << "side " << k << " on input side " << best;
    }
}

TEST(ConvexClipTest, MasksFollowTheKeptSides)
{
    const Rect box{0, 0, 100, 100};
    struct Case {
        std::vector<Point> points;
        uint32_t mask;
        size_t count;
    };
    const Case cases[] = {
        // Wholly inside: the same points, order and mask.
        {{{2, 2}, {80, 2}, {80, 80}, {2, 80}}, 0x5, 4},
        // Across one corner: the two new sides along the bounds are inner.
        {{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}, 0xF, 4},
        {{{-20, 40}, {60, -30}, {70, 50}}, 0x7, 5},
        // A pentagon cut by all four sides of the box, 9 points; its side 8 keeps its bit.
        {{{-10, 50}, {50, -10}, {110, 50}, {85, 85}, {50, 110}}, 0x1F, 9},
        {{{-10, 50}, {50, -10}, {110, 50}, {50, 110}}, 0xA, 8},
        // A corner on a bound whose intersection repeats it across the wrap of a pass: the
        // side left along the bound is inner as well.
        {{{-113, 59}, {100, -88}, {0, 157}}, 0x7, 4},
        {{{245, -65}, {-53, 228}, {63, 0}}, 0x7, 5},
    };
    for (const Case& c : cases) {
        uint32_t mask = c.mask;
        std::vector<Point> out = clip(c.points, box, mask);
        EXPECT_EQ(out.size(), c.count);
        checkClipped(c.points, c.mask, out, mask, box);
        if (c.count == c.points.size() && c.points[0].x > 0 && c.points[0].y > 0 && c.points[0].x < 100) {
            EXPECT_EQ(out, c.points);
            EXPECT_EQ(mask, c.mask);
        }
    }

    // Random convex quads and triangles around the box.
    std::mt19937 random(138);
    std::uniform_int_distribution<int32_t> coordinate(-150, 250);
    for (int round = 0; round < 2000; ++round) {
        std::vector<Point> points;
        for (int i = 0; i < 3; ++i)
            points.push_back({coordinate(random), coordinate(random)});
        // Strictly convex, turned clockwise.
        int64_t cross = int64_t(points[1].x - points[0].x) * (points[2].y - points[1].y) -
                        int64_t(points[1].y - points[0].y) * (points[2].x - points[1].x);
        if (cross == 0)
            continue;
        if (cross < 0)
            std::swap(points[1], points[2]);
        uint32_t inMask = random() & 7;
        uint32_t mask = inMask;
        std::vector<Point> out = clip(points, box, mask);
        // Slivers along the box (repeated or nearly collinear output points) cannot tell
        // their sides apart; the rest must.
        int64_t twiceArea = 0;
        int32_t shortest = INT32_MAX;
        for (size_t k = 0; k < out.size(); ++k) {
            const Point& a = out[k];
            const Point& b = out[(k + 1) % out.size()];
            twiceArea += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
            shortest = std::min(shortest, std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)));
        }
        if (out.size() >= 3 && std::abs(twiceArea) > 2000 && shortest >= 4)
            checkClipped(points, inMask, out, mask, box);
        if (out.empty()) {
            EXPECT_EQ(mask, 0u);
        }
    }
}

TEST(ConvexClipTest, RepeatedPointsAndOverflowingInput)
{
    const Rect box{0, 0, 100, 100};
    // A repeated point is dropped and the side leaving the point before it is inner.
    uint32_t mask = 0x1F;
    std::vector<Point> out = clip({{10, 10}, {60, 10}, {60, 10}, {60, 60}, {10, 60}}, box, mask);
    EXPECT_EQ(out, (std::vector<Point>{{10, 10}, {60, 10}, {60, 60}, {10, 60}}));
    EXPECT_EQ(mask, 0xDu);

    // Wholly outside one bound: nothing, mask 0.
    mask = 0xF;
    EXPECT_TRUE(clip({{110, 10}, {160, 10}, {160, 60}, {110, 60}}, box, mask).empty());
    EXPECT_EQ(mask, 0u);

    // A zig-zag that would leave more than the output holds draws nothing.
    std::vector<Point> zigzag;
    for (int32_t i = 0; i < 60; ++i)
        zigzag.push_back({i % 2 ? -5 : 5, i});
    mask = 0xFFFFFFFF;
    EXPECT_TRUE(clip(zigzag, box, mask).empty());
    EXPECT_EQ(mask, 0u);
    // So does input longer than the output arrays.
    std::vector<Point> many(65, Point{50, 50});
    mask = 1;
    EXPECT_TRUE(clip(many, box, mask).empty());
}

TEST(ConvexClipTest, CoordinatesAtTheIntersections)
{
    const std::vector<Point> points{{-10, 0}, {10, 0}, {10, 20}, {-10, 20}};
    const gfx::GradientPoint coordinates[4] = {{0, 0}, {20000, 0}, {20000, 65535}, {0, 65535}};
    Point out[gfx::maxClippedPoints] = {};
    gfx::GradientPoint outCoordinates[gfx::maxClippedPoints] = {};
    uint32_t mask = 0xF;
    int32_t n = gfx::clipPolygonToRectWithCoordinates(points.data(), 4, Rect{0, 0, 100, 100}, out, coordinates,
                                                      outCoordinates, mask);
    ASSERT_EQ(n, 4);
    for (int32_t k = 0; k < n; ++k) {
        if (out[k].x == 0) {
            EXPECT_EQ(outCoordinates[k].u, 10000) << k;
        } else {
            EXPECT_EQ(outCoordinates[k].u, 20000) << k;
        }
        EXPECT_EQ(outCoordinates[k].v, out[k].y == 0 ? 0 : 65535) << k;
    }
    // Truncation toward zero follows the walking direction: from a to b and back.
    gfx::GradientPoint forward, backward;
    Point at;
    gfx::intersectEdgeAtXWithCoordinates(1, at, {0, 0}, {3, 0}, {0, 0}, {10, 10}, forward);
    gfx::intersectEdgeAtXWithCoordinates(1, at, {3, 0}, {0, 0}, {10, 10}, {0, 0}, backward);
    EXPECT_EQ(forward.u, 3);
    EXPECT_EQ(backward.u, 4);
}

}  // namespace
