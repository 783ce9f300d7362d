/*
 * Assembles a complete layered map file in memory and supplies grid scenes to feed it. The layer
 * block is built first with room in front for the head block, then directory, trailer, object
 * points and tail are appended in that order. The head block is filled in at the end, because it
 * stores block positions and the final size. The grid functions derive node offsets, one-way rules
 * and road attributes from a seed.
 */
#include "LayeredMapFile.h"

#include "MapWriter.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace mapwriter {

namespace {

// Overwrites four existing bytes, low byte first: 0x7100 becomes 00 71 00 00. The vector is not
// extended; at() throws std::out_of_range when the word reaches past its end.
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
            // A directory starting exactly at the end of the layer block is accepted; a later
            // start leaves a gap of zeros.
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
    // A count width alone is enough to write this block, which then holds a count of zero.
    if (scene.objectCountBits != 0 || !scene.objectPoints.empty()) {
        // Starts three bits into a byte, so that readers must honour the bit offset.
        BitSink sink;
        sink.put(0b101, 3);
        sink.put(scene.objectPoints.size(), scene.objectCountBits);
        for (const auto& [x, y] : scene.objectPoints) {
            sink.put(x, scene.objectPrecision);
            sink.put(y, scene.objectPrecision);
        }
        // Skips the three filler bits: after 1000 bytes the geometry starts at bit 8003. The sum
        // is never 0, so 0 can mean "no geometry" below.
        result.objectPointsBit = result.bytes.size() * 8 + 3;
        const std::vector<uint8_t> bits = sink.bytes();
        result.bytes.insert(result.bytes.end(), bits.begin(), bits.end());
    }
    result.bytes.resize(result.bytes.size() + scene.tailBytes, 0);

    HeaderScene head;
    head.version = scene.version;
    head.dataStamp = scene.dataStamp;
    head.flags = scene.flags;
    head.layered = uint32_t(result.layerStart);
    head.addressDirectoryOffset = uint32_t(result.directoryAt);
    head.extraTablesOffset = uint32_t(result.trailerAt);
    if (result.objectPointsBit != 0) {
        head.pointCountWord = scene.objectCountBits;
        head.scaleLimit = uint16_t(scene.objectPrecision);
        head.minX2 = scene.objectMinX * 2;
        head.minY2 = scene.objectMinY * 2;
    }
    const std::vector<uint8_t> header = buildHeader(head);
    std::copy(header.begin(), header.end(), result.bytes.begin());
    // The size includes the tail, so it has to follow the last append. The overrides come after it
    // and can replace even this word.
    putWordAt(result.bytes, 8, uint32_t(result.bytes.size()));
    for (const auto& [offset, value] : scene.headOverrides)
        putWordAt(result.bytes, offset, value);
    return result;
}

LayerScene layeredGridLayer(uint32_t side, uint32_t seed)
{
    std::mt19937 random(seed);
    LayerScene layer;
    layer.version = 20;
    layer.minX = 100000;
    layer.minY = uint32_t(48.0 / 180.0 * 1073741824.0 / 128.0);
    layer.withRoadIndex = true;
    const uint32_t spacing = 40;
    for (uint32_t row = 0; row < side; ++row)
        for (uint32_t col = 0; col < side; ++col)
            layer.nodes.push_back({col * spacing + uint32_t(random() % 8), row * spacing + uint32_t(random() % 8), 0,
                false});
    const auto add = [&](uint32_t from, uint32_t to) {
        LayerElementScene e;
        e.owner = e.start = from;
        e.end = to;
        // Converting to double before subtracting keeps negative differences: the node below may
        // lie up to 7 units further left, where unsigned arithmetic would wrap.
        const double dx = (double(layer.nodes[to].x) - layer.nodes[from].x) * 128 * std::cos(48.0 * 3.14159265358979323846 / 180.0);
        const double dy = (double(layer.nodes[to].y) - layer.nodes[from].y) * 128;
        e.length = uint32_t(std::sqrt(dx * dx + dy * dy) * 20037508.0 / 1073741824.0) + 1;
        // Of the 20 values, 0 makes the road backward only, 1 forward only, and the rest two-way.
        const uint32_t direction = random() % 20;
        e.forward = direction != 0;
        e.backward = direction != 1;
        // Routable, speed class and length factor from the seed.
        e.attribute = (random() % 8) | (random() % 3) << 3 | (0x4000u | 1u) << 16;
        layer.elements.push_back(e);
    };
    for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t col = 0; col < side; ++col) {
            // Nodes were stored row by row, so this index matches theirs and the elements come out
            // in ascending owner order. A side of 3 gives 12 roads.
            const uint32_t node = row * side + col;
            if (col + 1 < side)
                add(node, node + 1);
            if (row + 1 < side)
                add(node, node + side);
        }
    }
    NameLanguageScene en;
    en.language = 1033;
    en.groups = {{{{0, {u"Road"}}}}};
    layer.names.languages = {en};
    layer.names.twoGroups = false;
    return layer;
}

LayeredMapScene layeredGridScene(uint32_t version, uint32_t side, uint32_t seed)
{
    LayeredMapScene scene;
    scene.version = version;
    scene.layer = layeredGridLayer(side, seed);
    scene.withDirectory = true;
    // As directoryAt stays 0, these words directly follow the layer block, and the trailer starts
    // 64 bytes after them.
    scene.directoryWords = {0, 1, 64, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    scene.withTrailer = true;
    for (uint32_t i = 0; i < 32; ++i)
        scene.trailer[i] = uint8_t(i);
    return scene;
}

}
