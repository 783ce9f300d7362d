#pragma once

#include "gfx/geometry/Rect.h"
#include "skin/text/Size.h"
#include "skin/text/TextPainter.h"

#include <cstdint>
#include <vector>

class Font;
class TextLayout;

namespace richtext {

// The words of a text: runs parted by blanks, carriage returns, line feeds and tabs.
std::vector<TextSpan> splitWords(const TextSpan& text);

// One non-empty cell of a table being laid out: its text, the text flags it is drawn with,
// the size its text takes at the width it was last laid out at, and its text box.
class TableCell {
public:
    TableCell(const TextSpan& text, uint32_t flags);

    const TextSpan& text() const { return m_text; }
    uint32_t flags() const { return m_flags; }
    const Size& size() const { return m_size; }
    // The text box in pixels, without the padding.
    const gfx::Rect& box() const { return m_box; }
    void setBox(const gfx::Rect& box) { m_box = box; }

    // The text on one line.
    void measureNatural(TextLayout& layout, Font& font);
    // The text wrapped at width.
    void layOutAt(TextLayout& layout, Font& font, int32_t width);
    // Shrinks the cell to its widest word; true when it holds at most one word, which then
    // keeps its natural size.
    bool minimumSize(TextLayout& layout, Font& font);

    // The text flags for the alignment bits of a row's cell.
    static uint32_t flagsFor(uint32_t alignment);

private:
    TextSpan m_text;
    uint32_t m_flags = 0;
    Size m_size;
    gfx::Rect m_box;
};

}  // namespace richtext
