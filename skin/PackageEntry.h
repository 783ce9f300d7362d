#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"

#include <cstdint>

// One file of a skin package: its lower-cased name (emptied once bound), data size, data
// offset (worked out on the first opening), local header offset, the rank of the layout
// it was bound from and, in the lists that have night variants, the night file bound to
// the same slot. A copy copies the night variant too: every slot owns its own.
struct PackageEntry {
    static constexpr uint32_t unknownOffset = 0xFFFFFFFF;
    static constexpr uint32_t emptyRank = 0xFFFFFFFF;

    PackageEntry() = default;
    PackageEntry(const PackageEntry& other);
    PackageEntry& operator=(const PackageEntry& other);
    ~PackageEntry();

    // Replaces the night variant by a copy of the entry (null: none).
    void setNight(const PackageEntry* entry);
    bool isEmpty() const { return rank == emptyRank; }

    os::String name;
    uint32_t size = 0;
    uint32_t dataOffset = unknownOffset;
    uint32_t headerOffset = 0;
    uint32_t rank = emptyRank;
    PackageEntry* night = nullptr;
};

template <>
struct os::IsRelocatable<PackageEntry> : std::true_type {};
