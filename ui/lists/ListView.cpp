/*
 * Shows a model's rows one below another, keeps the scroll position and turns presses and keys
 * into selection changes. The position is a top row plus a fraction of it in nominal units, and
 * two height caches are indexed from that row, one downwards and one upwards. scrollBy only
 * collects a pixel delta; the next paint folds it into the top row using the heights of the paint
 * before, then clears the caches, measures, draws and computes the scroll bar figures. Hit tests
 * and key moves between paints work from the caches and pixel offset which that paint left behind.
 */
#include "ui/lists/ListView.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListModel.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/RowPainter.h"
#include "ui/lists/ScrollBar.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Sums are formed in 64 bits and saturate here, so a huge offset sticks at the limit instead of
// wrapping to the other sign.
int32_t clamp32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Halves go towards plus infinity: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the cast
// because converting an out-of-range double to an integer is undefined.
int32_t roundHalfUp(double value)
{
    if (!std::isfinite(value))
        return 0;
    return clamp32(int64_t(std::floor(std::clamp(value + 0.5, double(INT32_MIN), double(INT32_MAX)))));
}

constexpr uint32_t emptyTextFont = 4;

}  // namespace

ListView::ListView(Control* parent, const ScrollViewContext& context, ListModel* model, bool paintBackground,
                   bool noKeyScroll)
    : ScrollView(parent, context, paintBackground, noKeyScroll)
    , m_model(model)
{
}

ListView::~ListView() = default;

// Row 0 stands for the whole list. The result is at least 1 because offsets and page sizes are
// divided by it.
int32_t ListView::nominalHeight() const
{
    return std::max(m_model->rowHeight(0), 1);
}

// With 10 items this is 9, or 10 when more can be loaded, which is one past the model's own rows.
// An empty model with nothing more gives -1, so callers must expect a negative row.
int32_t ListView::lastSelectableRow() const
{
    const int32_t count = std::max(m_model->itemCount(), 0);
    return m_model->hasMoreItems() ? count : count - 1;
}

void ListView::layout()
{
    ScrollView::layout();
    updateContentWidth();
}

// A viewport 240 wide with a bar of 10 leaves 230 for the rows, and the full 240 while the bar is
// hidden. Row heights are measured against this width, so it has to be current before measureRows
// runs.
bool ListView::updateContentWidth()
{
    const bool hidden = isScrollBarHidden();
    m_contentWidth = std::max(clamp32(int64_t(viewport().width()) - (hidden ? 0 : scrollBarWidth())), 0);
    return hidden;
}

bool ListView::acceptsFocus(const Control* control) const
{
    if (!m_focusable || isHidden() || isDisabled() || control != this)
        return false;
    return m_model->itemCount() != 0;
}

// With top row 5, row 7 is entry 2 of the lower cache, row 4 is entry 0 of the upper one and row 2
// its entry 2. The result is thus only as good as the caches for the present top row.
int32_t ListView::rowHeightAt(int32_t row) const
{
    if (row >= m_topRow) {
        const int64_t k = int64_t(row) - m_topRow;
        if (k < int64_t(m_heightsBelow.size()))
            return m_heightsBelow[uint32_t(k)];
    } else {
        const int64_t k = int64_t(m_topRow) - 1 - row;
        if (k < int64_t(m_heightsAbove.size()))
            return m_heightsAbove[uint32_t(k)];
    }
    return nominalHeight();
}

void ListView::setRowHeight(int32_t row, int32_t height)
{
    // A row without height still takes one nominal unit, so no walk over rows is endless.
    if (height <= 0)
        height = nominalHeight();
    os::Vector<int32_t>& side = row >= m_topRow ? m_heightsBelow : m_heightsAbove;
    const int64_t k = row >= m_topRow ? int64_t(row) - m_topRow : int64_t(m_topRow) - 1 - row;
    // The limit keeps the index exact in uint32_t and bounds how far the fill below can grow a
    // cache.
    if (k < 0 || k > int64_t(UINT32_MAX / 8))
        return;
    // Gaps are filled with nominal heights. With top row 5, storing row 2 first creates entries
    // for rows 4 and 3 as well, which measureRows then overwrites as it moves down to them.
    while (side.size() <= uint32_t(k))
        side.push_back(nominalHeight());
    side[uint32_t(k)] = height;
}

