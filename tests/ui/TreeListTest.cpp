// The tree list over a small folder tree on the built-in skin: which rows are visible as
// items fold and unfold, finding items, taps on the expander and the centre, the focus
// part moved by the keys, Enter on each part, and trees that are wide, deep, shared or
// looping.
#include "gfx/Canvas.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/BoxMinimum.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/TreeListModel.h"
#include "ui/lists/TreeListView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace treelist {

using ui::ControlEvent;
using ui::TreeItem;
using ui::TreeListModel;

// Supplies the pictures and text the tree model asks for, and records what gets painted. Its rows
// come from the TreeItem tree that add() builds. Children are linked by raw pointers, so `items`
// has to outlive any walk of the tree. Most pictures are null, which leaves the expander and the
// right part as the pieces that differ from row to row.
class Folders : public TreeListModel {
public:
    explicit Folders(ImageCache& cache)
        : TreeListModel(cache)
    {
    }
    // Ownership goes to `items` and the parent gets only a raw pointer. That pointer stays good
    // when the vector grows, because the unique_ptr moves and the item does not. The tests call
    // rebuild() afterwards, before they read the rows.
    TreeItem* add(TreeItem* parent, int32_t id, bool expanded = false)
    {
        items.push_back(std::make_unique<TreeItem>(id));
        items.back()->expanded = expanded;
        parent->children.push_back(items.back().get());
        return items.back().get();
    }
    const ImageKey* indentImage(int32_t) override { return nullptr; }
    const ImageKey* expanderImage(int32_t row, bool pressed) override
    {
        // A row without children has no expander picture, so a tap near its left edge counts as
        // the centre. The hitPart() check on row 1 relies on this.
        if (!hasChildren(row))
            return nullptr;
        return &namedImage(pressed ? NamedImage::np_list_item_arrow_p : NamedImage::np_list_item_arrow);
    }
    const ImageKey& backgroundImage(int32_t, bool pressed) override
    {
        return namedImage(pressed ? NamedImage::poi_filter_bg_cut_p : NamedImage::poi_filter_bg_cut);
    }
    const ImageKey* iconImage(int32_t, ImageKey&, bool) override { return nullptr; }
    const ImageKey* rightPartImage(int32_t row, bool) override
    {
        return hasRightPart(row) ? &namedImage(NamedImage::np_list_last_item_arrow) : nullptr;
    }
    const ImageKey* overlayImage(int32_t) override { return nullptr; }
    // Odd ids have a right part: 11, 111 and 1121 do, while 10, 12, 20 and 112 do not. The root
    // has none either, since -1 % 2 is -1 in C++.
    bool hasRightPart(int32_t row) override { return itemAt(row) && itemAt(row)->id % 2 == 1; }
    void paintText(int32_t row, const SkinBox&, os::Canvas*, gfx::Rect& rect, bool measureOnly) override
    {
        // The measuring pass gives each row the same text height of 10 and records nothing, so
        // `drawn` lists only the rows that were really painted.
        if (measureOnly)
            rect.maxY = rect.minY + 10;
        else
            drawn.push_back(itemAt(row)->id);
    }
    std::vector<int32_t> ids() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < itemCount(); ++i)
            out.push_back(itemAt(i)->id);
        return out;
    }
    std::vector<std::unique_ptr<TreeItem>> items;
    // Ids in painting order, added to by each paint. A test that checks a single paint has to
    // clear it first.
    std::vector<int32_t> drawn;
};

class TreeListTest : public ScreenFixture {
protected:
    // root(-1) > 10 > {11 > {111, 112 > {1121}}, 12}, 20
    void SetUp() override
    {
        ScreenFixture::SetUp();
        root.setBounds({0, 0}, {480, 800});
        model = new Folders(cache);
        TreeItem& top = model->root();
        a = model->add(&top, 10);
        b = model->add(a, 11);
        model->add(b, 111);
        // 112 starts expanded under closed parents, so opening 11 brings 1121 into view at once.
        c = model->add(b, 112, true);
        model->add(c, 1121);
        model->add(a, 12);
        model->add(&top, 20);
        model->rebuild();
        view = new ui::TreeListView(&root, ui::ScrollViewContext{cache, nullptr, nullptr, true}, model, true, true);
        view->setBounds({0, 0}, {480, 800});
        view->layout();
    }
    void paint() { view->paint(canvas); }
    // Each notification becomes its code, with the row added when it carries a value: "19:2" is
    // code 19 for row 2, and "3" is a code without a row.
    static std::vector<std::string> codes(const ControlEvent& event)
    {
        std::vector<std::string> out;
        for (const auto& n : event.notifications) {
            std::string s = std::to_string(n->code);
            if (auto* row = dynamic_cast<ui::ValueNotification*>(n.get()))
                s += ":" + std::to_string(row->value);
            out.push_back(s);
        }
        return out;
    }
    // Paints first so that the top row and its offset are current, then adds up the heights from
    // the top row down to the wanted one and aims at its middle. The row must not lie above
    // topRow(), or the loop adds nothing and the point is measured from the top row.
    gfx::Point rowPoint(int32_t row, int32_t x)
    {
        paint();
        int32_t y = view->viewport().minY - view->topOffset();
        for (int32_t r = view->topRow(); r < row; ++r)
            y += view->rowHeightAt(r);
        return {x, y + view->rowHeightAt(row) / 2};
    }
    std::vector<std::string> key(uint8_t code)
    {
        ControlEvent event(ControlEvent::CommandKey);
        // The command code sits in the high byte. A new event for each key keeps the returned
        // codes to that key alone.
        event.command = uint16_t(code << 8);
        view->handleEvent(event);
        return codes(event);
    }

