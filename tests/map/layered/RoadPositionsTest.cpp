/*
 * Checks how points are projected onto roads, how the nearest roads are located, and how routes
 * run between such positions. A fixture writes a scene to layer bytes, reads them back through
 * header, streams and layer, and gives these to a route context, which does the work under test.
 * Projected or located candidates become the start and destination lists of a route call, and the
 * ends it reports are what buildPath joins. Small scenes carry numbers worked by hand, larger sets
 * are recomputed in Python with shapely and networkx and are skipped where that module is absent.
 */
#include "LayeredMapFixture.h"
#include "VirtualEndsRoutes.h"
#include "PythonPeer.h"

#include "map/MapMetrics.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/ProfileMapLayer.h"
#include "map/layered/RoadPositions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

namespace layeredmaptest {

namespace {

using layertest::hasPythonModule;
using layertest::runPython;

// A layer over writer-made bytes under the default route profile, with its route context.
struct PositionsFixture {
    // Each step needs the one before: the bytes come from the scene, the header is read from the
    // bytes, and the context is given header and layer. Members are initialised in the order they
    // are declared, so scene, file and source must keep their order.
    explicit PositionsFixture(const mapwriter::LayerScene& s)
        : scene(s)
        , file(mapwriter::buildLayerFile(s))
        , source(file.bytes)
    {
        // The stream begins at the header, wherever the writer placed it, and runs to the last
        // byte.
        os::MemoryInputStream headerStream(file.bytes.data() + file.headerPosition,
            uint32_t(file.bytes.size() - file.headerPosition));
        header = std::make_unique<LayerFileHeader>(headerStream, source, file.headerPosition, 1033);
        streams = std::make_unique<LayerStreams>(source);
        layer = std::make_unique<ProfileMapLayer>(header.get(), streams.get());
        context = std::make_unique<LayerRouteContext>(*header, *layer);
    }

    // A map point of layer units.
    gfx::Point at(double x, double y) const
    {
        // One layer unit is 128 map units. The product passes through 64 bits because a double
        // beyond the int32 range has no defined conversion to int32; the second cast then wraps,
        // which the test with far-apart points needs. With minX 0, x 100 gives 12800, and x
        // 23000000 gives 2944000000, kept as -1350967296.
        return {int32_t(int64_t((scene.minX + x) * 128)), int32_t(int64_t((scene.minY + y) * 128))};
    }

    LayerElement element(uint32_t index) const
    {
        LayerElement e;
        layer->readElement(index, e);
        return e;
    }

