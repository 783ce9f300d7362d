/*
 * Holds the text measuring that a table layout needs for a single cell: its natural size, its size
 * wrapped at a given width, and its narrowest size without breaking a word. Each measurement
 * overwrites m_size, so size() tells of the latest one only. flagsFor stands apart from the cells
 * and serves RichTextView as well.
 */
#include "ui/richtext/TableCell.h"

#include "os/formats/HtmlTable.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"

#include <algorithm>

namespace richtext {

namespace {

constexpr int32_t unboundedCellSize = 0x7FFFFFFF;

// A no-break space is not listed, so words joined by one stay together.
bool isCellWordSeparator(os::Char c)
{
    return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t';
}

}  // namespace

std::vector<TextSpan> splitWords(const TextSpan& text)
{
    std::vector<TextSpan> words;
    if (text.isEmpty())
        return words;
    TextSpan span = text.toTerminator();
    const os::Char* p = span.begin;
    while (p < span.end) {
        while (p < span.end && isCellWordSeparator(*p))
            ++p;
        const os::Char* start = p;
        while (p < span.end && !isCellWordSeparator(*p))
            ++p;
        if (p > start)
            words.push_back({start, p});
    }
    return words;
}

TableCell::TableCell(const TextSpan& text, uint32_t flags)
    : m_text(text)
    , m_flags(flags)
{
}

// Alignment 0 gives centreY alone, as top is the vertical case that adds no flag and unknown
// values count as middle. Centre with bottom gives centreX and bottom.
uint32_t TableCell::flagsFor(uint32_t alignment)
{
    uint32_t flags = 0;
    switch (alignment & os::HtmlRow::horizontalMask) {
    case os::HtmlRow::alignCenter:
        flags = TextFlags::centreX;
        break;
    case os::HtmlRow::alignRight:
        flags = TextFlags::alignRight;
        break;
    case os::HtmlRow::alignJustify:
        flags = TextFlags::justify;
        break;
    default:
        break;
    }
    switch (alignment & os::HtmlRow::verticalMask) {
    case os::HtmlRow::valignTop:
        break;
    case os::HtmlRow::valignBottom:
        flags |= TextFlags::bottom;
        break;
    default:
        flags |= TextFlags::centreY;
        break;
    }
    return flags;
}

void TableCell::measureNatural(TextLayout& layout, Font& font)
{
    // m_size goes in as the limit and comes back as the space taken.
    m_size = {unboundedCellSize, unboundedCellSize};
    layout.measure(m_text, font, m_size, 0);
}

void TableCell::layOutAt(TextLayout& layout, Font& font, int32_t width)
{
    m_size = {width, unboundedCellSize};
    layout.measure(m_text, font, m_size, 0);
}

bool TableCell::minimumSize(TextLayout& layout, Font& font)
{
    std::vector<TextSpan> words = splitWords(m_text);
    if (words.size() <= 1) {
        measureNatural(layout, font);
        return true;
    }
    // Words 30, 50 and 20 wide give 50, the least width at which none has to be broken; the whole
    // text is then wrapped at it to find the height.
    int32_t widest = 0;
    for (const TextSpan& word : words) {
        Size size{unboundedCellSize, unboundedCellSize};
        layout.measure(word, font, size, 0);
        widest = std::max(widest, size.width);
    }
    layOutAt(layout, font, widest);
    return false;
}

}  // namespace richtext
