#include "nav/LaneModel.h"

#include "map/MapMetrics.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The lanes of a junction as connection angles per lane (key = lane * 10 + index, keys
// shared when the angle repeats in another lane) and the results.
TEST(LaneModelTest, ArrowsOfLanesFromTheirConnections)
{
    struct Case {
        std::string name;
        std::vector<std::vector<float>> lanes;
        // The angle of the connection the route takes (none: NaN).
        float route;
        bool noRoute;
        std::vector<uint8_t> arrows;
        std::vector<uint8_t> routes;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // -3 and +4 both lie within 10 degrees and 4 - 3 < 10: no straightening, so +4
        // stays straight rather than becoming keep right (4 + 3 = 7).
        {"-3 and +4 are kept", {{-3}, {4}}, 4, false, {8, 8}, {0, 8}},
        // One connection near straight: it becomes the reference, 40 turns into 48 (right).
        {"the only near-straight connection straightens the others", {{-8}, {40}}, 40, false, {8, 2}, {0, 2}},
        {"keep left and right without straight: keep left becomes straight", {{-20, 60}}, -20, false, {8 | 2},
            {8}},
        {"keep left, straight and keep right: the keeps become turns", {{-20, 30, 0}}, 30, false,
            {32 | 8 | 2}, {2}},
        {"keep left alone stays", {{-20}}, -20, false, {16}, {16}},
        // The route arrow is kept beside bit 7; the picture name shows only "_noroute".
        {"no route: bit 7 set", {{-90}, {0}}, 0, true, {32, 8}, {0x80, 0x88}},
        {"U-turns and sharp turns", {{-170, -120}, {160, 130}}, none, false, {64 | 32, 1 | 2}, {0, 0}},
        {"nine lanes: the ninth is ignored", {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {90}}, none, false,
            {8, 8, 8, 8, 8, 8, 8, 8}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        LaneModel model;
        model.reset();
        for (uint32_t lane = 0; lane < c.lanes.size(); ++lane)
            for (float angle : c.lanes[lane]) {
                const uint32_t key = uint32_t(int32_t(angle) + 1000);
                model.addConnection(lane, key, angle);
                if (angle == c.route)
                    model.markOnRoute(key);
            }
        model.markOnRoute(123456);
        model.computeLanes(c.noRoute);
        ASSERT_EQ(model.laneCount(), c.arrows.size()) << c.name;
        for (uint32_t i = 0; i < c.arrows.size(); ++i) {
            EXPECT_EQ(model.lane(i).arrows, c.arrows[i]) << c.name << " lane " << i;
            EXPECT_EQ(model.lane(i).route, c.routes[i]) << c.name << " lane " << i;
        }
    }
}

TEST(LaneModelTest, ResetAndApproachDistance)
{
    LaneModel model;
    model.addConnection(0, 1, 0);
    model.computeLanes(false);
    model.reset();
    EXPECT_EQ(model.laneCount(), 0u);
    EXPECT_EQ(model.connection(1), nullptr);
    EXPECT_EQ(model.lane(0).arrows, 0);
    const int32_t step = MapMetrics::metresToMapUnits(100);
    model.setApproach({{0, 0, 300}, {step, 0, 200}, {2 * step, 0, 100}});
    EXPECT_EQ(model.totalDistance(), 300);
    EXPECT_EQ(model.distance(), 300);
    model.updateDistance({step + step / 2, 0}, {2 * step, 0});
    EXPECT_NEAR(model.distance(), 150, 1);
    // The first item is never matched; an unknown point gives 0.
    model.updateDistance({0, 0}, {0, 0});
    EXPECT_EQ(model.distance(), 0);
}

TEST(LaneModelTest, PictureNamesReadBackIntoTheirRecords)
{
    struct Case {
        LaneRecord lane;
        bool withRoute;
        const char* name;
    };
    const Case cases[] = {
        {{32 | 8, 8}, true, "mb_lanes_leftstraight_ourstraight.png"},
        {{32 | 8, 0x80}, true, "mb_lanes_leftstraight_noroute.png"},
        {{32 | 8, 8}, false, "mb_lanes_leftstraight.png"},
        {{32 | 8, 0}, true, "mb_lanes_leftstraight.png"},
        {{127, 64}, true, "mb_lanes_utlleftklstraightkrrightutr_ourutl.png"},
        // Several route bits name no arrow after "_our".
        {{32 | 8, 32 | 8}, true, "mb_lanes_leftstraight_our.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(lanePictureName(c.lane, c.withRoute)), std::string(c.name)) << c.name;
    // Every record with one route arrow, none or no route gives a name that parses back.
    for (uint32_t arrows = 1; arrows < 128; ++arrows)
        for (uint32_t route = 0; route <= 0x80; route = route == 0 ? 1 : route << 1) {
            if (route != 0 && route != 0x80 && !(arrows & route))
                continue;
            const LaneRecord lane{uint8_t(arrows), uint8_t(route)};
            const os::String name = lanePictureName(lane, true);
            LaneRecord back;
            ASSERT_TRUE(parseLaneImageName(back, name)) << utf8(name);
            EXPECT_EQ(back.arrows, lane.arrows) << utf8(name);
            EXPECT_EQ(back.route, lane.route) << utf8(name);
            EXPECT_EQ(laneImageId(back, true), laneImageId(lane, true));
        }
}

// The lane pictures of the built-in skin (every "mb_lanes_" picture but the bar's parts) as
// unzip lists them.
std::vector<std::string> builtInLanePictures()
{
    std::vector<std::string> names;
    const std::string command = std::string("unzip -Z1 '") + KESTRUN_BUILT_IN_SKIN + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        if (name.rfind("mb_lanes_", 0) == 0 && name.rfind("mb_lanes_bg", 0) != 0
            && name.rfind("mb_lanes_progress", 0) != 0)
            names.push_back(name);
    }
    return names;
}

TEST(LaneModelTest, EveryBuiltInSkinLanePictureParsesAndNamesItselfBack)
{
    const std::vector<std::string> names = builtInLanePictures();
    ASSERT_FALSE(names.empty()) << KESTRUN_BUILT_IN_SKIN;
    for (const std::string& name : names) {
        os::String text;
        for (char c : name)
            text.append(os::Char(c));
        LaneRecord lane;
        ASSERT_TRUE(parseLaneImageName(lane, text)) << name;
        EXPECT_EQ(utf8(lanePictureName(lane, true)), name);
    }
}

}

