/*
 * Keeps the point marked on the map and works out what lies there: waypoints, map objects, a road
 * event and a road to name or route from. setPoint resets the state, pickObjects then builds the
 * list, and the road is looked up when the list stays empty or a route point is wanted. The list,
 * its picked flag and the snapped flag are shared by nearly all methods. Map failures are caught
 * here, so a damaged map yields fewer entries instead of an exception. Waypoints are held by raw
 * pointer and have to be forgotten before they are destroyed.
 */
#include "screens/map/MapMarker.h"

#include "exchange/WaypointStore.h"
#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/MapPainter.h"
#include "map/ObjectHitList.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/ESEH.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/text/Locale.h"
#include "render/MapScale.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Area types that stand for an address: buildings and the like.
bool isAddressAreaType(uint16_t type)
{
    return type == 6 || type == 19 || (type >= 108 && type <= 111);
}

// The predicates of a place's description.
bool isAddressLevelPlace(const PlaceRecord& place)
{
    return place.kind == MapMarker::addressPointKind ||
           ((place.objectKind == 2 || place.objectKind == 3) && isAddressAreaType(place.typeCode));
}

bool isAddressPointPlace(const PlaceRecord& place)
{
    return place.typeCode == 0x2800 && !place.street.isEmpty() && !place.house.isEmpty();
}

// A line object whose name is its own street, so that its description is composed like an address.
bool isStreetPlace(const PlaceRecord& place)
{
    return place.objectKind == 1 && !place.name.isEmpty() && place.name == place.street;
}

bool sameObject(const PlaceRecord& place, const FoundObject& object)
{
    return place.objectId == object.objectId && place.objectKind == object.kind && place.typeCode == object.type &&
           place.locator == object.locator;
}

// The fields sameObject compares, as one key for the set of the objects listed so far.
struct ObjectKey {
    // These must stay the same fields as in sameObject and in both keyOf overloads, or an object
    // could be listed twice or wrongly dropped.
    uint32_t objectId;
    uint32_t kind;
    uint32_t locator;
    uint16_t type;
    bool operator==(const ObjectKey& other) const
    {
        return objectId == other.objectId && kind == other.kind && locator == other.locator && type == other.type;
    }
};

struct ObjectKeyHash {
    size_t operator()(const ObjectKey& key) const
    {
        // Id and locator fill 64 bits without overlap, as do kind and type in the next step. The
        // final shift folds high bits into the low ones. Collisions cost only time, since
        // operator== decides.
        uint64_t h = (uint64_t(key.objectId) << 32 | key.locator) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(key.kind) << 16 | key.type) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 29));
    }
};

ObjectKey keyOf(const PlaceRecord& place)
{
    return ObjectKey{place.objectId, place.objectKind, place.locator, place.typeCode};
}

ObjectKey keyOf(const FoundObject& object)
{
    return ObjectKey{object.objectId, object.kind, object.locator, object.type};
}

// The squared distance on the ground in map units, east-west shrunk by the latitude.
int64_t squaredGroundDistance(const gfx::Point& a, const gfx::Point& b)
{
    // The cosine is fixed point with 32768 as 1. At 16384 an east-west gap of 100 counts as 50.
    const int64_t cos = cosMapLatitude(a.y);
    const int64_t dx = (int64_t(b.x) - a.x) * cos / 32768;
    const int64_t dy = int64_t(b.y) - a.y;
    // Points half a turn apart still fit: each term stays below 2^62.
    return dx * dx / 2 + dy * dy / 2;
}

uint16_t mapLanguage(Settings& settings)
{
    return uint16_t(settings.MapLanguage.get());
}

