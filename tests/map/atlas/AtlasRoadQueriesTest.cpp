/*
 * Checks how an Atlas made of several fake maps answers road and coverage questions. Tests
 * describe their maps as DrawMap records with a rectangle, a coverage level and, for road queries,
 * canned answers, open them as an atlas in a temporary folder, and compare its reply with the map
 * that should have won. The fakes give links local to themselves, and the atlas has to return them
 * joined with the map's position in the list, written here as id(map, link). The coverage tests
 * pass a map's state to the atlas directly, and one takes its expected values from shapely.
 */
#include "AtlasRoadFixture.h"
#include "ShapelyCovers.h"
#include "map/RecordingPainter.h"

#include "map/MapMetrics.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "os/TempDeviceRoot.h"
#include "support/Tools.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

using atlasroad::DrawMap;
using atlasroad::id;
using atlasroad::openRoadFake;

namespace {

RoadMatch roadAt(uint32_t link, float distance2)
{
    RoadMatch m;
    m.link = link;
    m.opposite = link + 1;
    m.distance2 = distance2;
    return m;
}

// Height and name follow from the link, so they show which map supplied them: link 2 gives height
// 20 and the name "road 2". A link of atlasroad::none makes a map that finds nothing.
DrawMap answering(const gfx::Rect& rect, uint8_t coverageBits, uint32_t link, float distance2)
{
    DrawMap m = atlasroad::routingMap(rect, coverageBits);
    m.content.nearestRoad = roadAt(link, distance2);
    m.content.nearestHeight = link * 10;
    m.content.nearestName = u"road " + std::u16string(1, char16_t(u'0' + link % 10));
    return m;
}

// Asks findNearestRoadElement with a hint; the winning map's local link joined with its
// index, or -1.
uint32_t nearestElement(Atlas& atlas, const gfx::Point& p, const RoadMatch::Hint* hint = nullptr)
{
    RoadMatch match;
    match.hint = hint;
    if (!atlas.findNearestRoadElement(p, nullptr, match, nullptr))
        return atlasroad::none;
    // Maps see the hint's link in their own numbering during the query, but the caller's pointer
    // has to be back in place afterwards.
    EXPECT_EQ(match.hint, hint);
    return match.link;
}

}  // namespace

// Coverage bits are compared first and distance second. The 24 and 26 maps come in both orders, so
// a search that lets map order decide fails one of the cases. At equal bits a later map has to be
// strictly nearer, which is why 10.0 against 10.0 stays with map 0.
TEST(AtlasRoadQueriesTest, TheMostDetailedMapAnswersAndTheNearerAtOneLevel)
{
    const gfx::Rect all{0, 0, 10000, 10000};
    struct Case {
        const char* name;
        std::vector<DrawMap> maps;
        uint32_t element;
    } cases[] = {
        // A detail map beats its country map even when the country road is nearer.
        {"26 beats 24", {answering(all, 24, 1, 1.0f), answering(all, 26, 2, 90000.0f)}, id(1, 2)},
        {"26 beats 24 in either order", {answering(all, 26, 2, 90000.0f), answering(all, 24, 1, 1.0f)}, id(0, 2)},
        {"the nearer at one level", {answering(all, 26, 1, 50.0f), answering(all, 26, 2, 10.0f)}, id(1, 2)},
        {"a tie keeps the first", {answering(all, 26, 1, 10.0f), answering(all, 26, 2, 10.0f)}, id(0, 1)},
        {"below 24 never answers elements", {answering(all, 23, 1, 1.0f)}, atlasroad::none},
        {"a map that finds nothing is passed by", {answering(all, 26, atlasroad::none, 0), answering(all, 25, 3, 4.0f)},
            id(1, 3)},
    };
    for (const Case& c : cases) {
        atlastest::AtlasFolder folder;
        std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, c.maps);
        ASSERT_TRUE(atlas) << c.name;
        EXPECT_EQ(nearestElement(*atlas, {500, 500}), c.element) << c.name;
    }
}

TEST(AtlasRoadQueriesTest, TheNearestRoadPointAsksEveryCoveringRoutingMap)
{
    atlastest::AtlasFolder folder;
    // Distance 0 would beat the other answers, so this map has to be ruled out by its rectangle:
    // (500, 500) lies west of x = 20000.
    DrawMap outside = answering({20000, 0, 30000, 10000}, 30, 4, 0.0f);
    // Covers the point and would also win on distance, but has no routing flag. Its query count of
    // 0 below shows it was skipped, not outvoted.
    DrawMap plain = answering({0, 0, 10000, 10000}, 30, 5, 0.0f);
    plain.flags = 0;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(
        folder, {answering({0, 0, 10000, 10000}, 20, 1, 9.0f), answering({0, 0, 10000, 10000}, 20, 2, 3.0f),
                    outside, plain});
    ASSERT_TRUE(atlas);
    uint32_t height = 0;
    RoadMatch match;
    os::String name;
    // The fake maps never read the view.
    const maptest::FlatView view;
    ASSERT_TRUE(atlas->findNearestNamedRoad(height, {500, 500}, view, 0, match, &name));
    EXPECT_EQ(match.link, id(1, 2));
    EXPECT_EQ(match.opposite, id(1, 3));
    EXPECT_EQ(height, 20u);
    EXPECT_EQ(name, os::String(u"road 2"));
    EXPECT_EQ(openRoadFake(*atlas, 3)->roadQueries, 0);
    EXPECT_EQ(openRoadFake(*atlas, 2)->roadQueries, 0);
}

