// The combo box and the page switcher on the built-in skin: the first item selects itself,
// selection by value (unknown values change nothing, the first of equal values wins),
// notification 5 only when the chooser changed the choice, the frame and its caption, and
// a switcher that shows one child at a time.
#include "gfx/Canvas.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/PageSwitcher.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

namespace combobox {

using ui::ComboBox;
using ui::ControlEvent;

// A chooser that picks a scripted row, or cancels with -1.
class ScriptedCombo : public ComboBox {
public:
    using ComboBox::ComboBox;
    void chooseItem(ControlEvent&) override
    {
        ++runs;
        if (pick >= 0)
            setSelectedIndex(pick);
    }
    int32_t pick = -1;
    int runs = 0;
};

class ComboBoxTest : public BuiltInSkinFixture {
protected:
    ui::Control top{nullptr, 5};
};

TEST_F(ComboBoxTest, ItemsSelectionAndValues)
{
    top.setBounds({0, 0}, {480, 800});
    auto* combo = new ScriptedCombo(&top, cache, os::String(u"Vehicle"), false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(combo->selectedText(), nullptr);
    EXPECT_EQ(combo->selectedValue(), 0);
    combo->addItem(os::String(u"Car"), 7);
    EXPECT_EQ(combo->selectedIndex(), 0);
    EXPECT_EQ(combo->valueLabel()->text(), os::String(u"Car"));
    combo->addItem(os::String(u"Truck"), os::String(u"Over 3.5 t"), 9);
    combo->addItem(os::String(u"Bicycle"), 9);
    EXPECT_EQ(combo->selectedIndex(), 0);
    combo->selectByValue(9);
    EXPECT_EQ(combo->selectedIndex(), 1);
    EXPECT_EQ(*combo->selectedText(), os::String(u"Truck"));
    EXPECT_EQ(combo->item(1)->secondText, os::String(u"Over 3.5 t"));
    combo->selectByValue(12345);
    EXPECT_EQ(combo->selectedIndex(), 1);
    EXPECT_EQ(combo->selectedValue(), 9);

    // Cancelling, or choosing the selected item, sends no 5; another item sends it.
    for (int32_t pick : {-1, 1, 2}) {
        combo->pick = pick;
        ControlEvent click(ControlEvent::Click, {10, 10});
        combo->onClick(click);
        EXPECT_TRUE(click.handled);
        EXPECT_EQ(click.notifications.size(), pick == 2 ? 1u : 0u) << pick;
    }
    EXPECT_EQ(combo->runs, 3);
    EXPECT_EQ(combo->selectedValue(), 9);
    EXPECT_EQ(*combo->selectedText(), os::String(u"Bicycle"));

    // An index outside the items selects nothing and empties the field.
    combo->setSelectedIndex(99);
    EXPECT_EQ(combo->selectedText(), nullptr);
    EXPECT_EQ(combo->valueLabel()->text(), os::String());
    combo->clearItems();
    EXPECT_EQ(combo->selectedIndex(), -1);
    EXPECT_EQ(combo->selectedValue(), 0);
    EXPECT_EQ(combo->itemCount(), 0);

    // The caption heads the frame; with noFrame there is none.
    ASSERT_NE(combo->frame(), nullptr);
    ASSERT_NE(combo->frame()->titleLabel(), nullptr);
    EXPECT_EQ(combo->frame()->titleLabel()->text(), os::String(u"Vehicle"));
    auto* bare = new ComboBox(&top, cache, os::String(u"Hidden"), true, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(bare->frame(), nullptr);
    for (int i = 0; i < 10000; ++i)
        bare->addItem(os::String(u"Same"), 1);
    bare->selectByValue(1);
    EXPECT_EQ(bare->selectedIndex(), 0);
    combo->setBounds({0, 0}, {480, 10});
    combo->layout();
    EXPECT_GT(combo->height(), combo->field()->height());
    ControlEvent press(ControlEvent::Press, {10, 10});
    combo->onPress(press);
    os::Canvas canvas(os::format32, 480, 800);
    combo->paint(canvas);
    bare->paint(canvas);
}

TEST_F(ComboBoxTest, PageSwitcherShowsOneChild)
{
    ui::PageSwitcher pages(nullptr);
    auto* a = new ui::Control(&pages, 0);
    auto* b = new ui::Control(&pages, 0);
    auto* c = new ui::Control(&pages, 0);
    EXPECT_FALSE(a->isHidden());
    EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(c->isHidden());
    pages.showChild(2);
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(c->isHidden());
    for (int32_t index : {3, -1}) {
        pages.showChild(index);
        EXPECT_TRUE(a->isHidden() && b->isHidden() && c->isHidden());
    }
    pages.showChild(1);
    EXPECT_FALSE(b->isHidden());
}

}  // namespace combobox
