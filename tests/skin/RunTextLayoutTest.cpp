/*
 * Exercises a text layout that splits lines into runs of differing font weight and colour. Ranges
 * are character offsets counted from a text origin, so a test hands the layout its highlights,
 * origin and colour table before it draws, measures or builds runs. The results are checked at
 * three levels: the runs themselves, the lines passed to the drawing override, and the ink found
 * on a white canvas. Without ranges the layout has to match the plain TextLayout pixel for pixel.
 */
#include "tests/skin/TextFixture.h"

#include "skin/text/RunTextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runlayouttest {

using textfixture::dejaVu;

constexpr uint32_t ink = 0xFF000000;
constexpr uint32_t red = 0xFFFF0000;
constexpr uint32_t green = 0xFF00FF00;

// The span only points into the string, which must outlive every use of it; a temporary string
// would leave it dangling.
TextSpan runSpan(const std::u16string& text)
{
    return {text.data(), text.data() + text.size()};
}

// Starts and ends are parallel lists: entry i of both makes one range, so they are to grow
// together.
void addRange(TextRanges& list, uint32_t start, uint32_t end)
{
    list.starts.push_back(start);
    list.ends.push_back(end);
}

// Records the lines the layout draws.
class RecordingRunLayout : public RunTextLayout {
public:
    // Notes the line, then passes everything on to the base class, so drawing goes on as usual.
    void drawLineFitted(os::Canvas& canvas, int32_t x, int32_t y, int32_t right, Font& font, uint32_t colour,
                        uint32_t shadowColour, uint32_t outlineColour, const os::Char* lineBegin,
                        const os::Char* lineEnd, uint32_t flags) override
    {
        lines.emplace_back(lineBegin, lineEnd);
        RunTextLayout::drawLineFitted(canvas, x, y, right, font, colour, shadowColour, outlineColour, lineBegin,
                                      lineEnd, flags);
    }
    // Grows over successive draws; a test that draws twice clears it in between.
    std::vector<std::u16string> lines;
};

// The first ink column of every word: runs of ink columns parted by at least gap blank ones.
std::vector<int32_t> wordStarts(os::Canvas& canvas, int32_t gap)
{
    std::vector<int32_t> starts;
    // Starting at gap makes a word in column 0 count, although no blank columns precede it.
    int32_t blank = gap;
    for (int32_t x = 0; x < canvas.width(); ++x) {
        bool inked = false;
        // One pixel that isn't pure white is enough to ink the column, so faint antialiased edges
        // count too.
        for (int32_t y = 0; y < canvas.height() && !inked; ++y)
            inked = canvas.row(y)[x] != 0xFFFFFFFF;
        // With a gap of 3 and ink in columns 0, 1, 3 and 7, the starts are 0 and 7: column 3
        // follows a single blank one and still belongs to the first word.
        if (inked && blank >= gap)
            starts.push_back(x);
        blank = inked ? 0 : blank + 1;
    }
    return starts;
}

TEST(RunTextLayoutTest, WithoutRangesItLaysOutAsTextLayout)
{
    Font& font = dejaVu(14);
    const std::u16string text = u"The quick brown fox jumps over the lazy dog, twice over; then it rests.";
    TextHighlights empty;
    const uint32_t colours[6] = {red, green, red, green, red, green};
    // The first pass sets nothing at all; the second sets an origin, colours and highlights with
    // empty lists. Neither may count as styled.
    for (bool withHighlights : {false, true}) {
        RunTextLayout runs;
        if (withHighlights) {
            runs.setHighlights(&empty);
            runs.setRangeColours(colours);
            runs.setTextOrigin(text.data());
        }
        EXPECT_FALSE(runs.hasStyles());
        TextLayout plain;
        // Flag 1 centres, 2 aligns right and 64 justifies, as the checks of word positions further
        // down show.
        for (uint32_t flags : {0u, 1u, 2u, 64u}) {
            auto ours = textfixture::whiteCanvas(160, 120);
            auto theirs = textfixture::whiteCanvas(160, 120);
            runs.draw(*ours, {2, 2, 150, 118}, font, ink, 0, 0, runSpan(text), flags);
            plain.draw(*theirs, {2, 2, 150, 118}, font, ink, 0, 0, runSpan(text), flags);
            EXPECT_TRUE(textfixture::samePixels(*ours, *theirs)) << flags;
        }
        // The width passed in is the limit for wrapping; measure then stores its result in the
        // same object.
        Size a{150, 1}, b{150, 1};
        runs.measure(runSpan(text), font, a, 0);
        plain.measure(runSpan(text), font, b, 0);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
    }
}

