#pragma once

#include <cstdint>

class RoadGraphReader;

// Hands the cross-map route search the road graph reader of a component map: the reader
// of map k's road-graph copy in the atlas index, or null when the map has none. The atlas
// owns the readers.
class EmbeddedRoadGraphSource {
public:
    virtual ~EmbeddedRoadGraphSource() = default;
    virtual RoadGraphReader* roadGraph(uint32_t mapIndex) = 0;
};
