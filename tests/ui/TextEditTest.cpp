// The text edit on the built-in skin: editing at CR LF pairs and surrogate pairs, the
// maximum length, caret and selection clamping, taps and drags, keys only with the focus,
// notification 2 only when the text changed, password bullets and the hint, and the
// single-line edit scrolling sideways to keep the caret visible.
#include "gfx/Canvas.h"
#include "os/text/Locale.h"
#include "skin/text/Font.h"
#include "tests/skin/TextPeers.h"
#include "tests/ui/SkinFixture.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/TextEdit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace textedit {

using ui::ControlEvent;
using ui::TextEdit;

// The keyboard-bound edits take the focus; the base edit does not.
class FocusableEdit : public TextEdit {
public:
    using TextEdit::TextEdit;
    // Answers yes only when asked about itself and while enabled.
    bool acceptsFocus(const ui::Control* control) const override { return control == this && !isDisabled(); }
};

// Both conversions pass the length along, so a NUL inside a text neither cuts what reaches the
// edit nor hides what follows it in a comparison.
os::String u16(const std::u16string& s) { return os::String(s.data(), uint32_t(s.size())); }
std::u16string std16(const os::String& s) { return std::u16string(s.c_str(), s.length()); }

// Adds up the matches instead of stopping at the first, so a test expecting 1 also fails when one
// key reports the same change twice.
uint32_t notificationCount(const ControlEvent& event, uint32_t code)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < event.notifications.size(); ++i)
        n += event.notifications[i]->code == code;
    return n;
}

class TextEditTest : public BuiltInSkinFixture {
protected:
    // Points edit at the new control and leaves an earlier one alone, so a test that makes several
    // removes and deletes each before the next. The 10 is an index into the style's fonts, the
    // place where the HarfBuzz test passes the index it has searched for.
    FocusableEdit* make(const std::u16string& text, uint32_t mode = TextEdit::SingleLine, int32_t lines = 0,
                        bool selection = true, int32_t width = 300)
    {
        top.setBounds({0, 0}, {480, 800});
        edit = new FocusableEdit(&top, cache, u16(text), mode, lines, selection, 10, true,
                                 &namedImage(NamedImage::np_editbox));
        // Only the place and width are chosen here; the height is the one the edit already has.
        // Tests that need another height set the bounds again afterwards.
        edit->setBounds({0, 100}, {width, edit->height()});
        edit->layout();
        return edit;
    }
    // The edit is registered with the top control before the focus is asked for. A failed
    // assertion returns from this helper only, and the test goes on.
    void focus()
    {
        top.registerFocusable(edit);
        ASSERT_TRUE(top.setFocus(edit));
        ASSERT_TRUE(edit->isFocused());
    }
    // Sends a printable key; answers the notifications 2 it brought.
    uint32_t type(char16_t c)
    {
        // The key goes straight to the edit and not through the top control, so whether it is
        // typed without the focus is decided by the edit itself.
        ControlEvent e(ControlEvent::Key);
        e.key = c;
        edit->onKey(e);
        return notificationCount(e, TextEdit::textChangedNotification);
    }
    uint32_t back()
    {
        ControlEvent e(ControlEvent::CommandKey);
        // The command stands in the high byte and the low byte stays 0.
        e.command = uint16_t(TextEdit::backCommand << 8);
        edit->onCommandKey(e);
        return notificationCount(e, TextEdit::textChangedNotification);
    }
    // The picture is thrown away; tests call this to have the edit painted before they read
    // firstCharacter or firstLine.
    void paint()
    {
        os::Canvas canvas(os::format32, 480, 800);
        edit->paint(canvas);
    }
    // The middle of character index in the first line of the edit's text as drawn from 0.
    gfx::Point middleOf(uint32_t index)
    {
        // Measures the text as displayed, so a password would be measured by its bullets. The
        // index must be below the displayed length, and the result holds only for left-aligned
        // text that has not scrolled. With the content starting at 8, a character at 30 with an
        // advance of 9 gives 8 + 30 + 4 = 42.
        Font* f = edit->font();
        const os::String shown = edit->displayText();
        std::unique_ptr<CharPosition[]> p(new CharPosition[shown.length()]);
        f->charPositions(shown.c_str(), shown.c_str(), shown.length(), p.get());
        gfx::Rect r = edit->getRect();
        edit->box().applyPadding(r, 0);
        return {r.minX + p[index].x + p[index].advance / 2, r.minY + 2};
    }

