// Table layouts against the reference layout in tools/table_layout_ref.py, which measures
// the same DejaVu face with HarfBuzz's hb-shape; and the table's frames as drawn.

#include "tests/skin/TextFixture.h"
#include "tests/skin/TextPeers.h"

#include "gfx/Canvas.h"
#include "skin/text/RunTextLayout.h"
#include "ui/richtext/RichTextDocument.h"
#include "ui/richtext/TableLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tablelayouttest {

using richtext::RichTextDocument;
using richtext::TableLayout;

// Goes both to the layout under test and into the reference's case, because the two can only agree
// at the same font size.
constexpr uint32_t tablePixels = 14;
constexpr uint32_t black = 0xFF000000;

// Encodes each 16-bit unit by itself in one, two or three bytes; the no-break space U+00A0 becomes
// C2 A0. Surrogate pairs are not joined, so the texts of the cases have to stay within the basic
// plane.
std::string utf8Of(const os::Char* begin, const os::Char* end)
{
    std::string out;
    for (const os::Char* p = begin; p < end; ++p) {
        uint32_t c = *p;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Quotes the text for JSON. Cell texts can hold a line break, which the document stores as \r\n,
// and JSON does not allow raw control characters inside a string. Other control characters are
// passed through as they are, so cases must not use them.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// True only if a single bold run covers the whole range, because the reference knows one weight
// per cell. A cell at 0 to 4 inside a run of 0 to 6 is bold; a partly bold cell is not, and
// neither is an empty one.
bool insideBold(const RichTextDocument& document, uint32_t begin, uint32_t end)
{
    const TextRanges& bold = document.highlights().bold();
    for (uint32_t i = 0; i < bold.count(); ++i)
        if (bold.starts[i] <= begin && end <= bold.ends[i] && begin < end)
            return true;
    return false;
}

// The case as the reference reads it: the parsed table's cells, their spans and weights.
std::string referenceCase(const RichTextDocument& document, const richtext::RichTextTable& table, int32_t width,
                          int32_t scale)
{
    // Border, spacing and padding are written as the markup gives them, with the scale beside
    // them, so the script has to do its own scaling. The keys are the script's input format and
    // must change together with it.
    std::ostringstream out;
    out << "{\"font\": " << jsonString(textpeers::dejaVu) << ", \"bold_font\": " << jsonString(textpeers::dejaVuBold)
        << ", \"pixels\": " << tablePixels << ", \"line_height\": " << textfixture::dejaVu(tablePixels).lineHeight()
        << ", \"scale\": " << scale << ", \"width\": " << width << ", \"border\": " << table.border()
        << ", \"cellspacing\": " << table.cellspacing() << ", \"cellpadding\": " << table.cellpadding()
        << ", \"rows\": [";
    const os::Char* text = document.text().c_str();
    for (uint32_t r = 0; r < table.rows().size(); ++r) {
        const os::HtmlRow& row = table.rows()[r];
        // The separator goes before each item except the first, as JSON allows no comma after the
        // last one.
        out << (r ? ", [" : "[");
        for (uint32_t c = 0; c < row.cells.count(); ++c) {
            uint32_t begin = row.cells.start(c), end = row.cells.end(c);
            // A row can have fewer colspan entries than cells; a cell without an entry is written
            // as 0.
            uint32_t span = c < row.colspans.size() ? row.colspans[c] : 0;
            out << (c ? ", " : "") << "{\"text\": " << jsonString(utf8Of(text + begin, text + end))
                << ", \"colspan\": " << span << ", \"bold\": " << (insideBold(document, begin, end) ? "true" : "false")
                << "}";
        }
        out << "]";
    }
    out << "]}";
    return out.str();
}

// What the script printed. It keeps its zeros and empty lists if the output has no width or
// height.
struct Expected {
    int32_t width = 0, height = 0;
    // Columns narrower than their words: only the horizontal layout is the reference's.
    bool squeezed = false;
    std::vector<int32_t> columns, rows;
    // row, column, left, top, right, bottom
    std::vector<std::vector<int32_t>> cells;
};

// Reads one flat list of numbers by searching for the text, not by parsing JSON: the key must be
// followed by a colon, one space and the bracket. "rows": [17, 34] gives {17, 34}, as stoi skips
// the blank. A missing key or an empty list gives no values. The list ends at the first closing
// bracket, so nested lists need the loop in runReference.
std::vector<int32_t> numbersIn(const std::string& json, const std::string& key)
{
    std::vector<int32_t> values;
    size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos)
        return values;
    at = json.find('[', at) + 1;
    size_t end = json.find(']', at);
    std::istringstream in(json.substr(at, end - at));
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::stoi(item));
    return values;
}