    // Members are destroyed from the last to the first, so the context goes before the layer, and
    // the layer before the streams and header it was built on.
    mapwriter::LayerScene scene;
    mapwriter::LayerFile file;
    maptest::SectionSource source;
    std::unique_ptr<LayerFileHeader> header;
    std::unique_ptr<LayerStreams> streams;
    std::unique_ptr<ProfileMapLayer> layer;
    std::unique_ptr<LayerRouteContext> context;
};

// Takes the element by value, so the caller's one stays as it was. Only the bends are listed, the
// end points remain those of the nodes: from (0,0) to (100,100) the single delta {100, 0} makes a
// corner at (100,0).
mapwriter::LayerElementScene withDeltas(mapwriter::LayerElementScene e,
    const std::vector<std::pair<int32_t, int32_t>>& deltas)
{
    e.hasDetails = true;
    e.precision = 24;
    e.deltas = deltas;
    return e;
}

// Five roads around a junction at node 0, some bent, one closed both ways.
mapwriter::LayerScene junctionScene()
{
    // The tests name elements by their place in the second list: 0 to 3 all start at node 0, 4
    // joins nodes 3 and 5, and 5 is the closed one between nodes 4 and 1.
    const std::vector<mapwriter::LayerNodeScene> nodes = {
        {500, 500, 0, false}, {900, 520, 0, false}, {480, 950, 0, false}, {100, 300, 0, false},
        {700, 100, 0, false}, {300, 900, 0, false}};
    return layeredRoadScene(nodes,
        {withDeltas(layeredPlain(0, 1, 980), {{150, 80}, {120, -100}}),
            withDeltas(layeredPlain(0, 2, 1100), {{-60, 200}, {80, 150}, {-20, 60}}),
            layeredPlain(0, 3, 1030, true, false),
            withDeltas(layeredPlain(0, 4, 1200, false, true), {{100, -250}}),
            withDeltas(layeredPlain(3, 5, 1500), {{0, 300}, {150, 200}, {50, 100}}),
            layeredPlain(4, 1, 1100, false, false)});
}

}

TEST(RoadPositionsTest, ProjectionAtEndPointsTiesAndBoxes)
{
    // One bent road: (0,0) - (100,0) - (100,100) in layer units, as element 0.
    PositionsFixture f(layeredRoadScene({{0, 0, 3, false}, {100, 100, 9, false}},
        {withDeltas(layeredPlain(0, 1, 500), {{100, 0}})}));
    layered::RoadCandidate c;
    gfx::Rect box;
    ASSERT_TRUE(f.context->projectOnElement(0, f.at(0, 0), 1, nullptr, c, box));
    EXPECT_EQ(c.along, 0u);
    EXPECT_EQ(c.offRoad, 0u);
    // A segment has the number of the point that ends it: 1 is (0,0) to (100,0), 2 is (100,0) to
    // (100,100). Zero is left for a hit on the element's first point.
    EXPECT_EQ(c.segment, 0u);
    EXPECT_EQ(c.projected.point(), f.at(0, 0));
    EXPECT_EQ(c.element.index, 0u);
    // The box is that of the whole element, whichever end the query was near. The bend at (100,0)
    // lies on its edge and does not widen it.
    EXPECT_EQ(box, (gfx::Rect{f.at(0, 0).x, f.at(0, 0).y, f.at(100, 100).x, f.at(100, 100).y}));
    ASSERT_TRUE(f.context->projectOnElement(0, f.at(100, 100), 1, nullptr, c, box));
    EXPECT_EQ(c.along, 500u);
    EXPECT_EQ(c.offRoad, 0u);
    EXPECT_EQ(c.segment, 2u);

    // Equally near both segments (at their shared corner): the later one is taken.
    ASSERT_TRUE(f.context->projectOnElement(0, f.at(150, -50), 1, nullptr, c, box));
    // From (150,-50) both segments have (100,0) as their nearest point, 50 units away on each
    // axis.
    EXPECT_EQ(c.segment, 2u);
    EXPECT_EQ(c.projected.point(), f.at(100, 0));

    // The heights run from 3 to 9 by point index: the corner point carries 6 x 512.
    EXPECT_EQ(c.projected.z, 3 * 512 + (9 - 3) * 512 / 2);

    // A box that touches the element's box but none of its segments: no projection, box kept.
    gfx::Rect search{f.at(10, 85).x, f.at(10, 85).y, f.at(12, 90).x, f.at(12, 90).y};
    // The call may rewrite the box, so a copy is kept to compare with. It spans x 10 to 12 and y
    // 85 to 90, inside the element's square of 0 to 100, while the first segment runs along y 0
    // and the second along x 100.
    const gfx::Rect before = search;
    EXPECT_FALSE(f.context->projectOnElement(0, f.at(11, 88), 1, &search, c, box));
    // Because a miss leaves the box alone, a caller can go on to the next element with the same
    // one.
    EXPECT_EQ(search, before);

    // A box met by the first segment shrinks around the query point to 1.05 x the distance.
    search = {f.at(40, -20).x, f.at(40, -20).y, f.at(60, 20).x, f.at(60, 20).y};
    ASSERT_TRUE(f.context->projectOnElement(0, f.at(50, -10), 1, &search, c, box));
    EXPECT_EQ(c.segment, 1u);
    // The query is 10 layer units from the line y = 0, and 10 x 128 = 1280 map units.
    EXPECT_EQ(c.offRoad, 1280u);
    // The factor 1.05 applies to the squared distance, so the half height is sqrt(1.05) x 1280 =
    // 1311.6, rounded to 1312, and the box becomes 2624 units high.
    const int32_t r = int32_t(std::floor(std::sqrt(1.05 * 1280.0 * 1280.0) + 0.5));
    EXPECT_EQ(search.maxY - search.minY, 2 * r);
    // Steps in x are shortened by the cosine of the latitude, so the same distance takes more map
    // units in x than in y.
    EXPECT_GT(search.maxX - search.minX, 2 * r);
}

// A damaged layer whose element runs across the wrap of the map's x range: its two points
// lie more than 2^31 map units apart. The height at a projection still runs between the
// two nodes' heights (the differences used to overflow 32 bits).
TEST(RoadPositionsTest, HeightsAlongAnElementWhosePointsLieFarApart)
{
    PositionsFixture f(layeredRoadScene({{11000000, 0, 3, false}, {23000000, 0, 9, false}},
        {layeredPlain(0, 1, 500)}));
    const gfx::Point a = f.at(11000000, 0);
    const gfx::Point b = f.at(23000000, 0);
    // Subtracted in 64 bits, since the result does not fit in 32. The nodes are 12000000 x 128 =
    // 1536000000 units apart, and with b wrapped the subtraction gives 4294967296 - 1536000000 =
    // 2758967296.
    ASSERT_GT(int64_t(a.x) - b.x, int64_t(INT32_MAX)) << "the points must lie across the wrap";
    const gfx::Point near{a.x - 1000, a.y + 5};
    layered::RoadCandidate c;
    gfx::Rect box;
    ASSERT_TRUE(f.context->projectOnElement(0, near, 1, nullptr, c, box));
    // Only the range is asked for, 1536 to 4608, not an exact height: a product that overflowed
    // would land outside it.
    EXPECT_GE(c.projected.z, 3 * 512);
    EXPECT_LE(c.projected.z, 9 * 512);
}

TEST(RoadPositionsTest, ClosedElementsAreNeverCandidates)
{
    PositionsFixture f(junctionScene());
    layered::RoadCandidate c;
    gfx::Rect box;
    // Element 5 runs from node 4 to node 1, closed both ways; its end points too.
    EXPECT_FALSE(f.context->projectOnElement(5, f.at(700, 100), 1, nullptr, c, box));
    // The point (800,310) is the middle between (700,100) and (900,520), so its distance to the
    // element is nil and only the closure can turn it down. Both values of the third argument are
    // tried.
    EXPECT_FALSE(f.context->projectOnElement(5, f.at(800, 310), 0, nullptr, c, box));
    os::Vector<layered::RoadCandidate> found;
    // Judged by distance alone, element 5 would come first here, as the point lies on it.
    f.context->locate(f.at(800, 310).x, f.at(800, 310).y, 0, found);
    for (const layered::RoadCandidate& candidate : found)
        EXPECT_NE(candidate.element.index, 5u);
}

TEST(RoadPositionsTest, LocateAtAJunctionGivesEveryElementThere)
{
    PositionsFixture f(junctionScene());
    os::Vector<layered::RoadCandidate> found;
    const gfx::Point junction = f.at(500, 500);
    // The count of 4 together with the set of four different indices below shows that no element
    // is listed twice.
    ASSERT_EQ(f.context->locate(junction.x, junction.y, 1, found), 4u);
    std::set<uint32_t> elements;
    for (const layered::RoadCandidate& c : found) {
        elements.insert(c.element.index);
        EXPECT_EQ(c.offRoad, 0u);
        // Zero for all of them because each of the four elements starts at node 0; one that ended
        // there would give its length.
        EXPECT_EQ(c.along, 0u);
        EXPECT_EQ(c.query, junction);
    }
    EXPECT_EQ(elements, (std::set<uint32_t>{0, 1, 2, 3}));
    // The index lists every element.
    os::Vector<SpatialIndexReader::Hit> hits;
    // Without a box the index gives all 6 elements, the closed one included. Closure is therefore
    // decided when projecting, not when listing.
    EXPECT_EQ(f.context->listIndex(nullptr, hits), 6u);
}

TEST(RoadPositionsTest, ProjectionsAndLocateAgreeWithShapely)
{
    if (!hasPythonModule("shapely"))
        GTEST_SKIP() << "python3-shapely is not installed (scripts/setup installs it)";
    PositionsFixture f(junctionScene());
    const uint32_t elementCount = uint32_t(f.scene.elements.size());
    // A fixed seed keeps the queries the same from run to run, so a failure can be repeated.
    std::mt19937 random(7);
    std::ostringstream input;
    struct Query {
        gfx::Point point;
        std::vector<layered::RoadCandidate> projections;
        os::Vector<layered::RoadCandidate> located;
    };
    std::vector<Query> queries;
    for (uint32_t i = 0; i < 300; ++i) {
        Query q;
        // On the layer's quantum, so that locate's snapping keeps the point.
        q.point = f.at(double(random() % 1100), double(random() % 1100));
        // The cosine is handed over as the library's own whole number in 1/32768 steps. The script
        // then scales x by the same factor, and differences that remain come from the projection
        // itself.
        input << "Q " << q.point.x << " " << q.point.y << " " << MapMetrics::cosLatitude(q.point.y) << "\n";
        queries.push_back(q);
    }
    for (uint32_t e = 0; e < elementCount; ++e) {
        // The script takes the number after the index as the length that caps the metres along,
        // and pairs up the rest as x and y.
        input << "E " << e << " " << f.scene.elements[e].length;
        for (const auto& [x, y] : mapwriter::layerElementPolyline(f.scene, e))
            input << " " << x << " " << y;
        input << "\n";
    }
    // Per query and element: the scaled distance, the metres along (segment lengths floored,
    // then the part to the nearest point; the later segment on ties) and the nearest point.
    const std::string script = R"(
import sys, math
from shapely.geometry import LineString, Point
qs, es = [], []
for line in open(sys.argv[1]):
    w = line.split()
    if w[0] == 'Q': qs.append(tuple(map(int, w[1:])))
    else:
        v = list(map(int, w[1:])); es.append((v[1], list(zip(v[2::2], v[3::2]))))
def cos_q15(y):
    return max(int(round(math.cos(y / (2**30 / 180.0) * math.pi / 180.0) * 32768.0)), 1)
def metres(a, b):
    c = cos_q15(int((a[1] + b[1]) / 2))
    dx = (b[0] - a[0]) * c / 32768.0
    dy = b[1] - a[1]
    return math.floor(math.sqrt(dx * dx + dy * dy) * (20037508.0 / 2**30))
for (x, y, c) in qs:
    s = c / 32768.0
    p = Point(x * s, y)
    for (length, pts) in es:
        best = None
        run = 0
        for i in range(1, len(pts)):
            a, b = pts[i - 1], pts[i]
            run += metres(a, b)
            seg = LineString([(a[0] * s, a[1]), (b[0] * s, b[1])])
            d = seg.distance(p)
            if best is None or d <= best[0] + 1e-9:
                q = seg.interpolate(seg.project(p))
                near = (q.x / s, q.y)
                best = (d, min(run - metres(a, b) + metres(a, near), length), near, i)
        print(best[0], best[1], best[2][0], best[2][1], best[3])
)";
    const std::vector<double> expected = runPython(script, input.str());
    // Five numbers for each query and element, here 300 x 6 x 5 = 9000. It has to stop the test,
    // because the loop below indexes the list without further checks.
    ASSERT_EQ(expected.size(), queries.size() * elementCount * 5);
    uint32_t at = 0;
    for (Query& q : queries) {
        SCOPED_TRACE(testing::Message() << "query " << q.point.x << " " << q.point.y);
        double nearest = 1e30;
        std::vector<double> distance(elementCount);
        // The offset moves on in the loop header, so it stays in step when the closed element is
        // skipped by continue.
        for (uint32_t e = 0; e < elementCount; ++e, at += 5) {
            distance[e] = expected[at];
            layered::RoadCandidate c;
            gfx::Rect box;
            const bool projected = f.context->projectOnElement(e, q.point, 1, nullptr, c, box);
            // The script knows nothing of closures and prints a distance for element 5 as well. It
            // is left out of the nearest distance, which would otherwise be smaller than what
            // locate can reach.
            if (e == 5) {
                EXPECT_FALSE(projected);
                continue;
            }
            nearest = std::min(nearest, distance[e]);
            ASSERT_TRUE(projected) << e;
            // The road distance is kept in whole units, so the script's value is floored first,
            // and one unit is left for rounding.
            EXPECT_NEAR(double(c.offRoad), std::floor(expected[at]), 1.0) << e;
            EXPECT_NEAR(double(c.along), expected[at + 1], 1.0) << e;
            EXPECT_NEAR(c.projected.x, expected[at + 2], 1.5) << e;
            EXPECT_NEAR(c.projected.y, expected[at + 3], 1.5) << e;
            // Compared exactly, which works because the script also lets a later segment win a
            // tie, within 1e-9.
            EXPECT_EQ(c.segment, uint32_t(expected[at + 4])) << e;
        }
        // locate keeps the elements at the smallest distance: each within a unit of the
        // nearest, and the nearest among them.
        ASSERT_GE(f.context->locate(q.point.x, q.point.y, 0, q.located), 1u);
        for (const layered::RoadCandidate& c : q.located)
            EXPECT_LE(distance[c.element.index], nearest + 1.5) << c.element.index;
    }
}