// Counts the distinct objects with a name among the first hits, up to the limit.
uint32_t countNamedObjects(ObjectHitList& hits, uint32_t limit)
{
    const uint16_t language = os::Locale::instance()->languageId();
    // Only the fields that tell objects apart are kept of the counted ones.
    std::vector<ObjectKey> counted;
    // The list stops at the limit, so a linear search through it is enough.
    counted.reserve(limit);
    for (uint32_t i = 0; i < hits.count() && counted.size() < limit; ++i) {
        FoundObject object;
        // An exception from item is not caught here; it reaches the handler in findObjectsNear and
        // ends the whole query.
        if (!hits.item(i, object, 3))
            continue;
        // An object without a main name still counts if it has one in the locale's language.
        if (object.name.isEmpty()) {
            const os::String* local = object.names.find(language);
            if (!local || local->isEmpty())
                continue;
        }
        const ObjectKey key = keyOf(object);
        if (std::find(counted.begin(), counted.end(), key) != counted.end())
            continue;
        counted.push_back(key);
    }
    return uint32_t(counted.size());
}

}  // namespace

// The given record becomes the first entry and is marked as tapped, which later keeps it in front
// and exempt from the name filter. Nothing is searched yet: the picked flag stays false until
// pickObjects runs.
void MapMarker::setPoint(const gfx::Point& point, const PlaceRecord* record)
{
    m_routePoint = route::RoadPosition::at(point);
    m_snapped = false;
    m_roadName = os::String();
    m_point = point;
    clearPicked();
    if (record) {
        m_objects.push_back(*record);
        m_objects.back().tapped = 1;
    }
}

void MapMarker::setTolerance(float metres, const Context& context)
{
    m_tolerance = metres;
    // Picking again also refreshes the road event, through addNearbyWaypoints, so the event is
    // looked up directly only when nothing was picked.
    if (m_picked) {
        clearPicked();
        pickObjects(context);
    } else {
        findRoadEvent(context);
    }
}

// Hiding drops the entries and the event but keeps the point; showing the marker again does not
// bring them back.
void MapMarker::setHidden(bool hidden)
{
    m_hidden = hidden;
    if (hidden) {
        clearPicked();
        m_roadEvent = false;
    }
}

void MapMarker::findRoadEvent(const Context& context)
{
    // The flag is lowered first and raised last, so m_event and m_eventPoint count only while it
    // is set; after a failed search they may still hold an earlier event.
    m_roadEvent = false;
    if (!context.settings.EnableEvents.get() || !context.findRoadEvent)
        return;
    cache::RoadEventInfo event;
    gfx::Point at;
    try {
        // A negative or NaN tolerance fails the comparison and is passed as 0.
        if (!context.findRoadEvent(m_point, m_tolerance > 0.0f ? m_tolerance : 0.0f, at, event))
            return;
    } catch (...) {
        // A store that cannot be read holds no event here.
        return;
    }
    m_event = std::move(event);
    m_eventPoint = at;
    m_roadEvent = true;
}

const Waypoint* MapMarker::firstWaypoint() const
{
    // The kind is checked before the cast because creatorRecord is untyped. The result can still
    // be null after forgetWaypoint.
    if (m_objects.empty() || m_objects.front().kind != waypointKind)
        return nullptr;
    return static_cast<const Waypoint*>(m_objects.front().creatorRecord);
}

bool MapMarker::isWaypointEntry(uint32_t index) const
{
    if (index >= m_objects.size() || m_objects[index].kind != waypointKind)
        return false;
    const auto* waypoint = static_cast<const Waypoint*>(m_objects[index].creatorRecord);
    return waypoint && !waypoint->isHidden();
}

// Call this before a waypoint is destroyed. Its entries stay listed with their copied texts, but
// isWaypointEntry then answers false for them.
void MapMarker::forgetWaypoint(const Waypoint* waypoint)
{
    if (!waypoint)
        return;
    for (PlaceRecord& place : m_objects)
        if (place.creatorRecord == waypoint)
            place.creatorRecord = nullptr;
}

