// The check box on the built-in skin: only a press on the mark's padding is its own, a
// click toggles and reports 9, the picture follows the state at the next paint, and the
// mark's side follows the picture's larger padding.
#include "gfx/Canvas.h"
#include "skin/images/SkinDrawing.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CheckBox.h"

#include <gtest/gtest.h>

namespace checkbox {

using ui::CheckBox;
using ui::ControlEvent;

class CheckBoxTest : public BuiltInSkinFixture {
protected:
    CheckBox* make(uint32_t style)
    {
        root.setBounds({0, 0}, {480, 800});
        box = new CheckBox(&root, cache, os::String(u"Avoid toll roads"), style, 10);
        box->setBounds({0, 100}, {480, 70});
        return box;
    }
    // The widths of the picture's side paddings at the check box's size.
    SkinBox padding() const
    {
        SkinBox b;
        box->getBackgroundImage(b);
        return b;
    }

    ui::Control root{nullptr, 5};
    CheckBox* box = nullptr;
};

// A press anywhere on the row is the check box's, so that a tap on the caption toggles it;
// only one on the mark keeps the finger's moves: a drag from the caption scrolls the list.
TEST_F(CheckBoxTest, ThePressOnTheWholeRowIsTheCheckBoxsButOnlyTheMarkKeepsTheDrag)
{
    make(0);
    const SkinBox b = padding();
    ASSERT_TRUE(box->markOnRight());
    ASSERT_GT(b.right(0), 0);
    struct Case {
        int32_t x;
        bool keepsMoves;
    };
    const Case cases[] = {
        {479, true}, {480 - b.right(0) + 1, true}, {480 - b.right(0), false}, {200, false}, {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ControlEvent press(ControlEvent::Press, {c.x, 130});
        box->onPress(press);
        EXPECT_TRUE(press.handled);
        EXPECT_TRUE(box->isPressed());
        ControlEvent move(ControlEvent::Move, {c.x, 130});
        move.currentPoint = {c.x, 160};
        box->onMove(move);
        EXPECT_EQ(move.handled != 0, c.keepsMoves);
        // A drag from the caption leaves the row unpressed.
        EXPECT_EQ(box->isPressed(), c.keepsMoves);
        ControlEvent release(ControlEvent::Release, {c.x, 130});
        box->onRelease(release);
        EXPECT_FALSE(box->isPressed());
    }
    // Through the tree a caption press is the check box's too.
    ControlEvent caption(ControlEvent::Press, {200, 130});
    ui::Control::offerToTop(&root, caption);
    EXPECT_TRUE(caption.handled);
}

TEST_F(CheckBoxTest, ClicksToggleAndReportNine)
{
    make(0);
    EXPECT_FALSE(box->checked());
    const ImageKey off = box->normalImage();
    EXPECT_EQ(off, key(NamedImage::ds_checkbox_off));
    for (bool expected : {true, false, true}) {
        ControlEvent click(ControlEvent::Click, {470, 130});
        box->onClick(click);
        EXPECT_TRUE(click.handled);
        ASSERT_EQ(click.notifications.size(), 1u);
        EXPECT_EQ(click.notifications[0]->code, CheckBox::toggledNotification);
        EXPECT_EQ(click.notifications[0]->sender, box);
        EXPECT_EQ(box->checked(), expected);
        EXPECT_EQ(box->normalImage(), key(expected ? NamedImage::ds_checkbox_on : NamedImage::ds_checkbox_off));
        EXPECT_EQ(box->pressedImage(), &key(expected ? NamedImage::ds_checkbox_on_p : NamedImage::ds_checkbox_off_p));
    }
    // The paint shows the state: the on and off rows differ.
    os::Canvas on(os::format32, 480, 800);
    box->paint(on);
    box->setChecked(false);
    os::Canvas off2(os::format32, 480, 800);
    box->paint(off2);
    bool differs = false;
    for (int32_t y = 100; y < 170 && !differs; ++y)
        for (int32_t x = 0; x < 480 && !differs; ++x)
            differs = on.row(y)[x] != off2.row(y)[x];
    EXPECT_TRUE(differs);
}

TEST_F(CheckBoxTest, TheMarkSideFollowsThePicturesLargerPadding)
{
    for (uint32_t style : {0u, 1u}) {
        SCOPED_TRACE(style);
        make(style);
        const SkinBox b = padding();
        const bool right = b.left(0) <= b.right(0);
        EXPECT_EQ(box->markOnRight(), right);
        const int32_t x = right ? 479 : 0;
        ControlEvent press(ControlEvent::Press, {x, 130});
        box->onPress(press);
        EXPECT_TRUE(press.handled);
        delete box;
    }
    // A style without pictures takes no press and draws nothing.
    make(7);
    EXPECT_EQ(box->normalImage(), key(NamedImage::none));
    ControlEvent press(ControlEvent::Press, {479, 130});
    box->onPress(press);
    EXPECT_FALSE(press.handled);
    os::Canvas canvas(os::format32, 480, 800);
    box->paint(canvas);
}

}  // namespace checkbox