    ui::Control root{nullptr, 5};
    Folders* model = nullptr;
    ui::TreeListView* view = nullptr;
    TreeItem* a = nullptr;
    TreeItem* b = nullptr;
    TreeItem* c = nullptr;
    os::Canvas canvas{os::format32, 480, 800};
};

TEST_F(TreeListTest, FoldingShowsAndHidesSubtrees)
{
    // The root starts folded but shown, so the rows built in SetUp() are the root alone.
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{-1}));
    model->root().expanded = 1;
    model->rebuild();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{-1, 10, 20}));
    // Hiding the root removes only its own row. Its children still depend on its expanded flag,
    // which stays set.
    model->setShowRoot(false);
    a->expanded = 1;
    b->expanded = 1;
    model->rebuild();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 11, 111, 112, 1121, 12, 20}));
    // Collapsing hides every descendant, expanded ones too; expanding shows those still expanded.
    a->expanded = 0;
    model->rebuild();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 20}));
    // 11 is folded while its parent is closed. The change shows only when 10 opens again, with 11
    // as a single row.
    b->expanded = 0;
    a->expanded = 1;
    model->rebuild();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 11, 12, 20}));
    b->expanded = 1;
    model->rebuild();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 11, 111, 112, 1121, 12, 20}));

    EXPECT_EQ(model->findItem(1121), c->children[0]);
    // The root is found by its id although its row is hidden.
    EXPECT_EQ(model->findItem(-1), &model->root());
    EXPECT_EQ(model->findItem(777), nullptr);
}

TEST_F(TreeListTest, TapsOnTheExpanderFoldAndOnTheCentreChoose)
{
    model->setShowRoot(false);
    model->root().expanded = 1;
    model->rebuild();
    paint();
    ASSERT_EQ(model->ids(), (std::vector<int32_t>{10, 20}));
    const int32_t expanderWidth = ui::boxMinimumSize(cache, namedImage(NamedImage::np_list_item_arrow_p)).width;
    ASSERT_GT(expanderWidth, 0);
    // The expander covers x from 1 to expanderWidth inclusive: 0 is no part at all, and
    // expanderWidth + 1 is already the centre.
    EXPECT_EQ(model->hitPart(0, {0, 0}), uint32_t(TreeListModel::NoPart));
    EXPECT_EQ(model->hitPart(0, {expanderWidth, 0}), uint32_t(TreeListModel::ExpanderPart));
    EXPECT_EQ(model->hitPart(0, {expanderWidth + 1, 0}), uint32_t(TreeListModel::CentrePart));
    EXPECT_EQ(model->hitPart(1, {5, 0}), uint32_t(TreeListModel::CentrePart));

    ControlEvent expander(ControlEvent::Click, rowPoint(0, 5));
    view->handleEvent(expander);
    EXPECT_TRUE(expander.handled);
    // Folding is no choice, so the tap is handled without a notification. hasNewItems() is read
    // before the paint that follows.
    EXPECT_TRUE(codes(expander).empty());
    EXPECT_TRUE(model->hasNewItems());
    // Without this the list would still hold the 10 and 20 of the earlier paints.
    model->drawn.clear();
    paint();
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 11, 12, 20}));
    EXPECT_EQ(model->drawn, (std::vector<int32_t>{10, 11, 12, 20}));
    // 11 is the only odd id among these rows, so its right part is the one that sets this
    // position.
    EXPECT_GT(model->rightPartX(), 0);

    ControlEvent centre(ControlEvent::Click, rowPoint(2, 200));
    view->handleEvent(centre);
    EXPECT_EQ(codes(centre), (std::vector<std::string>{"3", "19:2"}));

    // A press on the expander shows it pressed until the release.
    ControlEvent press(ControlEvent::Press, rowPoint(1, 5));
    view->handleEvent(press);
    EXPECT_EQ(model->pressedExpanderRow(), 1);
    EXPECT_EQ(codes(press), (std::vector<std::string>{"3"}));
    ControlEvent release(ControlEvent::Release, rowPoint(1, 5));
    view->handleEvent(release);
    EXPECT_EQ(model->pressedExpanderRow(), -1);
}

