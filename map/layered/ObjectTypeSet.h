#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// A filter of map object types: one bit per (kind, type). Kinds are 0 points, 1 lines,
// 2 areas and 3, a page that add and remove keep equal to kind 2. A counter per kind holds
// how many of its bits are set as long as the set changes only through add, remove and
// addAll.
class ObjectTypeSet {
public:
    static constexpr uint32_t kinds = 4;
    static constexpr uint32_t wordsPerKind = 65536 / 32;

    ObjectTypeSet();

    // Kinds are not range-checked: the test is one shift, index and mask.
    bool contains(uint32_t kind, uint16_t type) const
    {
        const uint32_t bit = kind * 65536 + type;
        return (m_words[bit >> 5] >> (bit & 31)) & 1;
    }

    void add(uint32_t kind, uint16_t type);
    void remove(uint32_t kind, uint16_t type);
    // Every type of every kind except area type 75.
    void addAll();
    // Line types 0 to 7.
    void addMainRoads();
    // Point types 256, 512, 768, 1024 and 1280.
    void addCities();

    bool hasAny(uint32_t kind) const { return m_counts[kind] > 0; }
    uint32_t count(uint32_t kind) const { return m_counts[kind]; }
    // Kinds 0 to 2; kind 3 mirrors kind 2 and is not added.
    uint32_t total() const { return m_counts[0] + m_counts[1] + m_counts[2]; }

    // The lowest type of the kind; false when the kind is empty.
    bool firstType(uint32_t kind, uint16_t& type) const;
    // The lowest type of the kind above type; false when there is none.
    bool nextType(uint32_t kind, uint16_t& type) const;

private:
    ObjectTypeSet(const ObjectTypeSet&) = delete;
    ObjectTypeSet& operator=(const ObjectTypeSet&) = delete;

    // Sets the bit and counts it; false when it was set already.
    bool setCounted(uint32_t kind, uint16_t type);
    bool clearCounted(uint32_t kind, uint16_t type);
    bool lowestFrom(uint32_t kind, uint32_t word, uint16_t& type) const;

    os::Vector<uint32_t> m_words;
    uint32_t m_counts[kinds] = {};
};
