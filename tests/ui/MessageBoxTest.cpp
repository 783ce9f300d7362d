// The message and question boxes driven through the modal loop: touches on their buttons,
// the back key, the soft keys and the clock, one table of answers for every function.

#include "ScreenFixture.h"

#include "os/formats/MOFile.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "support/Tools.h"
#include "support/Text.h"
#include "ui/MessageBox.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace messageboxtest {

// Drives the boxes through their own modal loop with scripted steps and checks their answers,
// captions and text, and what the host is told. drive() stores the steps, posts the first
// stepMessage and calls the function, which blocks; the handler from SetUp passes each message to
// runStep(), which performs one step on the top box and posts the next. A step that closes the box
// lets the function return its answer through drive(). Recorded captions and button rectangles
// pile up over the drives of a test, while the text and caption are those of the last box.
enum class Act { tap1, tap2, tap3, back, left, right, wait };

// The milliseconds count only for Act::wait; the other steps leave them at 0.
struct Step {
    Act act;
    uint32_t milliseconds = 0;
};

class MessageBoxTest : public ScreenFixture {
protected:
    static constexpr int32_t stepMessage = 960;

    void SetUp() override
    {
        ScreenFixture::SetUp();
        extraMessages = [this](int32_t id, uintptr_t payload) {
            if (id != stepMessage)
                return false;
            runStep(uint32_t(payload));
            return true;
        };
    }

    // Runs the function with the steps fed to the box it opens; returns the function's
    // answer. stepsTaken counts the steps the box was open for; a box still open after the
    // last step is cancelled and counted as stuck.
    int32_t drive(const std::function<int32_t()>& function, std::vector<Step> steps)
    {
        m_steps = std::move(steps);
        m_next = 0;
        // A new number for each drive lets runStep() tell its own messages from one that the drive
        // before left in the queue.
        ++m_run;
        stepsTaken = 0;
        stuck = false;
        // The run number sits above the low 8 bits, which hold the index of the next step: run 3
        // after two steps is 3 * 256 + 2 = 770, and 770 >> 8 gives 3 again. The message has to be
        // queued before function() blocks.
        app->postMessage(stepMessage, uintptr_t(m_run << 8));
        return function();
    }

    // Null when the top window is not a message box, or when there is none; runStep() then drops
    // its message.
    ui::MessageBox* topBox() { return dynamic_cast<ui::MessageBox*>(app->topWindow()); }

    // Finds a button by its position from 0, whichever kind of box it is. Null stands for a
    // position the box does not have, which recordBox() skips and a tap step reports as a failure.
    static ui::Button* buttonOf(ui::MessageBox& box, uint32_t index)
    {
        if (auto* question = dynamic_cast<ui::QuestionBox*>(&box))
            return index == 0 ? question->firstButton() : index == 1 ? question->secondButton() : nullptr;
        if (auto* confirm = dynamic_cast<ui::ConfirmBox*>(&box))
            return index == 0 ? confirm->firstButton() : index == 1 ? confirm->secondButton() : nullptr;
        if (auto* choice = dynamic_cast<ui::ChoiceBox*>(&box))
            return choice->button(index);
        return nullptr;
    }

    // Sends a soft key as a press followed by its command, both with the same word.
    void command(ui::MessageBox& box, uint8_t code)
    {
        // The key code goes into the high byte and 1 into the low one, so a code of 0x12 would
        // give 0x1201.
        const uint16_t word = uint16_t((code << 8) | 1);
        box.onSoftKeyDown(word);
        box.onCommand(word);
    }

