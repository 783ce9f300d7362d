#pragma once

#include "map/layered/MapLayer.h"
#include "os/core/HashMap.h"
#include "os/core/Vector.h"

#include <cstdint>

// The search record of a node: the node as the layer reads it and the index of its label
// (bits 0-30; one index serves both sides) with a flag in bit 31 that the searches keep.
struct RouteNodeInfo {
    LayerNode node;
    uint32_t labelRef = 0;
};

// A compact edge: element, time, length and a node word: bits 0-26 the node at the far
// end, bit 27 the entry runs against the element's stored direction (edge records of the
// layer: the element's reserved byte), bit 28 compound, bit 29 usable by side 0 (forward
// search), bit 30 usable by side 1, bit 31 always set.
struct RouteEdgeRecord {
    static constexpr uint32_t nodeBits = 0x07FFFFFF;
    static constexpr uint32_t reversedBit = 1u << 27;
    static constexpr uint32_t compoundBit = 1u << 28;
    static constexpr uint32_t side0Bit = 1u << 29;
    static constexpr uint32_t side1Bit = 1u << 30;
    static constexpr uint32_t setBit = 1u << 31;

    uint32_t element = 0;
    uint32_t time = 0;
    uint32_t length = 0;
    uint32_t nodeWord = 0;

    uint32_t farNode() const { return nodeWord & nodeBits; }
};

// The road layer as the route searches see it: node records made once per search and kept
// where they are, and the neighbour records of a node. Ids from the layer's node count on
// are the users' own nodes (the dense range, then one inline record), whose edges are
// elements from the layer's element count on (the extra edges).
class RouteNodeStore {
public:
    // Neighbour modes: the node's own elements; plain elements both ways.
    static constexpr uint32_t ownElements = 0;
    static constexpr uint32_t plainBothWays = 0xFFFFFFFF;

    explicit RouteNodeStore(MapLayer& layer);
    RouteNodeStore(const RouteNodeStore&) = delete;
    RouteNodeStore& operator=(const RouteNodeStore&) = delete;

    void reset();
    // The node's record; made from the layer on first use. Throws MapFormatException for
    // an id beyond the dense range and the inline record.
    RouteNodeInfo& info(uint32_t id);
    void neighbours(uint32_t node, uint32_t mode, os::Vector<RouteEdgeRecord>& out);

    MapLayer& layer() { return *m_layer; }
    uint32_t first() const { return m_first; }
    uint32_t elementCount() const { return m_elementCount; }
    os::Vector<RouteNodeInfo>& denseRange() { return m_dense; }
    os::Vector<RouteEdgeRecord>& extraEdges() { return m_extraEdges; }
    RouteNodeInfo& inlineRecord() { return m_inline; }

private:
    MapLayer* m_layer;
    uint32_t m_first;
    uint32_t m_elementCount;
    RouteNodeInfo m_inline;
    os::Vector<RouteNodeInfo> m_dense;
    os::Vector<RouteEdgeRecord> m_extraEdges;
    os::HashMap<uint32_t, RouteNodeInfo> m_records;
    os::Vector<LayerElement> m_elements;
    os::Vector<ElementMask> m_masks;
};

// The edge record of an element index: a layer element below the store's element count,
// else the extra record (MapFormatException past them).
RouteEdgeRecord routeEdgeRecord(RouteNodeStore& store, uint32_t index);
