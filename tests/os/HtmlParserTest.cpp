/*
 * Feeds short markup strings to the HTML parser and compares the results with compact text, so
 * that one line of a case table can hold a whole expected outcome. parse() runs one chunk with a
 * fresh state, and the helpers around it turn text, ranges and tables into strings. Ranges count
 * characters of the produced text, not of the markup. One test keeps the parser state over several
 * calls, and the last tests check the text builder, the attribute iterator and the entity decoder
 * on their own.
 */
#include "os/formats/HtmlParser.h"

#include "os/formats/HtmlAttributeIterator.h"
#include "os/formats/HtmlTextBuilder.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ASCII stays, CR and LF show as | and U+00A0 as ~, anything else as {hex}.
std::string shown(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        os::Char c = *text.charAt(i);
        if (c == '\r' || c == '\n')
            out += '|';
        else if (c == 0x00A0)
            out += '~';
        else if (c < 0x80)
            out += char(c);
        else
            out += "{" + std::to_string(c) + "}";
    }
    return out;
}

// Ranges as "start-end" with an open one as "start-".
std::string rangesOf(const os::HtmlRangeList& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(list.start(i)) + "-";
        // Starts and ends are matched by index. With fewer ends than starts the range is still
        // open: one start at 0 and no end prints as "0-".
        if (i < list.ends().size())
            out += std::to_string(list.end(i));
    }
    return out;
}