    void runStep(uint32_t payload)
    {
        // A message of an earlier drive would otherwise perform a step of this one too soon, and
        // the two chains of messages would then run side by side.
        if ((payload >> 8) != m_run)
            return;
        ui::MessageBox* box = topBox();
        // The chain of messages ends here once a step has closed the box, because nothing is
        // posted any more.
        if (!box || box->isClosed())
            return;
        // Recorded before the first step is taken, since that step may already close the box.
        if (m_next == 0)
            recordBox(*box);
        // The steps are used up and the box is still open. Cancelling it lets the blocked function
        // return, so the test fails with a message instead of hanging.
        if (m_next >= m_steps.size()) {
            stuck = true;
            box->cancel();
            return;
        }
        const Step step = m_steps[m_next++];
        ++stepsTaken;
        switch (step.act) {
        case Act::tap1:
        case Act::tap2:
        case Act::tap3: {
            // Relies on tap1, tap2 and tap3 being consecutive in Act: tap3 minus tap1 is 2, the
            // third button.
            ui::Button* button = buttonOf(*box, uint32_t(step.act) - uint32_t(Act::tap1));
            ASSERT_NE(button, nullptr);
            const gfx::Rect r = button->getRect();
            // The middle of the button, so a rectangle from 100 to 200 is touched at 150.
            const int32_t x = (r.minX + r.maxX) / 2, y = (r.minY + r.maxY) / 2;
            box->onPointerDown(x, y);
            box->onPointerUp(x, y);
            break;
        }
        case Act::back:
            // Goes in through the host rather than straight to the box, so the path from the key
            // to the window is tested as well.
            host().backKeyPress();
            break;
        case Act::left:
            command(*box, ui::MessageBox::leftSoftKey);
            break;
        case Act::right:
            command(*box, ui::MessageBox::rightSoftKey);
            break;
        case Act::wait:
            // Moves the test clock instead of sleeping, so a time-out of 3000 ms costs no real
            // time.
            app->clock.advance(step.milliseconds);
            break;
        }
        // Posted even when the step has just closed the box; that message then finds no open box,
        // or is dropped by the next drive for its run number.
        app->postMessage(stepMessage, uintptr_t((m_run << 8) | m_next));
    }

    // What the box showed when it opened: its captions, top to bottom.
    void recordBox(ui::MessageBox& box)
    {
        std::vector<std::string> captions;
        // Three is the highest number of buttons a step can reach, tap1 to tap3; boxes with fewer
        // give null for the rest.
        for (uint32_t i = 0; i < 3; ++i) {
            if (ui::Button* button = buttonOf(box, i))
                captions.push_back(utf8(button->caption()) + (button->isDisabled() ? " (disabled)" : ""));
        }
        boxes.push_back(captions);
        if (ui::Button* answer = box.defaultButton())
            defaultRects.push_back(answer->getRect());
        shownText = utf8(box.text());
        shownCaption = utf8(box.caption());
        timeoutOfBox = box.timeout();
    }

    // Reset by each drive(), like stuck. Fewer steps than were given means that the box closed
    // early.
    uint32_t stepsTaken = 0;
    bool stuck = false;
    // One entry for each box opened, in the order of the drives; drive() does not clear it, so a
    // test can compare all its boxes at once.
    std::vector<std::vector<std::string>> boxes;
    // Also kept from drive to drive. A test that wants the rectangle of one box has to clear it
    // first.
    std::vector<gfx::Rect> defaultRects;
    std::string shownText;
    std::string shownCaption;
    uint32_t timeoutOfBox = 0;

private:
    std::vector<Step> m_steps;
    uint32_t m_next = 0;
    uintptr_t m_run = 0;
};

// At namespace scope, so the lambdas below can use it without capturing it.
const os::String text(u"Question?");

struct Case {
    const char* name;
    std::function<int32_t()> function;
    std::vector<Step> steps;
    int32_t answer;
};

// The answer entered for functions that return nothing. The questions in the table answer 0, 1 or
// 2, so -1 cannot be mistaken for one of them.
int32_t none()
{
    return -1;
}