// Passes the case through a temporary file and reads the answer from the script's standard output.
// Failures are recorded but do not stop here, so the caller always gets an Expected to compare.
Expected runReference(const std::string& caseJson)
{
    std::string path = textpeers::writeTemp("table_case.json", caseJson);
    // The quotes keep a path with blanks in it together as one argument of the shell command.
    std::string command = std::string(KESTRUN_PEER_PYTHON) + " '" KESTRUN_SOURCE_DIR "/tools/table_layout_ref.py' '" +
                          path + "'";
    std::string json;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    // The output is read to its end before pclose, which then waits for the script and returns its
    // exit status. If popen failed, the loop is skipped and the check below reports the command.
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        json.append(buffer, n);
    EXPECT_TRUE(pipe && pclose(pipe) == 0) << command;
    Expected expected;
    size_t w = json.find("\"width\": "), h = json.find("\"height\": ");
    if (w == std::string::npos || h == std::string::npos) {
        ADD_FAILURE() << json;
        return expected;
    }
    // 9 and 10 are the lengths of the searched texts, so stoi starts at the first digit and stops
    // at the character after the number. The first match in the output counts.
    expected.width = std::stoi(json.substr(w + 9));
    expected.height = std::stoi(json.substr(h + 10));
    expected.squeezed = json.find("\"squeezed\": true") != std::string::npos;
    expected.columns = numbersIn(json, "columns");
    expected.rows = numbersIn(json, "rows");
    size_t at = json.find("\"cells\": [");
    // 10 is the length of the searched text including the outer bracket, so the next bracket found
    // opens the first cell. The walk runs to the end of the output, not just to the end of the
    // cell list.
    for (at = json.find('[', at + 10); at != std::string::npos; at = json.find('[', at + 1)) {
        size_t end = json.find(']', at);
        std::istringstream in(json.substr(at + 1, end - at - 1));
        std::vector<int32_t> cell;
        std::string item;
        while (std::getline(in, item, ','))
            cell.push_back(std::stoi(item));
        // A cell is six numbers: row, column and the four edges of its box. Lists of another
        // length are left out, and the comparison of the cells then shows the difference.
        if (cell.size() == 6)
            expected.cells.push_back(cell);
        at = end;
    }
    return expected;
}

// The layout's result in the same shape as Expected, so that the test can compare the two member
// by member.
struct Laid {
    int32_t width = 0, height = 0;
    std::vector<int32_t> columns, rows;
    std::vector<std::vector<int32_t>> cells;
};

// Lays out the document's first table, which must exist. The highlights are set before the layout
// because bold text is measured with other widths, and the origin because the bold ranges count
// from the start of the document's text.
Laid layOut(const RichTextDocument& document, int32_t width, int32_t scale)
{
    RunTextLayout text;
    text.setHighlights(&document.highlights());
    text.setTextOrigin(document.text().c_str());
    TableLayout table(text, textfixture::dejaVu(tablePixels), black, scale);
    // The width is the room offered and the height a plain upper value; layout replaces both with
    // the size of the table.
    Size size{width, 500};
    table.layout(document.text(), document.tables()[0], size);
    Laid laid;
    laid.width = size.width;
    laid.height = size.height;
    laid.columns = table.columnWidths();
    laid.rows = table.rowHeights();
    // Goes row by row and then column by column, since the cells are compared as lists and must
    // come in the reference's order. cellAt gives null where a row has no cell, and such positions
    // are left out.
    for (uint32_t r = 0; r < table.rowCount(); ++r)
        for (uint32_t c = 0; c < table.columnCount(); ++c)
            if (const richtext::TableCell* cell = table.cellAt(r, c)) {
                const gfx::Rect& box = cell->box();
                laid.cells.push_back({int32_t(r), int32_t(c), box.minX, box.minY, box.maxX, box.maxY});
            }
    return laid;
}

