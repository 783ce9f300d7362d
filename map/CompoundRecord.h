#pragma once

#include "map/LocalizedText.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

// One entry of a product's conflict, requirement or replacement list: a product name and
// a version condition on it.
struct ProductRequirement {
    enum Relation : uint32_t {
        anyVersion = 0,
        atLeast = 1,   // ">="
        greater = 2,   // ">"
        atMost = 3,    // "<="
        less = 4,      // "<"
        different = 5, // "!="
        equal = 6,     // "="
    };

    os::String name;
    uint32_t relation = anyVersion;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// The description of one map product, as a container file or the built-in product table
// carries it.
struct CompoundRecord {
    uint32_t number = 0;
    // The product identifier.
    os::String name;
    LocalizedText title;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    LocalizedText releaseText;
    os::String extraText;
    // Set once the record was filled from a container.
    bool present = false;
    std::vector<ProductRequirement> conflictsWith;
    // The list a record calls "requires" (a keyword in C++20).
    std::vector<ProductRequirement> requirements;
    std::vector<ProductRequirement> replaces;
    // Bytes (1 to 4) that versionMajor and versionMinor need; the text scrambling uses them.
    uint32_t versionWidths[2] = {1, 1};
};
