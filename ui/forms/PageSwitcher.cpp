/*
 * Switches pages through the children's hidden flags: a child added after the first starts hidden
 * until showChild() picks it.
 */
#include "ui/forms/PageSwitcher.h"

namespace ui {

PageSwitcher::PageSwitcher(Control* parent)
    : Control(parent, Align::FillBoth)
{
}

void PageSwitcher::onChildAdded(Control* child)
{
    Control::onChildAdded(child);
    if (childCount() == 1)
        showChild(0);
    else
        child->setHidden(true);
}

void PageSwitcher::showChild(int32_t index)
{
    // Hiding comes first, so choosing the current page again leaves it shown.
    if (m_current >= 0 && uint32_t(m_current) < childCount())
        child(uint32_t(m_current))->setHidden(true);
    m_current = index;
    if (index >= 0 && uint32_t(index) < childCount()) {
        child(uint32_t(index))->setHidden(false);
        layout();
    }
}

}  // namespace ui