std::string valuesOf(const os::Vector<uint32_t>& values)
{
    std::string out;
    for (uint32_t v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

struct Parsed {
    std::string text;
    os::HtmlFormats formats;
    os::Vector<os::HtmlTable> tables;
    os::HtmlParserState state;
};

Parsed parse(const std::string& markup)
{
    Parsed out;
    os::String text;
    os::String source = wide(markup);
    // An empty source is passed as a literal, so the parser gets a terminated string whatever
    // c_str() gives for an empty String.
    os::HtmlParser::parse(out.state, source.isEmpty() ? u"" : source.c_str(), text, out.formats, out.tables);
    out.text = shown(text);
    return out;
}

// Bold and heading ranges in one line: "b:0-4 h6:0-3".
std::string formatsOf(const os::HtmlFormats& formats)
{
    std::string out;
    if (formats.bold.count())
        out += "b:" + rangesOf(formats.bold);
    // Levels run against the tag numbers: h1 in the markup is level 6 here, h2 is level 5 and h6
    // is level 1.
    for (uint32_t level = 1; level <= os::HtmlFormats::headingLevels; ++level) {
        if (formats.heading(level).count())
            out += (out.empty() ? "h" : " h") + std::to_string(level) + ":" + rangesOf(formats.heading(level));
    }
    return out;
}

// Runs of blanks and line ends become one blank, and those at either end of the text vanish. A br
// gives CR and LF, hence two bars. A blank before a no-break space is swallowed, unknown entities
// leave nothing, and a numeric one keeps its low 16 bits: 65601 is 0x10041, which gives 0x41, "A".
TEST(HtmlParserTest, TextIsNormalisedLikeABrowser)
{
    struct Case {
        const char* markup;
        const char* text;
    } cases[] = {
        {"a  \r\n b", "a b"},
        {"  \t lead and trail \n ", "lead and trail"},
        {"a<br>b", "a||b"},
        {"a<br/>b<BR />c<br class=x>d", "a||b||c||d"},
        {"x&nbsp;&nbsp;y", "x~~y"},
        {"a &nbsp;b", "a~b"},
        {"&quot;q&apos;", "q"},
        {"&AMP;&lt;&GT;", "&<>"},
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#0;&#;&#x;&bogus;z", "z"},
        {"&#65601;", "A"},
        {"a<b", "a<b"},
        {"a & b", "a & b"},
        {"<unknown attr=1>kept</unknown><p>para</p>", "keptpara"},
        {"<B>caps</B>", "caps"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.markup).text, c.text) << c.markup;
}

// The end of a heading adds CR and LF that still belong to its range, so one letter in h1 gives
// 0-3. A bigger heading ends an open smaller one, while a smaller one inside a bigger one is
// ignored. The end tag need not match: in the h1, h2 case the h2 end tag closes the h1. A heading
// start also closes open bold.
TEST(HtmlParserTest, BoldAndHeadingRanges)
{
    struct Case {
        const char* markup;
        const char* text;
        const char* formats;
    } cases[] = {
        {"<b>bold</b>", "bold", "b:0-4"},
        {"<b></b>x", "x", ""},
        // A blank held back before the tag is counted only once the next character comes.
        {"a <b>b</b> <b >c</ b>", "a b c", "b:1-3 3-5"},
        {"<b>never closed", "never closed", "b:0-"},
        {"<b>x<b>y</b>", "xy", "b:0-2"},
        {"<h1>T</h1>x", "T||x", "h6:0-3"},
        {"<h6>small</h6>", "small||", "h1:0-7"},
        {"<h2>a</h2><h1>b</h1>", "a||b||", "h5:0-3 h6:3-6"},
        {"<h1>a<h2>b</h2>c</h1>", "ab||c", "h6:0-4"},
        {"<h2><h1>t</h1>", "t||", "h6:0-3"},
        {"<h2>a<h1>b</h3>", "a||b||", "h5:0-3 h6:3-6"},
        {"<b>x<h1>y</h1>", "xy||", "b:0-1 h6:1-4"},
        {"<h1><b>no bold in headings</b></h1>", "no bold in headings||", "h6:0-21"},
        {"<h1>open", "open", "h6:0-"},
        {"</h1>x</b>", "x", ""},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.markup);
        EXPECT_EQ(p.text, c.text) << c.markup;
        EXPECT_EQ(formatsOf(p.formats), c.formats) << c.markup;
    }
}

// One table as "border/spacing/padding rows=[...]" and each row's cells, spans and flags.
std::string tableOf(const os::HtmlTable& table)
{
    std::string out = std::to_string(table.border) + "/" + std::to_string(table.cellspacing) + "/" +
                      std::to_string(table.cellpadding) + " rows=" + rangesOf(table.rows);
    for (const os::HtmlRow& row : table.rowRecords) {
        out += " [" + rangesOf(row.cells) + "]";
        // Rows of plain cells leave both lists empty, so nothing is printed. A stored zero still
        // shows, as in flags=0 for a th with align=left.
        if (!row.colspans.empty())
            out += " span=" + valuesOf(row.colspans);
        if (!row.cellFlags.empty())
            out += " flags=" + valuesOf(row.cellFlags);
    }
    return out;
}

// A colspan of 2 adds one empty cell range behind the real one, which is why two td tags give 0-1
// 1-1 1-2. Missing table and row tags are made up with default values, and a new td or tr ends the
// open one. Text outside a cell but inside a table is dropped. The end of a cell closes an open
// heading without the usual line break.
TEST(HtmlParserTest, Tables)
{
    struct Case {
        const char* markup;
        const char* text;
        std::vector<std::string> tables;
        const char* formats;
    } cases[] = {
        {"<table border>dropped<tr><td colspan=2>a</td><td>b</td></tr></table>", "ab",
         {"1/1/1 rows=0-2 [0-1 1-1 1-2] span=2"}, ""},
        {"<table border=3 cellspacing=4 cellpadding=\"5\"></table>", "", {"3/4/5 rows="}, ""},
        {"<table border=thick cellspacing=x cellpadding>", "", {"0/1/1 rows="}, ""},
        {"<tr><td>x</td></tr>", "x", {"0/1/1 rows=0-1 [0-1]"}, ""},
        {"<table><tr><th>H</th><td align=right valign=top>v</td></tr></table>", "Hv",
         {"0/1/1 rows=0-2 [0-1 1-2] flags=1,18"}, "b:0-1"},
        {"<table><tr><th align=left>H</th></tr></table>", "H", {"0/1/1 rows=0-1 [0-1] flags=0"}, "b:0-1"},
        {"<table><tr><td align=middle valign=center>a</td></tr></table>", "a", {"0/1/1 rows=0-1 [0-1]"}, ""},
        {"<table><tr><td>a<td>b<tr><td>c</table>", "abc", {"0/1/1 rows=0-2 2-3 [0-1 1-2] [2-3]"}, ""},
        {"<table><tr><td></td><td>x</td></tr></table>", "x", {"0/1/1 rows=0-1 [0-0 0-1]"}, ""},
        {"<table><td>no row</td></table>", "no row", {"0/1/1 rows=0-6 [0-6]"}, ""},
        {"<table><tr><td><b>b<h1>h</td>after</table>out", "bhout", {"0/1/1 rows=0-2 [0-2]"}, "b:0-1 h6:1-2"},
        {"<table></table><table border=0><tr><td>2</td></tr></table>", "2", {"0/1/1 rows=", "0/1/1 rows=0-1 [0-1]"},
         ""},
        {"<table><tr><td colspan=4294967295>w</td></tr></table>", "w", {}, ""},
        {"<table><tr><td colspan=1>a</td><td colspan=x>b</td></tr></table>", "ab", {"0/1/1 rows=0-2 [0-1 1-2]"},
         ""},
        {"<table><tr><td>open", "open", {"0/1/1 rows=0- [0-]"}, ""},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.markup);
        EXPECT_EQ(p.text, c.text) << c.markup;
        EXPECT_EQ(formatsOf(p.formats), c.formats) << c.markup;
        // An empty list means the tables are not compared. The huge colspan uses this, because its
        // row has too many ranges to write out; the next test checks it.
        if (c.tables.empty())
            continue;
        std::vector<std::string> tables;
        for (const os::HtmlTable& table : p.tables)
            tables.push_back(tableOf(table));
        EXPECT_EQ(tables, c.tables) << c.markup;
    }
}