RichTextDocument parsed(const std::string& markup)
{
    RichTextDocument document;
    std::u16string text = textfixture::u16(markup);
    document.parse(os::String(text.c_str(), uint32_t(text.size())));
    return document;
}

struct TableCase {
    const char* name;
    const char* markup;
    std::vector<int32_t> widths;
    int32_t scale;
};

TEST(TableLayoutTest, ColumnWidthsAndCellBoxesEqualTheReference)
{
    // Each case lists its widths from large to small, so the same table is laid out with plenty of
    // room first and then with less and less.
    const TableCase cases[] = {
        {"one letter and four letters fill a wide view", "<table><tr><td>a</td><td>abcd</td></tr></table>",
         {300, 60, 30}, 1},
        {"several words wrap at the widest, a long word keeps its width",
         "<table><tr><td>many small words to wrap here</td><td>Straightforwardness</td><td>x</td></tr></table>",
         {600, 260, 200, 160, 120, 40}, 1},
        {"a spanning cell wider than its columns",
         "<table><tr><td colspan=2>a heading that spans both columns</td></tr>"
         "<tr><td>ab</td><td>abcdefg</td></tr></table>",
         {500, 200, 150, 90}, 1},
        {"a spanning cell over columns that are empty elsewhere",
         "<table><tr><td colspan=3>spanning text over three</td></tr><tr><td>q</td></tr></table>",
         {400, 120, 70}, 1},
        {"empty cells keep their column, a column without any cell ends at 0",
         "<table><tr><td></td><td>b</td><td></td></tr><tr><td>c</td><td></td><td></td></tr></table>", {200, 50}, 1},
        {"border, spacing and padding at scale 2",
         "<table border=1 cellspacing=2 cellpadding=3><tr><td>Opening hours</td><td>8-18</td></tr>"
         "<tr><td>Phone</td><td>+371 6700 0000</td></tr></table>",
         {480, 200, 140, 60}, 2},
        {"header cells are bold", "<table><tr><th>Name</th><th>Open</th></tr><tr><td>Coffee bar</td><td>7-22</td></tr></table>",
         {400, 110, 80}, 1},
        {"a column raised to its minimum shares the width a second time",
         "<table><tr><td>i i i i i i i i i i i i i i i i i i i i</td><td>Straightforward</td>"
         "<td>MMMMMMM i</td></tr></table>",
         {260, 230, 200, 180}, 1},
        {"a spanning word wider than its columns' minimums widens them",
         "<table><tr><td colspan=2>Unbreakable</td></tr><tr><td>a</td><td>b c d e f g h i j k l m n o p</td></tr>"
         "</table>",
         {150, 120, 100, 90}, 1},
        {"a line break inside a cell", "<table><tr><td>first<br>second line</td><td>z</td></tr></table>", {300, 70}, 1},
        {"every cell empty", "<table border=2><tr><td></td><td></td></tr><tr><td></td></tr></table>", {100, 10}, 1},
        {"colspan 0 and 65535", "<table><tr><td colspan=0>a</td><td colspan=65535>b</td></tr></table>",
         {3000, 480}, 1},
        {"a border that is not a number", "<table border=abc cellspacing=x cellpadding=4><tr><td>p q</td></tr></table>",
         {100, 20}, 1},
    };
    for (const TableCase& c : cases) {
        RichTextDocument document = parsed(c.markup);
        // Both the reference case and layOut take table 0, so the test must stop here if the
        // markup gave no table.
        ASSERT_EQ(document.tables().size(), 1u) << c.name;
        for (int32_t width : c.widths) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            // The reference gets the table as parsed, not the markup. A parsing mistake would
            // therefore reach both sides alike and not show here; RichTextDocumentTest covers the
            // parsing.
            Expected expected = runReference(referenceCase(document, document.tables()[0], width, c.scale));
            Laid laid = layOut(document, width, c.scale);
            EXPECT_EQ(laid.columns, expected.columns);
            EXPECT_EQ(laid.width, expected.width);
            if (expected.squeezed) {
                // The loop below indexes both lists with the same i, so unequal lengths have to
                // end the test first.
                ASSERT_EQ(laid.cells.size(), expected.cells.size());
                for (size_t i = 0; i < laid.cells.size(); ++i) {
                    const std::vector<int32_t>& a = laid.cells[i];
                    const std::vector<int32_t>& b = expected.cells[i];
                    // Takes row, column, left and right and leaves out top and bottom (3 and 5).
                    // The row heights and the total height are skipped as well by the continue.
                    EXPECT_EQ((std::vector<int32_t>{a[0], a[1], a[2], a[4]}), (std::vector<int32_t>{b[0], b[1], b[2], b[4]}));
                }
                continue;
            }
            EXPECT_EQ(laid.rows, expected.rows);
            EXPECT_EQ(laid.cells, expected.cells);
            EXPECT_EQ(laid.height, expected.height);
        }
    }
}

