// Touches, long presses, soft keys, commands and focus reach a screen's controls through
// the real dispatcher, with the application's timers on a clock of the test's own.

#include "ScreenFixture.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/screen/ProgressOverlay.h"
#include "ui/widgets/Button.h"
#include "ui/screen/CommandButton.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/ImageButtonBase.h"

#include <gtest/gtest.h>

namespace screeninput {

using ScreenInputTest = ScreenFixture;

// The probe's centre.
constexpr int32_t px = 140;
// The probe spans 100 to 180 across and 300 to 360 down, which gives the centre (140, 330).
constexpr int32_t py = 330;

// The limit lies between 29 and 31 steps of the scale. At scale 2, a move of 58 pixels ends at y
// 388, below the probe's bottom edge at 360, and still clicks, while 62 pixels does not.
TEST_F(ScreenInputTest, TapToleranceFollowsTheInterfaceScale)
{
    struct Case {
        int32_t scale;
        int32_t steps;
        bool clicks;
    } cases[] = {{1, 29, true}, {1, 31, false}, {2, 29, true}, {2, 31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " x " + std::to_string(c.steps));
        SkinStyle::current()->logPixel = uint8_t(c.scale);
        log.clear();
        ProbeScreen screen(log);
        // Downwards, so that the move is no swipe: the release lands off the probe.
        const int32_t distance = c.steps * c.scale;
        // The touches wait in the queue until runModal handles them. The close is queued last, so
        // it ends the run after the release has been handled.
        host().touchDown(px, py);
        host().touchMove(px, py + distance);
        host().touchUp(px, py + distance);
        postClose();
        app->runModal(&screen);
        std::vector<std::string> expected = {"press", "release"};
        if (c.clicks)
            expected.push_back("click");
        EXPECT_EQ(screen.probe->log, expected);
    }
}

// The release is 200 pixels from the press, far beyond the 30 or so that the tolerance allows at
// scale 1, yet it clicks because it is still inside the probe's own area.
TEST_F(ScreenInputTest, PressAreaReplacesTheToleranceSquare)
{
    ProbeScreen screen(log);
    screen.probe->hasPressArea = true;
    screen.probe->pressArea = {0, 0, 480, 800};
    host().touchDown(px, py);
    host().touchMove(px, py + 200);
    host().touchUp(px, py + 200);
    postClose();
    app->runModal(&screen);
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "release", "click"}));
}

TEST_F(ScreenInputTest, HeldPressRepeatsLongPressesAtThePressPoint)
{
    ProbeScreen screen(log);
    host().touchDown(px, py);
    // A move inside the tolerance changes the point but not where long presses go.
    host().touchMove(px, py + 10);
    // The step is queued between the touches, so the clock moves while the finger is down. The
    // 1300 ms cover the first long press at 900 and two repeats 200 ms apart.
    app->postClockStep(1300);
    host().touchUp(px, py + 10);
    // Another second after the release shows that the repeats have stopped: at 200 ms apart it
    // would have added several entries.
    app->postClockStep(1000);
    postClose();
    app->runModal(&screen);

    // All three long presses report the original y of 330, not the moved 340, and they do not
    // suppress the click on release.
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "long 140,330", "long 140,330", "long 140,330",
                                                           "release", "click"}));
    std::vector<uint64_t> pressTimes;
    // The screen's refresh timer runs on the same clock, so its firings are filtered out by their
    // interval before the times are compared.
    for (const ManualClock::Firing& f : app->clock.firings)
        if (f.interval != ui::Screen::refreshInterval)
            pressTimes.push_back(f.time);
    EXPECT_EQ(pressTimes, (std::vector<uint64_t>{900, 1100, 1300}));
}

// The point (10, 780) is off the probe, and the 2000 ms wait is well past the 900 ms at which a
// taken press would give its first long press.
TEST_F(ScreenInputTest, PressThatNothingTakesStartsNoLongPress)
{
    ProbeScreen screen(log);
    host().touchDown(10, 780);
    app->postClockStep(2000);
    host().touchUp(10, 780);
    postClose();
    app->runModal(&screen);
    EXPECT_TRUE(screen.probe->log.empty());
    for (const ManualClock::Firing& f : app->clock.firings)
        EXPECT_EQ(f.interval, ui::Screen::refreshInterval) << "only the blink ticks";
}

