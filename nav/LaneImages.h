#pragma once

#include "os/core/String.h"
#include "skin/package/LaneImageNaming.h"

#include <cstdint>

// The arrows of one lane and the direction the route takes from it. Arrow bits: 64 U-turn
// left, 32 left, 16 keep left, 8 straight, 4 keep right, 2 right, 1 U-turn right.
struct LaneRecord {
    uint8_t arrows = 0;
    // Bits 0-6: the route's arrow; bit 7: no route is active.
    uint8_t route = 0;

    static constexpr uint8_t noRouteBit = 0x80;
};

// The picture id of a lane picture: eight ids for each set of arrows (the plain picture,
// then one per route arrow by its bit length), and after them one id per arrow set of the
// no-route pictures.
int32_t laneImageId(const LaneRecord& lane, bool withArrow);

// Reads a lane picture's file name ("mb_lanes_leftstraight_ourstraight.png") into the
// record; false when the name holds no arrow word, or no arrow word after "_our".
bool parseLaneImageName(LaneRecord& lane, const os::String& fileName);

// The lane pictures' naming for the skin package.
class LaneImageNames : public LaneImageNaming {
public:
    bool laneImageIndex(const os::String& fileName, uint32_t& index) const override;
};
