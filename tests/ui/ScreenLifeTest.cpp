// A screen's contract with the modal loop, its title bar and command bar, the progress
// box, and sizes and texts that go beyond the ordinary.

#include "ScreenFixture.h"

#include "os/formats/MOFile.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/Tools.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/screen/CommandButton.h"
#include "ui/screen/ProgressOverlay.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/ProgressBar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace screenlife {

using ScreenLifeTest = ScreenFixture;

// Each message is handled by whichever modal loop is innermost, so the loops nest: message 1 runs
// a from inside bottom's loop, message 2 runs b from inside a's. Closing b with -2 then closes a
// with the same value, and the unwinding ends at bottom, which is laid out and activated again
// before message 4 closes it.
TEST_F(ScreenLifeTest, UnwindingStopsAtTheWindowThatDoesNotCloseAndReactivatesIt)
{
    // The false sets bottom apart from a and b: it is the window that stays open when -2 is passed
    // down.
    ProbeScreen bottom(log, "bottom", false);
    ProbeScreen a(log, "a");
    ProbeScreen b(log, "b");
    extraMessages = [&](int32_t id, uintptr_t) {
        if (id == 1)
            app->runModal(&a);
        else if (id == 2)
            app->runModal(&b);
        else if (id == 3)
            b.close(-2);
        else if (id == 4)
            bottom.close(0);
        else
            return false;
        return true;
    };
    // All four are posted before the first loop starts, since runModal returns only when its
    // screen has closed.
    for (int32_t id = 1; id <= 4; ++id)
        app->postMessage(id, 0);
    app->runModal(&bottom);

    EXPECT_EQ(a.result(), -2);
    EXPECT_EQ(b.result(), -2);
    // Only the part from b's closing on is compared. If that entry were missing, find would return
    // the end, the tail would be empty and the comparison would fail.
    std::vector<std::string> tail(std::find(log.begin(), log.end(), "b.close -2"), log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"b.close -2", "a.close -2", "bottom.layout", "bottom.activate",
                                              "bottom.close 0"}));
}

TEST_F(ScreenLifeTest, MessageMinusFourClosesTheTopScreenWithItsValue)
{
    ProbeScreen screen(log);
    // The message's parameter becomes the result of the top screen, here 7. It has to be posted
    // first, as it is also what ends the loop.
    app->postMessage(ui::Screen::closeTopMessage, 7);
    app->runModal(&screen);
    EXPECT_TRUE(screen.isClosed());
    EXPECT_EQ(screen.result(), 7);
    app->postMessage(4242, 1);
    // An id that the screen does not know is reported as not handled.
    EXPECT_FALSE(screen.onMessage(4242, 1));
}

TEST_F(ScreenLifeTest, ScreenWithoutTitleBarStartsItsClientAtTheTop)
{
    // The first flag after the title decides whether there is a title bar.
    ui::Screen plain(os::String(u"Plain"), false, false, false);
    plain.layout(480, 800);
    EXPECT_EQ(plain.client()->origin().y, 0);
    EXPECT_EQ(plain.client()->height(), 800);

    ui::Screen titled(os::String(u"Titled"), true, false, false);
    titled.layout(480, 800);
    // The height is read from the screen instead of being written down here, so the checks hold
    // whatever height the skin gives the bar.
    const int32_t bar = titled.titlePanel()->height();
    ASSERT_GT(bar, 0);
    EXPECT_EQ(titled.client()->origin().y, bar);
    // No layout call follows the change: hiding or showing the bar has to move and resize the
    // client by itself.
    titled.setTitleBarHidden(true);
    EXPECT_EQ(titled.client()->origin().y, 0);
    EXPECT_EQ(titled.client()->height(), 800);
    titled.setTitleBarHidden(false);
    EXPECT_EQ(titled.client()->height(), 800 - bar);
}

