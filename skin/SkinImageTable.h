#pragma once

#include "os/core/Vector.h"
#include "skin/PackageEntry.h"
#include "skin/ScreenKey.h"

// The pictures of a skin package bound for one screen key: one list per id range, each
// slot empty until a file is bound to it.
struct SkinImageTable {
    static constexpr uint32_t warningSlots = 120;
    static constexpr uint32_t countrySlots = 135;

    // A table whose named list has one empty slot per registered name and whose warning
    // list has its fixed slots.
    static SkinImageTable* makeEmpty();

    os::Vector<PackageEntry> namedImages;
    os::Vector<PackageEntry> warningImages;
    os::Vector<PackageEntry> poiGroupImages;
    os::Vector<PackageEntry> countryImages;
    os::Vector<PackageEntry> poiTypeImages;
    os::Vector<PackageEntry> waypointImages;
    os::Vector<PackageEntry> flagImages;
    os::Vector<PackageEntry> roadEventImages;
    os::Vector<PackageEntry> roadEventMenuImages;
    os::Vector<PackageEntry> countryImageFiles;
    os::Vector<PackageEntry> laneImages;
    ScreenKey key;
};