    ui::Control top{nullptr, 5};
    FocusableEdit* edit = nullptr;
};

TEST_F(TextEditTest, EditingKeepsPairsWhole)
{
    // The caret is signed and 64 bits wide like the argument of setCaret, while the expected one
    // is a position that exists in the text.
    struct Case {
        const char* name;
        std::u16string text;
        int64_t caret;
        std::u16string after;
        uint32_t caretAfter;
    };
    // In the last two cases the deleted x was all that kept two halves apart. The caret would stay
    // at 1, now inside the new pair, so it moves on to 0. In the middle of text, deleting from 4
    // takes CR and LF together and leaves the caret at 2.
    const Case cases[] = {
        {"CR LF goes as one", u"a\r\n", 3, u"a", 1},
        {"CR only", u"a\r", 2, u"a", 1},
        {"LF only", u"a\n", 2, u"a", 1},
        {"surrogate pair goes as one", u"x\U0001F600", 3, u"x", 1},
        {"lone high surrogate", u"x\xD83D", 2, u"x", 1},
        {"lone low surrogate", u"x\xDE00", 2, u"x", 1},
        {"middle of text", u"ab\r\ncd", 4, u"abcd", 2},
        {"neighbours join into a pair", u"\xD83Dx\xDE00", 2, u"\U0001F600", 0},
        {"CR and LF join", u"\rx\n", 2, u"\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.text);
        edit->setCaret(c.caret);
        EXPECT_TRUE(edit->deleteBack());
        EXPECT_EQ(std16(edit->text()), c.after);
        EXPECT_EQ(edit->selectionStart(), c.caretAfter);
        EXPECT_EQ(edit->selectionEnd(), c.caretAfter);
        // The edit is taken out of its parent before it is deleted, so the parent keeps no pointer
        // to freed memory when the next case adds its own.
        top.removeChild(&top, edit);
        delete edit;
    }
}

TEST_F(TextEditTest, CaretMovesPastPairsInItsDirection)
{
    make(u"a\r\nb\U0001F600c");  // a CR LF b hi lo c: length 7
    struct Case {
        int64_t from, to;
        uint32_t lands;
    };
    // Positions 2 and 5 lie inside pairs. The same target lands on different sides depending on
    // where the caret came from: 2 becomes 3 when coming from 0, but 1 when coming from 7.
    const Case cases[] = {
        {0, 2, 3},   // forward between CR and LF: after the LF
        {7, 2, 1},   // back: before the CR
        {0, 5, 6},   // forward into the surrogate pair
        {7, 5, 4},   // back out of it
        {3, -5, 0},  // clamped
        {3, 17, 7},
        {3, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // This first call only sets the place from which the direction of the second is judged.
        edit->setCaret(c.from);
        edit->setCaret(c.to);
        EXPECT_EQ(edit->selectionStart(), c.lands);
        EXPECT_EQ(edit->selectionEnd(), c.lands);
    }
    // A selection end inside a pair moves back; one outside the text is ignored.
    edit->setSelection(2, 5);
    // Unlike a caret move this has no direction: 2 lies between CR and LF and falls back to 1, 5
    // lies between the surrogates and falls back to 4.
    EXPECT_EQ(edit->selectionStart(), 1u);
    EXPECT_EQ(edit->selectionEnd(), 4u);
    edit->setSelection(-1, 100);
    EXPECT_EQ(edit->selectionStart(), 1u);
    EXPECT_EQ(edit->selectionEnd(), 4u);
    // Reversed: replaced in order.
    edit->setSelection(7, 3);
    // The reversed ends 7 and 3 stand for the units 3 to 6, which Z replaces; the caret ends at 3
    // + 1 = 4.
    EXPECT_TRUE(edit->insertChar(u'Z'));
    EXPECT_EQ(std16(edit->text()), u"a\r\nZ");
    EXPECT_EQ(edit->selectionEnd(), 4u);
}

TEST_F(TextEditTest, KeysEditOnlyWithTheFocusAndReportOnlyChanges)
{
    make(u"ab");
    EXPECT_EQ(type(u'c'), 0u);
    EXPECT_EQ(std16(edit->text()), u"ab");
    focus();
    EXPECT_EQ(type(u'c'), 1u);
    EXPECT_EQ(type(u'\x1F'), 0u);  // control characters are not typed
    EXPECT_EQ(std16(edit->text()), u"abc");

    edit->setMaximumLength(3);
    EXPECT_EQ(type(u'd'), 0u);
    EXPECT_EQ(std16(edit->text()), u"abc");
    // A selection makes room.
    edit->setSelection(1, 3);
    // Taking out b and c leaves one character, so the d fits under the limit of 3.
    EXPECT_EQ(type(u'd'), 1u);
    EXPECT_EQ(std16(edit->text()), u"ad");
    // The pair counts as one character.
    edit->setCaret(2);
    EXPECT_TRUE(edit->insertText(u16(u"\U0001F600")));
    EXPECT_EQ(std16(edit->text()), u"ad\U0001F600");
    // The text now has four code units but three characters, so the limit is reached and the e is
    // refused.
    EXPECT_FALSE(edit->insertChar(u'e'));

    edit->setCaret(0);
    // With nothing before the caret the key changes nothing and therefore reports nothing.
    EXPECT_EQ(back(), 0u);
    EXPECT_EQ(std16(edit->text()), u"ad\U0001F600");
    EXPECT_EQ(edit->selectionEnd(), 0u);
    edit->setCaret(100);
    // The caret was clamped from 100 to the end at 4, so one key takes the whole pair and reports
    // one change.
    EXPECT_EQ(back(), 1u);
    EXPECT_EQ(std16(edit->text()), u"ad");
    // Back on an empty text goes on to the parent.
    edit->setText(os::String());
    ControlEvent e(ControlEvent::CommandKey);
    e.command = uint16_t(TextEdit::backCommand << 8);
    edit->onCommandKey(e);
    EXPECT_EQ(e.handled, 0);

    // 0 and -1 are unlimited; insertText stops at a NUL.
    for (int32_t limit : {0, -1}) {
        edit->setMaximumLength(limit);
        edit->setText(os::String());
        // The explicit length of 4 is what carries the NUL and the z into the string; built from
        // the literal alone it would already end after the y.
        EXPECT_TRUE(edit->insertText(u16(std::u16string(u"xy\0z", 4))));
        EXPECT_EQ(std16(edit->text()), u"xy");
    }
}

TEST_F(TextEditTest, TheBaseEditRefusesTheFocus)
{
    top.setBounds({0, 0}, {480, 800});
    auto* plain = new TextEdit(&top, cache, os::String(u"x"), 0, 0, true, 10, false, nullptr);
    // It is registered just as focus() does for the other edit, so the refusal comes from the base
    // class and not from a missing registration.
    top.registerFocusable(plain);
    EXPECT_FALSE(top.setFocus(plain));
}

TEST_F(TextEditTest, TapsPlaceTheCaretAfterTheCharacterAndSmallDragsSelectNothing)
{
    make(u"Kestrel road");
    // The indices run from the first character to the last, 11 in a text of 12. A tap on the
    // middle of character 3 puts the caret at 4.
    for (uint32_t i : {0u, 3u, 7u, 11u}) {
        ControlEvent press(ControlEvent::Press, middleOf(i));
        press.hasPoint = 1;
        edit->onPress(press);
        EXPECT_EQ(edit->selectionEnd(), i + 1) << i;
        ControlEvent click(ControlEvent::Click, middleOf(i));
        edit->onClick(click);
        EXPECT_EQ(notificationCount(click, TextEdit::tappedNotification), 1u);
    }
    // Left of the text: the line's start.
    ControlEvent left(ControlEvent::Press, gfx::Point{1, 110});
    left.hasPoint = 1;
    edit->onPress(left);
    EXPECT_EQ(edit->selectionEnd(), 0u);

    const gfx::Point p = middleOf(2);
    ControlEvent press(ControlEvent::Press, p);
    press.hasPoint = 1;
    edit->onPress(press);
    // With a threshold of 0 the small move below would be no move at all and would show nothing.
    ASSERT_GT(edit->dragThreshold(), 0);
    ControlEvent small(ControlEvent::Move, p);
    // Moves by exactly the threshold, the largest distance that still counts as a tap.
    small.currentPoint = {p.x + edit->dragThreshold(), p.y};
    edit->onMove(small);
    EXPECT_FALSE(edit->isDragging());
    EXPECT_EQ(edit->selectionStart(), edit->selectionEnd());
    ControlEvent far(ControlEvent::Move, p);
    far.currentPoint = middleOf(8);
    edit->onMove(far);
    EXPECT_TRUE(edit->isDragging());
    // The press on character 2 set the caret to 3 and the drag has reached 9. While the finger is
    // down the start holds the moving end; the release puts the ends in order as 3 and 9.
    EXPECT_EQ(edit->selectionStart(), 9u);
    ControlEvent release(ControlEvent::Release, far.currentPoint);
    edit->onRelease(release);
    EXPECT_EQ(edit->selectionStart(), 3u);
    EXPECT_EQ(edit->selectionEnd(), 9u);
}

TEST_F(TextEditTest, WithoutSelectionADragOnlyMovesTheCaret)
{
    make(u"Kestrel road", TextEdit::SingleLine, 0, false);
    const gfx::Point p = middleOf(1);
    ControlEvent press(ControlEvent::Press, p);
    press.hasPoint = 1;
    edit->onPress(press);
    ControlEvent far(ControlEvent::Move, p);
    far.currentPoint = middleOf(6);
    edit->onMove(far);
    // The press had left the caret at 2; both ends follow the finger to 7, so no range opens
    // between them.
    EXPECT_EQ(edit->selectionStart(), 7u);
    EXPECT_EQ(edit->selectionEnd(), 7u);
}

TEST_F(TextEditTest, PasswordBulletsAndTheHint)
{
    make(u"abc");
    edit->setPassword(true);
    EXPECT_EQ(std16(edit->displayText()), u"\u2022\u2022\u2022");
    edit->setText(u16(u"a\U0001F600"));
    // Bullets count characters and not code units: three units give two bullets, so positions in
    // the displayed text and in the text itself can differ.
    EXPECT_EQ(std16(edit->displayText()), u"\u2022\u2022");
    // The hint is drawn only while the text is empty.
    edit->setHint(os::String(u"Street"));
    // One picture each for bullets without the hint, the hint alone, and neither. The edit's state
    // is changed between the paints, so their order matters.
    os::Canvas withText(os::format32, 480, 800), empty(os::format32, 480, 800), plain(os::format32, 480, 800);
    edit->paint(withText);
    edit->setText(os::String());
    EXPECT_EQ(std16(edit->displayText()), u"");
    edit->paint(empty);
    edit->setHint(os::String());
    edit->paint(plain);
    // Looks only at rows 100 to 159 and columns 0 to 299, the area where make() placed the edit.
    auto differ = [](const os::Canvas& a, const os::Canvas& b) {
        for (int32_t y = 100; y < 160; ++y)
            for (int32_t x = 0; x < 300; ++x)
                if (a.row(y)[x] != b.row(y)[x])
                    return true;
        return false;
    };
    EXPECT_TRUE(differ(empty, plain));
    EXPECT_TRUE(differ(withText, empty));
}

TEST_F(TextEditTest, ALeftAlignedBoxDrawsItsTextFromTheLeftWithTheCaretAtItsEnd)
{
    // The edit box aligns its text left: the letters begin at the content's left edge, and
    // the caret after the last letter stands right beside it, not left of a centred text.
    top.setBounds({0, 0}, {480, 800});
    auto* plain = new TextEdit(&top, cache, os::String(u"Hele"), TextEdit::SingleLine, 0, true, 10, false,
                               &namedImage(NamedImage::np_editbox));
    plain->setBounds({0, 100}, {300, plain->height()});
    plain->layout();
    plain->setCaret(4);
    // The pixel bounds below hold only for left-aligned text, so a skin whose edit box is aligned
    // otherwise stops the test here.
    ASSERT_EQ(plain->box().alignment & (SkinBox::AlignCentreX | SkinBox::AlignRight), 0u);
    gfx::Rect content = plain->getRect();
    plain->box().applyPadding(content, 0);
    // The base edit takes no focus, so setCaretAlways is what brings the caret into the second
    // picture. The columns count from the content's left edge, as caretOffset does.
    const auto paintInk = [&](bool caret) {
        plain->setCaretAlways(caret);
        os::Canvas canvas(os::format32, 480, 800);
        plain->paint(canvas);
        // The columns of the content that hold dark ink (the text colour on the light box).
        std::vector<bool> ink(size_t(content.maxX - content.minX), false);
        for (int32_t y = content.minY; y < content.maxY; ++y)
            for (int32_t x = content.minX; x < content.maxX; ++x) {
                const uint32_t p = canvas.row(y)[x];
                // Dark means that the three channels average below 110: 0x646464 sums to 300 and
                // counts, 0x787878 sums to 360 and does not.
                if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 110)
                    ink[size_t(x - content.minX)] = true;
            }
        return ink;
    };
    const std::vector<bool> text = paintInk(false);
    const std::vector<bool> withCaret = paintInk(true);
    int32_t first = -1, last = -1, caret = -1;
    for (size_t x = 0; x < text.size(); ++x) {
        // A column that is dark without the caret belongs to the text. The caret is the first
        // column dark only in the second picture.
        if (text[x]) {
            if (first < 0)
                first = int32_t(x);
            last = int32_t(x);
        } else if (withCaret[x] && caret < 0) {
            caret = int32_t(x);
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 3) << "the text begins " << first << " pixels into the content";
    ASSERT_GE(caret, 0) << "no caret drawn";
    EXPECT_EQ(caret, plain->caretOffset());
    // Together with the next check this allows the caret from one column before the last ink to
    // three after it: for a last column of 40, from 39 to 43.
    EXPECT_GT(caret, last - 2);
    EXPECT_LE(caret, last + 3) << "the caret stands " << caret - last << " pixels after the text";
}

TEST_F(TextEditTest, SingleLineScrollsSidewaysOneCharacterAtATime)
{
    make(u"", TextEdit::SingleLine, 0, true, 120);
    focus();
    uint32_t previous = 0;
    for (int i = 0; i < 40; ++i) {
        type(u'n');  // one width: each key scrolls by at most one character
        // Painted after each key, so that firstCharacter is compared one key at a time and a jump
        // of two characters cannot hide among several keys.
        paint();
        const uint32_t first = edit->firstCharacter();
        EXPECT_LE(first, previous + 1) << i;
        EXPECT_GE(first, previous);
        previous = first;
    }
    // Makes sure the text really scrolled; the checks in the loop would also pass for an edit that
    // stayed at 0.
    ASSERT_GT(previous, 5u);
    // The caret's x stays inside the content.
    gfx::Rect r = edit->getRect();
    edit->box().applyPadding(r, 0);
    EXPECT_LE(edit->caretOffset(), r.maxX - r.minX);
    // Back before the first character: one character before the caret.
    edit->setCaret(3);
    paint();
    EXPECT_EQ(edit->firstCharacter(), 2u);
    edit->setCaret(0);
    paint();
    // At 0 there is no character before the caret to keep in view.
    EXPECT_EQ(edit->firstCharacter(), 0u);
}

TEST_F(TextEditTest, MultiLineKeepsTheCaretLineVisible)
{
    make(u"", TextEdit::FixedLines, 3, true, 300);
    std::u16string text;
    for (int i = 0; i < 20; ++i)
        text += u"line\r\n";
    // The test counts on the caret standing at the end after setText. Twenty line breaks put it
    // far below the three lines shown, so the first line has to pass 10.
    edit->setText(u16(text));
    paint();
    EXPECT_GT(edit->firstLine(), 10u);
    edit->setCaret(0);
    paint();
    EXPECT_EQ(edit->firstLine(), 0u);
}

TEST_F(TextEditTest, BadInputNeverSplitsOrCrashes)
{
    std::u16string big(100000, u'w');
    // Sets a lone LF at even and a lone CR at odd multiples of 97: LF at 0, CR at 97, LF at 194.
    // None are neighbours, so no CR LF pair arises.
    for (int i = 0; i < 100000; i += 97)
        big[i] = i % 2 ? u'\r' : u'\n';
    big[50] = 0;
    big[51] = 0xD800;
    make(big, TextEdit::FillHeight);
    edit->setBounds({0, 0}, {480, 400});
    paint();
    edit->setCaret(-5);
    // Both ends lie outside the text, so the call is ignored and the caret stays at 0, where the
    // -5 before it was clamped.
    edit->setSelection(100010, -3);
    edit->setPassword(true);
    paint();
    EXPECT_EQ(edit->selectionEnd(), 0u);
    edit->setCaret(52);  // after the lone surrogate: it goes alone
    EXPECT_TRUE(edit->deleteBack());
    EXPECT_EQ(edit->text().length(), 99999u);
    // The unit after the removed surrogate has moved from 52 to 51. The NUL at 50 is still in the
    // text, and the length counts past it.
    EXPECT_EQ(edit->text().c_str()[51], u'w');
    EXPECT_LE(edit->positionFromPoint({10, 10}), edit->text().length());
    EXPECT_LE(edit->positionFromPoint({-100000, 900000}), edit->text().length());
}

// 10 Latin, 10 Cyrillic and 10 Arabic lines made from words.
std::vector<std::string> caretTexts()
{
    const std::vector<std::vector<std::string>> scripts = {
        {"Main", "Street", "Hauptstraße", "Avenue", "de", "la", "République", "Station", "North", "Bridge"},
        {"Улица", "Ленина", "проспект", "Мира", "площадь", "Победы", "шоссе", "Северное", "мост", "вокзал"},
        {"شارع", "الملك", "فهد", "طريق", "المطار", "ميدان", "التحرير", "جسر", "الشمال", "محطة"},
    };
    std::vector<std::string> texts;
    for (const auto& words : scripts)
        for (int i = 0; i < 10; ++i) {
            std::string text;
            // Line i gets one to three words, taken at (3i + 7w) mod 10. For i = 2 these are 6, 3
            // and 0, in Latin "République Avenue Main". As 3 and 10 share no factor, the ten lines
            // of a script begin with ten different words.
            for (int w = 0; w < 1 + i % 3; ++w)
                text += (w ? " " : "") + words[(i * 3 + w * 7) % words.size()];
            texts.push_back(text);
        }
    return texts;
}

TEST_F(TextEditTest, TapsAndCaretsAgreeWithHarfBuzzClusterAdvances)
{
    // The texts go one per line to a script that answers one line for each, with one number per
    // code unit: the caret's x after that unit. Every tap is then checked twice, by the position
    // it selects and by where the caret is drawn.
    const std::vector<std::string> texts = caretTexts();
    std::string list;
    for (const std::string& t : texts)
        list += t + "\n";
    const std::string path = root.native("caret-texts.txt");
    std::ofstream(path, std::ios::binary) << list;
    // A regular smoothed face of the style.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // 0 stands for none found, so the search begins at 1 and stops at the first face that fits.
    uint32_t index = 0;
    for (uint32_t i = 1; i < style->fontCount() && index == 0; ++i) {
        Font* f = style->font(i);
        if (f && !f->isBold() && f->smoothing() && f->pixelSize() >= 12)
            index = i;
    }
    ASSERT_NE(index, 0u);
    Font& font = *style->font(index);
    const std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR
                                "/tests/ui/peers/hb_caret.py' '" + textpeers::dejaVu + "' " +
                                std::to_string(font.pixelSize()) + " '" + path + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    // A line of more than 4095 bytes would arrive in two pieces, and the count check below would
    // then fail.
    while (fgets(buffer, sizeof buffer, pipe))
        lines.push_back(buffer);
    ASSERT_EQ(pclose(pipe), 0) << command;
    ASSERT_EQ(lines.size(), texts.size());

    top.setBounds({0, 0}, {480, 800});
    os::Locale& locale = *os::Locale::instance();
    for (size_t t = 0; t < texts.size(); ++t) {
        // caretTexts gives ten lines per script with the Arabic ones last, so they begin at 20; a
        // change of that order has to be followed here.
        const bool arabic = t >= 20;
        locale.setLanguage(arabic ? 1025 : 1033);
        const std::u16string text = textpeers::fromUtf8(texts[t]);
        SCOPED_TRACE(texts[t]);
        std::vector<double> sums;
        std::istringstream in(lines[t]);
        for (double v; in >> v;)
            sums.push_back(v);
        ASSERT_EQ(sums.size(), text.size());
        auto* e = new FocusableEdit(&top, cache, u16(text), TextEdit::SingleLine, 0, true, index, false,
                                    &namedImage(NamedImage::np_editbox));
        e->setBounds({0, 100}, {480, e->height()});
        e->layout();
        gfx::Rect content = e->getRect();
        e->box().applyPadding(content, 0);
        std::unique_ptr<CharPosition[]> p(new CharPosition[text.size()]);
        font.charPositions(reinterpret_cast<const os::Char*>(text.data()), reinterpret_cast<const os::Char*>(text.data()),
                           uint32_t(text.size()), p.get());
        // Takes the largest right edge and not that of the last character, since in a
        // right-to-left line the last character is not the rightmost.
        int32_t lineWidth = 0;
        for (size_t i = 0; i < text.size(); ++i)
            lineWidth = std::max(lineWidth, p[i].x + p[i].advance);
        for (size_t i = 0; i < text.size(); ++i) {
            // A character with an advance of 0 or 1 has no middle of its own: half of 1 is 0, the
            // character's left edge, where a tap could as well mean its neighbour.
            if (p[i].advance <= 1)
                continue;
            const int32_t middle = p[i].x + p[i].advance / 2;
            // An Arabic line ends at the content's right edge, so its left edge is maxX less the
            // line width: 460 - 100 + 25 = 385. A Latin line simply starts at minX.
            const int32_t x = arabic ? content.maxX - lineWidth + middle : content.minX + middle;
            ControlEvent press(ControlEvent::Press, gfx::Point{x, content.minY + 2});
            press.hasPoint = 1;
            e->onPress(press);
            // Stops here on a wrong position, because the offset below is compared with the sum
            // for exactly this character.
            ASSERT_EQ(e->selectionEnd(), i + 1) << "character " << i;
            os::Canvas canvas(os::format32, 480, 800);
            e->paint(canvas);
            // The sums are fractions and the caret stands on a whole pixel, hence the tolerance of
            // one.
            EXPECT_NEAR(e->caretOffset(), sums[i], 1.0) << "character " << i;
        }
        ui::Control::removeChild(&top, e);
        delete e;
    }
    // The locale is shared by the whole process, so the Arabic of the last ten texts must not stay
    // set for later tests.
    locale.setLanguage(1033);
}

}  // namespace textedit
