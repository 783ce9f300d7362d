/*
 * Feeds GPS fixes to the road matcher over small generated maps and checks which roads it picks. A
 * usable fix passes a warm-up and then becomes a record in the history, holding road candidates
 * whose predecessor pointers lead to candidates of the older record. The lowest score along these
 * chains decides the current match. The processor asks a callback for the active map, so a test
 * can swap or remove the map between fixes. Some tests compare results with Shapely, networkx or
 * gpsbabel and are skipped when the tool is absent.
 */
#include "gps/GpsFixProcessor.h"

#include "gps/GpsFix.h"
#include "map/MapFormatException.h"
#include "map/RoadElement.h"
#include "map/RoadGraphTypes.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "OsmScene.h"
#include "support/FixMapFixture.h"
#include "support/CommandOutput.h"
#include "support/NeutralMap.h"
#include "support/Text.h"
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
    // A map unit covers less ground eastwards as the latitude grows, so the east offset is divided
    // by the cosine: at 60 degrees the same metres take twice as many units as at the equator.
    const double cos = std::cos(mapUnitsToDegrees(from.y) * 3.14159265358979 / 180);
    return {from.x + int32_t(std::lround(eastMetres / metresPerMapUnit / cos)),
        from.y + int32_t(std::lround(northMetres / metresPerMapUnit))};
}

// Runs a check script of the system's Python on the data; its standard output.
std::string pythonCheck(const std::string& script, const std::string& data)
{
    // mkdtemp replaces the X's in place, so the array must be writable. On failure the empty
    // result makes the callers' checks of the output fail.
    char folder[] = "/tmp/kestrun-fixcheck-XXXXXX";
    if (!::mkdtemp(folder))
        return std::string();
    const std::string dataPath = std::string(folder) + "/data";
    const std::string scriptPath = std::string(folder) + "/check.py";
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before Python opens them.
    std::ofstream(dataPath) << data;
    std::ofstream(scriptPath) << script;
    const std::string out = commandOutput("/usr/bin/python3 " + scriptPath + " " + dataPath);
    std::filesystem::remove_all(folder);
    return out;
}

// Shared setting for the grid tests: one grid serves them all, while each test opens a map of its
// own from it. m_active starts as null, so a test has to set it before its fixes can match
// anything.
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
        // The callback captures the fixture and reads m_active at the time of the call, so
        // assigning m_active later changes the map of a processor that already exists.
        return GpsFixProcessor([this] { return m_active; }, [] { return GpsFixProcessor::Options(); });
    }
    // Drives along row `row` from the first junction, `north` metres off the street, one
    // fix a second at 36 km/h; course given when course >= 0.
    GpsFix drive(uint32_t row, int32_t second, double north, float course = 90, double step = 10)
    {
        // With the default step, second 0 lies 30 m east of the junction and second 5 lies 30 + 5
        // * 10 = 80 m east. The step is in metres per second, hence the factor 3.6 for km/h.
        const gfx::Point at = offset(grid().node(row, 0), 30 + step * second, north);
        return fixmap::fixAt(at, second, float(step * 3.6), course);
    }

    std::unique_ptr<Map> m_map;
    Map* m_active = nullptr;
};