TEST(RoadPositionsTest, SameElementShortcutAndTheWayAroundAOneWayRoad)
{
    // A one-way road 0 -> 1 and the way back over node 2.
    PositionsFixture f(layeredRoadScene({{0, 0, 0, false}, {400, 0, 0, false}, {200, 300, 0, false}},
        {layeredPlain(0, 1, 1000, true, false), layeredPlain(1, 2, 800), layeredPlain(2, 0, 900)}));
    LayerElement road;
    f.layer->readElement(0, road);
    LayerElement back1, back2;
    f.layer->readElement(1, back1);
    f.layer->readElement(2, back2);
    // Projects a point 3 layer units beside the one-way road, so that the candidate is on the road
    // and not at one of its nodes.
    const auto candidate = [&](double x) {
        layered::RoadCandidate c;
        gfx::Rect box;
        EXPECT_TRUE(f.context->projectOnElement(0, f.at(x, 3), 1, nullptr, c, box));
        return c;
    };
    os::Vector<layered::RoadCandidate> starts, destinations;
    starts.push_back(candidate(100));
    destinations.push_back(candidate(300));
    // The metres along depend on the geometry and the latitude, not only on the stated length of
    // 1000, so they are read from the candidates and not written as constants.
    const uint32_t s = starts[0].along;
    const uint32_t d = destinations[0].along;
    ASSERT_LT(s, d);

    RoadRouteEnds ends;
    const uint32_t ahead = f.context->route(starts, destinations, ends);
    // The price is the share of the element's time between both positions. Multiplying in 64 bits
    // before dividing avoids overflow and loses only the final fraction.
    EXPECT_EQ(ahead, uint32_t(uint64_t(road.time) * (d - s) / road.length));
    // A route that stays on one element passes no node, and both node indices say so with none.
    // There is then nothing for buildPath to join, hence false below.
    EXPECT_EQ(ends.startNode.index, RoadRouteEnds::none);
    EXPECT_EQ(ends.destinationNode.index, RoadRouteEnds::none);
    os::Vector<LayerElementRef> path;
    EXPECT_FALSE(f.context->buildPath(ends, path));

    // Behind the start on the one-way road: leave at node 1, around over node 2, enter at 0.
    const uint32_t behind = f.context->route(destinations, starts, ends);
    // The two partial costs are cut to whole numbers separately, so the expected sum must also
    // divide twice; one division over the joined length could differ by one.
    const uint32_t toEnd = uint32_t(uint64_t(road.time) * (road.length - d) / road.length);
    const uint32_t fromFirst = uint32_t(uint64_t(road.time) * s / road.length);
    EXPECT_EQ(behind, toEnd + back1.time + back2.time + fromFirst);
    EXPECT_EQ(ends.startNode.index, 1u);
    EXPECT_EQ(ends.destinationNode.index, 0u);
    // The ends carry the candidates that were used, here with the roles exchanged, as the lists
    // were passed the other way round.
    EXPECT_EQ(ends.start.along, d);
    EXPECT_EQ(ends.destination.along, s);
    ASSERT_TRUE(f.context->buildPath(ends, path));
    // The path lists only the elements driven in full between the two nodes. The one-way road
    // itself, used in part at both ends, is not in it.
    ASSERT_EQ(path.size(), 2u);
    // The first number is the direction, 1 for forward, and the second the element: 1 leads from
    // node 1 to 2, then 2 leads from node 2 to 0.
    EXPECT_EQ(path[0], (LayerElementRef{1, 1}));
    EXPECT_EQ(path[1], (LayerElementRef{1, 2}));
}