TEST(TableLayoutTest, DistributeProportionallyRoundsCumulativeSharesAndGivesTheLastTheRest)
{
    struct Split {
        int64_t total;
        std::vector<int32_t> weights;
        std::vector<int32_t> shares;
    };
    // The shares are differences of running totals rounded up. For 10 over {1, 1, 1} the totals
    // are 3.33, 6.67 and 10, which become 4, 7 and 10, so the shares are 4, 3 and 3. Rounding each
    // total down would give 3, 3, 4 and rounding to the nearest 3, 4, 3. For 7 over {2, 2}, 3.5
    // becomes 4 and the last gets 3. The shares add up to the total each time.
    const Split splits[] = {
        {10, {1, 1, 1}, {4, 3, 3}},
        {100, {1, 4}, {20, 80}},
        {7, {2, 2}, {4, 3}},
        {9, {0, 0, 0}, {3, 3, 3}},  // no weights: equal shares, never a division by 0
        {5, {0}, {5}},
    };
    for (const Split& s : splits) {
        int64_t sum = 0;
        for (int32_t w : s.weights)
            sum += w;
        std::vector<int32_t> out(s.weights.size());
        TableLayout::distributeProportionally(s.total, sum, s.weights.data(), uint32_t(out.size()), out.data());
        EXPECT_EQ(out, s.shares) << s.total;
        // The weights may be the output itself.
        std::vector<int32_t> inPlace = s.weights;
        // With one array for both, each weight must be read before its share is written over it.
        TableLayout::distributeProportionally(s.total, sum, inPlace.data(), uint32_t(inPlace.size()), inPlace.data());
        EXPECT_EQ(inPlace, s.shares) << s.total;
    }
}

TEST(TableLayoutTest, AZeroWidthOrNoRoomLeavesNoCells)
{
    RichTextDocument document = parsed("<table border=3 cellspacing=4><tr><td>a</td><td>b</td></tr></table>");
    RunTextLayout text;
    TableLayout table(text, textfixture::dejaVu(tablePixels), black, 1);
    // Without any width not even the frame is laid out: the size becomes 0 by 0, unlike the narrow
    // table below, which keeps its frame.
    Size size{0, 300};
    table.layout(document.text(), document.tables()[0], size);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    EXPECT_EQ(table.rowCount(), 0u);
    // Two columns need 2 x (4 + 2 + 2) + 2 x 3 + 4 = 26 pixels before any text.
    size = {26, 300};
    // The first call overwrote size with its result, so it is filled again. All 26 pixels go to
    // spacing, frames and padding, which leaves nothing for text.
    table.layout(document.text(), document.tables()[0], size);
    // What remains is the frame: a border of 3 on both sides and one spacing of 4, so 10 pixels in
    // each direction.
    EXPECT_EQ(size.width, 2 * 3 + 4);
    EXPECT_EQ(size.height, 2 * 3 + 4);
    EXPECT_EQ(table.rowCount(), 0u);
}

// Counts the black pixels along a horizontal run.
int32_t blackRun(os::Canvas& canvas, int32_t y, int32_t x0, int32_t x1)
{
    // x1 is not included, so a full line from 10 to 110 counts 100. Only exact black counts, which
    // keeps text in another colour and its blended edges out.
    int32_t n = 0;
    for (int32_t x = x0; x < x1; ++x)
        n += canvas.row(y)[x] == black ? 1 : 0;
    return n;
}

