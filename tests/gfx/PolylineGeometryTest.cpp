#include "gfx/shapes/PolylineGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;

TEST(PolylineGeometryTest, SmallVectorLengthFromTableAndBeyond)
{
    EXPECT_EQ(gfx::smallVectorLength(3, 4), 5.0f);
    EXPECT_EQ(gfx::smallVectorLength(-4, 3), 5.0f);
    EXPECT_EQ(gfx::smallVectorLength(-3, 0), 3.0f);
    EXPECT_EQ(gfx::smallVectorLength(0, -7), 7.0f);
    EXPECT_EQ(gfx::smallVectorLength(0, 0), 0.0f);
    EXPECT_EQ(gfx::smallVectorLength(50, 50), sqrtf(5000.0f));
    EXPECT_EQ(gfx::buildSmallVectorLengthTable()[gfx::smallVectorLengthCount - 1], sqrtf(5000.0f));
    // Every pair lands on its own entry, whatever the order and signs.
    for (int32_t a = 1; a <= 50; ++a) {
        for (int32_t b = 1; b <= 50; ++b) {
            float expected = sqrtf(float(a * a + b * b));
            ASSERT_EQ(gfx::smallVectorLength(a, -b), expected) << a << "," << b;
            ASSERT_EQ(gfx::smallVectorLength(-b, a), expected) << a << "," << b;
        }
    }
    // Past the table: the rounded integer root.
    EXPECT_EQ(gfx::smallVectorLength(51, 0), 51.0f);
    EXPECT_EQ(gfx::smallVectorLength(51, 1), 51.0f);
    EXPECT_EQ(gfx::smallVectorLength(300, -400), 500.0f);
    EXPECT_EQ(gfx::smallVectorLength(70, 70), 99.0f);  // 98.99
    float huge = gfx::smallVectorLength(INT_MIN, INT_MIN);
    EXPECT_NEAR(huge, 3037000499.97, 1e3);
}

TEST(PolylineGeometryTest, ScalePoints)
{
    struct Case {
        Point in;
        float factor;
        Point out;
    } cases[] = {
        {{3, -3}, 0.5f, {2, -1}},       // 1.5 -> 2, -1.5 -> -1: halves round up
        {{10, 7}, 1.5f, {15, 11}},
        {{-7, 0}, 0.25f, {-2, 0}},      // -1.75 + 0.5 floors to -2
        {{1000, -1000}, 0.001f, {1, -1}},
    };
    for (const Case& c : cases) {
        Point a{99, 99}, b{99, 99};
        EXPECT_EQ(gfx::scalePointRounded(c.in, a, c.factor), c.out) << c.in.x << "," << c.in.y;
        EXPECT_EQ(gfx::scalePointRounded(b, c.factor, c.in), c.out);
    }
    Point same{5, 6};
    gfx::scalePointRounded(same, same, 2.0f);
    EXPECT_EQ(same, (Point{10, 12}));

    Point out;
    EXPECT_EQ(gfx::scalePointInt(out, 3, Point{7, -2}), (Point{21, -6}));
    EXPECT_EQ(gfx::scalePointInt(out, -2, Point{7, -2}), (Point{-14, 4}));
    EXPECT_EQ(gfx::scalePointInt(out, 4, Point{1 << 30, -(1 << 30)}), (Point{INT_MAX, INT_MIN}));
}

