#include "AtlasFixture.h"
#include "NetworkxRoutes.h"

#include "map/atlas/AtlasRoute.h"
#include "map/RoadElement.h"
#include "map/atlas/MapObjectId.h"
#include "map/route/RoadPosition.h"
#include "os/sys/Progress.h"

#include "LayeredAtlasScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The atlas's route within one component map over layered maps, whose routes hand out the
// nodes they pass: a coarse route through two junctions takes the stretch between them from
// a more detailed map that shares both.
namespace layeredatlasroutetest {

using mapwriter::GridPlace;

struct Fixture {
    // rings: write the junction table; withDetailedMap: keep the detailed map's file.
    explicit Fixture(bool rings = true, bool withDetailedMap = true)
        : scene(mapwriter::layeredJunctionAtlas(71))
    {
        mapwriter::IndexScene index = atlastest::atlasScene(uint32_t(scene.maps.size()));
        for (uint32_t k = 0; k < scene.maps.size(); ++k) {
            const mapwriter::LayeredAtlasMap& m = scene.maps[k];
            const std::string name = "map0" + std::to_string(k) + ".qm2";
            folder.writeFile(name, mapwriter::buildLayeredMapFile(m.scene).bytes);
            std::unique_ptr<Map> map = folder.open(name);
            EXPECT_TRUE(map && map->isRoutable()) << name;
            if (!map)
                return;
            mapwriter::IndexMapScene& e = index.maps[k];
            e.dataStamp = map->dataStamp();
            e.minX2 = m.minX * 2;
            e.minY2 = m.minY * 2;
            e.maxX2 = m.maxX * 2;
            e.maxY2 = m.maxY * 2;
            e.coverageBits = m.level;
            e.flags = IndexMapEntry::flagRoutingMap;
            e.scaleMin = 0;
            e.scaleMax = 60;
            graphs.push_back(mapwriter::layeredCostBasisJson(m.scene.layer));
        }
        index.minX2 = scene.maps[0].minX * 2;
        index.minY2 = scene.maps[0].minY * 2;
        index.maxX2 = scene.maps[0].maxX * 2;
        index.maxY2 = scene.maps[0].maxY * 2;
        for (const auto& ring : scene.rings) {
            std::vector<uint32_t> members;
            for (const auto& [k, node] : ring)
                members.push_back(MapObjectId::make(k, node));
            ringList.push_back(members);
        }
        if (rings)
            index.nodeRings = ringList;
        folder.writeFile("Index.qti", mapwriter::buildIndex(index));
        if (!withDetailedMap)
            std::filesystem::remove(folder.nativePath("map01.qm2"));
        atlas = folder.openAtlas();
    }

    // The map point of a grid place.
    gfx::Point pointAt(GridPlace p) const
    {
        const mapwriter::LayerScene& layer = scene.maps[0].scene.layer;
        return {int32_t((layer.minX + p.column * 40) * 128), int32_t((layer.minY + p.row * 40) * 128)};
    }
    uint32_t atlasNode(uint32_t k, GridPlace p) const { return MapObjectId::make(k, scene.maps[k].nodeAt(p)); }

