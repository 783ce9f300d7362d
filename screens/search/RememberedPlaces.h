#pragma once

#include "screens/PageContext.h"
#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "search/PoiTypeMatcher.h"

#include <cstdint>

class AddressItem;
class CharPattern;
class FoundObject;
class HistoryItem;
class PlacePoints;
class Settings;
struct Waypoint;

namespace search {

// Where a place stands and how the history tells it apart.
struct PlaceData {
    gfx::Point position;
    uint16_t scale = 0xFFFF;
    uint32_t kind = 0;
    uint16_t type = 0;
};

// The two street names of the last street or crossing the address search found; the map
// painter marks them.
struct FoundStreets {
    os::String first;
    os::String second;
};
const FoundStreets& lastFoundStreets();

// Opens a place on the "My route" page: the map object of its kind, type and name near the
// point when the map still has it (for its address), else the given description. Answers
// the page's result.
int32_t showPlaceOnMap(const screens::PageContext& page, const os::String& name, const os::String& description,
                       const PlaceData& data, os::RefPtr<PlacePoints> geometry, const CharPattern* namePattern,
                       os::OwnedPtr<PoiTypeMatcher> matcher = {});

// Each opens the place, then remembers it in the history and favourites.
void showPlaceAndRemember(const screens::PageContext& page, const os::String& name, const os::String& description,
                          const PlaceData& data);
void showWaypointRoutePage(const screens::PageContext& page, const Waypoint& waypoint);
// A building or crossing of the address search at the scale; a crossing's streets become
// the last found streets.
void showAddressResultAndRemember(const screens::PageContext& page, const FoundObject& object, uint16_t scale,
                                  bool crossing);
// An address item of the address search: without a scale, point and scale come from its
// bounds. Cities and other places open as places, streets as streets (the street becomes
// the last found street).
void addressItemToHistory(const screens::PageContext& page, AddressItem& item, const gfx::Point* point,
                          uint16_t scale);
// A crossing whose street names leave a label span open, or carry it on the wrong side, made
// readable, in the street order the settings give: false (out untouched) when nothing needed
// changing.
bool normaliseCrossingStreets(Settings& settings, const FoundObject& object, FoundObject& out);
// The history type of an address item by its size class.
uint16_t settlementTypeOfItem(const AddressItem& item);
// A found object with its address lines (street, house) as the search read them.
// The category that found it (or none) goes to the page with the pattern.
void showFoundObjectAndRemember(const screens::PageContext& page, const FoundObject& object,
                                const os::String* addressLines, uint32_t lineCount, const CharPattern* namePattern,
                                os::OwnedPtr<PoiTypeMatcher> matcher = {});
// A history entry opened again moves to the front of the history; the category (or none)
// goes to the page.
void showHistoryItem(const screens::PageContext& page, const HistoryItem& item,
                     os::OwnedPtr<PoiTypeMatcher> matcher = {});
// The second line an entry opens with: for a building its name and description.
os::String historyItemText(const HistoryItem& item);

// The history type of a settlement by its size class: 0 gives 1, 2 to 18 give
// (19 - class) * 256, others 0.
uint16_t settlementTypeOfSizeClass(uint8_t sizeClass);

}  // namespace search
