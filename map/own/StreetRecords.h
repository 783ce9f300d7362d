#pragma once

#include "map/own/AddressLevelTable.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class InputStream;
}

// One record of the street table of versions 14 to 17 (the address block's level-3 table).
struct StreetRecord {
    uint32_t parent = 0;
    // Bit 1: the street has a descriptor; bit 2: its name lies at namePosition.
    uint32_t flags = 0;
    int32_t nameRef = -1;
    uint32_t namePosition = 0;
    // The descriptor's offset in the dictionary block; 0 = none.
    uint32_t extraOffset = 0;

    static constexpr uint32_t hasDescriptorBit = 2;
    static constexpr uint32_t nameElsewhereBit = 4;
};

// The 24-byte descriptor of a street's objects (versions 14 and 15), in the dictionary block.
struct StreetDescriptor {
    static constexpr uint32_t size = 24;

    uint8_t groupBits = 0;
    // Relative to the dictionary block.
    uint32_t typeListOffset = 0;
    uint32_t objectListOffset = 0;
    uint8_t trailingBits = 0;
    uint8_t offsetBits = 0;

    // False when the 24 bytes do not lie inside the stream.
    bool read(os::InputStream& stream, uint64_t position);
};

// The types of a street's type list; at most 64 are kept.
struct StreetTypeList {
    static constexpr uint32_t maxTypes = 64;

    uint32_t types[maxTypes] = {};
    uint32_t count = 0;
    // Where the list ended, after its trailing field.
    uint64_t endBit = 0;
};

// The house block of versions 16 and 17 (tag "QTAI"), read once: its widths and the four
// positions its offsets give (block start - offset).
struct HouseBlock {
    bool loaded = false;
    bool present = false;
    uint32_t version = 0;
    uint32_t countBits = 0;
    uint32_t offsetBits = 0;
    uint32_t widthC = 0;
    uint32_t widthD = 0;
    uint64_t start = 0;
    uint64_t positions[4] = {};
};

// Accepts entries of one language: all of them for 65535, and entries without a language.
class LanguageFilter {
public:
    explicit LanguageFilter(uint16_t language)
        : m_language(language)
    {
    }
    bool accepts(uint16_t entryLanguage) const
    {
        return m_language == 65535 || entryLanguage == 65535 || entryLanguage == m_language;
    }
    uint16_t language() const { return m_language; }

private:
    uint16_t m_language;
};

// Sorts a house geometry list by index, keeps one entry per index and fills the gaps with
// empty entries, so that entry i stands for house index i + 1, up to count entries.
void padHouseList(os::Vector<AddressGeometry>& list, uint32_t count);
// An entry of no place: point (-1, -1), the empty rectangle (0, 0, -1, -1).
AddressGeometry emptyAddressGeometry(uint32_t index);
