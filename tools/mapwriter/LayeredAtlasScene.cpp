/*
 * Builds an atlas of three small road maps on one shared grid, and turns a layer's routable edges
 * into JSON. For each map a builder collects grid places, links the neighbouring ones and converts
 * the result into a layer scene with its node rectangle. Junctions go in first, so they take the
 * lowest node indices and become the hubs. One random generator runs through the builders, so the
 * order in which the maps are built affects the road attributes a seed gives.
 */
#include "LayeredAtlasScene.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace mapwriter {

namespace {

constexpr uint32_t spacing = 40;
constexpr uint32_t layerMinX = 100000;
// 48 degrees north at 24 coordinate bits.
const uint32_t layerMinY = uint32_t(48.0 / 180.0 * 1073741824.0 / 128.0);

// One map's nodes and two-way roads between grid neighbours it holds; the junctions lead
// the node list (they are the layer's hubs).
class GridMapBuilder {
public:
    // The generator is kept by reference and must outlive the builder. The junctions must be
    // distinct: add() drops a repeat, while the hub count takes the size of the list as given.
    GridMapBuilder(std::vector<GridPlace> junctions, std::mt19937& random)
        : m_random(random)
    {
        for (const GridPlace& j : junctions)
            add(j);
        m_hubCount = uint32_t(junctions.size());
    }

    void add(GridPlace place)
    {
        // A place keeps the index of its first insertion, so a block laid over a junction leaves
        // that junction's node where it was.
        if (std::find(m_places.begin(), m_places.end(), place) == m_places.end())
            m_places.push_back(place);
    }
    void addBlock(uint32_t firstColumn, uint32_t lastColumn, uint32_t firstRow, uint32_t lastRow)
    {
        for (uint32_t c = firstColumn; c <= lastColumn; ++c)
            for (uint32_t r = firstRow; r <= lastRow; ++r)
                add({c, r});
    }
    // Roads between every two nodes one column or one row apart.
    void connectNeighbours()
    {
        for (uint32_t a = 0; a < m_places.size(); ++a)
            for (uint32_t b = 0; b < m_places.size(); ++b) {
                const GridPlace& p = m_places[a];
                const GridPlace& q = m_places[b];
                // Looking only right and down from p finds each pair once; a second call would add
                // the same roads again. A road starts at the lower column or row, which need not
                // be the lower index: with junction (3, 1) at node 0, the road from (2, 1) runs
                // from a higher index to 0.
                if ((q.column == p.column + 1 && q.row == p.row) || (q.row == p.row + 1 && q.column == p.column))
                    m_roads.push_back({a, b});
            }
    }

