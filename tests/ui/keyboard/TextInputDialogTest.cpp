// The text input dialogs on the built-in skin with the screen tests' manual clock: keys
// typed into the field, the password reveal, automatic capitals, requireText, forbidden
// keys across layout switches, Backspace at the start, the kind-2 dialog without hint,
// and select-all replaced by the first typed character; one dialog runs modally with
// touches queued through the host.
#include "tests/ui/ScreenFixture.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/TextInputDialog.h"
#include "ui/forms/MaskedTextEdit.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/widgets/Button.h"

#include <gtest/gtest.h>

namespace keyboardtest {

using ui::KeyboardTextInputDialog;
using ui::TextInputDialog;
namespace KeyKind = ui::KeyKind;

// The tests work the dialogs through touches: type() looks up a key for each character, tapKey()
// presses and releases at its centre, and the result is read back as the stored text or as the
// text on display. Key numbers belong to the layout shown at that moment, so they have to be
// looked up again after a switch. Time passes only when a test advances the clock, which makes the
// reveal and the hold exact to the millisecond.
class TextInputDialogTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so anything built there already finds the 480 x 800 screen.
        os::Screen::setSize(480, 800);
        ScreenFixture::SetUp();
        // The catalogue and the settings are shared by the whole process. Resetting them here, and
        // the catalogue again in TearDown, keeps one test's layouts and language from reaching the
        // next.
        ui::KeyboardLayoutCatalogue::instance().reset();
        ::Settings::instance().KbrdCurrentLang.set(0);
        ::Settings::instance().SystemLanguage.set(0x0409);
    }
    void TearDown() override
    {
        ui::KeyboardLayoutCatalogue::instance().reset();
        ScreenFixture::TearDown();
    }

    // These dialogs are not run modally, so they are built and laid out by hand. It must happen
    // before the first tap, which needs the place of the key.
    static void ready(TextInputDialog& dialog)
    {
        dialog.build();
        dialog.layout(480, 800);
    }
    static int32_t key(const TextInputDialog& dialog, int32_t kind, const char16_t* text = nullptr)
    {
        const ui::KeyboardLayout* layout = dialog.keyboard()->currentLayout();
        // Returns the first key of the kind whose text starts with the wanted character, in either
        // case, because shift may have turned the letters into capitals. Without a layout the loop
        // does not run and the result is -1.
        for (uint32_t i = 0; layout && i < layout->keyCount(); ++i)
            if (layout->key(i)->kind() == kind && (!text || lower(layout->key(i)->text().c_str()[0]) == lower(text[0])))
                return int32_t(i);
        return -1;
    }
    // Folds only A to Z, as in "Q" 81 to "q" 113; digits, punctuation and accented letters come
    // back unchanged.
    static char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
    // A touch on the key through the screen, as the window delivers it.
    static void tapKey(TextInputDialog& dialog, int32_t index)
    {
        // A key that was not found fails here and leaves only this helper. The calling test goes
        // on, and its later checks may fail as a result.
        ASSERT_GE(index, 0);
        const gfx::Point p = centreOf(dialog.keyboard()->keyRect(uint32_t(index)));
        dialog.onPointerDown(p.x, p.y);
        dialog.onPointerUp(p.x, p.y);
    }
    static void type(TextInputDialog& dialog, const char16_t* text)
    {
        // Passes the rest of the string, of which key() reads only the first character. The lookup
        // is repeated for each character because a tap can change the layout: in ". " the full
        // stop is found on the symbols layout, and the space then leaves it.
        for (const char16_t* c = text; *c; ++c)
            tapKey(dialog, key(dialog, KeyKind::character, c));
    }
    static std::u16string shown(const TextInputDialog& dialog)
    {
        const os::String s = dialog.field()->displayText();
        return std::u16string(s.c_str(), s.length());
    }
    static std::u16string textOf(const TextInputDialog& dialog)
    {
        const os::String s = dialog.text();
        return std::u16string(s.c_str(), s.length());
    }
};

TEST_F(TextInputDialogTest, PasswordShowsTheLastCharacterForOneSecond)
{
    TextInputDialog dialog(os::String(u"Password"), os::String(), false, 0, TextInputDialog::makeTextKeyboard, 0,
                           false);
    dialog.setPasswordMode(true);
    ready(dialog);
    type(dialog, u"ab");
    EXPECT_EQ(textOf(dialog), u"ab");
    EXPECT_EQ(shown(dialog), u"\u2022b");
    // The reveal lasts 1000 ms: at 999 the "b" is still readable, and one more millisecond turns
    // it into a bullet.
    app->clock.advance(999);
    EXPECT_EQ(shown(dialog), u"\u2022b");
    app->clock.advance(1);
    EXPECT_EQ(shown(dialog), u"\u2022\u2022");
    // Typed in the middle of the text: only bullets.
    dialog.field()->setCaret(1);
    type(dialog, u"c");
    EXPECT_EQ(textOf(dialog), u"acb");
    EXPECT_EQ(shown(dialog), u"\u2022\u2022\u2022");
    // The "c" went in between "a" and "b", and -1 shows that no reveal was started for it.
    EXPECT_EQ(dialog.field()->revealTimer(), -1);
}

