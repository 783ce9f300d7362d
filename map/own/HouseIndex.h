#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class BitReader;
class InputStream;
}

// The parameters of a house-number index: from the "QTAI" block of the map, or from the
// start of a stream a caller hands over.
struct HouseIndexParameters {
    bool present = false;
    uint32_t version = 0;
    uint32_t countBits = 0;
    uint32_t positionBits = 0;
    uint64_t positions[5] = {};
    // Field widths of the address ranges: group refs, group ref offsets, group ranges and
    // the six range fields (w0 .. w9).
    uint32_t widths[10] = {};
};

// Reads the "QTAI" block at the position; parameters without present when the tag differs.
HouseIndexParameters readHouseIndexBlock(os::InputStream& stream, uint64_t position);
// Reads the parameters at the start of a stream; the records follow at the returned
// byte offset (after the padding to a byte).
HouseIndexParameters readHouseIndexStreamParameters(os::InputStream& stream, uint64_t& recordsAt);

// An address range of a group: indexes of its first and last line point and the first
// and last numbers of each side (0: the side has none).
struct HouseRange {
    uint32_t startPoint = 0;
    uint32_t endPoint = 0;
    uint32_t leftFirst = 0;
    uint32_t leftLast = 0;
    uint32_t rightFirst = 0;
    uint32_t rightLast = 0;
};

// A house number placed on the street's line.
struct PlacedHouse {
    uint32_t number = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// The most numbers one range may place; ranges that would place more are skipped.
constexpr uint64_t maxHousesPerRange = 100000;

// Spreads the numbers of each range along its part of the line, sides interleaved when
// their numbers alternate, and sorts the result by number. cosine is the latitude cosine
// in Q15 that scales x distances.
void interpolateHouseNumbers(const os::Vector<gfx::Point>& line, const os::Vector<HouseRange>& ranges,
    int32_t cosine, os::Vector<PlacedHouse>& out);

// Whether count fields of the width still fit before the end of the stream.
bool houseFieldsFit(const os::BitReader& reader, os::InputStream& stream, uint64_t count, uint32_t width);
