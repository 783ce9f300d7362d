#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/String.h"

#include <cstdint>
#include <utility>
#include <vector>

// One address item of a map as its address source describes it.
struct AddressObjectRecord {
    static constexpr uint8_t flagIndexable = 4;

    // The map's number of the object, which selectParent takes.
    uint32_t objectId = 0;
    // Names per language id; name is the default one.
    std::vector<std::pair<uint16_t, os::String>> names;
    os::String name;
    uint8_t flags = 0;
    gfx::Rect area;
    gfx::Point point;
    // The address kind, 0 to 20.
    uint8_t kind = 0;
};

// A map's address items of one level (0 countries, 1 and 2 areas, 3 settlements), made by
// Map::addressSource; the caller deletes it.
class AddressSource {
public:
    virtual ~AddressSource();
    // Restricts the source to the children of an item of the level above.
    virtual void selectParent(const AddressObjectRecord& parent) = 0;
    // The number of items; the argument is the map side's selector (7: all).
    virtual uint32_t count(uint32_t selector) = 0;
    // The item; false when it cannot be read. The mask names the fields wanted.
    virtual bool item(uint32_t index, AddressObjectRecord& out, uint32_t mask) = 0;
    // True, with the section's position, when the map carries a ready address index.
    virtual bool ownIndex(uint32_t& value, uint32_t& position) = 0;
    // The item's data position inside the map, 0 when none.
    virtual uint32_t itemPosition(const AddressObjectRecord& item) = 0;
};
