/*
 * Turns OpenStreetMap XML into map files through the scene writer, opens them and checks what they
 * draw and what can be found in them. The usual path runs from XML through osmScene() and
 * buildOwnMap() to openBytes(), after which drawSample() records the paint calls and
 * findObjectsNear() looks up places. Input is a sample town, a generated file of 6000 places, or
 * LevelsTown, whose coordinates are picked for the middle level. The same scenes are compared
 * across map versions, with and without the compiler's levels, and against the command-line
 * writer's output.
 */
#include "ObjectMapFixture.h"

#include "OsmScene.h"
#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/own/ObjectTextList.h"
#include "support/Text.h"
#include "map/layered/ObjectTypeSet.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace maptest {
namespace {

// A file that cannot be opened gives an empty string, which the first test checks for before it
// goes on.
std::string sampleOsm()
{
    std::ifstream in(KESTRUN_SAMPLE_OSM, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Draws the map and then its extra pass, with a view wide enough for every object. Styles are set
// for types 1 to 31 with classes 0 to 4, under the key type << 8 | class. The setPass call between
// the two draws is also the marker at which passOrdered() splits the calls.
std::vector<RecordingPainter::Call> drawSample(Map& map, uint32_t scale)
{
    RecordingPainter painter;
    painter.flat.scale = scale;
    painter.visible = {-2000000000, -2000000000, 2000000000, 2000000000};
    for (uint32_t type = 1; type <= 31; ++type)
        for (uint32_t cls = 0; cls < 5; ++cls)
            painter.styles[type << 8 | cls] = 2;
    map.draw(painter, nullptr);
    painter.setPass(2, 0);
    map.drawPass(painter, nullptr, 1);
    return painter.calls;
}

// All three values must match exactly. An empty label therefore finds only a call without a label,
// not any call of the type.
bool hasCall(const std::vector<RecordingPainter::Call>& calls, const std::string& entry, uint32_t type,
    const std::u16string& label)
{
    for (const auto& c : calls)
        if (c.entry == entry && c.type == type && c.label == label)
            return true;
    return false;
}

}

TEST(OsmSceneTest, TheSampleTownDrawsAlikeAsCellsAndTrees)
{
    const std::string xml = sampleOsm();
    ASSERT_FALSE(xml.empty());
    std::vector<RecordingPainter::Call> calls[2];
    // The first round writes the grid form as version 16, the second the tree form as version 19.
    for (uint32_t form = 0; form < 2; ++form) {
        auto map = openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml, form ? 19 : 16)), drawingSections);
        ASSERT_TRUE(map);
        calls[form] = drawSample(*map, 25);
        const auto& c = calls[form];
        EXPECT_TRUE(hasCall(c, "addLineObject", 3, u"Lake Road"));
        EXPECT_TRUE(hasCall(c, "addLineObject", 6, u"High Street"));
        EXPECT_TRUE(hasCall(c, "addLineObject", 1, u"A1"));
        EXPECT_TRUE(hasCall(c, "addLine", 0x1F, u"Kest"));
        EXPECT_TRUE(hasCall(c, "addArea", 0x3C, u"Mill Pond"));
        EXPECT_TRUE(hasCall(c, "addArea", 0x13, u""));
        EXPECT_TRUE(hasCall(c, "addPoint", 0x200, u"Kestrel"));
        EXPECT_TRUE(hasCall(c, "addPoint", 0x2F01, u"Kest Fuel"));
        EXPECT_TRUE(hasCall(c, "addArea", 75, u""));
        // The coarse level keeps the places and the main roads only.
        const auto coarse = drawSample(*map, 12);
        EXPECT_TRUE(hasCall(coarse, "addPoint", 0x200, u"Kestrel"));
        EXPECT_FALSE(hasCall(coarse, "addPoint", 0x2F01, u"Kest Fuel"));
        EXPECT_TRUE(hasCall(coarse, "addLineObject", 1, u"A1"));
        EXPECT_FALSE(hasCall(coarse, "addLine", 0x1F, u"Kest"));