    // Needs connectNeighbours() first, or the layer has nodes but no elements, and at least one
    // place, or the rectangle has no real bounds.
    LayeredAtlasMap build(uint8_t level, uint32_t dataStamp)
    {
        LayeredAtlasMap map;
        map.level = level;
        map.places = m_places;
        LayerScene& layer = map.scene.layer;
        layer.version = 20;
        layer.minX = layerMinX;
        layer.minY = layerMinY;
        layer.withRoadIndex = true;
        for (uint32_t i = 0; i < m_places.size(); ++i)
            layer.nodes.push_back({m_places[i].column * spacing, m_places[i].row * spacing, 0, i < m_hubCount});
        for (uint32_t i = 0; i < m_hubCount; ++i)
            layer.hubs.push_back(i);
        // Elements are stored in the order of their owners.
        std::sort(m_roads.begin(), m_roads.end());
        for (const auto& [from, to] : m_roads) {
            LayerElementScene e;
            e.owner = e.start = from;
            e.end = to;
            const double dx = double(layer.nodes[to].x) - layer.nodes[from].x;
            const double dy = double(layer.nodes[to].y) - layer.nodes[from].y;
            // The east-west part shrinks by the cosine of 48 degrees. One column is 40 * 128 map
            // units or 95.5 m, times 0.669 gives 63.9, so the stored length is 64; one row gives
            // 96.
            const double metres = std::sqrt(dx * dx * std::pow(std::cos(48.0 * 3.14159265358979323846 / 180.0), 2) +
                                      dy * dy) * 128 * 20037508.0 / 1073741824.0;
            e.length = uint32_t(metres) + 1;
            // Routable; speed class and length factor vary, so that the best routes bend.
            e.attribute = (m_random() % 8) | (m_random() % 3) << 3 | (0x4000u | 1u) << 16;
            layer.elements.push_back(e);
        }
        NameLanguageScene en;
        en.language = 1033;
        en.groups = {{{{0, {u"Road"}}}}};
        layer.names.languages = {en};
        layer.names.twoGroups = false;
        map.scene.dataStamp = dataStamp;

        const auto mapX = [](uint32_t column) { return int32_t((layerMinX + column * spacing) * 128); };
        const auto mapY = [](uint32_t row) { return int32_t((layerMinY + row * spacing) * 128); };
        uint32_t c0 = 0xFFFFFFFF, c1 = 0, r0 = 0xFFFFFFFF, r1 = 0;
        for (const GridPlace& p : m_places) {
            c0 = std::min(c0, p.column), c1 = std::max(c1, p.column);
            r0 = std::min(r0, p.row), r1 = std::max(r1, p.row);
        }
        map.minX = mapX(c0), map.maxX = mapX(c1), map.minY = mapY(r0), map.maxY = mapY(r1);
        return map;
    }

private:
    std::mt19937& m_random;
    std::vector<GridPlace> m_places;
    std::vector<std::pair<uint32_t, uint32_t>> m_roads;
    uint32_t m_hubCount = 0;
};

}  // namespace

uint32_t LayeredAtlasMap::nodeAt(GridPlace place) const
{
    const auto found = std::find(places.begin(), places.end(), place);
    return found == places.end() ? 0xFFFFFFFF : uint32_t(found - places.begin());
}

LayeredAtlasScene layeredJunctionAtlas(uint32_t seed)
{
    std::mt19937 random(seed);
    const GridPlace first{3, 1};
    const GridPlace second{6, 1};
    LayeredAtlasScene atlas;

    GridMapBuilder coarse({first, second}, random);
    coarse.addBlock(0, 3, 0, 2);
    coarse.addBlock(4, 5, 1, 1);
    coarse.addBlock(6, 9, 0, 2);
    coarse.connectNeighbours();
    atlas.maps.push_back(coarse.build(24, 0x7100));

    GridMapBuilder detailed({first, second}, random);
    detailed.addBlock(3, 6, 0, 2);
    detailed.connectNeighbours();
    atlas.maps.push_back(detailed.build(26, 0x7101));

    GridMapBuilder middle({second}, random);
    middle.addBlock(5, 7, 1, 2);
    middle.connectNeighbours();
    atlas.maps.push_back(middle.build(25, 0x7102));

    // Both junctions lead the lists of maps 0 and 1, and the second leads map 2, so the rings are
    // (0, 0), (1, 0) and then (2, 0), (0, 1), (1, 1).
    atlas.rings.push_back({{0, atlas.maps[0].nodeAt(first)}, {1, atlas.maps[1].nodeAt(first)}});
    atlas.rings.push_back(
        {{2, atlas.maps[2].nodeAt(second)}, {0, atlas.maps[0].nodeAt(second)}, {1, atlas.maps[1].nodeAt(second)}});
    return atlas;
}

std::string layeredCostBasisJson(const LayerScene& scene)
{
    std::istringstream lines(routableEdgeList(scene));
    std::ostringstream out;
    out << "{\"edges\": [";
    uint64_t from = 0, to = 0, weight = 0;
    // Reading stops at the first incomplete triple. An empty edge list therefore still gives valid
    // JSON with an empty array.
    for (bool first = true; lines >> from >> to >> weight; first = false)
        out << (first ? "" : ", ") << "{\"from\": " << from << ", \"to\": " << to << ", \"costBasis\": " << weight
            << "}";
    out << "]}";
    return out.str();
}

}
