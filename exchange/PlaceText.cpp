#include "exchange/PlaceText.h"

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/ObjectHitList.h"
#include "map/PlaceRecord.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "exchange/WaypointStore.h"
#include "gps/ValueFormat.h"
#include "os/core/OwnedPtr.h"
#include "os/text/Translator.h"
#include "search/ObjectTypeNames.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace exchange {

namespace {

// The detail value the object search reads the hits with.
constexpr uint32_t placeDetail = 65535;
// The level handed to the object search, which reads the finest objects.
constexpr uint8_t placeSearchMode = 2;
// The kind of a place that stands for a stored waypoint (its creator record).
constexpr uint32_t waypointPlaceKind = 4;
// The type code of a place that is only a position.
constexpr uint16_t noObjectType = 0xFFFF;
// How far and with which detail the road search looks.
constexpr float roadSearchRadius = 100.0f;
constexpr uint32_t roadDetail = 20;
// The object search's request for the point of an object nearest to the reference point
// (FoundObject::nearestPoint); without it a road's nearest point is left unset.
constexpr uint32_t nearestPointRequest = 0x100;
constexpr double cityLimitMetres = 50000.0;
constexpr uint32_t cityDetail = 0;

const Waypoint* waypointOf(const PlaceRecord& place)
{
    return place.kind == waypointPlaceKind ? static_cast<const Waypoint*>(place.creatorRecord) : nullptr;
}

os::String typeNameOf(const PlaceRecord& place)
{
    os::String name;
    objectTypeName(name, place.objectKind, place.typeCode);
    return name;
}

// A label's control codes out: codes 30 and 31 become blanks, the others below 32 go.
os::String plainLabel(const os::String& label)
{
    os::String out;
    const os::Char* chars = label.c_str();
    for (uint32_t i = 0; chars && i < label.length(); ++i) {
        const os::Char c = chars[i];
        if (c == 30 || c == 31)
            out.append(u' ');
        else if (c >= 32)
            out.append(c);
    }
    return out;
}

}  // namespace

os::String placeTitle(const PlaceRecord& place, bool* named)
{
    if (named)
        *named = false;
    const Waypoint* waypoint = waypointOf(place);
    if (!waypoint && place.typeCode == noObjectType)
        return formatCoordinates(place.position, Settings::instance().OptionPositionFormat.get());
    if (waypoint) {
        if (named)
            *named = true;
        return waypoint->name;
    }
    if (!place.name.isEmpty() && place.name != place.partB && place.name != place.partA) {
        if (named)
            *named = true;
        return place.name;
    }
    if (!place.description.isEmpty())
        return place.description;
    return typeNameOf(place);
}

os::String formatPlaceName(const PlaceRecord& place, bool withKind)
{
    bool named = false;
    os::String title = placeTitle(place, &named);
    if (!withKind || !named)
        return title;
    const os::String kind =
        waypointOf(place) ? os::Translator::instance().translate(u"Waypoint") : typeNameOf(place);
    if (kind.isEmpty())
        return title;
    return os::String::format(u"%ls, %ls", title, kind);
}

os::String placeAddress(const PlaceRecord& place)
{
    const bool streetFirst = Settings::instance().OptionPA_StreetAddressFormat.get() != 0;
    os::String line;
    const os::String& a = streetFirst ? place.street : place.house;
    const os::String& b = streetFirst ? place.house : place.street;
    line.append(a);
    if (!a.isEmpty() && !b.isEmpty())
        line.append(u", ");
    line.append(b);
    if (line.isEmpty())
        line = place.text;
    return line;
}

os::String placeName(const PlaceRecord& place)
{
    os::String address = placeAddress(place);
    return address.isEmpty() ? place.description : address;
}

os::String formatPlaceDetails(Map* map, const gfx::Point& point, float radiusMetres, bool search, uint16_t typeCode,
    bool usePlaceName, const os::String& fallback, uint16_t* outType)
{
    if (outType)
        *outType = 0xFFFF;
    if (!map || !search)
        return fallback;
    ObjectTypeSet types;
    if (typeCode == 0xFFFF) {
        types.addAll();
    } else {
        for (uint32_t kind = 0; kind < 4; ++kind)
            types.add(kind, typeCode);
    }
    try {
        const os::OwnedPtr<ObjectHitList> hits(
            map->findObjectsNear(placeSearchMode, true, point.x, point.y, radiusMetres, types, nullptr, nullptr));
        if (!hits)
            return fallback;
        hits->setReferencePoint(point);
        const uint16_t language = uint16_t(Settings::instance().MapLanguage.get());
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (!hits->item(i, object, placeDetail))
                continue;
            PlaceRecord place;
            place.fromFoundObject(object, PlaceRecord::mapObjectKind, language, false, false);
            os::String text;
            if (usePlaceName)
                text = placeName(place);
            if (text.isEmpty()) {
                if (!place.name.isEmpty() && place.name != place.street && place.name != place.text)
                    text = place.name;
                else if (!place.street.isEmpty())
                    text = placeAddress(place);
                else
                    text = place.name;
            }
            if (!text.isEmpty()) {
                if (outType)
                    *outType = place.typeCode;
                return text;
            }
        }
    } catch (...) {
        // A map that cannot answer names nothing.
    }
    return fallback;
}

