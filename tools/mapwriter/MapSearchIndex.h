#pragma once

#include "TypeIndexWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// The search index of an own map (a search section written by the search subsystem's
// builder) over the map's named objects, with the type index over its records.
namespace mapwriter {

struct OwnMapScene;

// A named object the search index lists: its level, its place in the level's objects and
// its name (lower-cased when written) in its language.
struct SearchObjectScene {
    uint32_t level = 0;
    uint32_t object = 0;
    std::u16string name;
    uint16_t language = 0xFFFF;
};

struct MapSearchIndex {
    std::vector<uint8_t> bytes;
    // Positions in bytes: the section's header and its type part.
    uint32_t header = 0;
    uint32_t typePart = 0;
    // The type index's records, in the section's record order.
    std::vector<TypeIndexRecord> records;
};

// The section over the scene's search objects. Their record positions are those the
// objects were written at (minus the data base); their grid offsets count in units of the
// finest level from the map rectangle's minimum, as the map's type index reads them.
MapSearchIndex buildMapSearchIndex(const OwnMapScene& scene, const std::vector<std::vector<uint32_t>>& positions,
    uint32_t dataBase);

}
