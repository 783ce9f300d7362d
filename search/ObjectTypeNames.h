#pragma once

#include "os/core/String.h"

#include <cstdint>

// One name of a map object type: the type code and the English text, which is also the
// translation key.
struct ObjectTypeNameEntry {
    uint16_t code;
    const char16_t* name;
};

// The fixed name tables of point (kind 0), line (kind 1) and area (kinds 2 and 3) types,
// in table order; count 0 and null for another kind.
const ObjectTypeNameEntry* objectTypeTable(uint32_t kind, uint32_t& count);

// Navaids of 0x17xx to 0x1Bxx share the names of 0x16xx.
uint16_t pointTypeForName(uint16_t code);

// The translated display name of an object of the kind and type; empty when the tables do
// not know it.
os::String& objectTypeName(os::String& out, uint32_t kind, uint16_t code);
