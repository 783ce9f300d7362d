#include "ObjectMapFixture.h"

#include "OsmScene.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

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

TEST(OsmSceneTest, MalformedXmlIsRefused)
{
    EXPECT_THROW(mapwriter::osmScene("<osm><node id=\"1\"", 19), std::runtime_error);
    EXPECT_THROW(mapwriter::osmScene("<osm></osm>", 19), std::runtime_error);
}

}
