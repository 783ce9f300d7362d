#pragma once

#include "LayerNetworkWriter.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Whole layered own map files: the 496-byte head block, the layer block of a layer scene,
// and the directory and trailer blocks the head block names.
namespace mapwriter {

struct LayeredMapScene {
    // 18 or 19; in 19 the layer window ends at the trailer block.
    uint32_t version = 18;
    uint32_t dataStamp = 0x1234;
    uint32_t flags = 0;
    LayerScene layer;
    // The directory block: 16 words stored as they stand (the position words as distances
    // back from the block). At directoryAt when that is not 0 and beyond the layer block,
    // else right after the layer block.
    bool withDirectory = false;
    std::array<uint32_t, 16> directoryWords{};
    uint32_t directoryAt = 0;
    // The trailer block: 32 bytes after the directory.
    bool withTrailer = false;
    std::array<uint8_t, 32> trailer{};
    // Bytes after the last block.
    uint32_t tailBytes = 16;
    // Head-block words patched last (offset -> value), e.g. 92, 240 or 252.
    std::map<uint32_t, uint32_t> headOverrides;
    // Object geometry after the last block: a point count of objectCountBits, then x and
    // y of each point in objectPrecision bits (offsets from the header rectangle's minimum
    // in units of 2^(31 - precision)). The head block gets the count width (low bits of
    // word 96), the precision (u16 at 36) and the doubled rectangle minimum.
    std::vector<std::pair<uint32_t, uint32_t>> objectPoints;
    uint32_t objectCountBits = 0;
    uint32_t objectPrecision = 0;
    int32_t objectMinX = 0;
    int32_t objectMinY = 0;
};

struct LayeredMapFile {
    std::vector<uint8_t> bytes;
    uint64_t layerStart = 0;
    uint64_t directoryAt = 0;
    uint64_t trailerAt = 0;
    // The bit position of the object geometry; 0 without.
    uint64_t objectPointsBit = 0;
};

LayeredMapFile buildLayeredMapFile(const LayeredMapScene& scene);

// A layer of side x side nodes about 100 m apart near 48 degrees north, with routable
// roads to the right and down neighbours (a few one-way, speeds varied by a seed), the
// road index, and a layered map scene around it with a directory and a trailer.
LayerScene layeredGridLayer(uint32_t side, uint32_t seed);
LayeredMapScene layeredGridScene(uint32_t version, uint32_t side, uint32_t seed);

}
