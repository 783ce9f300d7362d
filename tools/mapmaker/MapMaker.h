#pragma once

#include "OsmData.h"
#include "OwnMapScene.h"
#include "RoadGraph.h"

#include <cstdint>
#include <string>
#include <vector>

// One own map from one extract: the drawing levels, the road graph, the address levels
// and house numbers, and the search and type indexes of its named places.
namespace mapmaker {

struct MadeMap {
    mapwriter::OwnMapScene scene;
    std::vector<uint8_t> bytes;
    RoadGraphReport roads;
};

// The map of the data, titled name. newest (seconds since 1970, 0 for none) is the data
// date. Problems go to the warnings. Throws std::runtime_error when nothing can be made
// (no node with a position).
MadeMap makeMap(const mapwriter::OsmData& data, const std::string& name, int64_t newest,
    std::vector<std::string>& warnings);

// The product key of a map: a data stamp from its bounds and its title, the same for the
// same extract on every run, never 0.
uint32_t productStamp(const mapwriter::HeaderScene& header, const std::u16string& title);

}
