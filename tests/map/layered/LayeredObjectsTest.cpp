/*
 * Builds small layered scenes, writes them to bytes and checks what is read back: locating points
 * on roads, resolving stored objects, hub routes and some map operations. Expected values are
 * mostly taken from the scene given to the writer, so reader and writer are held against each
 * other. The hub route tests work below the map: HubFixture joins a written layer to a
 * ScriptedSearch, whose limit and refusals are set before collectHubRoutes runs, and the collected
 * routes are then inspected or built. A directed key is twice the element index, plus one against
 * the stored direction.
 */
#include "LayerNetworkFixture.h"
#include "LayeredMapFixture.h"

#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/HubRoutes.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/RouteSearchCore.h"
#include "map/RoadElement.h"
#include "map/own/RoadGeometry.h"
#include "map/route/RoadPosition.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace layeredobjectstest {

using layeredmaptest::layeredPlain;
using layeredmaptest::layeredRoadScene;
using layeredmaptest::openLayeredBytes;

// All ones cannot be mistaken for a node of these scenes, whose ids are 0 to 2.
constexpr uint32_t noNode = 0xFFFFFFFF;

// Three nodes in an L: e0 0->1 both ways, e1 1->2 forward only, e2 2->0 closed both ways.
mapwriter::LayeredMapScene threeRoads()
{
    mapwriter::LayeredMapScene s;
    s.layer = layeredRoadScene({{0, 0, 0, false}, {400, 0, 0, false}, {400, 300, 0, false}},
        {layeredPlain(0, 1, 950), layeredPlain(1, 2, 720, true, false), layeredPlain(2, 0, 900, false, false)});
    return s;
}

// The map point of layer units of the scene.
gfx::Point mapPointOf(const mapwriter::LayerScene& s, uint32_t x, uint32_t y)
{
    // One layer unit is 128 map units, so 400 units are 51,200 map units. The cast to a signed
    // coordinate comes after the shift.
    return {int32_t((s.minX + x) << 7), int32_t((s.minY + y) << 7)};
}

// The cost the map's own links give the element leaving the node under the options.
uint32_t linkCostOf(Map& map, uint32_t node, uint32_t element, const TrafficOptions& options)
{
    // The call is given no capacity, so the array has to be large enough for whichever node is
    // asked. In this scene a node touches two elements at most.
    RoadLink links[8];
    const uint32_t n = map.roadElementLinks(0, node, nullptr, links, &options);
    for (uint32_t i = 0; i < n; ++i)
        if (links[i].index == element)
            return links[i].cost & 0x7FFFFFFF;
    // Zero means that the node has no link over this element. The caller then sees a cost
    // mismatch, unless the located link costs nothing as well.
    return 0;
}