TEST_F(ScreenInputTest, ImageButtonIgnoresLongPresses)
{
    ProbeScreen screen(log);
    auto* button = new ui::ImageButtonBase(screen.client(), cache, key(NamedImage::tm_ok), &key(NamedImage::tm_ok_p));
    button->setAlignment(ui::Align::Left | ui::Align::Top);
    // The screen itself is never laid out here, so the root has to be, or the button would have no
    // rectangle to aim at.
    screen.root()->layout();
    const gfx::Rect r = button->getRect();
    ASSERT_FALSE(r.isEmpty());
    screen.onPointerDown(r.minX + 2, r.minY + 2);
    app->clock.advance(1300);
    // The refusal must leave the press alone: the button stays down through 1300 ms and comes up
    // with the release.
    EXPECT_FALSE(screen.sendLongPress(r.minX + 2, r.minY + 2)) << "the button does not take long presses";
    EXPECT_TRUE(button->isPressed());
    screen.onPointerUp(r.minX + 2, r.minY + 2);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ScreenInputTest, StrayReleasesAndSecondFingersEndThePressWithoutAClick)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);

    // An up without a down.
    EXPECT_FALSE(screen.onPointerUp(px, py));
    // A second finger mid-press cancels it; the later up and moves do nothing.
    EXPECT_TRUE(screen.onPointerDown(px, py));
    // The probe gets its release here, at once and without a click, so the later up finds no press
    // to end and answers false.
    screen.onMultiTouchBegin(px, py, px + 50, py);
    EXPECT_FALSE(screen.onPointerMove(px + 1, py, 1));
    EXPECT_FALSE(screen.onPointerUp(px, py));
    // The (-1, -1) release of cancelPress.
    EXPECT_TRUE(screen.onPointerDown(px, py));
    screen.cancelPress();
    // The second call finds nothing pressed and must not log another release.
    screen.cancelPress();
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "release", "press", "release"}));
    // A timer id of -1 means that no timer is running.
    EXPECT_EQ(screen.longPressTimer(), -1);
}

TEST_F(ScreenInputTest, EventStormBetweenPressAndReleaseEndsInOneClick)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    screen.onPointerDown(px, py);
    // The offsets stay within 19 pixels across and 6 down, so the pointer never leaves the probe
    // or the tolerance, and each of the 10000 moves has to reach it.
    for (int i = 0; i < 10000; ++i)
        screen.onPointerMove(px + i % 20, py + i % 7, 1);
    screen.onPointerUp(px, py);
    EXPECT_EQ(screen.probe->moves, 10000);
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "release", "click"}));
}

TEST_F(ScreenInputTest, CommandCountsOnlyOnTheScreenItsKeyWentDownOn)
{
    ProbeScreen first(log, "a");
    ProbeScreen second(log, "b");
    first.layout(480, 800);
    second.layout(480, 800);
    // The command word holds the code in its high byte and 1 in its low byte, here 0x0901.
    const uint16_t focusNext = (9 << 8) | 1;
    // The key-down is remembered per screen. The second screen never saw one and refuses the word,
    // and its refusal does not use up the first screen's key-down.
    first.onSoftKeyDown(focusNext);
    EXPECT_FALSE(second.onCommand(focusNext));
    EXPECT_TRUE(first.onCommand(focusNext));
}

