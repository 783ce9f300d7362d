#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>

// The record of one map object found on the map or returned by a search, as the object
// information screens show it. Positions are byte or bit positions in the map file.
class FoundObject {
public:
    static constexpr uint32_t nameCapacity = 64;

    enum Detail : uint32_t { detailStreet = 0, detailPlace = 1, detailAddress = 2, detailOther = 3 };

    os::String name;
    os::String displayName;
    os::String details[4];
    os::String mapName;
    uint32_t nameRef = 0xFFFFFFFF;
    // The record position and the locator word after it (0 without a map locator).
    uint32_t objectId = 0;
    uint32_t locator = 0;
    // Bit position of the text block; 0 when the record has none.
    uint64_t extraPosition = 0;
    // The geometry: bit position of the points, their count, the level shift and the first
    // point in level units.
    uint64_t pointsPosition = 0;
    uint32_t pointCount = 0;
    uint8_t pointShift = 0;
    gfx::Point firstPoint;
    // Where the records after this one start (labelled followers), their offset widths,
    // the cell origin and the block end.
    uint64_t followerPosition = 0;
    uint8_t followerWidthX = 0;
    uint8_t followerWidthY = 0;
    gfx::Point followerOrigin;
    uint64_t followerEnd = 0;
    gfx::Point labelPoint;
    gfx::Point nearestPoint;
    gfx::Point anchorPoint;
    uint16_t type = 0;
    uint8_t levelShift = 0;
    uint8_t precision = 0;
    // 0 point, 1 line, 2 area, 3 parallelogram.
    uint8_t kind = 0;
    uint8_t lineFlag = 0;
    uint32_t flags = 0;
};