// A coloured range counts as a style only when a colour table is set, while a bold range counts by
// itself.
TEST(RunTextLayoutTest, HasStyles)
{
    // All zero, so what matters is that a table is present and not which colours it holds.
    const uint32_t colours[6] = {};
    TextHighlights coloured;
    addRange(coloured.lists[3], 1, 2);
    TextHighlights bold;
    addRange(bold.bold(), 1, 2);
    struct Case {
        const TextHighlights* highlights;
        const uint32_t* colours;
        bool styled;
    };
    const Case cases[] = {
        {nullptr, colours, false}, {&coloured, nullptr, false}, {&coloured, colours, true},
        {&bold, nullptr, true},    {&bold, colours, true},
    };
    for (const Case& c : cases) {
        RunTextLayout layout;
        layout.setHighlights(c.highlights);
        layout.setRangeColours(c.colours);
        EXPECT_EQ(layout.hasStyles(), c.styled);
    }
}

TEST(RunTextLayoutTest, BuildRuns)
{
    Font& font = dejaVu(14);
    // The whole text "aaaa bbbb cccc"; the line is "bbbb cccc" from offset 5.
    const std::u16string text = u"aaaa bbbb cccc";
    const os::Char* line = text.data() + 5;
    const uint32_t colours[6] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
    // Offsets from the start of the line, unlike the ranges below, which count from the start of
    // the whole text.
    struct Expected {
        int32_t begin, end;
        bool bold;
        uint32_t colour;
    };
    struct Case {
        const char* what;
        // Bold range {6, 8} on a line starting at 5 therefore becomes the run from 1 to 3.
        std::vector<std::pair<uint32_t, uint32_t>> bold, list0, list5;
        std::vector<Expected> runs;
    };
    // In "bold and two colours" the bold part covers 0 to 4 of the line, the first colour 2 to 6
    // and the last one 7 to 9. Each border starts a new run, which makes five. In the last case
    // reversed ranges add nothing, and ranges are used in list order: {0, 100} takes effect only
    // once {7, 8} is over, so offsets 5 and 6 stay plain and a border remains at 8 between two
    // bold runs.
    const Case cases[] = {
        {"no ranges on the line", {{0, 2}}, {}, {}, {{0, 9, false, ink}}},
        {"bold inside", {{6, 8}}, {}, {}, {{0, 1, false, ink}, {1, 3, true, ink}, {3, 9, false, ink}}},
        {"bold from before the line", {{2, 7}}, {}, {}, {{0, 2, true, ink}, {2, 9, false, ink}}},
        {"bold past the line", {{12, 40}}, {}, {}, {{0, 7, false, ink}, {7, 9, true, ink}}},
        {"bold and two colours",
         {{5, 9}},
         {{7, 11}},
         {{12, 14}},
         {{0, 2, true, ink}, {2, 4, true, colours[0]}, {4, 6, false, colours[0]}, {6, 7, false, ink},
          {7, 9, false, colours[5]}}},
        {"overlapping and out of order", {{9, 6}, {7, 8}, {0, 100}}, {{100, 3}, {8, 6}}, {},
         {{0, 2, false, ink}, {2, 3, true, ink}, {3, 9, true, ink}}},
    };
    for (const Case& c : cases) {
        TextHighlights highlights;
        for (auto [s, e] : c.bold)
            addRange(highlights.bold(), s, e);
        for (auto [s, e] : c.list0)
            addRange(highlights.lists[0], s, e);
        for (auto [s, e] : c.list5)
            addRange(highlights.lists[5], s, e);
        RunTextLayout layout;
        layout.setHighlights(&highlights);
        layout.setTextOrigin(text.data());
        layout.setRangeColours(colours);
        TextRun base;
        // Only the font is set; the ink expected for plain runs has to come from the defaults.
        base.font = &font;
        // With a null end the line runs up to the string's terminator, here 9 characters.
        const os::Vector<TextRun>& runs = layout.buildRuns(line, nullptr, base);
        // Has to stop the test on a mismatch, since the loop indexes the expected runs by the same
        // i.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (uint32_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].begin - line, c.runs[i].begin) << c.what << " " << i;
            EXPECT_EQ(runs[i].end - line, c.runs[i].end) << c.what << " " << i;
            // Weight is carried by the run's font, so a bold run must point to another font than
            // the base one.
            EXPECT_EQ(runs[i].font->isBold() != 0, c.runs[i].bold) << c.what << " " << i;
            EXPECT_EQ(runs[i].colour, c.runs[i].colour) << c.what << " " << i;
            EXPECT_EQ(runs[i].reserved, 0u);
        }
    }
}