TEST(PolylineGeometryTest, ClipSegmentCases)
{
    const Rect rect{0, 0, 99, 99};
    struct Case {
        Point p1, p2;
        bool kept;
        Point q1, q2;
    } cases[] = {
        {{-10, 50}, {50, 50}, true, {0, 50}, {50, 50}},
        {{50, -20}, {50, 0}, false, {}, {}},             // touches the top in one point
        {{-10, -10}, {110, 110}, true, {0, 0}, {99, 99}},
        {{110, 110}, {-10, -10}, true, {99, 99}, {0, 0}},
        {{10, 20}, {30, 40}, true, {10, 20}, {30, 40}},  // wholly inside
        {{50, -20}, {50, 30}, true, {50, 0}, {50, 30}},
        {{50, 120}, {50, -5}, true, {50, 99}, {50, 0}},
        {{50, 30}, {50, 200}, true, {50, 30}, {50, 99}},
        {{120, 5}, {-3, 5}, true, {99, 5}, {0, 5}},
        {{-20, 5}, {0, 5}, false, {}, {}},               // touches the left side only
        {{99, 5}, {150, 5}, false, {}, {}},              // leaves from the right side
        {{100, -5}, {100, 50}, false, {}, {}},           // just right of the rectangle
        {{-10, 10}, {10, -10}, false, {}, {}},           // through the corner only
        {{-10, 0}, {10, 20}, true, {0, 10}, {10, 20}},   // enters through the left
        {{10, 20}, {-10, 0}, true, {10, 20}, {0, 10}},   // leaves through the left
        {{-50, 50}, {50, 150}, false, {}, {}},           // reaches the bottom-left corner only
        {{-10, 109}, {109, -10}, true, {0, 99}, {99, 0}},
    };
    for (const Case& c : cases) {
        Point p1 = c.p1, p2 = c.p2;
        bool kept = gfx::clipSegmentToRect(rect, p1, p2);
        EXPECT_EQ(kept, c.kept) << c.p1.x << "," << c.p1.y << " " << c.p2.x << "," << c.p2.y;
        if (kept && c.kept) {
            EXPECT_EQ(p1, c.q1) << c.p1.x << "," << c.p1.y << " -> " << p1.x << "," << p1.y;
            EXPECT_EQ(p2, c.q2) << c.p2.x << "," << c.p2.y << " -> " << p2.x << "," << p2.y;
        }
    }
}

// The exact clip of p1-p2 to the closed rectangle, as parameters along the segment.
bool exactClip(const Rect& r, Point p1, Point p2, double& t0, double& t1)
{
    double dx = double(p2.x) - p1.x, dy = double(p2.y) - p1.y;
    t0 = 0;
    t1 = 1;
    auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    return edge(-dx, p1.x - r.minX) && edge(dx, r.maxX - p1.x) && edge(-dy, p1.y - r.minY) && edge(dy, r.maxY - p1.y);
}

TEST(PolylineGeometryTest, ClipSegmentAgreesWithExactClip)
{
    std::mt19937 random(17);
    const Rect rect{20, 30, 140, 90};
    std::uniform_int_distribution<int32_t> coord(-100, 260);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        Point p1{coord(random), coord(random) / 2}, p2{coord(random), coord(random) / 2};
        if (i % 4 == 0)
            p2.x = p1.x;  // axis-parallel ones too
        else if (i % 4 == 1)
            p2.y = p1.y;
        double t0, t1;
        bool exact = exactClip(rect, p1, p2, t0, t1);
        double length = std::hypot(double(p2.x) - p1.x, double(p2.y) - p1.y) * (t1 - t0);
        Point q1 = p1, q2 = p2;
        bool kept = gfx::clipSegmentToRect(rect, q1, q2);
        if (!exact) {
            // No point of the segment within the rectangle; a graze within a pixel may survive.
            if (kept) {
                EXPECT_TRUE(exactClip(Rect{rect.minX - 1, rect.minY - 1, rect.maxX + 1, rect.maxY + 1}, p1, p2, t0, t1));
            }
            continue;
        }
        if (length < 3)
            continue;
        ++checked;
        ASSERT_TRUE(kept) << p1.x << "," << p1.y << " " << p2.x << "," << p2.y;
        for (Point q : {q1, q2}) {
            ASSERT_TRUE(q.x >= rect.minX && q.x <= rect.maxX && q.y >= rect.minY && q.y <= rect.maxY);
        }
        double dx = double(p2.x) - p1.x, dy = double(p2.y) - p1.y, len = std::hypot(dx, dy);
        double ux = dx / len, uy = dy / len;
        // Both ends within the rectangle and a pixel of the line (a crossing is truncated
        // across its side line, which on a shallow line moves it far along the line but
        // never off it).
        double q1Along = ((q1.x - p1.x) * ux + (q1.y - p1.y) * uy) / len;
        double q2Along = ((q2.x - p1.x) * ux + (q2.y - p1.y) * uy) / len;
        for (Point q : {q1, q2}) {
            ASSERT_LE(std::abs((q.x - p1.x) * uy - (q.y - p1.y) * ux), 1.5);
        }
        // The exact piece lies within a pixel of the clipped one: nothing inside is lost.
        auto distanceToClipped = [&](double x, double y) {
            double cx = q2.x - q1.x, cy = q2.y - q1.y, c2 = cx * cx + cy * cy;
            double t = c2 > 0 ? std::clamp(((x - q1.x) * cx + (y - q1.y) * cy) / c2, 0.0, 1.0) : 0.0;
            return std::hypot(q1.x + t * cx - x, q1.y + t * cy - y);
        };
        std::string message = std::to_string(p1.x) + "," + std::to_string(p1.y) + " " + std::to_string(p2.x) + "," +
                              std::to_string(p2.y) + " -> " + std::to_string(q1.x) + "," + std::to_string(q1.y) + " " +
                              std::to_string(q2.x) + "," + std::to_string(q2.y);
        // The first clipped end is the one nearer p1: the direction of travel is kept.
        ASSERT_LT(q1Along, q2Along) << message;
        ASSERT_LE(distanceToClipped(p1.x + t0 * dx, p1.y + t0 * dy), 1.5) << message;
        ASSERT_LE(distanceToClipped(p1.x + t1 * dx, p1.y + t1 * dy), 1.5) << message;
    }
    EXPECT_GT(checked, 1000);
}

