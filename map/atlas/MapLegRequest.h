#pragma once

#include <cstdint>
#include <vector>

class Map;

// One leg of an atlas route that a component map calculates: the map and the two road
// positions (the router's position type) between which it routes.
template <typename Position>
struct MapLegRequest {
    uint32_t mapIndex = 0;
    Map* map = nullptr;
    Position from{};
    Position to{};
};

// A leg with the further legs it owns.
template <typename Position>
struct MapLegRequestList : MapLegRequest<Position> {
    std::vector<MapLegRequest<Position>> further;
};

template <typename Position>
struct MapLegRequestPair {
    uint32_t flag = 0;
    MapLegRequestList<Position> first;
    MapLegRequestList<Position> second;
};