// Extends a cache up to the given row without measuring what it already holds. With top row 5 and
// rows 5 to 7 cached, asking for row 9 measures 8 and 9; with only row 4 cached above, asking for
// row 2 measures 2 and 3.
void ListView::measureRows(int32_t row)
{
    const int32_t count = m_model->itemCount();
    int64_t first;
    int64_t last;
    if (row >= m_topRow) {
        first = int64_t(m_topRow) + m_heightsBelow.size();
        last = row;
    } else {
        first = row;
        last = int64_t(m_topRow) - int64_t(m_heightsAbove.size()) - 1;
    }
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, int64_t(count) - 1);
    // Covers a row that is already cached as well as an empty model, so the model's row walk is
    // not even started.
    if (first > last)
        return;
    m_model->beginRows(int32_t(first));
    for (int64_t r = first; r <= last; ++r) {
        // The count is read anew because measuring a row may change the model.
        if (r >= m_model->itemCount())
            break;
        setRowHeight(int32_t(r), m_model->measureRow(m_contentWidth));
        if (r < last && !m_model->nextRow())
            break;
    }
    m_model->endRows();
}

// The added 1 accounts for a row that is only partly visible. In a view of 400 with rows of 48 a
// page is 9 rows: up from 20 goes to 11, up from 5 to 0, and down from 20 in a list of 25 to 24.
// Downwards in an empty model the result is -1.
int32_t ListView::pageTarget(int32_t row, bool up) const
{
    const int64_t n = int64_t(viewport().height()) / std::max(m_model->rowHeight(row), 1) + 1;
    if (up)
        return row <= n ? 0 : int32_t(row - n);
    const int64_t count = m_model->itemCount();
    return row + n < count ? int32_t(row + n) : clamp32(count - 1);
}

// With a nominal height of 40, offset 130 becomes row 3 and fraction 10. An offset past the end of
// 10 rows becomes row 9 with fraction 40, and a negative one stays on row 0 with a negative
// fraction, which is a pull past the start. An empty model leaves the position untouched.
void ListView::setTopOffset(int32_t offset)
{
    const int32_t count = m_model->itemCount();
    if (count <= 0)
        return;
    const int32_t n = nominalHeight();
    const int32_t i = offset / n;
    const int32_t before = m_topRow;
    if (i < 0) {
        m_topRow = 0;
        m_topFraction = float(offset);
    } else if (i < count) {
        m_topRow = i;
        m_topFraction = float(offset % n);
    } else {
        m_topRow = count - 1;
        m_topFraction = float(n);
    }
    // An absolute position replaces scrolling that was still waiting for a paint; otherwise the
    // old delta would be added on top of it.
    m_pendingDelta = 0;
    if (m_topRow != before)
        notifyTopRow(m_topRow);
}

// Several deltas between two paints add up. The row heights needed to apply them are only
// consulted in foldPendingDelta.
void ListView::scrollBy(int32_t delta)
{
    if (delta != 0 && m_model->itemCount() > 0)
        m_pendingDelta = clamp32(int64_t(m_pendingDelta) + delta);
}

// The painter is told the row one page above the new top, the same row from which paintRows starts
// measuring upwards.
void ListView::notifyTopRow(int32_t row)
{
    if (m_painter)
        m_painter->onTopRowChanged(pageTarget(row, true));
}

void ListView::scrollToRow(int32_t row)
{
    // Row 12 at a nominal 40 is offset 480, which setTopOffset divides back into row 12 with
    // fraction 0.
    setTopOffset(clamp32(int64_t(row) * nominalHeight()));
}

