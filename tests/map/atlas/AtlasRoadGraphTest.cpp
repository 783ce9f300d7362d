/*
 * Checks the road-graph calls of an atlas across its component maps: links, elements, transitions,
 * pair info, locate radius and the opening and pinning of maps. The scenes put two routing maps
 * side by side, and in several tests a link table joins border nodes of both. The calls take ids
 * that combine a map index with a local id, ask the map with the local part and join its answers
 * with the map index again. Maps open on demand and keep a graph selection, so tests that count
 * openings or select a graph depend on the order of calls.
 */
#include "AtlasRoadFixture.h"

#include "map/RoadElement.h"
#include "map/RoadElementVisitor.h"
#include "map/atlas/AtlasRoadGraph.h"
#include "map/atlas/IndexOutOfDateException.h"

#include <gtest/gtest.h>

#include <tuple>

using atlasroad::DrawMap;
using atlasroad::id;
using atlasroad::openRoadFake;

namespace {

RoadLink linkTo(uint32_t source, uint32_t target, uint32_t kind, uint32_t own)
{
    RoadLink link;
    link.source = source;
    link.target = target;
    // Bits 9 and 10 of the flags hold the kind, so the old value is cleared before the new one
    // goes in: kind 2 sets 0x400. Kinds above 3 would spill into the next bits.
    link.flags = (link.flags & ~(3u << 9)) | kind << 9;
    link.index = own;
    link.cost = 7;
    return link;
}

// Link node 3 joins node 5 of map 0 and node 7 of map 1 at (1234, 5678); both are border
// nodes of graph 0. Node 6 of map 0 is listed in graph 1 only.
mapwriter::LinkTableScene junctionTable()
{
    mapwriter::LinkTableScene s;
    // A link element names its first row in links, the number of rows and its position: element 3
    // has rows 0 and 1 at (1234, 5678), element 4 has row 2 at (1, 2). A row added in the middle
    // moves the rows behind it, so these starts must follow.
    s.elements = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2, 1234, 5678}, {2, 1, 1, 2}};
    s.links = {{id(0, 5), 0, 1}, {id(1, 7), 0, 1}, {id(0, 6), 1, 1}};
    s.maps = {{0, 2}, {2, 1}};
    s.groups = {{0, 0, 1}, {1, 1, 1}, {0, 2, 1}};
    s.members = {{id(0, 5), 3, 1}, {id(0, 6), 4, 1}, {id(1, 7), 3, 1}};
    return s;
}

// Two routing maps side by side; map 0's node 3 leads to the listed border node 5, the
// unlisted border node 9, the ordinary node 4 and, over a link-node kind, node 6.
std::vector<DrawMap> twoRoutingMaps()
{
    DrawMap a = atlasroad::routingMap({0, 0, 1000, 1000}, 26);
    DrawMap b = atlasroad::routingMap({1000, 0, 2000, 1000}, 26);
    a.content.nodeLinks[3] = {linkTo(3, 5, 2, 40), linkTo(3, 9, 2, 41), linkTo(3, 4, 0, 42), linkTo(3, 6, 1, 43)};
    a.content.elementNodes[8] = {5, 4};
    a.content.pairA = 11;
    a.content.pairB = 22;
    b.content.elementNodes[2] = {7, 1};
    return {a, b};
}

void withJunctions(mapwriter::IndexScene& scene, uint32_t tailAt)
{
    // The table is built for the position tailAt and replaces the tail, so its bytes and header
    // entry 96 must use the same position.
    scene.tail = atlasroad::linkTableAt(junctionTable(), tailAt);
    scene.headerWords[96] = tailAt;
    scene.flags |= 2;
}

class RecordingSearchVisitor : public RouteSearchVisitor {
public:
    bool settledNode(uint32_t node, uint32_t from, uint32_t element, uint32_t cost) override
    {
        settled.emplace_back(node, from, element, cost);
        // The answer differs by cost so that a caller can be seen to pass it on: 40 gives true,
        // 100 gives false.
        return cost < 100;
    }
    void edge(uint32_t from, uint32_t element, uint32_t time, uint32_t cost) override
    {
        edges.emplace_back(from, element, time, cost);
    }
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> settled, edges;
};

}  // namespace

