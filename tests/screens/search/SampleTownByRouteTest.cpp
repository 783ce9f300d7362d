// "By route" on the sample town: the atlas the program builds over the town's map (drawing
// and road graph in one map) answers the results page's along-route search with the
// amenities the python oracle (shapely and networkx over the route's roads) puts within the
// corridor, nearest along the route first, at its metres. The routes are the drives over the
// town's streets, longest first, until every road element was driven. The amenities come
// from the OSM file, not from the map.


#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/RoadElement.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/io/CachedFile.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"
#include "render/geometry/GroundGeometry.h"
#include "screens/search/PoiSearchPages.h"
#include "search/AddressIndexBuilders.h"
#include "search/MapRoutePoiMaps.h"
#include "search/PoiTypeCatalogue.h"
#include "search/SearchIndexReader.h"
#include "support/CommandOutput.h"
#include "support/NullPoiSearchServices.h"
#include "support/PageContextFixture.h"
#include "support/SampleTownAtlas.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sampletownbyroutetest {

struct Amenity {
    std::string name;
    gfx::Point point;
};

int32_t townUnits(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

std::string sampleOsm()
{
    std::ifstream in(KESTRUN_SAMPLE_OSM);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The named amenity nodes of the OSM file.
std::vector<Amenity> townAmenities(const std::string& xml)
{
    const std::regex node(R"re(<node id="\d+" lat="([-\d.]+)" lon="([-\d.]+)">([\s\S]*?)</node>)re");
    const std::regex amenity(R"re(k="amenity" v="[^"]+")re");
    const std::regex name(R"re(k="name" v="([^"]+)")re");
    std::vector<Amenity> out;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), node); it != std::sregex_iterator(); ++it) {
        const std::string tags = (*it)[3];
        std::smatch n;
        if (!std::regex_search(tags, amenity) || !std::regex_search(tags, n, name))
            continue;
        out.push_back({n[1], gfx::Point{townUnits(std::stod((*it)[2])), townUnits(std::stod((*it)[1]))}});
    }
    return out;
}

// The atlas over the town's map in the root's folder "roads".
std::unique_ptr<Map> openTown(TempDeviceRoot& root)
{
    SearchIndexReader::install();
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string town = std::string(KESTRUN_DEFAULT_CONTENT) + "/Applications/Data/" KESTRUN_APPLICATION_ID
                             "/Data/IsolatedStore/KestrunContent/Maps/Sample.qm2";
    if (!std::filesystem::exists(town))
        return nullptr;
    std::filesystem::create_directories(root.native("roads"));
    std::filesystem::copy_file(town, root.native("roads/Sample.qm2"));
    return buildAndOpenAtlas(root, "roads");
}

// The oracle's metres along the route by amenity; -1 out of reach, -2 no single nearest road.
std::map<uint32_t, double> oracleMetres(const std::string& input)
{
    char path[] = "/tmp/town_by_route_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    fputs(input.c_str(), file);
    fclose(file);
    // The oracle sits beside the map tests of the source tree the sample town comes from.
    std::string tests = KESTRUN_SAMPLE_OSM;
    tests = tests.substr(0, tests.rfind("/content/")) + "/tests";
    const std::string out = commandOutput("/usr/bin/python3 " + tests + "/search/route_poi_oracle.py < " + path);
    std::remove(path);
    std::map<uint32_t, double> values;
    std::istringstream lines(out);
    uint32_t k = 0;
    for (double v; lines >> k >> v;)
        values[k] = v;
    return values;
}

// The along-route search as the program makes it, over the atlas and the test's route.
class RouteServices : public test_support::NullPoiSearchServices {
public:
    Map* map() override { return atlas; }
    const PoiTypeCatalogue* catalogue() override { return theCatalogue; }
    search::PoiSearchCentre& centre() override { return searchCentre; }
    bool hasActiveRoute() override { return true; }
    os::OwnedPtr<search::PoiResultCursor> searchAlongRoute(const QueryRecord& record, gfx::Point& start) override
    {
        start = a;
        return search::PoiResultCursor::ofIterator(
            os::OwnedPtr<ObjectResultIterator>(new MapRoutePoiSearch(*atlas, a, b, route, record, box)));
    }

    Map* atlas = nullptr;
    const PoiTypeCatalogue* theCatalogue = nullptr;
    search::PoiSearchCentre searchCentre;
    gfx::Point a, b;
    os::Vector<uint32_t> route;
    gfx::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};

class SampleTownByRouteTest : public BuiltInSkinFixture {
protected:
    // The pages' context, with the map language the search shows its names in.
    screens::PageContext pageContext()
    {
        screens::PageContext context = pages.context();
        context.settings.MapLanguage.set(1033);
        return context;
    }
    test_support::PageContextFixture pages {cache};

    void TearDown() override
    {
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
};

TEST_F(SampleTownByRouteTest, EveryDriveOverTheStreetsShowsTheAmenitiesTheOracleFindsNearestFirst)
{
    if (std::system("/usr/bin/python3 -c 'import networkx, shapely' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-networkx or python3-shapely is missing";
    const std::string xml = sampleOsm();
    const std::vector<Amenity> amenities = townAmenities(xml);
    ASSERT_GE(amenities.size(), 8u);
    std::unique_ptr<Map> atlas = openTown(root);
    ASSERT_TRUE(atlas);
    MapRoutePoiMaps maps(*atlas);

    // Every road element of the town's map (the component whose local element 0 loads).
    const uint32_t partMask = RoadElement::partLinks | RoadElement::partGeometry | RoadElement::partName;
    std::map<uint32_t, RoadElement> roads;
    for (uint32_t k = 0; k < 4 && roads.empty(); ++k)
        for (uint32_t local = 0;; ++local) {
            RoadElement element;
            if (!maps.loadRoadElement(MapObjectId::make(k, local), element, partMask))
                break;
            roads.emplace(MapObjectId::make(k, local), element);
        }
    ASSERT_GT(roads.size(), 20u);

    // The shortest drive (by element lengths) between two road nodes; empty when none.
    auto drive = [&](uint32_t from, uint32_t to) {
        std::map<uint32_t, double> best{{from, 0}};
        std::map<uint32_t, uint32_t> via;
        std::set<uint32_t> done;
        for (;;) {
            uint32_t node = UINT32_MAX;
            for (const auto& [n, d] : best)
                if (!done.count(n) && (node == UINT32_MAX || d < best[node]))
                    node = n;
            if (node == UINT32_MAX || node == to)
                break;
            done.insert(node);
            for (const auto& [id, element] : roads)
                if (element.sourceNode == node) {
                    const double d = best[node] + element.length;
                    if (!best.count(element.targetNode) || d < best[element.targetNode]) {
                        best[element.targetNode] = d;
                        via[element.targetNode] = id;
                    }
                }
        }
        std::vector<uint32_t> out;
        if (from == to || !via.count(to))
            return out;
        for (uint32_t node = to; node != from; node = roads[via[node]].sourceNode)
            out.insert(out.begin(), via[node]);
        return out;
    };
    // The drive over the most elements between two of the town's road nodes, and back.
    std::set<uint32_t> roadNodes;
    for (const auto& [id, element] : roads) {
        roadNodes.insert(element.sourceNode);
        roadNodes.insert(element.targetNode);
    }
    // The longest drives first, each over an element that the drives before did not take
    // (a road's two directions are two elements).
    std::vector<std::vector<uint32_t>> drives;
    for (uint32_t u : roadNodes)
        for (uint32_t v : roadNodes)
            if (std::vector<uint32_t> path = drive(u, v); !path.empty())
                drives.push_back(std::move(path));
    std::stable_sort(drives.begin(), drives.end(), [](const auto& x, const auto& y) { return x.size() > y.size(); });
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    std::set<uint32_t> covered;
    for (const std::vector<uint32_t>& path : drives) {
        bool fresh = false;
        for (uint32_t id : path)
            fresh = fresh || !covered.count(id);
        if (!fresh)
            continue;
        covered.insert(path.begin(), path.end());
        ends.emplace_back(roads[path.front()].sourceNode, roads[path.back()].targetNode);
    }
    ASSERT_GE(ends.size(), 3u);
    std::set<std::string> reachedNames;
    for (const auto& [from, to] : ends) {
        SCOPED_TRACE(testing::Message() << "from node " << from << " to " << to);
        RouteServices services;
        services.atlas = atlas.get();
        for (uint32_t id : drive(from, to))
            services.route.push_back(id);
        ASSERT_FALSE(services.route.empty());
        for (uint32_t id : services.route)
            for (const gfx::Point& p : roads[id].points)
                gfx::Rect::extend(services.box, p);
        const RoadElement& first = roads[services.route[0]];
        const RoadElement& last = roads[services.route[services.route.size() - 1]];
        services.a = {first.points[0].x / 2 + first.points.back().x / 2, first.points[0].y / 2 + first.points.back().y / 2};
        services.b = {last.points[0].x / 2 + last.points.back().x / 2, last.points[0].y / 2 + last.points.back().y / 2};

        std::ostringstream in;
        in << "cos " << std::max(1, cosMapLatitude(int32_t((int64_t(services.a.y) + services.b.y) / 2))) << "\na "
           << services.a.x << " " << services.a.y << "\nb " << services.b.x << " " << services.b.y
           << "\naccess nearest\n";
        std::set<uint32_t> nodes;
        for (const auto& [id, element] : roads) {
            nodes.insert(element.sourceNode);
            nodes.insert(element.targetNode);
            in << "road " << id << " " << element.sourceNode << " " << element.targetNode << " " << element.length;
            for (const gfx::Point& q : element.points)
                in << " " << q.x << " " << q.y;
            in << "\n";
        }
        for (uint32_t v : nodes) {
            gfx::Point p;
            ASSERT_TRUE(maps.roadNodePosition(v, p)) << v;
            in << "node " << v << " " << p.x << " " << p.y << "\n";
        }
        in << "route";
        for (uint32_t id : services.route)
            in << " " << id;
        in << "\n";
        for (uint32_t k = 0; k < amenities.size(); ++k)
            in << "poi " << k << " " << amenities[k].point.x << " " << amenities[k].point.y << "\n";
        const std::map<uint32_t, double> oracle = oracleMetres(in.str());
        ASSERT_EQ(oracle.size(), amenities.size());

        PoiTypeCatalogue catalogue(Settings::instance(), 28);
        catalogue.build();
        services.theCatalogue = &catalogue;
        search::PoiResultsPage page(pageContext(), services, 0, false, true);
        page.runSearch();
        search::PoiResultsModel& model = page.model();
        model.fetchUpTo(1000);
        std::map<std::string, float> shown;
        float previous = 0;
        for (int32_t r = 0; r < model.itemCount(); ++r) {
            FoundObject object;
            ASSERT_TRUE(model.item(uint32_t(r), object));
            model.beginRows(r);
            const float metres = model.distance(object);
            model.endRows();
            EXPECT_TRUE(shown.emplace(utf8(object.name), metres).second) << utf8(object.name) << " twice";
            EXPECT_LE(previous, metres) << "nearest along the route first";
            previous = metres;
        }
        uint32_t reached = 0;
        for (const auto& [k, expected] : oracle) {
            const std::string& name = amenities[k].name;
            if (expected == -2)
                continue;
            const auto it = shown.find(name);
            if (expected < 0) {
                EXPECT_EQ(it, shown.end()) << name << " is out of reach but shown at " << it->second << " m";
                continue;
            }
            ++reached;
            reachedNames.insert(name);
            ASSERT_NE(it, shown.end()) << name << " at " << expected << " m is not shown";
            // The map keeps its points a fine-level step from the OSM node.
            EXPECT_NEAR(it->second, expected, 2.0) << name;
        }
        EXPECT_LT(reached, amenities.size());
        // Only amenities are shown.
        for (const auto& [name, metres] : shown) {
            bool known = false;
            for (const Amenity& amenity : amenities)
                known = known || amenity.name == name;
            EXPECT_TRUE(known) << name << " at " << metres << " m";
        }
    }
    // Five of the nine amenities have one nearest street (the others stand where two streets
    // meet, which the oracle leaves open); each is shown where the oracle measures it.
    EXPECT_GE(reachedNames.size(), 5u);
}

}  // namespace sampletownbyroutetest
