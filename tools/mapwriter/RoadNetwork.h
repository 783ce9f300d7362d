#pragma once

#include "OwnMapScene.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Road networks of nodes and roads (junction and roundabout scenes) as the primary road
// graph and geometry records of an own map scene.
namespace mapwriter {

struct NetworkRoad {
    uint32_t from = 0;
    uint32_t to = 0;
    bool oneWay = false;
    uint32_t type = 3;
    int32_t nameRef = -1;
    uint32_t attributes = 0x1B;
    // The backward link's attributes; all ones: the forward link's.
    uint32_t backwardAttributes = 0xFFFFFFFF;
    // Points between the two nodes, in stored coordinates.
    std::vector<std::pair<int64_t, int64_t>> middle = {};
    // The stored length of both links; 0: 100 + the road's index.
    uint32_t length = 0;
    // Filled by addRoadNetwork: the global link indexes of both directions (none: all ones).
    uint32_t forward = 0xFFFFFFFF;
    uint32_t backward = 0xFFFFFFFF;
};

struct RoadNetworkScene {
    // Node points in stored coordinates (before the scene's base is added).
    std::vector<std::pair<int64_t, int64_t>> nodes;
    std::vector<NetworkRoad> roads;
};

// Replaces the scene's primary graph and geometry records by the network's; each road's
// links get their indexes in the network.
void addRoadNetwork(OwnMapScene& scene, RoadNetworkScene& network);

// A routable own map of a network described as text, one item a line ('#' starts a
// comment):
//   node X Y                          stored coordinates (0 or more)
//   road FROM TO ONEWAY ATTRIBUTES LENGTH
//   turn NODE ROAD FORWARD ROAD FORWARD   forbids the turn from the first road's link in
//                                         that direction onto the second's
//   border NODE                           a border node (where the map meets another)
// Widths and the attribute dictionary follow from the network. Throws on bad text.
OwnMapScene networkMapScene(const std::string& text);

}
