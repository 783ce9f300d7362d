#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

// One end of a row of a convex shape. Fields that keep a maximum on the left side and a
// minimum on the right side use -32767 and 32767 as "nothing written".
struct ScanSide {
    int16_t bandX = 0;          // inner x of the outline band
    int16_t x = 0;              // the edge's pixel on the row
    int16_t fringeX = 0;        // extreme pixel of the outer anti-aliased fringe
    int16_t innerFringeX = 0;   // extreme pixel of the fringe between band and interior
    uint8_t fringeCoverage = 0; // coverage at fringeX
    uint8_t fringeEdge = 0;     // index of the edge that set fringeX
    uint8_t innerCoverage = 0;
    uint8_t innerEdge = 0;
    uint16_t u = 0;             // gradient coordinates at the edge pixel
    uint16_t v = 0;
};

// A row's span runs from left.x to right.x, both pixels included.
struct ScanRow {
    ScanSide left;
    ScanSide right;
};

inline constexpr int16_t scanNoMaximum = -32767;
inline constexpr int16_t scanNoMinimum = 32767;

// The rows of one shape, firstRow .. firstRow + rows->size() - 1, over a vector lent by the
// canvas so that its capacity is kept from shape to shape.
struct ScanTable {
    int32_t firstRow = 0;
    std::vector<ScanRow>* rows = nullptr;

    // Record of row y, or null when y lies outside the table.
    ScanRow* row(int32_t y) const
    {
        uint64_t index = uint64_t(int64_t(y) - firstRow);
        return index < rows->size() ? &(*rows)[size_t(index)] : nullptr;
    }
    // Sizes the table to rows minY .. maxY (maxY >= minY) and empties every row's span, so
    // that a row no edge reaches (all sides of a row horizontal, or points that are not
    // convex) draws nothing instead of what an earlier shape left there.
    void cover(int32_t minY, int32_t maxY)
    {
        firstRow = minY;
        rows->resize(size_t(int64_t(maxY) - minY + 1));
        for (ScanRow& scanRow : *rows) {
            scanRow.left.x = scanNoMinimum;
            scanRow.right.x = scanNoMaximum;
        }
    }
    void resetFringes() const
    {
        for (ScanRow& scanRow : *rows) {
            scanRow.left.fringeX = scanNoMaximum;
            scanRow.right.fringeX = scanNoMinimum;
        }
    }
    // Outline bands empty on both sides of every row.
    void resetBands() const
    {
        for (ScanRow& scanRow : *rows) {
            scanRow.left.bandX = scanNoMaximum;
            scanRow.right.bandX = scanNoMinimum;
        }
    }
    // Bands and both fringes empty.
    void resetBandsAndFringes() const
    {
        for (ScanRow& scanRow : *rows) {
            scanRow.left.bandX = scanRow.left.fringeX = scanRow.left.innerFringeX = scanNoMaximum;
            scanRow.right.bandX = scanRow.right.fringeX = scanRow.right.innerFringeX = scanNoMinimum;
        }
    }
};

}  // namespace gfx
