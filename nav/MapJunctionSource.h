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
    // Every map (an atlas too) names a road by its element id in its lane answers.
    MapJunctionSource(Map& map, const TrafficOptions* options)
        : m_map(map)
        , m_options(options)
    {
    }

    JunctionLanes junctionAt(uint32_t entryElement) override;

private:
    Map& m_map;
    const TrafficOptions* m_options;
};
