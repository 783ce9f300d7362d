// The edit's kept line starts against the edit layout measuring the whole text afresh:
// random edits of texts with line ends, blank lines, leading blanks and tabs, words longer
// than the box, right-to-left letters and surrogate pairs, the width changed between
// measures, a 0 inside the text. Then a multi-line edit typed into, key by key, painted
// against a fresh edit of the same text and caret painted once.
#include "gfx/Canvas.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayoutVariants.h"
#include "tests/ui/SkinFixture.h"
#include "ui/forms/EditLineStarts.h"
#include "ui/forms/TextEdit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace editlines {

// The length travels with the pointer, so a 0 inside the text is carried over instead of ending
// it.
os::String u16(const std::u16string& s) { return os::String(s.data(), uint32_t(s.size())); }

// Starts and size are compared separately, since equal line breaks alone would not show a wrong
// width or height.
struct Measured {
    std::vector<uint32_t> starts;
    Size size;
};

// The reference result: each call builds a new layout, so nothing from an earlier text or width
// can reach it.
Measured wholeText(const std::u16string& text, Font& font, int32_t width)
{
    EditTextLayout layout(0);
    os::Vector<uint32_t> starts;
    // The layout fills this vector through the pointer, so it must stay alive through measure; the
    // starts are copied out before both go away.
    layout.setLineStarts(&starts);
    Measured m;
    // The width to break at goes in through the size, and the same object is later compared as the
    // result.
    m.size = {width, 1};
    layout.measure(TextSpan{text.data(), text.data() + text.size()}, font, m.size, 0);
    m.starts.assign(starts.begin(), starts.end());
    return m;
}

// The result under test. The caller owns the line starts object and passes the same one again
// after each edit, which is what lets it reuse earlier work.
Measured kept(ui::EditLineStarts& lines, const std::u16string& text, Font& font, int32_t width)
{
    os::Vector<uint32_t> starts;
    Measured m;
    lines.measure(u16(text), font, width, starts, m.size);
    m.starts.assign(starts.begin(), starts.end());
    return m;
}

// Pieces the texts are made of: the layout treats each differently at a line's start or end.
const char16_t* const pieces[] = {u"route", u"north", u"a", u"Bridgestationavenuemainexitroute", u" ", u"  ",
                                  u"\t", u"\r\n", u"\n", u"\r\n\r\n", u"\r\n  ", u"-", u"Straße", u"شارع",
                                  u"\U0001F697", u"12", u"\r"};

// The divisor is taken from the array itself, so pieces can be added or removed without touching
// this line.
std::u16string randomPiece(std::mt19937& random)
{
    return pieces[random() % (sizeof pieces / sizeof pieces[0])];
}

class EditLineStartsTest : public BuiltInSkinFixture {
protected:
    Font& font() { return *SkinStyle::current()->font(10); }
};

// One kept object lives through the 40 edits of a round and must agree with a fresh measure after
// every one of them.
TEST_F(EditLineStartsTest, RandomEditsGiveTheWholeTextsLines)
{
    // A fixed seed makes every run repeat the same edits, so the round and step in a failure
    // message lead back to the same text.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        ui::EditLineStarts lines;
        std::u16string text;
        for (int i = 0; i < 60; ++i)
            text += randomPiece(random);
        int32_t width = 60 + int32_t(random() % 200);
        for (int step = 0; step < 40; ++step) {
            // Of ten kinds, 0 to 4 insert a piece, 5 to 7 erase, 8 changes only the width and 9
            // types a letter. An erase drawn for an empty text falls through to the letter.
            const uint32_t kind = random() % 10;
            const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            if (kind < 5) {
                text.insert(at, randomPiece(random));
            } else if (kind < 8 && !text.empty()) {
                // A position at the very end is pulled back by one, so something always goes: with
                // 10 units and position 10, unit 9 is erased. One to four units may also split a
                // surrogate pair or a \r\n.
                text.erase(std::min(at, text.size() - 1), 1 + random() % 4);
            } else if (kind == 8) {
                width = 1 + int32_t(random() % 300);
            } else {
                text.insert(at, 1, char16_t(u'a' + random() % 26));
            }
            const Measured expected = wholeText(text, font(), width);
            const Measured got = kept(lines, text, font(), width);
            // Stops at the first difference, because later steps would build on kept state that is
            // already wrong.
            ASSERT_EQ(got.starts, expected.starts) << "round " << round << " step " << step << " width " << width;
            ASSERT_EQ(got.size, expected.size) << "round " << round << " step " << step;
        }
    }
}

