#include "FuzzCheck.h"
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/common/BitArray.h"
#include "map/tree/SpatialTreeReader.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void checkBitsBelow(const BitArray& bits)
{
    uint32_t index = 0;
    for (bool more = bits.nextSetBit(0, index); more; more = bits.nextSetBit(index + 1, index)) {
        if (index >= bits.count())
            fuzz::fail("a bit beyond the count was set");
    }
}

// Window walks at a coarse and the finest level, a reusing narrower window, and a
// best-first walk with a filter; every id handed out must lie below the object count.
void walkTree(os::StreamSource& source, const gfx::Rect& window, const gfx::Point& point, uint32_t level)
{
    SpatialTreeReader reader;
    reader.open(source, 0);
    const uint32_t count = reader.objectCount();
    BitArray bits(count);
    reader.setWindow(window, level, nullptr);
    reader.collectAll(bits);
    checkBitsBelow(bits);
    reader.setWindow(gfx::Rect{window.minX / 2, window.minY / 2, window.maxX / 2, window.maxY / 2}, 40, &bits);
    uint32_t id = 0;
    for (int i = 0; i < 100000 && reader.nextObject(id, false); ++i) {
        if (id >= count)
            fuzz::fail("an id at or above the object count");
    }
    BitArray cell(count);
    reader.setWindow(window, 40, nullptr);
    while (reader.nextCell())
        reader.collectCell(cell);
    checkBitsBelow(cell);
    reader.startNearest(point, (level & 1) ? &bits : nullptr);
    for (int i = 0; i < 100000 && reader.nextObject(id, false); ++i) {
        if (id >= count)
            fuzz::fail("an id at or above the object count");
    }
    if (reader.currentDistance() < 0)
        fuzz::fail("a negative distance");
}

}

// The first 16 bytes give the window (four i32, each halved), the next 8 the point, one
// byte the level; the rest is the quadtree section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 25)
        return 0;
    int32_t v[6];
    std::memcpy(v, data, sizeof(v));
    const gfx::Rect window{v[0] / 2, v[1] / 2, v[2] / 2, v[3] / 2};
    const gfx::Point point{v[4], v[5]};
    const uint32_t level = data[24];
    fuzz::MemoryStreamSource source(data + 25, size - 25);
    try {
        walkTree(source, window, point, level);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
