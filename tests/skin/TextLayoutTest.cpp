/*
 * Checks how texts are broken into lines, placed and painted by TextLayout, by the plain and
 * outlined painters and by the label text code. Expected sizes are built from the font's own line
 * height and measured widths, so few numbers are tied to the font. Line breaks are read from a
 * layout that records each line before drawing it; painting is checked by drawing the expected
 * result straight through the Font and comparing pixels. The label tests also need a current
 * style, which their fixture loads before the first of them and releases after the last.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/LabelText.h"
#include "skin/text/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layouttest {

using textfixture::dejaVu;

constexpr uint32_t black = 0xFF000000;

// The span only points into the string, so the string must outlive each use of the span.
TextSpan spanOf(const std::u16string& text)
{
    return {text.data(), text.data() + text.size()};
}

struct DrawnLine {
    int32_t x, y, right;
    std::u16string text;
};

// A TextLayout that records the lines it draws.
class RecordingLayout : public TextLayout {
public:
    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override
    {
        // Recorded before the base class draws, so a line is listed even when nothing of it
        // reaches the canvas. The text is copied, as the pointers need not outlast the call.
        lines.push_back({x, y, right, std::u16string(lineBegin, lineEnd)});
        TextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin, lineEnd,
                                   flags);
    }
    std::vector<DrawnLine> lines;
};

int32_t widthOf(Font& font, const std::u16string& text)
{
    return font.measureText(text.data(), uint32_t(text.size()), true).width;
}

// The painter writes its result over the box it is given. The box is a copy here, so a painter
// that leaves it alone gives back the size passed in.
Size measured(TextPainter& painter, Font& font, const std::u16string& text, Size box, uint32_t flags = 0)
{
    painter.measure(spanOf(text), font, box, flags);
    return box;
}

TEST(TextLayoutTest, LineEndsAndEmptyLines)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    struct Case {
        std::u16string text;
        int32_t lines;
    };
    // An empty line between two CR LF pairs is kept and makes 3 lines, but two LFs in a row end
    // just one line and make 2. A text of nothing but line ends is still one line high.
    const Case cases[] = {
        {u"abc\r\n\r\ndef", 3},
        {u"abc\n\ndef", 2},
        {u"\r\nabc", 2},
        {u"abc\rdef", 2},
        {u"\r", 1},
        {u"\n\n\n", 1},
        {u"abc", 1},
    };
    for (const Case& c : cases) {
        TextLayout layout;
        EXPECT_EQ(measured(layout, font, c.text, {400, 400}).height, c.lines * L) << textpeers::toUtf8(c.text);
    }
    TextLayout layout;
    EXPECT_EQ(measured(layout, font, u"", {400, 400}), (Size{0, 0}));
    // Built from a count and a character, as a plain literal would end at the zero. A text that
    // starts with a zero measures like an empty one.
    EXPECT_EQ(measured(layout, font, std::u16string(1, u'\0') + u"abc", {400, 400}), (Size{0, 0}));
}

TEST(TextLayoutTest, BreaksBeforeTheWordThatDoesNotFit)
{
    Font& font = dejaVu(13);
    std::u16string text = u"hello world";
    RecordingLayout layout;
    auto canvas = textfixture::whiteCanvas(200, 100);
    // One pixel too narrow for the w, so the break has to go back to the blank. That blank stays
    // at the end of the first line.
    int32_t W = widthOf(font, u"hello w") - 1;
    layout.draw(*canvas, {0, 0, W, 100}, font, black, 0, 0, spanOf(text), 0);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].text, u"hello ");
    EXPECT_EQ(layout.lines[1].text, u"world");
    EXPECT_EQ(layout.lines[1].y, font.lineHeight());
    // Measured, the width is the widest a line got while characters were added.
    Size size = measured(layout, font, text, {W, 100});
    EXPECT_EQ(size.width, widthOf(font, u"hello "));
    EXPECT_EQ(size.height, 2 * font.lineHeight());
}

TEST(TextLayoutTest, WordsWithoutBreaksAreCutAndBoxesGiveOneCharacterPerLine)
{
    Font& font = dejaVu(13);
    // Without a vowel or a blank there is no place to break, so the word is cut at the first
    // letter that overflows.
    std::u16string word = u"bcdfghjklm";
    RecordingLayout layout;
    auto canvas = textfixture::whiteCanvas(300, 300);
    layout.draw(*canvas, {0, 0, widthOf(font, u"bcdf") + 1, 300}, font, black, 0, 0, spanOf(word), 0);
    ASSERT_GE(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines[0].text, u"bcdf");
    // Only the first letter is checked, since how many follow it on this line depends on the
    // widths of the glyphs.
    EXPECT_EQ(layout.lines[1].text.substr(0, 1), u"g");
    // Measuring in 0 x 0 lays out in 1 x 1: a line per character.
    TextLayout plain;
    Size size = measured(plain, font, u"abc", {0, 0});
    EXPECT_EQ(size.height, 3 * font.lineHeight());
    EXPECT_EQ(size.width, std::max({widthOf(font, u"a"), widthOf(font, u"b"), widthOf(font, u"c")}));
    // A line whose single character is wider than its box draws nothing but takes a line.
    RecordingLayout narrow;
    auto small = textfixture::whiteCanvas(50, 100);
    narrow.draw(*small, {0, 0, 3, 100}, font, black, 0, 0, spanOf(u"WW"), 0);
    EXPECT_EQ(narrow.lines.size(), 2u);
    // The second line still starts one line height down, although the first drew nothing.
    EXPECT_EQ(narrow.lines[1].y, font.lineHeight());
    EXPECT_EQ(textfixture::inkColumns(*small).first, -1);
}

TEST(TextLayoutTest, SyllablesBreakBeforeTheConsonantOfAVowel)
{
    Font& font = dejaVu(13);
    RecordingLayout layout;
    auto canvas = textfixture::whiteCanvas(300, 300);
    std::u16string text = u"abandon";
    // "aband" fits: the break goes before the d, which moves on with its vowel.
    layout.draw(*canvas, {0, 0, widthOf(font, u"aband") + 1, 300}, font, black, 0, 0, spanOf(text), 0);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].text, u"aban");
    EXPECT_EQ(layout.lines[1].text, u"don");
    // A vowel two letters into the line is no break: the line is cut where it overflows.
    RecordingLayout early;
    early.draw(*canvas, {0, 0, widthOf(font, u"aban") + 1, 300}, font, black, 0, 0, spanOf(text), 0);
    ASSERT_EQ(early.lines.size(), 2u);
    EXPECT_EQ(early.lines[0].text, u"aban");
    EXPECT_EQ(early.lines[1].text, u"don");
}

TEST(TextLayoutTest, IndentBesideTheFirstLines)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    RecordingLayout layout;
    // The indent is 40 wide and two lines high. Lines at 0 and L start beside it and move from 10
    // to 50; the line at 2 * L starts just below it and stays at 10.
    layout.setIndent({40, 2 * L});
    layout.setIndentMode(TextLayout::indentFirstLines | TextLayout::indentLeft);
    auto canvas = textfixture::whiteCanvas(300, 300);
    std::u16string text = u"one\ntwo\nthree\nfour";
    layout.draw(*canvas, {10, 0, 200, 300}, font, black, 0, 0, spanOf(text), 0);
    ASSERT_EQ(layout.lines.size(), 4u);
    EXPECT_EQ(layout.lines[0].x, 50);
    EXPECT_EQ(layout.lines[1].x, 50);
    EXPECT_EQ(layout.lines[2].x, 10);
    // A left indent moves only the left side; the right edge stays that of the box.
    EXPECT_EQ(layout.lines[3].right, 200);
}

TEST(TextLayoutTest, IndentBesideTheLastLinesAfterTheBudget)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    std::u16string text;
    for (int i = 0; i < 30; ++i)
        text += u"ab cd ";
    int32_t tw = widthOf(font, text);
    const int32_t W = 200, indentWidth = 50;
    // Two lines beside the picture in a box of 8 lines: budget = tw - (W - 50) x 2.
    int64_t budget = tw - int64_t(W - indentWidth) * 2;
    RecordingLayout layout;
    // One pixel short of two lines still counts as two lines beside the picture.
    layout.setIndent({indentWidth, 2 * L - 1});
    layout.setIndentMode(TextLayout::indentLastLines | TextLayout::indentRight);
    auto canvas = textfixture::whiteCanvas(300, 300);
    // Dereferencing the temporary pointer gives a Rect that can be modified and lives until the
    // call returns.
    layout.layOut(*canvas, *std::make_unique<gfx::Rect>(gfx::Rect{0, 0, W, 8 * L}), font, black, 0, 0, spanOf(text),
                  false, 0);
    ASSERT_GT(layout.lines.size(), 3u);
    // Full-width lines while the text laid out before them (blanks included) is short of
    // the budget; indented ones after.
    int64_t used = 0;
    bool indenting = false;
    for (const DrawnLine& line : layout.lines) {
        bool indented = line.right == W - indentWidth;
        EXPECT_EQ(indented, used >= budget) << textpeers::toUtf8(line.text);
        EXPECT_TRUE(indented || line.right == W);
        indenting = indenting || indented;
        used += widthOf(font, line.text);
    }
    // Without this check the loop could pass with no line ever reaching the budget.
    EXPECT_TRUE(indenting);
    // A box of no more lines than the picture indents every line.
    RecordingLayout all;
    all.setIndent({indentWidth, 2 * L - 1});
    all.setIndentMode(TextLayout::indentLastLines | TextLayout::indentRight);
    // The box holds two lines, as many as the picture is high, so no full-width line comes first.
    gfx::Rect small{0, 0, W, 2 * L};
    all.layOut(*canvas, small, font, black, 0, 0, spanOf(text), false, 0);
    for (const DrawnLine& line : all.lines)
        EXPECT_EQ(line.right, W - indentWidth);
}

TEST(TextLayoutTest, AlignTextRect)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    TextLayout layout;
    std::u16string three = u"a\nb\nc";
    gfx::Rect out;
    // Three lines in a box of two lines and 2 pixels: half of the 2 left over is the shift.
    alignTextRect(out, {0, 10, 100, 10 + 2 * L + 2}, layout, font, spanOf(three), TextFlags::centreY);
    EXPECT_EQ(out.minY, 11);
    EXPECT_EQ(out.maxY, 10 + 2 * L + 1);
    // Three lines in a box of four leave one line over, and all of it goes above the text.
    alignTextRect(out, {0, 10, 100, 10 + 4 * L}, layout, font, spanOf(three), TextFlags::bottom);
    EXPECT_EQ(out.minY, 10 + L);
    std::u16string word = u"word";
    int32_t w = widthOf(font, word);
    alignTextRect(out, {0, 0, 101, 40}, layout, font, spanOf(word), TextFlags::centreX);
    // An odd remainder is rounded up: a word 30 wide leaves 71 pixels and starts at 36.
    EXPECT_EQ(out.minX, (101 - w + 1) / 2);
    EXPECT_EQ(out.maxX, out.minX + w);
    // Right alignment is not worked out here: the box comes back as it went in.
    alignTextRect(out, {0, 0, 101, 40}, layout, font, spanOf(word), TextFlags::alignRight);
    EXPECT_EQ(out, (gfx::Rect{0, 0, 101, 40}));
}

TEST(TextLayoutTest, LongAndOddTextsEnd)
{
    Font& font = dejaVu(13);
    std::u16string longText;
    for (int i = 0; i < 20000; ++i)
        longText += u"word ";
    TextLayout layout;
    Size size = measured(layout, font, longText, {200, 40});
    EXPECT_GT(size.height, 100 * font.lineHeight());
    EXPECT_LE(size.width, 200);
    std::u16string softHyphens(100000, os::Char(0xAD));
    // However many soft hyphens there are, they stay on one line, though the box is only 200 wide.
    EXPECT_EQ(measured(layout, font, softHyphens, {200, 40}).height, font.lineHeight());
    for (const std::u16string& odd : {std::u16string(500, u'\r'), std::u16string(500, u'\n'), std::u16string(300, u' ')}) {
        auto canvas = textfixture::whiteCanvas(50, 50);
        for (gfx::Rect box : {gfx::Rect{0, 0, 0, 0}, gfx::Rect{10, 10, 5, 5}, gfx::Rect{0, 0, 1, 50}}) {
            // An empty box, one with its edges swapped and one a single pixel wide. Nothing is
            // expected of the results; what counts is that each call comes to an end.
            layout.draw(*canvas, box, font, black, 0, 0, spanOf(odd), TextFlags::centreY | TextFlags::centreX);
            measured(layout, font, odd, {box.maxX - box.minX, box.maxY - box.minY});
        }
    }
    // A span is never read past its end.
    std::u16string text = u"abc def";
    // Ends after the d, with more letters behind it in memory. Reading on would show as a width
    // greater than that of these five characters.
    TextSpan cut{text.data(), text.data() + 5};
    Size inCut{400, 400};
    layout.measure(cut, font, inCut, 0);
    EXPECT_EQ(inCut.width, widthOf(font, u"abc d"));
}

// ---- The plain painter

TEST(TextPainterTest, OneLineAndWrapping)
{
    Font& font = dejaVu(13);
    TextPainter painter;
    std::u16string text = u"one two three";
    // With oneLine the 10 x 10 box has no effect: the size is that of the whole text.
    EXPECT_EQ(measured(painter, font, text, {10, 10}, TextFlags::oneLine),
              font.measureText(text.data(), uint32_t(text.size()), true));
    // A word wider than the box: the measure widens to it, unless 0x2000 cuts it.
    std::u16string word = u"wonderful";
    int32_t w = widthOf(font, word);
    EXPECT_EQ(measured(painter, font, word, {w / 2, 100}).width, w);
    Size cut = measured(painter, font, word, {w / 2, 100}, TextFlags::breakLongWords);
    EXPECT_LE(cut.width, w / 2);
    EXPECT_GT(cut.height, font.lineHeight());
    // Leading line ends and blanks take no line.
    EXPECT_EQ(measured(painter, font, u"\r\n  abc", {100, 100}), measured(painter, font, u"abc", {100, 100}));
    // LF LF gives an empty line; CR LF CR LF one through its second CR.
    EXPECT_EQ(measured(painter, font, u"ab\n\ncd", {100, 100}).height, 3 * font.lineHeight());
    // A single LF only starts the next line. Note that TextLayout makes 2 lines of a text with two
    // LFs in a row, where this painter makes 3.
    EXPECT_EQ(measured(painter, font, u"ab\ncd", {100, 100}).height, 2 * font.lineHeight());
    EXPECT_EQ(measured(painter, font, u"ab\r\n\r\ncd", {100, 100}).height, 3 * font.lineHeight());
    // Nothing of the first word fits: the box stays as it was.
    EXPECT_EQ(measured(painter, font, u"W", {-5, 7}, TextFlags::breakLongWords), (Size{-5, 7}));
}

TEST(TextPainterTest, BreaksBeforeAHyphenMinus)
{
    Font& font = dejaVu(13);
    TextPainter painter;
    std::u16string text = u"well-known";
    // Wide enough for all but the last two letters, so the break goes back to the hyphen, which
    // then starts the second line.
    int32_t W = widthOf(font, u"well-kno");
    ASSERT_LT(W, widthOf(font, u"well-know"));
    const int32_t L = font.lineHeight();
    EXPECT_EQ(measured(painter, font, text, {W, 100}).height, 2 * L);
    auto drawn = textfixture::whiteCanvas(120, 60);
    painter.draw(*drawn, {5, 5, 5 + W, 60}, font, black, 0, 0, spanOf(text), 0);
    // Each expected line is drawn by the font at its own place, so the comparison also fails if a
    // line is broken rightly but sits one pixel off.
    auto expected = textfixture::whiteCanvas(120, 60);
    font.drawTextInRect(*expected, u"well", 4, {5, 5, 5 + W, 5 + L}, 0, black, 0, 0);
    font.drawTextInRect(*expected, u"-known", 6, {5, 5 + L, 5 + W, 5 + 2 * L}, 0, black, 0, 0);
    EXPECT_TRUE(textfixture::samePixels(*drawn, *expected));
}

TEST(TextPainterTest, CutWordsDrawOnlyWhatFits)
{
    Font& font = dejaVu(13);
    TextPainter painter;
    std::u16string word = u"bcdfghjk";
    int32_t W = widthOf(font, u"bcd") + 1;
    const int32_t L = font.lineHeight();
    auto drawn = textfixture::whiteCanvas(120, 80);
    // Drawing cuts the long word even with no flags, whereas measuring with no flags widens the
    // box to the word.
    painter.draw(*drawn, {0, 0, W, 80}, font, black, 0, 0, spanOf(word), 0);
    auto expected = textfixture::whiteCanvas(120, 80);
    int32_t y = 0;
    // The spare pixel in W is too little for another letter, so the eight letters fall into lines
    // of 3, 3 and 2.
    for (const char16_t* line : {u"bcd", u"fgh", u"jk"}) {
        std::u16string s = line;
        font.drawTextInRect(*expected, s.data(), uint32_t(s.size()), {0, y, W, y + L}, 0, black, 0, 0);
        y += L;
    }
    EXPECT_TRUE(textfixture::samePixels(*drawn, *expected));
}

TEST(TextPainterTest, OutlinedPainterUsesItsOwnColour)
{
    Font& font = dejaVu(20);
    OutlinedTextPainter painter(0xFFFF0000);
    std::u16string text = u"Road";
    auto drawn = textfixture::whiteCanvas(100, 40);
    // The two colours passed after black differ from the one given to the constructor, so using
    // either of them as the outline would show up in the comparison.
    painter.draw(*drawn, {5, 5, 95, 35}, font, black, 0xFF00FF00, 0xFF0000FF, spanOf(text), TextFlags::oneLine);
    auto expected = textfixture::whiteCanvas(100, 40);
    font.drawTextInRectOutlined(*expected, text.data(), 4, {5, 5, 95, 35}, TextFlags::oneLine, black, 0xFFFF0000);
    EXPECT_TRUE(textfixture::samePixels(*drawn, *expected));
}

// ---- Label texts

class LabelTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Gives the two sign pairs colours that are easy to tell apart in pixels. Each pair's Text
        // colour is also the colour of its frame.
        ASSERT_TRUE(textfixture::loadTextStyle("HWSign1Text 0000FF\nHWSign1Bg FFFF00\nHWSign2Text 000000\n"
                                               "HWSign2Bg 00FF00\n"));
    }
    // The style is shared by the whole program, so it is released here and does not stay current
    // for later suites.
    static void TearDownTestSuite() { SkinStyle::releaseCurrent(); }
};

TEST_F(LabelTextTest, SegmentsAreBoxedAndShifted)
{
    Font& font = dejaVu(13);
    TextPainter plain;
    const int32_t gap = 6;
    // Code 1 before "A7": the boxed text is "Exit  A7 " with the box around " A7 ".
    std::u16string text = std::u16string(u"Exit") + os::Char(1) + u"A7";
    gfx::Rect box{0, 0, 300, 40};
    // Passing true only measures: the result comes back in box, whose right edge moves from 300 to
    // the width of the text. The gap is not part of that width.
    layOutLabelText(measuringCanvas(), box, LabelArguments{}, 0, font, 0, 0, 0, spanOf(text), plain, 0, true, gap,
                    false);
    EXPECT_EQ(box.maxX, widthOf(font, u"Exit  A7 "));
    auto canvas = textfixture::whiteCanvas(300, 40);
    canvas->fill(0xFFFFFFFF);
    // A fresh box, because the measuring call has overwritten the first one.
    gfx::Rect drawBox{0, 0, 300, 40};
    // The pair's frame colour differs from the text colour: box and segment painted over.
    layOutLabelText(*canvas, drawBox, LabelArguments{}, 0, font, black, 0, 0, spanOf(text), plain, 0, false, gap,
                    false);
    // Of the two blanks between Exit and A7 the first lies before the segment and the second
    // inside it. If Exit with its blank is 30 wide, the box starts at 30 + 6 = 36.
    int32_t segmentLeft = widthOf(font, u"Exit ") + gap;
    int32_t segmentRight = segmentLeft + widthOf(font, u" A7 ");
    EXPECT_EQ(textfixture::pixelAt(*canvas, segmentLeft, 0), 0xFF0000FFu);
    EXPECT_EQ(textfixture::pixelAt(*canvas, segmentRight - 1, 5), 0xFF0000FFu);
    // The frame is one pixel thick, so the pair's background starts one pixel in from the corner.
    EXPECT_EQ(textfixture::pixelAt(*canvas, segmentLeft + 1, 1), 0xFFFFFF00u);
    // The right edge is exclusive: this column is the first one outside and is still white.
    EXPECT_EQ(textfixture::pixelAt(*canvas, segmentRight, 5), 0xFFFFFFFFu);
    // The segment is drawn again in its box where the whole text had it.
    auto segmentAlone = textfixture::whiteCanvas(300, 40);
    font.drawTextInRect(*segmentAlone, u" A7 ", 4, {segmentLeft, 0, 300, 40}, TextFlags::oneLine, 0xFF0000FF, 0, 0);
    // The frame is left out, and only pixels that are pure background or pure text colour are
    // compared. Smoothed edges are blended with white in one drawing and with the pair's
    // background in the other, so they cannot match.
    for (int32_t x = segmentLeft + 1; x < segmentRight - 1; ++x)
        for (int32_t y = 1; y < font.lineHeight() - 1; ++y)
            if (uint32_t alone = textfixture::pixelAt(*segmentAlone, x, y); alone == 0xFFFFFFFF || alone == 0xFF0000FF) {
                ASSERT_EQ(textfixture::pixelAt(*canvas, x, y), alone == 0xFFFFFFFF ? 0xFFFFFF00 : alone)
                    << x << "," << y;
            }
    // The text before the segment moved right by the gap.
    auto unshifted = textfixture::whiteCanvas(300, 40);
    // Drawn at the gap and not at 0. Every pixel left of the segment must then agree, which also
    // shows that the box paints nothing there.
    font.drawTextInRect(*unshifted, u"Exit", 4, {gap, 0, 300, 40}, TextFlags::oneLine, black, 0, 0);
    for (int32_t x = 0; x < segmentLeft; ++x)
        for (int32_t y = 0; y < 40; ++y)
            ASSERT_EQ(textfixture::pixelAt(*canvas, x, y), textfixture::pixelAt(*unshifted, x, y)) << x << "," << y;
}

TEST_F(LabelTextTest, SegmentInTheTextColourLiesUnderTheText)
{
    Font& font = dejaVu(13);
    TextPainter plain;
    // Code 2 at the start: flags and place unchanged; frame colour 29 equals the text colour.
    std::u16string text = std::u16string(1, os::Char(2)) + u"12";
    auto canvas = textfixture::whiteCanvas(100, 30);
    gfx::Rect box{0, 0, 100, 30};
    layOutLabelText(*canvas, box, LabelArguments{}, 0, font, black, 0, 0, spanOf(text), plain, 0, false, 4, false);
    // Measured with the blanks on both sides of 12 that the code adds, as the box covers them too.
    int32_t w = measured(plain, font, u" 12 ", {100, 0}).width;
    // Without flag 32 the segment box is its measured width less the gap, at the gap.
    EXPECT_EQ(textfixture::pixelAt(*canvas, 4, 0), black);
    // With w = 30 the box covers columns 4 to 29, and column 30 is the first white one: the gap
    // shifts the left edge but not the right.
    EXPECT_EQ(textfixture::pixelAt(*canvas, 4 + w - 4 - 1, 0), black);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 4 + w - 4, 0), 0xFFFFFFFFu);
    // One pixel inside the frame the pair's background shows.
    EXPECT_EQ(textfixture::pixelAt(*canvas, 5, 1), 0xFF00FF00u);
    // The label painter measures and draws through the same engine; codes at the very end.
    LabelTextPainter label;
    for (os::Char code = 1; code <= 6; ++code) {
        std::u16string ending = u"Road" + std::u16string(1, code);
        Size size = measured(label, font, ending, {200, 40});
        // A code with nothing after it still adds width, so the result is wider than the word
        // alone.
        EXPECT_GT(size.width, widthOf(font, u"Road")) << int(code);
        // Drawn without an expectation: the call only has to cope with a segment that has no text
        // of its own.
        label.draw(*canvas, {0, 0, 100, 30}, font, black, 0, 0, spanOf(ending), 0);
    }
    EXPECT_EQ(measured(label, font, u"", {200, 40}), (Size{0, 0}));
}

}  // namespace layouttest