TEST(AtlasRoadGraphTest, FarBorderNodesListedInTheLinkTableBecomeLinkNodes)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, twoRoutingMaps(), withJunctions);
    ASSERT_TRUE(atlas);
    ASSERT_NE(atlas->linkTable(), nullptr);
    // Maps start in graph 1; graph 0 is asked of them first.
    atlas->useSecondaryGraph(false);

    RoadLink links[8];
    RoadNodeHeader header;
    // Link 0 shows the whole path: the map answers with local node 5 and kind 2, node 5 is a
    // graph-0 member of link element 3, and so the target becomes 0xFC000003 with kind 1.
    ASSERT_EQ(atlas->roadElementLinks(0, id(0, 3), &header, links, nullptr), 4u);
    struct Row {
        uint32_t target, kind;
    } rows[] = {
        {0xFC000003, 1},  // listed border node: the link node, kind 1
        {id(0, 9), 0},    // unlisted border node: the plain id, kind 0
        {id(0, 4), 0},    // ordinary node
        {id(0, 6), 0},    // listed only in graph 1 while graph 0 is selected
    };
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(links[i].target, rows[i].target) << i;
        EXPECT_EQ(links[i].connection(), rows[i].kind) << i;
        EXPECT_EQ(links[i].source, id(0, 3)) << i;
        EXPECT_EQ(links[i].index, id(0, 40 + i)) << i;
        EXPECT_EQ(links[i].cost, 7u) << i;
    }
    EXPECT_EQ(header.transitionSet, -1);

    // In graph 1 the far nodes are looked up among the graph-1 members.
    atlas->useSecondaryGraph(true);
    // Now nodes 5 and 6 trade places: 5 is not listed in graph 1 and becomes a plain id, 6 is
    // listed there and becomes link element 4.
    ASSERT_EQ(atlas->roadElementLinks(0, id(0, 3), &header, links, nullptr), 4u);
    EXPECT_EQ(links[0].target, id(0, 5));
    EXPECT_EQ(links[0].connection(), 0u);
    EXPECT_EQ(links[3].target, 0xFC000004u);
    EXPECT_EQ(links[3].connection(), 1u);

    // The map learnt its graph-0 border nodes when the road graph opened it.
    FakeMap* map0 = openRoadFake(*atlas, 0);
    ASSERT_NE(map0, nullptr);
    EXPECT_EQ(map0->announcedBorderNodes, (std::vector<uint32_t>{5}));
    // Two link queries and an explicit opening have passed, but the map object was reset once,
    // when the road graph first opened it.
    EXPECT_EQ(map0->resets, 1);

    // Link nodes and ids of no component map have no links of their own.
    EXPECT_EQ(atlas->roadElementLinks(0, 0xFC000003, &header, links, nullptr), 0u);
    EXPECT_EQ(atlas->roadElementLinks(0, id(62, 1), &header, links, nullptr), 0u);
    EXPECT_EQ(atlas->roadElementLinks(0, atlasroad::none, &header, links, nullptr), 0u);

    // The secondary graph is still selected here, yet node 5 resolves through its graph-0 entry,
    // so this lookup does not depend on the selection.
    EXPECT_EQ(atlas->linkNodeId(0, 5), 0xFC000003u);
    EXPECT_EQ(atlas->linkNodeId(1, 7), 0xFC000003u);
    EXPECT_EQ(atlas->linkNodeId(0, 9), id(0, 9));
    EXPECT_EQ(atlas->linkNodeId(0, atlasroad::none), atlasroad::none);
    EXPECT_TRUE(atlas->isNodeSharedWith(id(0, 5), 1));
    EXPECT_FALSE(atlas->isNodeSharedWith(id(0, 9), 1));
    EXPECT_EQ(atlas->linkNodePosition(0xFC000003), (gfx::Point{1234, 5678}));
    std::vector<uint32_t> members;
    for (LinkRowIterator it = atlas->linkNodeMembers(0xFC000003); const LinkRow* row = it.current(); it.advance())
        members.push_back(row->component);
    EXPECT_EQ(members, (std::vector<uint32_t>{id(0, 5), id(1, 7)}));

    std::vector<uint32_t> border;
    BorderNodeCollector collector(1, border);
    atlas->linkTable()->forEachMember(1, 0, false, collector);
    EXPECT_EQ(border, (std::vector<uint32_t>{id(1, 7)}));
}

