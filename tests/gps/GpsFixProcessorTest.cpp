#include "gps/GpsFixProcessor.h"

#include "gps/GpsFix.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "support/FixMapFixture.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace gpsfixprocessortest {

// Map units for metres north and east at the grid's latitude.
gfx::Point offset(const gfx::Point& from, double eastMetres, double northMetres)
{
    const double cos = std::cos(mapUnitsToDegrees(from.y) * 3.14159265358979 / 180);
    return {from.x + int32_t(std::lround(eastMetres / metresPerMapUnit / cos)),
        from.y + int32_t(std::lround(northMetres / metresPerMapUnit))};
}

class FixProcessorTest : public testing::Test {
protected:
    static const fixmap::Grid& grid()
    {
        static const fixmap::Grid g = fixmap::makeGrid(4, 84, {1});
        return g;
    }
    void SetUp() override { m_map = grid().open(); }

    GpsFixProcessor processor()
    {
        return GpsFixProcessor([this] { return m_active; }, [] { return GpsFixProcessor::Options(); });
    }
    // Drives along row `row` from the first junction, `north` metres off the street, one
    // fix a second at 36 km/h; course given when course >= 0.
    GpsFix drive(uint32_t row, int32_t second, double north, float course = 90, double step = 10)
    {
        const gfx::Point at = offset(grid().node(row, 0), 30 + step * second, north);
        return fixmap::fixAt(at, second, float(step * 3.6), course);
    }

    std::unique_ptr<Map> m_map;
    Map* m_active = nullptr;
};

TEST_F(FixProcessorTest, FourthUsableFixIsTheFirstRecordAfterTheWarmUp)
{
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    for (int32_t s = 0; s < 3; ++s) {
        p.positionChanged(drive(0, s, 5));
        EXPECT_EQ(p.current(), nullptr) << s;
        EXPECT_EQ(p.history().newest(), nullptr) << s;
    }
    p.positionChanged(drive(0, 3, 5));
    ASSERT_NE(p.history().newest(), nullptr);
    EXPECT_TRUE(p.history().newest()->flags & FixRecord::firstAfterWarmUp);
    ASSERT_NE(p.current(), nullptr);
    EXPECT_NEAR(p.current()->distance, 5.0f, 0.6f);
    p.positionChanged(drive(0, 4, 5));
    EXPECT_FALSE(p.history().newest()->flags & FixRecord::firstAfterWarmUp);
}

TEST_F(FixProcessorTest, FixesWithinTwoMetresAndGapsWithoutSpeed)
{
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    for (int32_t s = 0; s < 6; ++s)
        p.positionChanged(drive(0, s, 5));
    const FixRecord* newest = p.history().newest();
    ASSERT_NE(newest, nullptr);
    const gfx::Point kept = newest->point;
    // One metre on: ignored, the matches stay.
    p.positionChanged(drive(0, 5, 5, 90, 10.2));
    EXPECT_EQ(p.history().newest(), newest);
    EXPECT_EQ(p.history().newest()->point.x, kept.x);
    ASSERT_NE(p.current(), nullptr);

    // A fix without speed restarts only the warm-up.
    GpsFix gap = drive(0, 7, 5);
    gap.flags &= ~GpsFix::SpeedValid;
    p.positionChanged(gap);
    EXPECT_EQ(p.history().warmUp(), -1);
    EXPECT_EQ(p.history().newest(), newest);
    EXPECT_NE(p.current(), nullptr);
    for (int32_t s = 8; s < 11; ++s)
        p.positionChanged(drive(0, s, 5));
    EXPECT_EQ(p.history().newest(), newest);
    p.positionChanged(drive(0, 11, 5));
    ASSERT_NE(p.history().newest(), newest);
    EXPECT_TRUE(p.history().newest()->flags & FixRecord::firstAfterWarmUp);
    EXPECT_EQ(p.history().newest()->older, newest);
}

