#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"

#include <cstdint>

// One file of a skin package: its lower-cased name, data size and local header offset.
struct PackageEntry {
    os::String name;
    uint32_t size = 0;
    uint32_t headerOffset = 0;
};

template <>
struct os::IsRelocatable<PackageEntry> : std::true_type {};
