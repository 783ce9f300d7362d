#include "screens/search/RememberedPlaces.h"

#include "exchange/WaypointStore.h"
#include "gps/AddressOrder.h"
#include "map/FoundObject.h"
#include "map/PlaceRecord.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"
#include "screens/places/PositionPage.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/ResultTexts.h"
#include "search/HistoryStore.h"

#include <vector>

namespace search {

namespace {

constexpr uint32_t waypointKind = 4;

FoundStreets& foundStreets()
{
    static FoundStreets streets;
    return streets;
}

// The kinds of the history as the map's object kinds (1 point, 2 line, 3 area) for the
// look-up of the object again; 0 for places that are not map objects.
uint32_t mapItemKindOf(uint32_t kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3: return kind;
    case HistoryItem::buildingKind: return 3;
    default: return 0;
    }
}

uint32_t objectKindOfHistoryKind(uint32_t kind)
{
    switch (kind) {
    case 2:
    case HistoryItem::crossingKind: return 1;
    case 3:
    case HistoryItem::buildingKind: return 2;
    default: return 0;
    }
}

os::RefPtr<PlacePoints> objectGeometry(const FoundObject& object)
{
    if (object.objectId == 0 || object.objectId == 0xFFFFFFFF)
        return nullptr;
    PlaceRecord record;
    record.fromFoundObject(object, 0, 0xFFFF, false, false);
    std::vector<gfx::Point> points;
    if (placeGeometry(render::overlaySources().globalMap(), record, points) == 0)
        return nullptr;
    os::RefPtr<PlacePoints> geometry(new PlacePoints);
    for (const gfx::Point& point : points)
        geometry->points.push_back(point);
    return geometry;
}

os::String joinedParts(const os::String& a, const os::String& b)
{
    AddressOrder order;
    order.refreshAddressOrder();
    return order.joinAddressParts(a, b);
}

}  // namespace

const FoundStreets& lastFoundStreets()
{
    return foundStreets();
}

uint16_t settlementTypeOfSizeClass(uint8_t sizeClass)
{
    if (sizeClass == 0)
        return 1;
    if (sizeClass >= 2 && sizeClass <= 18)
        return uint16_t((19 - sizeClass) * 256);
    return 0;
}

int32_t showPlaceOnMap(const os::String& name, const os::String& description, const PlaceData& data,
                       os::RefPtr<PlacePoints> geometry, const CharPattern* namePattern)
{
    PlaceRecord record;
    const uint32_t itemKind = mapItemKindOf(data.kind);
    if (!itemKind ||
        !refindPlace(render::overlaySources().globalMap(), data.position, itemKind, data.type, name, record)) {
        record = PlaceRecord();
        record.kind = data.kind;
        record.objectKind = objectKindOfHistoryKind(data.kind);
        record.position = data.position;
        record.typeCode = data.type;
        record.name = name;
        record.text = description;
        record.objectId = 0xFFFFFFFF;
    }
    if (geometry && !geometry->points.empty())
        record.geometry = geometry;
    return places::showMyRoutePage(data.position, 0.0f, &record, namePattern);
}

void showPlaceAndRemember(const os::String& name, const os::String& description, const PlaceData& data)
{
    showPlaceOnMap(name, description, data, nullptr, nullptr);
    rememberPlace(name, description, data.position, data.scale, data.kind, data.type);
}

void showWaypointRoutePage(const Waypoint& waypoint)
{
    PlaceData data;
    data.position = waypoint.position;
    data.kind = waypointKind;
    data.type = uint16_t(waypoint.type());
    showPlaceOnMap(waypoint.name, waypoint.description, data, nullptr, nullptr);
    rememberPlace(waypoint.name, waypoint.description, data.position, data.scale, data.kind, data.type);
}

void showAddressResultAndRemember(const FoundObject& object, uint16_t scale, bool crossing)
{
    const os::String name = joinedParts(addressPartA(object), addressPartB(object));
    os::RefPtr<PlacePoints> geometry = objectGeometry(object);
    PlaceData data;
    data.position = object.labelPoint;
    data.scale = scale;
    data.kind = crossing ? HistoryItem::crossingKind : HistoryItem::buildingKind;
    data.type = crossing ? 0 : object.type;
    showPlaceOnMap(name, object.house, data, geometry, nullptr);
    if (crossing) {
        rememberCrossing(name, object.house, data.position, scale, geometry);
        foundStreets() = FoundStreets{addressPartA(object), addressPartB(object)};
    } else {
        rememberBuilding(name, object.house, data.position, scale, object.type, geometry);
    }
}

void showFoundObjectAndRemember(const FoundObject& object, const os::String* addressLines, uint32_t lineCount,
                                const CharPattern* namePattern)
{
    PlaceRecord record;
    record.fromFoundObject(object, 0, 0xFFFF, false, false);
    record.setAddressLines(addressLines, lineCount);
    const uint16_t scale = uint16_t(scaleLevelForScale(object.levelShift));
    places::showMyRoutePage(record.position, 0.0f, &record, namePattern);
    const os::String street = lineCount > 0 && addressLines ? addressLines[0] : object.street;
    const os::String house = lineCount > 1 && addressLines ? addressLines[1] : object.house;
    rememberAddressObject(object.name, street, house, addressPartA(object), addressPartB(object), record.position,
                          scale, object.type, object.kind);
}

os::String historyItemText(const HistoryItem& item)
{
    if (item.kind == HistoryItem::buildingKind)
        return os::String::format(u"%ls, %ls", item.name, item.description);
    return item.description;
}

void showHistoryItem(const HistoryItem& item)
{
    PlaceData data;
    data.position = item.position;
    data.scale = item.scale;
    data.kind = item.kind;
    data.type = item.type;
    showPlaceOnMap(item.name, historyItemText(item), data, item.geometry, nullptr);
    rememberHistoryItem(item);
}

}  // namespace search
