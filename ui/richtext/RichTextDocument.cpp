#include "ui/richtext/RichTextDocument.h"

#include <algorithm>

namespace richtext {

namespace {

// Ends an open range at end and pulls every range into [0, end].
void closeAndClipRanges(os::HtmlRangeList& list, uint32_t end)
{
    if (list.isOpen())
        list.closeKeepingEmpty(end);
    os::HtmlRangeList clipped;
    for (uint32_t i = 0; i < list.count(); ++i) {
        uint32_t start = std::min(list.start(i), end);
        clipped.add(start, std::clamp(list.end(i), start, end));
    }
    list = clipped;
}

void appendStyleRanges(TextRanges& into, const os::HtmlRangeList& from)
{
    for (uint32_t i = 0; i < from.count(); ++i) {
        if (from.end(i) <= from.start(i))
            continue;
        into.starts.push_back(from.start(i));
        into.ends.push_back(from.end(i));
    }
}

}  // namespace

// The text builder holds a blank back until the next character and counts positions
// without it, so a cell may start with the blank that came before its first word: cells
// lose their outer blanks, as a browser's would.
void RichTextDocument::trimCellBlanks(os::HtmlRangeList& cells) const
{
    os::HtmlRangeList trimmed;
    for (uint32_t i = 0; i < cells.count(); ++i) {
        uint32_t begin = cells.start(i);
        uint32_t end = cells.end(i);
        while (begin < end && *m_text.charAt(begin) == u' ')
            ++begin;
        while (end > begin && *m_text.charAt(end - 1) == u' ')
            --end;
        trimmed.add(begin, end);
    }
    cells = trimmed;
}

void RichTextDocument::clear()
{
    m_parsed = false;
    m_source.clear();
    m_text.clear();
    m_formats.clear();
    m_highlights = TextHighlights();
    m_tables.resize(0);
}

bool RichTextDocument::parse(const os::String& markup)
{
    if (m_parsed && markup == m_source)
        return false;
    clear();
    m_source = markup;
    m_parsed = true;
    os::HtmlParserState state;
    os::Vector<os::HtmlTable> parsed;
    os::HtmlParser::parse(state, markup.c_str(), m_text, m_formats, parsed);
    // A 0 inside the markup ends the text for the painters; nothing may point past it.
    uint32_t length = m_text.length();
    for (uint32_t i = 0; i < length; ++i)
        if (*m_text.charAt(i) == 0) {
            m_text.setLength(i);
            break;
        }
    closeOpenRanges();
    collectTables(parsed);
    collectHighlights();
    return true;
}

void RichTextDocument::closeOpenRanges()
{
    uint32_t end = m_text.length();
    closeAndClipRanges(m_formats.bold, end);
    for (os::HtmlRangeList& heading : m_formats.headings)
        closeAndClipRanges(heading, end);
}

void RichTextDocument::collectTables(os::Vector<os::HtmlTable>& parsed)
{
    uint32_t end = m_text.length();
    for (os::HtmlTable& table : parsed) {
        table.closeRows(end);
        closeAndClipRanges(table.rows, end);
        uint32_t first = end;
        uint32_t last = 0;
        bool placed = false;
        for (uint32_t i = 0; i < table.rows.count(); ++i) {
            first = std::min(first, table.rows.start(i));
            last = std::max(last, table.rows.end(i));
            placed = true;
        }
        uint32_t cellsFirst = end;
        uint32_t cellsLast = 0;
        bool hasCells = false;
        for (os::HtmlRow& row : table.rowRecords) {
            closeAndClipRanges(row.cells, end);
            trimCellBlanks(row.cells);
            for (uint32_t i = 0; i < row.cells.count(); ++i) {
                cellsFirst = std::min(cellsFirst, row.cells.start(i));
                cellsLast = std::max(cellsLast, row.cells.end(i));
                hasCells = true;
            }
        }
        // The cells place a table; text outside them inside the table is not shown anyway.
        if (hasCells) {
            first = cellsFirst;
            last = cellsLast;
            placed = true;
        }
        // A table without rows or cells has no place in the text and shows nothing.
        if (!placed)
            continue;
        if (!m_tables.appendSlot())
            continue;
        RichTextTable& kept = m_tables.back();
        kept.first = first;
        kept.last = std::max(first, last);
        kept.table = std::move(table);
    }
}

void RichTextDocument::collectHighlights()
{
    // Bold and heading ranges never overlap (the parser opens no bold inside a heading), so
    // one sorted list holds both.
    TextRanges& bold = m_highlights.bold();
    appendStyleRanges(bold, m_formats.bold);
    for (const os::HtmlRangeList& heading : m_formats.headings)
        appendStyleRanges(bold, heading);
    uint32_t n = bold.count();
    os::Vector<uint32_t> order;
    for (uint32_t i = 0; i < n; ++i)
        order.push_back(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return bold.starts[a] < bold.starts[b]; });
    TextRanges sorted;
    for (uint32_t i : order) {
        uint32_t start = bold.starts[i];
        if (sorted.count() && start < sorted.ends.back())
            start = sorted.ends.back();
        if (start >= bold.ends[i])
            continue;
        sorted.starts.push_back(start);
        sorted.ends.push_back(bold.ends[i]);
    }
    bold = sorted;
}

}  // namespace richtext