// Locates points by named keys with a search radius of 0. The points lie 5 or more layer units off
// the road, so a match has to come from the keys and not from the nearest search.
TEST(LayeredLocateOnRoadTest, NamedElementsGiveOnePartialLinkPerUsableDirection)
{
    const mapwriter::LayeredMapScene scene = threeRoads();
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_NE(map, nullptr);
    const mapwriter::LayerScene& s = scene.layer;
    const gfx::Point node[3] = {mapPointOf(s, 0, 0), mapPointOf(s, 400, 0), mapPointOf(s, 400, 300)};
    const TrafficOptions options;

    // Each expected link, in the order along the stored direction (1), then against it.
    struct Expected {
        uint32_t element;
        // 1 is along the stored direction and 0 against it. This is the reverse of a key's low
        // bit, which is 1 for against.
        uint32_t direction;
        uint32_t from;
        uint32_t to;
    };
    struct Case {
        const char* what;
        // Keys 2 and 3 both name e1, and the direction bit does not narrow the answer: key 3 still
        // yields e1's one usable direction, and key 0 alone yields both directions of e0.
        std::vector<uint32_t> keys;
        uint32_t startFlag;
        gfx::Point at;
        std::vector<Expected> links;
    };
    // In the mixed rows key 2 alone supplies the answer. Key 4 is the closed e2, key 6 would be
    // element 3, one past the last, and 0xFFFFFFFF halves to 0x7FFFFFFF.
    const std::vector<Case> cases = {
        {"two-way element as a start", {0}, 1, mapPointOf(s, 200, 5), {{0, 1, 0, 1}, {0, 0, 1, 0}}},
        {"both keys of one element count once", {1, 0}, 0, mapPointOf(s, 200, 5), {{0, 1, 0, 1}, {0, 0, 1, 0}}},
        {"one-way element", {3}, 1, mapPointOf(s, 395, 150), {{1, 1, 1, 2}}},
        {"a closed element is no match", {4, 2}, 0, mapPointOf(s, 390, 150), {{1, 1, 1, 2}}},
        {"keys past the elements are left out", {0xFFFFFFFF, 6, 2}, 1, mapPointOf(s, 395, 150), {{1, 1, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        route::RoadPosition point = route::RoadPosition::at(c.at);
        for (uint32_t key : c.keys)
            point.objectIds.push_back(key);
        LocatedPoint located;
        ASSERT_TRUE(map->locateOnRoad(point, c.startFlag, 0, options, located, 0));
        // Fatal, because the loop below indexes the located links by the expected count.
        ASSERT_EQ(located.links.size(), c.links.size());
        for (uint32_t i = 0; i < c.links.size(); ++i) {
            const Expected& e = c.links[i];
            const PartialLink& p = located.links[i];
            EXPECT_EQ(p.link.index, e.element);
            EXPECT_EQ(p.link.geometry, e.element);
            EXPECT_EQ(p.link.direction(), e.direction);
            EXPECT_EQ(p.link.length(), s.elements[e.element].length);
            EXPECT_EQ(p.link.attributes, s.elements[e.element].attribute);
            // Both costs are compared without their top bit. The map is asked at the element's
            // stored start node for either direction, so the link against the stored direction is
            // expected to cost the same as the one along it.
            EXPECT_EQ(p.link.cost & 0x7FFFFFFF, linkCostOf(*map, s.elements[e.element].start, e.element, options));
            // The located point takes the place of the node the link leaves (start) or
            // reaches (destination).
            EXPECT_EQ(p.link.source, c.startFlag ? noNode : e.from);
            EXPECT_EQ(p.link.target, c.startFlag ? e.to : noNode);
            EXPECT_EQ(p.replacedNode, c.startFlag ? e.from : e.to);
            // For e0 driven from 0 to 1, a start keeps node 1 at (400, 0), while a destination
            // keeps node 0 at (0, 0).
            const gfx::Point kept = node[c.startFlag ? e.to : e.from];
            EXPECT_EQ((gfx::Point{p.keptNode.x, p.keptNode.y}), kept);
            // These elements have no points between their nodes, so the list is just the two ends
            // in driving order. Against e0's stored direction it begins at node 1.
            ASSERT_EQ(p.points.size(), 2u);
            EXPECT_EQ((gfx::Point{p.points[0].x, p.points[0].y}), node[e.from]);
            EXPECT_EQ((gfx::Point{p.points[1].x, p.points[1].y}), node[e.to]);
        }
    }
}

// The same position and result objects serve all the searches here, so locateOnRoad also has to
// replace earlier links: a result of two links is followed by one of exactly three, and then by
// two again.
TEST(LayeredLocateOnRoadTest, NearestElementsWithinTheRadius)
{
    const mapwriter::LayeredMapScene scene = threeRoads();
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_NE(map, nullptr);
    const mapwriter::LayerScene& s = scene.layer;
    const TrafficOptions options;

    // 10 layer units (1,280 map units) north of e0's middle.
    route::RoadPosition point = route::RoadPosition::at(mapPointOf(s, 200, 10));
    LocatedPoint located;
    // The gap of 1,280 map units lies between the two radii tried: 1,000 has to miss and leave no
    // links, 2,000 has to hit.
    EXPECT_FALSE(map->locateOnRoad(point, 1, 0, options, located, 1000));
    EXPECT_TRUE(located.links.empty());
    ASSERT_TRUE(map->locateOnRoad(point, 1, 0, options, located, 2000));
    ASSERT_EQ(located.links.size(), 2u);
    EXPECT_EQ(located.links[0].link.index, 0u);
    EXPECT_EQ(located.links[1].link.index, 0u);
    EXPECT_EQ(located.point.y, mapPointOf(s, 0, 0).y);
    // Along the road the found point may be off by one layer unit (128). Its y must be exact,
    // because e0 is horizontal.
    EXPECT_NEAR(located.point.x, point.point.x, 128);
    EXPECT_NEAR(located.distance, 1280.0f, 2.0f);
    EXPECT_EQ(located.segmentStart, mapPointOf(s, 0, 0));
    EXPECT_EQ(located.segmentEnd, mapPointOf(s, 400, 0));

    // At node 1 both usable elements touch the point: every usable direction of each.
    point.point = route::RoadPosition::at(mapPointOf(s, 400, 0)).point;
    ASSERT_TRUE(map->locateOnRoad(point, 0, 0, options, located, 0));
    // A multiset keeps a repeated link visible and leaves the order of e0 and e1 open, since both
    // lie at distance zero.
    std::multiset<std::pair<uint32_t, uint32_t>> seen;
    for (const PartialLink& p : located.links)
        seen.insert({p.link.index, p.link.direction()});
    EXPECT_EQ(seen, (std::multiset<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {1, 1}}));

    // Keys that name nothing fall back to the nearest search.
    point.point = route::RoadPosition::at(mapPointOf(s, 200, 10)).point;
    // Halved, this key is 0x7FFFFFFF, far past the three elements. The radius of 2,000 then finds
    // the two links of e0 again.
    point.objectIds.push_back(0xFFFFFFFE);
    ASSERT_TRUE(map->locateOnRoad(point, 1, 0, options, located, 2000));
    EXPECT_EQ(located.links.size(), 2u);
}

// A reference whose stored description points at geometry in the map file.
class StoredRef {
public:
    // Takes a reference from the shared pool and gives it the record. The destructor returns it,
    // so a test left early by a failed ASSERT still hands it back.
    explicit StoredRef(const FoundObject& record)
        : m_ref(MapObjectRefPool::instance().acquire())
    {
        m_ref->setInfo(record);
    }
    ~StoredRef() { m_ref->release(); }
    MapObjectRef& operator*() { return *m_ref; }
    MapObjectRef* operator->() { return m_ref; }

private:
    // Declared ahead of m_ref on purpose: members are built in this order, so it exists before the
    // reference is acquired and is destroyed only after the destructor body has released it.
    MapObjectRefPool::User m_user;
    MapObjectRef* m_ref;
};

// Points a found record at the bit position where the writer put three object points, and expects
// resolveObject to turn them into an item. The cases that follow change the flag or the position
// so that no item may result.
TEST(LayeredResolveObjectTest, GeometryFlagReadsThePointsStoredAtThePosition)
{
    mapwriter::LayeredMapScene scene = threeRoads();
    // The 5-bit count comes first and the first 20-bit x follows it directly. The case that starts
    // 5 bits late depends on this layout.
    scene.objectCountBits = 5;
    scene.objectPrecision = 20;
    // Negative and unequal minima, so a lost sign or swapped axes changes the expected points.
    scene.objectMinX = -4096;
    scene.objectMinY = -8192;
    // The largest offsets the width allows, and a first point whose x fills 15 bits.
    scene.objectPoints = {{0x7FFF, 3}, {0, 0}, {0xFFFFF, 0xFFFFF}};
    const mapwriter::LayeredMapFile file = mapwriter::buildLayeredMapFile(scene);
    std::unique_ptr<Map> map = openLayeredBytes(file.bytes);
    ASSERT_NE(map, nullptr);

    FoundObject record;
    record.flags = 0x8000;
    record.pointsBitPosition = uint32_t(file.objectPointsBit);
    StoredRef ref(record);
    map->resolveObject(*ref);
    ASSERT_TRUE(ref->hasItem());
    const MapObjectPointList* points = ref->item(nullptr).points();
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count(), 3u);
    // Offsets in units of 2^11 added to the header rectangle's minimum.
    EXPECT_EQ(points->point(0), (gfx::Point{-4096 + (0x7FFF << 11), -8192 + (3 << 11)}));
    EXPECT_EQ(points->point(1), (gfx::Point{-4096, -8192}));
    // The largest offset, 0xFFFFF << 11 = 2,147,481,600, still fits a signed 32-bit coordinate,
    // whose maximum is 2,147,483,647. Adding the negative minimum only moves it away from that
    // limit.
    EXPECT_EQ(points->point(2), (gfx::Point{-4096 + (0xFFFFF << 11), -8192 + (0xFFFFF << 11)}));

    struct Case {
        const char* what;
        uint32_t flags;
        uint64_t bit;
    };
    // In the count case, 5 bits past the position are the low bits of the first x. That x is
    // 0x7FFF, so the five bits read there are all set and make 31. The last row begins beyond the
    // final bit of the file.
    const std::vector<Case> none = {
        // Without the flag or a position the own object data is asked, which has none here.
        {"no geometry flag", 0x4000, file.objectPointsBit},
        {"no geometry position", 0x8000, 0},
        // Read from the first x value, the count is 31 points: more than the file holds.
        {"a count the file cannot hold", 0x8000, file.objectPointsBit + 5},
        {"a position past the file", 0x8000, file.bytes.size() * 8 + 3},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.what);
        FoundObject r;
        r.flags = c.flags;
        r.pointsBitPosition = uint32_t(c.bit);
        StoredRef nothing(r);
        map->resolveObject(*nothing);
        EXPECT_FALSE(nothing->hasItem());
    }
}

