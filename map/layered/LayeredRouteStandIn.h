#pragma once

#include "map/layered/MapLayer.h"
#include "map/layered/RoadPositions.h"
#include "os/core/Vector.h"

#include <cstdint>

class LayerFileHeader;
class LayerStreams;
class LayeredRoadLayer;

// The least route object a route maker makes until the full layered route replaces it: it
// holds one use of the layer file, its stream set and its road layer, and keeps the search
// result and the path.
class LayeredRoute {
public:
    LayeredRoute(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer, const RoadRouteEnds& ends,
        const os::Vector<LayerElementRef>& path, uint8_t optionByte);
    virtual ~LayeredRoute();
    LayeredRoute(const LayeredRoute&) = delete;
    LayeredRoute& operator=(const LayeredRoute&) = delete;

    // The total cost the search reported.
    int32_t attributeTotal() const { return int32_t(m_ends.cost); }
    const RoadRouteEnds& ends() const { return m_ends; }
    const os::Vector<LayerElementRef>& path() const { return m_path; }
    LayeredRoadLayer& layer() const { return *m_layer; }
    uint8_t optionByte() const { return m_optionByte; }

private:
    LayerFileHeader* m_file;
    LayerStreams* m_streams;
    LayeredRoadLayer* m_layer;
    RoadRouteEnds m_ends;
    os::Vector<LayerElementRef> m_path;
    uint8_t m_optionByte;
};
