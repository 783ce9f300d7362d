#pragma once

#include "gfx/geometry/Point.h"
#include "map/PlaceRecord.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

class CharPattern;
class FoundObject;
class Map;
class Settings;

namespace search {

// The order of a place list: the reference place (pinned) first; when both reference
// address parts are given, the places in the reference's parts A and B before the others,
// and among those points, then areas, then lines, each by distance; the rest by distance.
class PlaceDistanceOrder {
public:
    PlaceDistanceOrder(const os::String& partA, const os::String& partB);
    bool operator()(const PlaceRecord& a, const PlaceRecord& b) const;

private:
    bool matches(const PlaceRecord& place) const;

    os::String m_partA;
    os::String m_partB;
    bool m_byParts;
};

// The record and the place describe the same map object.
bool sameFoundObject(const FoundObject& a, const FoundObject& b);
bool foundObjectMatchesPlace(const FoundObject& object, const PlaceRecord& place);
// Geometry kinds 2 and 3 (the two area pages) count as one.
bool sameGeometryKind(uint32_t a, uint32_t b);
// Same type, geometry kind and name.
bool sameFoundObjectTexts(const PlaceRecord& a, const PlaceRecord& b);

// The named places within radius metres of the point, one per map object, each with its
// address lines and its squared distance from the point. Empty without a map.
void findObjectsAround(Settings& settings, Map* map, const gfx::Point& point, float radiusMetres,
                       std::vector<PlaceRecord>& out);
// The places around the place (100 m, or 500 m when fewer than count lie there), the
// place itself first (pinned, distance 0) whether the map returned it or not.
void findPlacesAround(Settings& settings, Map* map, const PlaceRecord& place, uint32_t count,
                      std::vector<PlaceRecord>& out);
// The objects of the reference's kind and type near the point whose names the pattern (or
// any name without one) finds, nearest first, up to maxMetres and maxCount; the reference
// takes its own place at the front when the search meets it at its position.
void findSimilarObjectsNear(Settings& settings, Map* map, const gfx::Point& point, float maxMetres,
                            const PlaceRecord& reference, const CharPattern* pattern, uint32_t maxCount, std::vector<PlaceRecord>& out);
// The map object within 5 m of the point of the item kind (1 point, 2 line, 3 area) and
// type whose history title is the title; false (out untouched) when there is none.
bool refindPlace(Settings& settings, Map* map, const gfx::Point& point, uint32_t itemKind, uint16_t type,
                 const os::String& title, PlaceRecord& out);
// The points of the place's geometry: the stored ones, else read from the map through its
// object reference. Answers the point count.
uint32_t placeGeometry(Map* map, const PlaceRecord& place, std::vector<gfx::Point>& out);

}  // namespace search
