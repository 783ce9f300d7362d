/*
 * Drives the warning dialog as a user would and checks what it leaves in the settings file. A test
 * builds the dialog, hands it to run with a list of steps that tap captions or press the back key,
 * then reads the dialog result and the stored key. The setting goes off only when the box is
 * ticked and Ok closes the dialog. The second test uses a step of its own to inspect layout,
 * painted pixels and button state while the dialog is open.
 */
#include "screens/settings/SafetyWarningDialog.h"

#include "gfx/Canvas.h"
#include "ui/forms/CheckBox.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include "support/ControlFinder.h"
#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace safetywarningtest {

using test_support::Step;

class SafetyWarningTest : public test_support::ModalPageTest {};

TEST_F(SafetyWarningTest, OnlyOkWithDontShowTickedTurnsTheWarningOff)
{
    // The steps capture the fixture and not the dialog or the application, so one set of steps
    // serves each case, also after restartApplication.
    const Step tick = [this](ui::Dialog& d) { tap(d, u"Don't show"); };
    const Step ok = [this](ui::Dialog& d) { tap(d, u"Ok"); };
    const Step back = [this](ui::Dialog& d) { tap(d, u"Back"); };
    const Step backKey = [this](ui::Dialog&) { app->dispatcher().backKeyPress(); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t result;
        bool stored;  // false stored; otherwise the file is as before
    };
    const std::vector<Case> cases = {
        {"Ok alone", {ok}, 1, false},
        {"Don't show, then Ok", {tick, ok}, 1, true},
        {"Don't show, then the back key", {tick, backKey}, 0, false},
        // The Back button is disabled: the warning stays until Ok.
        {"Don't show, the Back button, then Ok", {tick, back, ok}, 1, true},
    };
    for (const Case& c : cases) {
        restartApplication();
        // Set before the snapshot is taken, so that a later difference in the file can only come
        // from the dialog.
        Settings::instance().ShowSafetyWarning.set(true);
        const std::string before = contents();
        settings::SafetyWarningDialog dialog(pages.context().settings);
        run(dialog, c.steps);
        EXPECT_FALSE(stuck) << c.name;
        EXPECT_EQ(dialog.dialogResult(), c.result) << c.name;
        // The one-step case never ticks the box. In the others it must still be ticked at the end,
        // even after the back key, where the tick is shown but not stored.
        EXPECT_TRUE(dialog.dontShowBox()->checked() || c.steps.size() == 1) << c.name;
        if (c.stored) {
            EXPECT_EQ(crudini("ShowSafetyWarning"), "0") << c.name;
            EXPECT_FALSE(Settings::instance().ShowSafetyWarning.get()) << c.name;
        } else {
            // The whole file is compared, so a write to some other key would fail here too.
            EXPECT_EQ(contents(), before) << c.name;
            EXPECT_TRUE(Settings::instance().ShowSafetyWarning.get()) << c.name;
        }
    }
}

TEST_F(SafetyWarningTest, TheTextsAreShownAndBackIsDisabled)
{
    settings::SafetyWarningDialog dialog(pages.context().settings);
    run(dialog, {[&](ui::Dialog& d) {
                     // The rectangles compared below are only meaningful once the controls have
                     // been laid out.
                     d.root()->layout();
                     const ui::Control* dontShow = test_support::findControlByCaption(d.root(), os::String(u"Don't show"));
                     // A failed ASSERT returns from this lambda only, not from the test body.
                     ASSERT_NE(dontShow, nullptr);
                     // Each text takes room on the page, above the check box, inside the screen.
                     for (const char16_t* text :
                          {u"Attention!",
                           u"When used in vehicles, it is the sole responsibility of the driver to operate the vehicle in "
                           u"a safe manner.",
                           u"It is unsafe to operate the controls of the application while you are driving."}) {
                         SCOPED_TRACE(utf8(os::String(text)));
                         const ui::Control* label = test_support::findControlByCaption(d.root(), os::String(text));
                         ASSERT_NE(label, nullptr);
                         const gfx::Rect r = label->getRect();
                         EXPECT_GT(r.width(), 0);
                         EXPECT_GT(r.height(), 0);
                         // A text may touch the check box but not overlap it.
                         EXPECT_LE(r.maxY, dontShow->getRect().minY);
                         EXPECT_GE(r.minX, 0);
                         EXPECT_LE(r.maxX, 480);
                     }
                     // The heading is painted in the warning red.
                     os::Canvas canvas(os::format32, 480, 800);
                     d.paint(canvas);
                     // The mask drops the top byte of the pixel, so exactly 0xFF0000 counts, and
                     // blended edge pixels of the letters do not.
                     int red = 0;
                     for (int32_t y = 0; y < canvas.height(); ++y)
                         for (int32_t x = 0; x < canvas.width(); ++x)
                             red += (canvas.row(y)[x] & 0xFFFFFF) == 0xFF0000;
                     // The margin of 20 keeps a few stray pixels from passing for a painted
                     // heading.
                     EXPECT_GT(red, 20);
                     ASSERT_NE(d.leftButton(), nullptr);
                     EXPECT_TRUE(d.leftButton()->isDisabled());
                     EXPECT_EQ(text(d.title()), u"WARNING");
                 },
                 [this](ui::Dialog& d) { tap(d, u"Ok"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(dialog.dialogResult(), 1);
}

}
