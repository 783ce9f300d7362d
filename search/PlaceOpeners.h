#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>

class FoundObject;
class LocalizedText;
class PlaceRecord;

// What opening a place asks of the screens above: the results page's address look-up
// around the place and the place page itself. The screens implement it. Application thread.
class PlacePageHook {
public:
    virtual ~PlacePageHook();
    // Fills the record's address from the maps around its position; false when nothing
    // was found.
    virtual bool lookUpPlaceAddress(PlaceRecord& record, uint32_t placeKind, uint16_t type, const os::String& name) = 0;
    // Shows the page of the place at the position and scale level (65535 none), with the
    // caller's two values passed through; returns once the page has closed.
    virtual void showPlacePage(const gfx::Point& position, uint16_t level, PlaceRecord& record, uint32_t a,
                               uint32_t b) = 0;
};

// The hook the result lists open their places through: the one the screens installed at
// start-up, else one that finds no address and opens no page. The installer keeps
// ownership and removes it (null) before it goes.
PlacePageHook& placePageHook();
void setPlacePageHook(PlacePageHook* hook);

// The kind numbers of the result lists turned into the record's kind word (the address
// level), the object kind (0 point, 1 line, 2 area) and the place kind of the look-up.
uint32_t addressLevelOfKind(uint32_t resultKind);
uint32_t objectKindOfResultKind(uint32_t resultKind);
uint32_t placeKindOfObjectKind(uint32_t objectKind);

// The level that means "none".
constexpr uint16_t noPlaceLevel = 65535;

// A result given by its texts and position; names may be null.
void showResultPlace(PlacePageHook& hook, const os::String& name, const os::String& secondText,
                     const gfx::Point& position, uint16_t level, uint32_t resultKind, uint16_t type,
                     const LocalizedText* names, uint32_t a, uint32_t b);
// A stored point (a waypoint record of the caller's), shown without a level.
void showPointPlace(PlacePageHook& hook, const gfx::Point& point, const void* pointRecord);
// A map object with the address lines the caller found for it.
void showFoundObjectPlace(PlacePageHook& hook, const FoundObject& object, const os::String* addressLines,
                          uint32_t lineCount, uint32_t a, uint32_t b);
// A map object at a given level; mode 1 makes an address place.
void showFoundObjectAtLevel(PlacePageHook& hook, const FoundObject& object, uint16_t level, uint32_t mode);
void openPlacePage(PlacePageHook& hook, PlaceRecord& record, uint16_t level, uint32_t a, uint32_t b);
