/*
 * Exercises AtlasRoute, a route joined from parts that each lie on one map of an atlas. The tests
 * append parts in driving order, then read the whole through iterators, totals, the stream, cut
 * and line building, often comparing with what the inner parts give alone. Two rules run through
 * the checks: an object id is the part's map index joined with its local element, and a distance
 * is what remains to the end of the whole route, so the lengths of later parts are added to it.
 * The stream tests also open an Atlas on disk, because a part can be read back only through a
 * usable map.
 */
#include "AtlasFixture.h"
#include "PerMapLayer.h"
#include "map/RecordingPainter.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/StyledPolyline.h"
#include "map/atlas/AtlasRoute.h"
#include "map/atlas/MapObjectId.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using RoutePointList = std::vector<FakeRoutePart::Point>;

constexpr float atlasRouteMetre = 1.0f / MapMetrics::metresPerMapUnit;

// count points 100 m apart going east from x0 (in metres), on elements firstElement, +1 ...
RoutePointList eastwardPoints(uint32_t count, float x0, uint32_t firstElement)
{
    // For example, (3, 200, 11) gives x at 200, 300 and 400 m with elements 11, 12 and 13. The
    // cast to int32_t drops any fraction of a map unit.
    RoutePointList points;
    for (uint32_t i = 0; i < count; ++i)
        points.push_back({int32_t((x0 + 100.0f * float(i)) * atlasRouteMetre), 0, firstElement + i});
    return points;
}

// Route parts are written and read as FakeRouteParts.
AtlasMapRoute* fakePart(const RoutePointList& points, uint32_t k)
{
    return new AtlasMapRoute(FakeRoutePart::through(points), k);
}

FakeRoutePart& innerOf(const AtlasRoute& route, uint32_t i)
{
    return dynamic_cast<FakeRoutePart&>(route.part(i).inner());
}

