#pragma once

#include "map/own/Qm2MapV14.h"

// A routing-data file ("TQTM"): the secondary road graph of an own map, written by
// Map::writeRoutingData.
class RoutingDataMap : public Qm2MapV14 {
public:
    explicit RoutingDataMap(const MapLocation& location);

    bool open(uint32_t sectionMask) override;
    // True only when every bit of the mask is loaded already.
    bool loadSections(uint32_t mask) override;
    // Keeps the selection unchecked.
    bool useSecondaryGraph(bool secondary) override;
};
