#include "exchange/PlaceText.h"
#include "exchange/WaypointStore.h"
#include "gps/ValueFormat.h"
#include "render/view/MapUnits.h"

#include "map/ObjectMapFixture.h"
#include "map/img/ImgFixture.h"
#include "map/PlaceRecord.h"
#include "OsmScene.h"
#include "os/TempDeviceRoot.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace placetexttest {

namespace {

std::u16string text(const os::String& s)
{
    return std::u16string(s.c_str(), s.length());
}

struct SettingsRig {
    SettingsRig()
    {
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        Settings::instance().MapLanguage.set(maptest::english);
    }
    TempDeviceRoot root;
};

}  // namespace

// Place descriptions from a writer-made map: the nearest named object within the radius,
// of the asked type; the fallback without a map, without the search flag, or when nothing
// named lies near; the out type follows.
TEST(PlaceTextTest, FormatPlaceDetailsNamesTheNearestObject)
{
    SettingsRig settings;
    using maptest::sceneObject;
    // Level units of precision 28: 8 map units each, about 0.3 m.
    std::vector<mapwriter::SceneObject> objects = {
        sceneObject(0, 0x40, {{0, 100}}, 2),      // "Bridge", 30 m north
        sceneObject(0, 0x41, {{100, 0}}, 3),      // "Lake", 30 m east
        sceneObject(0, 0x42, {{-50, -50}}, -1),   // unnamed, nearest
        sceneObject(0, 0x40, {{20000, 0}}, 0),    // "Main Street", 6 km away
    };
    auto map = maptest::openBytes(mapwriter::buildOwnMap(maptest::objectScene(16, objects)), maptest::drawingSections);
    ASSERT_TRUE(map);
    const os::String fallback(u"old name");
    uint16_t type = 0;

    struct Case {
        gfx::Point point;
        bool search;
        uint16_t typeCode;
        std::u16string expected;
        uint16_t expectedType;
    } cases[] = {
        {{0, 0}, true, 0x40, u"Bridge", 0x40},
        {{0, 0}, true, 0x41, u"Lake", 0x41},
        {{0, 0}, true, 0x42, u"old name", 0xFFFF},           // near but unnamed
        {{0, 0}, false, 0xFFFF, u"old name", 0xFFFF},        // the point asks for no search
        {{160000, 0}, true, 0x40, u"Main Street", 0x40},
        {{80000, 0}, true, 0xFFFF, u"old name", 0xFFFF},     // nothing within 100 m
    };
    for (const Case& c : cases) {
        const os::String name =
            exchange::formatPlaceDetails(map.get(), c.point, 100.0f, c.search, c.typeCode, true, fallback, &type);
        EXPECT_EQ(text(name), c.expected) << c.point.x << " " << c.typeCode;
        EXPECT_EQ(type, c.expectedType) << c.point.x << " " << c.typeCode;
    }
    const os::String all = exchange::formatPlaceDetails(map.get(), {0, 0}, 100.0f, true, 0xFFFF, true, fallback);
    EXPECT_TRUE(text(all) == u"Bridge" || text(all) == u"Lake") << "the unnamed one gives no text";
    EXPECT_EQ(text(exchange::formatPlaceDetails(nullptr, {0, 0}, 100.0f, true, 0xFFFF, true, fallback, &type)),
        u"old name");
    EXPECT_EQ(type, 0xFFFF);
}

// The address line: street and house in the configured order, else the address text; the
// place name falls back to the description.
TEST(PlaceTextTest, PlaceAddressAndName)
{
    SettingsRig settings;
    PlaceRecord place;
    place.description = os::String(u"Lake shore");
    EXPECT_EQ(text(exchange::placeName(place)), u"Lake shore");
    place.text = os::String(u"Town");
    EXPECT_EQ(text(exchange::placeName(place)), u"Town");
    place.street = os::String(u"High Road");
    place.house = os::String(u"12");
    Settings::instance().OptionPA_StreetAddressFormat.set(1);
    EXPECT_EQ(text(exchange::placeAddress(place)), u"High Road, 12");
    Settings::instance().OptionPA_StreetAddressFormat.set(0);
    EXPECT_EQ(text(exchange::placeAddress(place)), u"12, High Road");
}

}  // namespace placetexttest

