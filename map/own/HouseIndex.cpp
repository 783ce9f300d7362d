/*
 * Reads the parameters of a house number index and places house numbers along road lines. The
 * parameters come either from a tagged block at a given position or from the start of a stream.
 * houseFieldsFit lets a caller check a count of fields against the stream's end before reading
 * them. interpolateHouseNumbers measures each range of line points, spreads the left and right
 * numbers over that length and finally sorts the whole output by number.
 */
#include "map/own/HouseIndex.h"

#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// "QTAI", first character in the low byte.
constexpr uint32_t houseIndexTag = 0x49415451;

void readWidths(os::BitReader& reader, HouseIndexParameters& out)
{
    for (uint32_t& w : out.widths)
        w = reader.read(5);
}

// Length with x scaled by cosine / 32768 first: dx 300, dy 200 and cosine 16384 give sides of 150
// and 200, so 250.
int64_t segmentLength(const gfx::Point& a, const gfx::Point& b, int32_t cosine)
{
    const int64_t dx = int64_t(b.x) - a.x;
    const int64_t dy = int64_t(b.y) - a.y;
    // Coordinates differ by less than 2^32; halve both until each fits the 32-bit helpers.
    int64_t x = dx;
    int64_t y = dy;
    uint32_t shift = 0;
    while (x > INT32_MAX || x < -INT32_MAX || y > INT32_MAX || y < -INT32_MAX) {
        x /= 2;
        y /= 2;
        ++shift;
    }
    const int32_t scaled = os::mulDiv(int32_t(x), cosine, 32768);
    return int64_t(os::hypot(scaled, int32_t(y))) << shift;
}

// a * b / c without overflow of the product.
int64_t scaleBy(int64_t a, int64_t b, int64_t c)
{
    return int64_t(static_cast<__int128>(a) * b / c);
}

struct HouseSide {
    int64_t first = 0;
    int64_t last = 0;
    int64_t step = 2;
    int64_t number = 0;
    int64_t start = 0;
    int64_t position = 0;
    bool finished = false;
};

// Raises the smaller end by one when the parities differ, so that steps of 2 hit last exactly,
// which is what ends a side: 1 to 6 becomes 2 to 6, and 6 to 1 becomes 6 to 2.
void evenOut(int64_t& first, int64_t& last)
{
    if (((first ^ last) & 1) == 0)
        return;
    if (first < last)
        ++first;
    else
        ++last;
}

}

HouseIndexParameters readHouseIndexBlock(os::InputStream& stream, uint64_t position)
{
    HouseIndexParameters out;
    // Tag, three 5-bit fields, up to five 31-bit positions and ten widths.
    if (position == 0 || position > 0xFFFFFFFFu || position + 4 > stream.size())
        return out;
    os::BitReader reader(stream, uint32_t(position), 0);
    if (reader.read(32) != houseIndexTag)
        return out;
    out.version = reader.read(5);
    out.countBits = reader.read(5);
    out.positionBits = reader.read(5);
    for (uint64_t& p : out.positions) {
        const uint64_t back = reader.read(out.positionBits);
        // Positions are stored as distances back from the tag: a block at 5000 and a distance of
        // 1200 give 3800. A distance reaching before the stream's start gives 0.
        p = back <= position ? position - back : 0;
    }
    readWidths(reader, out);
    out.present = true;
    return out;
}

HouseIndexParameters readHouseIndexStreamParameters(os::InputStream& stream, uint64_t& recordsAt)
{
    HouseIndexParameters out;
    os::BitReader reader(stream, 0, 0);
    out.version = reader.read(5);
    out.countBits = reader.read(5);
    readWidths(reader, out);
    recordsAt = reader.bytePosition();
    out.present = true;
    return out;
}

bool houseFieldsFit(const os::BitReader& reader, os::InputStream& stream, uint64_t count, uint32_t width)
{
    // Testing at <= end first keeps the subtraction from wrapping. With 100 bits left, 40 fields
    // of 3 bits need 120 and are refused.
    const uint64_t end = stream.size() * 8;
    const uint64_t at = reader.bitPosition();
    // Every entry takes at least a bit of the record, whatever its width says.
    return at <= end && count <= end - at && count * width <= end - at;
}

