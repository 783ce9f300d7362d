// The rich-text view with the built-in skin: segments stacked around tables, the height
// following the content, the alignment of text without tables, and a reviewed picture.

#include "tests/ui/GoldenPicture.h"
#include "tests/ui/SkinFixture.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/RunTextLayout.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/richtext/RichTextView.h"
#include "ui/richtext/TableLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace richtextviewtest {

using richtext::RichTextDocument;
using richtext::RichTextView;

// The views under test and the expected heights from font() both use this font, so the two sides
// of each height comparison stay in step.
constexpr uint32_t viewFont = 57;
constexpr uint32_t ink = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t leftTop = 0x10;

os::String markupOf(const char16_t* text)
{
    return os::String(text);
}

class RichTextViewTest : public BuiltInSkinFixture {
protected:
    Font& font() { return *SkinStyle::current()->font(viewFont); }

    // Measures the text directly, without a RichTextView, so the tests have a height to compare
    // the view against. The 800 is only the height offered; the result is read back from size.
    int32_t textHeight(const os::String& text, int32_t width)
    {
        RunTextLayout layout;
        Size size{width, 800};
        layout.measure({text.c_str(), text.c_str() + text.length()}, font(), size, 0);
        return size.height;
    }

    // The bold ranges and the table's cells are character offsets into the document's text, so the
    // layout gets the highlights and the start of that text before it measures. The index must be
    // below the number of tables.
    int32_t tableHeight(const RichTextDocument& document, uint32_t index, int32_t width)
    {
        RunTextLayout layout;
        layout.setHighlights(&document.highlights());
        layout.setTextOrigin(document.text().c_str());
        richtext::TableLayout table(layout, font(), ink, SkinStyle::current()->pixelScale());
        Size size{width, 800};
        table.layout(document.text(), document.tables()[index], size);
        return size.height;
    }

    // The canvas is filled with white first because the ink searches below count every pixel that
    // is not white.
    static std::unique_ptr<os::Canvas> paintedView(RichTextView& view, int32_t width, int32_t height)
    {
        auto canvas = std::make_unique<os::Canvas>(os::format32, width, height);
        canvas->fill(white);
        view.paint(*canvas);
        return canvas;
    }
};

