#pragma once

#include "map/layered/MapLayer.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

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

// The road layer as the route searches see it: node records made once and kept where they
// are, and the neighbour records of a node. Decoded nodes and their neighbour lists stay
// across searches (reset forgets only the labels); the neighbour lists are decoded again
// when the layer's route cost key changes (a new route profile). Ids from the layer's
// node count on are the users' own nodes (the dense range, then one inline record), whose
// edges are elements from the layer's element count on (the extra edges).
class RouteNodeStore {
public:
    // Neighbour modes: the node's own elements; plain elements both ways.
    static constexpr uint32_t ownElements = 0;
    static constexpr uint32_t plainBothWays = 0xFFFFFFFF;

    explicit RouteNodeStore(MapLayer& layer);
    RouteNodeStore(const RouteNodeStore&) = delete;
    RouteNodeStore& operator=(const RouteNodeStore&) = delete;

    // Forgets every label reference and the users' own nodes; decoded records stay.
    void reset();
    // Drops the kept neighbour lists when the layer's route cost key differs from the one
    // they were decoded under (a search calls it as it seeds a side).
    void checkCosts();
    // The node's record; made from the layer on first use. Throws MapFormatException for
    // an id beyond the dense range and the inline record.
    RouteNodeInfo& info(uint32_t id)
    {
        if (id < m_first) {
            Page* page = m_pages[id >> pageBits].get();
            const uint32_t slot = id & pageMask;
            if (page) {
                Slot& s = page->slots[slot];
                if (s.stamp == m_generation)
                    return s.info;
                // Decoded in an earlier search: only its label reference is stale.
                if (s.stamp != notRead) {
                    s.info.labelRef = 0;
                    s.stamp = m_generation;
                    return s.info;
                }
            }
        }
        return infoSlow(id);
    }
    // Where info(id) finds the record's label reference and stamp when the node's page is
    // made, else null: a search prefetches it for the next records it asks for.
    const void* labelRefAddress(uint32_t id) const
    {
        if (id >= m_first)
            return nullptr;
        const Page* page = m_pages[id >> pageBits].get();
        return page ? &page->slots[id & pageMask].info.labelRef : nullptr;
    }
    // A layer node's kept list for the mode if it is decoded (false for the rest, which
    // stay as they are): a search prefetches the list of the next node it is likely to
    // expand.
    bool keptRun(uint32_t node, uint32_t mode, const RouteEdgeRecord*& begin, uint32_t& count) const
    {
        const EdgeRun* run = decodedRun(node, mode);
        if (!run)
            return false;
        begin = m_edgePool.data() + run->first;
        count = run->count;
        return true;
    }
    void neighbours(uint32_t node, uint32_t mode, os::Vector<RouteEdgeRecord>& out);
    // The node's kept neighbour list as a run of the edge pool (decoded on first use), for
    // a layer node; false for the users' own nodes and unknown modes, which neighbours
    // answers. The run stays valid until the next reset or cost change; the pool may move
    // when another node's list is decoded, so take records through pooledEdge.
    bool neighbourRun(uint32_t node, uint32_t mode, uint32_t& first, uint32_t& count)
    {
        if (const EdgeRun* run = decodedRun(node, mode)) {
            first = run->first;
            count = run->count;
            return true;
        }
        return neighbourRunSlow(node, mode, first, count);
    }
    const RouteEdgeRecord& pooledEdge(uint32_t index) const { return m_edgePool[index]; }

    MapLayer& layer() { return *m_layer; }
    uint32_t first() const { return m_first; }
    uint32_t elementCount() const { return m_elementCount; }
    os::Vector<RouteNodeInfo>& denseRange() { return m_dense; }
    os::Vector<RouteEdgeRecord>& extraEdges() { return m_extraEdges; }
    RouteNodeInfo& inlineRecord() { return m_inline; }
    // Bytes held by the kept records and neighbour lists.
    uint64_t keptBytes() const;

private:
    static constexpr uint32_t pageBits = 10;
    static constexpr uint32_t pageSize = 1u << pageBits;
    static constexpr uint32_t pageMask = pageSize - 1;
    static constexpr uint32_t notDecoded = 0xFFFFFFFF;

    // A node's neighbour list in the edge pool: first is notDecoded before it is decoded.
    struct EdgeRun {
        uint32_t first;
        uint32_t count;
    };

    // The stamp of a record not yet read from the layer; generations start above it.
    static constexpr uint32_t notRead = 0;

    // A node's record and the generation its label reference belongs to, side by side: a
    // search reads both for every edge it relaxes.
    struct Slot {
        RouteNodeInfo info;
        uint32_t stamp;
    };

    // The records of pageSize consecutive nodes. A record is read once (its stamp is notRead
    // before); its label reference is valid while its stamp is the store's generation. Each
    // mode's neighbour list is a run of the edge pool.
    struct Page {
        Slot slots[pageSize];
        EdgeRun runs[2][pageSize];
    };

    // The decoded neighbour list of a layer node for the mode; null for a list not decoded
    // yet, the users' own nodes and unknown modes.
    const EdgeRun* decodedRun(uint32_t node, uint32_t mode) const
    {
        if (node >= m_first || (mode != ownElements && mode != plainBothWays))
            return nullptr;
        const Page* page = m_pages[node >> pageBits].get();
        if (!page)
            return nullptr;
        const EdgeRun& run = page->runs[mode == ownElements ? 0 : 1][node & pageMask];
        return run.first != notDecoded ? &run : nullptr;
    }
    RouteNodeInfo& infoSlow(uint32_t id);
    bool neighbourRunSlow(uint32_t id, uint32_t mode, uint32_t& first, uint32_t& count);
    Page& pageOf(uint32_t id);
    void decodeNeighbours(uint32_t id, uint32_t mode, os::Vector<RouteEdgeRecord>& out);
    void dropNeighbours();
    static void forgetRuns(Page& page);

    MapLayer* m_layer;
    uint32_t m_first;
    uint32_t m_elementCount;
    uint32_t m_generation = 1;
    RouteNodeInfo m_inline;
    os::Vector<RouteNodeInfo> m_dense;
    os::Vector<RouteEdgeRecord> m_extraEdges;
    std::vector<os::OwnedPtr<Page>> m_pages;
    os::Vector<RouteEdgeRecord> m_edgePool;
    os::Vector<uint32_t> m_costKey;
    os::Vector<uint32_t> m_keyScratch;
    bool m_costKeyKnown = false;
    os::Vector<LayerElement> m_elements;
    os::Vector<ElementMask> m_masks;
    os::Vector<RouteEdgeRecord> m_decoded;
};

// The edge record of an element index: a layer element below the store's element count,
// else the extra record (MapFormatException past them).
RouteEdgeRecord routeEdgeRecord(RouteNodeStore& store, uint32_t index);