TEST_F(TreeListTest, KeysMoveTheFocusPartAndEnterActsOnIt)
{
    model->setShowRoot(false);
    model->root().expanded = 1;
    a->expanded = 1;
    model->rebuild();  // 10, 11, 111 hidden..., rows: 10, 11, 12, 20
    paint();
    view->setFocus(view);
    ASSERT_TRUE(view->isFocused());
    // Row 1 (id 11) has children and a right part.
    model->setSelectedIndex(1);
    // Page down and page up step through the parts of the row here: expander, centre, right part.
    // The focus starts on the centre, so one step down reaches the right part and two steps up
    // reach the expander.
    EXPECT_EQ(key(ui::ListView::commandPageDown), (std::vector<std::string>{"3"}));
    EXPECT_EQ(model->focusPart(), uint32_t(TreeListModel::RightPart));
    EXPECT_EQ(key(ui::ListView::commandEnter), (std::vector<std::string>{"22:1"}));
    EXPECT_EQ(key(ui::ListView::commandPageUp), (std::vector<std::string>{"3"}));
    EXPECT_EQ(key(ui::ListView::commandEnter), (std::vector<std::string>{"19:1"}));
    EXPECT_EQ(key(ui::ListView::commandPageUp), (std::vector<std::string>{"3"}));
    EXPECT_EQ(model->focusPart(), uint32_t(TreeListModel::ExpanderPart));
    // Enter on the expander unfolds 11 without a notification, and the rows are already new before
    // the next paint. 1121 appears too, because 112 was expanded all along.
    EXPECT_TRUE(key(ui::ListView::commandEnter).empty());
    EXPECT_EQ(model->ids(), (std::vector<int32_t>{10, 11, 111, 112, 1121, 12, 20}));

    // Down to a row without children normalises the expander part to the centre.
    paint();
    EXPECT_EQ(key(ui::ScrollView::commandDown), (std::vector<std::string>{"3"}));
    EXPECT_EQ(model->selectedIndex(), 2);
    EXPECT_EQ(model->focusPart(), uint32_t(TreeListModel::CentrePart));
    // Left on a row without children fails, so it reaches the list (a page up).
    EXPECT_FALSE(model->focusLeft());
    paint();
    EXPECT_EQ(key(ui::ListView::commandPageUp), (std::vector<std::string>{"3"}));
    EXPECT_EQ(model->selectedIndex(), 0);
    // Row 0 has children, so the expander has the focus again: the centre shown on row 2 was not
    // carried along.
    EXPECT_EQ(model->focusPart(), uint32_t(TreeListModel::ExpanderPart));
}

TEST_F(TreeListTest, WideDeepSharedAndLoopingTrees)
{
    model->setShowRoot(false);
    model->root().expanded = 1;
    a->expanded = 1;
    // 10^5 children under one item.
    for (int32_t i = 0; i < 100000; ++i)
        model->add(c, 100000 + i);
    b->expanded = 1;
    model->rebuild();
    // The 7 are 10, 11, 111, 112, 1121, 12 and 20.
    EXPECT_EQ(model->itemCount(), 7 + 100000);
    paint();
    // scrollTo() takes a distance, not a row. The product lands on row 50000 because all rows
    // share one height.
    view->scrollTo(50000 * view->nominalHeight());
    paint();
    EXPECT_EQ(view->topRow(), 50000);
    // A chain 10^4 deep, all expanded: no recursion.
    TreeItem* at = a;
    // Each new item is the parent of the next, so `at` ends as the deepest one, with id 509999.
    for (int32_t i = 0; i < 10000; ++i)
        at = model->add(at, 500000 + i, true);
    model->rebuild();
    EXPECT_EQ(model->itemCount(), 7 + 100000 + 10000);
    EXPECT_EQ(model->findItem(509999), at);
    // An item under two parents is shown once; an item under itself ends the walk.
    c->children.push_back(b);
    at->children.push_back(a);
    b->children.push_back(nullptr);
    model->rebuild();
    EXPECT_EQ(model->itemCount(), 7 + 100000 + 10000);
    // An id that is not there forces a search of the whole tree, which must also end despite the
    // loops.
    EXPECT_EQ(model->findItem(424242), nullptr);
    // The selection past the rebuilt rows is clamped.
    model->setSelectedIndex(INT32_MAX);
    a->expanded = 0;
    model->rebuild();
    // With 10 folded only 10 and 20 are left, so INT32_MAX becomes 1.
    EXPECT_EQ(model->selectedIndex(), model->itemCount() - 1);
    // A negative selection has to be bearable as well: toggling and painting with it must not
    // crash.
    model->setSelectedIndex(-5);
    model->toggleCurrent();
    paint();
}

}  // namespace treelist