TEST(RunTextLayoutTest, BoldRangesBreakEarlier)
{
    Font& font = dejaVu(14);
    const std::u16string text = u"alpha beta gamma delta";
    // One pixel more than the plain text needs: it fits on one line until part of it turns bold.
    const int32_t width = font.measureText(text.data(), uint32_t(text.size()), true).width + 1;
    TextHighlights highlights;
    // Offsets 0 to 16 cover "alpha beta gamma", whose wider bold glyphs push "delta" off the line.
    addRange(highlights.bold(), 0, 16);
    RecordingRunLayout layout;
    auto canvas = textfixture::whiteCanvas(400, 100);
    layout.draw(*canvas, {0, 0, width, 100}, font, ink, 0, 0, runSpan(text), 0);
    EXPECT_EQ(layout.lines, (std::vector<std::u16string>{text}));
    // Drops the line of the unstyled draw, so that the next comparison sees only the styled one.
    layout.lines.clear();
    layout.setHighlights(&highlights);
    layout.setTextOrigin(text.data());
    Size size{width, 1};
    layout.measure(runSpan(text), font, size, 0);
    // Measuring must find the same two lines that drawing produces below.
    EXPECT_EQ(size.height, 2 * font.lineHeight());
    layout.draw(*canvas, {0, 0, width, 100}, font, ink, 0, 0, runSpan(text), 0);
    // The space at the break stays at the end of the first line.
    EXPECT_EQ(layout.lines, (std::vector<std::u16string>{u"alpha beta gamma ", u"delta"}));
    // The bold part is measured with the bold font.
    Size measured;
    layout.measureRun(font, text.data(), text.data() + 5, measured);
    EXPECT_GT(measured.width, font.measureText(text.data(), 5, true).width);
}

TEST(RunTextLayoutTest, BreaksAfterAHyphen)
{
    Font& font = dejaVu(14);
    const std::u16string text = u"well-known";
    // Wide enough for "well-kn" but not for the whole word, so the only fitting break is after the
    // hyphen.
    const int32_t width = font.measureText(text.data(), 7, true).width;
    TextHighlights highlights;
    // Lies past the end of the text: the layout counts as styled although no character turns bold.
    addRange(highlights.bold(), 50, 60);
    RecordingRunLayout layout;
    layout.setHighlights(&highlights);
    layout.setTextOrigin(text.data());
    auto canvas = textfixture::whiteCanvas(200, 100);
    layout.draw(*canvas, {0, 0, width, 100}, font, ink, 0, 0, runSpan(text), 0);
    EXPECT_EQ(layout.lines, (std::vector<std::u16string>{u"well-", u"known"}));
}

TEST(RunTextLayoutTest, JustifiedShares)
{
    Font& font = dejaVu(16);
    const std::u16string text = u"mm mm mm mm";
    TextHighlights highlights;
    // Again a range beyond the text, so the styled layout is tested with plain glyphs.
    addRange(highlights.bold(), 100, 101);
    RunTextLayout layout;
    layout.setHighlights(&highlights);
    layout.setTextOrigin(text.data());
    const int32_t natural = font.measureText(text.data(), uint32_t(text.size()), true).width;
    const int32_t space = font.measureText(u" ", 1, true).width;
    // Draws one line from x = 4 with the given spare width on its right and returns where its
    // words start. The spare width is relative to the four-word text, whichever line is passed.
    auto draw = [&](int32_t spare, uint32_t flags, const std::u16string& line) {
        auto canvas = textfixture::whiteCanvas(natural + 60, 30);
        layout.drawLine(*canvas, 4, 2, 4 + natural + spare, font, ink, 0, 0, line.data(), line.data() + line.size(),
                        flags);
        // Two columns less than a space, because the blank part between words need not equal the
        // space's advance exactly.
        return wordStarts(*canvas, space - 2);
    };
    std::vector<int32_t> plain = draw(10, 0, text);
    ASSERT_EQ(plain.size(), 4u);
    std::vector<int32_t> justified = draw(10, 64, text);
    ASSERT_EQ(justified.size(), 4u);
    // Ten spare pixels over three spaces: the words move by 10 * i / 3 rounded down, so 3, 6 and
    // 10. The last word takes the whole spare width and the line ends flush right.
    const int32_t shifts[] = {0, 3, 6, 10};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(justified[size_t(i)] - plain[size_t(i)], shifts[i]) << i;
    // Trailing spaces are dropped before the spare width is taken.
    std::vector<int32_t> trailing = draw(10, 64, text + u"  ");
    // The two extra spaces must neither use up width nor take a share of it.
    EXPECT_EQ(trailing, justified);
    // Spare width of half the line or more, or a single space: left-aligned.
    EXPECT_EQ(draw(natural, 64, text), plain);
    const std::u16string two = u"mm mm";
    EXPECT_EQ(draw(10, 64, two), draw(10, 0, two));
    // Only spaces: nothing is drawn.
    EXPECT_TRUE(draw(10, 64, u"   ").empty());
    // Centred and right-aligned runs.
    std::vector<int32_t> centred = draw(10, 1, text);
    // Half of the 10 spare pixels is on the left.
    EXPECT_EQ(centred[0] - plain[0], 5);
    std::vector<int32_t> right = draw(10, 2, text);
    // All of the spare width is on the left.
    EXPECT_EQ(right[0] - plain[0], 10);
}