// A road layer over a writer-made network with a scripted network search.
class ScriptedSearch : public NetworkSearch {
public:
    ScriptedSearch(LayerStreams& streams, LayeredRoadLayer& layer)
        : NetworkSearch(streams, layer)
    {
    }

    // Key 7 is the one the tests pass to collectHubRoutes. A collector that asked with another key
    // would be given 0 instead of the scripted limit.
    uint32_t costLimit(uint32_t key) override { return key == 7 ? limit : 0; }
    bool acceptsHubPoint(const gfx::Point& point, const layered::RoadCandidate&, uint32_t) override
    {
        // Recorded before the verdict, so refused points are listed too and a test can tell which
        // hubs reached this check at all.
        asked.push_back(point);
        return !rejectedPoints.count({point.x, point.y});
    }
    // The candidate on the element at the node's end of it.
    bool fillCandidate(const LayerElement& element, const gfx::Point& point, uint32_t option,
        layered::RoadCandidate& out) override
    {
        // The candidate is filled even for a refused element, so the return value alone says
        // whether it counts.
        out.element = element;
        out.query = point;
        out.projected = {point.x, point.y, 0};
        LayerNode end;
        roadLayer->readNode(element.endNode, end);
        // A candidate sits at one end of its element: at the full length if the point is the end
        // node, otherwise at 0. For e4 (2 to 3) asked at node 2 this gives 0, so the whole element
        // is still ahead.
        out.along = end.point() == point ? element.length : 0;
        // Carries the option out to where a test can see that it was passed through.
        out.spare = option;
        return !rejectedElements.count(element.index);
    }

