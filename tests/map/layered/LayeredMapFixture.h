#pragma once

#include "LayerNetworkWriter.h"
#include "LayeredMapFile.h"
#include "map/MapFormatRegistry.h"
#include "map/TreeMapSectionsFixture.h"
#include "map/layered/LayeredQm2Map.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace layeredmaptest {

// Routable plain elements at 40 km/h.
constexpr uint32_t layeredRoutable = 0x40010002;

inline mapwriter::LayerElementScene layeredPlain(uint32_t from, uint32_t to, uint32_t length, bool forward = true,
    bool backward = true)
{
    mapwriter::LayerElementScene e;
    e.owner = e.start = from, e.end = to, e.length = length, e.forward = forward, e.backward = backward;
    e.attribute = layeredRoutable;
    return e;
}

// The layer units of a latitude in degrees at 24 coordinate bits.
inline uint32_t layerUnitsOfLatitude(double degrees)
{
    return uint32_t(degrees / 180.0 * 1073741824.0 / 128.0);
}

// A small road layer near 48 degrees north with a road index: nodes in layer units from
// the minimum, elements in order of their owners.
inline mapwriter::LayerScene layeredRoadScene(const std::vector<mapwriter::LayerNodeScene>& nodes,
    const std::vector<mapwriter::LayerElementScene>& elements)
{
    mapwriter::LayerScene s;
    s.minX = 100000;
    s.minY = layerUnitsOfLatitude(48.0);
    s.nodes = nodes;
    s.elements = elements;
    s.withRoadIndex = true;
    mapwriter::NameLanguageScene en;
    en.language = 1033;
    en.groups = {{{{0, {u"Road"}}}}};
    s.names.languages = {en};
    s.names.twoGroups = false;
    return s;
}

// Opens the bytes through the format registry; null when the map refuses them.
inline std::unique_ptr<Map> openLayeredBytes(const std::vector<uint8_t>& bytes, uint32_t mask = 7)
{
    MapLocation location(u"layered.qm2", 0, nullptr);
    return std::unique_ptr<Map>(MapFormatRegistry::instance().open(new maptest::SectionSource(bytes), location, mask, 0xFFFF));
}

}