    mapwriter::LayeredAtlasScene scene;
    atlastest::AtlasFolder folder;
    std::unique_ptr<Atlas> atlas;
    std::vector<std::string> graphs;
    std::vector<std::vector<uint32_t>> ringList;
};

std::unique_ptr<RouteObject> routeBetween(Fixture& f, GridPlace from, GridPlace to, uint8_t* cancel = nullptr)
{
    const route::RoadPosition start = route::RoadPosition::at(f.pointAt(from));
    route::RoadPosition destination = route::RoadPosition::at(f.pointAt(to));
    destination.candidates.push_back(f.pointAt(to));
    TrafficOptions options;
    options.avoidUTurns = 0;
    os::Progress progress(os::String(), os::String(), 0, 100, cancel);
    return std::unique_ptr<RouteObject>(f.atlas->calculateRoute(&start, &destination, &options, nullptr, &progress));
}

std::vector<uint32_t> partMaps(const RouteObject* route)
{
    std::vector<uint32_t> maps;
    if (const auto* whole = dynamic_cast<const AtlasRoute*>(route))
        for (uint32_t i = 0; i < whole->partCount(); ++i)
            maps.push_back(whole->part(i).mapIndex());
    return maps;
}

// The three-part route: start to the first junction and the second junction to the
// destination in the coarse map, the stretch between in the detailed map. Each leg costs
// networkx's optimum inside its map; the whole is at least the optimum of the union graph.
TEST(LayeredAtlasRouteTest, CoarseRouteThroughTwoJunctionsTakesTheDetailedStretch)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    const GridPlace start{0, 0}, first{3, 1}, second{6, 1}, destination{9, 2};
    const std::vector<std::pair<uint32_t, uint32_t>> pairs = {
        {f.atlasNode(0, start), f.atlasNode(0, destination)},
        {f.atlasNode(0, start), f.atlasNode(0, first)},
        {f.atlasNode(1, first), f.atlasNode(1, second)},
        {f.atlasNode(0, second), f.atlasNode(0, destination)},
    };
    const std::vector<long long> unionLengths = atlastest::networkxRouteLengths(f.graphs, f.ringList, {pairs[0]});
    const std::vector<long long> inMaps = atlastest::networkxRouteLengths(f.graphs, {}, {pairs[1], pairs[2], pairs[3]});
    if (unionLengths.size() != 1 || inMaps.size() != 3)
        GTEST_SKIP() << "python3-networkx is not available";

    std::unique_ptr<RouteObject> route = routeBetween(f, start, destination);
    ASSERT_EQ(partMaps(route.get()), (std::vector<uint32_t>{0, 1, 0}));
    auto* whole = dynamic_cast<AtlasRoute*>(route.get());
    int64_t total = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(whole->part(i).attributeTotal(), inMaps[i]) << "leg " << i;
        total += whole->part(i).attributeTotal();
    }
    EXPECT_GE(total, unionLengths[0]);
    // The coarse map alone is dearer here: the detailed stretch is a real gain.
    const std::vector<long long> coarseOnly = atlastest::networkxRouteLengths({f.graphs[0]}, {}, {pairs[0]});
    ASSERT_EQ(coarseOnly.size(), 1u);
    EXPECT_LE(total, coarseOnly[0]);
    for (uint32_t k = 0; k < f.scene.maps.size(); ++k)
        EXPECT_FALSE(f.atlas->maps().state(k)->hasPin()) << "map " << k;
}

