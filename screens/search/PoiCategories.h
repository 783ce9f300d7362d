#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

class ObjectTypeSet;
class Settings;

namespace search {

// Where the point-of-interest search measures from. The area menu sets the centre before it
// opens the categories; a search along the route moves it to the route's start. The
// application owns one and hands it to the pages; application thread only.
struct PoiSearchCentre {
    gfx::Point point;
};

// Adds the type codes of a catalogue row's category to the filter. A type row (typeRow set)
// brings its own code and those of the following rows of the same name; a group row every
// type of its sub-tree; row 0 every type of the catalogue.
void addPoiTypesOfRow(int32_t row, ObjectTypeSet& types, bool typeRow);

// Records a catalogue row as the most recently searched category (FindHistoryItems, ten
// entries, most recent first). "All types", "Miscellaneous" and rows outside the catalogue
// are never recorded; a recorded row moves to the front.
void addPoiRowToFindHistory(Settings& settings, int32_t row);

// Whether the catalogue row stands for a single type (its code is not a group's).
bool isPoiTypeRow(int32_t row);

}  // namespace search
