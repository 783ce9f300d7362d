#pragma once

#include "OwnMapScene.h"

#include <cstdint>
#include <utility>
#include <vector>

// Routable own maps with coverage polygons, for the atlas build: the polygons are the
// outlines of the road graph, stored relative to the base point in the graph's x and y
// widths and read as (stored + base) shifted left by 31 - precision.
namespace mapwriter {

struct CoverageMapScene {
    uint32_t dataStamp = 0;
    int32_t minX2 = -2000000;
    int32_t minY2 = -2000000;
    int32_t maxX2 = 2000000;
    int32_t maxY2 = 2000000;
    uint16_t year = 2026;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t precision = 24;
    int32_t baseX = 0;
    int32_t baseY = 0;
    uint32_t countWidth = 8;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> polygons;
    // Header flag bit 26: the map draws no background.
    bool backgroundFree = false;
    // The header's auxiliary word, the map's id base in the type index.
    uint32_t auxiliaryWord = 0;
};

OwnMapScene coverageOwnMapScene(const CoverageMapScene& scene);
std::vector<uint8_t> buildCoverageMap(const CoverageMapScene& scene);

// The polygons in map units, as a reader of the map gives them.
std::vector<std::vector<std::pair<int32_t, int32_t>>> coveragePolygonsInMapUnits(const CoverageMapScene& scene);

}
