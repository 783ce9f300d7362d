// The rich-text document over the markup parser: visible text, closed style runs, tables
// placed in the text, and markup that never closes what it opens.

#include "tests/skin/TextFixture.h"

#include "skin/text/RunTextLayout.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/richtext/TableLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace richtextdocumenttest {

using richtext::RichTextDocument;

RichTextDocument parsedDocument(const std::u16string& markup)
{
    RichTextDocument document;
    document.parse(os::String(markup.c_str(), uint32_t(markup.size())));
    return document;
}

std::vector<std::pair<uint32_t, uint32_t>> boldRuns(const RichTextDocument& document)
{
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const TextRanges& bold = document.highlights().bold();
    for (uint32_t i = 0; i < bold.count(); ++i)
        runs.emplace_back(bold.starts[i], bold.ends[i]);
    return runs;
}

TEST(RichTextDocumentTest, TextRunsAndTablesOfMarkup)
{
    struct Case {
        const char16_t* markup;
        const char16_t* text;
        std::vector<std::pair<uint32_t, uint32_t>> bold;
        std::vector<std::pair<uint32_t, uint32_t>> tables;
    };
    const Case cases[] = {
        {u"  plain   text  ", u"plain text", {}, {}},
        {u"a&amp;b&nbsp;c<br>d", u"a&b\u00A0c\r\nd", {}, {}},
        // A run opened after a blank starts before it (the parser counts a blank once the
        // next character shows it stays).
        {u"x <b>bold</b> y", u"x bold y", {{1, 6}}, {}},
        // Headings are drawn bold too, in order with the bold runs.
        {u"<h1>Head</h1>and <b>b</b>", u"Head\r\nand b", {{0, 6}, {9, 11}}, {}},
        // Cells lose the blanks at their edges.
        {u"<table><tr><td> a b </td><td>c</td></tr></table>", u"a b c", {}, {{0, 5}}},
        {u"Before<table><tr><td>c1</td><td>c2</td></tr></table>after", u"Beforec1c2after", {}, {{6, 10}}},
        // Unclosed: the bold run, the cell and the table end with the text.
        {u"<b>open <table><tr><td>cell", u"open cell", {{0, 9}}, {{5, 9}}},
        // A table without any row or cell has no place and is dropped.
        {u"<table border=3></table>text", u"text", {}, {}},
        {u"<b>never closed", u"never closed", {{0, 12}}, {}},
        {u"a <unknown attr=1>b</unknown> c<", u"a b c<", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.markup, c.markup + std::char_traits<char16_t>::length(c.markup)));
        RichTextDocument document = parsedDocument(c.markup);
        EXPECT_EQ(document.text(), os::String(c.text));
        EXPECT_EQ(boldRuns(document), c.bold);
        std::vector<std::pair<uint32_t, uint32_t>> tables;
        for (const richtext::RichTextTable& table : document.tables())
            tables.emplace_back(table.first, table.last);
        EXPECT_EQ(tables, c.tables);
    }
}

TEST(RichTextDocumentTest, CellsLoseTheBlanksAtTheirEdges)
{
    RichTextDocument document = parsedDocument(u"<table><tr><td> a b </td><td>c</td></tr></table>");
    ASSERT_EQ(document.tables().size(), 1u);
    const os::HtmlRow& row = document.tables()[0].rows()[0];
    ASSERT_EQ(row.cells.count(), 2u);
    EXPECT_EQ(std::make_pair(row.cells.start(0), row.cells.end(0)), std::make_pair(0u, 3u));
    EXPECT_EQ(std::make_pair(row.cells.start(1), row.cells.end(1)), std::make_pair(4u, 5u));
}

TEST(RichTextDocumentTest, TheSameMarkupIsNotParsedAgain)
{
    RichTextDocument document;
    EXPECT_TRUE(document.parse(os::String(u"<b>x</b>")));
    EXPECT_FALSE(document.parse(os::String(u"<b>x</b>")));
    EXPECT_TRUE(document.parse(os::String(u"y")));
    EXPECT_EQ(document.text(), os::String(u"y"));
    EXPECT_EQ(document.highlights().bold().count(), 0u);
    // An empty text is a document too, once.
    RichTextDocument empty;
    EXPECT_TRUE(empty.parse(os::String()));
    EXPECT_FALSE(empty.parse(os::String()));
    EXPECT_TRUE(empty.text().isEmpty());
}

TEST(RichTextDocumentTest, DeeplyNestedTablesAndHugeSpansLayOutWithinTheirWidth)
{
    std::u16string nested;
    for (int i = 0; i < 100; ++i)
        nested += u"<table border=1><tr><td>level ";
    nested += u"deep";
    for (int i = 0; i < 100; ++i)
        nested += u"</td></tr></table>";
    const std::u16string spans = u"<table border=1><tr><td colspan=65535>wide</td><td colspan=0>z</td></tr>"
                                 u"<tr><td>a</td><td colspan=70000>b</td></tr></table>";
    for (const std::u16string& markup : {nested, spans}) {
        RichTextDocument document = parsedDocument(markup);
        ASSERT_FALSE(document.tables().empty());
        RunTextLayout text;
        text.setTextOrigin(document.text().c_str());
        richtext::TableLayout layout(text, textfixture::dejaVu(12), 0xFF000000, 1);
        auto canvas = textfixture::whiteCanvas(480, 200);
        for (const richtext::RichTextTable& table : document.tables()) {
            for (int32_t width : {1, 200, 480}) {
                Size size{width, 200};
                layout.layout(document.text(), table, size);
                EXPECT_LE(size.width, std::max(width, 3));
                EXPECT_GE(size.height, 0);
            }
            layout.draw(*canvas, document.text(), table, {0, 0, 480, 200});
        }
    }
    // A span is cut to the row's own slots, so the first row of the spans table holds
    // 1000 + 1 columns and the table has no room for them at 480 pixels: frame only.
    RichTextDocument document = parsedDocument(spans);
    RunTextLayout text;
    richtext::TableLayout layout(text, textfixture::dejaVu(12), 0xFF000000, 1);
    Size size{480, 200};
    layout.layout(document.text(), document.tables()[0], size);
    EXPECT_EQ(size.width, 2 + 1);
    EXPECT_EQ(size.height, 2 + 1);
}

}  // namespace richtextdocumenttest