TEST_F(ScreenLifeTest, CommandBarOverTheClientOrInItsOwnRow)
{
    // With inStack the bar has its own row and the client loses its height; without it the bar
    // lies over the client, which keeps its full height.
    for (bool inStack : {false, true}) {
        SCOPED_TRACE(inStack);
        ui::Screen screen(os::String(u"Bar"), true, false, false);
        screen.layout(480, 800);
        // Taken before any button exists, so this is the height under the title bar alone.
        const int32_t full = screen.client()->height();
        screen.createClientArea(inStack, false);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(screen.addSoftButton(os::String(u"B"), key(NamedImage::tm_ok), key(NamedImage::tm_ok_p), nullptr,
                                           uint16_t(0x100 + i)),
                      nullptr);
        // The buttons came after the first layout, so a second one is needed before their
        // positions can be read.
        screen.layout(480, 800);
        const int32_t barHeight = screen.commandBar()->height();
        ASSERT_GT(barHeight, 0);
        EXPECT_EQ(screen.client()->height(), inStack ? full - barHeight : full);
        // Spacer, button, spacer, button, spacer, button, spacer: the spacers share the rest.
        ASSERT_EQ(screen.commandBar()->columnCount(), 7u);
        const auto& buttons = screen.softButtons();
        ASSERT_EQ(buttons.size(), 3u);
        // Gaps run from one button's right edge to the next one's left edge. The tolerance of 1
        // allows for a rest that does not divide evenly among the four spacers.
        const int32_t gap1 = buttons[1]->origin().x - (buttons[0]->origin().x + buttons[0]->width());
        const int32_t gap2 = buttons[2]->origin().x - (buttons[1]->origin().x + buttons[1]->width());
        EXPECT_NEAR(gap1, gap2, 1);
        EXPECT_NEAR(buttons[0]->origin().x, gap1, 1);
    }
}

TEST_F(ScreenLifeTest, ProgressCancelSetsTheByteAndTapsElsewhereReachNothing)
{
    ProbeScreen screen(log);
    // Starts at 1 so that the 0 below proves that showProgress clears the byte.
    uint8_t cancelled = 1;
    screen.layout(480, 800);
    screen.showProgress(os::String(u"Copying"), os::String(u"Maps"), &cancelled);
    EXPECT_EQ(cancelled, 0);
    ui::ProgressOverlay* overlay = screen.progress();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getRect(), (gfx::Rect{0, 0, 480, 800}));
    // Five sixths of the screen's width: 480 * 5 / 6 = 400.
    EXPECT_EQ(overlay->background()->width(), 480 * 5 / 6);
    EXPECT_NE(overlay->header(), nullptr);
    const gfx::Rect box = overlay->background()->getRect();
    // In a centred box the two edges add up to the screen's width: 40 + 440 = 480. An odd
    // remainder may shift the sum by 1.
    EXPECT_NEAR(box.minX + box.maxX, 480, 1);
    EXPECT_NEAR(box.minY + box.maxY, 800, 1);

    // A tap on the probe behind the box, through the dispatcher.
    host().touchDown(140, 330);
    host().touchUp(140, 330);
    const gfx::Rect cancel = overlay->cancelButton()->getRect();
    // The centre of an empty rectangle would be no real tap on the button, so the test stops here
    // in that case.
    ASSERT_FALSE(cancel.isEmpty());
    host().touchDown(cancel.centerX(), cancel.centerY());
    host().touchUp(cancel.centerX(), cancel.centerY());
    // The close is posted after both taps, and the results are read once the loop has returned.
    postClose();
    app->runModal(&screen);
    EXPECT_TRUE(screen.probe->log.empty());
    EXPECT_EQ(cancelled, 1);

    // Without a title the box has no strip.
    screen.showProgress(os::String(u"Again"), os::String(), &cancelled);
    // The cancel above left the byte at 1, so a second showProgress has to clear it again.
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(screen.progress()->header(), nullptr);
    screen.hideProgress();
    EXPECT_EQ(screen.progress(), nullptr);
}

