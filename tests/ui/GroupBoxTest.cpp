// Group boxes on the built-in skin: rows of two columns side by side with the separator
// spanning the rows of that moment, checked states and values by index, option mode's
// choice, the disabled flag, and indices outside the rows.
#include "gfx/Canvas.h"
#include "tests/ui/SkinFixture.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/GroupBox.h"
#include "ui/forms/OptionGroup.h"
#include "ui/layout/GridLayout.h"

#include <gtest/gtest.h>

namespace groupbox {

using ui::GroupBox;

class GroupBoxTest : public BuiltInSkinFixture {
protected:
    ui::Control top{nullptr, 5};
};

TEST_F(GroupBoxTest, CheckBoxRowsInTwoColumns)
{
    top.setBounds({0, 0}, {480, 800});
    auto* group = new GroupBox(&top, cache, os::String(u"Avoid"), false, true);
    group->addColumnSeparator();  // nothing in column 1 yet: no line
    EXPECT_EQ(group->grid()->childAt(1, 0), nullptr);
    group->addRow(os::String(u"Motorways"), 10, 0);
    group->addRow(os::String(u"Tolls"), 20, 1);
    group->addRow(os::String(u"Ferries"), 30, 0);
    group->addRow(os::String(u"Unpaved"), 40, 1);
    group->addRow(os::String(u"Tunnels"), 50, 0);
    EXPECT_EQ(group->grid()->childAt(0, 1), group->row(2));
    EXPECT_EQ(group->grid()->childAt(2, 1), group->row(3));
    group->addColumnSeparator();
    ui::Control* line = group->grid()->childAt(1, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(group->grid()->coveringChild(1, 2), line);
    group->addRow(os::String(u"Borders"), 60, 1);
    EXPECT_NE(group->grid()->coveringChild(1, 3), line);

    EXPECT_EQ(group->count(), 6);
    EXPECT_EQ(group->valueAt(3), 40);
    EXPECT_EQ(group->valueAt(6), 0);
    group->setChecked(1, true);
    EXPECT_TRUE(group->isChecked(1));
    EXPECT_TRUE(group->row(1)->checked());
    EXPECT_FALSE(group->isChecked(0));
    for (int32_t index : {-1, 6, INT32_MAX}) {
        group->setChecked(index, true);
        EXPECT_FALSE(group->isChecked(index));
    }
    EXPECT_EQ(group->indexOf(group->row(4)), 4);
    EXPECT_EQ(group->indexOf(line), -1);
    EXPECT_EQ(group->indexOf(nullptr), -1);

    // Disabled before a row is added, and after.
    group->setDisabled(true);
    EXPECT_TRUE(group->row(0)->isDisabled());
    group->addRow(os::String(u"Late"), 70, 0);
    EXPECT_TRUE(group->row(6)->isDisabled());
    group->setDisabled(false);
    EXPECT_FALSE(group->row(6)->isDisabled());

    group->setBounds({0, 0}, {480, 10});
    group->layout();
    EXPECT_GT(group->height(), 3 * group->row(0)->height());
    os::Canvas canvas(os::format32, 480, 800);
    group->paint(canvas);
}

TEST_F(GroupBoxTest, OptionModeChoosesOne)
{
    top.setBounds({0, 0}, {480, 800});
    auto* group = new GroupBox(&top, cache, os::String(u"Route"), true, false);
    ASSERT_NE(group->options(), nullptr);
    EXPECT_EQ(group->grid(), nullptr);
    for (int i = 0; i < 3; ++i)
        group->addRow(os::String(u"Option"), 100 + i, i % 2);
    group->setBounds({0, 0}, {480, 10});
    group->layout();
    EXPECT_EQ(group->count(), 3);
    EXPECT_EQ(group->selectedIndex(), 0);
    // setChecked with false still chooses in option mode.
    group->setChecked(2, false);
    EXPECT_EQ(group->selectedIndex(), 2);
    EXPECT_TRUE(group->isChecked(2));
    EXPECT_FALSE(group->isChecked(0));
    EXPECT_EQ(group->indexOf(group->options()->option(1)), 1);
    EXPECT_EQ(group->valueAt(2), 102);
    group->setDisabled(true);
    EXPECT_TRUE(group->isDisabled());
    group->addColumnSeparator();
    os::Canvas canvas(os::format32, 480, 800);
    group->paint(canvas);
}

}  // namespace groupbox
