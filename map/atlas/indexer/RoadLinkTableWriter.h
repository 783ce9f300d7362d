#pragma once

#include "map/atlas/indexer/BorderNode.h"

#include <cstdint>

namespace os {
class OutputStream;
}

// Link node numbers are kept in 24 bits.
constexpr uint32_t maxLinkNodes = 1u << 24;

// Writes the road link table of the matched border nodes at the writer's position: one link
// node per ring, its members, and per map the runs of its members by graph mode, each part
// on a byte boundary, the widths the smallest that hold the values. Answers the position of
// the trailer. More rings than linkNodeLimit throw CreateAtlasException.
uint32_t writeRoadLinkTable(os::OutputStream& writer, const BorderNodeList& list,
    uint32_t linkNodeLimit = maxLinkNodes);
