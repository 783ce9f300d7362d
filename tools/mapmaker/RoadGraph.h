#pragma once

#include "OsmData.h"
#include "OwnMapScene.h"

#include <cstdint>
#include <string>
#include <vector>

// The road graph of an extract: junctions, road elements with their classes and access,
// and the forbidden turns of its turn restrictions.
namespace mapmaker {

// Link attribute bits (the road graph's attribute words).
namespace linkbits {
constexpr uint32_t toll = 0x80;
// Closed to one vehicle kind each.
constexpr uint32_t emergency = 0x100;
constexpr uint32_t delivery = 0x200;
constexpr uint32_t car = 0x400;
constexpr uint32_t bus = 0x800;
constexpr uint32_t taxi = 0x1000;
constexpr uint32_t pedestrian = 0x2000;
constexpr uint32_t bicycle = 0x4000;
constexpr uint32_t truck = 0x8000;
// Closed to pedestrians and bicycles together.
constexpr uint32_t walkAndCycle = 0x10000;
constexpr uint32_t unpaved = 0x20000;
// Every motor vehicle.
constexpr uint32_t motor = emergency | delivery | car | bus | taxi | truck;
}

// The routing rules of one way: its attribute word (speed class, road class, closures,
// toll) and direction. False for ways nobody routes on (no highway, areas, construction).
struct WayRules {
    uint32_t attributes = 0;
    // 1: one-way in the node order, -1: against it, 0: both ways.
    int direction = 0;
    uint32_t roadType = 0;
    uint32_t roadClass = 0;
};
bool wayRules(const mapwriter::OsmTags& tags, WayRules& rules);

// True for a barrier node that stops motor vehicles.
bool blocksCars(const mapwriter::OsmTags& tags);

struct RoadGraphReport {
    uint32_t junctions = 0;
    uint32_t elements = 0;
    uint32_t forbiddenTurns = 0;
    // The OSM node id of each graph node.
    std::vector<int64_t> nodeIds;
};

// Makes the scene routable: its primary graph, road geometry records and forbidden turns
// from the extract's highways and ferry routes. Road names are looked up in the scene's
// name texts. Problems (ways naming missing nodes, restrictions that cannot apply) go to
// the warnings.
RoadGraphReport addRoadGraph(const mapwriter::OsmData& data, mapwriter::OwnMapScene& scene,
    std::vector<std::string>& warnings);

}
