#pragma once

#include <cstdint>

// A decoded road geometry record: one stretch of road between two nodes and the one or two road
// elements (directed links) along it.
struct RoadGeometry {
    uint32_t offset = 0;
    uint32_t nameRef = 0xFFFFFFFF;
    uint32_t extra = 0;
    uint16_t type = 0;
    uint8_t roadClass = 0;
    uint8_t oneWay = 0;
    // 1: the points are in stored order; 0 in the reversed visit of a walk.
    uint8_t forward = 1;
    uint8_t oneWayCopy = 0;
    uint32_t pointCount = 0;
    uint32_t forwardLink = 0xFFFFFFFF;
    uint32_t backwardLink = 0xFFFFFFFF;
};