TEST_F(FixProcessorTest, TwoWayStreetMatchesInTheDrivingDirection)
{
    m_active = m_map.get();
    for (float course : {90.0f, 270.0f}) {
        GpsFixProcessor p = processor();
        const double step = course == 90 ? 10 : -10;
        for (int32_t s = 0; s < 8; ++s) {
            GpsFix fix = drive(2, s, 4, course, step);
            fix.longitude += float(mapUnitsToDegrees(int32_t(course == 90 ? 0 : 8000)));
            p.positionChanged(fix);
        }
        ASSERT_NE(p.current(), nullptr) << course;
        const FixRoadMatch& best = *p.current();
        EXPECT_NEAR(FixHistory::angleBetween(mapBearingDegrees(best.start, best.end), course), 0.0f, 1.0f) << course;
        // Both directions of the street were candidates.
        uint32_t near = 0;
        for (const FixRoadCandidate& c : p.history().newest()->candidates)
            near += c.distance < 6 ? 1 : 0;
        EXPECT_EQ(near, 2u) << course;
        float estimated = 0;
        EXPECT_TRUE(p.estimateCourse(estimated));
        EXPECT_NEAR(estimated, course, 0.5f);
    }
}

TEST_F(FixProcessorTest, OneWayStreetAgainstItsDirectionIsNoBetterThanTheOtherStreets)
{
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    // Row 1 runs one way eastwards: driving west on it, its only element points the other way.
    for (int32_t s = 0; s < 8; ++s)
        p.positionChanged(drive(1, s, 3, 270, -10));
    ASSERT_NE(p.history().newest(), nullptr);
    for (const FixRoadCandidate& c : p.history().newest()->candidates)
        if (c.distance < 6) {
            EXPECT_EQ(c.headingFactor, 0.0f);
            EXPECT_TRUE(c.oneWay);
        }
}

