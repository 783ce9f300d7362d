// Dialogs answer through the soft-key commands and their title-bar buttons; popups stand
// centred on a darkened picture of the screen below them (checked against cairo).

#include "ScreenFixture.h"

#include "host/Frame.h"
#include "support/CanvasFrame.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Dispatcher.h"
#include "ui/TextInputDialog.h"
#include "ui/screen/PopupDialog.h"
#include "ui/screen/SoftKeyDialog.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dialogtest {

using DialogTest = ScreenFixture;

// Works out to 0x0201, or 513. The tests hand the same value first to onSoftKeyDown() and then to
// onCommand(), and the dialog is accepted when both calls reach it while its right button is
// enabled.
constexpr uint16_t okCommand = (2 << 8) | 1;

// A soft-key dialog that registers a probe after its two buttons.
class ProbeDialog : public ui::SoftKeyDialog {
public:
    explicit ProbeDialog(bool okCancel)
        : ui::SoftKeyDialog(os::String(u"Dialog"), true, okCancel, true)
    {
        probe = new ScreenProbe(client());
    }
    // Takes the first free place in the focus chain and returns the next free one. The base class
    // registers its buttons first, so from position 0 they get 0 and 1, the probe gets 2 and the
    // method returns 3. Returning the base's value unchanged would offer the probe's place a
    // second time.
    int32_t registerButtons(int32_t position) override
    {
        int32_t next = ui::SoftKeyDialog::registerButtons(position);
        registerFocusable(probe, next);
        return next + 1;
    }
    ScreenProbe* probe;
};

TEST_F(DialogTest, BackKeyCancelsWithAnswerZero)
{
    ProbeDialog dialog(true);
    // Pressed before the modal run starts, because runModal() does not return until the dialog has
    // closed and nothing after it could send the key.
    host().backKeyPress();
    app->runModal(&dialog);
    EXPECT_TRUE(dialog.isClosed());
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::cancelled);
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(DialogTest, AcceptCommandDoesNothingWhileOkIsDisabled)
{
    ProbeDialog dialog(true);
    dialog.layout(480, 800);
    dialog.rightButton()->setDisabled(true);
    dialog.onSoftKeyDown(okCommand);
    EXPECT_FALSE(dialog.onCommand(okCommand));
    EXPECT_FALSE(dialog.isClosed());
    dialog.rightButton()->setDisabled(false);
    // The key goes down again for the second attempt, so the result does not depend on whether the
    // refused command used up the first press.
    dialog.onSoftKeyDown(okCommand);
    EXPECT_TRUE(dialog.onCommand(okCommand));
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::accepted);
}

TEST_F(DialogTest, CommandFromAnotherScreenIsNotRun)
{
    ProbeDialog first(true);
    ProbeDialog second(true);
    // The key goes down on one dialog and the command arrives at the other, which must refuse it
    // although its own right button was never disabled.
    first.onSoftKeyDown(okCommand);
    EXPECT_FALSE(second.onCommand(okCommand));
    EXPECT_FALSE(second.isClosed());
}

TEST_F(DialogTest, FocusChainStartsWithLeftThenRightThenWhatTheDialogAdds)
{
    ProbeDialog dialog(false);
    EXPECT_FALSE(dialog.isBuilt());
    dialog.onCreate();
    ASSERT_TRUE(dialog.isBuilt());
    ui::Control* root = dialog.root();
    EXPECT_EQ(root->focusChainEntry(0), dialog.leftButton());
    EXPECT_EQ(root->focusChainEntry(1), dialog.rightButton());
    EXPECT_EQ(root->focusChainEntry(2), dialog.probe);
    dialog.build();
    EXPECT_EQ(root->focusChainEntry(2), dialog.probe) << "a second build changes nothing";
}