TEST(AtlasRoadGraphTest, WithoutALinkTableFarNodesStayPlain)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, twoRoutingMaps());
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->linkTable(), nullptr);
    RoadLink links[8];
    // Without a table the kinds 2 and 1 are both reduced to 0, and a null header is accepted.
    ASSERT_EQ(atlas->roadElementLinks(0, id(0, 3), nullptr, links, nullptr), 4u);
    EXPECT_EQ(links[0].target, id(0, 5));
    EXPECT_EQ(links[0].connection(), 0u);
    EXPECT_EQ(links[3].connection(), 0u);
    EXPECT_EQ(atlas->linkNodeId(0, 5), id(0, 5));
    EXPECT_EQ(atlas->linkNodePosition(0xFC000003), (gfx::Point{0, 0}));
    EXPECT_FALSE(atlas->isRoutable());
}

TEST(AtlasRoadGraphTest, LoadRoadElementJoinsEndNodesOnlyForMaskBit0)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, twoRoutingMaps(), withJunctions);
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->isRoutable());
    // Element 8 of map 0 ends at nodes 5 and 4, element 2 of map 1 at nodes 7 and 1. With
    // partLinks in the mask, listed nodes become the link node and others are joined with the map
    // index; without it the map's local ids come through unchanged.
    struct Row {
        uint32_t element, mask, source, target;
    } rows[] = {
        {id(0, 8), 0, 5, 4},                        // local ids of the component map
        {id(0, 8), RoadElement::partLinks, 0xFC000003, id(0, 4)},
        {id(1, 2), RoadElement::partLinks | RoadElement::partName, 0xFC000003, id(1, 1)},
        {id(1, 2), RoadElement::partGeometry, 7, 1},
    };
    for (const Row& r : rows) {
        RoadElement element;
        ASSERT_TRUE(atlas->loadRoadElement(r.element, element, r.mask)) << std::hex << r.element;
        EXPECT_EQ(element.sourceNode, r.source) << std::hex << r.element << " " << r.mask;
        EXPECT_EQ(element.targetNode, r.target) << std::hex << r.element << " " << r.mask;
    }
    RoadElement element;
    EXPECT_FALSE(atlas->loadRoadElement(atlasroad::none, element, 1));
    EXPECT_FALSE(atlas->loadRoadElement(id(0, 99), element, 1));
    EXPECT_FALSE(atlas->loadRoadElement(id(5, 8), element, 1));
}

TEST(AtlasRoadGraphTest, PairInfoAcrossMapsOpensNothing)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, twoRoutingMaps(), withJunctions);
    ASSERT_TRUE(atlas);
    // The counter is shared by the FakeMaps, so it is set to zero after the atlas is open and read
    // before openRoadFake, which may add an opening.
    FakeMap::openings().store(0);
    uint8_t a = 9, b = 9;
    atlas->linkPairInfo(id(0, 1), id(1, 2), a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    atlas->linkPairInfo(atlasroad::none, id(0, 2), a, b);
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(FakeMap::openings().load(), 0);

    atlas->linkPairInfo(id(0, 1), id(0, 2), a, b);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    EXPECT_EQ(FakeMap::openings().load(), 1);
    EXPECT_EQ(openRoadFake(*atlas, 0)->pairAsked, (std::pair<uint32_t, uint32_t>{1, 2}));
}

TEST(AtlasRoadGraphTest, GraphModeIsRememberedForClosedMapsAndTheAtlasReportsItsOwn)
{
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, twoRoutingMaps(), withJunctions);
    ASSERT_TRUE(atlas);
    // Map 0 is first opened by the last openRoadFake below. Until then its mode is kept by the
    // atlas and handed over at the opening, while an open map such as map 1 changes at once.
    EXPECT_TRUE(atlas->useSecondaryGraph(false));
    EXPECT_FALSE(atlas->roadGraphModeOf(0));
    FakeMap* map1 = openRoadFake(*atlas, 1);
    ASSERT_NE(map1, nullptr);
    EXPECT_TRUE(atlas->useSecondaryGraph(true));
    EXPECT_TRUE(map1->usesSecondaryGraph());
    EXPECT_TRUE(atlas->roadGraphModeOf(0));
    EXPECT_TRUE(atlas->roadGraphModeOf(1));
    // The next opening gives the map the remembered mode.
    EXPECT_TRUE(openRoadFake(*atlas, 0)->usesSecondaryGraph());
    // The atlas's own mode stays false although both maps are in the secondary graph.
    EXPECT_FALSE(atlas->usesSecondaryGraph());
    EXPECT_EQ(atlas->roadCoordinateBits(), 31u);
}

