/*
 * Turns a rich-text table into pixel boxes and paints them. layout runs a fixed chain:
 * measureCells finds the natural cell sizes, computeColumnWidths chooses m_given, fitCells wraps
 * the cells to those widths, and placeCells derives the boxes and the table's rectangle. The steps
 * hand results on through member vectors, so their order matters. m_preferred changes meaning on
 * the way: natural column widths until fitCells ends, final widths from then on, which is what
 * placeCells and draw read. draw repeats the chain, or placeCells alone, before painting.
 */
#include "ui/richtext/TableLayout.h"

#include "gfx/Canvas.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"

#include <algorithm>
#include <limits>

namespace richtext {

namespace {

constexpr uint32_t tableFrameColour = 0xFF000000;
// Attributes past this are taken as this: no table needs more, and sums stay far from
// overflow whatever the markup says.
constexpr int32_t tableAttributeLimit = 255;

// Saturates instead of wrapping, so a 64-bit sum too large for a coordinate ends at the int32_t
// limit and keeps its sign.
int32_t tableClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int32_t scaledAttribute(int32_t value, int32_t scale)
{
    // Clamping comes before the multiplication: with the scale held to 1..16 the result is at most
    // 255 * 16 = 4080, and a negative attribute counts as 0.
    return std::clamp(value, 0, tableAttributeLimit) * scale;
}

// Stops at the end of the vector, so a count reaching past the last column adds nothing for the
// surplus.
int64_t columnSum(const std::vector<int32_t>& values, uint32_t first, uint32_t count)
{
    int64_t sum = 0;
    for (uint32_t k = first; k < first + count && k < values.size(); ++k)
        sum += values[k];
    return sum;
}

}  // namespace

TableLayout::TableLayout(TextLayout& textLayout, Font& font, uint32_t colour, int32_t uiScale)
    : m_textLayout(textLayout)
    , m_font(font)
    , m_colour(colour)
    , m_scale(std::clamp(uiScale, 1, 16))
{
}

// Each weight is read before the output of the same index is written, which is what lets the two
// arrays be one. Example: total 10 over weights 1, 1, 1 gives (10 + 2) / 3 = 4, then (20 + 2) / 3
// - 4 = 3, and the last gets 10 - 7 = 3.
void TableLayout::distributeProportionally(int64_t total, int64_t weightSum, const int32_t* weights, uint32_t n,
                                           int32_t* out)
{
    if (n == 0)
        return;
    // An empty table (every cell without text) has nothing to weigh by: equal shares.
    const bool equal = weightSum <= 0;
    if (equal)
        weightSum = n;
    int64_t cumulative = 0;
    int64_t given = 0;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        cumulative += equal ? 1 : weights[k];
        // Rounds the running total and subtracts what was already handed out, so rounding errors
        // do not pile up from one output to the next.
        int64_t share = (cumulative * total + (weightSum + 1) / 2) / weightSum - given;
        out[k] = tableClamp(share);
        given += out[k];
    }
    out[n - 1] = tableClamp(total - given);
}

// Leaves the table's rectangle, spacing, padding and borders alone: after a reset in the middle of
// layout, placeCells still needs them to size the bare frame.
void TableLayout::reset()
{
    m_cells.clear();
    m_grid.clear();
    m_spans.clear();
    m_columns = 0;
    m_preferred.clear();
    m_minimum.clear();
    m_fixed.clear();
    m_given.clear();
    m_cannotShrink.clear();
    m_rowHeights.clear();
    m_fixedTotal = 0;
}

// Rows may differ in length, so the column is checked against its own row. The pointer goes into
// m_cells and lasts only until that vector grows or is cleared.
const TableCell* TableLayout::cellAt(uint32_t row, uint32_t column) const
{
    if (row >= m_grid.size() || column >= m_grid[row].size() || m_grid[row][column] < 0)
        return nullptr;
    return &m_cells[size_t(m_grid[row][column])];
}