TEST_F(DialogTest, TitleButtonsCancelAcceptOrGoToTheMap)
{
    struct Case {
        bool okCancel;
        bool left;
        int32_t answer;
        // The left button answers 0 in both styles. The right one answers 1 with result 0 in the
        // OK/Cancel style, and 2 with result -2 otherwise.
        int32_t result;
    } cases[] = {{true, true, 0, 0}, {true, false, 1, 0}, {false, true, 0, 0}, {false, false, 2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.okCancel) + std::to_string(c.left));
        ProbeScreen map(log, "map", false);
        ProbeDialog dialog(c.okCancel);
        extraMessages = [&](int32_t id, uintptr_t) {
            if (id != 1)
                return false;
            // Runs the dialog inside the map's own modal run. Once it has closed, the map is
            // closed as well, which lets the outer runModal() return.
            app->runModal(&dialog);
            map.close(0);
            return true;
        };
        app->postMessage(1, 0);
        // Laid out ahead of the run because the button's rectangle is needed to aim the touches.
        // They are sent after message 1, so the dialog is open when they are handled.
        dialog.layout(480, 800);
        ui::Button* button = c.left ? dialog.leftButton() : dialog.rightButton();
        const gfx::Rect r = button->getRect();
        ASSERT_FALSE(r.isEmpty());
        host().touchDown(r.centerX(), r.centerY());
        host().touchUp(r.centerX(), r.centerY());
        app->runModal(&map);
        EXPECT_EQ(dialog.dialogResult(), c.answer);
        EXPECT_EQ(dialog.result(), c.result);
    }
}

// A popup with two children, the second wider on both sides.
class TwoChildPopup : public ui::PopupDialog {
public:
    TwoChildPopup()
        : ui::PopupDialog(os::String(u"Question"), 0)
    {
        narrow = new ui::Control(content(), ui::Align::Top);
        narrow->setBounds({0, 0}, {100, 40});
        wide = new ui::Control(content(), ui::Align::Bottom);
        wide->setBounds({0, 0}, {300, 30});
    }
    ui::Control* narrow;
    ui::Control* wide;
};

TEST_F(DialogTest, PopupIsSizedToItsWidestChildAndCentred)
{
    TwoChildPopup popup;
    popup.layout(480, 800);
    const ui::ControlSize body = popup.client()->size();
    const SkinBox& bodyBox = popup.body()->box();
    // The wider child decides: 300 plus the skin's horizontal padding, not 100 and not the sum of
    // 400. Without padding the left edge would be at (480 - 300) / 2 = 90.
    EXPECT_EQ(body.width, 300 + bodyBox.horizontalPadding(0));
    EXPECT_EQ(popup.client()->origin().x, (480 - body.width) / 2);
    EXPECT_EQ(popup.client()->origin().y, (800 - body.height) / 2);
    EXPECT_GE(body.height, popup.header()->height());

    ui::PopupDialog empty(os::String(u"Empty"), 0);
    empty.layout(480, 800);
    EXPECT_EQ(empty.client()->width(), empty.body()->box().horizontalPadding(0));
    // A screen of no size, then a paint on a full canvas: no value is checked, both calls just
    // have to get through.
    empty.layout(0, 0);
    os::Canvas canvas(os::format32, 480, 800);
    empty.paint(canvas);
}