    uint32_t limit = none;
    std::set<std::pair<int32_t, int32_t>> rejectedPoints;
    std::set<uint32_t> rejectedElements;
    std::vector<gfx::Point> asked;
};

// Holds a written layer, the road layer over it and the scripted search. Members are built in
// declaration order, which matters here: the layer takes the header and streams of f, and the
// search takes the streams and the layer.
struct HubFixture {
    explicit HubFixture(const mapwriter::LayerScene& scene)
        : f(scene)
        , layer(new LayeredRoadLayer(f.header.get(), f.streams.get()))
        , search(*f.streams, *layer)
    {
    }
    ~HubFixture()
    {
        // Collected routes hold uses of the streams and of the layer, so they are cleared first,
        // while both still exist. After that the fixture gives back its own use of the layer.
        search.clearHubRoutes();
        layer->releaseUse();
    }

    layertest::LayerFixture f;
    LayeredRoadLayer* layer;
    ScriptedSearch search;
};

// The square network with routable plain elements. From version 20 all four nodes are
// hubs, with default-profile costs from hub 0 of 120 to hub 1, none to hub 2 and 300 to
// hub 3; before, nodes 1 and 3 are, 120 from 1 to 3 and 130 back.
mapwriter::LayerScene hubSquare(uint32_t version)
{
    mapwriter::LayerScene s = layertest::squareScene(version);
    for (mapwriter::LayerElementScene& e : s.elements)
        if (!e.compound)
            e.attribute |= 0x40000000;
    s.profilePairs = {{0x104, 0}};
    if (version < 20) {
        s.hubCosts = {{{0, 120}, {130, 0}}};
        return s;
    }
    for (mapwriter::LayerNodeScene& n : s.nodes)
        n.hub = true;
    s.hubs = {0, 1, 2, 3};
    // Rows are the hub left and columns the hub reached, and 0 means no route, not a free one. The
    // matrix is not symmetric: hub 0 to hub 3 costs 300, the way back 310.
    s.hubCosts = {{{0, 120, 0, 300}, {130, 0, 40, 0}, {0, 0, 0, 0}, {310, 0, 0, 0}}};
    return s;
}

os::Vector<uint32_t> nodeList(const std::vector<uint32_t>& nodes)
{
    os::Vector<uint32_t> v;
    for (uint32_t n : nodes)
        v.push_back(n);
    return v;
}