TEST(TableLayoutTest, ABorderAtScaleTwoDrawsTwoPixelTableAndCellFrames)
{
    RichTextDocument document = parsed("<table border=1 cellspacing=2 cellpadding=1><tr><td>ab</td><td>cd</td></tr></table>");
    RunTextLayout text;
    text.setTextOrigin(document.text().c_str());
    // The text colour is not black, while the frames are expected in black whatever the text
    // colour is. That way a black pixel in this test belongs to a frame and not to a letter.
    TableLayout table(text, textfixture::dejaVu(tablePixels), 0xFF0000FF, 2);
    auto canvas = textfixture::whiteCanvas(200, 80);
    const gfx::Rect area{10, 5, 110, 80};
    table.draw(*canvas, document.text(), document.tables()[0], area);
    const gfx::Rect& outer = table.tableRect();
    EXPECT_EQ(outer.minX, 10);
    EXPECT_EQ(outer.minY, 5);
    // The table fills the area from 10 to 110. Its border of 1 becomes 2 at this scale, and so
    // does the cell frame.
    EXPECT_EQ(outer.width(), 100);
    EXPECT_EQ(table.border(), 2);
    EXPECT_EQ(table.cellBorder(), 2);
    // The table frame: rows 5 and 6 black across, row 7 is spacing (white) inside the frame.
    EXPECT_EQ(blackRun(*canvas, 5, 10, 110), 100);
    EXPECT_EQ(blackRun(*canvas, 6, 10, 110), 100);
    // Starts and ends 2 pixels further in, at 12 and 108, to leave out the left and right sides of
    // the table frame.
    EXPECT_EQ(blackRun(*canvas, 7, 12, 108), 0);
    // The cell frames start at border + spacing = 2 + 4 and are 2 pixels thick.
    const int32_t cellTop = 5 + 2 + 4;
    EXPECT_EQ(canvas->row(cellTop)[10 + 6], black);
    EXPECT_EQ(canvas->row(cellTop + 1)[10 + 6], black);
    // x = 18 and two rows below the top is the first pixel inside the cell's frame, past the 2
    // pixels on either side of the corner.
    EXPECT_NE(canvas->row(cellTop + 2)[10 + 8], black);
    // Four rows down the top line is over, so these three pixels cross only the left side: 16 and
    // 17 are frame, 18 is not.
    EXPECT_EQ(canvas->row(cellTop + 4)[10 + 6], black);
    EXPECT_EQ(canvas->row(cellTop + 4)[10 + 7], black);
    EXPECT_NE(canvas->row(cellTop + 4)[10 + 8], black);

    // A position without a cell (the second row has one cell only) is framed too.
    RichTextDocument ragged =
        parsed("<table border=1 cellspacing=2 cellpadding=1><tr><td>ab</td><td>cd</td></tr><tr><td>e</td></tr></table>");
    TableLayout raggedTable(text, textfixture::dejaVu(tablePixels), 0xFF0000FF, 2);
    auto raggedCanvas = textfixture::whiteCanvas(200, 120);
    // raggedTable works on the same RunTextLayout as the first table, whose origin still points
    // into the other document's text. It must be moved before drawing, because the offsets of the
    // cells count from it.
    text.setTextOrigin(ragged.text().c_str());
    raggedTable.draw(*raggedCanvas, ragged.text(), ragged.tables()[0], {10, 5, 110, 120});
    ASSERT_EQ(raggedTable.cellAt(1, 1), nullptr);
    // Spacing 4, padding 2 and cell frames 2: S = 12; frames are S - spacing wider than the text.
    const int32_t secondRowTop = cellTop + raggedTable.rowHeights()[0] + 8 + 4;
    const int32_t secondColumnLeft = 10 + 6 + raggedTable.columnWidths()[0] + 8 + 4;
    // Five pixels along the edge is past the corner, so this pixel can only come from the top
    // line; the checks after it look at the left line in the same way.
    EXPECT_EQ(raggedCanvas->row(secondRowTop)[secondColumnLeft + 5], black);
    EXPECT_EQ(raggedCanvas->row(secondRowTop + 5)[secondColumnLeft], black);
    EXPECT_EQ(raggedCanvas->row(secondRowTop + 5)[secondColumnLeft + 1], black);
    EXPECT_NE(raggedCanvas->row(secondRowTop + 5)[secondColumnLeft + 2], black);

    RichTextDocument plain = parsed("<table><tr><td>ab</td><td>cd</td></tr></table>");
    TableLayout unframed(text, textfixture::dejaVu(tablePixels), 0xFF0000FF, 2);
    auto clean = textfixture::whiteCanvas(200, 80);
    text.setTextOrigin(plain.text().c_str());
    unframed.draw(*clean, plain.text(), plain.tables()[0], area);
    // A table without a border attribute has no cell frames either. The text is still drawn, but
    // not in black, so a black count of 0 over the whole canvas means that no frame was drawn.
    EXPECT_EQ(unframed.cellBorder(), 0);
    for (int32_t y = 0; y < 80; ++y)
        EXPECT_EQ(blackRun(*clean, y, 0, 200), 0) << y;
}