std::vector<uint8_t> streamOf(const route::RouteLeg& leg)
{
    os::ByteBufferOutputStream out(64);
    leg.write(out);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void putWord(std::vector<uint8_t>& bytes, uint32_t v)
{
    // Least significant byte first, whatever the host's order: 300 is stored as 2C 01 00 00.
    for (uint32_t i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(v >> (8 * i)));
}

// The stored form of a fake part, by hand: count, then x, y, element per point.
std::vector<uint8_t> fakePartBytes(const RoutePointList& points)
{
    std::vector<uint8_t> bytes;
    putWord(bytes, uint32_t(points.size()));
    for (const FakeRoutePart::Point& p : points) {
        // Going through uint32_t keeps the bit pattern of a negative coordinate. Each point takes
        // 12 bytes after the 4-byte count, so two points make 28 bytes.
        putWord(bytes, uint32_t(p.x));
        putWord(bytes, uint32_t(p.y));
        putWord(bytes, p.element);
    }
    return bytes;
}

struct WalkedPoint {
    gfx::MapPoint position;
    uint32_t objectId = 0;
    float routeDistance = 0;
};

std::vector<WalkedPoint> walk(route::IteratorPtr<route::RoutePoint> it)
{
    std::vector<WalkedPoint> out;
    for (; route::isValid(it); it->next())
        out.push_back({it->current()->position, it->current()->objectId, it->current()->routeDistance});
    return out;
}

// Two parts in driving order: 3 points on map 3, then 10 on map 7.
std::unique_ptr<AtlasRoute> threeAndTen()
{
    // The parts meet at 200 m: the first runs from 0 to 200 m with elements 1 to 3, the second
    // from 200 to 1100 m with elements 11 to 20. Point indexes 0 to 2 fall in the first part and 3
    // to 12 in the second.
    auto route = std::make_unique<AtlasRoute>();
    route->append(fakePart(eastwardPoints(3, 0, 1), 3));
    route->append(fakePart(eastwardPoints(10, 200, 11), 7));
    return route;
}

// An atlas of eight FakeMaps, all routing maps but map 2; the first `written` maps exist.
class AtlasRouteStreamTest : public ::testing::Test {
protected:
    // Contents set through FakeMap::setContent are shared by the whole class and would otherwise
    // carry over into later tests.
    void TearDown() override { FakeMap::clearContents(); }

    // The index describes eight maps whatever the argument; written limits how many of their files
    // exist, so openAtlas(7) leaves map 7 listed without a file. Map 2 lacks the routing flag,
    // which makes it a listed map that cannot carry a route.
    std::unique_ptr<Atlas> openAtlas(uint32_t written = 8)
    {
        mapwriter::IndexScene scene = atlastest::atlasScene(8);
        for (uint32_t k = 0; k < 8; ++k)
            scene.maps[k].flags = k == 2 ? 0 : IndexMapEntry::flagRoutingMap;
        folder.writeAtlas(scene, written);
        return folder.openAtlas();
    }

    std::unique_ptr<route::RouteLeg> read(Atlas& atlas, const std::vector<uint8_t>& bytes)
    {
        os::MemoryInputStream in(bytes.data(), uint32_t(bytes.size()));
        return std::unique_ptr<route::RouteLeg>(atlas.readRoute(in));
    }

    atlastest::AtlasFolder folder{"routes"};
};

TEST_F(AtlasRouteStreamTest, TwoPartsOnMapsThreeAndSevenStreamInOrderAndReadBackEqual)
{
    const RoutePointList a = eastwardPoints(3, 0, 1);
    const RoutePointList b = eastwardPoints(4, 200, 11);
    AtlasRoute route;
    route.append(fakePart(a, 3));
    route.append(fakePart(b, 7));

    // Expected layout: the part count, then for each part its map index followed by the part's own
    // bytes. With parts of 3 and 4 points that is 4 + (4 + 40) + (4 + 52) = 104 bytes.
    std::vector<uint8_t> expected;
    putWord(expected, 2);
    putWord(expected, 3);
    const std::vector<uint8_t> partA = fakePartBytes(a);
    expected.insert(expected.end(), partA.begin(), partA.end());
    putWord(expected, 7);
    const std::vector<uint8_t> partB = fakePartBytes(b);
    expected.insert(expected.end(), partB.begin(), partB.end());
    const std::vector<uint8_t> bytes = streamOf(route);
    ASSERT_EQ(bytes, expected);

    std::unique_ptr<Atlas> atlas = openAtlas();
    ASSERT_TRUE(atlas);
    std::unique_ptr<route::RouteLeg> back = read(*atlas, bytes);
    auto* again = dynamic_cast<AtlasRoute*>(back.get());
    ASSERT_TRUE(again);
    ASSERT_EQ(again->partCount(), 2u);
    EXPECT_EQ(again->part(0).mapIndex(), 3u);
    EXPECT_EQ(again->part(1).mapIndex(), 7u);
    EXPECT_EQ(streamOf(*again), bytes);
    EXPECT_FLOAT_EQ(again->length(), route.length());
    EXPECT_EQ(again->attributeTotal(), route.attributeTotal());
    EXPECT_EQ(again->bounds(), route.bounds());
    const std::vector<WalkedPoint> original = walk(route.points(0));
    const std::vector<WalkedPoint> read = walk(again->points(0));
    ASSERT_EQ(read.size(), 7u);
    ASSERT_EQ(read.size(), original.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].position, original[i].position) << i;
        EXPECT_EQ(read[i].objectId, original[i].objectId) << i;
        EXPECT_FLOAT_EQ(read[i].routeDistance, original[i].routeDistance) << i;
    }
}