TableCell* TableLayout::cell(uint32_t row, uint32_t column)
{
    return const_cast<TableCell*>(cellAt(row, column));
}

uint32_t TableLayout::spanAt(uint32_t row, uint32_t column) const
{
    if (row >= m_spans.size() || column >= m_spans[row].size())
        return 0;
    return m_spans[row][column];
}

// The distance between the contents of neighbouring columns or rows: one gap plus padding and
// border on both sides. With cellspacing 2, cellpadding 3 and a cell border of 1 it is 2 + 6 + 2 =
// 10.
int64_t TableLayout::spacing() const
{
    return int64_t(m_cellspacing) + 2 * int64_t(m_cellpadding) + 2 * int64_t(m_cellBorder);
}

// What is left for cell contents. n columns have n + 1 gaps, and spacing() counts only n of them,
// hence the extra cellspacing. Width 124, two columns, spacing 10, border 1 and cellspacing 2
// leave 124 - 20 - 2 - 2 = 100.
int64_t TableLayout::availableWidth() const
{
    return int64_t(m_tableRect.maxX) - m_tableRect.minX - spacing() * m_columns - 2 * int64_t(m_border) -
           m_cellspacing;
}

// Works from the origin already in m_tableRect and changes only the far edges, so a caller that
// wants another position has to set the origin first, as draw does.
void TableLayout::layout(const os::String& text, const RichTextTable& table, Size& size)
{
    reset();
    if (size.width <= 0) {
        size = {0, 0};
        m_tableRect.maxX = m_tableRect.minX;
        m_tableRect.maxY = m_tableRect.minY;
        return;
    }
    m_tableRect.maxX = tableClamp(int64_t(m_tableRect.minX) + size.width);
    m_tableRect.maxY = tableClamp(int64_t(m_tableRect.minY) + size.height);
    m_cellspacing = scaledAttribute(table.cellspacing(), m_scale);
    m_cellpadding = scaledAttribute(table.cellpadding(), m_scale);
    m_border = scaledAttribute(table.border(), m_scale);
    // Cells are framed only when the table has a border, and their frame is one scale unit thick
    // however thick the outer one is.
    m_cellBorder = m_border ? m_scale : 0;
    measureCells(text, table);
    computeColumnWidths();
    fitCells();
    placeCells();
    size = {m_tableRect.width(), m_tableRect.height()};
}

