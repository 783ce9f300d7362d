/*
 * Keeps an ordered list of controls and spacers and hands it to a StackArranger, which does the
 * placing. m_items and m_collapse run in parallel, so an entry is added to and erased from both
 * together. FlowPanel and RowPanel differ only in the direction flag they give the arranger, a new
 * one for each layout.
 */
#include "ui/layout/LayoutPanel.h"

#include "ui/layout/StackArranger.h"

namespace ui {

LayoutPanel::LayoutPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse)
    : Control(parent, alignment)
    , m_reverse(reverse)
    , m_gap(gap)
{
    setPassThrough(true);
}

LayoutPanel::~LayoutPanel() = default;

void LayoutPanel::add(LayoutPanel* panel, Control* control, bool collapseWhenHidden)
{
    if (!panel)
        return;
    if (control) {
        Control::addChild(panel, control);
        if (control->parent() != panel)
            return;
    }
    panel->m_collapse.push_back(collapseWhenHidden);
    panel->m_items.push_back(control);
}

void LayoutPanel::arrange(LayoutPanel* panel, StackArranger& arranger)
{
    if (!panel || panel->m_items.empty())
        return;
    // run relies on the items and totals that measureAll collects.
    arranger.measureAll();
    arranger.run();
}

void LayoutPanel::onChildRemoved(Control* child)
{
    // Goes backwards, so that erasing an entry does not shift one still to be checked.
    for (uint32_t i = m_items.size(); i-- > 0;)
        if (m_items[i] == child) {
            m_items.erase(i);
            m_collapse.erase(i);
        }
}

FlowPanel::FlowPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse)
    : LayoutPanel(parent, gap, alignment, reverse)
{
}

void FlowPanel::layout()
{
    StackArranger arranger(*this, false);
    arrange(this, arranger);
}

RowPanel::RowPanel(Control* parent, int32_t gap, uint32_t alignment, bool reverse)
    : LayoutPanel(parent, gap, alignment, reverse)
{
}

void RowPanel::layout()
{
    StackArranger arranger(*this, true);
    arrange(this, arranger);
}

}  // namespace ui
