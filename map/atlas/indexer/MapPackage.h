#pragma once

#include "map/CompoundRecord.h"
#include "map/atlas/indexer/MapDescriptor.h"

#include <vector>

// One container's product: its record and the component maps the container holds.
struct MapPackage : CompoundRecord {
    std::vector<MapDescriptor> maps;
};