TEST(AtlasRoadQueriesTest, TheHintReachesItsOwnMapLocallyAndTheModeComesBack)
{
    atlastest::AtlasFolder folder;
    const gfx::Rect all{0, 0, 10000, 10000};
    std::unique_ptr<Atlas> atlas =
        atlasroad::openRoadAtlas(folder, {answering(all, 26, 1, 5.0f), answering(all, 26, 2, 9.0f)});
    ASSERT_TRUE(atlas);
    RoadMatch::Hint hint;
    // Link 9 of map 1. That map must see the bare local 9, while map 0 must get the substitute
    // value checked below and not a number it could take for its own road.
    hint.link = id(1, 9);
    hint.word1 = 77;
    EXPECT_EQ(nearestElement(*atlas, {10, 10}, &hint), id(0, 1));
    FakeMap* map0 = openRoadFake(*atlas, 0);
    FakeMap* map1 = openRoadFake(*atlas, 1);
    EXPECT_EQ(map0->hintSeen, 0xFFFFFFFEu);
    EXPECT_EQ(map1->hintSeen, 9u);
    // Maps open in graph 1; the query runs in graph 0 and gives graph 1 back.
    EXPECT_FALSE(map0->secondaryDuringQuery);
    EXPECT_TRUE(map0->usesSecondaryGraph());
}

TEST(AtlasRoadQueriesTest, ElementsNearAPointComeFromTheMostDetailedMaps)
{
    atlastest::AtlasFolder folder;
    const gfx::Rect all{0, 0, 10000, 10000};
    auto candidate = [](uint32_t link, uint32_t other, uint32_t oneWay) {
        RoadCandidate c;
        c.link = link;
        c.other = other;
        c.oneWay = oneWay;
        return c;
    };
    DrawMap country = atlasroad::routingMap(all, 24);
    country.content.roadBits = 24;
    country.content.roadCandidates = {candidate(1, 2, 0)};
    DrawMap detail = atlasroad::routingMap(all, 26);
    detail.content.roadBits = 26;
    // Three forms of the opposite link: the two-way 4 becomes id(1, 4), the one-way record loses
    // its 6 and reports none, and a missing opposite must stay none instead of being joined with
    // the map index.
    detail.content.roadCandidates = {candidate(3, 4, 0), candidate(5, 6, 1), candidate(7, atlasroad::none, 0)};
    DrawMap coarse = atlasroad::routingMap(all, 22);
    coarse.content.roadBits = 22;
    coarse.content.roadCandidates = {candidate(8, 9, 0)};
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, {country, detail, coarse, country});
    ASSERT_TRUE(atlas);

    RoadCandidateList list;
    list.push_back(candidate(100, 101, 0));
    ASSERT_TRUE(atlas->findNearestRoad2D({500, 500}, 50.0f, list));
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const RoadCandidate& c : list)
        got.emplace_back(c.link, c.other);
    // The caller's record stays; the country map's record went when the detail map answered,
    // the second country map (a lower level) is not asked.
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {100, 101}, {id(1, 3), id(1, 4)}, {id(1, 5), atlasroad::none}, {id(1, 7), atlasroad::none}}));
    EXPECT_EQ(openRoadFake(*atlas, 3)->roadQueries, 0);
    EXPECT_EQ(openRoadFake(*atlas, 2)->roadQueries, 0);
}

