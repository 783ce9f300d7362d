#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"
#include "skin/text/Size.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/richtext/TableCell.h"

#include <cstdint>
#include <vector>

class Font;
class TextLayout;

namespace os {
class Canvas;
}

namespace richtext {

// Sizes and places the cells of one table for a width and draws it: an automatic table
// layout in which every column has a preferred width (its widest cell on one line) and a
// minimum width (its widest word), and the table is fitted to the width by choosing
// between them, sharing the width out or scaling. Made for one measuring or painting pass
// and reused for each table of the pass.
class TableLayout {
public:
    // uiScale multiplies the table's spacing, padding and border (at least 1).
    TableLayout(TextLayout& textLayout, Font& font, uint32_t colour, int32_t uiScale);

    // size: the width to fit on entry (its height is kept as the table's at first), the
    // table's final size on return. A width of 0 or less gives an empty layout of height 0.
    void layout(const os::String& text, const RichTextTable& table, Size& size);
    // Lays the table out again when the area's height differs from the table's, or only
    // moves it when just the origin differs, then draws it.
    void draw(os::Canvas& canvas, const os::String& text, const RichTextTable& table, const gfx::Rect& area);
    void reset();

    // Splits total over n outputs in proportion to the weights, rounding each cumulative
    // share to nearest; the last takes the remainder. weights may be out itself. Without
    // any weight (a sum of 0 or less) the shares are equal.
    static void distributeProportionally(int64_t total, int64_t weightSum, const int32_t* weights, uint32_t n,
                                         int32_t* out);

    uint32_t rowCount() const { return uint32_t(m_grid.size()); }
    uint32_t columnCount() const { return m_columns; }
    // Null where the grid holds no cell (an empty text, a spanned position or nothing).
    const TableCell* cellAt(uint32_t row, uint32_t column) const;
    // The span of the cell starting there, 0 for none.
    uint32_t spanAt(uint32_t row, uint32_t column) const;
    const std::vector<int32_t>& columnWidths() const { return m_preferred; }
    const std::vector<int32_t>& rowHeights() const { return m_rowHeights; }
    const gfx::Rect& tableRect() const { return m_tableRect; }
    int32_t border() const { return m_border; }
    int32_t cellBorder() const { return m_cellBorder; }

private:
    void measureCells(const os::String& text, const RichTextTable& table);
    void computeColumnWidths();
    int64_t computeMinimumWidths();
    void widenForSpans();
    int64_t shareWidth(int64_t a, int64_t b, int64_t& aLeft, int64_t& bLeft);
    void scaleColumns(int64_t available, int64_t preferredSum);
    void fitCells();
    void placeCells();
    int64_t spacing() const;
    int64_t availableWidth() const;
    TableCell* cell(uint32_t row, uint32_t column);

    TextLayout& m_textLayout;
    Font& m_font;
    uint32_t m_colour;
    int32_t m_scale;

    std::vector<TableCell> m_cells;
    // Per row and column: an index into m_cells, or -1.
    std::vector<std::vector<int32_t>> m_grid;
    std::vector<std::vector<uint32_t>> m_spans;
    uint32_t m_columns = 0;
    std::vector<int32_t> m_preferred;
    std::vector<int32_t> m_minimum;
    std::vector<int32_t> m_fixed;
    std::vector<int32_t> m_given;
    std::vector<uint8_t> m_cannotShrink;
    std::vector<int32_t> m_rowHeights;
    int64_t m_fixedTotal = 0;
    gfx::Rect m_tableRect;
    int32_t m_cellspacing = 0;
    int32_t m_cellpadding = 0;
    int32_t m_border = 0;
    int32_t m_cellBorder = 0;
};

}  // namespace richtext
