/*
 * Stacks a panel's items along one axis, with the same code for both directions. measureAll
 * gathers the items, their fixed sizes and the gaps; run shares out the room left and calls
 * placeFrom, which stops when a control's new size upsets the totals, so that run can work out the
 * shares anew and place again. finish writes the resulting bounds to the panel. measureAll adds to
 * the totals without resetting them, so it must be called once, before run.
 */
#include "ui/layout/StackArranger.h"

#include "ui/layout/LayoutPanel.h"

#include <algorithm>

namespace ui {

namespace {

int32_t clampStack(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

StackArranger::StackArranger(LayoutPanel& panel, bool horizontal)
    : m_panel(panel)
    , m_horizontal(horizontal)
{
    uint32_t bits = panel.getAlignment();
    uint32_t alongBit = horizontal ? Align::FillWidth : Align::FillHeight;
    uint32_t acrossBit = horizontal ? Align::FillHeight : Align::FillWidth;
    // A panel that does not fill a direction takes its size there from its items.
    m_sizesAlong = !(bits & alongBit);
    m_sizesAcross = !(bits & acrossBit);
}

int32_t StackArranger::alongSize(const Control* c) const
{
    return m_horizontal ? c->width() : c->height();
}

int32_t StackArranger::acrossSize(const Control* c) const
{
    return m_horizontal ? c->height() : c->width();
}

uint32_t StackArranger::stretchingCount() const
{
    return m_items.size() - m_fixedAlongCount;
}

void StackArranger::measureAll()
{
    uint32_t alongBit = m_horizontal ? Align::FillWidth : Align::FillHeight;
    uint32_t acrossBit = m_horizontal ? Align::FillHeight : Align::FillWidth;
    uint32_t n = m_panel.itemCount();
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t index = m_panel.isReversed() ? n - 1 - k : k;
        Control* c = m_panel.item(index);
        // Left out altogether, so that it costs no gap either.
        if (c && m_panel.collapses(index) && c->isHidden())
            continue;
        Item item;
        item.control = c;
        if (c) {
            uint32_t bits = c->getAlignment();
            item.fixedAlong = !(bits & alongBit);
            item.fixedAcross = !(bits & acrossBit);
        }
        m_fixedAlongCount += item.fixedAlong;
        m_fixedAcrossCount += item.fixedAcross;
        if (c && item.fixedAlong && alongSize(c) >= 1)
            m_total += alongSize(c);
        if (c && m_sizesAcross && item.fixedAcross)
            m_largestAcross = std::max(m_largestAcross, acrossSize(c));
        m_items.push_back(item);
    }
    // Items of 20 and 30 around a spacer, with a gap of 5, make a total of 60; in a panel of 100
    // the spacer then gets 40. The test also keeps size() - 1 from wrapping when there are no
    // items.
    if (m_items.size() > 1)
        m_total += int64_t(m_panel.gap()) * (m_items.size() - 1);
}

// Places the items from first on. Returns -1 when all are placed, 0 when the common size across
// changed and the items must be placed again from the start, or the index of an item whose length
// changed.
int32_t StackArranger::placeFrom(uint32_t first, int64_t start)
{
    gfx::Point o = m_panel.origin();
    int64_t pos = start;
    int32_t gap = m_panel.gap();
    int32_t panelAcross = m_horizontal ? m_panel.height() : m_panel.width();
    int32_t acrossStart = across(o.x, o.y);
    for (uint32_t i = first; i < m_items.size(); ++i) {
        Item& item = m_items[i];
        int32_t extent = m_sizesAcross && m_largestAcross >= 0 ? m_largestAcross : panelAcross;
        if (!item.control) {
            pos += m_share + gap;
            continue;
        }
        Control* c = item.control;
        int64_t length = item.fixedAlong ? alongSize(c) : m_share + (m_remainder > 0 ? 1 : 0);
        if (!item.fixedAlong && m_remainder > 0)
            --m_remainder;
        gfx::Rect area;
        if (m_horizontal)
            area = {clampStack(pos), acrossStart, clampStack(pos + length), clampStack(int64_t(acrossStart) + extent)};
        else
            area = {acrossStart, clampStack(pos), clampStack(int64_t(acrossStart) + extent), clampStack(pos + length)};
        // Read before placing, which may change it; the test below needs it to tell whether this
        // item had the largest size.
        int32_t oldAcross = acrossSize(c);
        Control::placeChild(&m_panel, c, &area);
        int32_t newAcross = acrossSize(c);
        int32_t newAlong = alongSize(c);
        // An item that sticks out raises the common size, and one that had the largest size may
        // also lower it. If that is then too small for another item, that item raises it again in
        // a later round. An item that merely stays smaller changes nothing.
        if (m_sizesAcross && newAcross != extent && (newAcross > extent || m_largestAcross == oldAcross)) {
            if (!item.fixedAcross) {
                item.fixedAcross = 1;
                ++m_fixedAcrossCount;
            }
            m_largestAcross = newAcross;
            return 0;
        }
        if (newAlong != length) {
            // A fixed item swaps its old length for the new one in m_total. A stretching one that
            // refuses its share counts as fixed from now on: if two share 100 without a gap and
            // the first takes only 30, the other gets 70.
            if (item.fixedAlong) {
                if (length >= 1)
                    m_total -= length;
            } else {
                item.fixedAlong = 1;
                ++m_fixedAlongCount;
            }
            m_total += std::max(newAlong, 0);
            return int32_t(i);
        }
        pos += int64_t(newAlong) + gap;
    }
    return -1;
}

void StackArranger::run()
{
    gfx::Point o = m_panel.origin();
    int32_t alongStart = along(o.x, o.y);
    int32_t panelAlong = m_horizontal ? m_panel.width() : m_panel.height();
    uint32_t restart = 0;
    // A control that keeps changing its size with every placement must not hold the
    // layout in a loop: the rounds are bounded.
    uint32_t rounds = 0;
    uint32_t maxRounds = 4 * m_items.size() + 8;
    for (;;) {
        uint32_t stretching = stretchingCount();
        int64_t freeSpace = m_sizesAlong && stretching == 0 ? 0 : int64_t(panelAlong) - m_total;
        m_share = freeSpace > 0 && stretching ? freeSpace / stretching : 0;
        m_remainder = freeSpace > 0 && stretching ? freeSpace % stretching : 0;
        uint32_t first = 0;
        int64_t start = alongStart;
        // The stack hugs the far end: a total of 60 in a panel of 100 starts at 40. A change of
        // the total moves that start, so the items are all placed again.
        if (m_panel.isReversed() && stretching == 0) {
            start = int64_t(alongStart) + panelAlong - m_total;
        } else {
            uint32_t firstStretching = m_items.size();
            for (uint32_t k = 0; k < m_items.size(); ++k)
                if (!m_items[k].fixedAlong) {
                    firstStretching = k;
                    break;
                }
            // Items before first keep their places. It lies no further than the first stretching
            // item, whose share may have changed; those before it are fixed, so their present
            // sizes give the start.
            first = std::min(firstStretching, restart);
            for (uint32_t k = 0; k < first; ++k)
                start += int64_t(alongSize(m_items[k].control)) + m_panel.gap();
        }
        int32_t next = placeFrom(first, start);
        if (next < 0 || ++rounds > maxRounds)
            break;
        restart = uint32_t(next);
    }
    finish();
}

void StackArranger::finish()
{
    // The panel's items may all be collapsed; it then keeps its bounds.
    if (m_items.empty())
        return;
    gfx::Point o = m_panel.origin();
    ControlSize s = m_panel.size();
    // With no stretching item neither end is a spacer, so both have a control to read. In a
    // reversed panel the origin moves up to the first item, while the far edge stays in place.
    if (m_sizesAlong && stretchingCount() == 0) {
        const Control* firstItem = m_items[0].control;
        const Control* lastItem = m_items.back().control;
        gfx::Point a = firstItem->origin();
        gfx::Point b = lastItem->origin();
        int64_t begin = along(a.x, a.y);
        int64_t end = int64_t(along(b.x, b.y)) + alongSize(lastItem);
        int32_t length = clampStack(std::max<int64_t>(end - begin, 0));
        if (m_horizontal) {
            o.x = clampStack(begin);
            s.width = length;
        } else {
            o.y = clampStack(begin);
            s.height = length;
        }
    }
    if (m_sizesAcross && m_largestAcross >= 0) {
        if (m_horizontal)
            s.height = m_largestAcross;
        else
            s.width = m_largestAcross;
    }
    m_panel.setArrangedBounds(o, s);
}

}  // namespace ui
