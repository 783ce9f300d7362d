#pragma once

#include "nav/JunctionLanes.h"

#include <cstdint>

class Map;
class TrafficOptions;

// The junction at the end of a road element as the map describes it: the element's lane
// count, the roads its end node leads onto (each with the link's length, its road kind and
// the turn onto it over its first 50 metres), and the lanes the map connects to each.
class MapJunctionSource final : public JunctionSource {
public:
    // How the map names an element in its lane answers. Own maps use the element id
    // itself; layered maps use the element driven along its stored direction (twice its
    // index, an odd key for the way back).
    enum class LaneKeys { elementIds, directedKeys };

    MapJunctionSource(Map& map, const TrafficOptions* options, LaneKeys keys = LaneKeys::elementIds)
        : m_map(map)
        , m_options(options)
        , m_keys(keys)
    {
    }

    JunctionLanes junctionAt(uint32_t entryElement) override;

private:
    uint32_t laneKey(uint32_t element) const;

    Map& m_map;
    const TrafficOptions* m_options;
    LaneKeys m_keys;
};
