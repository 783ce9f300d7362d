#pragma once

#include "LayeredMapFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Component maps of one atlas as layered maps that share junction nodes: a coarse map over
// the whole area whose routes must pass two junctions, a detailed map of the stretch
// between them, and a middle map that shares only the second junction.
namespace mapwriter {

// A place on the atlas's grid: column 0-9, row 0-2, 40 layer units (about 96 m) apart.
struct GridPlace {
    uint32_t column = 0;
    uint32_t row = 0;
    bool operator==(const GridPlace&) const = default;
};

struct LayeredAtlasMap {
    LayeredMapScene scene;
    // The road-graph level the index gives the map (higher: more detailed).
    uint8_t level = 24;
    // The grid place of each node, by node index.
    std::vector<GridPlace> places;
    // The node of a grid place; all ones when the map has none there.
    uint32_t nodeAt(GridPlace place) const;
    // The node rectangle in map units (minimum x, y, maximum x, y).
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct LayeredAtlasScene {
    // Map 0: the coarse map (level 24): a grid of columns 0-3 and one of columns 6-9, rows
    // 0-2, joined only by a road along row 1 from junction (3, 1) to junction (6, 1).
    // Map 1: the detailed map (level 26): the full grid of columns 3-6 with both junctions.
    // Map 2: a middle map (level 25): columns 5-7, rows 1-2, with only junction (6, 1).
    // Junction nodes are each map's hubs (its border nodes), which lead its node list.
    std::vector<LayeredAtlasMap> maps;
    // Each junction's members as (map index, node), the middle map first where it has one.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rings;
};

LayeredAtlasScene layeredJunctionAtlas(uint32_t seed);

// The map's routable edges as the atlas tests' networkx helper reads them:
// {"edges": [{"from": s, "to": t, "costBasis": w}, ...]}.
std::string layeredCostBasisJson(const LayerScene& scene);

}