void MapMarker::addNearbyWaypoints(const Context& context)
{
    if (context.waypoints && context.view && context.settings.ShowWaypoints.get()) {
        const Waypoint* given = firstWaypoint();
        // Both bounds of 1 keep the radius positive at any scale.
        const int64_t radius = std::max(context.view->pixelsToMapUnits(std::max(context.waypointPickPixels, 1)), 1);
        // Halved to match squaredGroundDistance. With a radius of 100 the limit is 5000: a
        // waypoint 100 units due north gives 5000 and is taken, one at 101 gives 5100 and is not.
        const int64_t limit = radius * radius / 2;
        for (const Waypoint* waypoint = context.waypoints->first(); waypoint; waypoint = waypoint->next) {
            // The waypoint the marker was set on is already the first entry.
            if (waypoint->isHidden() || waypoint == given)
                continue;
            const int64_t distance = squaredGroundDistance(m_point, waypoint->position);
            if (distance > limit)
                continue;
            PlaceRecord place;
            place.kind = waypointKind;
            place.objectKind = 0;
            place.typeCode = uint16_t(waypoint->type() & 0x3FFF);
            place.position = waypoint->position;
            place.name = waypoint->name;
            place.description = waypoint->description;
            place.creatorRecord = waypoint;
            place.distanceSquared = distance;
            m_objects.push_back(std::move(place));
        }
    }
    findRoadEvent(context);
}

void MapMarker::clearPicked()
{
    m_objects.clear();
    m_picked = false;
}

void MapMarker::pickObjects(const Context& context)
{
    m_picked = true;
    // Read before the waypoints are added: afterwards the first entry could be a nearby waypoint
    // instead of the record given to setPoint.
    const bool hadEntries = !m_objects.empty();
    addNearbyWaypoints(context);
    const os::OwnedPtr<ObjectHitList> hits(findObjectsNear(context));
    const uint16_t language = mapLanguage(context.settings);
    const bool streetFirst = context.settings.OptionPA_StreetAddressFormat.get() != 0;
    if (hits) {
        // The objects listed so far, so that each object of the hits is listed once.
        std::unordered_set<ObjectKey, ObjectKeyHash> listed;
        listed.reserve(m_objects.size() + hits->count());
        for (const PlaceRecord& place : m_objects)
            listed.insert(keyOf(place));
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            // An object that cannot be read is skipped alone; the remaining hits are still listed.
            try {
                if (!hits->item(i, object, objectParts))
                    continue;
            } catch (...) {
                continue;
            }
            PlaceRecord* entry = nullptr;
            // The given record keeps its own texts and takes only the distance from the hit. Its
            // key is already in the set, so without this branch the hit would be skipped and the
            // distance never updated.
            if (hadEntries && sameObject(m_objects.front(), object)) {
                entry = &m_objects.front();
            } else {
                if (!listed.insert(keyOf(object)).second)
                    continue;
                PlaceRecord place;
                place.fromFoundObject(object, PlaceRecord::mapObjectKind, language, false, streetFirst);
                if (isAddressLevelPlace(place) || isAddressPointPlace(place) || isStreetPlace(place))
                    PlaceRecord::composeDescription(place.name, place.text, place.street, place.house, streetFirst,
                                                    place.description);
                m_objects.push_back(std::move(place));
                // Taken after push_back, which may move the whole vector.
                entry = &m_objects.back();
            }
            // Measured to the object's nearest point, so a long road or large area ranks by its
            // closest part.
            entry->distanceSquared = squaredGroundDistance(m_point, object.nearestPoint);
        }
    }
    sortByDistance();
    // Has to run before the filter below: it names unnamed address points by their house number,
    // which keeps them in the list.
    completeAddresses();
    const auto tapped = std::find_if(m_objects.begin(), m_objects.end(), [](const PlaceRecord& p) { return p.tapped; });
    // Moves only the tapped entry and keeps the order of the rest: A B T C becomes T A B C.
    if (tapped != m_objects.end() && tapped != m_objects.begin())
        std::rotate(m_objects.begin(), tapped, tapped + 1);
    // Entries without a name go, but the tapped one and a first one with a description;
    // the others keep their order.
    size_t kept = 0;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const PlaceRecord& place = m_objects[i];
        if (!place.tapped && place.name.isEmpty() && (i != 0 || place.description.isEmpty()))
            continue;
        if (kept != i)
            m_objects[kept] = std::move(m_objects[i]);
        ++kept;
    }
    m_objects.erase(m_objects.begin() + std::ptrdiff_t(kept), m_objects.end());
    ensurePointEntry(context);
}

