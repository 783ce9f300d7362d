/*
 * Tests a section button mostly through its pixels. A test builds the button on the built-in skin,
 * gives it bounds so that it works out its own height, and paints it on a plain canvas. To find
 * where one element lies, the tests paint twice with a single thing changed, such as the value or
 * the icon's effect, and take the rectangle of the pixels that differ. That rectangle is then
 * compared with the icon, the counter badge or the caption, so the checks follow the skin's layout
 * instead of stored pictures.
 */
#include "screens/friends/SectionButton.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/Rect.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/controls/Control.h"
#include "screens/friends/IconButton.h"
#include "ui/widgets/ImageButtonBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace sectionbuttontest {

// The canvas is filled with the same opaque grey before painting, so two pictures made here differ
// just where the button painted differently. Translucent parts of the button also blend over a
// known colour.
std::unique_ptr<os::Canvas> paintedButton(friends::SectionButton& button, int32_t width, int32_t height)
{
    auto canvas = std::make_unique<os::Canvas>(os::format32, width, height);
    canvas->fill(0xFF404040);
    button.paint(*canvas);
    return canvas;
}

// The smallest rectangle holding every pixel that differs; empty when none does.
gfx::Rect differingPixels(const os::Canvas& a, const os::Canvas& b)
{
    // The box starts inside out, so the first differing pixel sets all four sides. A single
    // difference at (5, 7) gives {5, 7, 6, 8}: the maximum sides lie one past the last pixel,
    // which makes width() 1. The loops run over a's size and read b at the same places, so b must
    // be at least as large as a.
    gfx::Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x])
                box = {std::min(box.minX, x), std::min(box.minY, y), std::max(box.maxX, x + 1),
                       std::max(box.maxY, y + 1)};
    // With no difference the box is still inside out, INT32_MAX against INT32_MIN. The zero
    // rectangle lets callers test width() against 0.
    return box.minX > box.maxX ? gfx::Rect{0, 0, 0, 0} : box;
}

// The pressed look without a pointer event.
class PressableSectionButton : public friends::SectionButton {
public:
    using SectionButton::SectionButton;
    void press(bool pressed) { setPressedLook(pressed); }
};

class SectionButtonTest : public BuiltInSkinFixture {
protected:
    // Set 1: the privacy pictures; set 2: the chat counter, whose picture has room for a value.
    PressableSectionButton* makeButton(ui::Control& root)
    {
        // The six pictures come as two sets of three, each in the order normal, pressed, disabled.
        // The case table in the first test relies on this order.
        return new PressableSectionButton(
            &root, cache, wide("Messages"), key(NamedImage::pm_friends_privacy_open),
            key(NamedImage::pm_friends_privacy_open_p), key(NamedImage::pm_friends_privacy_open_d),
            key(NamedImage::np_friend_chat_counter), key(NamedImage::np_friend_on_map_counter),
            key(NamedImage::np_friend_chat_counter_offline));
    }
    // Asks the skin for the vertical padding of the dialog button plate in state 0, so the height
    // checks hold whatever padding the skin gives. The 1 x 1 box only receives the plate's
    // description.
    int32_t backgroundPadding()
    {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache, box, key(NamedImage::sm_dialog_button), {1, 1});
        return box.verticalPadding(0);
    }
};