os::String nearestRoadName(Map* map, const gfx::Point& point)
{
    if (!map)
        return os::String();
    ObjectTypeSet roads;
    roads.addMainRoads();
    try {
        const os::OwnedPtr<ObjectHitList> hits(
            map->findObjectsNear(placeSearchMode, true, point.x, point.y, roadSearchRadius, roads, nullptr, nullptr));
        if (!hits)
            return os::String();
        hits->setReferencePoint(point);
        const uint16_t language = uint16_t(Settings::instance().MapLanguage.get());
        // The maps list their hits in file order, so "the first name" would be any road
        // within the radius: the roads are taken nearest first (by the point of each
        // that lies nearest), ties in list order.
        const int64_t cosSquared = cosMapLatitudeSquared(point.y);
        struct Road {
            FoundObject object;
            float distance;
        };
        std::vector<Road> found;
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (hits->item(i, object, roadDetail | nearestPointRequest))
                found.push_back({object, squaredMapDistanceF(object.nearestPoint, point, cosSquared)});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Road& a, const Road& b) { return a.distance < b.distance; });
        os::String firstName;
        os::String firstHouse;
        bool haveBest = false;
        PlaceRecord best;
        for (const Road& road : found) {
            const FoundObject& object = road.object;
            if (firstName.isEmpty())
                firstName = object.name;
            if (firstHouse.isEmpty())
                firstHouse = object.house;
            PlaceRecord place;
            place.fromFoundObject(object, PlaceRecord::mapObjectKind, language, false, false);
            if (object.house.isEmpty() || place.partA.isEmpty())
                continue;
            if (!haveBest || place.typeCode < best.typeCode) {
                best = place;
                haveBest = true;
            }
        }
        if (haveBest)
            return placeAddress(best);
        return firstHouse.isEmpty() ? plainLabel(firstName) : firstHouse;
    } catch (...) {
        // A map that cannot answer names no road.
    }
    return os::String();
}

namespace {

// Where a city point lies: its label point, which every reader fills for points, else the
// first point of its geometry.
gfx::Point cityPointOf(const FoundObject& object)
{
    return object.labelPoint.x != 0 || object.labelPoint.y != 0 ? object.labelPoint : object.firstPoint;
}

}  // namespace

bool nearestCityName(Map* map, const gfx::Point& point, os::String& name, gfx::Point& position)
{
    position = point;
    name = os::String();
    if (!map)
        return false;
    ObjectTypeSet cities;
    cities.addCities();
    // 50 km in map units (2^30 of them to half the equator).
    const double metresPerUnit = 3.14159265358979323846 * 6378137.0 / 1073741824.0;
    const double limit = std::floor(cityLimitMetres / metresPerUnit + 0.5);
    const int64_t cosSquared = cosMapLatitudeSquared(point.y);
    try {
        FoundObject city;
        bool found = false;
        const ObjectTypeSet named;
        const std::atomic<uint8_t> cancel{0};
        const os::OwnedPtr<MapQuery> query(map->query(0, true, point.x, point.y, cities, named, nullptr, nullptr, &cancel));
        // The query gives the nearest city first.
        if (MapObjectRef* entry = query ? query->current() : nullptr) {
            city = entry->info(map);
            found = true;
        } else {
            // No typed query (maps without a type index answer none): the city points
            // around the point, the nearest of them.
            const os::OwnedPtr<ObjectHitList> hits(map->findObjectsNear(placeSearchMode, true, point.x, point.y,
                                                                        float(cityLimitMetres), cities, nullptr, nullptr));
            float nearest = 0;
            for (uint32_t i = 0; hits && i < hits->count(); ++i) {
                FoundObject object;
                if (!hits->item(i, object, cityDetail) || object.name.isEmpty())
                    continue;
                const float d = squaredMapDistanceF(cityPointOf(object), point, cosSquared);
                if (!found || d < nearest) {
                    city = object;
                    nearest = d;
                    found = true;
                }
            }
        }
        if (!found)
            return false;
        const gfx::Point cityPoint = cityPointOf(city);
        const float distance = squaredMapDistanceF(cityPoint, point, cosSquared);
        if (!(double(distance) <= limit * limit))
            return false;
        name = plainLabel(city.name);
        position = cityPoint;
        return !name.isEmpty();
    } catch (...) {
        // A map that cannot answer names no city.
    }
    return false;
}

}  // namespace exchange
