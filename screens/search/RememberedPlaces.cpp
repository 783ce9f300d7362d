/*
 * Opens places on the route page and records them in the history, whether they come from an
 * address search, a waypoint, a found object or the history itself. Most entry points fill a
 * PlaceData and go through showPlaceOnMap, which looks the object up in the map again or builds a
 * plain record from the data. Waypoints and found objects bring their own record and go to the
 * route page directly. The history is written after the page call, whatever that call returns.
 * Street and crossing results also leave their street names in one shared value, read through
 * lastFoundStreets.
 */
#include "screens/search/RememberedPlaces.h"

#include "exchange/WaypointStore.h"
#include "gps/AddressOrder.h"
#include "map/FoundObject.h"
#include "map/PlaceRecord.h"
#include "map/common/MapLabel.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "os/text/Translator.h"
#include "ui/settings/Settings.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/ScaleLadder.h"
#include "screens/places/PositionPage.h"
#include "screens/search/PlaceLists.h"
#include "screens/search/ResultTexts.h"
#include "search/HistoryStore.h"

#include <algorithm>
#include <vector>

namespace search {

namespace {

constexpr uint32_t waypointKind = 4;

// One value for the whole program, created at first use. Each street or crossing result overwrites
// the one before.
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

// Returns null when the object has no usable id or the map yields no points, so callers can pass
// the result on unchecked. The ids 0 and 0xFFFFFFFF stand for no map object; the second is also
// what records built by hand in showPlaceOnMap carry.
os::RefPtr<PlacePoints> objectGeometry(Map* map, const FoundObject& object)
{
    if (object.objectId == 0 || object.objectId == 0xFFFFFFFF)
        return nullptr;
    PlaceRecord record;
    record.fromFoundObject(object, 0, 0xFFFF, false, false);
    std::vector<gfx::Point> points;
    if (placeGeometry(map, record, points) == 0)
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

// Larger classes give smaller types: class 2 gives 17 * 256 = 4352 and class 18 gives 256. Class 0
// gives 1, while class 1 and those above 18 give 0.
uint16_t settlementTypeOfSizeClass(uint8_t sizeClass)
{
    if (sizeClass == 0)
        return 1;
    if (sizeClass >= 2 && sizeClass <= 18)
        return uint16_t((19 - sizeClass) * 256);
    return 0;
}

int32_t showPlaceOnMap(const screens::PageContext& page, const os::String& name, const os::String& description,
                       const PlaceData& data, os::RefPtr<PlacePoints> geometry, const CharPattern* namePattern,
                       os::OwnedPtr<PoiTypeMatcher> matcher)
{
    PlaceRecord record;
    // Kind 0 skips the look-up, as such a place is no map object.
    const uint32_t itemKind = mapItemKindOf(data.kind);
    if (!itemKind ||
        !refindPlace(page.settings, page.overlays.globalMap(), data.position, itemKind, data.type, name,
                     record)) {
        // A failed look-up may have filled part of the record, so it starts again from an empty
        // one.
        record = PlaceRecord();
        record.kind = data.kind;
        record.objectKind = objectKindOfHistoryKind(data.kind);
        record.position = data.position;
        record.typeCode = data.type;
        record.name = name;
        record.text = description;
        record.objectId = 0xFFFFFFFF;
    }
    // Geometry from the caller wins over what the look-up found; a null or empty one leaves the
    // record's own in place.
    if (geometry && !geometry->points.empty())
        record.geometry = geometry;
    return places::showMyRoutePage(page, data.position, 0.0f, &record, namePattern, std::move(matcher));
}

// Passes neither geometry nor name pattern, so any outline shown comes from the look-up in the
// map.
void showPlaceAndRemember(const screens::PageContext& page, const os::String& name, const os::String& description,
                          const PlaceData& data)
{
    showPlaceOnMap(page, name, description, data, nullptr, nullptr);
    rememberPlace(name, description, data.position, data.scale, data.kind, data.type);
}

void showWaypointRoutePage(const screens::PageContext& page, const Waypoint& waypoint)
{
    PlaceData data;
    data.position = waypoint.position;
    data.kind = waypointKind;
    data.type = uint16_t(waypoint.type());
    // The place carries the waypoint itself, so that the page and the map's cursor know it.
    PlaceRecord record;
    record.kind = waypointKind;
    record.position = waypoint.position;
    record.typeCode = data.type;
    record.name = waypoint.name;
    record.text = waypoint.description;
    record.objectId = 0xFFFFFFFF;
    // The record points at the caller's waypoint and doesn't own it, so the waypoint must outlive
    // the record's use by the page.
    record.creatorRecord = &waypoint;
    places::showMyRoutePage(page, data.position, 0.0f, &record, nullptr);
    rememberPlace(waypoint.name, waypoint.description, data.position, data.scale, data.kind, data.type);
}

namespace {

constexpr uint32_t labelCapacity = 64;

// A street name as the map shows it, with the span its control codes mark.
struct DecodedStreet {
    // The text is without the control codes; a span code of 0 means that the name had none.
    os::String text;
    LabelSpan span;
    bool hasSpan() const { return span.code != 0; }
};

DecodedStreet decodeStreet(const os::String& name)
{
    DecodedStreet out;
    char16_t buffer[labelCapacity] = {};
    const uint32_t n = decodeMapLabel(1, 0, 0, 0, name.c_str(), name.length(), buffer, labelCapacity, out.span,
                                      UnitSettings());
    // The decoded length is capped at 63 characters, one below the buffer size, so a longer name
    // is cut off here.
    out.text = os::String(buffer, std::min(n, labelCapacity - 1));
    return out;
}

// A span open to the end is closed by repeating its opening code after the text.
DecodedStreet decodeClosed(const os::String& name)
{
    DecodedStreet first = decodeStreet(name);
    // A negative length marks a span that was opened but not closed. Only such a name is decoded a
    // second time, now with the closing code, so that its span gets a real length.
    if (!first.hasSpan() || first.span.length >= 0)
        return first;
    os::String closed = name;
    closed.append(char16_t(first.span.code));
    return decodeStreet(closed);
}

}  // namespace

// An item without details counts as class 0 and therefore gets type 1.
uint16_t settlementTypeOfItem(const AddressItem& item)
{
    const MultilingualName* details = item.detailsIfAny();
    return settlementTypeOfSizeClass(details ? details->objectType : 0);
}

// Brings the two street names of a crossing into display form and order. Returns false and leaves
// out untouched when a name is missing or nothing changes, so the caller must go on with the
// original object.
bool normaliseCrossingStreets(Settings& settings, const FoundObject& object, FoundObject& out)
{
    const os::String& a = addressPartA(object);
    const os::String& b = addressPartB(object);
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The address format decides which part is read first. All steps below work on first and
    // second, and the same flag maps them back to A and B at the end.
    const bool aFirst = settings.OptionPA_StreetAddressFormat.get() == 1;
    DecodedStreet first = decodeClosed(aFirst ? a : b);
    DecodedStreet second = decodeClosed(aFirst ? b : a);
    os::String firstText = first.text;
    os::String secondText = second.text;
    if (first.hasSpan() && second.hasSpan() && second.span.length > 0) {
        // The space goes in after as many characters as the span is long: a length of 3 turns
        // "abcdef" into "abc def". The cut is limited to the text's length.
        const uint32_t cut = std::min<uint32_t>(uint32_t(second.span.length), secondText.length());
        os::String split = secondText.substr(0, cut);
        split.append(u' ');
        split.append(secondText.substr(cut));
        secondText = split;
    } else if (!first.hasSpan() && second.hasSpan()) {
        // The name with a span has to come first. With format 1, a plain A and a marked B change
        // places.
        std::swap(firstText, secondText);
    }
    const os::String newA = aFirst ? firstText : secondText;
    const os::String newB = aFirst ? secondText : firstText;
    if (newA == a && newB == b)
        return false;
    out = object;
    out.details[0] = newA;
    out.details[1] = newB;
    // The display name follows part B, so it is replaced only if B changed, and only in an object
    // that carries names. The new name is stored under the program's current language.
    if (newB != b && !out.names.isEmpty()) {
        out.names.set(os::Translator::instance().languageId(), newB);
        out.name = newB;
    }
    return true;
}

// Shows an address item and remembers it, choosing kind and type by its level. A null point or a
// scale of 0xFFFF means that the item has to supply the value.
void addressItemToHistory(const screens::PageContext& page, AddressItem& item, const gfx::Point* point,
                          uint16_t scale)
{
    gfx::Point at = point ? *point : gfx::Point{};
    if (!point || scale == 0xFFFF) {
        gfx::Rect rect;
        item.bounds(at, rect, true);
        if (scale == 0xFFFF) {
            const MultilingualName* details = item.detailsIfAny();
            // A scale of 0 in the details counts as none, and 0xFFFF is then handed on as unknown.
            scale = details && details->scale ? details->scale : 0xFFFF;
        }
    }
    const os::String name = item.bestName();
    os::String address;
    item.composeAddress(address, 0);
    // Name and address go on separate lines; without a name the address stands alone, with no
    // empty line above it.
    os::String shown = name;
    if (!name.isEmpty())
        shown.append(os::String(u"\n"));
    shown.append(address);
    PlaceData data;
    data.position = at;
    data.scale = scale;
    constexpr uint8_t cityLevel = 3;
    constexpr uint8_t streetLevel = 5;
    if (item.level == streetLevel) {
        // A single street has no crossing partner, so the second name is cleared and none remains
        // from an earlier crossing.
        foundStreets() = FoundStreets{name, os::String()};
        data.kind = 2;
        data.type = 5;
        showPlaceOnMap(page, name, shown, data, nullptr, nullptr);
        rememberTwoTextPlace(name, address, at, scale, 2, 5);
        return;
    }
    // Level 3 becomes kind 5 and every other level except the street level, handled above, kind 9.
    data.kind = item.level == cityLevel ? 5 : 9;
    data.type = settlementTypeOfItem(item);
    showPlaceOnMap(page, name, shown, data, nullptr, nullptr);
    rememberPlaceText(item.addressText(0), name, at, scale, data.kind, data.type);
}

void showAddressResultAndRemember(const screens::PageContext& page, const FoundObject& given, uint16_t scale,
                                  bool crossing)
{
    FoundObject normalised;
    // The reference binds to one of two objects without a copy, which is why normalised is
    // declared outside the expression and lives to the end of the function.
    const FoundObject& object =
        crossing && normaliseCrossingStreets(page.settings, given, normalised) ? normalised : given;
    const os::String name = joinedParts(addressPartA(object), addressPartB(object));
    // Fetched once and used twice, so the history keeps the same outline that the page shows.
    os::RefPtr<PlacePoints> geometry = objectGeometry(page.overlays.globalMap(), object);
    PlaceData data;
    data.position = object.labelPoint;
    data.scale = scale;
    data.kind = crossing ? HistoryItem::crossingKind : HistoryItem::buildingKind;
    data.type = crossing ? 0 : object.type;
    showPlaceOnMap(page, name, object.house, data, geometry, nullptr);
    if (crossing) {
        rememberCrossing(name, object.house, data.position, scale, geometry);
        // Taken from the normalised object, so the names are in the order and form in which they
        // were shown.
        foundStreets() = FoundStreets{addressPartA(object), addressPartB(object)};
    } else {
        rememberBuilding(name, object.house, data.position, scale, object.type, geometry);
    }
}

// Builds the record from the object itself, so no second look-up in the map is needed. Address
// lines given by the caller take precedence in the history: with one line the street comes from it
// and the house still from the object.
void showFoundObjectAndRemember(const screens::PageContext& page, const FoundObject& object,
                                const os::String* addressLines, uint32_t lineCount, const CharPattern* namePattern,
                                os::OwnedPtr<PoiTypeMatcher> matcher)
{
    PlaceRecord record;
    record.fromFoundObject(object, 0, 0xFFFF, false, false);
    record.setAddressLines(addressLines, lineCount);
    const uint16_t scale = uint16_t(scaleLevelForScale(object.levelShift));
    places::showMyRoutePage(page, record.position, 0.0f, &record, namePattern, std::move(matcher));
    const os::String street = lineCount > 0 && addressLines ? addressLines[0] : object.street;
    const os::String house = lineCount > 1 && addressLines ? addressLines[1] : object.house;
    rememberAddressObject(object.name, street, house, addressPartA(object), addressPartB(object), record.position,
                          scale, object.type, object.kind);
}

// A building's description alone doesn't name the street, so both are joined: "Main Street" and
// "12" give "Main Street, 12".
os::String historyItemText(const HistoryItem& item)
{
    if (item.kind == HistoryItem::buildingKind)
        return os::String::format(u"%ls, %ls", item.name, item.description);
    return item.description;
}

// Passes the stored geometry along, so a place that can't be found in the map again still has its
// outline. The item itself is then remembered, not the joined text made for display.
void showHistoryItem(const screens::PageContext& page, const HistoryItem& item, os::OwnedPtr<PoiTypeMatcher> matcher)
{
    PlaceData data;
    data.position = item.position;
    data.scale = item.scale;
    data.kind = item.kind;
    data.type = item.type;
    showPlaceOnMap(page, item.name, historyItemText(item), data, item.geometry, nullptr, std::move(matcher));
    rememberHistoryItem(item);
}

}  // namespace search