// Fills the grid and the natural column widths in three passes: ordinary cells first, then spans
// that may fill empty columns, then spans that need more than their columns offer. The later
// passes compare against the widths left by the earlier ones.
void TableLayout::measureCells(const os::String& text, const RichTextTable& table)
{
    const os::Vector<RichTextRow>& rows = table.rows();
    const uint32_t length = text.length();
    m_grid.assign(rows.size(), {});
    m_spans.assign(rows.size(), {});
    m_rowHeights.assign(rows.size(), 0);
    m_columns = 0;
    for (const RichTextRow& row : rows)
        m_columns = std::max(m_columns, row.cells.count());
    m_preferred.assign(m_columns, 0);
    for (uint32_t r = 0; r < rows.size(); ++r) {
        const RichTextRow& row = rows[r];
        const uint32_t count = row.cells.count();
        // Rows keep only their own slots: positions past them hold no cell.
        m_grid[r].assign(count, -1);
        m_spans[r].assign(count, 0);
        for (uint32_t c = 0; c < count;) {
            // Offsets are cut to the text and the end is never before the start; a cell without a
            // recorded end becomes empty.
            uint32_t begin = std::min(row.cells.start(c), length);
            uint32_t end = c < row.cells.ends().size() ? std::clamp(row.cells.end(c), begin, length) : begin;
            // A span never reaches past the row's own slots.
            uint32_t span = c < row.colspans.size() ? std::min(row.colspans[c], count - c) : 0;
            // A span of 1 is an ordinary cell, so a nonzero entry in m_spans means at least 2
            // columns.
            if (span < 2)
                span = 0;
            if (end > begin) {
                uint32_t alignment = c < row.cellFlags.size() ? row.cellFlags[c] : 0;
                TableCell made({text.c_str() + begin, text.c_str() + end}, TableCell::flagsFor(alignment));
                made.measureNatural(m_textLayout, m_font);
                // An index rather than a pointer, because m_cells may move its elements as it
                // grows.
                m_grid[r][c] = int32_t(m_cells.size());
                m_cells.push_back(made);
                m_rowHeights[r] = std::max(m_rowHeights[r], made.size().height);
                // A spanning cell's width belongs to several columns, so it is left to the passes
                // below.
                if (!span)
                    m_preferred[c] = std::max(m_preferred[c], made.size().width);
            }
            if (span) {
                m_spans[r][c] = span;
                // The covered slots are skipped and keep -1 and span 0, so later loops see no cell
                // there.
                c += span;
            } else {
                ++c;
            }
        }
    }
    const int64_t S = spacing();
    // If any column has no width yet, every spanning cell offers its whole width, less the inner
    // gaps, to its first column. A cell 120 wide over 3 columns with spacing 10 offers 120 - 20 =
    // 100.
    const bool someEmpty = std::find(m_preferred.begin(), m_preferred.end(), 0) != m_preferred.end();
    if (someEmpty) {
        for (uint32_t r = 0; r < m_grid.size(); ++r)
            for (uint32_t c = 0; c < m_grid[r].size(); ++c)
                if (uint32_t n = spanAt(r, c); n && cellAt(r, c))
                    m_preferred[c] = std::max<int32_t>(m_preferred[c], tableClamp(cellAt(r, c)->size().width - S * (n - 1)));
    }
    for (uint32_t r = 0; r < m_grid.size(); ++r)
        for (uint32_t c = 0; c < m_grid[r].size(); ++c) {
            uint32_t n = spanAt(r, c);
            if (!n || !cellAt(r, c))
                continue;
            int64_t covered = columnSum(m_preferred, c, n);
            // The n - 1 gaps inside the span also carry the cell's content, so the columns need
            // not cover them. Columns of 30 and 50 under a cell 110 wide with spacing 10 need 100
            // and have 80; they grow to 38 and 62.
            int64_t need = cellAt(r, c)->size().width - S * (n - 1);
            if (need > covered)
                distributeProportionally(need, covered, &m_preferred[c], n, &m_preferred[c]);
        }
}

void TableLayout::scaleColumns(int64_t available, int64_t preferredSum)
{
    m_given.assign(m_columns, 0);
    if (m_columns)
        distributeProportionally(available, preferredSum, m_preferred.data(), m_columns, m_given.data());
}

// Compares the available width A with the preferred sum P and, only if that is too wide, with the
// minimum sum M. Between M and P, shareWidth shrinks the columns without going below their
// minimums.
void TableLayout::computeColumnWidths()
{
    const int64_t A = availableWidth();
    // No room for contents: dropping the grid makes the remaining steps loop over nothing, and
    // placeCells leaves just the frame.
    if (A <= 0) {
        reset();
        return;
    }
    const int64_t P = columnSum(m_preferred, 0, m_columns);
    if (P == A) {
        m_given = m_preferred;
        return;
    }
    // Spare width is shared by preferred width: 30 and 50 in 160 become 60 and 100.
    if (P < A) {
        scaleColumns(A, P);
        return;
    }
    // Put off until needed, because it measures each cell a second time and replaces the size the
    // cell holds.
    const int64_t M = computeMinimumWidths();
    if (M == A) {
        m_given = m_minimum;
        return;
    }
    // Even the minimums do not fit, so they are ignored and the columns are scaled down by
    // preferred width, which can break below the widest word.
    if (M > A) {
        scaleColumns(A, P);
        return;
    }
    m_given.assign(m_columns, 0);
    // Columns that cannot shrink leave both sums. Preferred 40 (fixed), 100 and 60 with A = 140
    // give a = 100 and b = 160. With minimums 20 and 50 for the open columns, the first pass gives
    // 63 and 50, too much by 13; the second shares the remaining 50 and gives 50 and 50.
    int64_t a = A - m_fixedTotal;
    int64_t b = P - m_fixedTotal;
    int64_t aLeft = a;
    int64_t bLeft = b;
    if (shareWidth(a, b, aLeft, bLeft) != A)
        shareWidth(aLeft, bLeft, aLeft, bLeft);
}

