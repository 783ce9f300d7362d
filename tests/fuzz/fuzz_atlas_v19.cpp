#include "MemoryStreamSource.h"

#include "map/atlas/AtlasV19Blocks.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The input: u8 map count, u8 the item's own local map, then the bytes of an index
// component file. Each reader of the format-19 blocks starts at every one of the first
// positions: the versioned search block (with and without schemes), the level-index
// block and the item link list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    const uint32_t mapCount = data[0];
    const uint32_t ownMap = data[1];
    const uint8_t* file = data + 2;
    const size_t fileSize = size - 2;
    fuzz::MemoryStreamSource source(file, fileSize);
    const uint32_t starts = fileSize < 16 ? uint32_t(fileSize) : 16;
    for (uint32_t at = 0; at <= starts; ++at) {
        for (bool schemes : {false, true}) {
            os::MemoryInputStream stream(file, uint32_t(fileSize));
            stream.seek(at, os::seekStart);
            VersionedSearchBlock block;
            readVersionedSearchBlock(stream, schemes, block);
        }
        LevelIndexSet set(&source, {1033, 1049, 1031});
        if (set.read(at)) {
            for (uint32_t k = 0; k < 32; ++k)
                (void)set.position(k);
        }
        os::MemoryInputStream stream(file, uint32_t(fileSize));
        stream.seek(at, os::seekStart);
        std::vector<ItemLink> links;
        readItemLinks(stream, mapCount, ownMap, 7, links);
    }
    return 0;
}