TEST_F(AtlasRouteStreamTest, DamagedStreamsAndUnusableMapsGiveNoRoute)
{
    const std::vector<uint8_t> part = fakePartBytes(eastwardPoints(2, 0, 1));
    // Puts the header words first and then copies of one two-point part, so {1, 3} with one copy
    // is a well-formed route on map 3 of 4 + 4 + 28 = 36 bytes.
    auto stream = [&](std::vector<uint32_t> head, uint32_t parts) {
        std::vector<uint8_t> bytes;
        for (uint32_t w : head)
            putWord(bytes, w);
        for (uint32_t i = 0; i < parts; ++i)
            bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    };
    std::vector<uint8_t> cutShort = stream({1, 3}, 1);
    // Leaves 31 of the 36 bytes: the second point loses its element word and the last byte of its
    // y.
    cutShort.resize(cutShort.size() - 5);
    std::vector<uint8_t> pointsPastEnd = stream({1, 3}, 0);
    putWord(pointsPastEnd, 1000);
    putWord(pointsPastEnd, 0);
    std::vector<uint8_t> secondIndexMissing = stream({2, 3}, 1);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Map indexes end at 7, so 8 is the first one out of range. 0x80000003 has the same low bits
    // as the valid map 3 and would be accepted if the index were narrowed before the range check.
    const Row rows[] = {
        {"empty stream", {}},
        {"part count cut", {2, 0}},
        {"part count 0xFFFFFFFF", stream({0xFFFFFFFF, 3}, 1)},
        {"more parts than bytes", stream({300, 3}, 1)},
        {"second part missing", secondIndexMissing},
        {"map index 62", stream({1, 62}, 1)},
        {"map index 63", stream({1, 63}, 1)},
        {"map index mapCount", stream({1, 8}, 1)},
        {"map index far beyond", stream({1, 0x80000003}, 1)},
        {"not a routing map", stream({1, 2}, 1)},
        {"part cut after its points", cutShort},
        {"part's points past the end", pointsPastEnd},
    };
    std::unique_ptr<Atlas> atlas = openAtlas();
    ASSERT_TRUE(atlas);
    for (const Row& row : rows)
        EXPECT_FALSE(read(*atlas, row.bytes)) << row.what;
    // The rows leave the atlas usable.
    EXPECT_TRUE(read(*atlas, stream({1, 3}, 1)));
}

TEST_F(AtlasRouteStreamTest, AMapThatDoesNotOpenOrGivesNoPartGivesNoHalfRoute)
{
    FakeMapContent silent;
    silent.givesNoRoute = true;
    // Map 5 has its file and the routing flag but yields no route part, a different failure from
    // the missing file of map 7.
    FakeMap::setContent(atlastest::stampOf(5), silent);
    // Map 7 is in the index but its file is missing.
    std::unique_ptr<Atlas> atlas = openAtlas(7);
    ASSERT_TRUE(atlas);
    const std::vector<uint8_t> part = fakePartBytes(eastwardPoints(2, 0, 1));
    // The first part, on map 3, is good in each stream, so the second decides. A failure there has
    // to discard the part already read.
    auto twoParts = [&](uint32_t second) {
        std::vector<uint8_t> bytes;
        putWord(bytes, 2);
        putWord(bytes, 3);
        bytes.insert(bytes.end(), part.begin(), part.end());
        putWord(bytes, second);
        bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    };
    EXPECT_FALSE(read(*atlas, twoParts(7)));
    EXPECT_FALSE(read(*atlas, twoParts(5)));
    std::unique_ptr<route::RouteLeg> whole = read(*atlas, twoParts(4));
    ASSERT_TRUE(whole);
    EXPECT_EQ(static_cast<AtlasRoute&>(*whole).partCount(), 2u);
}