int64_t TableLayout::computeMinimumWidths()
{
    m_minimum.assign(m_columns, 0);
    m_fixed.assign(m_columns, 0);
    m_cannotShrink.assign(m_columns, 0);
    // Raises a column's minimum. When the cell reports a single word and the new minimum equals
    // the preferred width, there is nothing to gain by wrapping, so the column is marked as unable
    // to shrink.
    auto raise = [&](uint32_t c, int64_t width, bool oneWord) {
        if (width <= m_minimum[c])
            return;
        m_minimum[c] = tableClamp(width);
        if (oneWord && m_preferred[c] == m_minimum[c])
            m_cannotShrink[c] = 1;
    };
    for (uint32_t r = 0; r < m_grid.size(); ++r)
        for (uint32_t c = 0; c < m_grid[r].size(); ++c)
            if (TableCell* found = cell(r, c); found && !spanAt(r, c)) {
                bool oneWord = found->minimumSize(m_textLayout, m_font);
                raise(c, found->size().width, oneWord);
            }
    const int64_t S = spacing();
    const bool someEmpty = std::find(m_minimum.begin(), m_minimum.end(), 0) != m_minimum.end();
    for (uint32_t r = 0; r < m_grid.size(); ++r)
        for (uint32_t c = 0; c < m_grid[r].size(); ++c)
            if (TableCell* found = cell(r, c); found && spanAt(r, c)) {
                // Called even when no column is empty, because widenForSpans reads the size it
                // leaves in the cell.
                bool oneWord = found->minimumSize(m_textLayout, m_font);
                if (someEmpty)
                    raise(c, found->size().width - S * (spanAt(r, c) - 1), oneWord);
            }
    // Must come before the fixed widths are copied: shareWidth recognises a settled column by
    // m_fixed being equal to m_minimum, and widening afterwards would break that equality.
    widenForSpans();
    m_fixedTotal = 0;
    for (uint32_t c = 0; c < m_columns; ++c)
        if (m_cannotShrink[c]) {
            m_fixed[c] = m_minimum[c];
            m_fixedTotal += m_fixed[c];
        }
    return columnSum(m_minimum, 0, m_columns);
}

// A spanning cell's widest word must fit across its columns: the missing width goes to the
// columns that can still shrink (all of them when none can), in proportion to their
// preferred widths.
void TableLayout::widenForSpans()
{
    const int64_t S = spacing();
    for (uint32_t r = 0; r < m_grid.size(); ++r)
        for (uint32_t c = 0; c < m_grid[r].size(); ++c) {
            uint32_t n = spanAt(r, c);
            const TableCell* found = cellAt(r, c);
            if (!n || !found)
                continue;
            // A minimum of 90 over two columns with spacing 10 and minimums 30 and 20 lacks 90 -
            // 10 - 50 = 30.
            int64_t extra = found->size().width - S * (n - 1) - columnSum(m_minimum, c, n);
            if (extra <= 0)
                continue;
            std::vector<uint32_t> targets;
            for (uint32_t k = c; k < c + n; ++k)
                if (!m_cannotShrink[k])
                    targets.push_back(k);
            if (targets.empty())
                for (uint32_t k = c; k < c + n; ++k)
                    targets.push_back(k);
            std::vector<int32_t> weights;
            int64_t weightSum = 0;
            for (uint32_t k : targets) {
                weights.push_back(m_preferred[k]);
                weightSum += m_preferred[k];
            }
            std::vector<int32_t> shares(targets.size());
            // The targets need not be adjacent, so weights and shares go through packed vectors.
            // Sharing 30 by preferred widths 40 and 20 adds 20 and 10.
            distributeProportionally(extra, weightSum, weights.data(), uint32_t(targets.size()), shares.data());
            for (size_t i = 0; i < targets.size(); ++i)
                m_minimum[targets[i]] = tableClamp(int64_t(m_minimum[targets[i]]) + shares[i]);
        }
}