// Seconds 0 to 2 only fill the warm-up and leave neither a record nor a match. The flag marks the
// record of second 3 alone; the one after it must not carry it.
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
    // The fixes run 5 m north of the street, so this is the distance expected; the tolerance
    // covers rounding to map units and float degrees.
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
    // The repeated fix lies 30 + 5 * 10.2 = 81 m along the street instead of 80 m. An unchanged
    // pointer shows that no record was added, and the unchanged x that the old one was not moved.
    EXPECT_EQ(p.history().newest(), newest);
    EXPECT_EQ(p.history().newest()->point.x, kept.x);
    ASSERT_NE(p.current(), nullptr);

    // A fix without speed restarts only the warm-up.
    GpsFix gap = drive(0, 7, 5);
    // Only the speed flag is cleared; the position stays valid, which is what separates this case
    // from a reset.
    gap.flags &= ~GpsFix::SpeedValid;
    p.positionChanged(gap);
    EXPECT_EQ(p.history().warmUp(), -1);
    EXPECT_EQ(p.history().newest(), newest);
    EXPECT_NE(p.current(), nullptr);
    // Seconds 8 to 10 are the three warm-up fixes, so second 11 is the first to make a record
    // again.
    for (int32_t s = 8; s < 11; ++s)
        p.positionChanged(drive(0, s, 5));
    EXPECT_EQ(p.history().newest(), newest);
    p.positionChanged(drive(0, 11, 5));
    ASSERT_NE(p.history().newest(), newest);
    EXPECT_TRUE(p.history().newest()->flags & FixRecord::firstAfterWarmUp);
    // The new record is chained to the one from before the gap, so the history survives a
    // restarted warm-up.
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
            // Driving west, the positions run from 30 m down to -40 m and would pass the first
            // junction at second 4. The shift in longitude moves that run eastwards along the
            // street.
            fix.longitude += float(mapUnitsToDegrees(int32_t(course == 90 ? 0 : 8000)));
            p.positionChanged(fix);
        }
        ASSERT_NE(p.current(), nullptr) << course;
        const FixRoadMatch& best = *p.current();
        // A match runs from start to end in the direction of travel, so its bearing has to equal
        // the course and not its opposite.
        EXPECT_NEAR(FixHistory::angleBetween(mapBearingDegrees(best.start, best.end), course), 0.0f, 1.0f) << course;
        // Both directions of the street were candidates.
        uint32_t near = 0;
        // The fixes are 4 m off the street, so a limit of 6 m picks out the candidates of this
        // street.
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
    // At 3 m from the street, candidates nearer than 6 m belong to it. Its direction is east and
    // the course is 270, so the heading factor has to be 0.
    for (const FixRoadCandidate& c : p.history().newest()->candidates)
        if (c.distance < 6) {
            EXPECT_EQ(c.headingFactor, 0.0f);
            EXPECT_TRUE(c.oneWay);
        }
}

