/*
 * Places child controls in a table of cells and then gives the grid the size they take. addChild
 * records a child at its top-left cell and marks the cells it covers, growing the table as needed.
 * On layout each pass starts with the line sizes at -1: measure sizes lines from the children that
 * do not fill, distribute gives spare room to lines still negative, and runPass turns the sizes
 * into offsets and places the children. A child that refuses its size loses its fill flag in that
 * direction, and a second pass sizes its lines by what it took.
 */
#include "ui/layout/GridLayout.h"

#include <algorithm>

namespace ui {

namespace {

int32_t clampGridSize(int64_t v)
{
    // Sums are made in 64 bits and saturate here; a plain cast could wrap a large one to a
    // negative size, which distribute reads as an empty line.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t gridDimension(const Control* c, bool columns)
{
    return columns ? c->width() : c->height();
}

}  // namespace

// A negative gap counts as 0, so a gap can never make a sum in spanSize smaller.
GridLayout::GridLayout(Control* parent, int32_t hgap, int32_t vgap, uint32_t alignment)
    : Control(parent, alignment)
    , m_vgap(std::max(vgap, 0))
    , m_hgap(std::max(hgap, 0))
{
    setPassThrough(true);
}

GridLayout::~GridLayout() = default;

GridCell* GridLayout::cell(uint32_t column, uint32_t row) const
{
    if (column >= m_columns || row >= m_rows)
        return nullptr;
    return m_cells[row * m_columns + column].get();
}

const GridCell* GridLayout::cellAt(uint32_t column, uint32_t row) const
{
    return cell(column, row);
}

// Answers only at the child's top-left cell. A child at column 1 with a span of 2 is found here at
// column 1, and by coveringChild at columns 1 and 2.
Control* GridLayout::childAt(uint32_t column, uint32_t row) const
{
    GridCell* c = cell(column, row);
    return c ? c->child : nullptr;
}

Control* GridLayout::coveringChild(uint32_t column, uint32_t row) const
{
    if (column >= m_columns || row >= m_rows)
        return nullptr;
    return m_covering[row * m_columns + column];
}

// Only enlarges: a smaller request keeps the present extent. The tables are stored row by row, so
// a wider grid moves the entries: going from 2 to 3 columns, the cell at column 1, row 1 goes from
// index 3 to 4. m_columns must therefore keep its old value until the entries are moved.
void GridLayout::grow(uint32_t columns, uint32_t rows)
{
    columns = std::max(columns, m_columns);
    rows = std::max(rows, m_rows);
    if (columns == m_columns && rows == m_rows)
        return;
    os::Vector<os::OwnedPtr<GridCell>> cells;
    os::Vector<Control*> covering;
    cells.resize(columns * rows);
    covering.resize(columns * rows);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            covering[r * columns + c] = nullptr;
            if (r < m_rows && c < m_columns) {
                cells[r * columns + c].reset(m_cells[r * m_columns + c].release());
                covering[r * columns + c] = m_covering[r * m_columns + c];
            }
        }
    m_cells.swap(cells);
    m_covering.swap(covering);
    m_columns = columns;
    m_rows = rows;
}

bool GridLayout::addChild(GridLayout* grid, Control* child, uint32_t column, uint32_t row, uint32_t columnSpan,
                          uint32_t rowSpan, bool collapseWhenHidden)
{
    if (!grid)
        return false;
    columnSpan = std::max<uint32_t>(columnSpan, 1);
    rowSpan = std::max<uint32_t>(rowSpan, 1);
    // The spans are compared with the room left, since column + columnSpan could wrap: column 4090
    // with span 10 is refused because 10 > 6. The limit also holds the product in grow to 4096 *
    // 4096, well inside 32 bits.
    if (column >= maxExtent || row >= maxExtent || columnSpan > maxExtent - column || rowSpan > maxExtent - row)
        return false;
    if (child)
        Control::addChild(grid, child);
    // When the control did not become the grid's child, nothing is recorded and the grid keeps its
    // extent.
    if (child && child->parent() != grid)
        return false;
    grid->grow(column + columnSpan, row + rowSpan);
    if (!child)
        return true;
    GridCell* record = new GridCell;
    record->child = child;
    record->columnSpan = columnSpan;
    record->rowSpan = rowSpan;
    record->collapseWhenHidden = collapseWhenHidden;
    grid->m_cells[row * grid->m_columns + column].reset(record);
    for (uint32_t r = row; r < row + rowSpan; ++r)
        for (uint32_t c = column; c < column + columnSpan; ++c)
            grid->m_covering[r * grid->m_columns + c] = child;
    return true;
}

// Both tables have one entry per cell, so one index walks them. The columns and rows themselves
// stay, and empty ones can take spare room at the next layout.
void GridLayout::onChildRemoved(Control* child)
{
    for (uint32_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i] && m_cells[i]->child == child)
            m_cells[i].reset();
        if (m_covering[i] == child)
            m_covering[i] = nullptr;
    }
}