TEST_F(TextInputDialogTest, AutomaticCapitals)
{
    KeyboardTextInputDialog dialog(os::String(u"Note"), os::String(), 0, 0x0409, false);
    ready(dialog);
    ui::MultiLayoutKeyboard* k = dialog.textKeyboard();
    EXPECT_TRUE(k->shift()) << "an empty text starts with a capital";
    // The key is found as "w" or "W" alike; the capital in the text comes from shift.
    type(dialog, u"w");
    EXPECT_EQ(textOf(dialog), u"W");
    EXPECT_FALSE(k->shift()) << "off after one character";
    // The punctuation is on the symbols layout; the space bar leaves it.
    type(dialog, u"e");
    tapKey(dialog, key(dialog, KeyKind::symbols));
    type(dialog, u". ");
    EXPECT_FALSE(k->isSymbols());
    EXPECT_TRUE(k->shift()) << "after a full stop and a space";
    type(dialog, u"a");
    tapKey(dialog, key(dialog, KeyKind::symbols));
    type(dialog, u", ");
    EXPECT_FALSE(k->shift()) << "not after a comma and a space";
    // Shift was on for the "W" at the start and for the "A" after the full stop and space, and off
    // for the "e".
    EXPECT_EQ(textOf(dialog), u"We. A, ");
    // Enter keys are off in a single-line dialog.
    EXPECT_FALSE(dialog.keyboard()->isKeyEnabled(uint32_t(key(dialog, KeyKind::enter))));
}

TEST_F(TextInputDialogTest, RequireTextWithBlanksHoldsOkButTheAcceptKeyCloses)
{
    KeyboardTextInputDialog dialog(os::String(u"Name"), os::String(u"  "), 0, 0x0409, false);
    dialog.setRequireText(true);
    ready(dialog);
    // Two blanks do not count as text. The "x" frees the button, and deleting it brings back the
    // two blanks and the block.
    EXPECT_TRUE(dialog.rightButton()->isDisabled());
    type(dialog, u"x");
    EXPECT_FALSE(dialog.rightButton()->isDisabled());
    tapKey(dialog, key(dialog, KeyKind::backspace));
    EXPECT_TRUE(dialog.rightButton()->isDisabled());
    tapKey(dialog, key(dialog, KeyKind::accept));
    EXPECT_TRUE(dialog.isClosed());
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::accepted);
}

TEST_F(TextInputDialogTest, ForbiddenKeysAreDisabledAgainAfterALayoutSwitch)
{
    KeyboardTextInputDialog dialog(os::String(u"File"), os::String(), 0, 0x0409, false);
    ready(dialog);
    // One forbidden character is on the letters and the other on the symbols, so the switch below
    // shows that the ban is applied to the keys of the new layout too. The "2" shows that its
    // neighbours stay usable.
    dialog.setForbiddenCharacters(os::String(u"Q1"));
    EXPECT_FALSE(dialog.keyboard()->isKeyEnabled(uint32_t(key(dialog, KeyKind::character, u"Q"))));
    tapKey(dialog, key(dialog, KeyKind::symbols));
    ASSERT_TRUE(dialog.textKeyboard()->isSymbols());
    EXPECT_FALSE(dialog.keyboard()->isKeyEnabled(uint32_t(key(dialog, KeyKind::character, u"1"))));
    EXPECT_TRUE(dialog.keyboard()->isKeyEnabled(uint32_t(key(dialog, KeyKind::character, u"2"))));
    tapKey(dialog, key(dialog, KeyKind::character, u"1"));
    EXPECT_EQ(textOf(dialog), u"");
}

TEST_F(TextInputDialogTest, BackspaceIsDisabledWithTheCaretAtTheStart)
{
    KeyboardTextInputDialog dialog(os::String(u"Name"), os::String(u"abc"), 0, 0x0409, false);
    ready(dialog);
    const uint32_t back = uint32_t(key(dialog, KeyKind::backspace));
    EXPECT_TRUE(dialog.keyboard()->isKeyEnabled(back));
    // A tap on the field at its start puts the caret before the text that follows.
    ui::MaskedTextEdit* field = dialog.field();
    const gfx::Rect r = field->getRect();
    dialog.onPointerDown(r.minX + 1, (r.minY + r.maxY) / 2);
    dialog.onPointerUp(r.minX + 1, (r.minY + r.maxY) / 2);
    // Unless the caret really is at 0, the checks below would say nothing about the start of the
    // text.
    ASSERT_EQ(field->selectionEnd(), 0u);
    // The field still holds "abc", so Backspace follows the position of the caret and not merely
    // whether there is text.
    EXPECT_FALSE(dialog.keyboard()->isKeyEnabled(back));
    tapKey(dialog, int32_t(back));
    EXPECT_EQ(textOf(dialog), u"abc");
}