TEST(AtlasRoadGraphTest, TopRoutingLevelSetsTheLessDetailedMapsApart)
{
    atlastest::AtlasFolder folder;
    DrawMap plain = atlasroad::routingMap({2000, 0, 3000, 1000}, 28);
    // Without the routing flag the 28 bits of this map do not count. The top level is therefore
    // 26, so map 1 is not below it and map 0 with 24 is.
    plain.flags = 0;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder,
        {atlasroad::routingMap({0, 0, 1000, 1000}, 24), atlasroad::routingMap({1000, 0, 2000, 1000}, 26), plain});
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->isBelowTopRoutingLevel(0));
    EXPECT_FALSE(atlas->isBelowTopRoutingLevel(1));
    EXPECT_FALSE(atlas->isBelowTopRoutingLevel(2));
    EXPECT_FALSE(atlas->isBelowTopRoutingLevel(7));
}

TEST(AtlasRoadGraphTest, VisitorAdapterJoinsTheIdsWithTheMapIndex)
{
    RecordingSearchVisitor inner;
    RoadElementVisitorAdapter adapter(5, inner);
    // The inner visitor sees ids joined with map index 5, none stays none, and time and cost pass
    // unchanged. The results true and false come from its limit of 100.
    EXPECT_TRUE(adapter.settledNode(3, atlasroad::none, 8, 40));
    EXPECT_FALSE(adapter.settledNode(4, 3, 9, 100));
    adapter.edge(3, atlasroad::none, 12, 13);
    using T = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
    EXPECT_EQ(inner.settled, (std::vector<T>{T{id(5, 3), atlasroad::none, id(5, 8), 40}, T{id(5, 4), id(5, 3), id(5, 9), 100}}));
    EXPECT_EQ(inner.edges, (std::vector<T>{T{id(5, 3), atlasroad::none, 12, 13}}));
}

TEST(AtlasRoadGraphTest, RouteDistancesInMapUnits)
{
    EXPECT_EQ(Atlas::minRouteDistance, 1072);
    EXPECT_EQ(Atlas::minLocateRadius, 53587);
    EXPECT_EQ(Atlas::maxLocateRadius, 2679330);
    // The radius is a third of the distance, held between the two limits: 160764 / 3 = 53588 is
    // kept, 0 is raised to 53587, and 8038000 / 3 = 2679333 is lowered to 2679330.
    struct Row {
        int32_t distance, radius;
    } rows[] = {{0, 53587}, {160761, 53587}, {160764, 53588}, {3000000, 1000000}, {8038000, 2679330},
        {INT32_MAX, 2679330}};
    for (const Row& r : rows)
        EXPECT_EQ(Atlas::locateRadiusFor(r.distance), r.radius) << r.distance;
}

TEST(AtlasRoadGraphTest, RoutingMapsArePinnedUntilReleasedOrFarFromTheCentre)
{
    atlastest::AtlasFolder folder;
    std::vector<DrawMap> maps = twoRoutingMaps();
    DrawMap unroutable = atlasroad::routingMap({2000, 0, 3000, 1000}, 26);
    unroutable.content.routable = false;
    maps.push_back(unroutable);
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps, withJunctions);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->routingMapAt(0, false, true), nullptr) << "not open and may not open";
    ASSERT_NE(atlas->routingMapAt(0, true, true), nullptr);
    ASSERT_NE(atlas->routingMapAt(1, true, false), nullptr);
    EXPECT_EQ(atlas->routingMapAt(2, true, false), nullptr) << "not routable";
    // The state is read directly because asking the atlas for a map could open it.
    auto isOpen = [&](uint32_t k) { return atlas->maps().state(k)->isOpen.load() != 0; };
    EXPECT_TRUE(atlas->maps().state(0)->isBusy());

    // The point (500, 500) lies in map 0, which stays open; map 1 begins at x = 1000 and is
    // closed.
    atlas->closeMapsAwayFrom({500, 500});
    EXPECT_TRUE(isOpen(0));
    EXPECT_FALSE(isOpen(1));
    atlas->routingMapAt(1, true, true);
    atlas->releaseRoutingMap(1);
    EXPECT_FALSE(isOpen(1));

    // A reset drops the pins and closes the idle maps; the road graph's next opening
    // resets the new map object.
    atlas->resetRouteOptions();
    EXPECT_FALSE(isOpen(0));
    EXPECT_EQ(atlas->routingMapAt(0, false, true), nullptr);
    Map* reopened = atlas->routingMapAt(0, true, true);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(static_cast<FakeMap*>(reopened)->resets, 1);
}