        // A tap on the town's place finds it.
        ObjectTypeSet types;
        types.add(0, 0x200);
        // 180 degrees are 2 to the power 30 map units, so 11.51 degrees become 68659824.
        const int32_t x = int32_t(std::llround(11.510 * 1073741824.0 / 180.0));
        const int32_t y = int32_t(std::llround(48.106 * 1073741824.0 / 180.0));
        std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, x, y, 30.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        EXPECT_EQ(hits->count(), 1u);
    }
    // Compared after sorting within each pass, because the two forms may visit the same objects in
    // different orders.
    EXPECT_EQ(passOrdered(calls[0]), passOrdered(calls[1]));
}

// Rounds to the nearest unit, as a cast alone would cut towards zero. A unit is about 2 cm at the
// equator, so a place given to four decimals is hit closely.
int32_t degreesToUnits(double degrees)
{
    return int32_t(std::llround(degrees * 1073741824.0 / 180.0));
}

TEST(OsmSceneTest, NamedPlacesKeepTheirStreetAndHouseNumber)
{
    const std::string xml = sampleOsm();
    struct Place {
        uint16_t type;
        double lon, lat;
        const char16_t* name;
        const char16_t* street;
        const char16_t* number;
    } places[] = {
        {0x2F01, 11.5121, 48.1031, u"Kest Fuel", u"Oak Avenue", u"12"},
        {0x2A00, 11.5081, 48.1061, u"The Mill", u"Station Road", u"3"},
        {0x2F00, 11.5161, 48.1091, u"Lake School", u"Bridge Street", u"21"},
        // No address: no street, no texts.
        {0x200, 11.5100, 48.1060, u"Kestrel", u"", nullptr},
    };
    // Version 19 also with the compiler's levels: the fine level's objects keep their
    // addresses and house numbers.
    for (const auto& [version, compilerLevels] : {std::pair{16u, false}, std::pair{19u, false}, std::pair{19u, true}}) {
        // The compiler's levels are paired with version 19 only, since osmScene() refuses them for
        // version 16.
        SCOPED_TRACE(std::to_string(version) + (compilerLevels ? " compiler levels" : ""));
        auto map =
            openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml, version, compilerLevels)), drawingSections);
        ASSERT_TRUE(map);
        for (const Place& p : places) {
            SCOPED_TRACE(::utf8(os::String(p.name)));
            ObjectTypeSet types;
            // With only this type in the set, a neighbour of another type cannot add to the hit
            // count.
            types.add(0, p.type);
            std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, degreesToUnits(p.lon),
                degreesToUnits(p.lat), 30.0f, types, nullptr, nullptr));
            ASSERT_TRUE(hits);
            ASSERT_EQ(hits->count(), 1u);
            FoundObject object;
            ASSERT_TRUE(hits->item(0, object, 0xFFFF));
            EXPECT_EQ(::text(object.name), std::u16string(p.name));
            // The street is the first detail of a found object, while the house number is the
            // first of its extra texts.
            EXPECT_EQ(::text(object.details[0]), std::u16string(p.street));
            std::unique_ptr<ObjectTextList> texts(hits->itemTexts(object));
            // A place without a house number has no text list at all, not an empty one.
            ASSERT_EQ(texts != nullptr, p.number != nullptr);
            if (!texts)
                continue;
            os::String number;
            ASSERT_TRUE(texts->text(0, number));
            EXPECT_EQ(::text(number), std::u16string(p.number));
            EXPECT_FALSE(texts->text(1, number));
        }
        // The street's entry climbs to the town and the levels above it, named by the
        // town's "is_in:*" tags (versions 16 and 17 read two levels up).
        os::String address;
        // Entry 1 is Oak Avenue. With true the text goes on through the levels above it, with
        // false it stops at the street's own name.
        ASSERT_TRUE(own(map)->addressText(1, address, true));
        EXPECT_EQ(::text(address), version >= 18 ? u"Oak Avenue, Kestrel, Mill Parish, Kest Shire, Kestland"
                                                 : u"Oak Avenue, Kestrel, Mill Parish");
        ASSERT_TRUE(own(map)->addressText(1, address, false));
        EXPECT_EQ(::text(address), u"Oak Avenue");
        // The places still draw, and every street is drawn with its name.
        const auto calls = drawSample(*map, 25);
        EXPECT_TRUE(hasCall(calls, "addPoint", 0x2F01, u"Kest Fuel"));
        EXPECT_TRUE(hasCall(calls, "addLineObject", 6, u"Oak Avenue"));
    }
}

