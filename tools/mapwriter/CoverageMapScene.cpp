/*
 * Turns a short description of a coverage map into a full map scene, has buildOwnMap encode it,
 * and works out separately which polygons a reader should get back. The scene carries a minimal
 * road graph because the polygons are stored as that graph's outlines. Both paths use the same
 * base point and precision, so the expected map units follow from the stored coordinates.
 */
#include "CoverageMapScene.h"

namespace mapwriter {

OwnMapScene coverageOwnMapScene(const CoverageMapScene& scene)
{
    OwnMapScene s;
    s.header.magic = "GQTM";
    s.header.version = 16;
    s.header.flags = 1u << 18;
    if (scene.backgroundFree)
        s.header.flags |= 1u << 26;
    s.header.dataStamp = scene.dataStamp;
    s.header.minX2 = scene.minX2;
    s.header.minY2 = scene.minY2;
    s.header.maxX2 = scene.maxX2;
    s.header.maxY2 = scene.maxY2;
    s.header.year = scene.year;
    s.header.month = scene.month;
    s.header.day = scene.day;
    s.header.auxiliaryWord = scene.auxiliaryWord;
    s.routable = true;
    s.precision = scene.precision;
    s.baseX = scene.baseX;
    s.baseY = scene.baseY;
    // The smallest road graph: two nodes, one link.
    s.primary.version = 16;
    s.primary.graphFlags = 4 | 8;
    s.primary.attributes = {0x1B};
    s.primary.nodes.resize(2);
    s.primary.nodes[0].links = {{1, 1, 0, 0x1B, 1000}};
    s.tables = {{26, {}, {uint32_t(-5), 0, 3, 9}}, {27, {}, {7, 8}}, {28, {}, {1}}, {29, {}, {1}}};
    for (const auto& polygon : scene.polygons)
        s.outlines.push_back({polygon});
    s.outlineCountWidth = scene.countWidth;
    return s;
}

std::vector<uint8_t> buildCoverageMap(const CoverageMapScene& scene)
{
    return buildOwnMap(coverageOwnMapScene(scene));
}

std::vector<std::vector<std::pair<int32_t, int32_t>>> coveragePolygonsInMapUnits(const CoverageMapScene& scene)
{
    // Precision 24 gives a shift of 7, so a stored 10 with base -3 becomes 7 << 7 = 896; from 31
    // up nothing is shifted. The sum is taken in 64 bits to keep it from overflowing int32_t.
    const uint32_t shift = scene.precision >= 31 ? 0 : 31u - scene.precision;
    auto place = [shift](uint32_t stored, int32_t base) {
        return int32_t(uint32_t(uint64_t(int64_t(stored) + base) << shift));
    };
    std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
    for (const auto& polygon : scene.polygons) {
        out.emplace_back();
        for (const auto& [x, y] : polygon)
            out.back().push_back({place(x, scene.baseX), place(y, scene.baseY)});
    }
    return out;
}

}