TEST_F(MessageBoxTest, EveryFunctionAnswersItsButtonsBackSoftKeysAndTimeOuts)
{
    bool timedOut = false;
    const Step tap1{Act::tap1}, tap2{Act::tap2}, tap3{Act::tap3}, back{Act::back}, left{Act::left}, right{Act::right};
    // One millisecond less than the 3000 of the timed boxes, so the box has to be still open for
    // the tap that follows.
    const Step wait3s{Act::wait, 3000}, waitJustShort{Act::wait, 2999};
    // The casts give every function the one signature that drive() takes, whatever type it returns
    // itself.
    auto yesNo = [] { return int32_t(askYesNo(u"Go %ls?", os::String(u"on"))); };
    auto yesNoTimed = [] { return int32_t(askYesNoTimed(text, 3000)); };
    auto choice = [&] { return int32_t(askChoice(text, os::String(u"Go"), os::String(), 3000, &timedOut)); };
    auto choiceUntimed = [&] { return int32_t(askChoice(text, os::String(u"Go"), os::String(), 0, &timedOut)); };
    auto allow = [] { return askAllow(text); };
    auto gprs = [] { return askUseGprs(text); };
    auto doNotAsk = [] { return askYesNoDoNotAsk(text, os::String(), os::String(), os::String(), 3000); };
    auto doNotAskUntimed = [] { return askYesNoDoNotAsk(text, os::String(), os::String(), os::String(), 0); };
    auto maps = [] { return askMapsNotFound(false); };
    auto mapsDisabled = [] { return askMapsNotFound(true); };
    auto offer = [] { return int32_t(showRegistrationOffer(text, true)); };
    auto message = [] { showMessage(u"Done"); return none(); };
    auto notice = [] { showNotice(u"Done"); return none(); };
    auto warning = [] { showWarning(u"Done"); return none(); };
    auto timedNotice = [] { showTimedNotice(text, 3000); return none(); };
    auto untimedNotice = [] { showTimedNotice(text, 0); return none(); };

    // The number of an answer depends on the function: the first button is 1 for askYesNo, 2 for
    // askAllow and 0 for askYesNoDoNotAsk. Steps that must have no effect stand before one that
    // closes the box. In the askChoice row with both soft keys, a key that closed the box would
    // leave stepsTaken at 1 or 2 instead of 4.
    const Case cases[] = {
        {"askYesNo yes", yesNo, {tap1}, 1},
        {"askYesNo no", yesNo, {tap2}, 0},
        {"askYesNo back", yesNo, {back}, 0},
        {"askYesNo right soft key", yesNo, {right}, 1},
        {"askYesNo left soft key", yesNo, {left}, 0},
        {"askYesNoTimed time-out", yesNoTimed, {wait3s}, 0},
        {"askYesNoTimed yes before the time-out", yesNoTimed, {waitJustShort, tap1}, 1},
        {"askExit yes", [] { return askExit(); }, {tap1}, 1},
        {"askExit no", [] { return askExit(); }, {tap2}, 0},
        {"askExit back", [] { return askExit(); }, {back}, 0},
        {"askQuitQuestion no", [] { return askQuitQuestion(); }, {tap2}, 2},
        {"confirmExit yes", [] { return int32_t(confirmExit()); }, {right}, 1},
        {"askChoice first", choice, {tap1}, 1},
        {"askChoice second", choice, {tap2}, 0},
        {"askChoice back", choice, {back}, 0},
        {"askChoice ignores the soft keys", choiceUntimed, {right, left, wait3s, back}, 0},
        {"askChoice time-out", choice, {wait3s}, 0},
        {"askAllow always", allow, {tap1}, 2},
        {"askAllow allow", allow, {tap2}, 1},
        {"askAllow forbid", allow, {tap3}, 0},
        {"askAllow back", allow, {back}, 0},
        {"askUseGprs use", gprs, {tap1}, 2},
        {"askUseGprs not this time", gprs, {tap2}, 1},
        {"askUseGprs never", gprs, {tap3}, 0},
        {"askUseGprs back", gprs, {back}, 0},
        {"askYesNoDoNotAsk yes", doNotAsk, {tap1}, 0},
        {"askYesNoDoNotAsk no", doNotAsk, {tap2}, 1},
        {"askYesNoDoNotAsk do not ask", doNotAsk, {tap3}, 2},
        {"askYesNoDoNotAsk back", doNotAsk, {back}, 2},
        {"askYesNoDoNotAsk time-out", doNotAsk, {wait3s}, 1},
        {"askYesNoDoNotAsk time-out 0 stays", doNotAskUntimed, {wait3s, wait3s, back}, 2},
        {"askMapsNotFound load", maps, {tap1}, 0},
        {"askMapsNotFound open", maps, {tap2}, 1},
        {"askMapsNotFound quit", maps, {tap3}, 2},
        {"askMapsNotFound back", maps, {back}, 2},
        {"askMapsNotFound load disabled", mapsDisabled, {tap1, back}, 2},
        {"showRegistrationOffer register", offer, {tap1}, 1},
        {"showRegistrationOffer ok", offer, {tap2}, 0},
        {"showRegistrationOffer back", offer, {back}, 0},
        {"showMessage ignores the left soft key", message, {left, right}, -1},
        {"showNotice back", notice, {back}, -1},
        {"showWarning ok", warning, {tap1}, -1},
        {"showTimedNotice time-out", timedNotice, {wait3s}, -1},
        {"showTimedNotice time-out 0 stays", untimedNotice, {wait3s, wait3s, tap1}, -1},
    };
    for (const Case& c : cases) {
        timedOut = false;
        const int32_t answer = drive(c.function, c.steps);
        EXPECT_EQ(answer, c.answer) << c.name;
        // Together with stuck this pins the closing to the last step: a box that closes sooner
        // takes fewer steps, and one that closes later is stuck.
        EXPECT_EQ(stepsTaken, c.steps.size()) << c.name << ": the box closed early";
        EXPECT_FALSE(stuck) << c.name << ": the box stayed open";
        EXPECT_EQ(app->clock.count(), 0u) << c.name << ": a timer outlived the box";
        EXPECT_EQ(app->topWindow(), nullptr) << c.name;
    }
    timedOut = false;
    // A time-out and the second button both answer 0, so only timedOut tells them apart.
    EXPECT_EQ(drive(choice, {wait3s}), 0);
    EXPECT_TRUE(timedOut);
    // timedOut is still true from the drive before, so it can be false afterwards only if
    // askChoice writes it for a button as well.
    EXPECT_EQ(drive(choice, {tap2}), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(MessageBoxTest, CaptionsDefaultWhereTheCallerGivesNone)
{
    const Step back{Act::back};
    drive([] { return askYesNoDoNotAsk(text, os::String(), os::String(), os::String(), 0); }, {back});
    drive([] { return askYesNoDoNotAsk(text, os::String(u"Sure"), os::String(u"Nope"), os::String(u"Never"), 0); },
          {back});
    drive([] { return int32_t(askChoice(text, os::String(u"Route"), os::String(), 0)); }, {back});
    drive([] { return askMapsNotFound(true); }, {back});
    drive([] { return int32_t(askYesNo(u"Go?")); }, {back});
    drive([] { showMessage(u"Done"); return 0; }, {back});
    // In the order of the drives above. Empty captions fall back to the defaults, given ones stay,
    // and a box with fewer than three buttons has a shorter list.
    EXPECT_EQ(boxes, (std::vector<std::vector<std::string>>{
                         {"Yes", "No", "Do not ask"},
                         {"Sure", "Nope", "Never"},
                         {"Route", "Cancel"},
                         {"Load maps (disabled)", "Open existing maps", "Quit"},
                         {"Yes", "No"},
                         {"OK"},
                     }));
}

// Outside text is shown as it stands, whatever '%' directives it holds.
TEST_F(MessageBoxTest, OutsideTextIsNeverAFormat)
{
    const Step back{Act::back};
    const std::u16string huge(100000, u'x');
    // Read as formats, %n would write through an argument that was not passed, %s would read one,
    // and the width in %999999s would pad the text to 999,999 characters. The last entry points
    // into huge, which therefore has to outlive the loop.
    const char16_t* texts[] = {u"100% sure", u"%n%n%s", u"%999999s", huge.c_str()};
    for (const char16_t* t : texts) {
        // Hides the text at namespace scope, so the lambdas below capture this one by reference.
        const os::String text(t);
        const std::string expected = utf8(text);
        const std::string shortName = expected.substr(0, 20);
        drive([&] { showMessageText(text); return 0; }, {back});
        // Compared inside EXPECT_TRUE so that a failure prints the short name and the length
        // rather than 100,000 characters twice.
        EXPECT_TRUE(shownText == expected) << shortName << ": " << shownText.size() << " bytes shown";
        drive([&] { return int32_t(showRegistrationOffer(text, false)); }, {back});
        EXPECT_TRUE(shownText == expected) << shortName << ": " << shownText.size() << " bytes shown";
        drive([&] { return int32_t(showRegistrationOffer(text, true)); }, {back});
        EXPECT_TRUE(shownText == expected) << shortName << ": " << shownText.size() << " bytes shown";
    }
    EXPECT_FALSE(stuck);
}

// A catalogue made by msgfmt translates the captions, the question and a format whose
// directives match; a translation that changed "%ls" into "%s" or "%n" is not used.
TEST_F(MessageBoxTest, CaptionsAndFormatsComeFromTheCatalogue)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    // Written through the native path and loaded below as \lang, the same folder as the program
    // names it.
    const std::string folder = root.native("lang");
    std::filesystem::create_directories(folder);
    std::ofstream po(folder + "/de_DE.po");
    // The entry with the empty msgid is the header of the catalogue; its charset tells msgfmt how
    // to read the umlauts.
    po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
       << "msgid \"Yes\"\nmsgstr \"Ja\"\n\nmsgid \"No\"\nmsgstr \"Nein\"\n\n"
       << "msgid \"Cancel\"\nmsgstr \"Abbrechen\"\n\nmsgid \"Test\"\nmsgstr \"Probe\"\n\n"
       << "msgid \"Open %ls?\"\nmsgstr \"%ls öffnen?\"\n\n"
       << "msgid \"Save %ls?\"\nmsgstr \"%s speichern?\"\n\n"
       << "msgid \"Delete %ls?\"\nmsgstr \"%n löschen?\"\n\n"
       << "msgid \"Are you sure that you want to exit?\"\nmsgstr \"Wirklich beenden?\"\n\n";
    // Closing writes out what is still buffered; msgfmt, a separate process, could otherwise read
    // a file cut short.
    po.close();
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // Kept to be put back at the end, because the locale and the translator are shared instances
    // that later tests use too.
    const uint16_t saved = locale.languageId();
    // 1031 is the Windows language id of German (Germany), which goes with the catalogue's name
    // de_DE.
    locale.setLanguage(1031);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));

    const Step back{Act::back};
    const os::String name(u"Home");
    drive([&] { return int32_t(askYesNo(u"Open %ls?", name)); }, {back});
    EXPECT_EQ(shownText, "Home öffnen?");
    EXPECT_EQ(shownCaption, "Probe");
    // The translation turned %ls into %s, so the English format is used with the name filled in.
    // Only this text falls back: the buttons of the same box are still Ja and Nein in the list
    // below.
    drive([&] { return int32_t(askYesNo(u"Save %ls?", name)); }, {back});
    EXPECT_EQ(shownText, "Save Home?");
    drive([&] { return int32_t(askYesNo(u"Delete %ls?", name)); }, {back});
    EXPECT_EQ(shownText, "Delete Home?");
    drive([] { return askExit(); }, {back});
    EXPECT_EQ(shownText, "Wirklich beenden?");
    // The empty second caption takes the default Cancel, which the catalogue translates; it has no
    // entry for Go, which stays.
    drive([] { return int32_t(askChoice(text, os::String(u"Go"), os::String(), 0)); }, {back});
    EXPECT_EQ(boxes, (std::vector<std::vector<std::string>>{
                         {"Ja", "Nein"}, {"Ja", "Nein"}, {"Ja", "Nein"}, {"Ja", "Nein"}, {"Go", "Abbrechen"}}));

    // The same three formats without a box: a matching translation comes back with its directive
    // unfilled, a rejected one as the English original.
    EXPECT_EQ(utf8(ui::translatedFormat(u"Open %ls?")), "%ls öffnen?");
    EXPECT_EQ(utf8(ui::translatedFormat(u"Save %ls?")), "Save %ls?");
    EXPECT_EQ(utf8(ui::translatedFormat(u"Delete %ls?")), "Delete %ls?");
    locale.setLanguage(saved);
    os::Translator::instance().setLanguage(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
}