TEST_F(TextInputDialogTest, Kind2DialogHasNoKeyHintAndSelectAllIsReplaced)
{
    ui::LayoutKindTextInputDialog digits(os::String(u"PIN"), os::String(u"42"), 4, true);
    ready(digits);
    EXPECT_FALSE(digits.keyboard()->showKeyHint());
    EXPECT_EQ(digits.keyboard()->currentLayout()->kind(), 2);
    // The "42" was selected as a whole, so the "7" replaces it instead of making "427". Of "8901"
    // only three more digits fit into the length of 4, and the last "1" is dropped.
    type(digits, u"7");
    EXPECT_EQ(textOf(digits), u"7");
    type(digits, u"8901");
    EXPECT_EQ(textOf(digits), u"7890") << "the maximum length holds";

    KeyboardTextInputDialog name(os::String(u"Name"), os::String(u"Home"), 0, 0x0409, true);
    ready(name);
    type(name, u"w");
    // The "w" replaces all of "Home" and comes out as a capital, like the first letter of an empty
    // text.
    EXPECT_EQ(textOf(name), u"W");
}

TEST_F(TextInputDialogTest, ALongTypingRunStopsAtTheMaximumLength)
{
    KeyboardTextInputDialog dialog(os::String(u"Name"), os::String(), 20, 0x0409, false);
    ready(dialog);
    // The notification goes straight to the dialog without touching a key, so the limit of 20 has
    // to hold in the handling of the notification itself.
    const ui::KeyNotification q(dialog.keyboard(), KeyKind::character, os::String(u"q"));
    for (int i = 0; i < 100000; ++i)
        dialog.onNotify(dialog.keyboard(), q);
    EXPECT_EQ(dialog.text().length(), 20u);
}

TEST_F(TextInputDialogTest, RunsModallyWithTouchesFromTheHost)
{
    KeyboardTextInputDialog dialog(os::String(u"Name"), os::String(), 0, 0x0409, false);
    dialog.layout(480, 800);
    // The touches are queued before the modal run starts, because runModal() returns only when the
    // dialog is done. Their points are worked out now, so the dialog must already be laid out and
    // the keys must not move during the run.
    for (const char16_t* c : {u"h", u"i"}) {
        const gfx::Point p = centreOf(dialog.keyboard()->keyRect(uint32_t(key(dialog, KeyKind::character, c))));
        host().touchDown(p.x, p.y);
        host().touchUp(p.x, p.y);
    }
    const gfx::Point ok = centreOf(dialog.keyboard()->keyRect(uint32_t(key(dialog, KeyKind::accept))));
    // Queued last, this touch on the accept key ends the modal run; without it nothing in the
    // queue would close the dialog.
    host().touchDown(ok.x, ok.y);
    host().touchUp(ok.x, ok.y);
    app->runModal(&dialog);
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::accepted);
    EXPECT_EQ(textOf(dialog), u"Hi");
}

}  // namespace keyboardtest

namespace keyboardtest {

// The screen's own hold: after 900 ms of the manual clock the held key opens its bubble,
// and the finger slid onto a cell types that one character.
TEST_F(TextInputDialogTest, HoldingAKeyOnTheScreenOpensItsAlternatives)
{
    TextInputDialog dialog(os::String(u"Name"), os::String(), false, 0, TextInputDialog::makeTextKeyboard, 0x0409,
                           false);
    ready(dialog);
    ui::Keyboard& k = *dialog.keyboard();
    const int32_t e = key(dialog, KeyKind::character, u"e");
    const gfx::Point p = centreOf(k.keyRect(uint32_t(e)));
    dialog.onPointerDown(p.x, p.y);
    // One millisecond short of the hold time the bubble must still be closed; the next millisecond
    // completes the 900.
    app->clock.advance(899);
    EXPECT_EQ(k.popup(), nullptr);
    app->clock.advance(1);
    ASSERT_NE(k.popup(), nullptr);
    EXPECT_EQ(k.popup()->alternatives().length(), 4u);
    // The point is kept in a variable because the bubble is gone after the release.
    const gfx::Point cell = centreOf(k.popup()->cellRect(2));
    dialog.onPointerMove(cell.x, cell.y, 1);
    EXPECT_EQ(k.popup()->selected(), 2);
    dialog.onPointerUp(cell.x, cell.y);
    EXPECT_EQ(k.popup(), nullptr);
    // Cell 2 types the character at index 2 of the key's alternatives. The expected text is read
    // from the key itself, so it does not depend on which accents the layout lists there.
    EXPECT_EQ(textOf(dialog), std::u16string(1, k.currentLayout()->key(uint32_t(e))->alternatives().c_str()[2]));
}

}  // namespace keyboardtest