TEST(HtmlParserTest, HugeColspanIsCutToTheBrowserLimit)
{
    Parsed p = parse("<table><tr><td colspan=4294967295>w</td><td>x</td></tr></table>");
    ASSERT_EQ(p.tables.size(), 1u);
    const os::HtmlRow& row = p.tables[0].rowRecords[0];
    ASSERT_EQ(row.colspans.size(), 1u);
    EXPECT_EQ(row.colspans[0], os::HtmlRow::maxColspan);
    // The wide cell takes maxColspan ranges: its own 0-1, then empty ones at 1-1. The second cell
    // therefore sits at index maxColspan and covers 1-2.
    ASSERT_EQ(row.cells.count(), os::HtmlRow::maxColspan + 1);
    EXPECT_EQ(row.cells.start(1), 1u);
    EXPECT_EQ(row.cells.end(os::HtmlRow::maxColspan - 1), 1u);
    EXPECT_EQ(row.cells.start(os::HtmlRow::maxColspan), 1u);
    EXPECT_EQ(row.cells.end(os::HtmlRow::maxColspan), 2u);
}

// The outputs describe one call, while the state lives on between calls. A cell or heading left
// open by one chunk therefore still decides how the next chunk is read.
TEST(HtmlParserTest, OutputsAreEmptiedAndStateCarriesOver)
{
    os::HtmlParserState state;
    os::HtmlFormats formats;
    os::Vector<os::HtmlTable> tables;
    os::String text;
    os::HtmlParser::parse(state, u"<b>x</b><table><tr><td>cell", text, formats, tables);
    EXPECT_EQ(formats.bold.count(), 1u);
    EXPECT_EQ(tables.size(), 1u);
    EXPECT_TRUE(state.inTable);
    EXPECT_TRUE(state.inCell);

    // The next chunk starts with a cell end and a table end whose table is gone.
    os::HtmlParser::parse(state, u"more</td></tr></table><h1>t", text, formats, tables);
    // "more" is kept because the state still says that a cell is open. The heading then starts at
    // 4, counted from the start of this chunk's text.
    EXPECT_EQ(shown(text), "moret");
    EXPECT_EQ(formats.bold.count(), 0u);
    EXPECT_EQ(formatsOf(formats), "h6:4-");
    EXPECT_FALSE(state.inTable);
    EXPECT_FALSE(state.inCell);
    EXPECT_EQ(state.heading, 6);

    // Text between a remembered table and a cell is dropped.
    state = os::HtmlParserState();
    state.inTable = 1;
    os::HtmlParser::parse(state, u"gone<td>kept", text, formats, tables);
    EXPECT_EQ(shown(text), "kept");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tableOf(tables[0]), "0/1/1 rows=0- [0-]");
}

