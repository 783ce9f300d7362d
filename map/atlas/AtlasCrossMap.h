#pragma once

#include "map/atlas/CrossMapRouteSearch.h"

class Atlas;

// The cross-map route search's view of a real atlas: its routing maps, their levels and
// transit marks from the index, and the junctions of its node rings. A ring member names
// its map's node in both graphs of a map that carries a transit graph; every member may
// carry the cost bound's legs, and a junction's point is its member's road node.
class AtlasCrossMap final : public CrossMapAtlas {
public:
    explicit AtlasCrossMap(Atlas& atlas);

    Map* routingMap(uint32_t mapIndex) override;
    bool mapHasTransitGraph(uint32_t mapIndex) override;
    uint32_t roadGraphLevel(uint32_t mapIndex) override;
    bool isLowerLevelMap(uint32_t mapIndex) override;
    bool junctionEntries(uint32_t atlasNode, uint8_t transit, std::vector<JunctionMember>& out) override;
    bool hasJunctionTable() override;
    bool mapJunctions(uint32_t mapIndex, std::vector<uint32_t>& out) override;
    std::unique_ptr<OnlineDataLayer> trafficSource(OnlineDataLayer* layer, uint32_t mapIndex) override;

private:
    Atlas* m_atlas;
};