// Counts in nominal heights, not measured ones: a view of 200 with rows of 40 has room for 5.
bool ListView::fitsInView(int32_t row)
{
    const int64_t n = viewport().height() / std::max(m_model->rowHeight(row), 1);
    const int32_t count = m_model->itemCount();
    if (count > n)
        return false;
    // An empty model fits unless its loading row is still due and the view has no room for even
    // one row.
    if (count <= 0)
        return !m_model->hasMoreItems() || n > 0;
    int64_t produced = count;
    // The walk starts at the last known row and asks for further ones, since a model may produce
    // more than it counts. It stops at the first row too many: with room for 5, reaching 6 settles
    // the answer.
    m_model->beginRows(count - 1);
    while (produced < n + 1 && m_model->nextRow())
        ++produced;
    m_model->endRows();
    if (produced > n)
        return false;
    // When the items fill the view exactly, a loading row after them would no longer fit.
    return !(count == n && m_model->hasMoreItems());
}

// Moves the top row along with the items added before it, so the same rows stay in view: top row 3
// with 5 new items becomes 8.
void ListView::appendNewItems()
{
    const int32_t added = m_model->newItemCount();
    if (added != 0) {
        // A count past the model's items is clamped: the top row stays a row of the model.
        const int64_t last = std::max<int64_t>(int64_t(m_model->itemCount()) - 1, 0);
        m_topRow = int32_t(std::clamp<int64_t>(int64_t(m_topRow) + added, 0, last));
    }
    m_model->acknowledgeNewItems();
    layout();
}

void ListView::clampToModel()
{
    const int32_t count = std::max(m_model->itemCount(), 0);
    // The caches are indexed from the top row, so they are worthless once it is forced to another
    // one.
    if (m_topRow > std::max(count - 1, 0) || m_topRow < 0) {
        m_topRow = std::clamp(m_topRow, 0, std::max(count - 1, 0));
        m_heightsAbove.resize(0);
        m_heightsBelow.resize(0);
    }
    // A NaN would pass through the clamp in paintRows and reach llround, whose result is then
    // unspecified.
    if (!std::isfinite(m_topFraction))
        m_topFraction = 0.0f;
    const int32_t last = lastSelectableRow();
    // Only a selection past the end is pulled back; a negative one is left as it is.
    if (m_model->selectedIndex() > last)
        m_model->setSelectedIndex(std::max(last, 0));
}

// Walks from the old top row through the heights of the last paint. From row 4 at offset 10, a
// delta of 75 gives 85; rows of 50 and 30 use up 80, so the new top is row 6 at offset 5. It must
// run before paintRows clears the caches.
void ListView::foldPendingDelta()
{
    if (m_pendingDelta == 0)
        return;
    const int32_t before = m_topRow;
    const int64_t n = nominalHeight();
    const int64_t lastItem = std::max<int64_t>(int64_t(m_model->itemCount()) - 1, 0);
    const int64_t cachedBelow = int64_t(m_topRow) + m_heightsBelow.size();
    const int64_t cachedAbove = int64_t(m_topRow) - m_heightsAbove.size();
    // Heights as the last paint left them; rows outside the caches are nominal, so long
    // walks through them are one step.
    auto heightOf = [&](int64_t row) -> int64_t {
        if (row >= m_topRow && row < cachedBelow)
            return m_heightsBelow[uint32_t(row - m_topRow)];
        if (row < m_topRow && row >= cachedAbove)
            return m_heightsAbove[uint32_t(m_topRow - 1 - row)];
        return n;
    };
    int64_t top = m_topRow;
    int64_t offset = int64_t(m_topOffset) + m_pendingDelta;
    m_pendingDelta = 0;
    // The walk ends at the last item, so what remains of the offset there can exceed that row's
    // height.
    while (offset >= 0 && top < lastItem) {
        if (top >= cachedBelow || top < cachedAbove) {
            // Past the cached rows whole nominal heights are skipped by division: an offset of
            // 1000 at 40 per row is 25 rows at once.
            const int64_t k = std::min(offset / n, lastItem - top);
            if (k == 0)
                break;
            top += k;
            offset -= k * n;
            continue;
        }
        const int64_t h = heightOf(top);
        if (offset < h)
            break;
        offset -= h;
        ++top;
    }
    while (offset < 0 && top > 0) {
        if (top - 1 < cachedAbove || top - 1 >= cachedBelow) {
            // Rounded up so that the offset ends at zero or above: -50 at 40 per row goes back 2
            // rows and leaves 30.
            const int64_t k = std::min((-offset + n - 1) / n, top);
            top -= k;
            offset += k * n;
            continue;
        }
        --top;
        offset += heightOf(top);
    }
    // Has to be read before m_topRow and the caches change, because heightOf depends on both. It
    // scales the pixels into a fraction below: offset 30 in a row of 60 with a nominal 40 becomes
    // 20.
    const int64_t h = heightOf(top);
    m_topRow = int32_t(top);
    m_topOffset = clamp32(offset);
    m_heightsAbove.resize(0);
    m_heightsBelow.resize(0);
    if (m_topRow != before)
        notifyTopRow(m_topRow);
    // A pull past the first row stays in pixels: the next paint reads a negative fraction back
    // as pixels, so a drag of 120 pixels leaves the list 120 pixels down.
    if (h <= 0 || m_topOffset < 0)
        m_topFraction = float(m_topOffset);
    else
        m_topFraction = float(double(m_topOffset) * double(n) / double(h));
}

