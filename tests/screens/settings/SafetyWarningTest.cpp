#include "screens/settings/SafetyWarningDialog.h"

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
        Settings::instance().ShowSafetyWarning.set(true);
        const std::string before = contents();
        settings::SafetyWarningDialog dialog;
        run(dialog, c.steps);
        EXPECT_FALSE(stuck) << c.name;
        EXPECT_EQ(dialog.dialogResult(), c.result) << c.name;
        EXPECT_TRUE(dialog.dontShowBox()->checked() || c.steps.size() == 1) << c.name;
        if (c.stored) {
            EXPECT_EQ(crudini("ShowSafetyWarning"), "0") << c.name;
            EXPECT_FALSE(Settings::instance().ShowSafetyWarning.get()) << c.name;
        } else {
            EXPECT_EQ(contents(), before) << c.name;
            EXPECT_TRUE(Settings::instance().ShowSafetyWarning.get()) << c.name;
        }
    }
}

TEST_F(SafetyWarningTest, TheTextsAreShownAndBackIsDisabled)
{
    settings::SafetyWarningDialog dialog;
    run(dialog, {[&](ui::Dialog& d) {
                     d.root()->layout();
                     for (const char16_t* text :
                          {u"Attention!", u"It is unsafe to operate the controls of the application while you are driving."})
                         EXPECT_NE(test_support::findControlByCaption(d.root(), os::String(text)), nullptr)
                             << utf8(os::String(text));
                     ASSERT_NE(d.leftButton(), nullptr);
                     EXPECT_TRUE(d.leftButton()->isDisabled());
                     EXPECT_EQ(text(d.title()), u"WARNING");
                 },
                 [this](ui::Dialog& d) { tap(d, u"Ok"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(dialog.dialogResult(), 1);
}

}