TEST_F(ScreenLifeTest, ProgressValuesAreClampedAndAClosingScreenAborts)
{
    ui::Screen screen(os::String(u"Work"), true, true, false);
    screen.layout(480, 800);
    // A null cancel byte is allowed.
    screen.showProgress(os::String(u"Copying"), os::String(), nullptr);
    ui::ProgressBar* bar = screen.progress()->bar();
    // The two INT32 limits check that clamping to 0..100 does not overflow on the way.
    struct Case {
        int32_t value;
        int32_t stored;
    } cases[] = {{-5, 0}, {150, 100}, {42, 42}, {INT32_MIN, 0}, {INT32_MAX, 100}};
    for (const Case& c : cases) {
        uint8_t aborted = 0;
        screen.setProgressValue(c.value, &aborted);
        EXPECT_EQ(bar->value(), c.stored) << c.value;
        EXPECT_EQ(aborted, 0);
    }
    EXPECT_GE(bar->height(), 1);
    // The screen never ran in a modal loop; close alone is enough for the next progress call to
    // report an abort.
    screen.close(0);
    uint8_t aborted = 0;
    // The last case left the bar at 100, so this call changes nothing on it and still has to set
    // the byte.
    screen.setProgressValue(100, &aborted);
    EXPECT_EQ(aborted, 1) << "set even though the value did not change";
    // A null abort byte is accepted on a closed screen as well.
    screen.setProgressValue(5, nullptr);
}

TEST_F(ScreenLifeTest, ExtremeSizesAndLongTitlesLayOutWithoutHarm)
{
    std::u16string longTitle(100000, u'W');
    ui::Screen screen(os::String(longTitle.c_str()), true, true, true);
    // The format characters have to count as plain text. These six are the last term of the length
    // checked below: 1024 of the title, 3 for the separator " - " and 6, together 1033.
    screen.setSubtitle(os::String(u"%n%n%s"));
    screen.createClientArea(true, true);
    screen.addSoftButton(os::String(longTitle.c_str()), key(NamedImage::tm_ok), key(NamedImage::tm_ok_p), nullptr, 1);
    // One screen goes through all the sizes, so the ordinary one at the end also shows that it
    // recovers from the extremes.
    const ui::ControlSize sizes[] = {{0, 0}, {1, 100000}, {100000, 1}, {480, 800}};
    for (const ui::ControlSize& size : sizes) {
        screen.layout(size.width, size.height);
        EXPECT_EQ(screen.root()->size(), size);
        // The canvas is held between 1x1 and 480x800, whatever the layout size: {0, 0} paints on
        // 1x1, {100000, 1} on 480x1.
        os::Canvas canvas(os::format32, std::max(1, std::min(size.width, 480)), std::max(1, std::min(size.height, 800)));
        screen.paint(canvas);
    }
    // A combined title takes the first 1,024 characters of each part.
    EXPECT_EQ(screen.titleLabel()->text().length(), 1024u + 3 + 6);
    // The limit belongs to the combining of two parts; a title on its own is kept at full length.
    screen.setSubtitle(os::String());
    EXPECT_EQ(screen.titleLabel()->text().length(), 100000u);
}

TEST_F(ScreenLifeTest, TitlesAndCancelComeFromACatalogueMadeByMsgfmt)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    const std::string folder = root.native("lang");
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the stream, so the text is on disk before msgfmt reads it.
        std::ofstream po(folder + "/de_DE.po");
        // The literal for "Back" is split after the two UTF-8 bytes because the c that follows is
        // a hex digit and would be taken into the escape.
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
           << "msgid \"%ls - %ls\"\nmsgstr \"%ls: %ls\"\n\n"
           << "msgid \"Cancel \"\nmsgstr \"Abbrechen \"\n\n"
           << "msgid \"Back\"\nmsgstr \"Zur\xC3\xBC" "ck\"\n\n";
    }
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // Locale and translator are shared by the whole process, so the language is kept here and put
    // back at the end.
    const uint16_t saved = locale.languageId();
    // 1031 is the language id of German (Germany), which matches the catalogue's name de_DE.
    locale.setLanguage(1031);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));

    ui::Screen screen(os::String(u"Karte"), true, true, false);
    // Without a subtitle the pattern is not applied, so no separator appears.
    EXPECT_EQ(screen.titleLabel()->text(), os::String(u"Karte"));
    screen.setSubtitle(os::String(u"Wien"));
    EXPECT_EQ(screen.titleLabel()->text(), os::String(u"Karte: Wien"));
    // A subtitle that looks like a format is shown as it stands.
    screen.setSubtitle(os::String(u"%ls%n"));
    EXPECT_EQ(screen.titleLabel()->text(), os::String(u"Karte: %ls%n"));
    screen.setSubtitle(os::String());
    EXPECT_EQ(screen.titleLabel()->text(), os::String(u"Karte"));
    EXPECT_EQ(screen.addBackOrCancelButton(true)->caption(), os::String(u"Zur\u00fcck"));
    screen.showProgress(os::String(u"x"), os::String(), nullptr);
    // The space at the end is part of the msgid and of its translation; without it the entry would
    // not be found.
    EXPECT_EQ(screen.progress()->cancelButton()->caption(), os::String(u"Abbrechen "));

    // A translation that asks for more, or other, arguments than the pattern gives.
    {
        // Opening the stream again replaces the first catalogue's source, and the later load has
        // to pick up the new file.
        std::ofstream po(folder + "/de_DE.po");
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
           << "msgid \"%ls - %ls\"\nmsgstr \"%n%ls %d %ls %ls %n\"\n\n";
    }
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    screen.setSubtitle(os::String(u"Wien"));
    // The pattern supplies two strings while this translation asks for three, a number and two %n.
    // The exact text is left open; the title has to survive in it.
    const std::string shown = utf8(screen.titleLabel()->text());
    EXPECT_NE(shown.find("Karte"), std::string::npos) << shown;
    EXPECT_NE(shown, "Karte: Wien") << "the second catalogue is in use";

    locale.setLanguage(saved);
    os::Translator::instance().setLanguage(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
}