// A blank is held back and not counted until another character follows, so "a" and two blanks have
// length 1, and adding "b" makes it 3. Blanks at the start, after a line break and at the end are
// lost.
TEST(HtmlParserTest, TextBuilderHoldsBackTheLastCharacter)
{
    os::HtmlTextBuilder builder;
    EXPECT_EQ(builder.length(), 0u);
    builder.add(' ');
    EXPECT_EQ(builder.length(), 0u);
    builder.add('a');
    EXPECT_EQ(builder.length(), 1u);
    builder.add(' ');
    builder.add('\t');
    EXPECT_EQ(builder.length(), 1u);
    builder.add('b');
    EXPECT_EQ(builder.length(), 3u);
    builder.lineBreak();
    EXPECT_EQ(builder.length(), 5u);
    builder.add(' ');
    builder.add('c');
    builder.add(' ');
    EXPECT_EQ(shown(builder.finish()), "a b||c");
}

// A name without a value gives an empty value, a blank right after the equals sign ends the value,
// and characters stuck to a closing quote are skipped.
TEST(HtmlParserTest, AttributeIterator)
{
    struct Case {
        const char* text;
        std::vector<std::string> pairs;
    } cases[] = {
        {"", {}},
        {"border", {"border="}},
        {"a=1 b=2", {"a=1", "b=2"}},
        {"title=\"a b\" c", {"title=a b", "c="}},
        {"title=\"open to the end", {"title=open to the end"}},
        {"a= b", {"a=", "b="}},
        {"a=\"x\"y z=1", {"a=x", "z=1"}},
        {"flag a=1", {"flag=", "a=1"}},
        {"a=1 ", {"a=1"}},
    };
    for (const Case& c : cases) {
        os::HtmlAttributeIterator it(wide(c.text));
        os::String name;
        os::String value;
        std::vector<std::string> pairs;
        // The limit of 10 pairs lets an iterator that does not end fail the comparison instead of
        // hanging the test.
        while (it.next(name, value) && pairs.size() < 10)
            pairs.push_back(shown(name) + "=" + shown(value));
        EXPECT_EQ(pairs, c.pairs) << c.text;
    }
}

// Names come without the ampersand and semicolon, and their case does not matter. Zero means that
// nothing was decoded, so "#0" looks the same as an unknown name.
TEST(HtmlParserTest, DecodeEntity)
{
    struct Case {
        const char* name;
        os::Char c;
    } cases[] = {
        {"amp", '&'}, {"AMP", '&'}, {"lt", '<'}, {"Gt", '>'}, {"nbsp", 0xA0}, {"#65", 'A'},
        {"#x41", 'A'}, {"#X41", 'A'}, {"#x10041", 'A'}, {"#0", 0}, {"#", 0}, {"#x", 0},
        {"quot", 0}, {"apos", 0}, {"", 0}, {"#abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::HtmlParser::decodeEntity(wide(c.name)), c.c) << c.name;
}

}