TEST(OsmSceneTest, TheBridgeIsDrawnAfterTheRoadsItJoins)
{
    // The bridge (layer 1) lies between the two other ways of Bridge Street, which come
    // before it in the file and share its end points.
    const int32_t x = degreesToUnits(11.5160);
    // Both ends share one longitude, so the bridge runs straight north and its ends differ in
    // latitude only.
    const int32_t y0 = degreesToUnits(48.1045), y1 = degreesToUnits(48.1057);
    for (uint32_t version : {16u, 19u}) {
        SCOPED_TRACE(version);
        auto map = openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(sampleOsm(), version)), drawingSections);
        ASSERT_TRUE(map);
        const auto calls = drawSample(*map, 25);
        // Drawn points need not equal the rounded degrees exactly, so 64 units of difference,
        // about a metre, still count as the same place.
        auto near = [](const gfx::MapPoint& p, int32_t px, int32_t py) {
            return std::abs(p.x - px) <= 64 && std::abs(p.y - py) <= 64;
        };
        int bridge = -1;
        std::vector<int> joined;
        for (size_t i = 0; i < calls.size(); ++i) {
            const auto& c = calls[i];
            if (c.entry != "addLineObject" || c.label != u"Bridge Street" || c.points.size() < 2)
                continue;
            // Either end of the line may come first, so both are compared with each bridge end.
            const bool atStart = near(c.points.front(), x, y0) || near(c.points.back(), x, y0);
            const bool atEnd = near(c.points.front(), x, y1) || near(c.points.back(), x, y1);
            // A line touching both ends is the bridge; one touching a single end is a neighbour.
            // Their indexes in the call list give the paint order, in which later lines lie on
            // top.
            if (atStart && atEnd)
                bridge = int(i);
            else if (atStart || atEnd)
                joined.push_back(int(i));
        }
        ASSERT_GE(bridge, 0);
        ASSERT_EQ(joined.size(), 2u);
        for (int i : joined)
            EXPECT_LT(i, bridge);
    }
}

// The command-line writer over an OSM file of more places than the type index's default
// record count holds (4,095) and enough names for the search index to spill to scratch
// files: the map is written, and each category's places are found there by type and name.
TEST(OsmSceneTest, AFileOfManyPlacesIsWrittenByTheCommandLineWriter)
{
    const std::string base = processTempPath("many-places");
    const uint32_t count = 6000;
    {
        std::ofstream osm(base + ".osm");
        osm << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
        // Places form rows of 100, one step of 0.0001 degrees apart. Place 4321 is in row 43,
        // column 21, at latitude 48.1043 and longitude 11.5021; its odd number makes it a fuel
        // station.
        for (uint32_t i = 0; i < count; ++i) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "<node id=\"%u\" lat=\"%.6f\" lon=\"%.6f\"><tag k=\"amenity\" v=\"%s\"/>"
                          "<tag k=\"name\" v=\"Place %u\"/></node>\n",
                          i + 1, 48.10 + 0.0001 * (i / 100), 11.50 + 0.0001 * (i % 100), i % 2 ? "fuel" : "parking", i);
            osm << line;
        }
        osm << "</osm>\n";
    }
    const std::string command = std::string(KESTRUN_MAPWRITER) + " osm '" + base + ".qm2' '" + base + ".osm' version=19";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(base + ".qm2", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes are in memory by now, so the files are removed before the remaining checks, any of
    // which may end the test early.
    std::remove((base + ".osm").c_str());
    std::remove((base + ".qm2").c_str());
    auto map = openBytes(bytes, drawingSections);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->hasTypeIndex());
    struct Case {
        uint32_t place;
        uint16_t type;
    };
    // Place 0 is even and so a car park, the other two are odd and so fuel stations. Place 4321
    // and the last one, 5999, lie beyond the default record count.
    for (const Case& c : {Case{0, 0x2F0B}, Case{4321, 0x2F01}, Case{5999, 0x2F01}}) {
        SCOPED_TRACE(c.place);
        ObjectTypeSet types;
        types.add(0, c.type);
        // The search radius of 3 has to single out one place, though neighbours are only about 7 m
        // away to the east and 11 m to the north.
        std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, degreesToUnits(11.50 + 0.0001 * (c.place % 100)),
            degreesToUnits(48.10 + 0.0001 * (c.place / 100)), 3.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        ASSERT_EQ(hits->count(), 1u);
        FoundObject object;
        ASSERT_TRUE(hits->item(0, object, 0xFFFF));
        const std::string number = std::to_string(c.place);
        // Decimal digits have the same codes in both character types, so copying them one by one
        // is enough.
        EXPECT_EQ(::text(object.name), u"Place " + std::u16string(number.begin(), number.end()));
    }
}