TEST_F(ScreenInputTest, CodeNineMovesTheFocusAndThirteenActivates)
{
    ProbeScreen screen(log);
    // This probe writes to the fixture's log while the screen's own probe keeps a separate one, so
    // the two sequences are checked apart.
    auto* other = new ScreenProbe(screen.client(), &log);
    other->name = "other.";
    screen.probe->name = "probe.";
    screen.probe->logFocus = other->logFocus = true;
    screen.registerFocusable(other, 1);
    screen.layout(480, 800);
    other->setBounds({300, 300}, {40, 40});
    ASSERT_TRUE(screen.setFocus(screen.probe));
    // Drops the layout entry. The focus entry went to the first probe's own log and is still
    // expected below.
    log.clear();

    const uint16_t next = (9 << 8) | 1;
    const uint16_t activate = (13 << 8) | 1;
    screen.onSoftKeyDown(next);
    EXPECT_TRUE(screen.onCommand(next));
    EXPECT_EQ(screen.focusedControl(), other);
    screen.onSoftKeyDown(activate);
    EXPECT_TRUE(screen.onCommand(activate));
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"probe.focus", "probe.unfocus"}));
    // Activation by key clicks before it releases, the reverse of a touch, where the release comes
    // first.
    EXPECT_EQ(log, (std::vector<std::string>{"other.focus", "other.press", "other.click", "other.release"}));

    screen.clearFocus();
    screen.onSoftKeyDown(activate);
    EXPECT_FALSE(screen.onCommand(activate)) << "nothing focused";
}

TEST_F(ScreenInputTest, FocusNextWithoutFocusableControlsAnswersFalse)
{
    ui::Screen screen(os::String(u"Empty"), false, false, false);
    EXPECT_FALSE(screen.focusNext());
    EXPECT_EQ(screen.focusedControl(), nullptr);
}

TEST_F(ScreenInputTest, OverlayLetsOnlyActivateOnItsCancelButtonThrough)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    // Starts at a nonzero value so that the reset to 0 can be seen. The overlay keeps the address
    // and writes 1 through it when cancelled, so the byte must live as long as the overlay may use
    // it.
    uint8_t cancelled = 7;
    screen.showProgress(os::String(u"Working"), os::String(), &cancelled);
    EXPECT_EQ(cancelled, 0) << "showing resets the byte";
    const uint16_t next = (9 << 8) | 1;
    const uint16_t activate = (13 << 8) | 1;

    screen.onSoftKeyDown(next);
    // A soft key command of 0 means the key-down was not accepted, so the command that follows has
    // nothing to match.
    EXPECT_EQ(screen.softKeyCommand(), 0);
    EXPECT_FALSE(screen.onCommand(next));
    EXPECT_FALSE(screen.onKey(65));

    screen.onSoftKeyDown(activate);
    EXPECT_EQ(screen.softKeyCommand(), 0) << "the cancel button is not focused";
    ASSERT_TRUE(screen.setFocus(screen.progress()->cancelButton()));
    // The key has to go down again after the focus moves, because the earlier press was refused
    // while the cancel button lacked the focus.
    screen.onSoftKeyDown(activate);
    EXPECT_TRUE(screen.onCommand(activate));
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(screen.probe->log.empty());
}

TEST_F(ScreenInputTest, SoftKeysAndCommandWordsWithoutMeaningAreRefused)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    // The last word has code 9, as the focus command does, but a low byte of 0 instead of 1. The
    // probe could take the focus, so it is the word itself that is refused.
    const uint16_t words[] = {0x0000, 0xFFFF, (154 << 8) | 1, (155 << 8) | 1, 0x0900};
    for (uint16_t word : words) {
        SCOPED_TRACE(word);
        screen.onSoftKeyDown(word);
        EXPECT_FALSE(screen.onCommand(word));
    }
    EXPECT_TRUE(screen.commands.empty());
    EXPECT_FALSE(screen.onMessage(12345, 0));
    EXPECT_FALSE(screen.isClosed());
}

