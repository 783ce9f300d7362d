#pragma once

#include "os/core/String.h"

#include <cstdint>

class FoundObject;
class Settings;

namespace search {

// The address parts of a found object: part A and part B (for a crossing the two street
// names, for an address-level result part B is the object's own name).
const os::String& addressPartA(const FoundObject& object);
const os::String& addressPartB(const FoundObject& object);

// The display name of a map object type by geometry kind (0 point, 1 line, 2 and 3 area):
// the type tables' name, or a generic word per geometry kind for a type they do not know.
os::String objectTypeName(uint32_t geometryKind, uint16_t type);

// The title and details line of a result row. details receives the composed address (the
// parts in the configured order, then street and house) except when the name equals that
// address, which then stays the title and leaves the caller's details as they were.
void composeItemTexts(const os::String& name, const os::String& otherName, const os::String& street,
                      const os::String& house, const os::String& partA, const os::String& partB,
                      uint32_t geometryKind, uint16_t type, os::String& title, os::String& details);
// composeItemTexts of the object with its name in the map language as the other name.
void foundObjectTexts(Settings& settings, const FoundObject& object, os::String& title, os::String& details);
// The history form: a named object's details start on a new line, or are the type name in
// brackets when there is no address.
void placeTitleAndDetails(Settings& settings, const FoundObject& object, os::String& title, os::String& details);
// The stored texts of a history item (name, street, house, parts A and B) and its item kind
// (2 line, 3 and 7 area, else point) as a name and a description.
void composeAddressItemTexts(const os::String& s1, const os::String& s2, const os::String& s3,
                             const os::String& s4, const os::String& s5, uint32_t itemKind, uint16_t type,
                             os::String& name, os::String& description);

}  // namespace search