// The rows [first, last] with ink, or {-1, -1}.
std::pair<int32_t, int32_t> inkRowsOf(os::Canvas& canvas, int32_t fromRow = 0)
{
    int32_t first = -1, last = -1;
    for (int32_t y = fromRow; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            if (canvas.row(y)[x] != white) {
                if (first < 0)
                    first = y;
                last = y;
                // One pixel is enough for a row to count, so the rest of it is skipped.
                break;
            }
    return {first, last};
}

// The columns [first, last] with ink, or {-1, -1} for a blank canvas. Both ends are inclusive, so
// on a canvas 300 wide the free columns at the right are 299 - last.
std::pair<int32_t, int32_t> inkColumnsOf(os::Canvas& canvas)
{
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < canvas.width(); ++x)
        for (int32_t y = 0; y < canvas.height(); ++y)
            if (canvas.row(y)[x] != white) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST_F(RichTextViewTest, SegmentsStackAroundTables)
{
    struct Stack {
        const char16_t* markup;
        const char16_t* before;
        const char16_t* after;
    };
    // The parts are given as plain text because textHeight sets no highlights: the bold "Top" is
    // measured as regular text. The last case has two tables in a row, with no text segment
    // between them.
    const Stack stacks[] = {
        {u"<table border=1><tr><td>Open</td><td>8-18</td></tr></table>", nullptr, nullptr},
        {u"Before the table<table border=1><tr><td>a</td><td>b</td></tr></table>After it", u"Before the table",
         u"After it"},
        {u"<b>Top</b><table><tr><td>x</td></tr></table><table border=2><tr><td>y</td></tr></table>", u"Top", nullptr},
    };
    for (const Stack& s : stacks) {
        RichTextDocument document;
        document.parse(markupOf(s.markup));
        RichTextView view(nullptr, 0, viewFont, ink, leftTop);
        // The view starts with height 0, so the height checked below has to come from setDocument.
        view.setBounds({0, 0}, {300, 0});
        view.setDocument(&document);
        int32_t expected = 0;
        if (s.before)
            expected += textHeight(os::String(s.before), 300);
        // Segments stack without gaps: the view's height is exactly the sum of its text and table
        // heights at the same width.
        for (uint32_t i = 0; i < document.tables().size(); ++i)
            expected += tableHeight(document, i, 300);
        if (s.after)
            expected += textHeight(os::String(s.after), 300);
        EXPECT_EQ(view.height(), expected);
        EXPECT_EQ(view.width(), 300);
    }

    // Painted: the text above the table's top frame line, the text after below its bottom one.
    RichTextDocument document;
    document.parse(markupOf(u"Before<table border=1><tr><td>a</td></tr></table>After"));
    RichTextView view(nullptr, 0, viewFont, ink, leftTop);
    view.setBounds({0, 0}, {200, 0});
    view.setDocument(&document);
    // Ten rows more than the view needs, so that painting past its bottom edge would show up as
    // ink there.
    auto canvas = paintedView(view, 200, view.height() + 10);
    const int32_t tableTop = textHeight(os::String(u"Before"), 200);
    const int32_t tableBottom = tableTop + tableHeight(document, 0, 200);
    for (int32_t x = 0; x < 200; ++x) {
        // The table takes the view's whole width, so both frame lines run from column 0 to 199.
        // tableBottom is the first row after the table, which puts the bottom line one row above
        // it.
        EXPECT_EQ(canvas->row(tableTop)[x], ink) << x;
        EXPECT_EQ(canvas->row(tableBottom - 1)[x], ink) << x;
    }
    auto above = inkRowsOf(*canvas);
    EXPECT_LT(above.first, tableTop);
    auto below = inkRowsOf(*canvas, tableBottom);
    // The search starts at tableBottom, so this fails only for {-1, -1}, when nothing is painted
    // after the table. The next check keeps that ink out of the ten extra rows.
    EXPECT_GE(below.first, tableBottom);
    EXPECT_LT(below.second, view.height());
}

TEST_F(RichTextViewTest, HeightFollowsTheContentAndTheWidthNeverShrinks)
{
    RichTextDocument longText;
    longText.parse(markupOf(u"A long line of words that has to wrap over several lines in a narrow view"));
    RichTextDocument shortText;
    shortText.parse(markupOf(u"Short"));
    RichTextView view(nullptr, 0, viewFont, ink, leftTop);
    view.setBounds({0, 0}, {150, 0});
    view.setDocument(&longText);
    const int32_t narrow = view.height();
    EXPECT_EQ(narrow, textHeight(longText.text(), 150));
    EXPECT_GT(narrow, font().lineHeight());
    // The old height is handed back on purpose: the wider view must lay the text out again and
    // drop to a smaller height rather than keep the one it was given.
    view.setBounds({0, 0}, {470, narrow});
    EXPECT_LT(view.height(), narrow);
    EXPECT_EQ(view.width(), 470);
    view.setDocument(&shortText);
    EXPECT_EQ(view.height(), font().lineHeight());
    EXPECT_EQ(view.width(), 470);
    view.setDocument(&longText);
    // Measured at 470, not 150: the short text in between lowered the height but left the width
    // alone.
    EXPECT_EQ(view.height(), textHeight(longText.text(), 470));

    // A table without room adds only its frame.
    RichTextDocument cramped;
    cramped.parse(markupOf(u"<table border=3 cellspacing=5><tr><td>a</td><td>b</td><td>c</td></tr></table>"));
    RichTextView small(nullptr, 0, viewFont, ink, leftTop);
    small.setBounds({0, 0}, {20, 0});
    small.setDocument(&cramped);
    const int32_t scale = SkinStyle::current()->pixelScale();
    // The height is the top and bottom border of 3 plus one spacing of 5, at scale 1 that is 6 + 5
    // = 11. Three cells have four spacings around them, so 4 x 5 + 2 x 3 = 26 pixels would be
    // needed before any text, more than the 20 given.
    EXPECT_EQ(small.height(), 2 * 3 * scale + 5 * scale);
}

TEST_F(RichTextViewTest, AlignmentAppliesToDocumentsWithoutTablesOnly)
{
    RichTextDocument document;
    document.parse(markupOf(u"Centred"));
    RichTextView centred(nullptr, 0, viewFont, ink, 0x01);
    centred.setBounds({0, 0}, {300, 0});
    centred.setDocument(&document);
    auto canvas = paintedView(centred, 300, centred.height());
    auto columns = inkColumnsOf(*canvas);
    ASSERT_GE(columns.first, 0);
    // Compares the free columns on both sides; the last column is 299. Ink from 120 to 180 leaves
    // 120 and 119, a difference of 1. The 3 pixels allow for rounding and for the blank edges of
    // the glyphs.
    EXPECT_LE(std::abs(columns.first - (299 - columns.second)), 3);

    // The plain text goes to the top left whatever the alignment word says.
    RichTextView plain(nullptr, 0, viewFont, ink, 0x22);
    plain.setBounds({0, 0}, {300, 0});
    plain.setPlainText(os::String(u"Info is loading..."));
    EXPECT_EQ(plain.height(), font().lineHeight());
    auto painted = paintedView(plain, 300, 40);
    EXPECT_LE(inkColumnsOf(*painted).first, 2);
    EXPECT_LE(inkRowsOf(*painted).first, font().lineHeight() / 2);
}

TEST_F(RichTextViewTest, ADocumentEqualsTheReviewedPicture)
{
    RichTextDocument document;
    document.parse(markupOf(u"<h2>Caf&#233; Riga &amp; Bar</h2>Open <b>every day</b>,<br>breakfast from 7."
                            u"<table border=1 cellpadding=2><tr><th>Day</th><th>Hours</th></tr>"
                            u"<tr><td>Mon&nbsp;-&nbsp;Fri</td><td align=right>7:00 - 23:00</td></tr>"
                            u"<tr><td valign=top>Sat</td><td>9:00 - 24:00<br>kitchen until 22:00</td></tr>"
                            u"<tr><td colspan=2 align=center>Closed on public holidays</td></tr></table>"
                            u"Phone +371 6700 0000"));
    RichTextView view(nullptr, 0, viewFont, ink, leftTop);
    view.setBounds({10, 10}, {300, 0});
    view.setDocument(&document);
    // The view sits at (10, 10) and is 300 wide, so 320 by height + 20 leaves a margin of 10 on
    // every side.
    os::Canvas canvas(os::format32, 320, view.height() + 20);
    canvas.fill(white);
    view.paint(canvas);

    const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/ui/rich_text_document.png";
    std::string painted = goldenpicture::writeFrame(canvas, root.native("rich_text_document.png"));
    // With this variable set, the picture just painted replaces the stored one before the
    // comparison, so such a run compares the picture with itself. The new file has to be looked at
    // before it is kept.
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden));
    // No pixel may differ, so a change in glyph rendering, wrapping or table geometry fails here
    // and needs a new picture.
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0);
}

}  // namespace richtextviewtest