// A listed hub is expected to get a route when its cost from the origin is not 0 and not above the
// limit, its point is accepted, and at least one element there yields a candidate. Results are
// compared by position, so their order counts too.
TEST(HubRoutesTest, CollectedRoutesFollowTheHubCostsOfTheWriter)
{
    const uint32_t noLimit = NetworkSearch::none;
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<uint32_t> hubs;
        uint32_t origin;
        uint32_t limit;
        std::set<uint32_t> rejectedNodes;
        std::set<uint32_t> rejectedElements;
        std::vector<std::pair<uint32_t, uint32_t>> routes;
    };
    const std::vector<Case> cases = {
        {"every hub with a cost", 20, {0, 1, 2, 3}, 0, noLimit, {}, {}, {{1, 120}, {3, 300}}},
        {"from another origin", 20, {0, 1, 2, 3}, 3, noLimit, {}, {}, {{0, 310}}},
        {"only the hubs asked for", 20, {3, 2}, 0, noLimit, {}, {}, {{3, 300}}},
        {"the key's cost limit", 20, {0, 1, 2, 3}, 0, 200, {}, {}, {{1, 120}}},
        {"a limit equal to the cost keeps it", 20, {0, 1, 2, 3}, 0, 300, {}, {}, {{1, 120}, {3, 300}}},
        {"a point that fails the position test", 20, {0, 1, 2, 3}, 0, noLimit, {3}, {}, {{1, 120}}},
        // Node 1: e5 ends there, e2 and e3 leave it.
        {"no end candidates", 20, {0, 1, 2, 3}, 0, noLimit, {}, {5, 2, 3}, {{3, 300}}},
        // From version 11 the matrix is addressed by hub position, before by node.
        {"version 16, hub nodes 1 and 3", 16, {1, 3}, 1, noLimit, {}, {}, {{3, 120}}},
        {"version 16 backwards", 16, {1, 3}, 3, noLimit, {}, {}, {{1, 130}}},
        {"version 8, hub nodes 1 and 3", 8, {1, 3}, 1, noLimit, {}, {}, {{3, 120}}},
        {"an origin that is no hub", 16, {1, 3}, 2, noLimit, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case starts the use counts at 1 again and keeps refusals from
        // reaching the next case.
        HubFixture h(hubSquare(c.version));
        h.search.limit = c.limit;
        // The position test sees coordinates and not node ids, so the refused nodes are turned
        // into their map points first.
        for (uint32_t n : c.rejectedNodes)
            h.search.rejectedPoints.insert({h.f.node(n).x, h.f.node(n).y});
        h.search.rejectedElements = c.rejectedElements;
        os::Vector<layered::RoadCandidate> starts;
        // A default candidate is enough as a start, because the expected routes depend on the
        // hubs, their costs and their end candidates.
        starts.push_back(layered::RoadCandidate());
        EXPECT_EQ(collectHubRoutes(h.search, starts, nodeList(c.hubs), 7, c.origin), c.routes.size());
        ASSERT_EQ(h.search.hubRoutes.size(), c.routes.size());
        for (uint32_t i = 0; i < c.routes.size(); ++i) {
            EXPECT_EQ(h.search.hubRoutes[i].hubNode, c.routes[i].first);
            EXPECT_EQ(h.search.hubRoutes[i].cost, c.routes[i].second);
            ASSERT_NE(h.search.hubRoutes[i].route, nullptr);
        }
        // Each route object holds a use of the streams and of the layer.
        EXPECT_EQ(h.f.streams->useCount, 1 + c.routes.size());
        EXPECT_EQ(h.layer->useCount(), 1 + c.routes.size());
        h.search.clearHubRoutes();
        EXPECT_EQ(h.f.streams->useCount, 1u);
        EXPECT_EQ(h.layer->useCount(), 1u);
    }
}

// Checks what a route object takes over from the search: start and end candidates, settings and
// map byte. They are set before collecting, so that they are there to be taken over.
TEST(HubRoutesTest, RouteObjectsKeepTheirCandidates)
{
    HubFixture h(hubSquare(20));
    h.search.settings.vehicle = 3;
    h.search.mapByte = 1;
    h.search.rejectedElements = {3};
    os::Vector<layered::RoadCandidate> starts;
    layered::RoadCandidate start;
    // Index 4 and the 77 below are marks. The test looks for the 77 in the route's own start list
    // afterwards.
    start.element.index = 4;
    start.offRoad = 77;
    starts.push_back(start);
    os::Vector<uint32_t> hubs;
    hubs.push_back(0);
    hubs.push_back(1);
    h.search.limit = 1000;
    // Hub 0 is the origin and its cost to itself is 0, so one route remains: to hub 1 at 120, well
    // under the limit of 1000.
    ASSERT_EQ(collectHubRoutes(h.search, starts, hubs, 7, 0), 1u);
    // The hub point was tested, and no other.
    ASSERT_EQ(h.search.asked.size(), 1u);
    EXPECT_EQ(h.search.asked[0], h.f.node(1).point());
    const auto* route = static_cast<const HubRouteObject*>(h.search.hubRoutes[0].route);
    ASSERT_EQ(route->starts().size(), 1u);
    EXPECT_EQ(route->starts()[0].offRoad, 77u);
    // Elements ending at node 1 first, then its own; e3 was refused.
    std::vector<uint32_t> ends;
    for (const layered::RoadCandidate& c : route->ends()) {
        ends.push_back(c.element.index);
        EXPECT_EQ(c.query, h.f.node(1).point());
    }
    EXPECT_EQ(ends, (std::vector<uint32_t>{5, 2}));
    EXPECT_EQ(route->settings().vehicle, 3u);
    EXPECT_EQ(route->mapByte(), 1);
}