// With sizes 30, -1, 0, 40 and a gap of 4 the result is 74 without empty lines and 78 with them:
// the -1 entry adds a gap but no size, the 0 entry adds neither.
int32_t GridLayout::spanSize(uint32_t start, uint32_t count, const os::Vector<int32_t>& sizes, bool withEmpty,
                             int32_t gap)
{
    int64_t sum = 0;
    int64_t counted = 0;
    // i - start cannot wrap, while start + count could.
    for (uint32_t i = start; i < sizes.size() && i - start < count; ++i) {
        int32_t s = sizes[i];
        if (s >= 1) {
            sum += s;
            ++counted;
        } else if (withEmpty && s == -1) {
            ++counted;
        }
    }
    if (counted - 1 >= 1)
        sum += int64_t(gap) * (counted - 1);
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

void GridLayout::measure(bool columns, os::Vector<int32_t>& sizes)
{
    uint32_t lines = columns ? m_columns : m_rows;
    int32_t gap = columns ? m_hgap : m_vgap;
    // A line that only collapsed children hold is zero-wide, and so takes no spare room and
    // no gap; a line that a shown child also holds (a filling one included) is sized by
    // that child alone, so that hidden neighbours never take a filling child's room.
    os::Vector<uint8_t> collapsedOnly;
    collapsedOnly.resize(lines);
    for (uint8_t& flag : collapsedOnly)
        flag = 0;
    for (uint32_t c = 0; c < m_columns; ++c)
        for (uint32_t r = 0; r < m_rows; ++r) {
            GridCell* record = cell(c, r);
            if (!record || !record->child)
                continue;
            const bool collapsed = record->collapseWhenHidden && record->child->isHidden();
            // A collapsed child that would fill the line neither holds it nor sizes it.
            if (collapsed && (columns ? record->fillWidth : record->fillHeight))
                continue;
            const uint32_t start = columns ? c : r;
            const uint32_t span = columns ? record->columnSpan : record->rowSpan;
            // 1 marks a line that only collapsed children hold so far, 2 one that a shown child
            // holds. A 2 is never lowered, so the order in which the cells are visited does not
            // matter.
            for (uint32_t k = start; k < start + span && k < lines; ++k)
                collapsedOnly[k] = collapsed ? (collapsedOnly[k] == 2 ? 2 : 1) : 2;
        }
    for (uint32_t k = 0; k < lines; ++k)
        if (collapsedOnly[k] == 1 && sizes[k] < 0)
            sizes[k] = 0;
    // Short spans go first, so that a spanning child adds only what the lines under it still lack.
    for (uint32_t span = 1; span <= lines; ++span) {
        for (uint32_t c = 0; c < m_columns; ++c)
            for (uint32_t r = 0; r < m_rows; ++r) {
                GridCell* record = cell(c, r);
                if (!record || !record->child || (columns ? record->fillWidth : record->fillHeight))
                    continue;
                uint32_t recordSpan = columns ? record->columnSpan : record->rowSpan;
                if (recordSpan != span)
                    continue;
                // A collapsed child claims nothing here; the lines it alone holds become
                // zero-wide below.
                if (record->collapseWhenHidden && record->child->isHidden())
                    continue;
                int32_t w = std::max(gridDimension(record->child, columns), 0);
                uint32_t start = columns ? c : r;
                int32_t cur = spanSize(start, span, sizes, false, gap);
                // Equal sizes go on, so that a child of size 0 still turns its -1 lines into 0 and
                // distribute does not take them for empty.
                if (cur > w)
                    continue;
                // With lines of 30 and 40, a gap of 4 and a child of 81, cur is 74; of the 7
                // missing, each line gets 3 and the last also the remainder of 1, which makes 33
                // and 44.
                int32_t difference = w - cur;
                for (uint32_t k = start; k < start + span; ++k) {
                    if (sizes[k] < 0)
                        sizes[k] = 0;
                    sizes[k] = clampGridSize(int64_t(sizes[k]) + difference / int32_t(span));
                }
                uint32_t last = start + span - 1;
                sizes[last] = clampGridSize(int64_t(sizes[last]) + difference % int32_t(span));
            }
    }
}

// Only lines still negative after measure share the room, and their gaps are already counted in
// used. For an extent of 101, sizes 30, -1, -1 and a gap of 5, used is 40 and the 61 left become
// 31 and 30.
void GridLayout::distribute(bool columns, os::Vector<int32_t>& sizes)
{
    uint32_t bit = columns ? Align::FillWidth : Align::FillHeight;
    if (!(getAlignment() & bit))
        return;
    int32_t extent = columns ? width() : height();
    int32_t used = spanSize(0, sizes.size(), sizes, true, columns ? m_hgap : m_vgap);
    if (used >= extent)
        return;
    uint32_t empty = 0;
    for (int32_t s : sizes)
        if (s < 0)
            ++empty;
    if (empty == 0)
        return;
    int64_t difference = int64_t(extent) - used;
    int64_t share = difference / empty;
    int64_t extra = difference % empty;
    for (int32_t& s : sizes)
        if (s < 0) {
            s = clampGridSize(share + (extra > 0 ? 1 : 0));
            if (extra > 0)
                --extra;
        }
}

bool GridLayout::runPass(ControlSize& content)
{
    os::Vector<int32_t> widths;
    os::Vector<int32_t> heights;
    widths.resize(m_columns);
    heights.resize(m_rows);
    for (int32_t& w : widths)
        w = -1;
    for (int32_t& h : heights)
        h = -1;
    measure(true, widths);
    measure(false, heights);
    distribute(true, widths);
    distribute(false, heights);

    // Column and row offsets, then each cell's rectangle.
    os::Vector<int32_t> left;
    os::Vector<int32_t> top;
    left.resize(m_columns);
    top.resize(m_rows);
    int64_t offset = 0;
    // Only a line with a size moves the offset, so a zero-wide one leaves no gap: from origin 0,
    // widths 30, 0, 40 with a gap of 4 start at 0, 34 and 34, and the content is 78 - 4 = 74 wide.
    for (uint32_t c = 0; c < m_columns; ++c) {
        left[c] = clampGridSize(int64_t(origin().x) + offset);
        if (widths[c] > 0)
            offset += int64_t(widths[c]) + m_hgap;
    }
    content.width = clampGridSize(offset >= 1 ? offset - m_hgap : 0);
    offset = 0;
    for (uint32_t r = 0; r < m_rows; ++r) {
        top[r] = clampGridSize(int64_t(origin().y) + offset);
        if (heights[r] > 0)
            offset += int64_t(heights[r]) + m_vgap;
    }
    content.height = clampGridSize(offset >= 1 ? offset - m_vgap : 0);

    bool stable = true;
    for (uint32_t r = 0; r < m_rows; ++r)
        for (uint32_t c = 0; c < m_columns; ++c) {
            GridCell* record = cell(c, r);
            if (!record || !record->child)
                continue;
            Control* child = record->child;
            if (record->collapseWhenHidden && child->isHidden())
                continue;
            gfx::Rect area;
            area.minX = left[c];
            area.maxX = clampGridSize(int64_t(area.minX) + spanSize(c, record->columnSpan, widths, true, m_hgap));
            area.minY = top[r];
            area.maxY = clampGridSize(int64_t(area.minY) + spanSize(r, record->rowSpan, heights, true, m_vgap));
            placeChild(this, child, &area);
            // A handler cannot run here, but a child's own layout may remove it.
            if (cell(c, r) != record)
                continue;
            if (!(child->getRect() == area))
                stable = false;
            // The child did not take the size offered. Without the flag the next pass measures it
            // at its own size instead of leaving its lines to distribute.
            if (child->width() != std::max(area.maxX - area.minX, 0))
                record->fillWidth = 0;
            if (child->height() != std::max(area.maxY - area.minY, 0))
                record->fillHeight = 0;
        }
    return stable;
}

void GridLayout::layout()
{
    if (m_layoutSuspended || m_columns == 0 || m_rows == 0)
        return;
    // The fill flags are read afresh for each layout, because runPass clears them for children
    // that refuse their size.
    for (os::OwnedPtr<GridCell>& record : m_cells)
        if (record && record->child) {
            uint32_t bits = record->child->getAlignment();
            record->fillWidth = (bits & Align::FillWidth) != 0;
            record->fillHeight = (bits & Align::FillHeight) != 0;
        }
    ControlSize content;
    // The second pass runs only if a child ended up with another rectangle than its area; its
    // result stands even when it is not stable either.
    for (int pass = 0; pass < 2; ++pass)
        if (runPass(content))
            break;
    setSizeDirectly(content);
}

}  // namespace ui
