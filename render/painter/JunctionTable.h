#pragma once

#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "render/painter/LineEnd.h"

#include <cstdint>

namespace render {

// A filled polygon filed under a height layer: a junction patch or a route piece's joint.
struct LayerItem {
    os::RefPtr<StyledPolyline::PointRange> range;
    uint16_t type = 0;
    uint16_t secondType = 0;
    // The first vertex of the second outline run.
    uint16_t outlineSplit = 0;
    uint8_t profileFlip = 0;
    uint8_t styleKind = 0;
};

// The road ends of a frame by junction key: 1,000 slots hashed on the key's x, each a list
// of nodes, and a walk over the nodes in the order their slots were first used. The table
// holds at most a fixed number of ends; further ends are left out.
class JunctionTable {
public:
    static constexpr uint32_t slotCount = 1000;
    static constexpr uint32_t maxEnds = 1u << 20;

    struct Node {
        int32_t x = 0;
        int32_t y = 0;
        os::Vector<LineEnd> ends;
    };

    JunctionTable();
    // False when the table is full or memory ran short (the end is left out).
    bool addEnd(int32_t x, int32_t y, const LineEnd& end);
    // The ends of the first node, then of each next one; null after the last.
    os::Vector<LineEnd>* first();
    os::Vector<LineEnd>* next();
    void clear();
    uint32_t endCount() const { return m_endCount; }

private:
    os::Vector<os::Vector<Node>> m_slots;
    os::Vector<uint32_t> m_usedSlots;
    uint32_t m_cursorSlot = 0;
    uint32_t m_cursorNode = 0;
    uint32_t m_endCount = 0;
};

}  // namespace render

namespace os {
template <>
struct IsRelocatable<render::LayerItem> : std::true_type {};
template <>
struct IsRelocatable<render::JunctionTable::Node> : std::true_type {};
}  // namespace os