TEST_F(SectionButtonTest, PictureFollowsTheValueAndTheVisualState)
{
    ui::Control root(nullptr, 5);
    PressableSectionButton* button = makeButton(root);
    // An empty value selects the first picture set and any other text the second; the two flags
    // then choose the picture within the set.
    struct Case {
        const char* value;
        bool pressed;
        bool disabled;
        NamedImage picture;
    } cases[] = {
        {"", false, false, NamedImage::pm_friends_privacy_open},
        {"", true, false, NamedImage::pm_friends_privacy_open_p},
        {"", false, true, NamedImage::pm_friends_privacy_open_d},
        {"3", false, false, NamedImage::np_friend_chat_counter},
        {"3", true, false, NamedImage::np_friend_on_map_counter},
        {"3", false, true, NamedImage::np_friend_chat_counter_offline},
        // Back to the empty text: back to the first set.
        {"", false, false, NamedImage::pm_friends_privacy_open},
    };
    // The cases run one after another on the same button, so a look left over from the previous
    // row would fail the next one. This is why the value and both flags are set again on each
    // pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.pressed ? " pressed" : "") + (c.disabled ? " disabled" : ""));
        button->setValue(wide(c.value));
        button->setDisabled(c.disabled);
        button->press(c.pressed);
        EXPECT_EQ(button->currentPicture(), key(c.picture));
    }
    // The three-picture form gives both sets the same pictures.
    auto* single = new friends::SectionButton(&root, cache, wide("Devices"), key(NamedImage::pm_friends_wait),
                                              key(NamedImage::pm_friends_wait_p), key(NamedImage::pm_friends_wait));
    // The normal and disabled pictures are the same here, so neither a value nor disabling may
    // change the key that comes back.
    single->setValue(wide("2"));
    EXPECT_EQ(single->currentPicture(), key(NamedImage::pm_friends_wait));
    single->setDisabled(true);
    EXPECT_EQ(single->currentPicture(), key(NamedImage::pm_friends_wait));
}

TEST_F(SectionButtonTest, ValueIsDrawnInsideAnIconWithRoomForIt)
{
    ui::Control root(nullptr, 5);
    PressableSectionButton* button = makeButton(root);
    // The height is passed as 0 and the button replaces it with the one it needs, so the canvas
    // height has to be read from getRect() afterwards.
    button->setBounds({0, 0}, {400, 0});
    const gfx::Rect rect = button->getRect();
    ASSERT_GT(rect.height(), 0);

    // A blank value picks the second set but shows nothing; "3" must show inside the
    // 20 x 20 counter picture and nowhere else.
    button->setValue(wide(" "));
    auto blank = paintedButton(*button, 400, rect.height());
    button->setValue(wide("3"));
    auto three = paintedButton(*button, 400, rect.height());
    const gfx::Rect changed = differingPixels(*blank, *three);
    // Both pictures show the counter badge, so it cancels out and only the digit's pixels remain
    // in the rectangle.
    EXPECT_GT(changed.width(), 0);
    EXPECT_LE(changed.width(), 20);
    EXPECT_LE(changed.height(), 20);

    // The same value over a picture without a content area is not drawn.
    auto* plain = new friends::SectionButton(&root, cache, wide("Devices"), key(NamedImage::pm_friends_wait),
                                             key(NamedImage::pm_friends_wait_p), key(NamedImage::pm_friends_wait));
    plain->setBounds({0, 0}, {400, 0});
    plain->setValue(wide(" "));
    auto plainBlank = paintedButton(*plain, 400, plain->getRect().height());
    plain->setValue(wide("3"));
    auto plainThree = paintedButton(*plain, 400, plain->getRect().height());
    // Width 0 is the empty result of differingPixels(): blank and "3" painted exactly alike.
    EXPECT_EQ(differingPixels(*plainBlank, *plainThree).width(), 0);
}

