#pragma once

#include "gfx/geometry/Point.h"
#include "map/LocalizedText.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class FoundObject;

// An object of the code that made a place record, kept alive by the record.
class PlaceCreatorObject : public os::RefCounted {
public:
    virtual ~PlaceCreatorObject() = default;
};

// The names of a place in several languages, shared by the records made from one result.
class PlaceNames final : public os::RefCounted {
public:
    explicit PlaceNames(const LocalizedText& texts)
        : names(texts)
    {
    }
    LocalizedText names;
};

// The geometry points of a place, shared by the copies of its record.
class PlacePoints : public os::RefCounted {
public:
    os::Vector<gfx::Point> points;
};

// The display form of a place: the texts a balloon, a result row or an information page
// shows, built from a FoundObject or filled by the search and waypoint screens. Copied
// member by member.
class PlaceRecord {
public:
    static constexpr uint32_t addressLineCount = 5;
    // The kind of a place made from a map object by the map screen and the result pages.
    static constexpr uint32_t mapObjectKind = 0;
    static constexpr uint32_t addressKind = 3;

    // Fills the record from the object: its name in the language when the object has one
    // there, else its own name; the description from name, street and house for addresses
    // and streets (the kinds the caller says, addressLike) and for kind 3. streetFirst is
    // the address-order setting: "street, house" when set, else "house, street".
    void fromFoundObject(const FoundObject& object, uint32_t placeKind, uint16_t language, bool addressLike,
                         bool streetFirst);
    // The description: the name and a line break unless the name repeats the house, the
    // street or the start of the text ("name,"), then street and house joined.
    // The address lines, at most addressLineCount; the rest are emptied.
    void setAddressLines(const os::String* lines, uint32_t count);
    static void composeDescription(const os::String& name, const os::String& text, const os::String& street,
                                   const os::String& house, bool streetFirst, os::String& description);

    uint32_t kind = 0;
    // The map marker keeps an entry's squared distance from its point here.
    int64_t distanceSquared = 0;
    uint32_t objectKind = 0;
    gfx::Point position;
    gfx::Point firstPoint;
    uint32_t locator = 0;
    uint32_t objectId = 0;
    uint16_t typeCode = 0;
    os::String name;
    os::String text;
    os::String street;
    os::String house;
    os::String shortText;
    // The address parts A and B (for a crossing the two street names).
    os::String partA;
    os::String partB;
    // Set by the map marker on the object the user tapped, and on the reference place of a
    // place list (which sorts first).
    uint8_t tapped = 0;
    os::String description;
    os::String addressLines[addressLineCount];
    // The creator's record (a waypoint for kind 4); not owned.
    const void* creatorRecord = nullptr;
    os::RefPtr<PlaceCreatorObject> creatorObject;
    // The place's names in other languages; null when the result had none.
    os::RefPtr<PlaceNames> names;
    // The points of the place's geometry when they were read; null otherwise.
    os::RefPtr<PlacePoints> geometry;
    uint8_t levelBits = 0;
};
