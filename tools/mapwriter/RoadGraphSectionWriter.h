#pragma once

#include "LayerNetworkWriter.h"
#include "SpatialIndexWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapwriter {

struct RoadGraphLinkScene {
    // The index of the target node in the scene.
    uint32_t target = 0;
    uint32_t measure = 0;
    uint32_t costBasis = 0;
    uint32_t attribute = 0;
};

struct RoadGraphNodeScene {
    uint32_t value = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Spatial index flags of the node's own entry: 2 route start, 4 route end.
    uint32_t flags = 6;
    std::vector<RoadGraphLinkScene> links;
};

// One spatial index entry: a single node, or a node list (always for several nodes).
struct RoadGraphIndexEntry {
    std::vector<uint32_t> nodes;
    uint32_t flags = 6;
    bool asList = false;
};

struct RoadGraphScene {
    uint32_t magic = 0x52545451;  // "QTTR"
    uint32_t version = 3;
    uint32_t headerWords[3] = {};
    // Nodes from this index on are border nodes; the node count for none.
    uint32_t firstBorderNode = 0xFFFFFFFF;
    // Field widths; -1 for the bit length of the largest value.
    int32_t measureWidth = -1;
    int32_t costBasisWidth = -1;
    int32_t nodeValueWidth = -1;
    uint32_t coordinateBits = 24;
    LayerParamsScene params;
    std::vector<RoadGraphNodeScene> nodes;
    // Empty: one entry per node with the node's flags.
    std::vector<RoadGraphIndexEntry> index;
    SpatialIndexOptions indexOptions;
};

// Writes a road graph section ("QTTR" version 3): header, attribute table, widths, the layer
// parameter block, the node records with their link lists, the node lists and the spatial
// index of the nodes (coordinates shifted right by 31 - coordinateBits). Node and link ids
// are bit offsets from the end of the parameter block. The attribute table holds the
// distinct attribute words in the order they first appear.
class RoadGraphSectionWriter {
public:
    explicit RoadGraphSectionWriter(const RoadGraphScene& scene);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    uint32_t nodeId(uint32_t node) const { return m_nodeIds[node]; }
    uint32_t linkId(uint32_t node, uint32_t link) const { return m_linkIds[node][link]; }
    uint32_t lastNodeId() const { return m_lastNodeId; }
    uint32_t lastLinkId() const { return m_lastLinkId; }
    uint32_t firstBorderNodeId() const { return m_firstBorderNodeId; }
    uint64_t dataStart() const { return m_dataStart; }
    uint32_t nodeListBase() const { return m_nodeListBase; }
    uint32_t spatialIndexPos() const { return m_spatialIndexPos; }
    const std::vector<uint32_t>& attributes() const { return m_attributes; }
    // The index value stored for each index entry.
    const std::vector<uint32_t>& indexValues() const { return m_indexValues; }
    // The graph as JSON: {"nodes": [{"id", "value", "x", "y", "border"}], "edges": [{"from",
    // "to", "link", "measure", "costBasis", "attribute"}]}, nodes and links by their ids.
    std::string json() const;

private:
    RoadGraphScene m_scene;
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_nodeIds;
    std::vector<std::vector<uint32_t>> m_linkIds;
    std::vector<uint32_t> m_attributes;
    std::vector<uint32_t> m_indexValues;
    uint32_t m_lastNodeId = 0;
    uint32_t m_lastLinkId = 0;
    uint32_t m_firstBorderNodeId = 0;
    uint64_t m_dataStart = 0;
    uint32_t m_nodeListBase = 0;
    uint32_t m_spatialIndexPos = 0;
};

// A square grid road graph of side x side nodes spaced step map units apart from (x0, y0),
// each node joined to its four neighbours in both directions; costs and attributes from
// the seed. The last row is marked as border nodes.
RoadGraphScene gridRoadGraph(uint32_t side, int32_t x0, int32_t y0, int32_t step, uint32_t seed);

}
