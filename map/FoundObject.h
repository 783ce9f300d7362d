#pragma once

#include "gfx/geometry/Point.h"
#include "map/LocalizedText.h"
#include "os/core/String.h"

#include <cstdint>

// The description of one map object as the map readers fill it for the object screens and
// the search results. Copying copies every field.
class FoundObject {
public:
    // Names hold at most this many characters.
    static constexpr uint32_t maxNameLength = 64;

    FoundObject() = default;
    FoundObject(const FoundObject& other) = default;
    FoundObject& operator=(const FoundObject& other) = default;
    ~FoundObject() = default;

    os::String name;
    os::String displayName;
    // The address text (it may begin with the name and a comma), a short text, and the
    // street and house parts of the address.
    os::String text;
    os::String shortText;
    os::String street;
    os::String house;
    // The name in every language the map has.
    LocalizedText names;
    // Street, place, address and one more detail text.
    os::String details[4];
    os::String mapFileName;
    uint32_t nameRef = 0;
    // The record's position in the map data.
    uint32_t objectId = 0;
    // The map's locator of the record; 0 when it has none.
    uint32_t locator = 0;
    uint32_t extraFieldsPosition = 0;

    // Geometry: bit position of the points, their count, the coordinate shift, the first point.
    uint32_t pointsBitPosition = 0;
    uint32_t pointCount = 0;
    uint32_t coordinateShift = 0;
    gfx::Point firstPoint;

    // The text block: byte position (0 when none) and bit offset.
    uint32_t textBytePosition = 0;
    uint32_t textBitOffset = 0;

    // The labelled points that follow the record: where they start, the offset widths,
    // the cell origin and the end of the block.
    uint32_t followerStart = 0;
    uint32_t followerWidthX = 0;
    uint32_t followerWidthY = 0;
    gfx::Point followerOrigin;
    uint32_t followerEnd = 0;

    gfx::Point labelPoint;
    gfx::Point nearestPoint;
    gfx::Point anchorPoint;
    // The reference behind anchorPoint, to decode its record again: the reference, the bound
    // below which references are valid, the level's origin and the coordinate widths (x bits
    // x 64 + y bits); all 0 without a reference.
    struct ReferenceData {
        uint32_t reference = 0;
        uint32_t bound = 0;
        int32_t originX = 0;
        int32_t originY = 0;
        uint16_t widths = 0;
    } refData;
    uint16_t type = 0;
    uint8_t levelShift = 0;
    uint8_t precision = 0;
    // 0 point, 1 line, 2 area, 3 parallelogram.
    uint8_t kind = 0;
    uint8_t lineFlag = 0;
    uint32_t flags = 0;
};