// The value stands where the dialog button's alignment puts it: the built-in plate centres
// its content, so "3" is centred in the counter badge (found by its red), not at the top left
// of the badge's inside.
TEST_F(SectionButtonTest, TheValueIsPlacedByTheBackgroundsAlignment)
{
    ui::Control root(nullptr, 5);
    PressableSectionButton* button = makeButton(root);
    button->setBounds({0, 0}, {400, 0});
    const int32_t height = button->getRect().height();
    SkinBox plate(ImageSize{1, 1});
    imageKeyBox(cache, plate, key(NamedImage::sm_dialog_button), {400, height});
    // This is the premise of the centring checks below. With a plate aligned in another way the
    // digit would rightly stand elsewhere, so the test stops here instead of reporting a wrong
    // place.
    ASSERT_EQ(plate.alignment, uint32_t(SkinBox::AlignCentreX | SkinBox::AlignCentreY));
    button->setValue(wide(" "));
    auto blank = paintedButton(*button, 400, height);
    button->setValue(wide("3"));
    auto three = paintedButton(*button, 400, height);
    // Inside out at the start, as in differingPixels(), and grown by each pixel close to the
    // badge's red.
    gfx::Rect badge{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            const uint32_t p = blank->row(y)[x];
            const int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The distances of the three channels are added up, so small shifts still match. The
            // badge colour is (200, 42, 36); a pixel of (210, 52, 41) is 10 + 10 + 5 = 25 away and
            // counts, while a mixed edge pixel further off does not.
            if (std::abs(r - 0xC8) + std::abs(g - 0x2A) + std::abs(b - 0x24) < 30)
                badge = {std::min(badge.minX, x), std::min(badge.minY, y), std::max(badge.maxX, x + 1),
                         std::max(badge.maxY, y + 1)};
        }
    ASSERT_LT(badge.minX, badge.maxX) << "no counter badge drawn";
    const gfx::Rect ink = differingPixels(*blank, *three);
    ASSERT_GT(ink.width(), 0) << "no value drawn";
    EXPECT_GE(ink.minX, badge.minX);
    EXPECT_LE(ink.maxX, badge.maxX);
    // The sum of two opposite sides is twice the centre, which avoids halves. A badge from 10 to
    // 30 gives 40 and ink from 17 to 24 gives 41, half a pixel off. The tolerance of 2 thus allows
    // one pixel of shift across, and the 3 below one and a half down.
    EXPECT_NEAR(ink.minX + ink.maxX, badge.minX + badge.maxX, 2) << "the value is not centred across the badge";
    EXPECT_NEAR(ink.minY + ink.maxY, badge.minY + badge.maxY, 3) << "the value is not centred down the badge";
}

TEST_F(SectionButtonTest, HeightIsTheIconsUnlessTheCaptionNeedsMore)
{
    ui::Control root(nullptr, 5);
    PressableSectionButton* button = makeButton(root);
    const int32_t iconHeight = 48;

    button->setCaption(wide("Moscow"));
    button->setBounds({10, 20}, {300, 0});
    // Rectangles hold sides, not sizes: the right side is 10 + 300 = 310, and the bottom is the
    // top at 20 plus the icon height and the padding. A one-line caption must not add to this.
    EXPECT_EQ(button->getRect(), (gfx::Rect{10, 20, 310, 20 + iconHeight + backgroundPadding()}));

    button->setCaption(wide("Line one\nLine two\nLine three\nLine four\nLine five"));
    button->setBounds({10, 20}, {300, 0});
    EXPECT_EQ(button->getRect().width(), 300);
    EXPECT_GT(button->getRect().height(), iconHeight + backgroundPadding());

    // A caption wraps to more lines in a narrower button.
    button->setCaption(wide("a long caption that wraps over several lines in a narrow button for sure"));
    button->setBounds({0, 0}, {300, 0});
    const int32_t at300 = button->getRect().height();
    // The caption is not set again, so the new width alone must make the button wrap it anew and
    // grow.
    button->setBounds({0, 0}, {120, 0});
    EXPECT_GT(button->getRect().height(), at300);

    // A negative width is taken as 0.
    button->setBounds({0, 0}, {-5, 0});
    EXPECT_EQ(button->getRect().width(), 0);
}

TEST_F(SectionButtonTest, DisabledButtonDrawsItsBackgroundGrey)
{
    ui::Control root(nullptr, 5);
    PressableSectionButton* button = makeButton(root);
    button->setBounds({0, 0}, {400, 0});
    const int32_t height = button->getRect().height();
    auto enabled = paintedButton(*button, 400, height);
    button->setDisabled(true);
    auto disabled = paintedButton(*button, 400, height);
    // The right half holds only the background: coloured when enabled, grey when disabled.
    auto grey = [](uint32_t pixel) {
        // A pixel is grey when its three channels are equal. The canvas fill 0xFF404040 is grey
        // too, so places the button leaves bare never count as coloured.
        return ((pixel >> 16) & 0xFF) == ((pixel >> 8) & 0xFF) && ((pixel >> 8) & 0xFF) == (pixel & 0xFF);
    };
    int32_t colouredOn = 0;
    int32_t colouredOff = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 200; x < 400; ++x) {
            colouredOn += !grey(enabled->row(y)[x]);
            colouredOff += !grey(disabled->row(y)[x]);
        }
    // Without this check the next one would prove little, since a plate with no colour at all
    // would also give 0 when disabled.
    EXPECT_GT(colouredOn, 0);
    EXPECT_EQ(colouredOff, 0);
}