// Lets a collected route do its own search and checks the cost, the end elements and the path,
// first with a way open and then with e0 closed.
TEST(HubRoutesTest, BuiltRouteRunsFromTheStartToTheHub)
{
    HubFixture h(hubSquare(20));
    LayerRouteContext context(*h.f.header, *h.layer);
    // From node 2 on e4 (2 -> 3): e3 and e5 are one-way away from hub 1, so the way runs
    // over e4 to node 3, e0 against its direction to node 0 and e2 against its direction to
    // node 1. The path holds the element between the start's and the end's elements.
    os::Vector<layered::RoadCandidate> starts;
    layered::RoadCandidate start;
    // Node 2 is the stored start of e4, so the whole element is driven and its full time belongs
    // in the expected sum.
    ASSERT_TRUE(h.search.fillCandidate(h.f.element(4), h.f.node(2).point(), 0, start));
    starts.push_back(start);
    os::Vector<uint32_t> hubs;
    hubs.push_back(0);
    hubs.push_back(1);
    // Origin 0 only picks the cost row that admits hub 1. The way itself begins at the candidate
    // on e4, not at hub 0.
    ASSERT_EQ(collectHubRoutes(h.search, starts, hubs, 7, 0), 1u);
    auto* route = static_cast<HubRouteObject*>(h.search.hubRoutes[0].route);
    uint32_t expected = 0;
    {
        // Times are read under the route's own settings, because build searches with those. The
        // enclosing braces end this setup before build runs, so the later check of the profile
        // mask tests what build itself leaves behind.
        LayeredRouteSetup profile(h.layer, &h.layer->profile(), nullptr, route->settings(), nullptr);
        for (uint32_t element : {4u, 0u, 2u}) {
            LayerElement e;
            h.layer->readElement(element, e);
            expected += e.time;
        }
    }
    RoadRouteEnds ends;
    os::Vector<LayerElementRef> path;
    EXPECT_EQ(route->build(context, ends, path), expected);
    EXPECT_EQ(ends.start.element.index, 4u);
    EXPECT_EQ(ends.destination.element.index, 2u);
    ASSERT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], (LayerElementRef{0, 0}));
    // The default profile is back.
    EXPECT_EQ(h.layer->profile().profileMask, 0x104u);

    // No end candidate can be reached: the route is all ones and empty.
    HubFixture closed([] {
        mapwriter::LayerScene s = hubSquare(20);
        // The way to hub 1 needs e0 between nodes 3 and 0, so closing both its directions cuts the
        // hub off. The cost matrix is unchanged, which is why collecting still yields a route and
        // the failure shows up only in build.
        s.elements[0].forward = s.elements[0].backward = false;
        return s;
    }());
    LayerRouteContext closedContext(*closed.f.header, *closed.layer);
    os::Vector<layered::RoadCandidate> from;
    from.push_back(start);
    ASSERT_EQ(collectHubRoutes(closed.search, from, hubs, 7, 0), 1u);
    auto* none = static_cast<HubRouteObject*>(closed.search.hubRoutes[0].route);
    // The path still holds one element from the first build, so the empty check after this also
    // shows that a failed build clears it.
    EXPECT_EQ(none->build(closedContext, ends, path), RoadRouteEnds::none);
    EXPECT_TRUE(path.empty());
}

