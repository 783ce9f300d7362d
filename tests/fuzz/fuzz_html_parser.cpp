/*
 * Runs the HTML parser over two chunks and checks the ranges it reports against the text produced
 * so far. The state, text, formats and tables are created once and handed to both calls, so the
 * second chunk continues where the first stopped. The checks run after each chunk, which is why a
 * range may still be open.
 */
#include "FuzzSupport.h"

#include "os/formats/HtmlParser.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every range lies inside the text and ends after it starts; only the last may be open.
void checkRanges(const os::HtmlRangeList& list, uint32_t length)
{
    // The first test also keeps the unsigned subtraction from wrapping. Four starts with three
    // ends pass; four with two fail.
    if (list.ends().size() > list.count() || list.count() - list.ends().size() > 1)
        fuzz::fail("range list out of step");
    for (uint32_t i = 0; i < list.count(); ++i) {
        if (list.start(i) > length)
            fuzz::fail("range starts past the text");
        // An open last range has no end to read, hence the index test first. An empty range, its
        // end equal to its start, passes.
        if (i < list.ends().size() && (list.end(i) < list.start(i) || list.end(i) > length))
            fuzz::fail("range ends outside the text");
    }
}

void checkOutput(const os::String& text, const os::HtmlFormats& formats, const os::Vector<os::HtmlTable>& tables)
{
    uint32_t length = text.length();
    checkRanges(formats.bold, length);
    for (const os::HtmlRangeList& list : formats.headings)
        checkRanges(list, length);
    for (const os::HtmlTable& table : tables) {
        checkRanges(table.rows, length);
        for (const os::HtmlRow& row : table.rowRecords) {
            checkRanges(row.cells, length);
            if (row.colspans.size() > row.cells.count() || row.cellFlags.size() > row.cells.count())
                fuzz::fail("cell attributes past the cells");
        }
    }
}

}

// Parses the input as two chunks of one document, the state carried from the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String markup = fuzz::text(data, size);
    uint32_t split = markup.find(os::Char(0x1F));
    // Only the first 0x1F splits, and it is dropped; later ones stay in the second chunk.
    os::String first = split == os::npos ? markup : markup.substr(0, split);
    os::String second = split == os::npos ? os::String() : markup.substr(split + 1);

    os::HtmlParserState state;
    os::HtmlFormats formats;
    os::Vector<os::HtmlTable> tables;
    os::String text;
    for (const os::String* chunk : {&first, &second}) {
        os::HtmlParser::parse(state, chunk->isEmpty() ? u"" : chunk->c_str(), text, formats, tables);
        checkOutput(text, formats, tables);
    }
    return 0;
}