TEST(AtlasRouteTest, PointIteratorFromIndexFiveStartsAtTheThirdPointOfTheSecondPart)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    const float lengthB = route->part(1).length();
    // Index 5 less the first part's 3 points is 2 within the second part, whose elements start at
    // 11. Hence own[i + 2], element 13 + i, and 13 - 5 = 8 points.
    const std::vector<WalkedPoint> own = walk(innerOf(*route, 1).points(0));
    const std::vector<WalkedPoint> walked = walk(route->points(5));
    ASSERT_EQ(walked.size(), 8u);
    ASSERT_EQ(own.size(), 10u);
    for (size_t i = 0; i < walked.size(); ++i) {
        EXPECT_EQ(walked[i].position, own[i + 2].position) << i;
        EXPECT_NEAR(walked[i].routeDistance, own[i + 2].routeDistance, 0.01f) << i;
        EXPECT_EQ(walked[i].objectId, MapObjectId::make(7, 13 + uint32_t(i))) << i;
    }

    // From the start the first part's distances carry the second part's length.
    const std::vector<WalkedPoint> all = walk(route->points(0));
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all[0].objectId, MapObjectId::make(3, 1));
    EXPECT_NEAR(all[0].routeDistance, route->length(), 0.01f);
    // The first part's last point has nothing left of its own part, and the second part's first
    // point has all of its own, so both lie lengthB before the end.
    EXPECT_NEAR(all[2].routeDistance, lengthB, 0.01f);
    EXPECT_NEAR(all[3].routeDistance, lengthB, 0.01f);

    // Past every point: nothing; a clone walks on from where its source stands.
    EXPECT_TRUE(walk(route->points(13)).empty());
    // Index 2 is the last point of the first part, so next() has to cross into map 7 while the
    // clone stays on map 3.
    route::IteratorPtr<route::RoutePoint> it = route->points(2);
    route::IteratorPtr<route::RoutePoint> copy(it->clone());
    it->next();
    EXPECT_EQ(copy->current()->objectId, MapObjectId::make(3, 3));
    EXPECT_EQ(it->current()->objectId, MapObjectId::make(7, 11));
}

TEST(AtlasRouteTest, ElementIteratorsWalkThePartsBothWaysWithAtlasIds)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    std::vector<route::RoadObjects> forward;
    for (route::IteratorPtr<route::RoadObjects> it = route->roadObjectsFrom(2); route::isValid(it); it->next())
        forward.push_back(*it->current());
    ASSERT_EQ(forward.size(), 11u);
    // ids[0] is the element at the point and ids[1] the one before it. The previous element is not
    // carried across parts, so the first record on map 7 has none there.
    EXPECT_EQ(forward[0].ids[0], MapObjectId::make(3, 3));
    EXPECT_EQ(forward[0].ids[1], MapObjectId::make(3, 2));
    // The part's own "no element" stays none.
    EXPECT_EQ(forward[0].ids[2], MapObjectId::none);
    EXPECT_EQ(forward[1].ids[0], MapObjectId::make(7, 11));
    EXPECT_EQ(forward[1].ids[1], MapObjectId::none);

    std::vector<uint32_t> backward;
    for (route::IteratorPtr<route::RoadObjects> it = route->roadObjects(); route::isValid(it); it->next())
        backward.push_back(it->current()->ids[0]);
    ASSERT_EQ(backward.size(), 13u);
    EXPECT_EQ(backward.front(), MapObjectId::make(7, 20));
    EXPECT_EQ(backward[9], MapObjectId::make(7, 11));
    EXPECT_EQ(backward[10], MapObjectId::make(3, 3));
    EXPECT_EQ(backward.back(), MapObjectId::make(3, 1));

    EXPECT_TRUE(route->containsObject(MapObjectId::make(7, 12)));
    EXPECT_FALSE(route->containsObject(MapObjectId::make(3, 12)));
    EXPECT_FALSE(route->containsObject(MapObjectId::make(5, 1)));
}

// An own route with one right-angle turn at (x0 + 200 m, 0), going on north.
FakeRoutePart* cornerPart(float x0, uint32_t element)
{
    auto* own = new OwnRoadRoute;
    auto at = [&](float east, float north, uint32_t e) {
        RouteItemRoad r;
        r.x = int32_t((x0 + east) * atlasRouteMetre);
        r.y = int32_t(north * atlasRouteMetre);
        r.link = e;
        r.cost = 160;
        r.name = u"Main";
        return r;
    };
    // Points go in from the destination back to the start, against the driving direction. The
    // corner has link element + 1, like the point 100 m north of it, and not the link of the road
    // leading up to it.
    own->addPoint(at(200, 200, element + 2), 0);
    own->addPoint(at(200, 100, element + 1), 0);
    RouteItemRoad corner = at(200, 0, element + 1);
    corner.name = u"North Road";
    own->addManoeuvreA(corner, 0, -90, {{30, 7}, {180, 8}});
    own->addPoint(at(100, 0, element), 0);
    own->addPoint(at(0, 0, element), 0);
    own->finalise();
    own->setRoadReference(1);
    return new FakeRoutePart(own);
}