TEST_F(FixProcessorTest, PublishedDistancesEqualShapelysInTheCosineScaledPlane)
{
    // The import is tried in a separate run, and a non-zero exit status means the module is not
    // there.
    if (run("/usr/bin/python3 -c 'import shapely' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    std::ostringstream rows;
    uint32_t published = 0;
    for (int32_t s = 0; s < 40; ++s) {
        // Across the grid diagonally, off the streets by varying amounts.
        const gfx::Point at = offset(grid().node(0, 0), 12.0 * s + 7, 9.0 * s + 3);
        // Moving 12 m east and 9 m north a second is 15 m/s, which is 54 km/h, on a bearing of
        // atan(12 / 9), about 53 degrees.
        const GpsFix fix = fixmap::fixAt(at, s, 54, 53);
        p.positionChanged(fix);
        const FixRecord* newest = p.history().newest();
        // The matches are tested first because there is no newest record during the warm-up. The
        // time comparison drops fixes that made no record, whose matches would still be those of
        // an earlier fix.
        if (!p.matches() || os::DateTime::compare(newest->time, fix.time) != 0)
            continue;
        for (const FixRoadMatch& m : *p.matches()) {
            // The column order has to equal the one the script unpacks: fix, segment start,
            // segment end, distance, nearest point. Points are in map units, the distance in
            // metres.
            rows << newest->point.x << " " << newest->point.y << " " << m.start.x << " " << m.start.y << " " << m.end.x
                 << " " << m.end.y << " " << m.distance << " " << m.nearest.x << " " << m.nearest.y << "\n";
            ++published;
        }
    }
    // Guards against a run that publishes next to nothing and would pass the comparison without
    // testing it.
    ASSERT_GT(published, 20u);
    // A candidate held back at its predecessor's position keeps that projected point (on
    // the segment); every other one lies at the foot of the perpendicular.
    const std::string out = pythonCheck(R"(import math, sys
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
)", rows.str());
    ASSERT_FALSE(out.empty());
    double worst = 1e9;
    uint32_t feet = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %u", &worst, &feet), 2) << out;
    // The worst value covers both how far a nearest point lies off its segment and how far a
    // distance differs from Shapely's, in metres. More than half of the matches must sit at the
    // foot of the perpendicular, so that held-back points remain the smaller part.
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
    // An element's parts are loaded on request through the map passed in, and only the map the
    // element came from will do. The second map is opened from the same grid and still gets null.
    EXPECT_NE(p.current()->element.parts(RoadElement::partLinks, m_map.get()), nullptr);
    std::unique_ptr<Map> other = grid().open();
    EXPECT_EQ(p.current()->element.parts(RoadElement::partGeometry, other.get()), nullptr);

    m_active = other.get();
    // The change is noticed at the next fix, which clears both history and match. The warm-up then
    // has to run again.
    p.positionChanged(drive(0, 6, 5));
    EXPECT_EQ(p.current(), nullptr);
    EXPECT_EQ(p.history().newest(), nullptr);
    // Without an active map five further fixes, more than a warm-up needs, still give no match.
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
    // Twelve fixes less three for the warm-up leave at most nine records, so a chain of five shows
    // that links are carried on from record to record.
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
    // The published match has to be the element at the head of the best chain.
    EXPECT_EQ(p.current()->element.elementId, best->elementId);
}

TEST(FixProcessorBudgetTest, ExhaustedBudgetLeavesChainsOfLengthOne)
{
    // A dense grid (30 m blocks) and a fix stream so fast that the reach covers far more
    // than 1000 elements.
    const fixmap::Grid dense = fixmap::makeGrid(40, 13);
    std::unique_ptr<Map> map = dense.open();
    GpsFixProcessor p([&] { return map.get(); }, [] { return GpsFixProcessor::Options(); });
    // The fixes are only 60 m apart, but 3000 km/h is 833 m in a second. By the limit formula of
    // the networkx test below, that allows more than 1.5 * 833 = 1250 m, or over 40 blocks.
    for (int32_t s = 0; s < 6; ++s)
        p.positionChanged(fixmap::fixAt(offset(dense.node(20, 2), 60.0 * s, 4), s, 3000, 90));
    const FixRecord* newest = p.history().newest();
    ASSERT_NE(newest, nullptr);
    ASSERT_FALSE(newest->candidates.empty());
    ASSERT_NE(newest->older, nullptr);
    // The older record does have candidates, so the missing predecessors below are not due to an
    // empty record.
    EXPECT_FALSE(newest->older->candidates.empty());
    for (const FixRoadCandidate& c : newest->candidates) {
        EXPECT_EQ(c.predecessor, nullptr);
        // With no chain to build on, the score is just the root of the candidate's own cost: a
        // cost2 of 25 gives 5.
        EXPECT_NEAR(c.score, std::sqrt(c.cost2), 1e-3f);
    }
}

TEST(FixProcessorRulesTest, ExcludedRoadsAndAngles)
{
    RoadElement element;
    element.type = 22;
    // Type 22 is excluded with 2 and with 7, which contains the bit 2, but not with 1. Type 3
    // stays in even with 2.
    EXPECT_TRUE(isRoadExcluded(element, 2));
    EXPECT_TRUE(isRoadExcluded(element, 7));
    EXPECT_FALSE(isRoadExcluded(element, 1));
    element.type = 3;
    EXPECT_FALSE(isRoadExcluded(element, 2));
    // The angle is taken the short way round, so 350 to 10 is 20 and not 340. Negative input
    // wraps: -90 counts as 270, which is 180 from 90.
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(350, 10), 20);
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(10, 190), 180);
    EXPECT_FLOAT_EQ(FixHistory::angleBetween(-90, 90), 180);
}

// A map whose road records are damaged: the road search finds a segment, and reading its
// element (or, with `throwOnSearch`, the search itself) throws as a map reader does on bad
// records.
class DamagedRoadMap final : public NeutralMap {
public:
    explicit DamagedRoadMap(bool throwOnSearch)
        : NeutralMap(MapLocation(os::String(u"damaged"), 0, nullptr))
        , m_throwOnSearch(throwOnSearch)
    {
    }
    bool findNearestRoad2D(const gfx::Point& point, float, RoadCandidateList& candidates) override
    {
        if (m_throwOnSearch)
            throw MapFormatException();
        // The segment reaches 100 units to either side of the point, so the search reports a hit
        // and the processor goes on to read the element, where loadRoadElement throws.
        const gfx::Point start{point.x - 100, point.y}, end{point.x + 100, point.y};
        candidates.push_back(RoadCandidate{7, 0, start, end, point, 1.0f, 1, 0xFFFFFFFFu});
        return true;
    }
    bool loadRoadElement(uint32_t, RoadElement&, uint32_t) override { throw MapFormatException(); }

private:
    bool m_throwOnSearch;
};

