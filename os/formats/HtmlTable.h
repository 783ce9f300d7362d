#pragma once

#include "os/formats/HtmlRangeList.h"
#include "os/core/Relocatable.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <type_traits>

namespace os {

// One row of a parsed HTML table: a range per column slot, and per cell its span and
// alignment where the markup gave them.
struct HtmlRow {
    // Cell alignment bits of cellFlags.
    static constexpr uint32_t alignLeft = 0;
    static constexpr uint32_t alignCenter = 1;
    static constexpr uint32_t alignRight = 2;
    static constexpr uint32_t alignJustify = 3;
    static constexpr uint32_t horizontalMask = 0x0F;
    static constexpr uint32_t valignMiddle = 0;
    static constexpr uint32_t valignTop = 0x10;
    static constexpr uint32_t valignBottom = 0x20;
    static constexpr uint32_t verticalMask = 0xF0;
    // Spans beyond this are cut to it, as browsers do.
    static constexpr uint32_t maxColspan = 1000;

    HtmlRangeList cells;
    // Entry i: the span of cell i, 0 when not given; only up to the last cell spanning
    // two or more columns.
    Vector<uint32_t> colspans;
    // Entry i: the alignment bits of cell i; only up to the last cell that set any.
    Vector<uint32_t> cellFlags;

    // Ends the open cell at position; a cell spanning k columns is followed by k - 1
    // empty slots there.
    void closeCell(uint32_t position);
    // Index of the last cell slot, or npos when the row has none.
    uint32_t lastCell() const;
    void setColspan(uint32_t span);
    void setHorizontalAlignment(uint32_t alignment);
    void setVerticalAlignment(uint32_t alignment);
};

// One parsed table: its row ranges, the rows' cells and its attributes.
struct HtmlTable {
    HtmlRangeList rows;
    Vector<HtmlRow> rowRecords;
    int32_t border = 0;
    int32_t cellspacing = 1;
    int32_t cellpadding = 1;

    // Ends the open cell of every row at position.
    void closeRows(uint32_t position);
};

template <>
struct IsRelocatable<HtmlRow> : std::true_type {};
template <>
struct IsRelocatable<HtmlTable> : std::true_type {};

}
