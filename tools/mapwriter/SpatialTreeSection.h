#pragma once

#include <cstdint>
#include <vector>

// The quadtree section of a spatial-tree map, written from the objects' points.
namespace mapwriter {

struct TreeRect {
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;
};

struct TreePoint {
    int32_t x = 0;
    int32_t y = 0;
};

// One written cell, for tests that check walks or damage records.
struct TreeCellInfo {
    uint32_t level = 0;
    TreeRect rect;
    uint32_t first = 0;
    uint32_t count = 0;
    // Bit offset of the record (its first index) from the start of the cell data.
    uint64_t position = 0;
    // Bit offsets of the child positions in the record (0 when the child is absent).
    uint64_t childSlots[4] = {};
};

struct SpatialTreeLayout {
    uint32_t finestLevel = 0;
    uint32_t idBits = 0;
    uint32_t childPosBits = 0;
    // The cell data starts at byte 13; the id array at this byte of the section.
    uint32_t idArrayByte = 0;
    // Cells in the order of their records: the top-level list, then breadth first.
    std::vector<TreeCellInfo> cells;
    // Object ids in id-array order.
    std::vector<uint32_t> ids;
};

// Object i lies at points[i]; every object goes down to its cell of the finest level
// (11 to 36), children taking the high half of a cell from its centre on. Empty cells are
// not written. idBits 0 takes the bit length of the object count.
std::vector<uint8_t> buildSpatialTree(const std::vector<TreePoint>& points, uint32_t finestLevel,
    SpatialTreeLayout* layout = nullptr, uint32_t idBits = 0);

// Writes value into bits [position, position + width) of the data (least-significant bit
// first), for tests that damage a section.
void patchBits(std::vector<uint8_t>& data, uint64_t position, uint64_t value, uint32_t width);

}
