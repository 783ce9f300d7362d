#pragma once

#include <cstdint>

namespace os {
class BitReader;
}

// The layer parameters of a layered road network: the penalty values of the route cost
// rule, the speed table and the length factors. Stored in the layer header from version
// 16 and in the atlas index; a plain record, copied as a whole.
struct LayerHeader {
    static constexpr uint32_t speedCount = 32;
    static constexpr uint32_t factorCount = 8;

    uint32_t version = 20;
    uint32_t paramA = 0;
    uint32_t paramB = 0;
    uint32_t paramC = 0;
    uint32_t speeds[speedCount] = {};
    uint32_t lengthFactorNumerators[factorCount] = {};
    uint32_t lengthFactorDenominators[factorCount] = {};

    LayerHeader() { setDefaults(20); }

    void setDefaults(uint32_t version);
    // The stored block: four words, then three counted lists (an 8-bit count, that many
    // 32-bit values). Entries beyond a list's count keep their values; entries beyond the
    // table's size are consumed and dropped.
    void read(os::BitReader& reader);

    // The version-20 defaults, shared.
    static const LayerHeader& defaults();
};
