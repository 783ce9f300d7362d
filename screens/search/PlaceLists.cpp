/*
 * Turns map searches into lists of places. A search around a point reads each hit, converts it to
 * a record, measures its distance and adds its address lines; the search for similar objects walks
 * a query that answers nearest first. Records count as the same place by type, geometry kind and
 * name, which is how pieces of one street merge and how the reference place is recognised.
 * Searches that fill a vector clear it first, so nothing from an earlier search survives.
 */
#include "screens/search/PlaceLists.h"

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/ObjectHitList.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/ObjectTextList.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"
#include "screens/search/ResultTexts.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace search {

namespace {

constexpr float nearRadius = 100.0f;
constexpr float farRadius = 500.0f;
constexpr float refindRadius = 5.0f;
constexpr uint32_t allParts = 0xFFFF;

// Kind 1 falls through to the last rank together with any kind not named here, so kinds 0, 3 and 1
// get the ranks 0, 1 and 2.
uint32_t geometryGroup(uint32_t kind)
{
    // Points, then areas, then lines.
    if (kind == 0)
        return 0;
    if (kind == 2 || kind == 3)
        return 1;
    return 2;
}

// The scale comes from the latitude of from, so distances compare fairly only when they share that
// argument. The unsigned result is capped at INT64_MAX; without the cap a huge distance would turn
// negative in the cast and sort as the nearest.
int64_t squaredDistance(const gfx::Point& from, const gfx::Point& to)
{
    return int64_t(std::min<uint64_t>(squaredMapDistance(from, to, cosMapLatitudeSquared(from.y)), INT64_MAX));
}


void readAddressLines(ObjectHitList& hits, const FoundObject& object, PlaceRecord& place)
{
    const os::OwnedPtr<ObjectTextList> texts(hits.itemTexts(object));
    if (!texts)
        return;
    for (uint32_t i = 0; i < PlaceRecord::addressLineCount; ++i) {
        os::String line;
        if (texts->text(int32_t(i), line))
            place.addressLines[i] = line;
    }
}

void readAddressLines(const MapObjectItem& item, PlaceRecord& place)
{
    const ObjectTextList* texts = item.detailTexts();
    if (!texts)
        return;
    for (uint32_t i = 0; i < PlaceRecord::addressLineCount; ++i) {
        os::String line;
        if (texts->text(int32_t(i), line))
            place.addressLines[i] = line;
    }
}

PlaceRecord placeOf(Settings& settings, const FoundObject& object)
{
    PlaceRecord place;
    place.fromFoundObject(object, PlaceRecord::mapObjectKind, uint16_t(settings.MapLanguage.get()), false,
                          settings.OptionPA_StreetAddressFormat.get() != 0);
    return place;
}

// Object ids take no part, so two pieces of one street match although the map stores them as
// separate objects; so do two shops of one name and type.
bool isReference(const PlaceRecord& candidate, const PlaceRecord& reference)
{
    return candidate.typeCode == reference.typeCode && sameGeometryKind(candidate.objectKind, reference.objectKind) &&
           candidate.name == reference.name;
}

// Reads one hit; a record the map cannot read is no hit.
bool readHit(ObjectHitList& hits, uint32_t index, FoundObject& object)
{
    try {
        return hits.item(index, object, allParts);
    } catch (const os::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

ObjectHitList* objectsNear(Map* map, const gfx::Point& point, float radius)
{
    if (!map)
        return nullptr;
    ObjectTypeSet types;
    types.addAll();
    ObjectHitList* hits = map->findObjectsNear(0, true, point.x, point.y, radius, types, nullptr, nullptr);
    if (hits)
        hits->setReferencePoint(point);
    return hits;
}

}  // namespace

// One empty part switches the grouping off; otherwise places that merely lack the same part would
// be moved ahead of nearer ones.
PlaceDistanceOrder::PlaceDistanceOrder(const os::String& partA, const os::String& partB)
    : m_partA(partA)
    , m_partB(partB)
    , m_byParts(!partA.isEmpty() && !partB.isEmpty())
{
}

bool PlaceDistanceOrder::matches(const PlaceRecord& place) const
{
    return place.partA == m_partA && place.partB == m_partB;
}

bool PlaceDistanceOrder::operator()(const PlaceRecord& a, const PlaceRecord& b) const
{
    if ((a.tapped != 0) != (b.tapped != 0))
        return a.tapped != 0;
    if (m_byParts) {
        const bool am = matches(a), bm = matches(b);
        if (am != bm)
            return am;
        // Outside the reference's parts geometry is ignored. Inside them an area at 90 m comes
        // before a line at 10 m, as rank 1 beats rank 2.
        if (am && geometryGroup(a.objectKind) != geometryGroup(b.objectKind))
            return geometryGroup(a.objectKind) < geometryGroup(b.objectKind);
    }
    return a.distanceSquared < b.distanceSquared;
}

bool sameFoundObject(const FoundObject& a, const FoundObject& b)
{
    return a.objectId == b.objectId && a.kind == b.kind && a.type == b.type && a.locator == b.locator;
}

bool foundObjectMatchesPlace(const FoundObject& object, const PlaceRecord& place)
{
    return place.objectId == object.objectId && place.objectKind == object.kind && place.typeCode == object.type &&
           place.locator == object.locator;
}

bool sameGeometryKind(uint32_t a, uint32_t b)
{
    return a == b || ((a == 2 || a == 3) && (b == 2 || b == 3));
}

bool sameFoundObjectTexts(const PlaceRecord& a, const PlaceRecord& b)
{
    return isReference(a, b);
}

void findObjectsAround(Settings& settings, Map* map, const gfx::Point& point, float radiusMetres,
                       std::vector<PlaceRecord>& out)
{
    out.clear();
    const os::OwnedPtr<ObjectHitList> hits(objectsNear(map, point, radiusMetres));
    if (!hits)
        return;
    for (uint32_t i = 0; i < hits->count(); ++i) {
        FoundObject object;
        if (!readHit(*hits, i, object))
            continue;
        if (object.name.isEmpty() && object.names.text().isEmpty())
            continue;
        PlaceRecord place = placeOf(settings, object);
        place.distanceSquared = squaredDistance(point, object.nearestPoint);
        // A street drawn as several objects is one place: the nearest of them.
        const auto equal =
            std::find_if(out.begin(), out.end(), [&](const PlaceRecord& seen) { return isReference(seen, place); });
        if (equal != out.end()) {
            // For pieces at distances 40, 25 and 30 the second replaces the first in its slot and
            // the third is dropped; on a tie the earlier one stays.
            if (place.distanceSquared >= equal->distanceSquared)
                continue;
            readAddressLines(*hits, object, place);
            *equal = std::move(place);
            continue;
        }
        readAddressLines(*hits, object, place);
        out.push_back(std::move(place));
    }
}

void findPlacesAround(Settings& settings, Map* map, const PlaceRecord& place, uint32_t count,
                      std::vector<PlaceRecord>& out)
{
    out.clear();
    out.reserve(count);
    findObjectsAround(settings, map, place.position, nearRadius, out);
    // The wider search clears the list and starts again, so the places within 100 m are not listed
    // twice. The count decides this step and nothing else: with count 10, six near places trigger
    // it and twelve do not, and the result is not cut to ten.
    if (out.size() < count)
        findObjectsAround(settings, map, place.position, farRadius, out);
    const auto found =
        std::find_if(out.begin(), out.end(), [&](const PlaceRecord& candidate) { return isReference(candidate, place); });
    // A match keeps the map's record with its freshly read address lines; without one a copy of
    // the caller's place stands in. Either is pinned before the sort, which moves the pinned
    // record to the front.
    if (found != out.end()) {
        found->tapped = 1;
        found->distanceSquared = 0;
    } else {
        PlaceRecord reference = place;
        reference.tapped = 1;
        reference.distanceSquared = 0;
        out.insert(out.begin(), std::move(reference));
    }
    std::sort(out.begin(), out.end(), PlaceDistanceOrder(place.partA, place.partB));
}

void findSimilarObjectsNear(Settings& settings, Map* map, const gfx::Point& point, float maxMetres,
                            const PlaceRecord& reference,
                            const CharPattern* pattern, uint32_t maxCount, std::vector<PlaceRecord>& out)
{
    out.clear();
    if (!map)
        return;
    ObjectTypeSet types;
    types.add(reference.objectKind, reference.typeCode);
    ObjectTypeSet named;
    // The query gets the address of this flag, which is therefore declared before it and destroyed
    // after it. It stays 0, so nothing here cancels the walk.
    const std::atomic<uint8_t> cancel{0};
    const os::OwnedPtr<MapQuery> query(
        map->query(0, true, point.x, point.y, types, named, pattern && !pattern->isEmpty() ? pattern : nullptr,
                   nullptr, &cancel));
    if (!query)
        return;
    bool referencePlaced = false;
    FoundObject previous;
    bool hasPrevious = false;
    for (MapObjectRef* entry = query->current(); entry && out.size() < maxCount;
         entry = query->next() ? query->current() : nullptr) {
        // The tag is the entry's distance in metres. Leaving the loop rather than skipping the
        // entry relies on the query answering nearest first.
        if (float(entry->getTag()) > maxMetres)
            break;
        const FoundObject& object = entry->info(map);
        if (hasPrevious && sameFoundObject(previous, object))
            continue;
        previous = object;
        hasPrevious = true;
        PlaceRecord place = placeOf(settings, object);
        // The first point tells the reference from another object of the same name and type, such
        // as a second branch of a shop. The caller's record goes in front, not the map's, and
        // counts towards maxCount; the flag lets this happen once.
        if (!referencePlaced && object.firstPoint == reference.firstPoint && isReference(place, reference)) {
            PlaceRecord pinned = reference;
            pinned.tapped = 1;
            pinned.distanceSquared = 0;
            out.insert(out.begin(), std::move(pinned));
            referencePlaced = true;
            continue;
        }
        const MapObjectItem& item = entry->item(map);
        readAddressLines(item, place);
        if (const MapObjectPointList* points = item.points()) {
            // The points are copied into the record, so placeGeometry can answer later without
            // reading the map again.
            os::RefPtr<PlacePoints> geometry(new PlacePoints());
            for (uint32_t i = 0; i < points->count(); ++i)
                geometry->points.push_back(points->point(i));
            place.geometry = geometry;
        }
        // Measured to the place's position, while the limit above uses the query's own distance;
        // the list keeps the query's order and is not sorted by this value.
        place.distanceSquared = squaredDistance(point, place.position);
        out.push_back(std::move(place));
    }
}

bool refindPlace(Settings& settings, Map* map, const gfx::Point& point, uint32_t itemKind, uint16_t type,
                 const os::String& title,
                 PlaceRecord& out)
{
    const os::OwnedPtr<ObjectHitList> hits(objectsNear(map, point, refindRadius));
    if (!hits)
        return false;
    for (uint32_t i = 0; i < hits->count(); ++i) {
        FoundObject object;
        if (!readHit(*hits, i, object))
            continue;
        // Item kinds count from 1: object kind 0 becomes 1, kind 1 becomes 2, and the area kinds 2
        // and 3 both become 3.
        const uint32_t kind = object.kind == 0 ? 1 : object.kind == 1 ? 2 : 3;
        if (kind != itemKind || object.type != type)
            continue;
        os::String shownTitle, details;
        placeTitleAndDetails(settings, object, shownTitle, details);
        if (shownTitle != title)
            continue;
        out = placeOf(settings, object);
        readAddressLines(*hits, object, out);
        return true;
    }
    return false;
}

uint32_t placeGeometry(Map* map, const PlaceRecord& place, std::vector<gfx::Point>& out)
{
    out.clear();
    if (place.geometry && !place.geometry->points.empty()) {
        out.assign(place.geometry->points.begin(), place.geometry->points.end());
        return uint32_t(out.size());
    }
    if (!map || place.objectId == 0 || place.objectId == 0xFFFFFFFF)
        return 0;
    MapObjectRef* ref = MapObjectRefPool::instance().acquire();
    if (!ref)
        return 0;
    FoundObject object;
    object.objectId = place.objectId;
    object.locator = place.locator;
    object.kind = uint8_t(place.objectKind);
    object.type = place.typeCode;
    object.firstPoint = place.firstPoint;
    ref->setInfo(object);
    try {
        if (const MapObjectPointList* points = ref->item(map).points()) {
            for (uint32_t i = 0; i < points->count(); ++i)
                out.push_back(points->point(i));
        }
    } catch (const os::Exception&) {
        // Points added before the failure are dropped, so a half-read outline is not returned, and
        // control goes on to the release of the pooled reference.
        out.clear();
    }
    ref->release();
    return uint32_t(out.size());
}

}  // namespace search
