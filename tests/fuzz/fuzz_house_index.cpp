/*
 * Feeds arbitrary bytes first to the house-number interpolation and then, as a map file, to the
 * street searches. Both parts read the same buffer, so its first words serve as line points, as an
 * interpolation argument and as the start of the map file. An exception from the interpolation
 * ends the run before a map is opened. The address item cache is shared by the whole process and
 * is emptied after each input.
 */
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/common/CharPattern.h"
#include "map/own/HouseIndex.h"
#include "map/own/NameMatcher.h"
#include "map/own/Qm2MapV18.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchResultList.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Gives 0 when fewer than four bytes remain at the offset, so callers may ask past the end; memcpy
// allows unaligned offsets.
uint32_t wordAt(const uint8_t* data, size_t size, size_t at)
{
    uint32_t v = 0;
    if (at + 4 <= size)
        std::memcpy(&v, data + at, 4);
    return v;
}

// The first bytes as a line and ranges for the interpolation alone.
void interpolate(const uint8_t* data, size_t size)
{
    os::Vector<gfx::Point> line;
    size_t at = 0;
    for (uint32_t i = 0; i < 6 && at + 8 <= size; ++i, at += 8)
        line.push_back(gfx::Point{int32_t(wordAt(data, size, at)), int32_t(wordAt(data, size, at + 4))});
    os::Vector<HouseRange> ranges;
    // Ranges start where the points stopped: with 100 bytes, six points take bytes 0 to 47, two
    // ranges take 48 to 95, and the last four are too few for a third.
    for (uint32_t i = 0; i < 3 && at + 24 <= size; ++i, at += 24) {
        HouseRange r;
        // Indexes run from 0 to 7 while the line has at most six points, so ranges naming a
        // missing point are tried too.
        r.startPoint = wordAt(data, size, at) % 8;
        r.endPoint = wordAt(data, size, at + 4) % 8;
        r.leftFirst = wordAt(data, size, at + 8) & 0x7FFFFFFF;
        r.leftLast = wordAt(data, size, at + 12) & 0x7FFFFFFF;
        r.rightFirst = wordAt(data, size, at + 16) & 0x7FFFFFFF;
        r.rightLast = wordAt(data, size, at + 20) & 0x7FFFFFFF;
        ranges.push_back(r);
    }
    os::Vector<PlacedHouse> out;
    // The remainder plus one keeps this argument within 1 to 32768, never zero.
    interpolateHouseNumbers(line, ranges, int32_t(wordAt(data, size, 0) % 32768) + 1, out);
    if (out.size() > 3 * (2 * maxHousesPerRange + 2))
        throw MapFormatException();
    for (uint32_t i = 1; i < out.size(); ++i)
        if (out[i - 1].number > out[i].number)
            throw MapFormatException();
}

void searchStreet(Qm2MapV18& map, uint32_t offset, const gfx::Rect& rect)
{
    AddressItem* street = AddressItem::create(nullptr, 0, offset, offset, nullptr, &rect, 0xFFFF,
        AddressItem::noCode, 0, 5, 1);
    if (!street)
        return;
    for (uint32_t mode = 0; mode < 3; ++mode) {
        map.hasChildren(*street, mode);
        SearchResultInfo info;
        // The search state is rebuilt for each mode, so marks left by one search cannot hide
        // results from the next.
        std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
        const CharPattern pattern(os::String(mode == 2 ? u"1" : u""));
        NameMatcher matcher(pattern, info, seen.data(), NameMatcher::singleName, false, 0xFFFF, 0xFFFF);
        SearchResultList exact;
        SearchResultList partial;
        map.findByName(*street, matcher, mode, exact, partial, nullptr);
    }
}

}

// The input is an own map file with a house-number index: the street records at every
// word of the 256 bytes after the index block, in every mode, and the interpolation over
// the input's first bytes. Damage may end in MapFormatException or os::EOFException,
// nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        interpolate(data, size);
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(data, size),
            MapLocation(u"fuzz.qm2", 0, nullptr), 0x78, 0xFFFF));
        if (auto* own = dynamic_cast<Qm2MapV18*>(map.get())) {
            const uint32_t block = own->houseIndexPosition();
            const gfx::Rect rect{0, 0, int32_t(wordAt(data, size, 40)), int32_t(wordAt(data, size, 44))};
            if (block != 0)
                for (uint32_t offset = block; offset < block + 256; offset += 4)
                    searchStreet(*own, offset, rect);
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    // By now the map is already destroyed, as it lived inside the try block; both caught
    // exceptions also lead here.
    AddressItemCache::instance().clear();
    return 0;
}
