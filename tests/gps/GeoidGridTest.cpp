// The geoid grid: its fixed nodes, interpolation between and along the edges, points
// beyond the grid, every node against PROJ's cct on the EGM96 grid of proj-data, and the
// position processor filling in a fix's geoid from it.

#include "gps/GeoidGrid.h"
#include "gps/GpsFix.h"
#include "gps/GpsPositionProcessor.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace geoidgridtest {

namespace {

float node(int row, int column)
{
    return geoidGrid[row * int(geoidGridColumns) + column];
}

// Heights that PROJ's cct gives on proj-data's EGM96 grid for (latitude, longitude) pairs;
// empty when cct or the grid is missing.
std::vector<double> egm96(const std::vector<std::pair<double, double>>& points)
{
    if (::access("/usr/share/proj/egm96_15.gtx", R_OK) != 0 || commandOutput("command -v cct").empty())
        return {};
    char name[] = "/tmp/kestrun-geoid-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return {};
    ::close(fd);
    {
        std::ofstream out(name);
        out.precision(10);
        for (const auto& p : points)
            out << p.second << " " << p.first << " 0\n";
    }
    const std::string output = commandOutput(
        std::string("cct -d 4 +proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad "
                    "+step +proj=vgridshift +grids=egm96_15.gtx +multiplier=1 '") +
        name + "'");
    ::unlink(name);
    std::vector<double> heights;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        double x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &x, &y, &z) == 3)
            heights.push_back(z);
    }
    return heights.size() == points.size() ? heights : std::vector<double>();
}

}  // namespace

