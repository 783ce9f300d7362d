#pragma once

#include "AddressLevels.h"

#include <cstdint>
#include <utility>
#include <vector>

// The street data of versions 14 to 17, added to a map that has an address block: the
// long-form street table (the address block's level-3 table), the dictionary block with its
// descriptors, type lists and object lists (versions 14, 15) and the "QTAI" house block with
// the streets' object lists (versions 16, 17).
namespace mapwriter {

struct StreetObjectScene {
    // Indexes into the character table (none of them the table's 0 at index 0): the run
    // that leads the object's entry.
    std::vector<uint32_t> characters{1};
    ObjectRefScene object;
};

struct StreetScene {
    uint32_t parent = 0;
    int32_t nameRef = -1;
    // Flag bits: 0 (the street has a point), 2 (its name reference lies apart).
    bool point = true;
    bool nameApart = false;
    // Versions 14, 15: a descriptor with a type list and an object list.
    bool withDescriptor = false;
    // Type list entries: {true, group index} or {false, type-table index}; the writer ends
    // the list with the type table's 0.
    std::vector<std::pair<bool, uint32_t>> typeEntries;
    std::vector<StreetObjectScene> objects;
    // Versions 16, 17: the objects of the street's list in the house block.
    std::vector<ObjectRefScene> houses;
};

struct StreetDataScene {
    uint32_t version = 15;
    std::vector<StreetScene> streets;
    // Versions 14, 15: the group table (first type-table index | count << 16), the type table
    // (index 0 holds 0, which ends a list) and the character table (index 0 holds 0).
    std::vector<uint32_t> groupTable;
    std::vector<uint32_t> typeTable{0};
    std::vector<uint32_t> characterTable{0, 'a', 'b'};
    uint32_t streetNameBits = 24;
    uint32_t streetExtraBits = 16;
    uint32_t groupBits = 3;
    uint32_t trailingBits = 5;
    uint32_t offsetBits = 20;
    // Versions 16, 17.
    uint32_t countBits = 6;
    uint32_t houseOffsetWidth = 20;
    uint32_t blockOffsetBits = 24;
    // The back offsets o1 .. o4 of the block.
    uint32_t back[4] = {1, 2, 3, 4};
};

struct StreetDataLayout {
    uint32_t dictionary = 0;
    uint32_t streetTable = 0;
    uint32_t houseBlock = 0;
    // Per street: the file offset of its object list in the house block data (versions 16,
    // 17) or of its type list (versions 14, 15); 0 for none.
    std::vector<uint32_t> lists;
};

// Appends the data to the map file and points its header and address block at it.
// nameBits is the map's name reference width; positions are the object record positions
// by level, as buildOwnMap lays them out (the object base is 0).
StreetDataLayout addStreetData(std::vector<uint8_t>& file, const StreetDataScene& scene, uint32_t nameBits,
    const std::vector<std::vector<uint32_t>>& positions);

// Appends a stored search index to a map that has an extra-table block (as addStreetData
// writes it) and points the block's first word at the index's header, header bytes into it;
// answers the header's file offset.
uint32_t addSearchIndex(std::vector<uint8_t>& file, const std::vector<uint8_t>& index, uint32_t header = 0);

}
