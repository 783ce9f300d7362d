#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace render {

// One cell word of a label grid: the top three bits are the cell's state, the low 29 bits
// the index of the record that holds it.
namespace cellword {

enum State : uint32_t {
    free = 0,
    text = 1,
    icon = 2,
    roadName = 3,
    blocked = 4,
    reserved = 5,
};

inline constexpr uint32_t indexMask = 0x1FFFFFFF;
inline constexpr uint32_t largestIndex = indexMask;

inline uint32_t stateOf(uint32_t word) { return word >> 29; }
inline uint32_t indexOf(uint32_t word) { return word & indexMask; }
inline uint32_t make(uint32_t state, uint32_t index) { return state << 29 | (index & indexMask); }
// The state changed, the index bits kept.
inline uint32_t withState(uint32_t word, uint32_t state) { return make(state, word); }

}  // namespace cellword

// Visited by LabelGrid::walkBand for each cell of a band; the cell word may be changed.
// false stops the walk.
class CellVisitor {
public:
    virtual ~CellVisitor();
    virtual bool visit(int32_t column, int32_t row, uint32_t& cell) = 0;
};

// The cell words of an occupancy grid, row by row.
class LabelGrid {
public:
    // Sizes the grid and clears every cell; the words are kept when the size stays.
    void reset(uint32_t width, uint32_t height);
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t& at(uint32_t column, uint32_t row) { return m_cells[row * m_width + column]; }
    uint32_t at(uint32_t column, uint32_t row) const { return m_cells[row * m_width + column]; }
    uint32_t* cells() { return m_cells.data(); }

    // Visits the cells of a band of thickness cells along the cell segment; nothing when both
    // ends are the same cell. Cells outside the grid are not visited. false when the visitor
    // stopped the walk.
    bool walkBand(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, CellVisitor& visitor);

private:
    os::Vector<uint32_t> m_cells;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace render
