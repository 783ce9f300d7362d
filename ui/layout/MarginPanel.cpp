/*
 * Wraps one child in margins, working both ways: setBounds offers the child the room inside the
 * margins, then sizes the panel around whatever the child took. Alignment calls go to the child
 * while there is one, so a parent lays out the panel by the child's fill bits.
 */
#include "ui/layout/MarginPanel.h"

#include <algorithm>

namespace ui {

namespace {

int32_t clampMargin(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t nonNegativeMargin(int64_t v)
{
    // Margins larger than the size given leave 0, not a negative size.
    return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

}  // namespace

MarginPanel::MarginPanel(Control* parent, uint32_t alignment, int32_t horizontalMargin, int32_t topMargin,
                         int32_t bottomMargin)
    : Control(parent, alignment)
    , m_horizontalMargin(horizontalMargin)
    , m_topMargin(topMargin)
    , m_bottomMargin(bottomMargin)
{
    setPassThrough(true);
}

void MarginPanel::setBounds(gfx::Point origin, ControlSize size)
{
    Control* c = child(0);
    if (!c) {
        Control::setBounds(origin, size);
        return;
    }
    int64_t h = m_horizontalMargin;
    int64_t vertical = int64_t(m_topMargin) + m_bottomMargin;
    c->setBounds({clampMargin(origin.x + h), clampMargin(int64_t(origin.y) + m_topMargin)},
                 {nonNegativeMargin(size.width - 2 * h), nonNegativeMargin(size.height - vertical)});
    // The child may keep another size. With a horizontal margin of 8 and a width of 100 it is
    // offered 84; if it stays at 60, the panel becomes 76 wide.
    gfx::Point o = c->origin();
    setOriginAndSize({clampMargin(o.x - h), clampMargin(int64_t(o.y) - m_topMargin)},
                     {nonNegativeMargin(c->width() + 2 * h), nonNegativeMargin(c->height() + vertical)});
}

void MarginPanel::layout() {}

void MarginPanel::setAlignment(uint32_t alignment)
{
    if (Control* c = child(0))
        c->setAlignment(alignment);
    else
        Control::setAlignment(alignment);
}

uint32_t MarginPanel::getAlignment() const
{
    if (Control* c = child(0))
        return c->getAlignment();
    return Control::getAlignment();
}

void MarginPanel::onChildAdded(Control* added)
{
    if (added != child(0))
        return;
    ControlSize s{nonNegativeMargin(int64_t(added->width()) + 2 * int64_t(m_horizontalMargin)),
                  nonNegativeMargin(int64_t(added->height()) + m_topMargin + m_bottomMargin)};
    // getAlignment would answer with the new child's bits here. The panel's own bits decide
    // whether it keeps its size or fits the child.
    uint32_t own = rawAlignment();
    if (own & Align::FillWidth)
        s.width = width();
    if (own & Align::FillHeight)
        s.height = height();
    setBounds(origin(), s);
}

}  // namespace ui