TEST(HubRoutesTest, CandidatesAtNodesAndFromLists)
{
    HubFixture h(hubSquare(20));
    os::Vector<layered::RoadCandidate> out;
    // Node 0: no element ends there but e2; its own are e0 and the compound e1.
    ASSERT_TRUE(candidatesAtNode(h.search, 0, 9, out));
    std::vector<uint32_t> elements;
    for (const layered::RoadCandidate& c : out) {
        elements.push_back(c.element.index);
        EXPECT_EQ(c.spare, 9u);
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{2, 0}));
    h.search.rejectedElements = {0, 2};
    // The list still has the two candidates of the call before. With both elements refused the
    // result is false, and the old candidates must be gone as well.
    EXPECT_FALSE(candidatesAtNode(h.search, 0, 0, out));
    EXPECT_TRUE(out.empty());

    LocatedMatchList list;
    list.point = {11, 22};
    // The entry names only the element's index. End node 3 and length 800, checked below, have to
    // be read from the layer, while the query point comes from the list as a whole.
    list.entries.push_back(LocatedMatch{4, {5, 6, 7}, 2, 300, 40});
    // The network has no element 99, so this entry has to be dropped, leaving one candidate.
    list.entries.push_back(LocatedMatch{99, {}, 0, 0, 0});
    out.resize(0);
    candidatesFromList(h.search, list, out);
    ASSERT_EQ(out.size(), 1u);
    const layered::RoadCandidate& c = out[0];
    EXPECT_EQ(c.element.index, 4u);
    EXPECT_EQ(c.element.endNode, 3u);
    EXPECT_EQ(c.element.length, 800u);
    EXPECT_EQ(c.query, (gfx::Point{11, 22}));
    EXPECT_EQ(c.projected, (gfx::MapPoint{5, 6, 7}));
    EXPECT_EQ(c.segment, 2u);
    EXPECT_EQ(c.along, 300u);
    EXPECT_EQ(c.offRoad, 40u);
    EXPECT_EQ(c.factors[0], 1);
    EXPECT_EQ(c.factors[1], 1);
}

}