// The first and last rows with ink inside a box.
std::pair<int32_t, int32_t> inkRowsIn(os::Canvas& canvas, const gfx::Rect& box)
{
    // Looks only inside the box, so ink of neighbouring cells does not count. The right and bottom
    // edges of the box are not included, while the returned last row is; a box without ink gives
    // {-1, -1}.
    int32_t first = -1, last = -1;
    for (int32_t y = box.minY; y < box.maxY; ++y)
        for (int32_t x = box.minX; x < box.maxX; ++x)
            if (canvas.row(y)[x] != 0xFFFFFFFF) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST(TableLayoutTest, CellsAreAlignedByTheirAttributes)
{
    // The cell with three lines makes the row three lines high, which gives the cells with a
    // single line room to move up or down. Each valign cell holds one letter, so its ink lies in
    // one of the three lines.
    RichTextDocument document = parsed("<table><tr><th>H</th><td>one<br>two<br>three</td>"
                                       "<td valign=top>T</td><td>M</td><td valign=bottom>B</td>"
                                       "<td align=right>R</td></tr></table>");
    RunTextLayout text;
    // Needed for the header: its bold comes from the document's highlights.
    text.setHighlights(&document.highlights());
    text.setTextOrigin(document.text().c_str());
    TableLayout table(text, textfixture::dejaVu(tablePixels), black, 1);
    auto canvas = textfixture::whiteCanvas(400, 100);
    table.draw(*canvas, document.text(), document.tables()[0], {0, 0, 400, 100});
    const int32_t lineHeight = textfixture::dejaVu(tablePixels).lineHeight();
    const gfx::Rect tall = table.cellAt(0, 1)->box();
    // The checks below divide the row into three bands of one line height, which holds only if the
    // row is exactly three lines high.
    ASSERT_EQ(tall.height(), 3 * lineHeight);
    auto top = inkRowsIn(*canvas, table.cellAt(0, 2)->box());
    auto middle = inkRowsIn(*canvas, table.cellAt(0, 3)->box());
    auto bottom = inkRowsIn(*canvas, table.cellAt(0, 4)->box());
    // A letter aligned to the top lies in the first band and one aligned to the bottom in the
    // third. The cell without valign must stay in the second, with one free line above it and one
    // below.
    EXPECT_LT(top.first, tall.minY + lineHeight);
    EXPECT_GE(middle.first, tall.minY + lineHeight);
    EXPECT_LT(middle.second, tall.minY + 2 * lineHeight);
    EXPECT_GE(bottom.first, tall.minY + 2 * lineHeight);
    // The header and the right-aligned cell: ink centred, and against the right edge.
    for (int c : {0, 5}) {
        // Cell 0 is a header without an align attribute, which is centred by default; cell 5 asks
        // for the right edge.
        const gfx::Rect box = table.cellAt(0, c)->box();
        int32_t first = -1, last = -1;
        for (int32_t x = box.minX; x < box.maxX; ++x)
            for (int32_t y = box.minY; y < box.maxY; ++y)
                if (canvas->row(y)[x] != 0xFFFFFFFF) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        // Without ink first and last would both be -1 and the margins below would mean nothing.
        ASSERT_GE(first, 0) << c;
        if (c == 0)
            EXPECT_LE(std::abs((first - box.minX) - (box.maxX - 1 - last)), 2);
        else
            EXPECT_GE(last, box.maxX - 3);
    }
}

}  // namespace tablelayouttest