void MapMarker::sortByDistance()
{
    // The order of a stable sort by distance, found over the distances alone: each record,
    // a large one, then moves once.
    std::vector<std::pair<int64_t, uint32_t>> order(m_objects.size());
    for (size_t i = 0; i < m_objects.size(); ++i)
        order[i] = {m_objects[i].distanceSquared, uint32_t(i)};
    // Pairs with equal distances compare by index, which makes the order stable: distances 9, 4, 9
    // give the indices 1, 0, 2.
    std::sort(order.begin(), order.end());
    bool sorted = true;
    for (size_t i = 0; i < order.size() && sorted; ++i)
        sorted = order[i].second == i;
    if (sorted)
        return;
    std::vector<PlaceRecord> moved;
    moved.reserve(m_objects.size());
    for (const auto& entry : order)
        moved.push_back(std::move(m_objects[entry.second]));
    m_objects.swap(moved);
}

// Searches the near radius first and replaces that result with one from the far radius when it has
// too few named objects. The caller owns the returned list; null means no map, no view or a failed
// search.
ObjectHitList* MapMarker::findObjectsNear(const Context& context)
{
    if (!context.map || !context.view)
        return nullptr;
    // A changed map set may be reported again if it fails too.
    if (m_failureTold && m_failedGeneration != context.mapGeneration)
        m_failureTold = false;
    ObjectTypeSet types;
    types.addAll();
    // Clamped so that the narrowing to 8 bits cannot wrap.
    const uint8_t level = uint8_t(std::clamp<int32_t>(context.view->scaleValue(), 0, 255));
    try {
        ++m_queries;
        os::OwnedPtr<ObjectHitList> hits(
            context.map->findObjectsNear(level, false, m_point.x, m_point.y, nearRadius, types, nullptr, nullptr));
        if (!hits)
            return nullptr;
        hits->setReferencePoint(m_point);
        if (countNamedObjects(*hits, enoughNamedObjects) < enoughNamedObjects) {
            hits.reset();
            ++m_queries;
            hits.reset(
                context.map->findObjectsNear(level, false, m_point.x, m_point.y, farRadius, types, nullptr, nullptr));
            if (!hits)
                return nullptr;
            hits->setReferencePoint(m_point);
        }
        // Gives up ownership so that the list outlives this scope; pickObjects wraps it again.
        return hits.release();
    } catch (...) {
        // A damaged map: told once per map set; every tap still finds nothing there.
        if (!m_failureTold) {
            m_failureTold = true;
            m_failedGeneration = context.mapGeneration;
            if (context.reportMapFailure)
                context.reportMapFailure();
        }
        return nullptr;
    }
}

void MapMarker::completeAddresses()
{
    for (PlaceRecord& place : m_objects) {
        // The tapped record keeps the kind and name it came with.
        if (place.tapped || !isAddressPointPlace(place))
            continue;
        place.kind = addressPointKind;
        if (place.name.isEmpty())
            place.name = place.house;
    }
}

// Makes sure the list is never empty after a pick, by adding an entry for the bare point.
void MapMarker::ensurePointEntry(const Context& context)
{
    if (!m_objects.empty())
        return;
    // The point alone is named by the road it lies on, else by its coordinates.
    if (!m_snapped)
        snapToRoad(context);
    PlaceRecord point;
    point.name = pointName(context);
    point.kind = pointKind;
    point.objectKind = 0;
    point.typeCode = 0xFFFF;
    point.position = m_point;
    point.locator = 0xFFFFFFFF;
    m_objects.push_back(std::move(point));
}

// Tries the tapped object's name, then the road's, then the coordinates. It does not look up the
// road itself, so callers snap first.
os::String MapMarker::pointName(const Context& context) const
{
    if (!m_objects.empty() && m_objects.front().tapped && !m_objects.front().name.isEmpty())
        return m_objects.front().name;
    // The tolerance can only widen the naming distance. m_roadMetres is read only with a road
    // name, as snapToRoad sets the two together.
    if (!m_roadName.isEmpty() && m_roadMetres <= std::max(namingMetres, m_tolerance))
        return m_roadName;
    return formatCoordinates(m_point, context.settings.OptionPositionFormat.get());
}

