#include "LayeredMapFile.h"

#include "MapWriter.h"

#include <stdexcept>

namespace mapwriter {

namespace {

void putWordAt(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

}

LayeredMapFile buildLayeredMapFile(const LayeredMapScene& scene)
{
    LayerScene layer = scene.layer;
    layer.leadingBytes = 496;
    const LayerFile block = buildLayerFile(layer);

    LayeredMapFile result;
    result.bytes = block.bytes;
    result.layerStart = block.headerPosition;
    if (scene.withDirectory) {
        if (scene.directoryAt != 0) {
            if (scene.directoryAt < result.bytes.size())
                throw std::invalid_argument("directory inside the layer block");
            result.bytes.resize(scene.directoryAt, 0);
        }
        result.directoryAt = result.bytes.size();
        for (uint32_t word : scene.directoryWords)
            for (uint32_t i = 0; i < 4; ++i)
                result.bytes.push_back(uint8_t(word >> (8 * i)));
    }
    if (scene.withTrailer) {
        result.trailerAt = result.bytes.size();
        result.bytes.insert(result.bytes.end(), scene.trailer.begin(), scene.trailer.end());
    }
    result.bytes.resize(result.bytes.size() + scene.tailBytes, 0);

    HeaderScene head;
    head.version = scene.version;
    head.dataStamp = scene.dataStamp;
    head.flags = scene.flags;
    head.layered = uint32_t(result.layerStart);
    head.addressDirectoryOffset = uint32_t(result.directoryAt);
    head.extraTablesOffset = uint32_t(result.trailerAt);
    const std::vector<uint8_t> header = buildHeader(head);
    std::copy(header.begin(), header.end(), result.bytes.begin());
    putWordAt(result.bytes, 8, uint32_t(result.bytes.size()));
    for (const auto& [offset, value] : scene.headOverrides)
        putWordAt(result.bytes, offset, value);
    return result;
}

}
