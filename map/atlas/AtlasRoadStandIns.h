/*
 * Checks the eight-byte head of a road-graph section and keeps graph nodes by id, and separately
 * turns a stream of node groups into a lookup from node id to group number. Nodes and links point
 * back to the reader that filled them, so they are of use only while it lives. Both constructors
 * read their stream at once and throw MapFormatException on malformed input.
 */
#pragma once

// Least forms of the road-graph section reader and the node rings, enough for the atlas's
// road-graph copies to build and be tested; the full classes replace this header.

#include "gfx/geometry/Point.h"
#include "map/MapFormatException.h"
#include "map/atlas/MapObjectId.h"
#include "os/io/InputStream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

class RoadGraphReader;

struct GraphNode {
    uint32_t reserved = 0;
    RoadGraphReader* reader = nullptr;
    uint32_t id = 0;
    uint32_t value = 0;
    uint8_t loaded = 0;
};

struct GraphLink {
    RoadGraphReader* reader = nullptr;
    uint32_t id = 0;
    uint32_t target = 0;
    uint32_t measure = 0;
    uint32_t costBasis = 0;
    uint32_t attributes = 0;
    uint32_t cost = 1;
};

// Checks the section's magic and version; knows no nodes yet.
class RoadGraphReader {
public:
    static constexpr uint32_t sectionVersion = 3;

    // Owns the stream.
    explicit RoadGraphReader(os::InputStream* stream)
        : m_stream(stream)
    {
        // m_stream already owns the stream here, so a throw below still deletes it.
        uint8_t magic[4] = {};
        m_stream->seek(0, os::seekStart);
        if (!os::readFully(*m_stream, magic, 4) || std::memcmp(magic, "QTTR", 4) != 0)
            throw MapFormatException();
        if (m_stream->readUInt32() != sectionVersion || m_stream->position() != 8)
            throw MapFormatException();
    }
    void setRoutingOptions(uint32_t vehicle, bool avoid10, bool avoid11, bool avoid8, bool avoid12, bool modeIs0,
        bool modeIs4)
    {
        // The four flags form a number from 0 to 15 that picks one of the bits 10 to 25: avoid8
        // with avoid11 gives 1 + 4 = 5, so bit 15. A vehicle of 32 or more adds no bit, since
        // shifting a 32-bit value that far is undefined.
        const uint32_t mode = (avoid8 ? 1u : 0) | (avoid10 ? 2u : 0) | (avoid11 ? 4u : 0) | (avoid12 ? 8u : 0);
        m_mask = (vehicle < 32 ? 1u << vehicle : 0) | 1u << (10 + mode) | (modeIs0 ? 0x100u : 0) |
                 (modeIs4 ? 0x200u : 0);
    }
    uint32_t routingOptionMask() const { return m_mask; }
    GraphNode* node(uint32_t id)
    {
        // Creates the node on first use, so the result is never null. Pointers to unordered_map
        // elements survive a rehash, so earlier results stay good as nodes are added.
        GraphNode& n = m_nodes[id];
        n.reader = this;
        n.id = id;
        return &n;
    }
    void readNodeValue(GraphNode& node) { node.loaded = 1; }
    bool appendNodesNear(const gfx::Point&, uint32_t, std::vector<uint32_t>&) { return false; }
    void addVirtualLink(GraphLink& out, uint32_t target, uint32_t measure, uint32_t cost)
    {
        // The values follow GraphLink's field order; reordering that struct would shift them.
        out = GraphLink{this, m_nextLink++, target, measure, 0, 0, cost};
    }
    uint32_t addVirtualNode(const std::vector<GraphLink>&) { return m_nextNode++; }
    void clearVirtualNodes() { ++m_clears; }
    uint32_t clearCount() const { return m_clears; }

private:
    std::unique_ptr<os::InputStream> m_stream;
    std::unordered_map<uint32_t, GraphNode> m_nodes;
    uint32_t m_mask = 0;
    // Links and nodes count separately, so a link and a node can have the same number. Clearing
    // does not restart either count.
    uint32_t m_nextLink = 0x80000000u;
    uint32_t m_nextNode = 0x80000000u;
    uint32_t m_clears = 0;
};

// The junctions of the index: groups of a u8 count (1..255) and that many u32 node ids,
// ended by a count of 0.
class RoadNodeRings {
public:
    explicit RoadNodeRings(os::InputStream& stream)
    {
        for (;;) {
            // Negative at the end of the stream: a list without its closing 0 is malformed.
            const int32_t n = stream.readByte();
            if (n < 0)
                throw MapFormatException();
            if (n == 0)
                break;
            for (int32_t i = 0; i < n; ++i) {
                uint8_t bytes[4];
                if (!os::readFully(stream, bytes, 4))
                    throw MapFormatException();
                // Low byte first: 01 02 00 00 is id 0x201. A node listed again takes the later
                // ring's number.
                m_ringOf[uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24] = m_count;
            }
            ++m_count;
        }
    }
    uint32_t ringOf(uint32_t mapIndex, uint32_t localNode) const
    {
        const auto found = m_ringOf.find(MapObjectId::make(mapIndex, localNode));
        return found == m_ringOf.end() ? 0xFFFFFFFF : found->second;
    }
    uint32_t ringCount() const { return m_count; }

private:
    std::unordered_map<uint32_t, uint32_t> m_ringOf;
    uint32_t m_count = 0;
};