// Returns a reference to a member that the next call or setPoint changes, so copy it to keep it.
const route::RoadPosition& MapMarker::routePoint(const Context& context)
{
    if (!m_snapped)
        snapToRoad(context);
    m_routePoint.name = pointName(context);
    // The same test as in pointName, so the type code belongs to the object that gave the name;
    // 0xFFFF goes with a road name or coordinates.
    if (!m_objects.empty() && m_objects.front().tapped && !m_objects.front().name.isEmpty()) {
        m_routePoint.first = 0;
        m_routePoint.second = m_objects.front().typeCode;
    } else {
        m_routePoint.first = 0;
        m_routePoint.second = 0xFFFF;
    }
    return m_routePoint;
}

void MapMarker::snapToRoad(const Context& context)
{
    m_routePoint.point = {m_point.x, m_point.y, 0};
    m_roadName = os::String();
    // Set before the lookup, so that a failed or refused one is not repeated until setPoint clears
    // the flag.
    m_snapped = true;
    if (!context.map || !context.view || !context.painterView || isTooCoarseForRoadSnap(context.view->level))
        return;
    uint32_t height = 0;
    RoadMatch match;
    os::String name;
    try {
        if (!context.map->findNearestNamedRoad(height, m_point, *context.painterView, 0, match, &name))
            return;
    } catch (...) {
        // A map that cannot say leaves the point on the ground.
        return;
    }
    m_routePoint.point = {match.nearest.x, match.nearest.y, int32_t(height)};
    m_roadName = name;
    m_roadMetres = mapDistanceMetres(m_point, match.nearest);
}

void MapMarker::itemTexts(uint32_t index, os::String& title, os::String& subtitle) const
{
    title = os::String();
    subtitle = os::String();
    if (index >= m_objects.size())
        return;
    const PlaceRecord& place = m_objects[index];
    title = place.name;
    const os::String& second = place.description;
    // A nameless entry shows its description as the title, with no subtitle.
    if (title.isEmpty()) {
        title = second;
        return;
    }
    // A description that begins with the title would repeat it: "Main Street 5" followed by "Main
    // Street 5, Town" shows no subtitle.
    if (!second.startsWith(title))
        subtitle = second;
}

// The hidden flag is not consulted here; that is left to the caller.
void MapMarker::drawIcon(ImageCache& cache, os::Canvas& canvas, const MapView& view, int32_t dx, int32_t dy) const
{
    drawMarkerIcon(cache, canvas, view, m_point, dx, dy);
}

void drawMarkerIcon(ImageCache& cache, os::Canvas& canvas, const MapView& view, const gfx::Point& point, int32_t dx,
                    int32_t dy)
{
    const ImageKey& key = namedImage(NamedImage::mb_context);
    SkinBox box;
    if (!imageKeyBox(cache, box, key, ImageSize{1, 1}) || box.naturalWidth <= 0 || box.naturalHeight <= 0)
        return;
    const gfx::Point at = view.mapToScreen(point);
    // 64-bit sums, since a far-off screen point plus the offset could overflow 32 bits. The test
    // below bounds both values by the canvas and picture size before they are narrowed again.
    const int64_t left = int64_t(at.x) + dx - box.naturalWidth / 2;
    const int64_t top = int64_t(at.y) + dy - box.naturalHeight / 2;
    // A tilted view puts points behind the eye far off: only a picture on the canvas is drawn.
    if (left >= canvas.width() || top >= canvas.height() || left + box.naturalWidth <= 0 ||
        top + box.naturalHeight <= 0)
        return;
    const gfx::Rect rect{int32_t(left), int32_t(top), int32_t(left + box.naturalWidth),
                         int32_t(top + box.naturalHeight)};
    drawImageKeyInRect(cache, canvas, rect, key, 255);
}
