#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Address levels and the "QTAI" house-number index of version-18 own maps (and the older
// address-level layout of versions 14 to 17).
namespace mapwriter {

// An entry of an address level: its parent index (into the level above, 0-based), its
// name reference (-1: none) and the 12-bit code of level 0 or the 5-bit type of levels 3
// and 4 (version 18 and later).
struct AddressEntryScene {
    uint32_t parent = 0;
    int32_t nameRef = -1;
    uint32_t prefix = 0;
};

struct AddressLevelsScene {
    // Version 18 and later: codes, types and level-5 parents.
    bool richer = true;
    std::vector<AddressEntryScene> levels[6];
    // Levels 2 and 4 may have no table: their entries are those of the level above.
    bool levelTable[6] = {true, true, true, true, true, true};
    // Raw words of the 64-byte block written over the computed ones: {offset, value}.
    std::vector<std::pair<uint32_t, uint32_t>> blockPatches;
};

// Appends the level tables to the file and answers the 64-byte address block.
// nameBits is the map's name reference width (presence bit included).
std::vector<uint8_t> appendAddressLevels(std::vector<uint8_t>& file, const AddressLevelsScene& scene,
    uint32_t nameBits);

// A map object by its object level and index in that level.
struct ObjectRefScene {
    uint32_t level = 0;
    uint32_t index = 0;
};

// A house point: a name reference and two points relative to the street rectangle (in
// units of 1 << (31 - precision)), and the geometry of version 4 and later.
struct HousePointScene {
    int32_t nameRef = -1;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t x2 = 0;
    uint32_t y2 = 0;
    std::vector<std::pair<uint32_t, uint32_t>> geometry;
};

// An address-range group: the road objects of its line and the ranges {start point, end
// point, left first, left last, right first, right last}.
struct HouseGroupScene {
    std::vector<ObjectRefScene> roads;
    std::vector<std::array<uint32_t, 6>> ranges;
};

struct StreetHousesScene {
    std::vector<ObjectRefScene> houses;
    uint32_t offsetBits = 16;
    std::vector<HousePointScene> points;
    std::vector<HouseGroupScene> groups;
    // Raw counts written instead of the real ones (damage); all ones is "not set".
    uint32_t objectCountOverride = 0xFFFFFFFF;
    uint32_t groupCountOverride = 0xFFFFFFFF;
    // The widths of this street's house-point coordinates; all ones: the index's.
    uint32_t xBits = 0xFFFFFFFF;
    uint32_t yBits = 0xFFFFFFFF;
    // The street's rectangle in map units, for the street table.
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
};

// The lookup tables that sit before the block, reached through its first two positions:
// the street table (u32 count, then per street of address level 5 its record offset and
// its rectangle minX, minY, maxX, maxY) and the settlement table (u32 count, then per
// settlement of level 3 the first street's index and the number of its streets).
struct StreetTablesScene {
    struct Settlement {
        uint32_t firstStreet = 0;
        uint32_t streetCount = 0;
    };
    std::vector<Settlement> settlements;
};

struct HouseIndexScene {
    uint32_t version = 4;
    uint32_t countBits = 8;
    uint32_t positionBits = 16;
    // The stored back offsets of the five positions (position = block - value).
    uint32_t positionBack[5] = {};
    // w0 .. w9: groups, group refs, ref offsets, group ranges, the six range fields.
    uint32_t widths[10] = {8, 4, 16, 4, 8, 8, 10, 10, 10, 10};
    // The widths of house-point coordinates, as the reader derives them from the street
    // rectangle, and of the geometry point counts (header word 96).
    uint32_t xBits = 0;
    uint32_t yBits = 0;
    uint32_t pointCountBits = 4;
    uint32_t precision = 24;
    std::vector<StreetHousesScene> streets;
    // With tables, positions 0 and 1 point at them (positionBack[0] and [1] are computed).
    bool withStreetTables = false;
    StreetTablesScene tables;
};

// Where the index went: the block and each street record, as file offsets.
struct HouseIndexLayout {
    uint32_t block = 0;
    std::vector<uint32_t> streets;
    uint32_t streetTable = 0;
    uint32_t settlementTable = 0;
};

// Appends the block and the street records (a street whose offsetBits is 0 gets the width its
// largest offset needs); objectPosition resolves an object reference
// to its offset from the object base. nameBits is the map's name reference width.
HouseIndexLayout appendHouseIndex(std::vector<uint8_t>& file, const HouseIndexScene& scene, uint32_t nameBits,
    const std::vector<std::vector<uint32_t>>& objectPositions);

}
