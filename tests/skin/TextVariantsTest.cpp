#include "tests/skin/TextFixture.h"

#include "skin/text/TextLayoutVariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace variantstest {

using textfixture::dejaVu;

constexpr uint32_t ink = 0xFF000000;

TextSpan variantSpan(const std::u16string& text)
{
    return {text.data(), text.data() + text.size()};
}

int32_t variantWidth(Font& font, const std::u16string& text)
{
    return font.measureText(text.data(), uint32_t(text.size()), true).width;
}

class RecordingHyphenLayout : public HyphenTextLayout {
public:
    void drawLineHyphenated(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                            uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                            const os::Char* lineEnd, uint32_t flags, bool hyphen) override
    {
        lines.push_back(std::u16string(lineBegin, lineEnd) + (hyphen ? u"-" : u""));
        HyphenTextLayout::drawLineHyphenated(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin,
                                             lineEnd, flags, hyphen);
    }
    std::vector<std::u16string> lines;
};

std::vector<std::u16string> hyphenLines(const std::u16string& text, int32_t width)
{
    Font& font = dejaVu(13);
    RecordingHyphenLayout layout;
    auto canvas = textfixture::whiteCanvas(400, 400);
    layout.draw(*canvas, {0, 0, width, 400}, font, ink, 0, 0, variantSpan(text), 0);
    return layout.lines;
}

TEST(HyphenTextLayoutTest, Breaks)
{
    Font& font = dejaVu(13);
    const os::Char shy = 0xAD;
    std::u16string word = std::u16string(u"Ver") + shy + u"kehrs" + shy + u"mi" + shy + u"nis" + shy + u"terium";
    int32_t hyphen = variantWidth(font, u"-");
    struct Case {
        std::u16string text;
        int32_t width;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        // The soft hyphen seen last before the overflow, when the "-" still fits after it.
        {word, variantWidth(font, u"Verkehrsmi") + hyphen, {std::u16string(u"Ver") + shy + u"kehrs" + shy + u"mi-", u"nis" + std::u16string(1, shy) + u"terium"}},
        // Otherwise the one before it.
        {word, variantWidth(font, u"Verkehrsmi") + hyphen - 1, {std::u16string(u"Ver") + shy + u"kehrs-", u"mi" + std::u16string(1, shy) + u"nis" + std::u16string(1, shy) + u"terium"}},
        // A full stop between digits is no break; one after a word is.
        {u"3.5 x", variantWidth(font, u"3.5") + 1, {u"3.5", u"x"}},
        {u"3.5", variantWidth(font, u"3.") + 1, {u"3.5"}},
        {u"end.Next", variantWidth(font, u"end.N") + 1, {u"end.", u"Next"}},
        // Blank lines are not kept.
        {u"abc\n\ndef", 300, {u"abc", u"def"}},
        // A word wider than the box without break opportunities stays whole.
        {u"Donaudampfschiff", variantWidth(font, u"Donau"), {u"Donaudampfschiff"}},
        // A break after the hyphen-minus; one at the overflow is drawn at the line's end
        // and starts the next line again.
        {u"well-known", variantWidth(font, u"well-k"), {u"well-", u"known"}},
        {u"well-known", variantWidth(font, u"well") + 1, {u"well-", u"-", u"known"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hyphenLines(c.text, c.width), c.lines) << textpeers::toUtf8(c.text) << " in " << c.width;
}

TEST(HyphenTextLayoutTest, MeasuresInTheExactBox)
{
    Font& font = dejaVu(13);
    HyphenTextLayout layout;
    std::u16string text = u"Wide";
    Size size{3, 17};
    layout.measure(variantSpan(text), font, size, 0);
    EXPECT_EQ(size, (Size{3, 17}));
    size = {200, 0};
    layout.measure(variantSpan(u"ab cd"), font, size, 0);
    EXPECT_EQ(size, (Size{variantWidth(font, u"ab cd"), font.lineHeight()}));
    // A character wider than the box that ends a word still moves the layout on.
    std::u16string ampersands = u"i&&&";
    size = {variantWidth(font, u"i") + 2, 0};
    layout.measure(variantSpan(ampersands), font, size, 0);
    EXPECT_EQ(size.height, 4 * font.lineHeight());
}

TEST(SeparatorTextLayoutTest, BreaksAtTheSeparator)
{
    Font& font = dejaVu(13);
    auto linesOf = [&](SeparatorTextLayout& layout, const std::u16string& text, int32_t width) {
        Size size{width, 400};
        layout.measure(variantSpan(text), font, size, 0);
        return size.height / font.lineHeight();
    };
    // Paths break after a back-slash and nowhere else.
    SeparatorTextLayout path(u'\\', false, true);
    std::u16string folders = u"maps\\europe west\\de";
    EXPECT_EQ(linesOf(path, folders, variantWidth(font, u"maps\\europe we")), 2);
    EXPECT_EQ(linesOf(path, u"maps europe west", variantWidth(font, u"maps europe")), 2);
    // The space separator is dropped at the break.
    SeparatorTextLayout words(u' ', true, false);
    EXPECT_TRUE(words.isBreakChar(u' '));
    EXPECT_FALSE(path.isBreakChar(u'\\'));
    const os::Char* text = u"alpha beta";
    const os::Char* pos = text + 8;
    words.findBreak(text, pos);
    EXPECT_EQ(pos, text + 5);
    const os::Char* onSeparator = text + 5;
    words.findBreak(text, onSeparator);
    EXPECT_EQ(onSeparator, text + 5);
}

TEST(LineLimitedTextLayoutTest, TwoLinesEndInDots)
{
    Font& font = dejaVu(13);
    const int32_t L = font.lineHeight();
    LineLimitedTextLayout layout(2);
    std::u16string text = u"one\ntwo three\nfour\nfive";
    const int32_t W = 80;
    Size size{W, 400};
    layout.measure(variantSpan(text), font, size, 0);
    EXPECT_EQ(size.height, 2 * L);
    auto drawn = textfixture::whiteCanvas(200, 100);
    layout.draw(*drawn, {0, 0, W, 100}, font, ink, 0, 0, variantSpan(text), 0);
    // The second line holds as much of the rest of the text as fits, then "..".
    int32_t dots = font.measureGlyphs(u"..", 2).width;
    std::u16string rest = u"two three\nfour\nfive";
    ASSERT_NE(font.fitCharacters(rest.c_str(), W, uint32_t(rest.size())), rest.c_str() + rest.size());
    const os::Char* fit = font.fitCharacters(rest.c_str(), W - dots, uint32_t(rest.size()));
    std::u16string second = std::u16string(rest.c_str(), fit) + u"..";
    auto expected = textfixture::whiteCanvas(200, 100);
    font.drawTextInRect(*expected, u"one", 3, {0, 0, W, L}, TextFlags::oneLine | TextFlags::noClip, ink, 0, 0);
    font.drawTextInRect(*expected, second.data(), uint32_t(second.size()), {0, L, W, 2 * L},
                        TextFlags::oneLine | TextFlags::noClip, ink, 0, 0);
    EXPECT_TRUE(textfixture::samePixels(*drawn, *expected));
    // A span without terminator is read to its end only.
    std::u16string longer = u"alpha beta gamma";
    TextSpan cut{longer.data(), longer.data() + 10};
    LineLimitedTextLayout one(1);
    auto a = textfixture::whiteCanvas(200, 40);
    one.draw(*a, {0, 0, 400, 40}, font, ink, 0, 0, cut, 0);
    auto b = textfixture::whiteCanvas(200, 40);
    font.drawTextInRect(*b, longer.data(), 10, {0, 0, 400, L}, TextFlags::oneLine | TextFlags::noClip, ink, 0, 0);
    EXPECT_TRUE(textfixture::samePixels(*a, *b));
}

TEST(MatchTextLayoutTest, AMatchAtAWordStartWins)
{
    Font& font = dejaVu(13);
    MatchTextLayout layout(os::String(u"ma"), 0xFFFF0000, false);
    std::u16string text = u"Summary Market";
    auto canvas = textfixture::whiteCanvas(200, 30);
    layout.draw(*canvas, {0, 0, 200, 30}, font, 0x00000000, 0, 0, variantSpan(text), 0);
    EXPECT_EQ(layout.matchBeginOffset(), 8u);
    EXPECT_EQ(layout.matchEndOffset(), 10u);
    int32_t before = variantWidth(font, u"Summary ");
    int32_t after = variantWidth(font, u"Summary Ma");
    EXPECT_EQ(textfixture::pixelAt(*canvas, before, 0), 0xFFFF0000u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, after - 1, 0), 0xFFFF0000u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, after, 0), 0xFFFFFFFFu);
    EXPECT_EQ(textfixture::pixelAt(*canvas, before - 1, 0), 0xFFFFFFFFu);
    // Searching from beyond the word start finds the one inside Summary no more; from 9 none.
    layout.setSearchFrom(9);
    layout.draw(*canvas, {0, 0, 200, 30}, font, ink, 0, 0, variantSpan(text), 0);
    EXPECT_EQ(layout.matchBeginOffset(), layout.matchEndOffset());
    layout.setSearchFrom(400);
    layout.draw(*canvas, {0, 0, 200, 30}, font, ink, 0, 0, variantSpan(text), 0);
    // Shortened to one line: the text ends in "..".
    MatchTextLayout shortened(os::String(u"ma"), 0xFFFF0000, true);
    Size size{variantWidth(font, u"Summary Ma"), 200};
    shortened.measure(variantSpan(text), font, size, 0);
    EXPECT_EQ(size.height, font.lineHeight());
}

