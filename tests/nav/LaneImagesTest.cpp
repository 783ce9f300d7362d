/*
 * Checks the two ways a lane picture is identified, by file name and by number. The cases first
 * read names into a LaneRecord, then turn records into ids with laneImageId, and last run whole
 * names through LaneImageNames. A record holds one bit per arrow, from 64 for "utl" down to 1 for
 * "utr", and 0x80 in the route stands for "_noroute".
 */
#include "nav/LaneImages.h"

#include "skin/images/ImageNameRegistry.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LaneImagesTest, FileNamesReadIntoLaneRecords)
{
    struct Case {
        const char16_t* name;
        bool parsed;
        uint8_t arrows;
        uint8_t route;
    };
    const Case cases[] = {
        {u"mb_lanes_leftstraight_ourstraight.png", true, 32 | 8, 8},
        {u"mb_lanes_leftstraight_noroute.png", true, 32 | 8, 0x80},
        {u"mb_lanes_leftstraight.png", true, 32 | 8, 0},
        {u"MB_LANES_UTL_OURUTL.PNG", true, 64, 64},
        {u"mb_lanes_klkr_our.png", false, 0, 0},
        {u"mb_lanes_kl_our.png", false, 0, 0},
        {u"mb_lanes_nothing.png", false, 0, 0},
        // Several arrows after "_our": the first in utl-to-utr order is the route's.
        {u"mb_lanes_rightutr_ourutrright.png", true, 2 | 1, 2},
        // "_our" wins over "_noroute".
        {u"mb_lanes_straight_ourstraight_noroute.png", true, 8, 8},
    };
    for (const Case& c : cases) {
        LaneRecord lane;
        // No row expects 0xFF, so a parse that left the old arrows in place or only added bits to
        // them would fail.
        lane.arrows = 0xFF;
        bool parsed = parseLaneImageName(lane, os::String(c.name));
        EXPECT_EQ(parsed, c.parsed) << "case " << (&c - cases);
        // For a rejected name the record is not looked at, so the zeros in those rows are mere
        // fillers.
        if (parsed) {
            EXPECT_EQ(lane.arrows, c.arrows);
            EXPECT_EQ(lane.route, c.route);
        }
    }
}

TEST(LaneImagesTest, IdsOfPlainArrowAndNoRoutePictures)
{
    struct Case {
        LaneRecord lane;
        bool withArrow;
        uint32_t offset;
    };
    // With a route the offset is arrows * 8 plus the route bit's position counted from 1: arrows 8
    // with route 8 give 64 + 4. Several route bits count as the highest, so 32 | 8 adds 6. Without
    // a route it is 1024 plus the arrows, whatever withArrow says: 1024 + 8 = 1032.
    const Case cases[] = {
        {{8, 8}, true, 64 + 4},     {{8, 8}, false, 64},          {{8, 0x80}, true, 1032}, {{8, 0x80}, false, 1032},
        {{1, 1}, true, 8 + 1},      {{1, 1}, false, 8},           {{127, 64}, true, 1023}, {{127, 0x80}, true, 1151},
        {{32 | 8, 0}, true, 40 * 8}, {{32 | 8, 32 | 8}, true, 40 * 8 + 6},
        // Bit 7 of the arrows is no arrow: it never moves an id out of its block.
        {{0x80 | 8, 0x80}, true, 1032}, {{0xFF, 0x80}, false, 1151}, {{0x80 | 8, 8}, true, 64 + 4},
        {{0x80, 0}, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(laneImageId(c.lane, c.withArrow), int32_t(laneImageBase + c.offset))
            << int(c.lane.arrows) << " " << int(c.lane.route);
}

TEST(LaneImagesTest, EveryPictureNameHasAnIdOfItsOwn)
{
    // Each arrow set with each route arrow, without one and without a route.
    const char16_t* const words[] = {u"utl", u"left", u"kl", u"straight", u"kr", u"right", u"utr"};
    LaneImageNames naming;
    std::set<uint32_t> indices;
    uint32_t names = 0;
    // Starts at 1 because a name without an arrow word does not parse.
    for (uint32_t set = 1; set < 128; ++set) {
        os::String base(u"mb_lanes_");
        for (uint32_t w = 0; w < 7; ++w) {
            // The words run from the highest bit down, so set 40 (32 | 8) gives "leftstraight"
            // and, with its two "_our" forms, four names.
            if (set & (64u >> w))
                base.append(os::String(words[w]));
        }
        std::vector<os::String> forms = {os::String::concat(base, os::String(u".png")),
                                         os::String::concat(base, os::String(u"_noroute.png"))};
        for (uint32_t w = 0; w < 7; ++w) {
            if (set & (64u >> w))
                forms.push_back(os::String::concat(os::String::concat(base, os::String(u"_our")),
                                                   os::String::concat(os::String(words[w]), os::String(u".png"))));
        }
        for (const os::String& form : forms) {
            uint32_t index = 0;
            ASSERT_TRUE(naming.laneImageIndex(form, index));
            EXPECT_LT(index, laneImageCount);
            indices.insert(index);
            ++names;
        }
    }
    // Two names sharing an index would leave the set smaller than the count.
    EXPECT_EQ(indices.size(), names);
}

}