TEST(AtlasRoadGraphTest, TransitionsAreAskedWithLocalIdsOfTheLinksMap)
{
    atlastest::AtlasFolder folder;
    std::vector<DrawMap> maps = twoRoutingMaps();
    maps[1].content.turnForbidden = true;
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps, withJunctions);
    ASSERT_TRUE(atlas);
    RouteSearchNode arrival;
    arrival.node = id(1, 3);
    arrival.link = id(1, 12);
    const RoadLink next = linkTo(id(1, 3), 0xFC000003, 1, id(1, 13));
    const RoadTransition turns[1];
    EXPECT_TRUE(atlas->findTransition(&arrival, next, turns, 1));
    // The six values are arrival node, arrival link, source, target, the link's own index and the
    // number of transitions. The target 0xFC000003 arrives as its local part 3.
    EXPECT_EQ(openRoadFake(*atlas, 1)->turnAsked, (std::vector<uint32_t>{3, 12, 3, 3, 13, 1}));
    EXPECT_FALSE(atlas->findTransition(nullptr, linkTo(id(0, 3), id(0, 4), 0, id(0, 1)), turns, 1));
    // Without an arrival both of its ids are passed as 0xFFFFFFFE, which differs from none.
    EXPECT_EQ(openRoadFake(*atlas, 0)->turnAsked, (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFE, 3, 4, 1, 1}));
    EXPECT_FALSE(atlas->findTransition(&arrival, linkTo(atlasroad::none, 1, 0, 1), turns, 1));
}

TEST(AtlasRoadGraphTest, PerElementQueriesForwardTheLocalIdAndSwallowOnlyTheirOwnFailures)
{
    atlastest::AtlasFolder folder;
    std::vector<DrawMap> maps = twoRoutingMaps();
    maps[0].content.nodePoints[3] = {40, 50};
    std::unique_ptr<Atlas> atlas = atlasroad::openRoadAtlas(folder, maps, withJunctions);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->roadRecordValue(id(1, 6)), 7);
    EXPECT_EQ(atlas->roadRecordValue(atlasroad::none), 0);
    // The point starts at a value the map does not give, so the second check shows that an unknown
    // map leaves it untouched.
    gfx::Point at{1, 2};
    atlas->roadNodePoint(id(0, 3), at);
    EXPECT_EQ(at, (gfx::Point{40, 50}));
    at = {1, 2};
    atlas->roadNodePoint(id(9, 3), at);
    EXPECT_EQ(at, (gfx::Point{1, 2}));

    class NoVisit : public RoadElementVisitor {
    public:
        bool acceptRect(const gfx::Rect&) override { return false; }
        void visit(const RoadGeometry&, const gfx::Point*) override {}
    } visitor;
    atlas->visitRoadElement(id(1, 21), visitor);
    FakeMap* map1 = openRoadFake(*atlas, 1);
    EXPECT_EQ(map1->visitedNode, 21u);
    EXPECT_GE(atlas->maps().state(1)->pinCount, ComponentMapState::countedPinStep) << "the visit pins its map";

    // Map 0's file no longer matches the index: the details answer 0, the element load
    // reports the stale index.
    mapwriter::FakeMapScene stale = atlastest::fakeMap(0);
    stale.dataStamp = 0xBAD;
    atlastest::AtlasFolder other("stale");
    std::unique_ptr<Atlas> second = atlasroad::openRoadAtlas(other, maps, withJunctions);
    ASSERT_TRUE(second);
    // The file is replaced after openRoadAtlas, which writes the map files itself and would undo
    // an earlier change. The index keeps the old stamp, so the mismatch shows when map 0 is
    // opened.
    other.writeFile("draw00.qm2", mapwriter::buildFakeMap(stale));
    EXPECT_EQ(second->roadRecordValue(id(0, 6)), 0);
    uint8_t a = 5, b = 5;
    second->linkPairInfo(id(0, 1), id(0, 2), a, b);
    EXPECT_EQ(a + b, 0);
    RoadElement element;
    EXPECT_THROW(second->loadRoadElement(id(0, 8), element, 1), IndexOutOfDateException);
}