// The height returned by the model is what advances paintRows, so an override has to return the
// drawn row's height too.
int32_t ListView::paintCurrentRow(os::Canvas& canvas, const gfx::Rect& rect)
{
    m_model->setHighlightSelected(m_showFocusMark && isFocused());
    return m_model->paintRow(canvas, rect, true);
}

// Converts the visible part of the drawn rows into nominal units. With a nominal 40, a view of
// 100, rows of 60 and 80 and a top offset of 30, the first row counts 20 and the second 40, less 5
// for its 10 hidden pixels: 55.
int32_t ListView::visibleNominalHeight() const
{
    if (m_heightsBelow.empty())
        return 0;
    const double n = nominalHeight();
    const int64_t v = viewport().height();
    const int64_t h0 = m_heightsBelow[0];
    double result = double(h0 - std::max<int64_t>(m_topOffset, 0)) * n / double(h0);
    int64_t bottom = h0;
    int64_t lastHeight = h0;
    for (uint32_t k = 1; k < m_heightsBelow.size() && bottom - m_topOffset < v; ++k) {
        result += n;
        lastHeight = m_heightsBelow[k];
        bottom += lastHeight;
    }
    const int64_t excess = bottom - m_topOffset - v;
    if (excess > 0)
        result -= double(excess) * n / double(lastHeight);
    if (!(result > 0))
        return 0;
    return int32_t(std::min(result, double(INT32_MAX)));
}

// Positive when the list is pulled below its start, negative when it is pushed past its end. A top
// offset of -30 gives 30; rows that end 30 pixels above the view's bottom give -30.
int32_t ListView::overscroll() const
{
    if (m_topOffset < 0)
        return clamp32(-int64_t(m_topOffset));
    if (m_topOffset == 0 && m_topRow == 0)
        return 0;
    int64_t s = -int64_t(m_topOffset);
    for (int32_t h : m_heightsBelow)
        s += h;
    const int64_t v = viewport().height();
    if (s >= v)
        return 0;
    // A list shorter than the view reports only how far it was moved. With 200 pixels of rows in a
    // view of 400 and a top offset of 10 the result is -10, not the 210 pixels left empty.
    if (m_topRow == 0 && m_topOffset < v - s)
        return clamp32(-int64_t(m_topOffset));
    return clamp32(s - v);
}

