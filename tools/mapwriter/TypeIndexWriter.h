#pragma once

#include <cstdint>
#include <vector>

// The type index of an own map: a type table of tree offsets and, per type of the search
// index, a plain list or a tree of rectangles whose leaves list search-index records.
namespace mapwriter {

struct TypeIndexRecord {
    // Grid offsets from the map rectangle's minimum.
    uint32_t x = 0;
    uint32_t y = 0;
    uint8_t typeClass = 0;
    uint32_t type = 0;
};

// One written entry, in depth-first order.
struct TypeIndexEntryInfo {
    std::vector<uint32_t> path;
    bool leaf = false;
    // Grid bounds of the entry's records.
    uint32_t minX = 0;
    uint32_t minY = 0;
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    std::vector<uint32_t> records;
    // Bit position of the entry's header in its tree.
    uint64_t position = 0;
};

struct TypeIndexTreeInfo {
    uint32_t mode = 0;
    // Byte offset from the tree base.
    uint32_t offset = 0;
    std::vector<TypeIndexEntryInfo> entries;
    std::vector<uint32_t> listRecords;
};

struct TypeIndexOptions {
    // Types with at most this many records are written as plain lists.
    uint32_t listLimit = 4;
    uint32_t leafLimit = 6;
    // Width of a tree's total record count.
    uint32_t extraBits = 12;
    uint32_t listCountBits = 10;
    uint32_t leafCountBits = 6;
    uint32_t childOffsetBits = 24;
};

struct TypeIndexImage {
    // Sorted keys typeClass << 24 | type: the type positions.
    std::vector<uint32_t> keys;
    std::vector<uint8_t> typeTable;
    std::vector<uint8_t> trees;
    uint32_t rootXBits = 0;
    uint32_t rootYBits = 0;
    uint32_t idBits = 0;
    // One per type position, then the tree over all records.
    std::vector<TypeIndexTreeInfo> treeInfo;
};

TypeIndexImage buildTypeIndex(const std::vector<TypeIndexRecord>& records, const TypeIndexOptions& options = {});

}