namespace placetexttest {

// Titles by what the place is: a position only, a named object, an object whose name only
// repeats an address part, a described or nameless one, a waypoint; with and without the
// kind of place.
TEST(PlaceTextTest, TitlesAndKinds)
{
    SettingsRig settings;
    Waypoint home;
    home.name = os::String(u"Home");
    const auto place = [](uint16_t type, const char16_t* name, const char16_t* partA, const char16_t* description) {
        PlaceRecord p;
        p.kind = PlaceRecord::mapObjectKind;
        p.objectKind = 0;
        p.typeCode = type;
        p.position = {degreesToMapUnits(11.5), degreesToMapUnits(48.1)};
        p.name = os::String(name);
        p.partA = os::String(partA);
        p.description = os::String(description);
        return p;
    };
    PlaceRecord waypoint = place(0x2F01, u"", u"", u"");
    waypoint.kind = 4;
    waypoint.creatorRecord = &home;
    const PlaceRecord positionOnly = place(0xFFFF, u"Ignored", u"", u"");
    const std::u16string coordinates = text(formatCoordinates(positionOnly.position, 0));
    const struct {
        const char* name;
        PlaceRecord place;
        std::u16string plain;
        std::u16string withKind;
        bool named;
    } cases[] = {
        {"a position only", positionOnly, coordinates, coordinates, false},
        {"a named fuel station", place(0x2F01, u"Star", u"Munich", u""), u"Star", u"Star, Auto fuel", true},
        {"a name repeating the town", place(0x2F01, u"Munich", u"Munich", u"Fuel at the ring"), u"Fuel at the ring",
         u"Fuel at the ring", false},
        {"no name, no description", place(0x6401, u"", u"", u""), u"Bridge", u"Bridge", false},
        {"a type the tables lack", place(0x7F7F, u"Mill", u"", u""), u"Mill", u"Mill", true},
        {"a nameless unknown type", place(0x7F7F, u"", u"", u""), u"", u"", false},
        {"a waypoint", waypoint, u"Home", u"Home, Waypoint", true},
    };
    Settings::instance().OptionPositionFormat.set(0);
    for (const auto& c : cases) {
        bool named = !c.named;
        EXPECT_EQ(text(exchange::placeTitle(c.place, &named)), c.plain) << c.name;
        EXPECT_EQ(named, c.named) << c.name;
        EXPECT_EQ(text(exchange::formatPlaceName(c.place, false)), c.plain) << c.name;
        EXPECT_EQ(text(exchange::formatPlaceName(c.place, true)), c.withKind) << c.name;
    }
}

// The nearest main road within 100 m by its label; other roads and far points give none.
TEST(PlaceTextTest, NearestRoadNameTakesMainRoadsOnly)
{
    SettingsRig settings;
    using maptest::sceneObject;
    std::vector<mapwriter::SceneObject> objects = {
        sceneObject(1, 1, {{-1000, 0}, {1000, 0}}, 0, 3),   // "Main Street", a main road
        sceneObject(1, 0x30, {{-1000, 20}, {1000, 20}}, 2),  // "Bridge", no main road, nearer
    };
    auto map = maptest::openBytes(mapwriter::buildOwnMap(maptest::objectScene(16, objects)), maptest::drawingSections);
    ASSERT_TRUE(map);
    EXPECT_EQ(text(exchange::nearestRoadName(map.get(), {0, 150})), u"Main Street");
    EXPECT_EQ(text(exchange::nearestRoadName(map.get(), {0, 80000})), u"") << "3 km off";
    EXPECT_EQ(text(exchange::nearestRoadName(nullptr, {0, 0})), u"");
}

// The road named near 20 points of the sample town, on the own map the map writer makes of
// its OSM file, is the nearest named main road of the OSM ways by shapely
// (tests/exchange/nearest_roads.py): the points lie 10 to 70 m beside roads, where the
// nearest road is at least 8 m nearer than any of another name; two points far from every
// road name none.
TEST(PlaceTextTest, NearestRoadNameIsTheNearestRoadOfTheSampleTown)
{
    const std::string osmPath = KESTRUN_SOURCE_DIR "/content/maps/sample.osm";
    const std::string command = std::string("'") + KESTRUN_SYSTEM_PYTHON + "' -c 'import shapely' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "python3-shapely is not installed";
    SettingsRig settings;
    std::ifstream in(osmPath, std::ios::binary);
    std::stringstream xml;
    xml << in.rdbuf();
    auto map = maptest::openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml.str(), 19)), maptest::drawingSections);
    ASSERT_TRUE(map);

    std::string answers;
    const std::string script = std::string("'") + KESTRUN_SYSTEM_PYTHON + "' '" KESTRUN_SOURCE_DIR
                               "/tests/exchange/nearest_roads.py' '" + osmPath + "' 20";
    if (FILE* pipe = popen(script.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            answers.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << answers;
    }
    std::stringstream lines(answers);
    uint32_t named = 0;
    uint32_t unnamed = 0;
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string lat, lon, road;
        std::getline(fields, lat, '\t');
        std::getline(fields, lon, '\t');
        std::getline(fields, road);
        SCOPED_TRACE(line);
        const gfx::Point point{degreesToMapUnits(std::stod(lon)), degreesToMapUnits(std::stod(lat))};
        const os::String name = exchange::nearestRoadName(map.get(), point);
        EXPECT_EQ(utf8(name), road);
        ++(road.empty() ? unnamed : named);
    }
    EXPECT_EQ(named, 20u);
    EXPECT_EQ(unnamed, 2u);
}