TEST(RunTextLayoutTest, ColouredRangesPaintTheirOwnCharacters)
{
    Font& font = dejaVu(16);
    const std::u16string text = u"aa bb cc dd";
    const uint32_t colours[6] = {red, green, 0, 0, 0, 0};
    TextHighlights highlights;
    // Offsets 3 to 5 are "bb" and, in the next list, 9 to 11 are "dd"; the list's index picks the
    // colour.
    addRange(highlights.lists[0], 3, 5);
    addRange(highlights.lists[1], 9, 11);
    RunTextLayout layout;
    layout.setHighlights(&highlights);
    layout.setTextOrigin(text.data());
    layout.setRangeColours(colours);
    auto canvas = textfixture::whiteCanvas(200, 30);
    layout.draw(*canvas, {0, 0, 200, 30}, font, ink, 0, 0, runSpan(text), 0);
    // The first and last column holding exactly this colour, or -1 for both when there is none.
    // Antialiased edge pixels are blended with the background and don't match, so only fully
    // covered ones count.
    auto columnsOf = [&](uint32_t colour) {
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < canvas->width(); ++x)
            for (int32_t y = 0; y < canvas->height(); ++y)
                if (canvas->row(y)[x] == colour) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return std::make_pair(first, last);
    };
    // The text is drawn from x = 0, so the width of the first n characters is also where character
    // n begins.
    auto widthOf = [&](uint32_t n) { return font.measureText(text.data(), n, true).width; };
    auto [redFirst, redLast] = columnsOf(red);
    auto [greenFirst, greenLast] = columnsOf(green);
    // Without this check a missing colour would give -1 as its last column and pass the upper
    // bound.
    ASSERT_GE(redFirst, 0);
    ASSERT_GE(greenFirst, 0);
    // One pixel of tolerance on either side allows for glyphs that reach slightly past their
    // advance.
    EXPECT_GE(redFirst, widthOf(3) - 1);
    EXPECT_LE(redLast, widthOf(5) + 1);
    EXPECT_GE(greenFirst, widthOf(9) - 1);
    EXPECT_LE(greenLast, widthOf(11) + 1);
}

TEST(RunTextLayoutTest, RangesOutsideTheTextStayInside)
{
    Font& font = dejaVu(12);
    const std::u16string text = u"one two three four five six seven";
    const uint32_t colours[6] = {red, green, red, green, red, green};
    TextHighlights highlights;
    // Reversed ranges, ranges beyond the text and overlapping ones, in no order. The start is
    // shifted by the list's index below, so {1, 2} becomes empty in list 1 and reversed in the
    // later ones.
    const std::pair<uint32_t, uint32_t> wild[] = {{30, 2}, {0, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}, {5, 4},
                                                  {3, 40},  {1, 2},         {2, 1}};
    for (uint32_t k = 0; k < 7; ++k)
        for (auto [s, e] : wild)
            addRange(highlights.lists[k], s + k, e);
    // A list with more starts than ends reads only the pairs it has.
    highlights.lists[2].starts.push_back(4);
    RunTextLayout layout;
    layout.setHighlights(&highlights);
    // The origin is 10 characters into the text, so the drawn span begins before it and its first
    // characters have no valid offset.
    layout.setTextOrigin(text.data() + 10);
    layout.setRangeColours(colours);
    auto canvas = textfixture::whiteCanvas(120, 200);
    // No exact picture is expected here; each mode has to get through the odd ranges, and
    // measuring must still give some height.
    for (uint32_t flags : {0u, 1u, 2u, 4u, 8u, 64u}) {
        layout.draw(*canvas, {0, 0, 70, 200}, font, ink, 0, 0, runSpan(text), flags);
        Size size{70, 1};
        layout.measure(runSpan(text), font, size, 0);
        EXPECT_GT(size.height, 0);
    }
    TextRun base;
    base.font = &font;
    // This part begins before the origin at 10 and ends after it. Whatever the ranges say, runs
    // must stay within the given bounds and none may be empty.
    for (const TextRun& run : layout.buildRuns(text.data() + 4, text.data() + 13, base)) {
        EXPECT_GE(run.begin, text.data() + 4);
        EXPECT_LE(run.end, text.data() + 13);
        EXPECT_LT(run.begin, run.end);
    }
}

}  // namespace runlayouttest
