#include "FuzzCheck.h"

#include "map/common/SpatialIndexReader.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The input is a spatial index after 16 bytes of query rectangle. The index is queried with
// the rectangle and the world, then searched nearest-first from the rectangle's corner.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 16)
        return 0;
    gfx::Rect query;
    std::memcpy(&query, data, 16);
    data += 16;
    size -= 16;
    os::MemoryInputStream stream(data, uint32_t(size));
    SpatialIndexReader reader(stream);
    os::Vector<SpatialIndexReader::Hit> hits;
    gfx::Rect bounds;
    bounds.setEmpty();
    reader.queryWorld(stream, SpatialIndexQuery(query), hits, &bounds);
    hits.resize(0);
    reader.queryWorld(stream, SpatialIndexQuery(SpatialIndexReader::world), hits, nullptr);
    hits.resize(0);
    reader.startNearest(stream, {query.minX, query.minY}, 30000, hits);
    for (int i = 0; i < 10000; ++i) {
        hits.resize(0);
        if (reader.nextNearest(stream, -1.0f, hits) == 0)
            break;
        if (hits.size() == 0)
            fuzz::fail("a nearest step reported ids it did not add");
    }
    return 0;
}
