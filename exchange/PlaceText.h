#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>

class Map;
class PlaceRecord;

namespace exchange {

// The title of a place: a waypoint's name, else its own name unless that merely repeats
// one of its address parts, else its description, else the type name of its object; a
// place that is only a position is titled by its coordinates. named (when given) says
// whether the title is the place's own name.
os::String placeTitle(const PlaceRecord& place, bool* named = nullptr);
// The title, with ", " and the kind of place after a title that is a name when asked.
os::String formatPlaceName(const PlaceRecord& place, bool withKind);

// The address line of a place: its street and house in the configured order, else its
// address text; empty when it has none.
os::String placeAddress(const PlaceRecord& place);
// The address line, else the description.
os::String placeName(const PlaceRecord& place);

// The text of the nearest suitable map object within the radius of the point: its place
// name (when asked), else its own name, else its address; the fallback without a map,
// without the search flag or when no object yields a text. typeCode 0xFFFF takes every
// type, else that type in every class; outType (when given) receives the object's type,
// 0xFFFF when none was found. Application thread; a failing map gives the fallback.
os::String formatPlaceDetails(Map* map, const gfx::Point& point, float radiusMetres, bool search, uint16_t typeCode,
    bool usePlaceName, const os::String& fallback, uint16_t* outType = nullptr);

// The address or name of the main road nearest to the point within 100 m; empty without a
// map or a road.
os::String nearestRoadName(Map* map, const gfx::Point& point);

// The name and position of the city nearest to the point within 50 km (the city point
// types); false, an empty name and the point itself without a map or such a city. Maps
// that answer no typed query are searched around the point instead.
bool nearestCityName(Map* map, const gfx::Point& point, os::String& name, gfx::Point& position);

}  // namespace exchange