// What the host is told of the boxes drawn in the skin.
class AnnouncingBridge : public ScreenSizeBridge {
public:
    struct Announced {
        std::string caption;
        std::string text;
        int32_t x;
        int32_t y;
        bool exitQuestion;
    };
    AnnouncingBridge()
        : ScreenSizeBridge(480, 800)
    {
    }
    void announceBox(const os::String& caption, const os::String& text, int32_t x, int32_t y,
                     bool exitQuestion) override
    {
        announced.push_back({utf8(caption), utf8(text), x, y, exitQuestion});
    }
    // A count rather than a flag, so a box that reports its closing twice is noticed.
    void announceBoxClosed() override { ++closed; }
    std::vector<Announced> announced;
    int closed = 0;
};

// Each box tells the host its text and a point inside its default button (which a host
// taps to answer it), and that it closed; only the exit question says it is one.
TEST_F(MessageBoxTest, EachBoxTellsTheHostWhereItsDefaultAnswerIs)
{
    // Nothing in the test hands the bridge over: creating it is what makes the boxes report to it,
    // so it has to exist before the first drive.
    AnnouncingBridge announcing;
    struct Announcing {
        const char* name;
        std::function<int32_t()> run;
        const char16_t* text;
        bool exitQuestion;
    };
    const Announcing cases[] = {
        {"askYesNo", [] { return int32_t(askYesNo(u"Go on?")); }, u"Go on?", false},
        {"askExit", [] { return askExit(); }, u"Are you sure that you want to exit?", true},
        {"askAllow", [] { return askAllow(os::String(u"May I?")); }, u"May I?", false},
        {"askChoice", [] { return int32_t(askChoice(os::String(u"Pick"), os::String(u"Go"), os::String(), 0)); },
         u"Pick", false},
        {"showMessage", [] { showMessage(u"Done"); return none(); }, u"Done", false},
    };
    for (const Announcing& c : cases) {
        // Each round starts from nothing, so the sizes of 1 below mean exactly one announcement
        // and one box for this case.
        announcing.announced.clear();
        defaultRects.clear();
        announcing.closed = 0;
        drive(c.run, {Step{Act::tap1}});
        ASSERT_EQ(announcing.announced.size(), 1u) << c.name;
        ASSERT_EQ(defaultRects.size(), 1u) << c.name;
        const AnnouncingBridge::Announced& a = announcing.announced[0];
        // The application's name, translated as every box's caption is.
        EXPECT_EQ(a.caption, utf8(os::Translator::instance().translate(u"Test"))) << c.name;
        EXPECT_EQ(a.text, utf8(os::Translator::instance().translate(c.text))) << c.name;
        EXPECT_EQ(a.exitQuestion, c.exitQuestion) << c.name;
        const gfx::Rect& r = defaultRects[0];
        // The right and bottom edges lie outside: a button from 100 to 200 holds the points 100 to
        // 199.
        EXPECT_TRUE(a.x >= r.minX && a.x < r.maxX && a.y >= r.minY && a.y < r.maxY)
            << c.name << ": " << a.x << "," << a.y << " outside " << r.minX << "," << r.minY << " " << r.maxX << ","
            << r.maxY;
        EXPECT_EQ(announcing.closed, 1) << c.name;
    }
}

// The host's message box records what it was asked to show.
class RecordingBridge : public ScreenSizeBridge {
public:
    RecordingBridge()
        : ScreenSizeBridge(480, 800)
    {
    }
    void showMessageBox(const os::String& caption, const os::String& text) override
    {
        shown.push_back(utf8(caption) + "|" + utf8(text));
    }
    std::vector<std::string> shown;
};

// Before a skin is loaded the message goes to the host's box, captioned with the
// application's name untranslated; the questions need the skin and are not asked there.
TEST(MessageBoxWithoutSkinTest, MessageGoesToTheHostBox)
{
    // Declared outside the block, so that it outlives the application and its records can be read
    // after the application is gone.
    RecordingBridge bridge;
    {
        ScreenTestApplication app(nullptr);
        showMessage(u"Map %ls is damaged", os::String(u"Town"));
        // Passed as finished text, so the percent sign stays as it is, while the call above fills
        // its %ls with Town.
        showMessageText(os::String(u"50% done"));
    }
    EXPECT_EQ(bridge.shown, (std::vector<std::string>{"Test|Map Town is damaged", "Test|50% done"}));
}

}  // namespace messageboxtest