// A damaged map in the GPS path: every fix is taken, none is matched, nothing escapes; the
// real reader's twin is the layered one-way road in the lanes tests.
TEST(FixProcessorDamagedMapTest, ThrowingRoadReadsLeaveTheFixUnmatched)
{
    // The two passes throw at different depths: while reading an element the search has found, and
    // in the search itself.
    for (const bool throwOnSearch : {false, true}) {
        SCOPED_TRACE(throwOnSearch ? "search throws" : "element read throws");
        DamagedRoadMap map(throwOnSearch);
        GpsFixProcessor p([&] { return &map; }, [] { return GpsFixProcessor::Options(); });
        const gfx::Point at{int32_t(1) << 26, int32_t(1) << 25};
        for (int32_t s = 0; s < 6; ++s) {
            EXPECT_NO_THROW(p.positionChanged(fixmap::fixAt({at.x + 40 * s, at.y}, s, 36, 90)));
            EXPECT_EQ(p.current(), nullptr);
        }
    }
}

}  // namespace gpsfixprocessortest

namespace gpsfixprocessortest {

// Every predecessor link of a record is checked against networkx: the shortest path in the
// element graph from the predecessor's projected point to the start of the candidate's
// element must fit the reach limit of the two fixes.
TEST_F(FixProcessorTest, LinksExistOnlyWhereNetworkxsShortestPathFitsTheReach)
{
    if (run("/usr/bin/python3 -c 'import networkx' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-networkx is not installed";
    m_active = m_map.get();
    GpsFixProcessor p = processor();
    std::ostringstream json;
    json << "{\"elements\": [";
    // The buffer is passed without a size, so it has to hold the largest number of links that any
    // node of the map has.
    std::vector<RoadLink> links(m_map->maxNodeLinks());
    bool firstElement = true;
    for (uint32_t v = 0; v < m_map->roadNodeCount(); ++v) {
        const uint32_t k = m_map->roadElementLinks(0, v, nullptr, links.data(), nullptr);
        for (uint32_t j = 0; j < k; ++j) {
            // Each row is element, from node, to node and length, which the script turns into one
            // directed edge. One-way streets therefore need no special handling here.
            json << (firstElement ? "" : ",") << "[" << links[j].index << "," << v << "," << links[j].target << ","
                 << links[j].length() << "]";
            firstElement = false;
        }
    }
    json << "], \"links\": [";
    bool firstLink = true;
    uint32_t linked = 0;
    for (int32_t s = 0; s < 60; ++s) {
        // Along the first street, then up the second column: turns and one-way rows.
        const double metres = 10.0 * s;
        // The first 15 fixes run from 20 m to 160 m along the first street; from second step 15 on
        // the track climbs the second column from its junction.
        const gfx::Point at = metres < 150 ? offset(grid().node(0, 0), 20 + metres, 4)
                                           : offset(grid().node(0, 1), 4, metres - 150);
        // Fixes are 2 s and 10 m apart, which matches 18 km/h or 5 m/s. A course of -1 means none
        // is given.
        const GpsFix fix = fixmap::fixAt(at, 2 * s, 18, -1);
        p.positionChanged(fix);
        const FixRecord* record = p.history().newest();
        if (!record || !record->older || os::DateTime::compare(record->time, fix.time) != 0)
            continue;
        const FixRecord& older = *record->older;
        // The step is the longer of the straight distance and the way covered at the higher of the
        // two speeds. Here both come to about 10 m: 18 * 2 / 3.6 = 10. If the time difference
        // can't be had, the distance alone counts.
        float step = mapDistanceMetres(older.point, record->point);
        uint32_t milliseconds = 0;
        if (os::DateTime::millisecondsBetween(record->time, older.time, milliseconds))
            step = std::max(step, std::max(record->speed, older.speed) * (milliseconds / 1000.0f) / 3.6f);
        // With a step of 10 m and a largest accuracy of, say, 8 m the limit is 15 + 16 + 20 + 1 =
        // 52 m.
        const double limit = std::floor(1.5 * step + 2 * FixHistory::largestAccuracy(*record) + 20 + 1);
        for (const FixRoadCandidate& c : record->candidates) {
            const FixRoadCandidate* q = c.predecessor;
            // Staying on the same element, or on the one named as its opposite, needs no way
            // through the graph, so such links are left out.
            if (!q || q->elementId == c.elementId || q->elementId == c.opposite)
                continue;
            RoadElement element;
            ASSERT_TRUE(m_map->loadRoadElement(q->elementId, element, RoadElement::partLinks | RoadElement::partGeometry));
            double forward = 0, backward = 0;
            bool after = false;
            // Splits the predecessor's element at its projected point. Segments before the matched
            // one count as backward, those after it as forward, and the matched one is divided.
            // With segments of 30, 40 and 50 m and the point 10 m into the second, backward is 30
            // + 10 = 40 and forward 30 + 50 = 80.
            for (uint32_t i = 0; i + 1 < element.points.size(); ++i) {
                const bool here = element.points[i].x == q->start.x && element.points[i].y == q->start.y;
                if (here) {
                    forward += mapDistanceMetres(q->nearest, element.points[i + 1]);
                    backward += mapDistanceMetres(element.points[i], q->nearest);
                    after = true;
                } else if (after) {
                    forward += mapDistanceMetres(element.points[i], element.points[i + 1]);
                } else {
                    backward += mapDistanceMetres(element.points[i], element.points[i + 1]);
                }
            }
            json << (firstLink ? "" : ",") << "[" << q->elementId << "," << int(q->oneWay) << "," << std::lround(forward)
                 << "," << std::lround(backward) << "," << c.elementId << "," << limit << "]";
            firstLink = false;
            ++linked;
        }
    }
    json << "]}";
    ASSERT_GT(linked, 10u);
    // The script adds a node "p" for the projected point, with an edge to the end of its element
    // and, unless that is one way, another to its start. It then measures the shortest way to the
    // start of the candidate's element. No way at all counts as infinite. "p" is removed after
    // each link so that its edges don't serve the next one.
    const std::string out = pythonCheck(R"(import json, sys
import networkx as nx
g = json.load(open(sys.argv[1]))
graph = nx.DiGraph()
source, target = {}, {}
for e, a, b, length in g["elements"]:
    graph.add_edge(("n", a), ("n", b), weight=length)
    source[e], target[e] = a, b
bad = 0
for p, oneway, forward, backward, c, limit in g["links"]:
    graph.add_edge("p", ("n", target[p]), weight=forward)
    if not oneway:
        graph.add_edge("p", ("n", source[p]), weight=backward)
    try:
        d = nx.shortest_path_length(graph, "p", ("n", source[c]), weight="weight")
    except nx.NetworkXNoPath:
        d = float("inf")
    if d > limit:
        bad += 1
        sys.stderr.write("%d -> %d: %s > %s\n" % (p, c, d, limit))
    graph.remove_node("p")
print(bad, len(g["links"]))
)", json.str());
    unsigned bad = 1, checked = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%u %u", &bad, &checked), 2) << out;
    EXPECT_EQ(bad, 0u);
    // Equal counts show that the script judged all the links written out.
    EXPECT_EQ(checked, linked);
}

}  // namespace gpsfixprocessortest

namespace gpsfixprocessortest {

// A map written from a small OSM street file and a track that gpsbabel interpolates along
// one of its streets: after the warm-up the best match carries that street's name.
TEST(FixProcessorStreetTest, GpsbabelTrackAlongAStreetMatchesItsName)
{
    if (!onPath("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    // Parkallee runs parallel 0.0004 degrees, about 44 m, north of Hauptstraße, and Nebenweg
    // crosses it at node 2. The matcher could thus go wrong beside the track as well as at the
    // crossing.
    const std::string osm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6">
  <node id="1" lat="52.5000" lon="13.4000"/>
  <node id="2" lat="52.5000" lon="13.4050"/>
  <node id="3" lat="52.5000" lon="13.4100"/>
  <node id="4" lat="52.4990" lon="13.4050"/>
  <node id="5" lat="52.5010" lon="13.4050"/>
  <node id="6" lat="52.5004" lon="13.4000"/>
  <node id="7" lat="52.5004" lon="13.4100"/>
  <way id="10"><nd ref="1"/><nd ref="2"/><nd ref="3"/><tag k="highway" v="residential"/><tag k="name" v="Hauptstraße"/></way>
  <way id="11"><nd ref="4"/><nd ref="2"/><nd ref="5"/><tag k="highway" v="residential"/><tag k="name" v="Nebenweg"/></way>
  <way id="12"><nd ref="6"/><nd ref="7"/><tag k="highway" v="residential"/><tag k="name" v="Parkallee"/></way>
</osm>
)";
    const std::vector<uint8_t> bytes = mapwriter::buildOwnMap(mapwriter::osmStreetScene(osm));
    std::unique_ptr<Map> map(MapFormatRegistry::openMap(
        new fixmap::BytesSource(std::make_shared<const std::vector<uint8_t>>(bytes)),
        MapLocation(u"\\Maps\\streets.qm2", 0, nullptr), 0x7F, 0xFFFF));
    ASSERT_NE(map, nullptr);

    char folder[] = "/tmp/kestrun-street-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string gpx = std::string(folder) + "/drive.gpx";
    const std::string csv = std::string(folder) + "/drive.csv";
    // The track lies 0.00002 degrees, about 2 m, north of the street. Its 0.009 degrees of
    // longitude are about 609 m at this latitude, so 61 s give the stated 10 m/s.
    std::ofstream(gpx) << R"(<?xml version="1.0"?>
<gpx version="1.0" creator="test" xmlns="http://www.topografix.com/GPX/1/0"><trk><trkseg>
<trkpt lat="52.50002" lon="13.4004"><time>2024-05-01T10:00:00Z</time><speed>10.0</speed></trkpt>
<trkpt lat="52.50002" lon="13.4094"><time>2024-05-01T10:01:01Z</time><speed>10.0</speed></trkpt>
</trkseg></trk></gpx>
)";
    ASSERT_EQ(run("gpsbabel -i gpx -f " + quote(gpx) + " -x interpolate,time=1 -t -o unicsv -F " + quote(csv) +
                  " 2>/dev/null"),
        0);
    std::ifstream in(csv);
    std::string line;
    // The first line holds the column names.
    std::getline(in, line);
    std::vector<GpsFix> fixes;
    while (std::getline(in, line)) {
        double latitude = 0, longitude = 0;
        // The leading row number is read but not stored, and sscanf doesn't count it, so a good
        // line returns 2.
        if (std::sscanf(line.c_str(), "%*d,%lf,%lf", &latitude, &longitude) != 2)
            continue;
        // The course is not flagged as valid, so the street has to be found from position and
        // speed alone.
        GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::HorizontalAccuracyValid);
        // A float holds 52.5 degrees in steps of about 0.4 m, well below the 8 m accuracy given
        // here.
        fix.latitude = float(latitude);
        fix.longitude = float(longitude);
        fix.speed = 36;
        fix.horizontalAccuracy = 8;
        // The time comes from the number of fixes kept so far, which puts them exactly one second
        // apart whatever the CSV says.
        fix.time = os::DateTime(2024, 5, 1, 10, 0, 0, 0, true).addSeconds(int64_t(fixes.size()));
        fixes.push_back(fix);
    }
    std::filesystem::remove_all(folder);
    ASSERT_GT(fixes.size(), 50u);

    GpsFixProcessor p([&] { return map.get(); }, [] { return GpsFixProcessor::Options(); });
    uint32_t named = 0;
    for (size_t i = 0; i < fixes.size(); ++i) {
        p.positionChanged(fixes[i]);
        // The first three fixes are the warm-up; from the fourth on a match is required at every
        // fix, the crossing included.
        if (i < 3) {
            EXPECT_EQ(p.current(), nullptr);
            continue;
        }
        ASSERT_NE(p.current(), nullptr) << i;
        os::String name;
        p.current()->element.name(name, map.get());
        EXPECT_EQ(utf8(name), "Hauptstraße") << i;
        named += utf8(name) == "Hauptstraße";
    }
    EXPECT_GT(named, 50u);
}

}  // namespace gpsfixprocessortest
