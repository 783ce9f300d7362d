#pragma once

#include "ui/lists/ListView.h"

namespace ui {

class TreeListModel;

// The list view of a tree model: a tap on a row's expander folds or unfolds its item, a
// tap on the centre reports 3 and 19, Enter acts on the focus part (22 for the right
// part), and left and right move the focus part before they reach the list.
class TreeListView : public ListView {
public:
    // The model is owned from here on.
    TreeListView(Control* parent, const ScrollViewContext& context, TreeListModel* model, bool paintBackground,
                 bool noKeyScroll);

    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;

    TreeListModel& tree() const { return *m_tree; }

private:
    TreeListModel* m_tree;
};

}  // namespace ui
