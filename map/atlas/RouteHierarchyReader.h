#pragma once

#include "gfx/geometry/Point.h"
#include "map/atlas/HierarchySearch.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace os {
class InputStream;
}

// The route hierarchy of an atlas index, read from its section (little-endian):
//   u32 node count N, u32 edge count E, u32 reference count R;
//   N node records of 16 bytes in ascending id order: u32 atlas node id (map index << 26 |
//     road node of that map, or map index 62 for a node kept in the index), i32 x, i32 y,
//     u32 its first reference (a node's references run to the next node's first, the last
//     node's to R);
//   R references: u32 edge number;
//   E edge records of 24 bytes: u8 kind (0 inside one map), u8 directions (bit 0 the edge
//     may be driven from its `from` end to its `to` end, bit 1 the other way), u16 0, u32 map
//     index, u32 from, u32 to (atlas node ids), u32 cost, u32 length.
// Node records are read when first asked for and kept, each with the word in which the
// hierarchy search keeps its label index; reset forgets them. A section whose counts do not
// fit its stream, or a record that cannot be read, throws MapFormatException.
class RouteHierarchyReader final : public RouteHierarchyGraph {
public:
    static constexpr uint8_t forwards = 1;
    static constexpr uint8_t backwards = 2;
    static constexpr uint32_t headerBytes = 12;
    static constexpr uint32_t nodeBytes = 16;
    static constexpr uint32_t edgeBytes = 24;

    // The stream holds the section from its start (it may go on past it).
    explicit RouteHierarchyReader(std::unique_ptr<os::InputStream> stream);
    ~RouteHierarchyReader() override;
    RouteHierarchyReader(const RouteHierarchyReader&) = delete;
    RouteHierarchyReader& operator=(const RouteHierarchyReader&) = delete;

    uint32_t nodeCount() const { return m_nodeCount; }
    uint32_t edgeCount() const { return m_edgeCount; }
    // Whether the hierarchy has the node.
    bool hasNode(uint32_t node);
    // The node's point; false for a node the hierarchy does not have.
    bool nodePoint(uint32_t node, gfx::Point& point);

    void edges(uint32_t node, std::vector<HierarchyEdge>& out) override;
    uint32_t& recordSlot(uint32_t node) override;
    // Forgets the loaded records and so the label indexes kept in them.
    void reset() { m_records.clear(); }

private:
    struct Record {
        bool present = false;
        gfx::Point point;
        uint32_t firstReference = 0;
        uint32_t endReference = 0;
        uint32_t slot = 0;
    };

    Record& record(uint32_t node);
    void readAt(uint64_t position, uint8_t* bytes, uint32_t length);

    std::unique_ptr<os::InputStream> m_stream;
    uint32_t m_nodeCount = 0;
    uint32_t m_edgeCount = 0;
    uint32_t m_referenceCount = 0;
    std::unordered_map<uint32_t, Record> m_records;
};