void interpolateHouseNumbers(const os::Vector<gfx::Point>& line, const os::Vector<HouseRange>& ranges,
    int32_t cosine, os::Vector<PlacedHouse>& out)
{
    const uint32_t n = line.size();
    for (const HouseRange& range : ranges) {
        if (range.startPoint >= n || range.endPoint >= n)
            continue;
        // A range may run against the line's point order; both walks then count down from
        // startPoint to endPoint.
        const int32_t direction = range.endPoint >= range.startPoint ? 1 : -1;
        int64_t length = 0;
        for (uint32_t i = range.startPoint; i != range.endPoint; i = uint32_t(int64_t(i) + direction))
            length += segmentLength(line[i], line[uint32_t(int64_t(i) + direction)], cosine);
        // A range that starts and ends on one point, or whose points coincide, has no length to
        // spread numbers over.
        if (length == 0)
            continue;
        HouseSide left;
        HouseSide right;
        left.first = range.leftFirst;
        left.last = range.leftLast;
        right.first = range.rightFirst;
        right.last = range.rightLast;
        evenOut(left.first, left.last);
        evenOut(right.first, right.last);
        const int64_t dl = left.last - left.first;
        const int64_t dr = right.last - right.first;
        // Bounds the houses of both sides together: 1 to 9 and 2 to 10 give (8 + 8) / 2 + 2 = 10.
        if ((std::llabs(dl) + std::llabs(dr)) / 2 + 2 > int64_t(maxHousesPerRange))
            continue;
        left.step = dl < 0 ? -2 : 2;
        right.step = dr < 0 ? -2 : 2;
        // Sides whose ends differ by at most 1 share one spacing, with the upper side shifted by
        // base. For 1 to 9 and 2 to 10 over a length of 1700, parts is 17 and base 100: 1, 3 and 5
        // lie at 0, 400 and 800, and 2, 4 and 10 at 100, 500 and 1700.
        const bool interleaved =
            std::llabs(left.first - right.first) <= 1 && std::llabs(left.last - right.last) <= 1;
        const int64_t parts = std::llabs(dl) + std::llabs(dr) + 1;
        const int64_t base = interleaved ? length / parts : 0;
        HouseSide& lower = left.first < right.first ? left : right;
        HouseSide& upper = left.first < right.first ? right : left;
        lower.start = 0;
        upper.start = base;
        for (HouseSide* side : {&left, &right}) {
            side->number = side->first;
            side->position = side->start;
        }
        // A side whose stored first number is 0 has no houses, whatever its parity.
        left.finished = range.leftFirst == 0;
        right.finished = range.rightFirst == 0;
        const std::vector<int64_t> differences = {dl, dr};
        int64_t travelled = 0;
        for (uint32_t i = range.startPoint; i != range.endPoint; i = uint32_t(int64_t(i) + direction)) {
            const gfx::Point& a = line[i];
            const gfx::Point& b = line[uint32_t(int64_t(i) + direction)];
            const int64_t segment = segmentLength(a, b, cosine);
            // Repeated points would make scaleBy divide by zero.
            if (segment == 0)
                continue;
            const int64_t end = travelled + segment;
            for (uint32_t s = 0; s < 2; ++s) {
                HouseSide& side = s == 0 ? left : right;
                const int64_t difference = differences[s];
                // Positions count from the range's start, so one beyond this segment waits for a
                // later segment. A house exactly on the end is placed here.
                while (!side.finished && side.position <= end) {
                    const int64_t t = side.position - travelled;
                    PlacedHouse house;
                    house.number = uint32_t(side.number);
                    house.x = int32_t(a.x + scaleBy(int64_t(b.x) - a.x, t, segment));
                    house.y = int32_t(a.y + scaleBy(int64_t(b.y) - a.y, t, segment));
                    out.push_back(house);
                    if (side.number == side.last || difference == 0) {
                        side.finished = true;
                        break;
                    }
                    side.number += side.step;
                    // Computed from the first number each time, so rounding does not add up;
                    // without interleaving the last house lands exactly on length.
                    const int64_t k = std::llabs(side.number - side.first);
                    side.position = interleaved ? scaleBy(2 * k, length, parts) + side.start
                                                : scaleBy(k, length, std::llabs(difference));
                }
            }
            travelled = end;
        }
    }
    // Sorts everything in out, including houses it held before the call; equal numbers keep their
    // order.
    std::vector<PlacedHouse> sorted(out.begin(), out.end());
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const PlacedHouse& a, const PlacedHouse& b) { return a.number < b.number; });
    std::copy(sorted.begin(), sorted.end(), out.begin());
}