int32_t ListView::rowAt(gfx::Point point) const
{
    const gfx::Rect& view = viewport();
    const int32_t count = m_model->itemCount();
    if (point.y < view.minY || count <= 0)
        return -1;
    // Half-open: the column right of the rows belongs to the scroll bar.
    if (point.x < view.minX || int64_t(point.x) >= int64_t(view.minX) + m_contentWidth)
        return -1;
    // Distance from the top edge of the top row. It is negative in the gap that a pull opens above
    // the first row, and such a point then counts as the top row.
    int64_t y = int64_t(point.y) - view.minY + m_topOffset;
    int64_t row = m_topRow;
    // The drawn rows are cached; past them every row is nominal, and the boundary still
    // picks the upper row.
    const uint32_t cached = m_heightsBelow.size();
    for (uint32_t k = 0; k < cached && row < count; ++k) {
        const int64_t h = m_heightsBelow[k];
        if (y <= h)
            return int32_t(row);
        y -= h;
        ++row;
    }
    if (row < count) {
        // Uses the nominal height that was painted with, as the model's may have changed since. At
        // 40 per row a distance of 80 is still the second row and 81 the third.
        const int64_t n = m_paintedNominal > 0 ? m_paintedNominal : nominalHeight();
        row += y <= n ? 0 : (y - 1) / n;
    }
    return row < count ? int32_t(row) : -1;
}

void ListView::paint(os::Canvas& canvas)
{
    // Done before anything is drawn, so that the top row already accounts for the inserted items.
    if (m_model->hasNewItems()) {
        m_model->setHasNewItems(false);
        appendNewItems();
    }
    paintBackground(canvas);
    paintRows(canvas, true);
}

void ListView::paintRows(os::Canvas& canvas, bool mayRepeat)
{
    // Without room for rows the scroll figures are zeroed, so callers do not read those of an
    // earlier size.
    if (m_contentWidth <= 0 || height() <= 0) {
        m_nominalOffset = m_nominalTotal = m_nominalVisible = 0;
        return;
    }
    clampToModel();
    m_paintedNominal = nominalHeight();
    const gfx::Rect saved = canvas.clipRect();
    canvas.setClipRect(getRect());
    const gfx::Rect& view = viewport();
    const int32_t count = m_model->itemCount();
    const int64_t n = nominalHeight();
    // A model that is still searching takes the row branch even with no items, so the empty text
    // does not appear too early.
    if (!m_model->isSearching() && count <= 0) {
        m_pendingDelta = 0;
        if (os::RefPtr<SkinStyle> style = SkinStyle::current(); style && style->fontCount() != 0)
            m_model->paintEmptyText(canvas, view, *style->font(emptyTextFont));
        m_nominalOffset = m_nominalTotal = m_nominalVisible = 0;
        m_heightsAbove.resize(0);
        m_heightsBelow.resize(0);
    } else {
        // Needs the heights of the previous paint, which is why the caches are cleared only
        // afterwards.
        foldPendingDelta();
        m_heightsAbove.resize(0);
        m_heightsBelow.resize(0);
        // One page above the top is measured on each such paint, so that the next upward scroll is
        // folded with real heights.
        if (m_topRow > 0)
            measureRows(pageTarget(m_topRow, true));
        if (m_topFraction < 0) {
            m_topOffset = roundHalfUp(m_topFraction);
        } else {
            measureRows(m_topRow);
            // The fraction is scaled to the measured row: 20 of a nominal 40 in a row of 60 is 30
            // pixels.
            m_topOffset = roundHalfUp(double(m_topFraction) * double(rowHeightAt(m_topRow)) / double(n));
        }
        // The measured top row is dropped again; the loop below refills this cache with the
        // heights that painting returns.
        m_heightsBelow.resize(0);
        const bool more = m_model->hasMoreItems();
        int64_t y = int64_t(view.minY) - m_topOffset;
        const int64_t bottom = int64_t(getRect().maxY);
        int64_t i = m_topRow;
        m_model->beginRows(m_topRow);
        while (y < bottom) {
            // The count is read again for every row: a model may shrink while it paints.
            const int64_t now = m_model->itemCount();
            // Index count itself is admitted when more items are to come: with 10 items, row 10 is
            // the loading row.
            if ((i >= now && !more) || i > now)
                break;
            // The rectangle is one pixel high because the row's height is known only after it was
            // painted.
            const gfx::Rect rect{view.minX, clamp32(y), clamp32(int64_t(view.minX) + m_contentWidth),
                                 clamp32(y + 1)};
            const int32_t h = paintCurrentRow(canvas, rect);
            setRowHeight(int32_t(i), h);
            // Takes the stored height rather than h, since setRowHeight replaces zero or less by
            // the nominal one and y therefore keeps advancing.
            y += rowHeightAt(int32_t(i));
            ++i;
            if (!m_model->nextRow())
                break;
        }
        m_rowsBottom = clamp32(y);
        // The inverse of setTopOffset: row 3 at a nominal 40 with fraction 10 is 130.
        m_nominalOffset = clamp32(std::llround(std::clamp(double(m_topRow) * double(n) + double(m_topFraction),
                                                          double(INT32_MIN), double(INT32_MAX))));
        m_nominalTotal = clamp32(n * count);
        m_nominalVisible = visibleNominalHeight();
        m_model->endRows();
    }
    canvas.setClipRect(saved);
    const bool wasHidden = isScrollBarHidden();
    // Lengthens the scroll range by a tenth of the items, at least one row, while more can be
    // loaded: 57 items at 40 add 200.
    const int64_t extra = m_model->hasMoreItems() ? n * std::max<int64_t>(1, count / 10) : 0;
    setScrollRange(0, clamp32(int64_t(m_nominalTotal) - m_nominalVisible + extra), m_nominalVisible);
    setScrollPosition(m_nominalOffset);
    // A bar that appears or goes changes the rows' width: they are painted once more, and
    // only once, so a width that flips the bar back cannot loop.
    if (isScrollBarHidden() != wasHidden && mayRepeat) {
        // The new width has to be set first, because the second pass measures its rows with it.
        updateContentWidth();
        paintBackground(canvas);
        paintRows(canvas, false);
        return;
    }
    paintScrollBar(canvas);
}