TEST_F(ScreenLifeTest, SkinChangeReskinsTheTitleBarWithoutRebuilding)
{
    ui::Screen screen(os::String(u"Skin"), true, true, false);
    screen.layout(480, 800);
    // Kept to compare with the pointer after the notification: the same label has to be restyled,
    // not replaced.
    ui::Label* label = screen.titleLabel();
    const uint32_t listeners = app->skinListenerCount();
    EXPECT_GE(listeners, 1u);
    app->notifySkinListeners();
    EXPECT_EQ(screen.titleLabel(), label);
    EXPECT_EQ(label->getAlignment() & ui::Align::FillWidth, ui::Align::FillWidth);
    {
        // A screen registers as a listener when it is built, even without a title bar, and its
        // destructor has to take it off the list again.
        ui::Screen other(os::String(u"Other"), false, false, false);
        EXPECT_EQ(app->skinListenerCount(), listeners + 1);
    }
    EXPECT_EQ(app->skinListenerCount(), listeners);
}

TEST_F(ScreenLifeTest, ActivationStartsTheBlinkAndDeactivationStopsIt)
{
    ProbeScreen screen(log);
    screen.layout(480, 800);
    screen.onActivate();
    EXPECT_EQ(app->flushes, 1);
    // -1 stands for no timer.
    ASSERT_NE(screen.refreshTimer(), -1);
    EXPECT_EQ(app->clock.intervalOf(screen.refreshTimer()), 500u);
    // A second activation without a deactivation in between must not start another timer.
    screen.onActivate();
    EXPECT_EQ(app->clock.count(), 1u) << "one refresh timer";
    screen.onPointerDown(140, 330);
    // The press is still open here, as no pointer-up was sent. Deactivation has to release it,
    // which is where the probe's "release" comes from.
    screen.onDeactivate();
    EXPECT_EQ(screen.refreshTimer(), -1);
    EXPECT_EQ(screen.probe->log, (std::vector<std::string>{"press", "release"}));
    EXPECT_EQ(app->clock.count(), 0u);
}

TEST_F(ScreenLifeTest, AnimationCounterNeverDriftsBelowZero)
{
    ui::Screen screen(os::String(u"Anim"), false, false, false);
    screen.layout(480, 800);
    screen.beginAnimation();
    screen.endAnimation();
    // This call has no matching begin. If the count fell to -1, the next beginAnimation would only
    // bring it to 0 and its frames would not be requested.
    screen.endAnimation();
    EXPECT_EQ(screen.animationCount(), 0);
    os::Canvas canvas(os::format32, 480, 800);
    const int before = app->redraws;
    screen.paint(canvas);
    EXPECT_EQ(app->redraws, before) << "no running animation, no further frame";
    screen.beginAnimation();
    // While an animation runs, each paint asks for exactly one further redraw.
    screen.paint(canvas);
    EXPECT_EQ(app->redraws, before + 1);
}

}  // namespace screenlife