maptest::FlatView viewOver(float x0, float x1)
{
    maptest::FlatView view;
    // y runs from 0 to 300 m, so a corner at y = 0 lies exactly on the edge of the view and still
    // has to be found.
    view.visible = {int32_t(x0 * atlasRouteMetre), 0, int32_t(x1 * atlasRouteMetre), int32_t(300 * atlasRouteMetre)};
    return view;
}

TEST(AtlasRouteTest, ViewAndGuidanceItemsCarryTheLengthsOfTheLaterParts)
{
    AtlasRoute route;
    route.append(new AtlasMapRoute(cornerPart(0, 1), 3));
    route.append(new AtlasMapRoute(cornerPart(100000, 11), 7));
    const float lengthB = route.part(1).length();
    // Distances the inner parts give by themselves, to their own ends. Each part is 400 m long
    // with its corner 200 m before its end, so on the whole route the corners are about 600 m and
    // 200 m from the end. The wide gap between the parts adds nothing.
    const float ownItemA = walk(innerOf(route, 0).manoeuvres(0))[0].routeDistance;
    const float ownItemB = walk(innerOf(route, 1).manoeuvres(0))[0].routeDistance;

    // B has nothing in this view: A's item, its distance over the whole route.
    const std::vector<WalkedPoint> inView = walk(route.manoeuvreArrows(viewOver(0, 300)));
    ASSERT_EQ(inView.size(), 1u);
    EXPECT_NEAR(inView[0].routeDistance, ownItemA + lengthB, 0.01f);
    EXPECT_EQ(MapObjectId::mapIndexOf(inView[0].objectId), 3u);
    // A view over both starts with the last part.
    const std::vector<WalkedPoint> both = walk(route.manoeuvreArrows(viewOver(0, 100300)));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NEAR(both[0].routeDistance, ownItemB, 0.01f);
    EXPECT_NEAR(both[1].routeDistance, ownItemA + lengthB, 0.01f);
    EXPECT_TRUE(walk(route.manoeuvreArrows(viewOver(50000, 50300))).empty());

    // Unlike the arrows, these come in driving order. Starting at 1 passes over the first part's
    // single item and begins on map 7.
    const std::vector<WalkedPoint> guidance = walk(route.manoeuvres(0));
    ASSERT_EQ(guidance.size(), 2u);
    EXPECT_NEAR(guidance[0].routeDistance, ownItemA + lengthB, 0.01f);
    EXPECT_NEAR(guidance[1].routeDistance, ownItemB, 0.01f);
    const std::vector<WalkedPoint> second = walk(route.manoeuvres(1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(MapObjectId::mapIndexOf(second[0].objectId), 7u);
}

TEST(AtlasRouteTest, PassingTheFirstPartAndTwoPointsDeletesItAndRecomputesTheTotals)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    const float lengthB = route->part(1).length();
    const int32_t costBefore = route->attributeTotal();
    route::RoutePoint last;
    uint32_t removed = 0;
    // Takes the 3 points of the first part and 2 of the second. The last one passed is element 12,
    // 100 m into that part, and the remainder begins at its third point, 200 m in: of 900 m, 800
    // are left at the one and 700 at the other.
    EXPECT_TRUE(route->cut(5, removed, &last));
    EXPECT_EQ(removed, 5u);
    ASSERT_EQ(route->partCount(), 1u);
    EXPECT_EQ(route->part(0).mapIndex(), 7u);
    EXPECT_EQ(last.objectId, MapObjectId::make(7, 12));
    // The last point passed lies 100 m into the second part.
    EXPECT_NEAR(last.routeDistance, lengthB - 100.0f, 0.05f);
    EXPECT_NEAR(route->length(), lengthB - 200.0f, 0.05f);
    EXPECT_LT(route->attributeTotal(), costBefore);
    EXPECT_EQ(route->bounds(), route->part(0).bounds());
    EXPECT_EQ(walk(route->points(0)).size(), 8u);

    // Passing more than remains takes the rest and leaves no part.
    EXPECT_FALSE(route->cut(100, removed, &last));
    // Counts the points actually taken, not the 100 asked for.
    EXPECT_EQ(removed, 8u);
    EXPECT_EQ(route->partCount(), 0u);
}

TEST(AtlasRouteTest, PassedPointOfTheFirstPartCarriesTheLaterPartsLength)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    const float lengthB = route->part(1).length();
    route::RoutePoint last;
    uint32_t removed = 0;
    // One point of the first part remains, so that part stays. Element 2 lies 100 m before the
    // part's end, and the 900 m of the second part come on top.
    EXPECT_TRUE(route->cut(2, removed, &last));
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(route->partCount(), 2u);
    EXPECT_EQ(last.objectId, MapObjectId::make(3, 2));
    EXPECT_NEAR(last.routeDistance, 100.0f + lengthB, 0.05f);
}

