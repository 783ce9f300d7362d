#pragma once

#include "map/layered/LayeredRoutePath.h"

#include <memory>

class LayerFileHeader;
class LayerStreams;
class LayeredRoadLayer;

// What a layered route and its iterators share: the route path and one use each of the
// layer file, the streams and the road layer it reads, so that an iterator (a manoeuvre's
// path, say) stays valid after its route and its map are gone.
struct LayeredRouteData {
    // Takes a use of file, streams and layer.
    LayeredRouteData(LayerFileHeader* file, LayerStreams* streams, LayeredRoadLayer* layer,
        std::unique_ptr<LayeredRoutePath> path);
    ~LayeredRouteData();
    LayeredRouteData(const LayeredRouteData&) = delete;
    LayeredRouteData& operator=(const LayeredRouteData&) = delete;

    LayerFileHeader* file;
    LayerStreams* streams;
    LayeredRoadLayer* layer;
    std::unique_ptr<LayeredRoutePath> path;
};