// The other ways of the route within the coarse map, as a table.
TEST(LayeredAtlasRouteTest, RouteWithinTheCoarseMapCases)
{
    struct Case {
        const char* what;
        bool rings;
        bool withDetailedMap;
        bool cancel;
        GridPlace from, to;
        std::vector<uint32_t> maps;  // empty: no route
    };
    const std::vector<Case> cases = {
        {"no junction passed: one part", true, true, false, {0, 0}, {2, 2}, {0}},
        {"one junction, the destination in the detailed map: its last leg there", true, true, false, {0, 2}, {4, 1},
            {0, 1}},
        // The stretch's map fails to open: the route within one map gives up and the search
        // across the junctions finds the whole route in the coarse map.
        {"the detailed map cannot be opened", true, false, false, {0, 0}, {9, 2}, {0}},
        {"no junction table: the stretch in the coarse map", false, true, false, {0, 0}, {9, 2}, {0, 0, 0}},
        {"back the other way", true, true, false, {9, 0}, {0, 1}, {0, 1, 0}},
        {"cancelled", true, true, true, {0, 0}, {9, 2}, {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.rings, c.withDetailedMap);
        ASSERT_TRUE(f.atlas) << c.what;
        uint8_t cancel = c.cancel ? 1 : 0;
        std::unique_ptr<RouteObject> route = routeBetween(f, c.from, c.to, &cancel);
        EXPECT_EQ(partMaps(route.get()), c.maps) << c.what;
        if (route) {
            EXPECT_GT(route->length(), 0.0f) << c.what;
        }
        for (uint32_t k = 0; k < f.scene.maps.size(); ++k)
            EXPECT_FALSE(f.atlas->maps().state(k)->hasPin()) << c.what << ", map " << k;
    }
}

// The atlas names a component's road element by the map index and the element's index; a
// layered part keys its elements by direction. "On the route" asks by element: each part's
// elements (in either map) are on the route, the same index in the other map is not unless
// that map's part drives it too.
TEST(LayeredAtlasRouteTest, TheRouteKnowsItsElementsByAtlasElementId)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    std::unique_ptr<RouteObject> route = routeBetween(f, {0, 0}, {9, 2});
    ASSERT_EQ(partMaps(route.get()), (std::vector<uint32_t>{0, 1, 0}));
    std::set<uint32_t> driven;
    for (auto it = route->roadObjects(); route::isValid(it); it->next()) {
        uint32_t k = 0;
        const uint32_t key = MapObjectId::split(it->current()->ids[0], k);
        driven.insert(MapObjectId::make(k, key / 2));
    }
    ASSERT_GT(driven.size(), 4u);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t elements = uint32_t(f.scene.maps[k].scene.layer.elements.size());
        for (uint32_t e = 0; e < elements; ++e) {
            const uint32_t id = MapObjectId::make(k, e);
            EXPECT_EQ(route->containsElement(id), driven.count(id) != 0) << "map " << k << " element " << e;
        }
    }
    EXPECT_FALSE(route->containsElement(MapObjectId::make(5, 0))) << "no such map";
}

// The road ahead reads the route's items by element: each point's object id names, through
// the route, an element the atlas loads, that the route drives and on whose line the point
// lies. An id of a map the route does not pass names none.
TEST(LayeredAtlasRouteTest, EachRoutePointNamesTheElementItLiesOn)
{
    Fixture f;
    ASSERT_TRUE(f.atlas);
    std::unique_ptr<RouteObject> route = routeBetween(f, {0, 0}, {9, 2});
    ASSERT_EQ(partMaps(route.get()), (std::vector<uint32_t>{0, 1, 0}));
    uint32_t checked = 0;
    for (auto it = route->points(0); route::isValid(it); it->next()) {
        const route::RoutePoint& p = *it->current();
        if (p.objectId == MapObjectId::none)
            continue;
        uint32_t element = MapObjectId::none;
        ASSERT_TRUE(route->elementOfObject(p.objectId, element)) << p.objectId;
        EXPECT_TRUE(route->containsElement(element)) << element;
        RoadElement road;
        ASSERT_TRUE(f.atlas->loadRoadElement(element, road, RoadElement::partGeometry)) << element;
        const gfx::Point at = p.position.point();
        double nearest = 1e18;
        for (size_t i = 0; i + 1 < road.points.size(); ++i) {
            const double ax = road.points[i].x, ay = road.points[i].y;
            const double dx = road.points[i + 1].x - ax, dy = road.points[i + 1].y - ay;
            const double length = dx * dx + dy * dy;
            const double t = length > 0 ? std::clamp(((at.x - ax) * dx + (at.y - ay) * dy) / length, 0.0, 1.0) : 0.0;
            nearest = std::min(nearest, std::hypot(ax + t * dx - at.x, ay + t * dy - at.y));
        }
        EXPECT_LE(nearest, 2.0) << "point " << at.x << "," << at.y << " element " << element;
        ++checked;
    }
    EXPECT_GT(checked, 4u);
    uint32_t element = 0;
    EXPECT_FALSE(route->elementOfObject(MapObjectId::make(5, 0), element)) << "no such map";
}

}  // namespace layeredatlasroutetest