namespace {

// Degrees of a map unit count, printed exactly enough for the writer to round back to it.
std::string unitsToDegrees(int64_t units)
{
    char text[32];
    // The tenth decimal of a degree is about 0.0006 map units, far below the half unit at which
    // rounding would give another number.
    std::snprintf(text, sizeof text, "%.10f", double(units) * 180.0 / 1073741824.0);
    return text;
}

// A few streets and areas around one town, in map units, each chosen for what the middle
// level (precision 22: cells of 512 map units) must do with it.
struct LevelsTown {
    // The corner of a 22-bit cell; every coordinate below is an offset from it.
    int64_t x0 = 512 * (degreesToUnits(11.51) / 512);
    // The integer division cuts the remainder off: 286927676 units become 560405 x 512 =
    // 286927360. An offset divided by 512 therefore tells directly which cell a node falls in.
    int64_t y0 = 512 * (degreesToUnits(48.10) / 512);
    std::ostringstream osm;

    // The first offset goes to longitude and the second to latitude, although the XML lists
    // latitude first.
    void node(int id, int64_t dx, int64_t dy, const std::string& tags = "")
    {
        osm << "<node id=\"" << id << "\" lat=\"" << unitsToDegrees(y0 + dy) << "\" lon=\"" << unitsToDegrees(x0 + dx)
            << "\">" << tags << "</node>\n";
    }
    // Nodes are joined in the order given. An area must repeat its first node at the end, as the
    // building does with 30.
    void way(const std::vector<int>& refs, const std::string& tags)
    {
        osm << "<way id=\"" << ++ways << "\">";
        for (int r : refs)
            osm << "<nd ref=\"" << r << "\"/>";
        osm << tags << "</way>\n";
    }
    // The value is written as it stands, so it must not contain quotes, ampersands or angle
    // brackets.
    static std::string tag(const std::string& k, const std::string& v)
    {
        return "<tag k=\"" + k + "\" v=\"" + v + "\"/>";
    }
    // The last way id given out. It is raised before use, so ways count from 1, separately from
    // the nodes.
    int ways = 0;

