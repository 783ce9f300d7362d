/*
 * Checks gfx::MidpointCircleStepper, first against fixed start values and points, then against
 * scikit-image for radii 1 to 200. init() is given the addresses of x and y, and each step() moves
 * those same variables, so they must outlive the stepper.
 */
#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Point.h"
#include "tests/gfx/GfxTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using gfx::Point;

struct CircleStart {
    int32_t x, y, d, dxInc, dyInc;
};

CircleStart startOf(int32_t diameter, std::vector<Point>& points)
{
    // Arbitrary values, to show that init() overwrites both.
    int32_t x = 99, y = 99;
    gfx::MidpointCircleStepper stepper;
    stepper.init(diameter, &x, &y);
    // Copied before the walk, because stepping changes x and y.
    const CircleStart start{x, y, stepper.d, stepper.dxInc, stepper.dyInc};
    while (stepper.step())
        points.push_back({x, y});
    // The step that ends the walk leaves x past y.
    points.push_back({x, y});
    return start;
}

TEST(CircleStepperTest, InitStartsTheOctantWalkOfTheDiameter)
{
    std::vector<Point> ten;
    const CircleStart s10 = startOf(10, ten);
    // The start is one column before the first point, so the first step reaches {0, 5}. Here y is
    // half the diameter, d is -y and dyInc is -2y; diameter 7 rounds down to y 3.
    EXPECT_EQ((std::vector<int32_t>{s10.x, s10.y, s10.d, s10.dxInc, s10.dyInc}),
              (std::vector<int32_t>{-1, 5, -5, -1, -10}));
    EXPECT_EQ(ten, (std::vector<Point>{{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 3}}));

    std::vector<Point> seven;
    const CircleStart s7 = startOf(7, seven);
    EXPECT_EQ(s7.y, 3);
    EXPECT_EQ(s7.d, -3);
    EXPECT_EQ(s7.dyInc, -6);
}

// The octant points (column, row) with 0 <= column <= row of scikit-image's circle
// perimeter for every radius, one line per radius.
const char* skimageOctants = R"(
from skimage.draw import circle_perimeter
for r in range(1, 201):
    rr, cc = circle_perimeter(0, 0, r)
    pts = sorted(set((int(c), int(q)) for q, c in zip(rr, cc) if 0 <= c <= q))
    print(" ".join("%d,%d" % p for p in pts))
)";

TEST(CircleStepperTest, OctantsEqualScikitImagesCirclePerimeters)
{
    const std::string peer =
        gfxtest::capture("/usr/bin/python3 -c " + gfxtest::quote(skimageOctants) + " 2>/dev/null");
    // Error output is discarded, so a failed import shows up as empty text and skips the test.
    if (peer.empty())
        GTEST_SKIP() << "python3-skimage missing";
    std::istringstream lines(peer);
    std::string line;
    for (int32_t r = 1; r <= 200; ++r) {
        ASSERT_TRUE(std::getline(lines, line)) << r;
        std::ostringstream ours;
        int32_t x = 0, y = 0;
        gfx::MidpointCircleStepper stepper;
        // The stepper takes a diameter, the script a radius.
        stepper.init(2 * r, &x, &y);
        bool first = true;
        // The final point, with x past y, is left out, matching the script's 0 <= c <= q filter.
        while (stepper.step()) {
            ours << (first ? "" : " ") << x << ',' << y;
            first = false;
        }
        EXPECT_EQ(ours.str(), line) << "radius " << r;
    }
}

}  // namespace