// Scrolls by the smallest distance that shows the selected row and does nothing if it is in view
// already.
void ListView::scrollToCurrent()
{
    const int32_t s = m_model->selectedIndex();
    const int64_t bound = int64_t(m_model->itemCount()) + (m_model->hasMoreItems() ? 1 : 0);
    if (s < 0 || s >= bound)
        return;
    // Beyond a page from the top the row is reached in nominal units, without measuring
    // every row in between.
    const int64_t page = int64_t(viewport().height()) / nominalHeight() + 2;
    if (m_topRow >= bound || std::llabs(int64_t(s) - m_topRow) > page) {
        scrollToRow(s);
        return;
    }
    measureRows(s);
    const int64_t h = rowHeightAt(s);
    int64_t y;
    if (s < m_topRow) {
        // With top row 5 at offset 10, row 3 of height 50 and row 4 of 40, y is -100, and
        // scrolling by that puts row 3 at the top edge.
        y = -int64_t(m_topOffset) - h;
        for (int32_t r = s + 1; r < m_topRow; ++r)
            y -= rowHeightAt(r);
    } else {
        y = -int64_t(m_topOffset);
        for (int32_t r = m_topRow; r < s; ++r)
            y += rowHeightAt(r);
    }
    // In a view of 400, a row of 50 at y 380 scrolls by 30. A row taller than the view is lined up
    // by its top edge instead.
    const int64_t m = std::max<int64_t>(viewport().height(), h);
    if (y >= 0 && y + h > m)
        scrollBy(clamp32(y + h - m));
    else if (y < 0)
        scrollBy(clamp32(y));
}

void ListView::notifySelection(ControlEvent& event)
{
    event.notify(selectionChanged, this);
}