namespace layeredobjectstest {

LayeredQm2Map& layeredMap(Map& map)
{
    // Gives access to calls that the plain Map type lacks. Another map type throws, which gtest
    // reports as a failed test, instead of continuing with a null pointer.
    auto* l = dynamic_cast<LayeredQm2Map*>(&map);
    if (!l)
        throw std::logic_error("not a layered map");
    return *l;
}

TEST(LayeredMapOperationsTest, LanguageSelectsTheLayerNamesWithTheDefaultAsFallBack)
{
    mapwriter::LayeredMapScene scene = threeRoads();
    mapwriter::NameLanguageScene de;
    de.language = 1031;
    // Only name 0 in language 1031 is added. Nothing is added for 1036, so it has to give the
    // default text.
    de.groups = {{{{0, {u"Stra\u00DFe"}}}}};
    scene.layer.names.languages.push_back(de);
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_NE(map, nullptr);
    LayeredQm2Map& layered = layeredMap(*map);
    const struct {
        uint16_t language;
        std::u16string name;
    } cases[] = {{1031, u"Stra\u00DFe"}, {1033, u"Road"}, {1036, u"Road"}, {1031, u"Stra\u00DFe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // One map goes through all the cases, and the last one returns to 1031. A name kept from
        // the language before would therefore show up.
        map->setLanguage(c.language);
        os::String text;
        // With 0xFFFF as the language argument the text follows the last setLanguage call.
        ASSERT_TRUE(layered.nameText(0, text, 0xFFFF));
        EXPECT_EQ(std::u16string(text.c_str(), text.length()), c.name);
        char16_t buffer[16];
        // Goes in as the capacity of the buffer, so it is set again for each call. The comparison
        // below reads the buffer up to its terminating zero.
        uint32_t length = 16;
        ASSERT_TRUE(layered.nameChars(0, buffer, length, 0xFFFF));
        EXPECT_EQ(std::u16string(buffer), c.name);
    }
}

// Records both walks: the 2D and 3D points of every directed key.
class WalkRecorder : public RoadElementVisitor {
public:
    bool acceptRect(const gfx::Rect&) override { return true; }
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        flat[g.forwardLink].assign(points, points + g.pointCount);
    }
    void visit3D(const RoadGeometry& g, const Point3D* points) override
    {
        // Points are appended here but replaced in visit, so a recorder is good for one 3D walk. A
        // key visited twice in that walk would fail the size comparison.
        for (uint32_t i = 0; i < g.pointCount; ++i)
            raised[g.forwardLink].push_back({points[i].x, points[i].y, points[i].z});
    }
    std::map<uint32_t, std::vector<gfx::Point>> flat;
    std::map<uint32_t, std::vector<std::tuple<int32_t, int32_t, int32_t>>> raised;
};

// Runs both walks into one recorder, then compares the raised points of each key with the flat
// ones and with those that loadRoadElement returns.
TEST(LayeredMapOperationsTest, ThreeDimensionalWalkMatchesThePlainWalkAndTheElementPoints)
{
    mapwriter::LayeredMapScene scene = threeRoads();
    // Different heights at the ends of e1 and a bend between them make a reversed or flattened
    // point list differ from the right one.
    scene.layer.nodes[1].z = 6;
    scene.layer.nodes[2].z = 11;
    scene.layer.elements[1].hasDetails = true;
    scene.layer.elements[1].deltas = {{-20, 100}};
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_NE(map, nullptr);
    LayeredQm2Map& layered = layeredMap(*map);
    WalkRecorder walk;
    layered.walkRoadElements(&walk, 0);
    layered.walkRoadElements3D(&walk, 0);
    ASSERT_FALSE(walk.raised.empty());
    ASSERT_EQ(walk.raised.size(), walk.flat.size());
    for (const auto& [key, points] : walk.raised) {
        SCOPED_TRACE(key);
        // For a key that the plain walk did not give, this adds an empty list, and the size check
        // that follows then fails.
        const std::vector<gfx::Point>& flat = walk.flat[key];
        ASSERT_EQ(points.size(), flat.size());
        RoadElement element;
        // Halving the key gives the element, so 2 and 3 would both load e1. Under key 3, point 0
        // of the walk is held against stored point 2.
        ASSERT_TRUE(map->loadRoadElement(key / 2, element, 4));
        ASSERT_EQ(element.points3D.size(), points.size());
        for (uint32_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(std::get<0>(points[i]), flat[i].x);
            EXPECT_EQ(std::get<1>(points[i]), flat[i].y);
            // The walk against the stored direction runs the points backwards.
            const auto& stored = element.points3D[key % 2 ? points.size() - 1 - i : i];
            EXPECT_EQ(points[i], std::make_tuple(stored.x, stored.y, stored.z));
        }
    }
    // Key 2 is e1 along its stored direction: node 1, the bend, node 2.
    EXPECT_EQ(walk.raised.at(2).size(), 3u);
    EXPECT_NE(std::get<2>(walk.raised.at(2).front()), std::get<2>(walk.raised.at(2).back()));
}

// A road visitor that also hears the forward search.
class SearchRecorder : public RoadElementVisitor, public RouteSearchVisitor {
public:
    bool acceptRect(const gfx::Rect&) override { return true; }
    void visit(const RoadGeometry&, const gfx::Point*) override {}
    bool settledNode(uint32_t node, uint32_t from, uint32_t via, uint32_t cost) override
    {
        // Kept as four words with the cost last, so that a test can cut the cost off before
        // comparing.
        settled.push_back({node, from, via, cost});
        return true;
    }
    void edge(uint32_t fromNode, uint32_t element, uint32_t, uint32_t) override { edges.push_back({fromNode, element}); }
    std::vector<std::vector<uint32_t>> settled;
    std::vector<std::vector<uint32_t>> edges;
};

TEST(LayeredMapOperationsTest, VisitRoadElementRunsForwardFromTheNode)
{
    mapwriter::LayeredMapScene scene = threeRoads();
    // Usable by the search's profile (mode 4).
    for (mapwriter::LayerElementScene& e : scene.layer.elements)
        e.attribute |= 0x80000000;
    std::unique_ptr<Map> map = openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_NE(map, nullptr);
    SearchRecorder recorder;
    map->visitRoadElement(0, recorder);
    // 0 -> 1 over e0 along, 1 -> 2 over the one-way e1; the closed e2 is never priced.
    ASSERT_EQ(recorder.settled.size(), 3u);
    // The start node is its own predecessor, has all ones where the key driven over would be, and
    // costs 0.
    EXPECT_EQ(recorder.settled[0], (std::vector<uint32_t>{0, 0, 0xFFFFFFFF, 0}));
    // The cost is left out here. Further down it is only required to grow from node 1 to node 2.
    EXPECT_EQ(std::vector<uint32_t>(recorder.settled[1].begin(), recorder.settled[1].end() - 1),
        (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(recorder.settled[2].begin(), recorder.settled[2].end() - 1),
        (std::vector<uint32_t>{2, 1, 2}));
    EXPECT_LT(recorder.settled[1][3], recorder.settled[2][3]);
    // The second word is a directed key, so 4 and 5 would both be e2.
    for (const std::vector<uint32_t>& e : recorder.edges)
        EXPECT_NE(e[1] / 2, 2u);

    // Node ids past the layer and visitors that do not hear searches get nothing.
    SearchRecorder past;
    // The layer's nodes are 0 to 2, so 3 is the first id past it.
    map->visitRoadElement(3, past);
    map->visitRoadElement(0xFFFFFFFF, past);
    EXPECT_TRUE(past.settled.empty());
    // WalkRecorder is a road visitor without the search interface, so even the valid node 0 must
    // give it nothing.
    WalkRecorder plain;
    map->visitRoadElement(0, plain);
    EXPECT_TRUE(plain.flat.empty());
}

}