namespace {

// Ends a search after a number of settled nodes.
class SettleLimit : public SearchHook {
public:
    explicit SettleLimit(uint32_t limit)
        : left(limit)
    {
    }
    // Returning false ends the search. A limit of 0 does so at the first node, a limit of 2 after
    // two have passed. The count is used up on the way, so each search needs a fresh object.
    bool settled(uint32_t, uint32_t, RouteNodeInfo&, uint32_t) override { return left-- > 0; }
    uint32_t left;
};

}

TEST(RoadPositionsTest, StartChoiceUndrivableStartsAndProgressStops)
{
    // A line 0 - 1 - 2 - 3, a side road 1 - 4 and a closed road 4 - 0.
    PositionsFixture f(layeredRoadScene({{0, 0, 0, false}, {200, 0, 0, false}, {400, 0, 0, false},
                                            {600, 0, 0, false}, {200, 200, 0, false}},
        {layeredPlain(0, 1, 500), layeredPlain(1, 2, 500), layeredPlain(1, 4, 500), layeredPlain(2, 3, 500),
            layeredPlain(4, 0, 700, false, false)}));
    const auto on = [&](uint32_t element, double x, double y) {
        layered::RoadCandidate c;
        gfx::Rect box;
        EXPECT_TRUE(f.context->projectOnElement(element, f.at(x, y), 1, nullptr, c, box));
        return c;
    };
    // Two starts, near node 0 on element 0 and near node 1 on the side road; the second,
    // whose way back to node 1 is short, is the one reported.
    os::Vector<layered::RoadCandidate> starts, destinations;
    // From x 20 nearly the whole of element 0 remains before node 1, while the second start is
    // only 10 units away from that node.
    starts.push_back(on(0, 20, 2));
    starts.push_back(on(2, 202, 10));
    destinations.push_back(on(3, 500, 2));
    RoadRouteEnds ends;
    const uint32_t cost = f.context->route(starts, destinations, ends);
    ASSERT_NE(cost, RoadRouteEnds::none);
    EXPECT_EQ(ends.start.element.index, 2u);
    EXPECT_EQ(ends.startNode.index, 1u);
    EXPECT_EQ(ends.destinationNode.index, 2u);
    // The route leaves by the first node of element 2, drives element 1 in full and enters element
    // 3 by its first node. The argument 0 asks for the cost between a position and that first
    // node.
    EXPECT_EQ(cost, f.context->partialCost(starts[1], 0) + f.element(1).time + f.context->partialCost(destinations[0], 0));

    // A start whose element is closed both ways gives no candidate, and an empty start
    // list still makes a virtual node that reaches nothing.
    layered::RoadCandidate closed;
    gfx::Rect box;
    EXPECT_FALSE(f.context->projectOnElement(4, f.at(100, 100), 1, nullptr, closed, box));
    EXPECT_EQ(f.context->route(os::Vector<layered::RoadCandidate>(), destinations, ends), RoadRouteEnds::none);
    os::Vector<LayerElementRef> path;
    // The same ends object held a valid route a moment ago, so this also shows that a failed call
    // leaves nothing of it to build on.
    EXPECT_FALSE(f.context->buildPath(ends, path));

    // A progress hook that stops at once leaves no meeting; one with room finds the route.
    SettleLimit none(0);
    f.context->progress = &none;
    EXPECT_EQ(f.context->route(starts, destinations, ends), RoadRouteEnds::none);
    SettleLimit enough(1000);
    f.context->progress = &enough;
    // With room to finish, the hook must not change the result, so the cost equals that of the
    // search without one.
    EXPECT_EQ(f.context->route(starts, destinations, ends), cost);
    // The context holds a plain pointer to hooks that live on this test's stack, so it is cleared
    // before they go.
    f.context->progress = nullptr;
}