TEST(EditTextLayoutTest, LineStartsAndSelection)
{
    Font& font = dejaVu(13);
    EditTextLayout layout(0xFF00FF00);
    os::Vector<uint32_t> starts;
    layout.setLineStarts(&starts);
    std::u16string text = u"ab\r\n";
    Size size{300, 300};
    layout.measure(variantSpan(text), font, size, 0);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(starts[1], 4u);
    EXPECT_EQ(size.height, 2 * font.lineHeight());
    // An empty text is laid out too: the list is rebuilt.
    size = {300, 300};
    layout.measure(TextSpan{}, font, size, 0);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(size, (Size{0, 0}));
    // Selection offsets beyond the text are clamped; the selection is painted.
    layout.setSelection(40, 1);
    EXPECT_EQ(layout.selectionStart(), 1u);
    auto canvas = textfixture::whiteCanvas(100, 40);
    std::u16string line = u"abc";
    layout.draw(*canvas, {0, 0, 100, 40}, font, 0x00000000, 0, 0, variantSpan(line), 0);
    EXPECT_EQ(textfixture::pixelAt(*canvas, variantWidth(font, u"a"), 0), 0xFF00FF00u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, variantWidth(font, u"abc") - 1, 0), 0xFF00FF00u);
    EXPECT_EQ(textfixture::pixelAt(*canvas, 0, 0), 0xFFFFFFFFu);
}

}  // namespace variantstest