    std::string xml()
    {
        // Drops whatever the stream held, so the result begins with the XML header.
        osm.str("");
        osm << "<?xml version=\"1.0\"?>\n<osm version=\"0.6\">\n";
        node(1, 3000, 3000, tag("place", "town") + tag("name", "Kestrel"));
        node(2, 9000, 3000, tag("place", "hamlet") + tag("name", "Nook"));
        node(3, 3300, 3300, tag("amenity", "fuel") + tag("name", "Kest Fuel") + tag("addr:street", "High Street") +
            tag("addr:housenumber", "4"));
        node(4, 3600, 3300, tag("amenity", "post_box"));
        // High Street and Mill Lane meet at node 11, off the 22-bit grid.
        node(10, 1000, 2000);
        // 4100 is 4 past 8 x 512 and 2100 is 52 past 4 x 512. Both streets have to move this node
        // to the same grid point or they would come apart.
        node(11, 4100, 2100);
        node(12, 4200, 6100);
        node(13, 6200, 6300);
        way({10, 11}, tag("highway", "residential") + tag("name", "High Street"));
        way({11, 12}, tag("highway", "residential") + tag("name", "Mill Lane"));
        way({12, 13}, tag("highway", "footway") + tag("name", "Park Path"));
        // The Stub is shorter than a 22-bit cell: Oak Avenue and Elm Row still meet without it.
        node(20, 8192 + 200, 8192 + 200);
        // Offsets 8392 and 8492 both lie in cell 16, which runs from 8192 to 8703, in x and in y.
        // The two ends of the Stub thus become one point.
        node(21, 8192 + 300, 8192 + 300);
        node(22, 12000, 9000);
        node(23, 6000, 11000);
        way({23, 20}, tag("highway", "residential") + tag("name", "Oak Avenue"));
        way({20, 21}, tag("highway", "service") + tag("name", "Stub"));
        way({21, 22}, tag("highway", "residential") + tag("name", "Elm Row"));
        // A building, a park, a lake, and a pond of two 22-bit points (it straddles a cell edge).
        node(30, 2000, 4000);
        node(31, 2400, 4000);
        node(32, 2400, 4400);
        node(33, 2000, 4400);
        way({30, 31, 32, 33, 30}, tag("building", "yes") + tag("addr:street", "High Street") +
            tag("addr:housenumber", "6"));
        node(40, 5000, 1000);
        node(41, 8000, 1200);
        node(42, 7600, 2600);
        // The corners fall in cells (9, 1), (15, 2) and (14, 5), so the park keeps three distinct
        // points at 22 bits.
        way({40, 41, 42, 40}, tag("leisure", "park") + tag("name", "Town Park"));
        node(50, 1000, 8000);
        node(51, 3000, 8200);
        node(52, 2000, 9800);
        way({50, 51, 52, 50}, tag("natural", "water") + tag("name", "Mill Pond"));
        // 10240 is 20 x 512. The left corners fall in column 19 and the right ones in column 20,
        // while all four share row 20, which leaves two points and no area.
        node(60, 10240 - 50, 10240 + 100);
        node(61, 10240 + 50, 10240 + 100);
        node(62, 10240 + 50, 10240 + 200);
        node(63, 10240 - 50, 10240 + 200);
        way({60, 61, 62, 63, 60}, tag("natural", "water") + tag("name", "Tiny Pond"));
        osm << "</osm>\n";
        return osm.str();
    }
};

// Returns the first call with the label, of whatever entry, or null. The pointer leads into the
// caller's vector and is valid only while that stays alive and unchanged.
const RecordingPainter::Call* findCall(const std::vector<RecordingPainter::Call>& calls, const std::u16string& label)
{
    for (const auto& c : calls)
        if (c.label == label)
            return &c;
    return nullptr;
}

}