TEST(RoadPositionsTest, RouteCostsEqualNetworkxWithVirtualEnds)
{
    if (!hasPythonModule("networkx"))
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    mapwriter::LayerScene scene = mapwriter::randomLayerScene(3000, 11);
    // The origin and the index flag must be set before the fixture is made, because its
    // constructor writes the layer bytes from the scene.
    scene.minX = 100000;
    scene.minY = layerUnitsOfLatitude(48.0);
    scene.withRoadIndex = true;
    PositionsFixture f(scene);
    std::mt19937 random(3);
    const uint32_t width = 64 * 100;
    // Covers a grid of 100 nodes to a row with 64 units between them: 3000 nodes would give 30
    // rows, an area of 6400 by 1920.
    const uint32_t height = 64 * uint32_t(scene.nodes.size() / 100);
    struct Pair {
        os::Vector<layered::RoadCandidate> starts;
        os::Vector<layered::RoadCandidate> destinations;
    };
    std::vector<Pair> pairs(80);
    std::ostringstream input;
    input << mapwriter::routableEdgeList(scene);
    const auto list = [&](char kind, uint32_t pair, const os::Vector<layered::RoadCandidate>& candidates) {
        writeRouteCandidates(input, kind, pair, *f.layer, candidates);
    };
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        // The order in which the two random calls are evaluated is left to the compiler. That does
        // no harm, since both sides work from the candidates written below.
        const gfx::Point a = f.at(random() % width, random() % height);
        const gfx::Point b = f.at(random() % width, random() % height);
        f.context->locate(a.x, a.y, 1, pairs[i].starts);
        f.context->locate(b.x, b.y, 0, pairs[i].destinations);
        list('S', i, pairs[i].starts);
        list('D', i, pairs[i].destinations);
    }
    // The number of pairs is sent separately, as the S and D lines could not show a last pair that
    // has no candidates.
    input << "N " << pairs.size() << "\n";
    // A DiGraph keeps one edge for each ordered pair of nodes, so among parallel roads the script
    // keeps the cheapest, the one a shortest route would take.
    const std::string script = R"(