TEST_F(FixProcessorTest, PublishedDistancesEqualShapelysInTheCosineScaledPlane)
{
    if (run("/usr/bin/python3 -c 'import shapely' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    std::ostringstream rows;
    uint32_t published = 0;
    for (int32_t s = 0; s < 40; ++s) {
        // Across the grid diagonally, off the streets by varying amounts.
        const gfx::Point at = offset(grid().node(0, 0), 12.0 * s + 7, 9.0 * s + 3);
        const GpsFix fix = fixmap::fixAt(at, s, 54, 53);
        p.positionChanged(fix);
        const FixRecord* newest = p.history().newest();
        if (!p.matches() || os::DateTime::compare(newest->time, fix.time) != 0)
            continue;
        for (const FixRoadMatch& m : *p.matches()) {
            rows << newest->point.x << " " << newest->point.y << " " << m.start.x << " " << m.start.y << " " << m.end.x
                 << " " << m.end.y << " " << m.distance << " " << m.nearest.x << " " << m.nearest.y << "\n";
            ++published;
        }
    }
    ASSERT_GT(published, 20u);
    char folder[] = "/tmp/kestrun-fixes-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string data = std::string(folder) + "/rows.txt";
    std::ofstream(data) << rows.str();
    const std::string script = std::string(folder) + "/check.py";
    // A candidate held back at its predecessor's position keeps that projected point (on
    // the segment); every other one lies at the foot of the perpendicular.
    std::ofstream(script) << R"(import math, sys
from shapely.geometry import LineString, Point
mpu = math.pi * 6378137 / 2**30
worst = 0.0
feet = 0
for line in open(sys.argv[1]):
    x, y, sx, sy, ex, ey, d, nx, ny = map(float, line.split())
    c = math.cos(y / 2**31 * 2 * math.pi)
    scale = lambda px, py: (px * mpu * c, py * mpu)
    fix, near = Point(*scale(x, y)), Point(*scale(nx, ny))
    segment = LineString([scale(sx, sy), scale(ex, ey)])
    foot = segment.interpolate(segment.project(fix))
    worst = max(worst, near.distance(segment))
    if foot.distance(near) < 0.5:
        feet += 1
        worst = max(worst, abs(fix.distance(segment) - d))
    else:
        worst = max(worst, abs(fix.distance(near) - d))
print(worst, feet)
)";
    std::string out;
    if (FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + data).c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(out.empty());
    double worst = 1e9;
    uint32_t feet = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %u", &worst, &feet), 2) << out;
    EXPECT_LT(worst, 0.5) << out;
    EXPECT_GT(feet, published / 2) << out;
}

TEST_F(FixProcessorTest, MapChangedMidHistoryStartsAgainAndOldMatchesLoadNothing)
{
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    for (int32_t s = 0; s < 6; ++s)
        p.positionChanged(drive(0, s, 5));
    ASSERT_NE(p.current(), nullptr);
    Map* previous = currentMap;
    currentMap = m_map.get();
    EXPECT_NE(p.current()->element.parts(RoadElement::partLinks), nullptr);
    std::unique_ptr<Map> other = grid().open();
    currentMap = other.get();
    EXPECT_EQ(p.current()->element.parts(RoadElement::partGeometry), nullptr);
    currentMap = previous;

    m_active = other.get();
    p.positionChanged(drive(0, 6, 5));
    EXPECT_EQ(p.current(), nullptr);
    EXPECT_EQ(p.history().newest(), nullptr);
    m_active = nullptr;
    for (int32_t s = 7; s < 12; ++s)
        p.positionChanged(drive(0, s, 5));
    EXPECT_EQ(p.current(), nullptr);
    // A report without position resets.
    m_active = m_map.get();
    for (int32_t s = 12; s < 18; ++s)
        p.positionChanged(drive(0, s, 5));
    ASSERT_NE(p.current(), nullptr);
    p.positionChanged(GpsFix(GpsFix::NoPosition));
    EXPECT_EQ(p.current(), nullptr);
    EXPECT_EQ(p.history().newest(), nullptr);
}

TEST_F(FixProcessorTest, ChainsGrowAlongOneStreet)
{
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    for (int32_t s = 0; s < 12; ++s)
        p.positionChanged(drive(0, s, 5));
    const FixRecord* newest = p.history().newest();
    ASSERT_NE(newest, nullptr);
    const FixRoadCandidate* best = nullptr;
    for (const FixRoadCandidate& c : newest->candidates)
        if (c.score >= 0 && (!best || c.score < best->score))
            best = &c;
    ASSERT_NE(best, nullptr);
    uint32_t length = 0;
    for (const FixRoadCandidate* q = best; q; q = q->predecessor)
        ++length;
    EXPECT_GE(length, 5u);
    EXPECT_EQ(p.current()->element.elementId, best->elementId);
}

TEST(FixProcessorBudgetTest, ExhaustedBudgetLeavesChainsOfLengthOne)
{
    // A dense grid (30 m blocks) and a fix stream so fast that the reach covers far more
    // than 1000 elements.
    const fixmap::Grid dense = fixmap::makeGrid(40, 13);
    std::unique_ptr<Map> map = dense.open();
    GpsFixProcessor p([&] { return map.get(); }, [] { return GpsFixProcessor::Options(); });
    for (int32_t s = 0; s < 6; ++s)
        p.positionChanged(fixmap::fixAt(offset(dense.node(20, 2), 60.0 * s, 4), s, 3000, 90));
    const FixRecord* newest = p.history().newest();
    ASSERT_NE(newest, nullptr);
    ASSERT_FALSE(newest->candidates.empty());
    ASSERT_NE(newest->older, nullptr);
    EXPECT_FALSE(newest->older->candidates.empty());
    for (const FixRoadCandidate& c : newest->candidates) {
        EXPECT_EQ(c.predecessor, nullptr);
        EXPECT_NEAR(c.score, std::sqrt(c.cost2), 1e-3f);
    }
}

TEST(FixProcessorRulesTest, ExcludedRoadsAndAngles)
{
    RoadElement element;
    element.type = 22;
    EXPECT_TRUE(isRoadExcluded(element, 2));
    EXPECT_TRUE(isRoadExcluded(element, 7));
    EXPECT_FALSE(isRoadExcluded(element, 1));
    element.type = 3;
    EXPECT_FALSE(isRoadExcluded(element, 2));
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(350, 10), 20);
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(10, 190), 180);
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(-90, 90), 180);
}

}  // namespace gpsfixprocessortest