TEST(AtlasRouteTest, AFailedTravelTimeIsNotCached)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    // Makes the second part fail once. The total must then be -1, not the first part's time alone,
    // and the next call has to ask the parts again.
    innerOf(*route, 1).timeFailures = 1;
    EXPECT_EQ(route->contextTotal(nullptr, 50), -1);
    // Read after the failed call, so the checks do not depend on whether the first part was asked
    // before the second one failed.
    const int32_t callsA = innerOf(*route, 0).timeCalls;
    const int32_t time = route->contextTotal(nullptr, 50);
    EXPECT_GE(time, 0);
    EXPECT_EQ(innerOf(*route, 0).timeCalls, callsA + 1);
    // A complete answer is kept until the layer's level grows.
    EXPECT_EQ(route->contextTotal(nullptr, 50), time);
    EXPECT_EQ(innerOf(*route, 0).timeCalls, callsA + 1);
    PerMapLayer layer;
    layer.levelValue = 4;
    layer.without = {3};
    route->contextTotal(&layer, 50);
    EXPECT_EQ(innerOf(*route, 0).timeCalls, callsA + 2);
    // Each part is asked with the layer's instance for its map, or with none.
    EXPECT_EQ(innerOf(*route, 0).layersSeen.back(), nullptr);
    EXPECT_NE(innerOf(*route, 1).layersSeen.back(), nullptr);
    EXPECT_NE(innerOf(*route, 1).layersSeen.back(), &layer);
    EXPECT_EQ(layer.asked, (std::vector<uint32_t>{3, 7}));
    // The instances are deleted after use.
    EXPECT_EQ(layer.alive, 0);
    // The layer's level has not grown since the last call, so the stored total answers and no part
    // is asked.
    route->contextTotal(&layer, 50);
    EXPECT_EQ(innerOf(*route, 0).timeCalls, callsA + 2);
}

TEST(AtlasRouteTest, JamSectionsComeFromThePartsWithAnInstanceForTheirMap)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    PerMapLayer layer;
    layer.without = {3};
    std::vector<route::JamSection> sections(4);
    const uint32_t total = route->jamSections(1000, sections, &layer);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].trafficClass, 107);
    EXPECT_EQ(total, uint32_t(route->part(1).length()));
    EXPECT_EQ(layer.alive, 0);
    // Without a layer no part has an instance.
    EXPECT_EQ(route->jamSections(1000, sections, nullptr), 0u);
    EXPECT_TRUE(sections.empty());
}