TEST(OsmSceneTest, TheCompilersMiddleLevelKeepsWhatADriverNeedsAtDistrictScale)
{
    const std::string xml = LevelsTown().xml();
    // The last argument asks for the compiler's levels, which put a middle level between the
    // coarse and the fine one.
    auto map = openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml, 19, true)), drawingSections);
    ASSERT_TRUE(map);
    // Scale codes 22 and 23 are view levels 8 to 10.
    for (uint32_t scale : {22u, 23u}) {
        SCOPED_TRACE(scale);
        const auto calls = drawSample(*map, scale);
        for (const char16_t* kept : {u"Kestrel", u"High Street", u"Mill Lane", u"Oak Avenue", u"Elm Row", u"Town Park",
                 u"Mill Pond"})
            EXPECT_TRUE(findCall(calls, kept)) << ::utf8(os::String(kept));
        // The named point of interest stays; no hamlet, unnamed small point (the post box),
        // footway or building; the Stub and the pond shrink to nothing at this precision.
        EXPECT_TRUE(findCall(calls, u"Kest Fuel"));
        for (const char16_t* left : {u"Nook", u"Park Path", u"Stub", u"Tiny Pond"})
            EXPECT_FALSE(findCall(calls, left)) << ::utf8(os::String(left));
        for (const auto& c : calls) {
            // Any unnamed point fails here, so the post box needs no lookup by type.
            EXPECT_FALSE(c.entry == "addPoint" && c.label.empty()) << "an unnamed point of type " << c.type;
            EXPECT_FALSE(c.entry == "addArea" && c.type == 0x13);
            if (c.entry != "addArea" || c.type == 75)
                continue;
            std::vector<std::pair<int32_t, int32_t>> distinct;
            for (const auto& p : c.points)
                distinct.emplace_back(p.x, p.y);
            // std::unique removes only neighbouring duplicates, so the points must be sorted
            // first. Fewer than three different points would enclose nothing.
            std::sort(distinct.begin(), distinct.end());
            EXPECT_GE(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 3)
                << ::utf8(os::String(c.label.c_str()));
        }
        // Roads that share a node still meet, also across a road too short to be kept.
        for (const auto& [first, second] : std::vector<std::pair<std::u16string, std::u16string>>{
                 {u"High Street", u"Mill Lane"}, {u"Oak Avenue", u"Elm Row"}}) {
            const auto* a = findCall(calls, first);
            const auto* b = findCall(calls, second);
            // Ends the test here if a road is missing, because the lines below read through both
            // pointers.
            ASSERT_TRUE(a && b);
            ASSERT_FALSE(a->points.empty() || b->points.empty());
            // Compares the last point of the first road with the first point of the second, which
            // follows the node order in LevelsTown: High Street ends at node 11, where Mill Lane
            // begins. Oak Avenue ends at node 20 and Elm Row begins at 21, in the same cell.
            EXPECT_EQ(a->points.back().x, b->points.front().x) << ::utf8(os::String(first.c_str()));
            EXPECT_EQ(a->points.back().y, b->points.front().y) << ::utf8(os::String(first.c_str()));
        }
    }
    // From view level 11 on (code 21) the coarse level: the town, no residential streets.
    const auto coarse = drawSample(*map, 21);
    EXPECT_TRUE(findCall(coarse, u"Kestrel"));
    EXPECT_TRUE(findCall(coarse, u"Mill Pond"));
    EXPECT_FALSE(findCall(coarse, u"High Street"));
    EXPECT_FALSE(findCall(coarse, u"Tiny Pond"));
    // The post box is drawn at the fine level.
    const auto fine = drawSample(*map, 24);
    EXPECT_TRUE(std::any_of(fine.begin(), fine.end(), [](const auto& c) { return c.entry == "addPoint" && c.label.empty(); }));
}