void ListView::notifyRow(ControlEvent& event, uint32_t code, int32_t row)
{
    event.attach(new ValueNotification(code, this, row));
}

void ListView::onPress(ControlEvent& event)
{
    const int32_t r = rowAt(event.point);
    if (r != -1) {
        // Kept even when the painter takes the press, so that onRelease can hand it the same row.
        m_pressedRow = r;
        if (!m_painter || !m_painter->onRowPressed(r, event)) {
            m_model->setSelectedIndex(r);
            m_model->setPressed(true);
        }
    }
    notifySelection(event);
    event.handled = 1;
}

void ListView::onRelease(ControlEvent& event)
{
    // Works on the row that was pressed, wherever the release happens. After a press outside the
    // rows it only consumes the event.
    if (m_pressedRow != -1) {
        if (m_painter && m_painter->onRowReleased(m_pressedRow, event)) {
            m_pressedRow = -1;
            event.handled = 1;
            return;
        }
        m_model->setPressed(false);
        notifySelection(event);
    }
    m_pressedRow = -1;
    event.handled = 1;
}

void ListView::onClick(ControlEvent& event)
{
    // Set before the early returns: a click beside the rows, or one the painter took, is consumed
    // as well.
    event.handled = 1;
    const int32_t r = rowAt(event.point);
    if (r < 0 || r >= m_model->itemCount())
        return;
    if (m_painter && m_painter->onRowClicked(r, event))
        return;
    m_model->setSelectedIndex(r);
    notifySelection(event);
    notifyRow(event, itemChosen, r);
}

void ListView::onActivate(ControlEvent& event)
{
    // Returns with the event unhandled, as there is no row to choose.
    if (m_model->itemCount() <= 0 || m_model->selectedIndex() < 0)
        return;
    notifyRow(event, itemChosen, m_model->selectedIndex());
    event.handled = 1;
}

void ListView::onReservedEvent(ControlEvent& event)
{
    const int32_t r = rowAt(event.point);
    if (r >= 0 && r < m_model->itemCount()) {
        // The selection moves first, so that whoever receives the row event finds the row under
        // the point selected.
        if (r != m_model->selectedIndex()) {
            m_model->setSelectedIndex(r);
            notifySelection(event);
        }
        event.notify(rowEvent, this);
    }
    event.handled = 1;
}

void ListView::onCommandKey(ControlEvent& event)
{
    // Until a paint has applied the pending scroll, the top offset that scrollToCurrent relies on
    // is out of date. The key stays unhandled.
    if (m_pendingDelta != 0)
        return;
    const int32_t last = lastSelectableRow();
    // A selection outside the rows (-5, count + 3) moves from the nearest end.
    int32_t s = std::clamp(m_model->selectedIndex(), -1, std::max(last, -1));
    int64_t v = viewport().height();
    switch (uint8_t(event.command >> 8)) {
    case commandPageUp:
        if (s < 1)
            return;
        measureRows(pageTarget(s, true));
        // Steps row by row until the view's height is used up: with 100 pixels and rows of 40, row
        // 9 moves to 6.
        while (s > 0 && v >= 1) {
            v -= rowHeightAt(s);
            --s;
        }
        break;
    case commandUp:
        if (s < 1)
            return;
        --s;
        measureRows(s);
        break;
    case commandPageDown:
        if (s >= last)
            return;
        measureRows(pageTarget(std::max(s, 0), false));
        while (s < last && v >= 1) {
            // From no selection (-1) the first step is charged with the height of row 0.
            v -= rowHeightAt(std::max(s, 0));
            ++s;
        }
        break;
    case commandDown:
        if (s >= last)
            return;
        ++s;
        measureRows(s);
        break;
    default:
        return;
    }
    m_model->setSelectedIndex(s);
    scrollToCurrent();
    notifySelection(event);
    // Reached only if the selection moved; a key at either end returns earlier and stays
    // unhandled.
    event.handled = 1;
}

}  // namespace ui
