#pragma once

#include <cstdint>
#include <vector>

class Map;

namespace os {
class Progress;
}

// A road node at the edge of a component map in one of its road graphs. Border nodes of
// different maps at one place are joined into a ring (the members of one link node of the
// road link table); the list keeps the order the maps were added in.
struct BorderNode {
    static constexpr uint32_t noRing = 0xFFFFFFFF;

    // The node's id among the map's border nodes, with the map's index (MapObjectId).
    uint32_t id = 0;
    uint8_t graphMode = 0;
    // The map lists road links for the node.
    uint8_t hasLinks = 0;
    // The map's road-graph coordinate precision in bits.
    uint8_t precision = 0;
    int32_t x = 0;
    int32_t y = 0;
    // The list index of the next member of the node's ring (circular), noRing while unmatched.
    uint32_t ring = noRing;
};

using BorderNodeList = std::vector<BorderNode>;

// The most members a ring takes: the ring-group records count them in a byte.
constexpr uint32_t maxRingMembers = 255;

// Appends one node per border node of the map in the graph mode and answers how many; 0
// when the map cannot select that mode.
uint32_t collectBorderNodes(Map& map, uint8_t graphMode, uint32_t mapIndex, BorderNodeList& list);

// Joins the nodes that lie at one place (within the boxes their precisions give) into rings,
// never two of the searching node's own map and graph mode. Answers how many nodes were in a
// ring after their own search; stops early, keeping what was reached, when the progress is
// cancelled. Nodes beyond a ring's 255 members are left out and counted in leftOut.
uint32_t matchBorderNodes(BorderNodeList& list, uint32_t nodeCount, os::Progress* progress,
    uint32_t* leftOut = nullptr);