TEST(OsmSceneTest, TheCompilersLevelsLeaveTheFineLevelAsItWas)
{
    for (const std::string& xml : {LevelsTown().xml(), sampleOsm()}) {
        const mapwriter::OwnMapScene two = mapwriter::osmScene(xml, 19);
        const mapwriter::OwnMapScene three = mapwriter::osmScene(xml, 19, true);
        ASSERT_EQ(three.objectLevels.size(), 3u);
        // The search and house indexes name the same fine-level objects.
        ASSERT_EQ(two.searchObjects.size(), three.searchObjects.size());
        // Compares objects by content, because the fine level has another index in each scene and
        // the positions of objects in it are not what the test is about.
        auto same = [](const mapwriter::SceneObject& a, const mapwriter::SceneObject& b) {
            return a.family == b.family && a.type == b.type && a.nameRef == b.nameRef && a.points == b.points &&
                a.texts == b.texts;
        };
        for (size_t i = 0; i < two.searchObjects.size(); ++i) {
            const auto& a = two.searchObjects[i];
            const auto& b = three.searchObjects[i];
            // The fine level is the last of three, index 2.
            EXPECT_EQ(b.level, 2u);
            // The at() calls throw on an index outside the level, so a wrong reference fails the
            // test instead of reading past the end.
            EXPECT_TRUE(same(two.objectLevels.at(a.level).objects.at(a.object),
                three.objectLevels.at(b.level).objects.at(b.object)));
        }
        ASSERT_EQ(two.houseIndex.streets.size(), three.houseIndex.streets.size());
        for (size_t s = 0; s < two.houseIndex.streets.size(); ++s) {
            const auto& a = two.houseIndex.streets[s].houses;
            const auto& b = three.houseIndex.streets[s].houses;
            ASSERT_EQ(a.size(), b.size());
            for (size_t h = 0; h < a.size(); ++h)
                EXPECT_TRUE(same(two.objectLevels.at(a[h].level).objects.at(a[h].index),
                    three.objectLevels.at(b[h].level).objects.at(b[h].index)));
        }
        // Street scales (codes 24 and up) draw the fine level, call for call.
        auto before = openBytes(mapwriter::buildOwnMap(two), drawingSections);
        auto after = openBytes(mapwriter::buildOwnMap(three), drawingSections);
        ASSERT_TRUE(before && after);
        for (uint32_t scale : {24u, 29u}) {
            SCOPED_TRACE(scale);
            const auto a = drawSample(*before, scale);
            const auto b = drawSample(*after, scale);
            // The loop below indexes both lists by the same number, so a difference in size has to
            // stop the test here.
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].entry, b[i].entry);
                EXPECT_EQ(a[i].type, b[i].type);
                EXPECT_EQ(a[i].label, b[i].label);
                EXPECT_EQ(a[i].points.size(), b[i].points.size());
                // The check on the point counts lets the test go on, so the loop stops at the
                // shorter of the two lists.
                for (size_t k = 0; k < a[i].points.size() && k < b[i].points.size(); ++k)
                    EXPECT_TRUE(a[i].points[k].x == b[i].points[k].x && a[i].points[k].y == b[i].points[k].y);
            }
        }
    }
    // The compiler's levels need a version above 16; asking for both raises an exception and
    // writes no scene.
    EXPECT_THROW(mapwriter::osmScene(sampleOsm(), 16, true), std::invalid_argument);
}

// What the benchmark and the frame set run: the command-line option writes the same map.
TEST(OsmSceneTest, TheCommandLineWriterTakesTheCompilersLevels)
{
    const std::string base = processTempPath("compiler-levels");
    const std::string xml = LevelsTown().xml();
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the writer opens it.
    std::ofstream(base + ".osm") << xml;
    struct Case {
        const char* options;
        int status;
    };
    // The first case names no version and must still give the version 19 map. The conflicting
    // version and the unknown level name must end with status 2.
    for (const Case& c : {Case{"levels=compiler", 0}, Case{"version=19 levels=compiler", 0},
             Case{"levels=compiler version=16", 2}, Case{"levels=fine", 2}}) {
        SCOPED_TRACE(c.options);
        // Removes the output of the case before, so that a run that writes nothing cannot pass
        // with an old file.
        std::remove((base + ".qm2").c_str());
        const std::string command =
            std::string(KESTRUN_MAPWRITER) + " osm '" + base + ".qm2' '" + base + ".osm' " + c.options + " 2>/dev/null";
        const int status = std::system(command.c_str());
        // std::system() returns a wait status, not the exit code. The code can be taken out only
        // if the process ended normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        if (c.status != 0)
            continue;
        std::ifstream in(base + ".qm2", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The whole file is compared byte for byte with a map built in this process from the same
        // XML.
        EXPECT_EQ(bytes, mapwriter::buildOwnMap(mapwriter::osmScene(xml, 19, true)));
    }
    std::remove((base + ".osm").c_str());
    std::remove((base + ".qm2").c_str());
}

// The first text breaks off inside a tag. The second is well formed but holds no objects, and it
// is refused with the same exception type.
TEST(OsmSceneTest, MalformedXmlIsRefused)
{
    EXPECT_THROW(mapwriter::osmScene("<osm><node id=\"1\"", 19), std::runtime_error);
    EXPECT_THROW(mapwriter::osmScene("<osm></osm>", 19), std::runtime_error);
}

}