// Both maps have the same outline, map 0 as a rectangle and map 1 as a polygon, so they must
// answer alike: -1 beyond the radius, metres within it, 0 inside the map. For the point 100 m out,
// radius 50 gives -1 and radius 200 gives about 100.
TEST(AtlasRoadQueriesTest, CoverageDistanceGrowsTheRectangleByTheRadius)
{
    // A map at 50 degrees north; the point 100 m east of its east edge.
    const int32_t y = 298261617;
    const int32_t cosine = MapMetrics::cosLatitude(y);
    const int32_t east = 200000;
    // A ground metre spans more map units away from the equator, so the count for 100 m is divided
    // by the cosine, held in units of 1/32768. At 50 degrees the cosine is about 0.643, which
    // makes dx about 1.56 times larger.
    const int32_t dx = int32_t(int64_t(MapMetrics::metresToMapUnits(100.0f)) * 32768 / cosine);
    const gfx::Point outside{east + dx, y + 50000};
    const gfx::Rect rect{100000, y, east, y + 100000};
    DrawMap plain = atlasroad::routingMap(rect, 26);
    DrawMap polygons = atlasroad::routingMap(rect, 31);
    polygons.polygons = {{{100000, y}, {east, y}, {east, y + 100000}, {100000, y + 100000}}};
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, {plain, polygons});
    ASSERT_TRUE(atlas);
    for (uint32_t k = 0; k < 2; ++k) {
        const ComponentMapState& s = *atlas->maps().state(k);
        EXPECT_EQ(atlas->coverageDistance(s, outside, 50.0f), -1.0f) << k;
        EXPECT_NEAR(atlas->coverageDistance(s, outside, 200.0f), 100.0f, 1.0f) << k;
        EXPECT_EQ(atlas->coverageDistance(s, {150000, y + 50000}, 10.0f), 0.0f) << k;
    }
    DrawMap notRouting = plain;
    notRouting.flags = 0;
    atlastest::AtlasFolder other("other");
    std::unique_ptr<Atlas> second = atlasroad::openRoadAtlas(other, {notRouting});
    EXPECT_EQ(second->coverageDistance(*second->maps().state(0), {150000, y + 50000}, 10.0f), -1.0f);
    EXPECT_FALSE(second->coveragePolygonAt(*second->maps().state(0), {150000, y + 50000}, nullptr));

    EXPECT_EQ(polygonBoundaryDistance(outside, nullptr, 0), 1e15f);
    const gfx::Point segment[2] = {{0, 0}, {0, 1000}};
    // The point lies 500 units past the segment's end and the last argument is added on top: 500 +
    // 7 = 507.
    EXPECT_EQ(segmentDistanceUnits(segment[0], segment[1], {0, 1500}, 7), 507);
    EXPECT_EQ(segmentDistanceUnits(segment[0], segment[1], {0, 500}, 0), 0);
}

// The coverage test against shapely's covers (edges and corners count as inside) on
// random points and on points of the edges, a concave polygon first, then a triangle.
TEST(AtlasRoadQueriesTest, CoveragePolygonsAgreeWithShapelyCovers)
{
    const std::string python = shapelycheck::pythonWithShapely();
    if (python.empty())
        GTEST_SKIP() << "python3-shapely is not installed";
    // The first polygon has a notch at (2000, 1500), so (2000, 3000) is within its bounds but
    // outside it. The third is empty and must cover nothing.
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> polygons = {
        {{0, 0}, {4000, 0}, {4000, 4000}, {2000, 1500}, {0, 4000}},
        {{5000, 1000}, {9000, 1000}, {7000, 5000}},
        {},
    };
    DrawMap m = atlasroad::routingMap({-1000, -1000, 10000, 6000}, 31);
    m.polygons = polygons;
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, {m});
    ASSERT_TRUE(atlas);
    const ComponentMapState& state = *atlas->maps().state(0);

    std::vector<gfx::Point> points;
    std::mt19937 random(26);
    std::uniform_int_distribution<int32_t> x(-1500, 10500), y(-1500, 6500);
    for (int i = 0; i < 3000; ++i)
        points.push_back({x(random), y(random)});
    // Corners, points of the edges and points just beside them.
    const std::vector<gfx::Point> probes = shapelycheck::outlineProbes(polygons);
    points.insert(points.end(), probes.begin(), probes.end());

    const std::vector<int64_t> covering = shapelycheck::firstCoveringPolygon(
        python, polygons, points, processTempPath("atlas_coverage"));
    ASSERT_EQ(covering.size(), points.size());
    uint32_t mismatches = 0, inside = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const gfx::Point& p = points[i];
        const int64_t want = covering[i];
        // 99 is no index of these polygons, so a covered reply that leaves index unwritten counts
        // as a mismatch.
        uint32_t index = 99;
        const bool covered = atlas->coveragePolygonAt(state, p, &index);
        const int64_t got = covered ? int64_t(index) : -1;
        inside += covered ? 1 : 0;
        if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << "(" << p.x << ", " << p.y << "): ours " << got << ", shapely " << want;
    }
    EXPECT_EQ(mismatches, 0u);
    // Agreement would prove little if hardly a point were inside. The polygons fill 19 of the 96
    // million square units sampled, so about 590 of the 3000 random points should be.
    EXPECT_GT(inside, 300u);
}

TEST(AtlasRoadQueriesTest, ARoutingMapWithoutPolygonsCoversItsRectangle)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, {atlasroad::routingMap({0, 0, 100, 100}, 26)});
    ASSERT_TRUE(atlas);
    const ComponentMapState& s = *atlas->maps().state(0);
    uint32_t index = 5;
    // The far corner counts as covered, so the rectangle's edges are inclusive. With no polygon to
    // name, index keeps the caller's 5.
    EXPECT_TRUE(atlas->coveragePolygonAt(s, {100, 100}, &index));
    EXPECT_EQ(index, 5u);
    EXPECT_TRUE(atlas->coveragePolygonAt(s, {0, 50}, nullptr));
    EXPECT_FALSE(atlas->coveragePolygonAt(s, {101, 50}, nullptr));
}