// One pass of sharing a among the open columns by preferred width, b being the sum of those
// weights. Returns the width of all columns, settled ones included, for comparison with the
// available width. aLeft and bLeft come back without the columns that ended at their minimum,
// ready for another pass.
int64_t TableLayout::shareWidth(int64_t a, int64_t b, int64_t& aLeft, int64_t& bLeft)
{
    // A column with minimum 0 counts as settled from the start, as both values are 0, and gets no
    // width.
    auto settled = [&](uint32_t c) { return m_fixed[c] == m_minimum[c]; };
    // The last open column takes the remainder, so its index has to be known before the loop.
    uint32_t last = m_columns;
    for (uint32_t c = 0; c < m_columns; ++c)
        if (!settled(c))
            last = c;
    // Without preferred widths to weigh by, the width goes in equal shares.
    uint32_t open = 0;
    for (uint32_t c = 0; c < m_columns; ++c)
        open += settled(c) ? 0 : 1;
    const bool equal = b <= 0;
    const int64_t weightSum = equal ? std::max<uint32_t>(open, 1) : b;
    aLeft = a;
    bLeft = b;
    std::vector<uint32_t> newlySettled;
    int64_t cumulative = 0;
    int64_t given = 0;
    for (uint32_t c = 0; c < m_columns; ++c) {
        if (settled(c)) {
            m_given[c] = m_minimum[c];
            continue;
        }
        int64_t width;
        if (c != last) {
            cumulative += equal ? 1 : m_preferred[c];
            width = (cumulative * a + (weightSum + 1) / 2) / weightSum - given;
        } else {
            width = a - given;
        }
        // A column raised to its minimum adds the excess to given, which lowers the shares of the
        // open columns after it.
        width = std::max<int64_t>(width, m_minimum[c]);
        m_given[c] = tableClamp(width);
        given += m_given[c];
        if (width == m_minimum[c]) {
            aLeft -= m_minimum[c];
            bLeft -= m_preferred[c];
            newlySettled.push_back(c);
        }
    }
    for (uint32_t c : newlySettled)
        m_fixed[c] = m_minimum[c];
    return columnSum(m_given, 0, m_columns);
}

void TableLayout::fitCells()
{
    const int64_t S = spacing();
    std::vector<int32_t> widths(m_columns, 0);
    // The heights so far belong to unwrapped text; wrapping to the chosen widths can change them.
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), 0);
    for (uint32_t r = 0; r < m_grid.size(); ++r)
        for (uint32_t c = 0; c < m_grid[r].size(); ++c) {
            TableCell* found = cell(r, c);
            if (!found)
                continue;
            if (uint32_t n = spanAt(r, c)) {
                // The cell also gets the gaps it bridges: 38 + 62 + 10 = 110.
                found->layOutAt(m_textLayout, m_font, tableClamp(columnSum(m_given, c, n) + S * (n - 1)));
                for (uint32_t k = c; k < c + n; ++k)
                    widths[k] = std::max(widths[k], m_given[k]);
            } else {
                // A cell whose last measuring already had this width keeps its lines.
                if (found->size().width != m_given[c])
                    found->layOutAt(m_textLayout, m_font, m_given[c]);
                widths[c] = std::max(widths[c], m_given[c]);
            }
            m_rowHeights[r] = std::max(m_rowHeights[r], found->size().height);
        }
    // From here on these are the final widths. A column that no cell occupies or spans stays at 0.
    m_preferred = widths;
}

