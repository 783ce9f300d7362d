#pragma once

#include "os/formats/HtmlRangeList.h"
#include "os/formats/HtmlTable.h"
#include "os/core/String.h"
#include "os/core/Types.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

// What the parser remembers between the chunks of one document; zero at the start.
struct HtmlParserState {
    uint8_t inTable = 0;
    uint8_t inCell = 0;
    // The heading level open now, 1 (h6) to 6 (h1); 0 for none.
    uint8_t heading = 0;
};

// Format ranges of a parsed text.
struct HtmlFormats {
    static constexpr uint32_t headingLevels = 6;
    // headings[level - 1], level 7 - N for an hN tag.
    HtmlRangeList headings[headingLevels];
    HtmlRangeList bold;

    HtmlRangeList& heading(uint32_t level) { return headings[level - 1]; }
    const HtmlRangeList& heading(uint32_t level) const { return headings[level - 1]; }
    void clear();
};

// Turns the small HTML subset of formatted texts into plain text, format ranges and
// tables: line breaks, bold, six heading sizes and tables with rows and cells are
// understood, every other tag is dropped. Positions are offsets into the plain text,
// whose line breaks are CR LF.
class HtmlParser {
public:
    // Ranges still open at the end stay open: the caller closes bold, headings and tables
    // at the text's length.
    static void parse(HtmlParserState& state, const Char* markup, String& text, HtmlFormats& formats,
                      Vector<HtmlTable>& tables);
    // The character of an entity name (without '&' and ';'), or 0 for an unknown one.
    static Char decodeEntity(const String& name);
};

}