TEST_F(ScreenInputTest, SoftButtonClickRunsItsCommandAndBarButtonDoesNot)
{
    ProbeScreen screen(log);
    EXPECT_EQ(screen.addSoftButton(os::String(u"A"), key(NamedImage::tm_ok), key(NamedImage::tm_ok_p), nullptr, 0x1234),
              nullptr)
        << "no command bar yet";
    // Soft buttons need the command bar that this call creates; the same request returned null
    // before it.
    screen.createClientArea(true, false);
    ui::CommandButton* soft =
        screen.addSoftButton(os::String(u"A"), key(NamedImage::tm_ok), key(NamedImage::tm_ok_p), nullptr, 0x1234);
    ui::Control* bar = screen.addCommandBarButton(key(NamedImage::tm_map), key(NamedImage::tm_map_p));
    ASSERT_NE(soft, nullptr);
    ASSERT_NE(bar, nullptr);
    screen.layout(480, 800);
    for (ui::Control* c : {static_cast<ui::Control*>(soft), bar}) {
        const gfx::Rect r = c->getRect();
        ASSERT_FALSE(r.isEmpty());
        screen.onPointerDown(r.centerX(), r.centerY());
        screen.onPointerUp(r.centerX(), r.centerY());
    }
    // Both buttons are clicked, but the bar button was added without a command word, so one entry
    // is expected.
    EXPECT_EQ(screen.commands, (std::vector<uint16_t>{0x1234}));
}

TEST_F(ScreenInputTest, TimersAreGoneAfterCloseAndLateTicksAreDropped)
{
    ProbeScreen screen(log);
    host().touchDown(px, py);
    screen.showHint(200, 200, os::String(u"Hint"));
    postClose();
    // The touch is never lifted, so closing ends the press itself: the probe logs a release and no
    // click.
    app->runModal(&screen);
    EXPECT_EQ(app->clock.count(), 0u);
    EXPECT_EQ(screen.refreshTimer(), -1);
    EXPECT_EQ(screen.longPressTimer(), -1);
    EXPECT_EQ(screen.repeatTimer(), -1);
    EXPECT_EQ(screen.balloonTimer(), -1);
    // A tick already on its way when the timers went.
    screen.onTimer(-1);
    screen.onTimer(100);
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "release"}));
}

TEST_F(ScreenInputTest, HintBalloonHidesAfterTheSettingOrThirtySeconds)
{
    struct Case {
        // A setting of 0 falls back to 30 seconds. Each case checks both sides of the limit: with
        // 3, the balloon is up at 2999 ms and gone at 3000.
        int32_t setting;
        uint64_t seconds;
    } cases[] = {{10, 10}, {3, 3}, {0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Settings::instance().HideMenuTime.set(c.setting);
        ProbeScreen screen(log);
        screen.layout(480, 800);
        screen.showHint(200, 100, os::String(u"Hint"));
        ASSERT_NE(screen.balloon(), nullptr);
        app->clock.advance(c.seconds * 1000 - 1);
        EXPECT_NE(screen.balloon(), nullptr);
        app->clock.advance(1);
        EXPECT_EQ(screen.balloon(), nullptr);
    }
    // The settings object is shared by the whole process, so the value is put back for later
    // tests.
    Settings::instance().HideMenuTime.set(10);
}

TEST_F(ScreenInputTest, PressOutsideTheBalloonHidesItAndInsideKeepsIt)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    screen.showHint(240, 100, os::String(u"Hint"));
    ASSERT_NE(screen.balloon(), nullptr);
    const gfx::Rect r = screen.balloon()->getRect();
    screen.onPointerDown(r.centerX(), r.centerY());
    screen.onPointerUp(r.centerX(), r.centerY());
    EXPECT_NE(screen.balloon(), nullptr);
    // The press alone hides the balloon, with no release needed.
    screen.onPointerDown(px, py);
    EXPECT_EQ(screen.balloon(), nullptr);
}

TEST_F(ScreenInputTest, BlinkHoldsTheHighlightForTwoTicksAfterAFocusChange)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    ASSERT_TRUE(screen.setFocus(screen.probe));
    // The focus gain blinks at once and holds the phase for two more ticks.
    std::vector<int> phases = {screen.blinkPhase()};
    for (int i = 0; i < 4; ++i) {
        screen.blink();
        phases.push_back(screen.blinkPhase());
    }
    // The first entry is the phase right after the focus change. The first tick leaves it at 1,
    // the second drops it to 0, and from there it alternates.
    EXPECT_EQ(phases, (std::vector<int>{1, 1, 0, 1, 0}));
}

}  // namespace screeninput
