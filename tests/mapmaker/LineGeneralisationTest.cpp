// The map maker's coarse levels: ways of one road joined at the nodes where exactly two of
// them meet, lines simplified to a level's resolution (the painter's Douglas-Peucker, tested
// against shapely in tests/gfx), the road classes each coarse level
// keeps and the short dangling lines it leaves off, on a scene made from a small OSM extract.

#include "LineGeneralisation.h"
#include "MapMaker.h"
#include "OsmScene.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace linegeneralisation {

using mapwriter::joinLines;
using mapwriter::JoinableLine;
using mapwriter::LineChain;

TEST(LineGeneralisationTest, WaysJoinOnlyWhereTwoOfOneKeyMeetAndOneWaysKeepTheirDirection)
{
    struct Case {
        const char* what;
        std::vector<JoinableLine> lines;
        std::vector<LineChain> expected;
    };
    const Case cases[] = {
        {"three ways end to end", {{1, 10, 11}, {1, 11, 12}, {1, 12, 13}}, {{{0, false}, {1, false}, {2, false}}}},
        {"a way drawn the other way is reversed", {{1, 10, 11}, {1, 12, 11}}, {{{0, false}, {1, true}}}},
        {"a later way before the first", {{1, 11, 12}, {1, 10, 11}}, {{{1, false}, {0, false}}}},
        {"another key is not joined", {{1, 10, 11}, {2, 11, 12}}, {{{0, false}}, {{1, false}}}},
        {"three ends at one node stay ends",
            {{1, 10, 11}, {1, 11, 12}, {1, 11, 13}}, {{{0, false}}, {{1, false}}, {{2, false}}}},
        {"a third way of another key does not count", {{1, 10, 11}, {1, 11, 12}, {2, 11, 13}},
            {{{0, false}, {1, false}}, {{2, false}}}},
        {"one-ways in one direction join", {{1, 10, 11, true}, {1, 11, 12, true}}, {{{0, false}, {1, false}}}},
        {"one-ways that meet head on do not", {{1, 10, 11, true}, {1, 12, 11, true}}, {{{0, false}}, {{1, false}}}},
        {"one-ways that leave one node do not", {{1, 11, 10, true}, {1, 11, 12, true}},
            {{{0, false}}, {{1, false}}}},
        {"a closed way stays alone", {{1, 10, 10}, {1, 10, 11}}, {{{0, false}}, {{1, false}}}},
        {"two ways making a ring join once", {{1, 10, 11}, {1, 11, 10}}, {{{0, false}, {1, false}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinLines(c.lines), c.expected) << c.what;
}

// Rows of roads 2 km apart, three ways a row (one name a row), in the classes given; every
// other node 1 m off the row's line.
std::string gridExtract(const std::vector<std::string>& rowKinds)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?><osm version=\"0.6\">";
    int64_t id = 1;
    for (size_t r = 0; r < rowKinds.size(); ++r)
        for (int c = 0; c <= 30; ++c)
            xml << "<node id=\"" << id++ << "\" lat=\"" << 48.0 + 0.02 * double(r) + ((c % 2) ? 0.00001 : 0.0)
                << "\" lon=\"" << 11.0 + 0.002 * c << "\"/>";
    int64_t way = 1000;
    for (size_t r = 0; r < rowKinds.size(); ++r)
        for (int part = 0; part < 3; ++part) {
            xml << "<way id=\"" << way++ << "\">";
            for (int c = part * 10; c <= part * 10 + 10; ++c)
                xml << "<nd ref=\"" << 1 + int64_t(r) * 31 + c << "\"/>";
            xml << "<tag k=\"highway\" v=\"" << rowKinds[r] << "\"/><tag k=\"name\" v=\"Row " << r << "\"/></way>";
        }
    // A short primary road by itself 2 km north of the rows (150 m), and a short one beside
    // the primary row on two of its nodes.
    const double stubLat = 48.0 + 0.02 * double(rowKinds.size());
    xml << "<node id=\"900\" lat=\"" << stubLat << "\" lon=\"11.0\"/><node id=\"901\" lat=\"" << stubLat
        << "\" lon=\"11.002\"/>";
    xml << "<way id=\"2000\"><nd ref=\"900\"/><nd ref=\"901\"/><tag k=\"highway\" v=\"primary\"/>"
           "<tag k=\"name\" v=\"Stub\"/></way>";
    xml << "<way id=\"2001\"><nd ref=\"" << 2 * 31 + 6 << "\"/><nd ref=\"" << 2 * 31 + 7
        << "\"/><tag k=\"highway\" v=\"primary\"/><tag k=\"name\" v=\"Spur\"/></way>";
    xml << "</osm>";
    return xml.str();
}

TEST(LineGeneralisationTest, CoarserLevelsKeepFewerClassesOneJoinedLineARoadAndNoShortStubs)
{
    const std::vector<std::string> kinds = {"motorway", "trunk", "primary", "secondary", "tertiary", "residential"};
    mapwriter::OsmSceneOptions options;
    options.version = 18;
    options.compilerLevels = true;
    options.fullDrawing = true;
    const mapwriter::OwnMapScene scene = mapwriter::osmScene(mapwriter::parseOsmXml(gridExtract(kinds)), options);
    // Three coarse levels, the middle and the fine one, read from rising scale codes.
    ASSERT_EQ(scene.objectLevels.size(), 5u);
    for (size_t l = 1; l < scene.objectLevels.size(); ++l)
        EXPECT_LT(scene.objectLevels[l - 1].threshold, scene.objectLevels[l].threshold);
    // The road types (motorway 1 to tertiary 5, residential 6) and line counts of a level.
    auto lines = [&](size_t level) {
        std::multiset<uint16_t> types;
        for (const mapwriter::SceneObject& o : scene.objectLevels[level].objects)
            if (o.family == 1) {
                types.insert(o.type);
                // A row's 31 nodes lie on one straight line but for 1 m steps: two points.
                if (level < 3) {
                    EXPECT_EQ(o.points.size(), 2u) << "level " << level;
                }
            }
        return types;
    };
    // The rows, one line each, and the spur, which meets the primary row at both ends; the
    // stub, 150 m by itself, only where that is more than four pixels (the district level
    // read at 20 m a pixel).
    EXPECT_EQ(lines(0), (std::multiset<uint16_t>{1, 2, 3, 3}));
    EXPECT_EQ(lines(1), (std::multiset<uint16_t>{1, 2, 3, 3, 4}));
    EXPECT_EQ(lines(2), (std::multiset<uint16_t>{1, 2, 3, 3, 3, 4, 5}));
    // The middle and the fine level keep every way as it is, residential roads too.
    EXPECT_EQ(lines(3).size(), 3 * kinds.size() + 2);
    EXPECT_EQ(lines(4).size(), 3 * kinds.size() + 2);
}

}