// Depends only on the origin, the final widths, the row heights and the spacing, so draw can call
// it alone after a move.
void TableLayout::placeCells()
{
    const int64_t S = spacing();
    const int64_t frame = 2 * int64_t(m_border) + m_cellspacing;
    // Widths 38 and 62 with spacing 10, border 1 and cellspacing 2 give 4 + 48 + 72 = 124.
    int64_t width = frame;
    for (uint32_t c = 0; c < m_columns; ++c)
        width += m_preferred[c] + S;
    int64_t height = frame;
    for (int32_t rowHeight : m_rowHeights)
        height += rowHeight + S;
    m_tableRect.maxX = tableClamp(int64_t(m_tableRect.minX) + width);
    m_tableRect.maxY = tableClamp(int64_t(m_tableRect.minY) + height);
    // From the table's edge to the first content; every later box follows from it by adding sizes
    // and spacing.
    const int64_t inset = int64_t(m_cellspacing) + m_cellpadding + m_border + m_cellBorder;
    int64_t y = int64_t(m_tableRect.minY) + inset;
    for (uint32_t r = 0; r < m_grid.size(); ++r) {
        int64_t x = int64_t(m_tableRect.minX) + inset;
        for (uint32_t c = 0; c < m_grid[r].size();) {
            // At least 1, so the loop also moves on over slots without a cell.
            uint32_t n = std::max<uint32_t>(spanAt(r, c), 1);
            int64_t boxWidth = columnSum(m_preferred, c, n) + S * (n - 1);
            if (TableCell* found = cell(r, c))
                found->setBox({tableClamp(x), tableClamp(y), tableClamp(x + boxWidth), tableClamp(y + m_rowHeights[r])});
            x += boxWidth + S;
            c += n;
        }
        y += m_rowHeights[r] + S;
    }
}

void TableLayout::draw(os::Canvas& canvas, const os::String& text, const RichTextTable& table, const gfx::Rect& area)
{
    if (area.height() != m_tableRect.height()) {
        m_tableRect.minX = area.minX;
        m_tableRect.minY = area.minY;
        Size size{area.width(), area.height()};
        layout(text, table, size);
    } else if (area.minX != m_tableRect.minX || area.minY != m_tableRect.minY) {
        // Read before the origin is overwritten, since both are differences of the old edges.
        int32_t width = m_tableRect.width();
        int32_t height = m_tableRect.height();
        m_tableRect = {area.minX, area.minY, tableClamp(int64_t(area.minX) + width),
                       tableClamp(int64_t(area.minY) + height)};
        placeCells();
    }
    for (const TableCell& each : m_cells)
        drawTextDefault(m_textLayout, canvas, each.box(), m_font, m_colour, each.text(), each.flags());
    if (m_border)
        canvas.drawFrame(m_tableRect, tableFrameColour, m_border);
    if (!m_cellBorder)
        return;
    const int64_t S = spacing();
    // Cell frames start outside the content, nearer the table's edge by the padding and the cell
    // border.
    int64_t y = int64_t(m_tableRect.minY) + m_cellspacing + m_border;
    for (uint32_t r = 0; r < m_grid.size() && y < canvas.height(); ++r) {
        const int64_t frameHeight = m_rowHeights[r] + S - m_cellspacing;
        int64_t x = int64_t(m_tableRect.minX) + m_cellspacing + m_border;
        // Frames only move right and down: those past the canvas are left out.
        for (uint32_t c = 0; c < m_columns && x < canvas.width();) {
            // Slots past a short row's end report span 0 and count as 1, so they get an empty
            // frame up to the last column.
            uint32_t n = std::max<uint32_t>(spanAt(r, c), 1);
            // Content plus padding and border on both sides: 38 + 62 + 20 - 2 = 118 for a span of
            // two.
            int64_t frameWidth = columnSum(m_preferred, c, n) + S * n - m_cellspacing;
            canvas.drawFrame({tableClamp(x), tableClamp(y), tableClamp(x + frameWidth), tableClamp(y + frameHeight)},
                             tableFrameColour, m_cellBorder);
            x += frameWidth + m_cellspacing;
            c += n;
        }
        y += frameHeight + m_cellspacing;
    }
}

}  // namespace richtext