import sys, networkx as nx
g = nx.DiGraph()
ends = {}
count = 0
for line in open(sys.argv[1]):
    w = line.split()
    if w[0] in 'SD':
        ends.setdefault(int(w[1]), []).append((w[0],) + tuple(map(int, w[2:])))
    elif w[0] == 'N':
        count = int(w[1])
    else:
        s, t, c = map(int, w)
        if not g.has_edge(s, t) or g[s][t]['weight'] > c: g.add_edge(s, t, weight=c)
)" + std::string(virtualEndsRoutesPython);
    const std::vector<double> expected = runPython(script, input.str());
    ASSERT_EQ(expected.size(), pairs.size());
    uint32_t routes = 0;
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "pair " << i);
        RoadRouteEnds ends;
        const uint32_t cost = f.context->route(pairs[i].starts, pairs[i].destinations, ends);
        // The script answers -1 for a pair without a route. Both sides are widened to 64 bits so
        // that none can be mapped to the same value.
        EXPECT_EQ(int64_t(cost == RoadRouteEnds::none ? -1 : int64_t(cost)), int64_t(expected[i]));
        // Routes that stay on one element have a cost but no nodes, so there is no path to check
        // for them.
        if (cost == RoadRouteEnds::none || ends.startNode.index == RoadRouteEnds::none)
            continue;
        ++routes;
        // The reported nodes are ends of the reported elements, and the path joins them.
        const LayerElement& s = ends.start.element;
        const LayerElement& d = ends.destination.element;
        EXPECT_TRUE(ends.startNode.index == f.layer->startNode(s) || ends.startNode.index == s.endNode);
        EXPECT_TRUE(ends.destinationNode.index == f.layer->startNode(d) || ends.destinationNode.index == d.endNode);
        os::Vector<LayerElementRef> path;
        ASSERT_TRUE(f.context->buildPath(ends, path));
        uint32_t node = ends.startNode.index;
        for (const LayerElementRef& step : path) {
            LayerElement e;
            f.layer->readElement(step.element, e);
            // Each step must begin at the node where the last one ended; a step driven backward
            // begins at the element's end node.
            EXPECT_EQ(step.forward ? e.startNode : e.endNode, node);
            node = step.forward ? e.endNode : e.startNode;
        }
        // For an empty path this asks that the start and destination node are the same.
        EXPECT_EQ(node, ends.destinationNode.index);
    }
    // More than 40 of the 80 pairs must have come this far, or the path checks above would have
    // covered too little.
    EXPECT_GT(routes, pairs.size() / 2);
}

}