TEST(PolylineGeometryTest, ClipSegmentFarCoordinates)
{
    const Rect rect{0, 0, 479, 799};
    Point p1{INT_MIN, INT_MIN}, p2{INT_MAX, INT_MAX};
    ASSERT_TRUE(gfx::clipSegmentToRect(rect, p1, p2));
    EXPECT_LE(std::abs(p1.x - 0) + std::abs(p1.y - 0), 2);
    EXPECT_EQ(p2.x == 479 || p2.y == 799, true);
    Point a{-2000000000, 400}, b{2000000000, 401};
    ASSERT_TRUE(gfx::clipSegmentToRect(rect, a, b));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(b.x, 479);
    EXPECT_TRUE(a.y >= 400 && a.y <= 401 && b.y >= 400 && b.y <= 401);
}

TEST(PolylineGeometryTest, IntersectSegmentWithLine)
{
    Point out{-1, -1};
    EXPECT_TRUE(gfx::intersectSegmentWithLine({0, -5}, {0, 5}, 0, 0, 1, 0, out));
    EXPECT_EQ(out, (Point{0, 0}));
    // An end on the line is the answer itself.
    EXPECT_TRUE(gfx::intersectSegmentWithLine({3, 7}, {9, 2}, 0, 7, 1, 0, out));
    EXPECT_EQ(out, (Point{3, 7}));
    EXPECT_TRUE(gfx::intersectSegmentWithLine({3, 1}, {9, 2}, 0, 2, 5, 0, out));
    EXPECT_EQ(out, (Point{9, 2}));
    // Both ends on one side: false, out untouched.
    out = Point{42, 43};
    EXPECT_FALSE(gfx::intersectSegmentWithLine({0, 1}, {10, 5}, 0, 0, 1, 0, out));
    EXPECT_EQ(out, (Point{42, 43}));
    // A slanted line: y = x through (10, 10); the segment from (0, 20) to (20, 0) meets it at (10, 10).
    EXPECT_TRUE(gfx::intersectSegmentWithLine({0, 20}, {20, 0}, 10, 10, 1, 1, out));
    EXPECT_EQ(out, (Point{10, 10}));

    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> coord(-1000, 1000), dir(-20, 20);
    for (int i = 0; i < 5000; ++i) {
        Point p0{coord(random), coord(random)}, p1{coord(random), coord(random)};
        int32_t ox = coord(random), oy = coord(random), dx = dir(random), dy = dir(random);
        if (dx == 0 && dy == 0)
            continue;
        auto side = [&](Point p) { return int64_t(p.y - oy) * dx - int64_t(p.x - ox) * dy; };
        Point hit{INT_MIN, INT_MIN};
        bool crosses = gfx::intersectSegmentWithLine(p0, p1, ox, oy, dx, dy, hit);
        ASSERT_EQ(crosses, !((side(p0) > 0 && side(p1) > 0) || (side(p0) < 0 && side(p1) < 0)));
        if (!crosses)
            continue;
        // On the line within a pixel of truncation, and within the segment's box.
        double distance = std::abs(double(side(hit))) / std::hypot(dx, dy);
        ASSERT_LE(distance, 1.5 + 2.0 * std::max(std::abs(dx), std::abs(dy)) / std::hypot(dx, dy));
        ASSERT_GE(hit.x, std::min(p0.x, p1.x) - 1);
        ASSERT_LE(hit.x, std::max(p0.x, p1.x) + 1);
        ASSERT_GE(hit.y, std::min(p0.y, p1.y) - 1);
        ASSERT_LE(hit.y, std::max(p0.y, p1.y) + 1);
    }

    // Far coordinates whose products leave 32 bits.
    EXPECT_TRUE(gfx::intersectSegmentWithLine({INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 0, 0, 0, 1, out));
    EXPECT_LE(std::abs(out.x), 1);
    EXPECT_LE(std::abs(out.y), 1);
}

TEST(PolylineGeometryTest, SimplifyPolyline)
{
    struct Case {
        std::vector<Point> in;
        int32_t tolerance;
        std::vector<Point> out;
    } cases[] = {
        {{{0, 0}, {5, 0}, {10, 0}}, 10, {{0, 0}, {10, 0}}},
        {{{0, 0}, {10, 0}}, 10, {{0, 0}, {10, 0}}},
        {{{0, 0}, {5, 0}, {10, 0}}, 0, {{0, 0}, {10, 0}}},  // on the chord: dropped even at tolerance 0
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0, {{0, 0}, {4, 0}}},
        {{{0, 0}, {50, 20}, {100, 0}}, 10, {{0, 0}, {50, 20}, {100, 0}}},
        {{{0, 0}, {50, 5}, {100, 0}}, 10, {{0, 0}, {100, 0}}},
        {{{0, 0}, {50, 9}, {100, 0}}, 10, {{0, 0}, {100, 0}}},    // 9^2 < 10^2
        {{{0, 0}, {50, 10}, {100, 0}}, 10, {{0, 0}, {50, 10}, {100, 0}}},  // not below: kept
        // Split at the far point, then each half on its own.
        {{{0, 0}, {20, 24}, {40, 40}, {60, 62}, {80, 80}, {100, 0}}, 10, {{0, 0}, {80, 80}, {100, 0}}},
        {{{0, 0}, {20, 3}, {40, 40}, {60, 38}, {80, 80}, {100, 0}}, 10,
         {{0, 0}, {20, 3}, {40, 40}, {60, 38}, {80, 80}, {100, 0}}},
        // A closed ring: the chord has no length, distances from the first point count.
        {{{0, 0}, {30, 0}, {30, 30}, {2, 1}, {0, 0}}, 10, {{0, 0}, {30, 0}, {30, 30}, {0, 0}}},
        {{{0, 0}, {30, 30}, {-40, 12}, {100, 0}}, INT_MAX, {{0, 0}, {100, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> points = c.in;
        points.push_back({7777, 7777});  // a guard past the end stays put
        int32_t removed = gfx::simplifyPolyline(points.data(), int32_t(c.in.size()), c.tolerance);
        ASSERT_EQ(removed, int32_t(c.in.size() - c.out.size())) << c.in.size() << " tol " << c.tolerance;
        EXPECT_EQ(std::vector<Point>(points.begin(), points.begin() + int32_t(c.out.size())), c.out);
        EXPECT_EQ(points.back(), (Point{7777, 7777}));
    }
    EXPECT_EQ(gfx::simplifyPolyline(nullptr, 5, 10), 0);
    Point one[1] = {{3, 3}};
    EXPECT_EQ(gfx::simplifyPolyline(one, 1, 10), 0);
}

TEST(PolylineGeometryTest, SimplifyLongZigZagsAndCollinearRuns)
{
    // Zig-zags and a convex run that splits off one point at a time: every point removed
    // lies within the tolerance of the chord between the survivors around it. x grows by
    // one a point, so a survivor names its index.
    auto checkChords = [](const std::vector<Point>& original, int32_t tolerance) {
        std::vector<Point> points = original;
        int32_t removed = gfx::simplifyPolyline(points.data(), int32_t(points.size()), tolerance);
        points.resize(points.size() - size_t(removed));
        ASSERT_EQ(points.front(), original.front());
        ASSERT_EQ(points.back(), original.back());
        for (size_t s = 1; s < points.size(); ++s) {
            int32_t i = points[s - 1].x, j = points[s].x;
            ASSERT_LT(i, j);
            ASSERT_EQ(points[s], original[size_t(j)]);
            Point a = original[size_t(i)], b = original[size_t(j)];
            int64_t dx = b.x - a.x, dy = b.y - a.y;
            for (int32_t k = i + 1; k < j; ++k) {
                int64_t c = int64_t(original[size_t(k)].y - a.y) * dx - int64_t(original[size_t(k)].x - a.x) * dy;
                ASSERT_LT((c * c) / (dx * dx + dy * dy), std::max<int64_t>(1, int64_t(tolerance) * tolerance))
                    << k << " between " << i << " and " << j;
            }
        }
    };
    std::vector<Point> zigzag, curve, noisy;
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> jitter(-30, 30);
    for (int32_t i = 0; i < 3000; ++i) {
        zigzag.push_back(Point{i, (i % 2) ? 1000 + i : -1000 - i});
        curve.push_back(Point{i, int32_t((int64_t(i) * i) / 16)});
        noisy.push_back(Point{i, jitter(random) + i / 7});
    }
    checkChords(zigzag, 10);
    checkChords(curve, 0);
    checkChords(curve, 10);
    checkChords(noisy, 10);
    checkChords(noisy, 0);
    // A straight million-point line: all inner points on the chord go, at tolerance 0 too.
    std::vector<Point> line(1000000);
    for (int32_t i = 0; i < int32_t(line.size()); ++i)
        line[i] = Point{i, 2 * i};
    EXPECT_EQ(gfx::simplifyPolyline(line.data(), int32_t(line.size()), 0), int32_t(line.size()) - 2);
    EXPECT_EQ(line[1], (Point{999999, 1999998}));
}

TEST(PolylineGeometryTest, ClipPolylineCases)
{
    const Rect rect{0, 0, 10, 10};
    struct Case {
        std::vector<Point> in;
        std::vector<Point> out;
    } cases[] = {
        {{{1, 1}, {1, 1}, {5, 5}, {5, 5}, {5, 5}, {8, 2}}, {{1, 1}, {5, 5}, {8, 2}}},
        {{{-10, 5}, {5, 5}, {5, 20}}, {{0, 5}, {5, 5}, {5, 10}}},
        {{{5, 5}, {20, 5}, {20, 8}, {5, 8}}, {{5, 5}, {10, 5}, {10, 8}, {5, 8}}},
        {{{-5, -5}, {-1, 20}}, {}},
        {{{5, -4}, {5, 2}}, {{5, 0}, {5, 2}}},  // enters through the top
        {{{5, 5}, {15, 13}}, {{5, 5}, {10, 9}}}, // leaves through the right side, not where it meets y = maxY
        {{{0, 0}, {-3, 0}}, {{0, 0}}},           // leaves from its own crossing
        {{{4, 4}}, {{4, 4}}},
        {{{4, 4}, {4, 4}}, {{4, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> out(2 * c.in.size() + 1, Point{-99, -99});
        int32_t n = gfx::clipPolylineToRect(c.in.data(), int32_t(c.in.size()), rect, out.data());
        ASSERT_EQ(n, int32_t(c.out.size())) << c.in.size();
        EXPECT_EQ(std::vector<Point>(out.begin(), out.begin() + n), c.out);
    }
    Point out[2];
    EXPECT_EQ(gfx::clipPolylineToRect(nullptr, 3, rect, out), 0);
}

TEST(PolylineGeometryTest, ClipPolylineStaysInRoomAndOnTheRectangle)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int32_t> coord(-60, 160), length(1, 40);
    const Rect rect{0, 0, 100, 80};
    for (int i = 0; i < 3000; ++i) {
        std::vector<Point> in(size_t(length(random)));
        for (Point& p : in)
            p = Point{coord(random), coord(random)};
        std::vector<Point> out(2 * in.size() + 4, Point{-777, -777});
        int32_t n = gfx::clipPolylineToRect(in.data(), int32_t(in.size()), rect, out.data());
        ASSERT_LE(n, int32_t(2 * in.size()));
        for (size_t k = 2 * in.size(); k < out.size(); ++k) {
            ASSERT_EQ(out[k], (Point{-777, -777}));
        }
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_TRUE(out[k].x >= rect.minX && out[k].x <= rect.maxX && out[k].y >= rect.minY && out[k].y <= rect.maxY)
                << out[k].x << "," << out[k].y;
            if (k > 0) {
                ASSERT_FALSE(out[k] == out[k - 1]);
            }
        }
    }
}

}  // namespace