TEST(GeoidGridTest, FixedNodesAreExact)
{
    const struct {
        float latitude;
        float longitude;
        float metres;
    } cases[] = {
        {-90, -180, -30}, {-90, 0, -30},   {-90, 180, -30},  {90, -180, 13},   {90, 50, 13},    {90, 180, 13},
        {0, 80, -102},    {-10, 150, 76},  {-80, -180, -53}, {-80, -170, -54}, {-80, -160, -55}, {-80, -90, -26},
        {0, -180, 22},    {0, -170, 16},   {0, -150, 13},    {0, -140, 1},     {0, -130, -12},   {0, -90, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geoidHeight(c.latitude, c.longitude), c.metres) << c.latitude << " " << c.longitude;
    // The extremes of the whole grid, the 180th meridian alike at both ends of each row, and
    // every node read back at its own coordinates.
    EXPECT_EQ(*std::min_element(geoidGrid, geoidGrid + geoidGridRows * geoidGridColumns), -102.0f);
    EXPECT_EQ(*std::max_element(geoidGrid, geoidGrid + geoidGridRows * geoidGridColumns), 76.0f);
    for (int r = 0; r < int(geoidGridRows); ++r) {
        EXPECT_EQ(node(r, 0), node(r, 36)) << r;
        for (int c = 0; c < int(geoidGridColumns); ++c)
            EXPECT_EQ(geoidHeight(float(r * 10 - 90), float(c * 10 - 180)), node(r, c)) << r << " " << c;
    }
}

TEST(GeoidGridTest, InterpolatesBetweenNodesAndAlongTheEdges)
{
    // Halfway along a row, along a column and in the middle of a cell.
    EXPECT_FLOAT_EQ(geoidHeight(0, -175), (node(9, 0) + node(9, 1)) / 2);
    EXPECT_FLOAT_EQ(geoidHeight(5, 80), (node(9, 26) + node(10, 26)) / 2);
    EXPECT_FLOAT_EQ(geoidHeight(5, 85), (node(9, 26) + node(9, 27) + node(10, 26) + node(10, 27)) / 4);
    // A quarter of the way across a cell weighs the near nodes three times.
    EXPECT_NEAR(geoidHeight(2.5f, 82.5f),
                (9 * node(9, 26) + 3 * node(9, 27) + 3 * node(10, 26) + node(10, 27)) / 16, 1e-4);
    // The 180th meridian and the north pole have no next node: along the edge only.
    EXPECT_FLOAT_EQ(geoidHeight(45, 180), (node(13, 36) + node(14, 36)) / 2);
    EXPECT_FLOAT_EQ(geoidHeight(90, 175), 13);

    const struct {
        const char* name;
        float x1, y1, x2, y2, x, y;
        float expected;
    } surfaces[] = {
        {"one point", 3, 4, 3, 4, 9, 9, 1},
        {"flat in y", 0, 4, 10, 4, 2.5f, 9, 1 * 0.75f + 4 * 0.25f},
        {"flat in x", 3, 0, 3, 10, 9, 7.5f, 1 * 0.25f + 4 * 0.75f},
        {"whole cell", 0, 0, 10, 10, 10, 0, 2},
        {"cell centre", 0, 0, 10, 10, 5, 5, (1 + 2 + 3 + 4) / 4.0f},
    };
    for (const auto& s : surfaces)
        EXPECT_FLOAT_EQ(interpolateBilinear(s.x1, s.y1, s.x2, s.y2, s.x, s.y, 1, 2, 3, 4), s.expected) << s.name;
}

TEST(GeoidGridTest, PointsBeyondTheGridGiveZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float latitude;
        float longitude;
        float metres;
    } cases[] = {
        {-91, 0, 0},     {-90, 0, -30},   {90, 0, 13},     {95, 0, 13},    {99.9f, 20, 13}, {100, 0, 0},
        {nan, 0, 0},     {0, nan, 0},     {inf, 0, 0},     {0, -inf, 0},   {1e30f, 0, 0},   {0, 181, 0},
        {0, 540, 0},     {0, -181, 0},    {0, 180, 22},    {0, -180, 22},  {-1e30f, 0, 0},  {45, 1e30f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geoidHeight(c.latitude, c.longitude), c.metres) << c.latitude << " " << c.longitude;
}

TEST(GeoidGridTest, NodesStayWithinFiveMetresOfEgm96)
{
    std::vector<std::pair<double, double>> nodes;
    for (int r = 0; r < int(geoidGridRows); ++r) {
        for (int c = 0; c < int(geoidGridColumns); ++c)
            nodes.emplace_back(r * 10 - 90, c * 10 - 180);
    }
    const std::vector<double> reference = egm96(nodes);
    if (reference.empty())
        GTEST_SKIP() << "cct (proj-bin) or egm96_15.gtx (proj-data) is not installed";
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_NEAR(geoidGrid[i], reference[i], 5.0) << nodes[i].first << " N " << nodes[i].second << " E";

    // Between the nodes a 10-degree grid is coarse: the differences are only reported.
    std::mt19937 random(86);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 1000; ++i)
        points.emplace_back(latitude(random), longitude(random));
    const std::vector<double> heights = egm96(points);
    ASSERT_EQ(heights.size(), points.size());
    double largest = 0, sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double d = std::fabs(geoidHeight(float(points[i].first), float(points[i].second)) - heights[i]);
        largest = std::max(largest, d);
        sum += d;
    }
    std::printf("geoid grid against EGM96 at 1000 random points: largest %.1f m, mean %.2f m\n", largest,
                sum / double(points.size()));
}

TEST(GeoidGridTest, TheProcessorGivesAFixWithoutGeoidTheGridsHeight)
{
    GpsPositionProcessor processor;
    GpsFix fix(GpsFix::PositionValid | GpsFix::AltitudeValid | GpsFix::TimeValid);
    fix.time = os::DateTime(2024, 5, 1, 12, 0, 0, 0, true);
    fix.latitude = 0;
    fix.longitude = 80;
    fix.altitude = 10;
    processor.positionChanged(fix);
    EXPECT_TRUE(processor.lastFix.fix.has(GpsFix::GeoidHeightValid));
    EXPECT_EQ(processor.lastFix.fix.geoidHeight, -102.0f);
    EXPECT_EQ(processor.lastFix.fix.altitude, 112.0f);

    // A receiver's own geoid height is kept.
    GpsFix own = fix;
    own.time = fix.time.addSeconds(1);
    own.flags |= GpsFix::GeoidHeightValid;
    own.geoidHeight = -100;
    processor.positionChanged(own);
    EXPECT_EQ(processor.lastFix.fix.geoidHeight, -100.0f);
    EXPECT_EQ(processor.lastFix.fix.altitude, 10.0f);
}

}  // namespace geoidgridtest