// The built-in skin's dialog button plate has one state, so no place of its own for an
// icon: the person page's section buttons and icon buttons put the icon at the left of the
// plate's content and the caption beside it, never under it. The icon's pixels are found
// by drawing it grey, the caption's by drawing another caption.
TEST_F(SectionButtonTest, OnAPlateOfOneStateTheIconSitsLeftOfTheCaption)
{
    SkinBox plate(ImageSize{1, 1});
    imageKeyBox(cache, plate, key(NamedImage::sm_dialog_button), {1, 1});
    // The test is about plates without separate states, so it stops if the skin's plate has more
    // than one.
    ASSERT_LE(plate.stateCount, 1u);
    // The grey key names the same picture with another effect, so the icon keeps its size and
    // place and only its colours change.
    ImageKey grey = key(NamedImage::pm_friends_break_friendship);
    grey.effect = ImageKey::Effect::Grey;
    SkinBox iconBox(ImageSize{1, 1});
    imageKeyBox(cache, iconBox, key(NamedImage::pm_friends_break_friendship), {1, 1});
    const int32_t width = 440;

    // Three pictures of one button: the plain one, one with the icon grey and one with another
    // text. Comparing the first with each of the others separates the icon's pixels from the
    // text's.
    struct Drawn {
        std::unique_ptr<os::Canvas> plain, greyIcon, otherCaption;
        int32_t height = 0;
    };
    auto section = [&] {
        Drawn d;
        auto paint = [&](const char* title, const ImageKey& icon) {
            ui::Control root(nullptr, 5);
            auto* b = new friends::SectionButton(&root, cache, wide(title), icon, icon, icon);
            // This line of text stays the same in all three pictures; the title is what changes,
            // so the caption rectangle below is the title's.
            b->setCaption(wide("Location is unknown"));
            b->setBounds({0, 0}, {width, 0});
            d.height = b->getRect().height();
            return paintedButton(*b, width, d.height);
        };
        d.plain = paint("Location", key(NamedImage::pm_friends_break_friendship));
        d.greyIcon = paint("Location", grey);
        d.otherCaption = paint("Privacy", key(NamedImage::pm_friends_break_friendship));
        return d;
    };
    auto iconButton = [&] {
        Drawn d;
        auto paint = [&](const char* caption, const ImageKey& icon) {
            ui::Control root(nullptr, 5);
            auto* b = new friends::IconButton(&root, cache, wide(caption), key(NamedImage::sm_dialog_button),
                                         &key(NamedImage::sm_dialog_button_p), nullptr, &icon, &icon, nullptr, 5);
            b->setAlignment(ui::Align::FillWidth | ui::Align::Top);
            b->setBounds({0, 0}, {width, 10});
            // The height asked for is 10, and the real one is read after layout(), so these two
            // calls must keep their order.
            b->layout();
            d.height = b->height();
            auto canvas = std::make_unique<os::Canvas>(os::format32, width, d.height);
            canvas->fill(0xFF404040);
            b->paint(*canvas);
            return canvas;
        };
        d.plain = paint("Break friendship", key(NamedImage::pm_friends_break_friendship));
        d.greyIcon = paint("Break friendship", grey);
        d.otherCaption = paint("Edit profile", key(NamedImage::pm_friends_break_friendship));
        return d;
    };
    for (const bool isSection : {true, false}) {
        SCOPED_TRACE(isSection ? "section button" : "icon button");
        const Drawn d = isSection ? section() : iconButton();
        const gfx::Rect icon = differingPixels(*d.plain, *d.greyIcon);
        const gfx::Rect caption = differingPixels(*d.plain, *d.otherCaption);
        ASSERT_GT(icon.width(), 0);
        ASSERT_GT(caption.width(), 0);
        // maxX lies one past the icon's last column, so equality means that icon and text touch
        // without sharing a column.
        EXPECT_LE(icon.maxX, caption.minX);
        EXPECT_LE(icon.width(), iconBox.naturalWidth);
        // The button holds the whole icon.
        EXPECT_GE(d.height, iconBox.naturalHeight + plate.verticalPadding(0));
        EXPECT_GT(icon.minY, 0);
        EXPECT_LT(icon.maxY, d.height);
    }
}

}
