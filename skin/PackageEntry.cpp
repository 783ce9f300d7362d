/*
 * Gives each entry sole ownership of its night variant, so copies are deep and replacing or
 * destroying an entry frees the variant it held.
 */
#include "skin/PackageEntry.h"

PackageEntry::PackageEntry(const PackageEntry& other)
    : name(other.name)
    , size(other.size)
    , dataOffset(other.dataOffset)
    , headerOffset(other.headerOffset)
    , rank(other.rank)
    , night(other.night ? new PackageEntry(*other.night) : nullptr)
{
}

PackageEntry& PackageEntry::operator=(const PackageEntry& other)
{
    if (this == &other)
        return *this;
    PackageEntry* copy = other.night ? new PackageEntry(*other.night) : nullptr;
    delete night;
    night = copy;
    name = other.name;
    size = other.size;
    dataOffset = other.dataOffset;
    headerOffset = other.headerOffset;
    rank = other.rank;
    return *this;
}

PackageEntry::~PackageEntry()
{
    delete night;
}

void PackageEntry::setNight(const PackageEntry* entry)
{
    // The copy is made before the old variant is deleted, so the argument may be the current
    // variant itself. A variant never keeps a variant of its own.
    PackageEntry* copy = entry ? new PackageEntry(*entry) : nullptr;
    if (copy)
        copy->setNight(nullptr);
    delete night;
    night = copy;
}
