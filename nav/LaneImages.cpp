/*
 * Gives each combination of lane arrows and route arrow a picture number, and finds the same
 * number from a picture's file name. laneImageIndex parses the name into a LaneRecord and sends it
 * through laneImageId, so both ways share one numbering.
 */
#include "nav/LaneImages.h"

#include "skin/images/ImageNameRegistry.h"

#include <bit>

namespace {

struct ArrowWord {
    const os::Char* word;
    uint8_t bit;
};

// In the order the route arrow is looked for after "_our".
const ArrowWord arrowWords[] = {
    {u"utl", 64}, {u"left", 32}, {u"kl", 16}, {u"straight", 8}, {u"kr", 4}, {u"right", 2}, {u"utr", 1},
};

}

int32_t laneImageId(const LaneRecord& lane, bool withArrow)
{
    // The 128 arrow sets with eight ids each fill 0 to 1023, so the no-route pictures begin at
    // 1024.
    if (lane.route & LaneRecord::noRouteBit)
        return int32_t(laneImageBase + 1024 + (lane.arrows & 0x7F));
    // Arrows 40 with route 8 give 40 x 8 + 4 = 324; without a route arrow the bit length is 0, the
    // plain picture.
    uint32_t arrow = withArrow ? uint32_t(std::bit_width(unsigned(lane.route & 0x7F))) : 0;
    return int32_t(laneImageBase + uint32_t(lane.arrows & 0x7F) * 8 + arrow);
}

bool parseLaneImageName(LaneRecord& lane, const os::String& fileName)
{
    os::String name = fileName;
    name.toLower();
    lane = LaneRecord();
    // The whole name is searched, so the word after "_our" also counts among the lane's arrows.
    for (const ArrowWord& arrow : arrowWords) {
        if (name.find(os::String(arrow.word)) != os::npos)
            lane.arrows |= arrow.bit;
    }
    if (lane.arrows == 0)
        return false;
    uint32_t our = name.find(os::String(u"_our"));
    if (our != os::npos) {
        // The first match in table order wins, not the first in the name.
        for (const ArrowWord& arrow : arrowWords) {
            if (name.find(os::String(arrow.word), our + 4) != os::npos) {
                lane.route = arrow.bit;
                return true;
            }
        }
        return false;
    }
    if (name.find(os::String(u"_noroute")) != os::npos)
        lane.route = LaneRecord::noRouteBit;
    return true;
}

bool LaneImageNames::laneImageIndex(const os::String& fileName, uint32_t& index) const
{
    LaneRecord lane;
    if (!parseLaneImageName(lane, fileName))
        return false;
    uint32_t offset = uint32_t(laneImageId(lane, true)) - laneImageBase;
    if (offset >= laneImageCount)
        return false;
    index = offset;
    return true;
}
