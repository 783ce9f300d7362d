/*
 * Maintains the cells of table rows: attributes go to the last cell slot, and the vectors beside
 * the cells grow only when a cell needs an entry.
 */
#include "os/formats/HtmlTable.h"

#include "os/core/Types.h"

#include <algorithm>

namespace os {

namespace {

// Grows a per-cell vector with zeros so that index is inside it.
bool fillUpTo(Vector<uint32_t>& values, uint32_t index)
{
    uint32_t size = values.size();
    if (index < size)
        return true;
    if (!values.resize(index + 1))
        return false;
    std::fill(values.begin() + size, values.end(), 0u);
    return true;
}

}

uint32_t HtmlRow::lastCell() const
{
    uint32_t count = cells.count();
    return count ? count - 1 : npos;
}

void HtmlRow::closeCell(uint32_t position)
{
    if (!cells.isOpen())
        return;
    uint32_t cell = lastCell();
    cells.closeKeepingEmpty(position);
    // A cell past the end of colspans has no span given. With a span of 3 the loop adds two empty
    // slots, so the next cell opened gets an index 3 higher.
    uint32_t span = cell < colspans.size() ? colspans[cell] : 0;
    for (uint32_t i = 1; i < span; ++i)
        cells.add(position, position);
}

void HtmlRow::setColspan(uint32_t span)
{
    uint32_t cell = lastCell();
    if (cell == npos || span < 2)
        return;
    if (fillUpTo(colspans, cell))
        colspans[cell] = span < maxColspan ? span : maxColspan;
}

void HtmlRow::setHorizontalAlignment(uint32_t alignment)
{
    uint32_t cell = lastCell();
    // Clearing the mask first replaces an earlier horizontal alignment and keeps the vertical
    // bits: 0x12 set to alignCenter gives 0x11.
    if (cell != npos && fillUpTo(cellFlags, cell))
        cellFlags[cell] = (cellFlags[cell] & ~horizontalMask) | alignment;
}

void HtmlRow::setVerticalAlignment(uint32_t alignment)
{
    uint32_t cell = lastCell();
    if (cell != npos && fillUpTo(cellFlags, cell))
        cellFlags[cell] = (cellFlags[cell] & ~verticalMask) | alignment;
}

void HtmlTable::closeRows(uint32_t position)
{
    for (HtmlRow& row : rowRecords)
        row.closeCell(position);
}

}