TEST_F(EditLineStartsTest, EdgeTextsGiveTheWholeTextsLines)
{
    // The text with a 0 inside is given its length, 8, because a string built from the pointer
    // alone would end after "ab".
    const std::u16string texts[] = {u"",
                                    u"\n",
                                    u"\nx",
                                    u"\n\nx",
                                    u"a\nb",
                                    u"a\r\n\r\n\r\nb",
                                    u"a\r\n",
                                    u"a\n ",
                                    u"  a\n  b\n\tc",
                                    std::u16string(u"ab\0cd\nef", 8),
                                    std::u16string(400, u'w') + u"\r\nxy",
                                    u"one two three four five six seven eight nine ten\r\neleven"};
    for (const std::u16string& text : texts) {
        ui::EditLineStarts lines;
        // The widths run through one kept object, so each new width meets paragraphs kept for the
        // previous one.
        for (int32_t width : {1, 40, 200}) {
            // Twice: measured fresh, then from the kept paragraphs.
            for (int pass = 0; pass < 2; ++pass) {
                const Measured expected = wholeText(text, font(), width);
                const Measured got = kept(lines, text, font(), width);
                EXPECT_EQ(got.starts, expected.starts) << "width " << width << " pass " << pass;
                EXPECT_EQ(got.size, expected.size) << "width " << width << " pass " << pass;
            }
        }
    }
}

// A multi-line edit typed into key by key draws what a fresh edit of the same text and caret
// draws.
TEST_F(EditLineStartsTest, TypedEditPaintsAsAFreshOne)
{
    // Eight phrases of 15 units and a line end make paragraphs of 122 units; the loop stops at
    // 1509, after twelve line ends.
    std::u16string text;
    for (int i = 0; text.size() < 1500; ++i)
        text += i % 9 == 8 ? u"\r\n" : u"station avenue ";
    ui::Control top(nullptr, 5);
    top.setBounds({0, 0}, {480, 800});
    // Both edits come from here, so they differ only in how their text came about.
    auto makeEdit = [&](const std::u16string& t) {
        auto* e = new ui::TextEdit(&top, cache, u16(t), ui::TextEdit::FillHeight, 0, true, 10, false,
                                   &namedImage(NamedImage::np_editbox));
        e->setBounds({0, 0}, {300, 400});
        e->setCaretAlways(true);
        return e;
    };
    ui::TextEdit* typed = makeEdit(text);
    // Five paragraphs take 610 units, so the caret starts 90 units into the sixth, with text and
    // line ends on both sides.
    typed->setCaret(700);
    os::Canvas typedCanvas(os::format32, 480, 800);
    os::Canvas freshCanvas(os::format32, 480, 800);
    std::mt19937 random(3);
    // The 120 keys are 7 deletions, 5 line ends and 108 letters or blanks; the two remainders
    // never meet in this range.
    for (int key = 0; key < 120; ++key) {
        if (key % 17 == 16)
            typed->deleteBack();
        else if (key % 23 == 22)
            typed->insertText(u16(u"\r\n"));
        else
            typed->insertChar(os::Char(random() % 3 == 0 ? u' ' : u'a' + random() % 26));
        typedCanvas.fill(0xFFFFFFFF);
        // Painted after every key, though only every tenth is compared, so the kept state passes
        // through each small change as it would on screen.
        typed->paint(typedCanvas);
        if (key % 10 != 9)
            continue;
        ui::TextEdit* fresh = makeEdit(std::u16string(typed->text().c_str(), typed->text().length()));
        fresh->setCaret(typed->selectionEnd());
        freshCanvas.fill(0xFFFFFFFF);
        fresh->paint(freshCanvas);
        // First line and caret are compared before the pixels, so a failure tells a scrolling or
        // caret difference from a drawing one.
        ASSERT_EQ(typed->firstLine(), fresh->firstLine()) << "key " << key;
        ASSERT_EQ(typed->caretOffset(), fresh->caretOffset()) << "key " << key;
        ASSERT_EQ(0, std::memcmp(typedCanvas.pixels(), freshCanvas.pixels(), size_t(480) * 800 * 4)) << "key " << key;
        delete fresh;
    }
}

}  // namespace editlines
