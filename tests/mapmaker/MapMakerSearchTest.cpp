// Maps the maker makes of the OSM extracts Debian ships, opened and searched by the
// program's own readers: every named street is found by its first letters below the map's
// settlement, every named place of interest at its position by the type index, and the road
// graph has a node for every junction of the extract's roads.

#include "MapMaker.h"
#include "OsmInput.h"
#include "map/AddressSource.h"
#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/ObjectHitList.h"
#include "map/atlas/AtlasFormats.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/QueryRecord.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"
#include "search/PoiTypeCatalogue.h"
#include "search/SearchIndexReader.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mapmakersearch {

// The initialiser runs during static initialisation, so the format callback is handed to the
// registry before any test body opens a map. The constant itself is not read again.
const bool formatsForMaker = [] {
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    return true;
}();

// Scales degrees so that 180 degrees become 2^30 units; 11.5 degrees give 68600172. The whole
// range from -180 to 180 stays within plus or minus 2^30 and so fits an int32_t. Latitudes and
// longitudes share the one scale.
int32_t units(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

// Merges the results of every level into one set, so a name found twice counts once. A null
// context gives an empty set, because the loop tests the pointer before it asks for the level
// count; callers can pass a search's result unchecked.
std::set<std::string> namesOf(const NameSearchContext* context)
{
    std::set<std::string> out;
    for (uint32_t i = 0; context && i < context->levelCount(); ++i)
        for (AddressItem* item : context->resultsAt(i).items())
            out.insert(utf8(item->bestName()));
    return out;
}

// The highway kinds a driver, a walker or a cyclist uses, whose names are streets.
const std::set<std::string> streetKinds = {"motorway", "motorway_link", "trunk", "trunk_link", "primary",
    "primary_link", "secondary", "secondary_link", "tertiary", "tertiary_link", "unclassified", "residential",
    "living_street", "service", "road", "track", "footway", "path", "cycleway", "pedestrian", "steps", "bridleway"};

// The extract's named points of interest as the Python lister reads them from the XML.
struct NamedPoi {
    double lat = 0.0;
    double lon = 0.0;
    std::string name;
};

// Runs the lister and parses its output, one place a line as latitude, longitude and name parted
// by tabs. If the pipe can't be opened the list is empty, which the calling test treats as an
// extract without places.
std::vector<NamedPoi> namedPoisOf(const std::string& extract)
{
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " '" + KESTRUN_SOURCE_DIR +
        "/tests/mapmaker/named_pois.py' '" + extract + "'";
    std::vector<NamedPoi> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::string text;
    char buffer[4096];
    // Blocks are appended by their byte count and parsed only after the end, so a line split
    // between two blocks is whole again.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    // Closing waits for the script and yields its exit status, so it comes after the output has
    // been read to the end. A failing script is recorded as a failure, but the lines it did write
    // are still parsed.
    EXPECT_EQ(pclose(pipe), 0) << command;
    size_t from = 0;
    while (from < text.size()) {
        // A last line without a newline ends at the end of the text: find gives npos and min picks
        // the size. The next start then lies past the text and ends the loop.
        const size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        // Without a first tab, a + 1 wraps round to 0 and the second search finds nothing either,
        // so a line with fewer than two tabs is left out below.
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        // For "48.1<tab>11.5<tab>Inn" a is 4 and b is 9, so the longitude is the 4 characters from
        // 5. The name is all that follows the second tab, and may hold tabs itself. A coordinate
        // that is no number makes stod throw.
        out.push_back({std::stod(line.substr(0, a)), std::stod(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    return out;
}

// Every point type of the search's categories, as the "all categories" row searches them.
void addEveryPoiType(ObjectTypeSet& types)
{
    // A row can be null and a group row is passed over; the others add their kind and code.
    for (int32_t i = 0; i < PoiTypeCatalogue::rowCount; ++i)
        if (const PoiCatalogueRow* row = PoiTypeCatalogue::row(i); row && !row->isGroup())
            types.add(row->kind, row->code);
}

std::string lowered(const std::string& text)
{
    std::string out;
    // The cast matters for bytes of UTF-8 letters: a negative char passed to tolower is undefined.
    for (const char c : text)
        out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Typed letters match a name where one of its words begins with them.
bool matchesAtAWordStart(const std::string& name, const std::string& typed)
{
    const std::string n = lowered(name), t = lowered(typed);
    // Adding on the left keeps the unsigned sizes from wrapping when the typed text is longer than
    // the name. In "the old mill", "mi" matches at 8 because a space stands before it, while "ill"
    // at 9 follows a letter and does not. An empty text matches any name.
    for (size_t i = 0; i + t.size() <= n.size(); ++i)
        if ((i == 0 || !std::isalnum(static_cast<unsigned char>(n[i - 1]))) && n.compare(i, t.size(), t) == 0)
            return true;
    return false;
}

// Makes a map from the extract named by the parameter, writes it to a temporary device root and
// opens it again. The tests compare what the opened map answers with the OSM data and the maker's
// own result, both kept here.
class MapMakerSearchTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, before any cache
        // user was taken; m_user tells it so.
        if (!std::filesystem::exists(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup installs it)";
        AddressItemCache::instance().addUser();
        m_user = true;
        SearchIndexReader::install();
        mapmaker::OsmReport report;
        m_data = mapmaker::readOsmFile(GetParam(), report, false);
        std::vector<std::string> warnings;
        m_made = mapmaker::makeMap(m_data, "Town", report.newest, warnings);
        std::filesystem::create_directories(m_root.native("maps"));
        std::ofstream out(m_root.native("maps/Town.qm2"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_made.bytes.data()), std::streamsize(m_made.bytes.size()));
        // The file must be closed before it is opened as a map below, or its last bytes could
        // still be in the stream's buffer.
        out.close();
        // The device path of the same file that was written as maps/Town.qm2 under the root's
        // native directory.
        const os::String path(u"\\maps\\Town.qm2");
        m_map.reset(MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        // A fatal failure in SetUp keeps the body from running, so the tests use m_map without
        // checking it.
        ASSERT_TRUE(m_map);
    }
    void TearDown() override
    {
        // The map is closed first, while the address item cache still has its user.
        m_map.reset();
        if (m_user)
            AddressItemCache::instance().releaseUser();
    }

    // The map's first settlement, as the address search starts below it.
    AddressItem* settlement()
    {
        std::unique_ptr<AddressSource> source(m_map->addressSource(3));
        AddressObjectRecord record;
        // The checks run in this order so that a missing source is never asked for its count and
        // an empty one never for its first item. The failure is not fatal by itself; the caller
        // must check for null.
        if (!source || source->count(7) == 0 || !source->item(0, record, 0x2F)) {
            ADD_FAILURE() << "settlements: " << (source ? source->count(7) : 0u);
            return nullptr;
        }
        // Kept for the caller, which gets only the address item back.
        m_settlementName = utf8(record.name);
        return AddressItem::createRoot(3, 0, record.objectId, source->itemPosition(record), &record.point,
            &record.area, 1033, 0x444, 0, 0);
    }

    // Declared first and so destroyed last: the directory outlives the other members.
    TempDeviceRoot m_root;
    bool m_user = false;
    mapwriter::OsmData m_data;
    mapmaker::MadeMap m_made;
    std::unique_ptr<Map> m_map;
    // Empty until settlement() has read a record.
    std::string m_settlementName;
};

TEST_P(MapMakerSearchTest, EveryNamedStreetIsFoundByItsFirstLettersBelowItsSettlement)
{
    std::set<std::string> streets;
    // The expected names come from the OSM tags, not from the made map. Ways that share a name,
    // such as the pieces of one street, give one entry.
    for (const mapwriter::OsmWay& way : m_data.ways) {
        const std::string name = mapwriter::osmTag(way.tags, "name");
        if (!name.empty() && streetKinds.count(mapwriter::osmTag(way.tags, "highway")))
            streets.insert(name);
    }
    if (streets.empty())
        GTEST_SKIP() << "no named streets";
    ASSERT_TRUE(m_map->hasAddressIndex());
    AddressItem* town = settlement();
    ASSERT_TRUE(town);
    // Without a town in the data the streets lie below the map's own name.
    bool placed = false;
    // One node of these three kinds anywhere is enough, named or not; only without one must the
    // settlement bear the name given to makeMap.
    for (const auto& [id, node] : m_data.nodes) {
        const std::string place = mapwriter::osmTag(node.tags, "place");
        placed = placed || place == "town" || place == "city" || place == "village";
    }
    if (!placed) {
        EXPECT_EQ(m_settlementName, "Town");
    }
    for (const std::string& street : streets) {
        SCOPED_TRACE(street);
        // One letter, three and the whole name are tried; substr clamps, so a name shorter than
        // three bytes is simply typed whole.
        for (const size_t letters : {size_t(1), size_t(3), street.size()}) {
            SearchResultInfo info;
            const std::string typed = street.substr(0, letters);
            std::unique_ptr<NameSearchContext> found(m_map->searchAddress(1, CharPattern(wide(typed)), info, town, 5, 5));
            EXPECT_EQ(namesOf(found.get()).count(street), 1u) << typed;
        }
    }
}

TEST_P(MapMakerSearchTest, EveryNamedPlaceOfInterestIsFoundAtItsPositionByTheTypeIndex)
{
    uint32_t places = 0;
    for (const auto& [id, node] : m_data.nodes) {
        const std::string name = mapwriter::osmTag(node.tags, "name");
        // A place needs a name and at least one of the three tags; the kind of amenity, shop or
        // tourism does not matter here.
        if (name.empty() || (mapwriter::osmTag(node.tags, "amenity").empty() &&
                                mapwriter::osmTag(node.tags, "shop").empty() &&
                                mapwriter::osmTag(node.tags, "tourism").empty()))
            continue;
        SCOPED_TRACE(name);
        ++places;
        ObjectTypeSet types;
        // All six types are asked for together, so the check does not depend on which of them the
        // maker chose for a place.
        for (const uint16_t type : {0x2A00, 0x2A0E, 0x2E05, 0x2F00, 0x2F01, 0x2F0B})
            types.add(0, type);
        // The search is centred on the node's own coordinates, so a place stored far from its
        // position would be missed.
        std::unique_ptr<ObjectHitList> hits(
            m_map->findObjectsNear(25, false, units(node.lon), units(node.lat), 5.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        std::set<std::string> names;
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (hits->item(i, object, 0xFFFF))
                names.insert(utf8(object.name));
        }
        // Names are a set, so several hits of one name, such as branches of a shop, still count as
        // one.
        EXPECT_EQ(names.count(name), 1u);
    }
    // The skip leaves the test, so the type index is demanded only where the extract has named
    // places.
    if (places == 0)
        GTEST_SKIP() << "no named places of interest";
    EXPECT_TRUE(m_map->hasTypeIndex());
}

// The search of the places-of-interest page with its typed letters: the map's query over
// every category, from the point the driver searches around.
TEST_P(MapMakerSearchTest, EveryNamedPlaceOfInterestIsFoundByTheFirstLettersOfItsName)
{
    const std::vector<NamedPoi> pois = namedPoisOf(GetParam());
    if (pois.empty())
        GTEST_SKIP() << "no named places of interest";
    ObjectTypeSet types;
    addEveryPoiType(types);
    const gfx::Rect bounds = m_map->rect();
    // The sum is taken in 64 bits: two edges at 180 degrees are 1073741824 each and add up to
    // 2147483648, one more than an int32_t holds.
    const gfx::Point middle{int32_t((int64_t(bounds.minX) + bounds.maxX) / 2),
        int32_t((int64_t(bounds.minY) + bounds.maxY) / 2)};
    // Runs a fresh query for one typed text and returns the distinct names. The pattern and the
    // collector are declared before the query, so they are destroyed after it.
    auto found = [&](const std::string& typed, const gfx::Point& from) {
        const CharPattern pattern(wide(typed));
        QueryCollector collector;
        std::unique_ptr<MapQuery> query(
            m_map->query(0, true, from.x, from.y, types, types, &pattern, &collector, nullptr));
        std::set<std::string> names;
        // The first object is current() without a call of next(); each further one needs next() to
        // succeed. No query means an empty set. The loop also stops at 1000 different names.
        for (MapObjectRef* ref = query ? query->current() : nullptr; ref && names.size() < 1000;
             ref = query->next() ? query->current() : nullptr)
            names.insert(utf8(ref->info(m_map.get()).name));
        return names;
    };
    // Places that share first letters share an entry here, so each text is searched only once from
    // the middle.
    std::set<std::string> typedTexts;
    for (const NamedPoi& poi : pois) {
        SCOPED_TRACE(poi.name);
        for (const size_t letters : {size_t(1), size_t(3), poi.name.size()}) {
            const std::string typed = poi.name.substr(0, letters);
            typedTexts.insert(typed);
            EXPECT_EQ(found(typed, {units(poi.lon), units(poi.lat)}).count(poi.name), 1u) << typed;
        }
    }
    // From the middle of the map, every text typed finds exactly the named places with a
    // word that starts with it.
    for (const std::string& typed : typedTexts) {
        SCOPED_TRACE(typed);
        std::set<std::string> expected;
        for (const NamedPoi& poi : pois)
            if (matchesAtAWordStart(poi.name, typed))
                expected.insert(poi.name);
        // Equality checks both ways: a place far from the middle must not be missing, and a name
        // without a matching word must not appear.
        EXPECT_EQ(found(typed, middle), expected);
    }
    // A query that ignored its pattern would return names here.
    EXPECT_TRUE(found("Zqxj", middle).empty());
}

TEST_P(MapMakerSearchTest, TheRoadGraphReadsBackWithANodeAtEveryJunction)
{
    if (m_made.roads.junctions == 0)
        GTEST_SKIP() << "no roads";
    ASSERT_TRUE(m_map->isRoutable());
    // Equal counts come first, since the maker's node numbers are used below to ask the opened map
    // for points.
    ASSERT_EQ(m_map->roadNodeCount(), m_made.roads.junctions);
    // Nodes where two roads meet are junctions of the graph, at their own positions.
    std::map<int64_t, uint32_t> uses;
    // Counts how often the ways accepted by wayRules refer to each node. A way that passes a node
    // twice counts twice, so the closing node of a ring must be a junction as well.
    for (const mapwriter::OsmWay& way : m_data.ways) {
        mapmaker::WayRules rules;
        if (mapmaker::wayRules(way.tags, rules))
            for (int64_t ref : way.refs)
                ++uses[ref];
    }
    // Turns the maker's list round: from OSM node id to the number of the graph node.
    std::map<int64_t, uint32_t> node;
    for (uint32_t v = 0; v < m_made.roads.nodeIds.size(); ++v)
        node[m_made.roads.nodeIds[v]] = v;
    for (const auto& [ref, n] : uses) {
        // Nodes used once need not be junctions, and a way may refer to nodes that the extract
        // does not contain.
        if (n < 2 || !m_data.nodes.count(ref))
            continue;
        SCOPED_TRACE(ref);
        // Must be fatal: node[ref] below would otherwise insert a missing id as graph node 0 and
        // compare the wrong point.
        ASSERT_EQ(node.count(ref), 1u);
        gfx::Point point{0, 0};
        m_map->roadNodePoint(node[ref], point);
        const mapwriter::OsmNode& osm = m_data.nodes.at(ref);
        // Stored at precision 24: 128 map units a step.
        EXPECT_NEAR(point.x, units(osm.lon), 128);
        // A full circle is 2^31 units, and 2^24 steps of it are 128 units each, about 0.0000215
        // degrees or 2.4 m from north to south.
        EXPECT_NEAR(point.y, units(osm.lat), 128);
    }
}

INSTANTIATE_TEST_SUITE_P(DebianExtracts, MapMakerSearchTest,
    ::testing::Values("/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2",
        "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/planet_10.068,48.135_10.071,48.137.osm",
        "/usr/share/doc/osmium-tool/examples/extract-example-config/karlsruhe.osm.bz2",
        // The default content's town, whose places of interest share their first letters.
        KESTRUN_SOURCE_DIR "/content/maps/sample.osm"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs them to
        // differ. The file name is cut at its first dot and stripped of the rest:
        // West-Oakland.osm.bz2 gives WestOakland, and planet_10.068 and so on gives planet10.
        std::string name = std::filesystem::path(info.param).filename().string();
        std::string out;
        for (char c : name.substr(0, name.find('.')))
            if (std::isalnum(static_cast<unsigned char>(c)))
                out += c;
        return out;
    });

}

namespace mapmakersearch {

// Two towns a few kilometres apart, each with its streets, and a municipality between them
// that only its boundary names: a street is found below the town whose boundary holds it,
// else below the nearer town, and below no other.
TEST(MapMakerTownsTest, EachStreetLiesBelowItsNearestTown)
{
    TempDeviceRoot root;
    AddressItemCache::instance().addUser();
    SearchIndexReader::install();
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
                      "<node id=\"1\" lat=\"48.10\" lon=\"11.50\"><tag k=\"place\" v=\"town\"/>"
                      "<tag k=\"name\" v=\"Westby\"/></node>\n"
                      "<node id=\"2\" lat=\"48.10\" lon=\"11.60\"><tag k=\"place\" v=\"village\"/>"
                      "<tag k=\"name\" v=\"Eastwick\"/></node>\n";
    struct Street {
        const char* name;
        double lon;
        const char* town;
    };
    // The Westby streets end at 11.504, before Midford's boundary begins at 11.52, and Eastwick's
    // begin at 11.598, beyond its end at 11.59. They go by the nearer place node; Bridge Road at
    // 11.585 goes by the boundary.
    const Street streets[] = {{"Mill Lane", 11.501, "Westby"}, {"Market Street", 11.502, "Westby"},
        {"Orchard Way", 11.598, "Eastwick"}, {"Marsh Road", 11.601, "Eastwick"}, {"Church Street", 11.503, "Westby"},
        {"Bridge Road", 11.585, "Midford"}, {"Ölmühlweg", 11.504, "Westby"}};
    // Each street takes three ids, two nodes and a way, so the seven use 10 to 30 and stay clear
    // of the boundary's ids from 900.
    int64_t id = 10;
    for (const Street& s : streets) {
        xml += "<node id=\"" + std::to_string(id) + "\" lat=\"48.101\" lon=\"" + std::to_string(s.lon) + "\"/>\n";
        xml += "<node id=\"" + std::to_string(id + 1) + "\" lat=\"48.102\" lon=\"" + std::to_string(s.lon) + "\"/>\n";
        xml += "<way id=\"" + std::to_string(id + 2) + "\"><nd ref=\"" + std::to_string(id) + "\"/><nd ref=\"" +
            std::to_string(id + 1) + "\"/><tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"" + s.name +
            "\"/></way>\n";
        id += 3;
    }
    // Midford's boundary: a rectangle of two ways from lon 11.52 to 11.59; Bridge Road lies in
    // it, nearer to Eastwick's place node than to any point of Midford's.
    xml += "<node id=\"900\" lat=\"48.09\" lon=\"11.52\"/><node id=\"901\" lat=\"48.09\" lon=\"11.59\"/>"
           "<node id=\"902\" lat=\"48.11\" lon=\"11.59\"/><node id=\"903\" lat=\"48.11\" lon=\"11.52\"/>\n"
           "<way id=\"910\"><nd ref=\"900\"/><nd ref=\"901\"/><nd ref=\"902\"/></way>\n"
           "<way id=\"911\"><nd ref=\"902\"/><nd ref=\"903\"/><nd ref=\"900\"/></way>\n"
           "<relation id=\"920\"><member type=\"way\" ref=\"910\" role=\"outer\"/>"
           "<member type=\"way\" ref=\"911\" role=\"outer\"/><tag k=\"type\" v=\"boundary\"/>"
           "<tag k=\"boundary\" v=\"administrative\"/><tag k=\"admin_level\" v=\"8\"/>"
           "<tag k=\"name\" v=\"Midford\"/></relation>\n";
    xml += "</osm>\n";
    const std::string osm = root.native("towns.osm");
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // readOsmFile opens it.
    std::ofstream(osm) << xml;
    mapmaker::OsmReport report;
    const mapwriter::OsmData data = mapmaker::readOsmFile(osm, report, false);
    std::vector<std::string> warnings;
    const mapmaker::MadeMap made = mapmaker::makeMap(data, "Towns", 0, warnings);
    {
        std::ofstream out(root.native("Towns.qm2"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(made.bytes.data()), std::streamsize(made.bytes.size()));
    }
    {
        const os::String path(u"\\Towns.qm2");
        std::unique_ptr<Map> map(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
        ASSERT_TRUE(map);
        std::unique_ptr<AddressSource> source(map->addressSource(3));
        ASSERT_TRUE(source);
        // Two place nodes and Midford, which has no place node and is known only by its relation.
        ASSERT_EQ(source->count(7), 3u);
        // The order of the settlements is not assumed: each is matched to its streets by name.
        for (uint32_t t = 0; t < 3; ++t) {
            AddressObjectRecord record;
            ASSERT_TRUE(source->item(t, record, 0x2F));
            const std::string town = utf8(record.name);
            SCOPED_TRACE(town);
            // The item belongs to the address item cache.
            AddressItem* item = AddressItem::createRoot(3, 0, record.objectId, source->itemPosition(record),
                &record.point, &record.area, 1033, 0x444, 0, 0);
            ASSERT_TRUE(item);
            SearchResultInfo info;
            // An empty pattern sets no letters to match, so the result should be all streets below
            // this settlement.
            std::unique_ptr<NameSearchContext> found(map->searchAddress(1, CharPattern(), info, item, 5, 5));
            std::set<std::string> expected;
            for (const Street& s : streets)
                if (town == s.town)
                    expected.insert(s.name);
            // Equality also shows that no street of another town is listed here.
            EXPECT_EQ(namesOf(found.get()), expected);
            // Letters beyond ASCII are found in either case.
            for (const char* typed : {"ölm", "ÖLM", "Ölmühlweg", "ölMÜHL"}) {
                SearchResultInfo typedInfo;
                std::unique_ptr<NameSearchContext> byName(
                    map->searchAddress(1, CharPattern(wide(typed)), typedInfo, item, 5, 5));
                // The same search below Midford and Eastwick must not find the street, so the
                // settlement has to limit typed searches too.
                EXPECT_EQ(namesOf(byName.get()).count("Ölmühlweg"), town == "Westby" ? 1u : 0u) << typed;
            }
        }
    }
    // The block above has ended, so the map and its source are gone before the cache loses its
    // user.
    AddressItemCache::instance().releaseUser();
}

}
