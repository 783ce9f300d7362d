#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/formats/HtmlParser.h"
#include "os/formats/HtmlTable.h"
#include "skin/text/RunTextLayout.h"

#include <cstdint>
#include <type_traits>

namespace richtext {

// The cells of one table row: ranges into the document text, spans and alignment bits.
using RichTextRow = os::HtmlRow;

// One table of a document: where it lies in the visible text ([first, last)), its rows and
// its attributes as the markup gave them.
struct RichTextTable {
    uint32_t first = 0;
    uint32_t last = 0;
    os::HtmlTable table;

    const os::Vector<RichTextRow>& rows() const { return table.rowRecords; }
    int32_t border() const { return table.border; }
    int32_t cellspacing() const { return table.cellspacing; }
    int32_t cellpadding() const { return table.cellpadding; }
};

// Formatted text: the visible text of a piece of markup, its bold and heading runs and its
// tables in document order. Every range is closed and lies inside the text, so the views
// can trust the offsets whatever the markup was.
class RichTextDocument {
public:
    // Parses markup unless it is the source already held; true when the document changed.
    bool parse(const os::String& markup);
    void clear();

    const os::String& source() const { return m_source; }
    // Line breaks are CR LF.
    const os::String& text() const { return m_text; }
    // Bold runs, headings among them (headings are drawn bold).
    const TextHighlights& highlights() const { return m_highlights; }
    const os::HtmlFormats& formats() const { return m_formats; }
    const os::Vector<RichTextTable>& tables() const { return m_tables; }
    bool hasTables() const { return !m_tables.empty(); }

private:
    void closeOpenRanges();
    void collectTables(os::Vector<os::HtmlTable>& parsed);
    void trimCellBlanks(os::HtmlRangeList& cells) const;
    void collectHighlights();

    bool m_parsed = false;
    os::String m_source;
    os::String m_text;
    os::HtmlFormats m_formats;
    TextHighlights m_highlights;
    os::Vector<RichTextTable> m_tables;
};

}  // namespace richtext

namespace os {
template <>
struct IsRelocatable<richtext::RichTextTable> : std::true_type {};
}