TEST_F(DialogTest, PopupStandsOnTheScreenDarkenedAsCairoDarkensIt)
{
    if (std::system(KESTRUN_PEER_PYTHON " -c 'import cairo' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-cairo is not installed";
    ProbeScreen below(log, "below");
    os::Canvas* screenCanvas = app->dispatcher().canvas();
    ASSERT_NE(screenCanvas, nullptr);
    // Gives neighbouring pixels different colours, so a shifted picture would not match. At x =
    // 40, y = 100 red is 280 & 0xFF = 24, green 300 & 0xFF = 44 and blue 140, with alpha full.
    for (int32_t y = 0; y < screenCanvas->height(); ++y)
        for (int32_t x = 0; x < screenCanvas->width(); ++x)
            screenCanvas->row(y)[x] = 0xFF000000u | uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 |
                                      uint32_t((x + y) & 0xFF);
    // Taken before the modal run, so the peer darkens the pattern as it was drawn here.
    host::Frame before = canvasFrame(*screenCanvas);

    os::Canvas drawn(os::format32, 480, 800);
    os::Canvas refused(os::format32, 480, 800);
    gfx::Rect box;
    extraMessages = [&](int32_t id, uintptr_t) {
        if (id != 1)
            return false;
        {
            TwoChildPopup popup;
            popup.layout(480, 800);
            popup.paint(drawn);
            box = popup.client()->getRect();
        }
        // From here the canvas copy is refused, so the second popup has no saved screen and must
        // paint the plain fill colour instead. The first popup got its copy earlier.
        app->refuseCanvasCopy = true;
        TwoChildPopup plain;
        EXPECT_EQ(plain.savedScreen(), nullptr);
        plain.layout(480, 800);
        plain.paint(refused);
        below.close(0);
        return true;
    };
    app->postMessage(1, 0);
    app->runModal(&below);

    std::string error;
    const std::string in = root.native("screen.raw"), out = root.native("cairo.raw");
    ASSERT_TRUE(host::writeRawFrame(in, before, error)) << error;
    const std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                                "/tests/ui/peers/cairo_darken.py' '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    host::Frame peer;
    ASSERT_TRUE(host::readRawFrame(out, peer, error)) << error;
    ASSERT_EQ(peer.width, 480);

    const uint32_t fill = uint32_t(SkinStyle::current()->colour(ui::PopupDialog::fillColourIndex));
    long outside = 0, far = 0, notFill = 0;
    for (int32_t y = 0; y < 800; ++y) {
        for (int32_t x = 0; x < 480; ++x) {
            // The popup's own box is left out. Both popups have the same children and screen size,
            // so one box serves both canvases.
            if (gfx::Rect::containsHalfOpen(box, x, y))
                continue;
            ++outside;
            const uint32_t mine = drawn.row(y)[x];
            const uint32_t theirs = peer.pixels[size_t(y) * 480 + x];
            // Compares the four channels one by one and allows a difference of 1 for rounding. The
            // break counts a pixel once, however many channels are off.
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = int((mine >> shift) & 0xFF) - int((theirs >> shift) & 0xFF);
                if (d > 1 || d < -1) {
                    ++far;
                    break;
                }
            }
            notFill += refused.row(y)[x] != fill;
        }
    }
    // Keeps the two zero counts from passing on nothing: the screen has 480 * 800 = 384000 pixels,
    // and a box covering it would leave none to compare.
    EXPECT_GT(outside, 100000);
    EXPECT_EQ(far, 0);
    EXPECT_EQ(notFill, 0);
}

TEST_F(DialogTest, TurnedScreenDropsThePictureAndProgressShowsNothing)
{
    ProbeScreen below(log, "below");
    extraMessages = [&](int32_t id, uintptr_t) {
        if (id != 1)
            return false;
        TwoChildPopup popup;
        // The picture is there as soon as the popup is constructed, before any layout. It was
        // taken at 480 x 800, so laying out at 800 x 480 has to drop it.
        EXPECT_NE(popup.savedScreen(), nullptr);
        popup.layout(800, 480);
        EXPECT_EQ(popup.savedScreen(), nullptr);
        popup.showProgress(os::String(u"x"), os::String(u"y"), nullptr);
        EXPECT_EQ(popup.progress(), nullptr);
        below.close(0);
        return true;
    };
    app->postMessage(1, 0);
    app->runModal(&below);
}

TEST_F(DialogTest, InputDialogsKeepWhatTheyWereGiven)
{
    // The limit of 6 cuts the given text to its first six characters, "Vienna".
    ui::KeyboardTextInputDialog input(os::String(u"Name"), os::String(u"Vienna Airport"), 6, 0xFFFF, false);
    EXPECT_EQ(input.text(), os::String(u"Vienna"));
    EXPECT_TRUE(input.isOkCancelStyle());
    input.setPasswordMode(true);
    input.setHint(os::String(u"%n"));
    EXPECT_TRUE(input.isPasswordMode());
}

}  // namespace dialogtest
