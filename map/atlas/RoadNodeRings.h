#pragma once

#include "os/core/HashMap.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <vector>

namespace os {
class InputStream;
}

// The junctions between component maps, read from the index's node-ring section: groups of
// a u8 count (1 to 255) and that many u32 atlas node ids (map index, node id of the map's
// road graph section), ended by a count of 0. The groups are numbered from 0 in file order;
// that number is the ring (junction) number. A node listed twice keeps its later ring.
class RoadNodeRings {
public:
    static constexpr uint32_t noRing = 0xFFFFFFFF;

    // Reads the whole section from the stream's position; a group cut short throws
    // MapFormatException. The stream ending between groups ends the section too.
    explicit RoadNodeRings(os::InputStream& stream);
    RoadNodeRings(const RoadNodeRings&) = delete;
    RoadNodeRings& operator=(const RoadNodeRings&) = delete;

    uint32_t ringOf(uint32_t mapIndex, uint32_t localNodeId) const;
    // The atlas node ids of the ring, in table order; false when it has none.
    bool members(uint32_t ring, os::Vector<uint32_t>& out) const;
    // The atlas node ids of map k that are junctions, in table order.
    void membersOfMap(uint32_t mapIndex, std::vector<uint32_t>& out) const;
    uint32_t ringCount() const { return m_ringCount; }

private:
    os::HashMap<uint32_t, uint32_t> m_rings;
    // The ids as listed; a ring's members start at m_ringStarts[ring]. A node listed twice
    // is kept where its ring number still names it.
    std::vector<uint32_t> m_listed;
    std::vector<uint32_t> m_ringStarts;
    uint32_t m_ringCount = 0;
};
