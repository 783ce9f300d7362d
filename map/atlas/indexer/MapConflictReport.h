#pragma once

#include "map/LocalizedText.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// One map of the map-folder scan as the conflicts report reads it: the key text and the
// two words group conflicts, the name is shown.
struct MapScanEntry {
    os::String keyText;
    LocalizedText name;
    uint32_t group0 = 0;
    uint32_t group1 = 0;
};

template <>
struct os::IsRelocatable<MapScanEntry> : std::true_type {};

// What the scan decided: conflict pairs {entry, conflicting entry} sorted so that pairs of
// one conflicting map are adjacent, the entries to delete and the entries loaded, all as
// indexes of entries.
struct MapConflicts {
    struct Pair {
        uint32_t entry = 0;
        uint32_t conflicting = 0;
    };
    os::Vector<MapScanEntry> entries;
    os::Vector<Pair> pairs;
    os::Vector<uint32_t> toDelete;
    os::Vector<uint32_t> loaded;
};

// The report text for the user: the loaded maps, the conflicts and the maps to delete, the
// names in the language (else each name's first text). conflictingNames gets the names of
// the conflicting maps, ", " between them. False, with nothing written, when there are no
// pairs or neither list has an item.
bool reportMapConflicts(const MapConflicts& scan, uint16_t language, os::String& text, os::String& conflictingNames);
