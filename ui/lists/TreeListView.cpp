/*
 * Turns taps, presses and command keys on a folding list into changes of the tree model and
 * notifications attached to the event. A point is resolved to a row with rowAt and then to a part
 * of that row with hitPart, and the part decides the action. A press selects the row and marks the
 * pressed part in the model, a release clears those marks, and a click carries out the action.
 * Keys act on the model's focus part and go on to ListView when that part cannot move.
 */
#include "ui/lists/TreeListView.h"

#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/TreeListModel.h"

namespace ui {

TreeListView::TreeListView(Control* parent, const ScrollViewContext& context, TreeListModel* model,
                           bool paintBackground, bool noKeyScroll)
    : ListView(parent, context, model, paintBackground, noKeyScroll)
    , m_tree(model)
{
}

void TreeListView::onClick(ControlEvent& event)
{
    // Set before the row check, so a click outside the rows is consumed as well.
    event.handled = 1;
    const int32_t r = rowAt(event.point);
    if (r < 0 || r >= m_tree->itemCount())
        return;
    // toggleCurrent works on the selected row, so the selection has to move before the part is
    // acted on.
    m_tree->setSelectedIndex(r);
    switch (m_tree->hitPart(r, event.point)) {
    case TreeListModel::ExpanderPart:
        m_tree->toggleCurrent();
        break;
    case TreeListModel::CentrePart:
        notifySelection(event);
        notifyRow(event, itemChosen, r);
        break;
    case TreeListModel::RightPart:
        notifyRow(event, rightPartChosen, r);
        break;
    default:
        break;
    }
}

void TreeListView::onPress(ControlEvent& event)
{
    const int32_t r = rowAt(event.point);
    if (r >= 0 && r < m_tree->itemCount()) {
        m_tree->setSelectedIndex(r);
        switch (m_tree->hitPart(r, event.point)) {
        case TreeListModel::ExpanderPart:
            m_tree->setPressedExpanderRow(r);
            break;
        case TreeListModel::CentrePart:
            m_tree->setPressed(true);
            break;
        case TreeListModel::RightPart:
            m_tree->setPressedRightRow(r);
            break;
        default:
            break;
        }
    }
    // Runs even when the point hits no row; the selection is then unchanged.
    notifySelection(event);
    event.handled = 1;
}

void TreeListView::onRelease(ControlEvent& event)
{
    // The list's release clears only what it set; the pressed look always goes.
    ListView::onRelease(event);
    m_tree->setPressed(false);
    m_tree->setPressedExpanderRow(-1);
    m_tree->setPressedRightRow(-1);
}

void TreeListView::onCommandKey(ControlEvent& event)
{
    // With a non-zero pendingDelta the key is neither acted on here nor passed to ListView, and
    // handled stays as it was.
    if (pendingDelta() != 0)
        return;
    const uint8_t code = uint8_t(event.command >> 8);
    const int32_t selected = m_tree->selectedIndex();
    switch (code) {
    case commandEnter:
        if (selected < 0 || selected >= m_tree->itemCount())
            return;
        switch (m_tree->focusPart()) {
        case TreeListModel::RightPart:
            notifyRow(event, rightPartChosen, selected);
            break;
        case TreeListModel::CentrePart:
            notifyRow(event, itemChosen, selected);
            break;
        default:
            m_tree->toggleCurrent();
            break;
        }
        event.handled = 1;
        return;
    case commandPageUp:
        if (m_tree->focusLeft()) {
            notifySelection(event);
            event.handled = 1;
            return;
        }
        break;
    case commandPageDown:
        if (m_tree->focusRight()) {
            notifySelection(event);
            event.handled = 1;
            return;
        }
        break;
    default:
        break;
    }
    ListView::onCommandKey(event);
    // A page key gets here when the focus part could not move within the row. ListView has had the
    // key by now, so the part is set afterwards, for the row that is selected then.
    if (code == commandPageUp)
        m_tree->enterFromRight();
    else if (code == commandPageDown)
        m_tree->enterFromLeft();
    else if (code == commandUp || code == commandDown)
        m_tree->normaliseFocusPart();
}

}  // namespace ui