TEST(AtlasRouteTest, ARouteWithoutPartsDrawsNoLineAndHasNoSections)
{
    AtlasRoute route;
    maptest::FlatView view = viewOver(0, 1000);
    gfx::MapPoint first{1, 2, 3};
    gfx::MapPoint last{4, 5, 6};
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    EXPECT_EQ(route.buildLines(view, first, last, lines, nullptr), 0u);
    EXPECT_EQ(lines.size(), 0u);
    std::vector<route::JamSection> sections(2);
    EXPECT_EQ(route.jamSections(1000, sections, nullptr), 0u);
    EXPECT_TRUE(sections.empty());
    EXPECT_EQ(route.length(), 0.0f);
    EXPECT_EQ(route.attributeTotal(), 0);
    EXPECT_TRUE(route.isCalculated());
    EXPECT_FALSE(route::isValid(route.points(0)));
    EXPECT_FALSE(route::isValid(route.manoeuvreArrows(view)));
    EXPECT_FALSE(route::isValid(route.roadObjects()));
    // A nonzero start shows that cut writes the count even when there is nothing to take.
    uint32_t removed = 7;
    EXPECT_FALSE(route.cut(3, removed, nullptr));
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(streamOf(route), std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST(AtlasRouteTest, LinesOfEveryPartAreJoinedAndTheFirstPartGivesTheFirstPoint)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    maptest::FlatView view = viewOver(-100, 1300);
    // The route runs along y = 0, the edge that viewOver gives. Moving that edge 300 m down puts
    // the line inside the view.
    view.visible.minY = -int32_t(300 * atlasRouteMetre);
    PointPools ownLinesPools;
    route::RouteLines ownLines(ownLinesPools);
    gfx::MapPoint ownFirst;
    gfx::MapPoint ownLast;
    const uint32_t a = innerOf(*route, 0).buildLines(view, ownFirst, ownLast, ownLines, nullptr);
    const gfx::MapPoint firstOfA = ownFirst;
    const uint32_t b = innerOf(*route, 1).buildLines(view, ownFirst, ownLast, ownLines, nullptr);
    const gfx::MapPoint lastOfB = ownLast;
    ownLines.clear();
    ASSERT_GT(a, 0u);
    ASSERT_GT(b, 0u);

    PointPools linesPools;
    route::RouteLines lines(linesPools);
    gfx::MapPoint first;
    gfx::MapPoint last;
    EXPECT_EQ(route->buildLines(view, first, last, lines, nullptr), a + b);
    ASSERT_EQ(lines.size(), a + b);
    EXPECT_EQ(first, firstOfA);
    EXPECT_EQ(last, lastOfB);
    // After the join each line has the list as its single holder; a higher count would mean that
    // something else still keeps a reference.
    for (uint32_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].useCount(), 1u) << i;
    lines.clear();
}

TEST(AtlasRouteTest, CloneKeepsTheTotalsAndPartsAndStaysApart)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    const float length = route->length();
    std::unique_ptr<route::RouteLeg> copy(route->clone());
    EXPECT_EQ(streamOf(*copy), streamOf(*route));
    EXPECT_FLOAT_EQ(copy->length(), length);
    uint32_t removed = 0;
    // Takes the whole first part and one point of the second from the source route, so parts
    // shared with the copy would show up in the copy's length and point count.
    route->cut(4, removed, nullptr);
    EXPECT_EQ(static_cast<AtlasRoute&>(*copy).partCount(), 2u);
    EXPECT_FLOAT_EQ(copy->length(), length);
    EXPECT_EQ(walk(copy->points(0)).size(), 13u);
}

TEST(AtlasRouteTest, IteratorsOutliveTheRouteAndThePassedParts)
{
    std::unique_ptr<AtlasRoute> route = threeAndTen();
    // Both iterators begin in the first part, which cut() then drops, and the route itself is
    // destroyed before they are read. They have to keep what they walk alive themselves: 12 points
    // from index 1, and all 13 elements.
    route::IteratorPtr<route::RoutePoint> points = route->points(1);
    route::IteratorPtr<route::RoadObjects> objects = route->roadObjectsFrom(0);
    uint32_t removed = 0;
    // The first part is passed whole and leaves the route.
    route->cut(3, removed, nullptr);
    ASSERT_EQ(route->partCount(), 1u);
    route.reset();
    EXPECT_EQ(walk(points).size(), 12u);
    uint32_t n = 0;
    for (; route::isValid(objects); objects->next())
        ++n;
    EXPECT_EQ(n, 13u);
}

}  // namespace
