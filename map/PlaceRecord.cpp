/*
 * Fills a PlaceRecord from a FoundObject. fromFoundObject copies the object's fields and settles
 * the name first, because composeDescription then builds the description from the copied name,
 * text and address parts. The address lines, creator object, shared names and geometry are not
 * touched there, so a reused record keeps its earlier ones.
 */
#include "map/PlaceRecord.h"

#include "map/FoundObject.h"

namespace {

bool startsWithNameAndComma(const os::String& text, const os::String& name)
{
    // Something must follow the comma: for the name "Oak" the text "Oak," fails (4 <= 3 + 1) while
    // "Oak, 5" goes on. This also keeps the indexing below inside the text.
    if (text.length() <= name.length() + 1)
        return false;
    const os::Char* t = text.c_str();
    const os::Char* n = name.c_str();
    for (uint32_t i = 0; i < name.length(); ++i) {
        if (t[i] != n[i])
            return false;
    }
    return t[name.length()] == u',';
}

}  // namespace

void PlaceRecord::setAddressLines(const os::String* lines, uint32_t count)
{
    for (uint32_t i = 0; i < addressLineCount; ++i)
        addressLines[i] = lines && i < count ? lines[i] : os::String();
}

void PlaceRecord::composeDescription(const os::String& name, const os::String& text, const os::String& street,
                                     const os::String& house, bool streetFirst, os::String& description)
{
    description = os::String();
    if (!name.isEmpty() && name != house && name != street && !startsWithNameAndComma(text, name)) {
        description.append(name);
        description.append(u'\n');
    }
    const os::String& first = streetFirst ? street : house;
    const os::String& second = streetFirst ? house : street;
    // The separator needs both parts: "Elm St" and "5" give "Elm St, 5" with streetFirst and "5,
    // Elm St" without. A lone part stands without a comma.
    if (!first.isEmpty() && !second.isEmpty()) {
        description.append(first);
        description.append(os::String(u", "));
        description.append(second);
    } else {
        description.append(first.isEmpty() ? second : first);
    }
}

void PlaceRecord::fromFoundObject(const FoundObject& object, uint32_t placeKind, uint16_t language, bool addressLike,
                                  bool streetFirst)
{
    kind = placeKind;
    distanceSquared = 0;
    tapped = 0;
    creatorRecord = nullptr;
    objectKind = object.kind;
    position = object.labelPoint;
    firstPoint = object.firstPoint;
    locator = object.locator;
    objectId = object.objectId;
    typeCode = object.type;
    levelBits = object.levelShift;
    // A missing translation and an empty one both fall back to object.name.
    const os::String* local = object.names.find(language);
    name = local && !local->isEmpty() ? *local : object.name;
    text = object.text;
    street = object.street;
    house = object.house;
    shortText = object.shortText;
    partA = object.details[0];
    partB = object.details[1];
    description = os::String();
    if (addressLike || placeKind == addressKind)
        composeDescription(name, text, street, house, streetFirst, description);
}
