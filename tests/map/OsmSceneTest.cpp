#include "ObjectMapFixture.h"

#include "OsmScene.h"
#include "map/FoundObject.h"
#include "map/ObjectHitList.h"
#include "map/own/ObjectTextList.h"
#include "support/Text.h"
#include "map/layered/ObjectTypeSet.h"

#include "support/TempPath.h"

#include <gtest/gtest.h>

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

namespace maptest {
namespace {

std::string sampleOsm()
{
    std::ifstream in(KESTRUN_SAMPLE_OSM, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
        const int32_t x = int32_t(std::llround(11.510 * 1073741824.0 / 180.0));
        const int32_t y = int32_t(std::llround(48.106 * 1073741824.0 / 180.0));
        std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, x, y, 30.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        EXPECT_EQ(hits->count(), 1u);
    }
    EXPECT_EQ(passOrdered(calls[0]), passOrdered(calls[1]));
}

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
    for (uint32_t version : {16u, 19u}) {
        SCOPED_TRACE(version);
        auto map = openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(xml, version)), drawingSections);
        ASSERT_TRUE(map);
        for (const Place& p : places) {
            SCOPED_TRACE(::utf8(os::String(p.name)));
            ObjectTypeSet types;
            types.add(0, p.type);
            std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, degreesToUnits(p.lon),
                degreesToUnits(p.lat), 30.0f, types, nullptr, nullptr));
            ASSERT_TRUE(hits);
            ASSERT_EQ(hits->count(), 1u);
            FoundObject object;
            ASSERT_TRUE(hits->item(0, object, 0xFFFF));
            EXPECT_EQ(::text(object.name), std::u16string(p.name));
            EXPECT_EQ(::text(object.details[0]), std::u16string(p.street));
            std::unique_ptr<ObjectTextList> texts(hits->itemTexts(object));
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
    const int32_t y0 = degreesToUnits(48.1045), y1 = degreesToUnits(48.1062);
    for (uint32_t version : {16u, 19u}) {
        SCOPED_TRACE(version);
        auto map = openBytes(mapwriter::buildOwnMap(mapwriter::osmScene(sampleOsm(), version)), drawingSections);
        ASSERT_TRUE(map);
        const auto calls = drawSample(*map, 25);
        auto near = [](const gfx::MapPoint& p, int32_t px, int32_t py) {
            return std::abs(p.x - px) <= 64 && std::abs(p.y - py) <= 64;
        };
        int bridge = -1;
        std::vector<int> joined;
        for (size_t i = 0; i < calls.size(); ++i) {
            const auto& c = calls[i];
            if (c.entry != "addLineObject" || c.label != u"Bridge Street" || c.points.size() < 2)
                continue;
            const bool atStart = near(c.points.front(), x, y0) || near(c.points.back(), x, y0);
            const bool atEnd = near(c.points.front(), x, y1) || near(c.points.back(), x, y1);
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
    std::remove((base + ".osm").c_str());
    std::remove((base + ".qm2").c_str());
    auto map = openBytes(bytes, drawingSections);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->hasTypeIndex());
    struct Case {
        uint32_t place;
        uint16_t type;
    };
    for (const Case& c : {Case{0, 0x2F0B}, Case{4321, 0x2F01}, Case{5999, 0x2F01}}) {
        SCOPED_TRACE(c.place);
        ObjectTypeSet types;
        types.add(0, c.type);
        std::unique_ptr<ObjectHitList> hits(map->findObjectsNear(25, false, degreesToUnits(11.50 + 0.0001 * (c.place % 100)),
            degreesToUnits(48.10 + 0.0001 * (c.place / 100)), 3.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        ASSERT_EQ(hits->count(), 1u);
        FoundObject object;
        ASSERT_TRUE(hits->item(0, object, 0xFFFF));
        const std::string number = std::to_string(c.place);
        EXPECT_EQ(::text(object.name), u"Place " + std::u16string(number.begin(), number.end()));
    }
}

TEST(OsmSceneTest, MalformedXmlIsRefused)
{
    EXPECT_THROW(mapwriter::osmScene("<osm><node id=\"1\"", 19), std::runtime_error);
    EXPECT_THROW(mapwriter::osmScene("<osm></osm>", 19), std::runtime_error);
}

}