// The city of a point on an IMG map that mkgmap makes of an OSM file written here: the
// city within 50 km (north or east), nothing at 60 km, and the village and the town
// nearer than the city are no cities. A missing map gives the point itself.
TEST(PlaceTextTest, NearestCityNameLooksFiftyKilometresFar)
{
    if (!imgtest::MkgmapMaps::available())
        GTEST_SKIP() << "mkgmap is not installed";
    SettingsRig rig;
    const double cityLat = 48.1962271, cityLon = 11.6080865;
    const double degreeNorth = 111.2;  // km of one degree of latitude, near enough
    const double degreeEast = degreeNorth * std::cos(cityLat * M_PI / 180.0);
    const std::string folder = rig.root.native("city");
    std::filesystem::create_directories(folder);
    {
        std::ofstream osm(folder + "/city.osm");
        osm << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kestrun-test'>\n";
        auto node = [&](int id, double lat, double lon, const char* place, const char* name, int population = 0) {
            osm << "<node id='" << id << "' version='1' lat='" << lat << "' lon='" << lon << "'>"
                << "<tag k='place' v='" << place << "'/><tag k='name' v='" << name << "'/>";
            if (population)
                osm << "<tag k='population' v='" << population << "'/>";
            osm << "</node>\n";
        };
        osm.precision(10);
        node(1, cityLat, cityLon, "city", "Kesselstadt", 600000);
        node(2, cityLat + 30 / degreeNorth, cityLon, "village", "Nordweiler");
        node(3, cityLat, cityLon + 30 / degreeEast, "town", "Ostmarkt");
        // Far corners, so that the map covers every point asked about.
        node(4, cityLat + 80 / degreeNorth, cityLon + 80 / degreeEast, "hamlet", "Eck");
        node(5, cityLat - 80 / degreeNorth, cityLon - 80 / degreeEast, "hamlet", "Winkel");
        osm << "</osm>\n";
    }
    const std::string command = "cd '" + folder + "' && mkgmap --output-dir=out --mapname=11120001 city.osm > mkgmap.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << imgtest::readFile(folder + "/mkgmap.log").size();
    auto map = imgtest::openImg(imgtest::readFile(folder + "/out/11120001.img"));
    ASSERT_NE(map, nullptr);

    auto at = [&](double kmNorth, double kmEast) {
        return gfx::Point{imgtest::degreesToMap(cityLon + kmEast / degreeEast),
                          imgtest::degreesToMap(cityLat + kmNorth / degreeNorth)};
    };
    struct Case {
        double kmNorth;
        double kmEast;
        bool found;
    };
    const Case cases[] = {{0, 0, true}, {30, 0, true}, {45, 0, true}, {0, -45, true}, {-30, 30, true},
                          {60, 0, false}, {0, 60, false}, {-45, -45, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kmNorth) + " km north, " + std::to_string(c.kmEast) + " km east");
        const gfx::Point point = at(c.kmNorth, c.kmEast);
        os::String name(u"unchanged");
        gfx::Point position{1, 2};
        EXPECT_EQ(exchange::nearestCityName(map.get(), point, name, position), c.found);
        if (c.found) {
            EXPECT_EQ(text(name), u"Kesselstadt");
            // The city's own point, to the map's resolution.
            EXPECT_LE(std::abs(position.x - imgtest::degreesToMap(cityLon)), 64);
            EXPECT_LE(std::abs(position.y - imgtest::degreesToMap(cityLat)), 64);
        } else {
            EXPECT_TRUE(name.isEmpty());
            EXPECT_EQ(position, point);
        }
    }
    os::String name(u"unchanged");
    gfx::Point position{1, 2};
    EXPECT_FALSE(exchange::nearestCityName(nullptr, gfx::Point{5, 6}, name, position));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(position, (gfx::Point{5, 6}));
}

}  // namespace placetexttest
