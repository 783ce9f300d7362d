#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"
#include "skin/text/Size.h"

#include <cstdint>

class Font;

namespace os {
class Canvas;
}

// A text as [begin, end) of UTF-16 code units; no terminator is needed. Every painter
// reads a 0 inside the span as the text's end.
struct TextSpan {
    const os::Char* begin = nullptr;
    const os::Char* end = nullptr;

    // Null, begin == end, or a 0 first character.
    bool isEmpty() const { return !begin || begin >= end || *begin == 0; }
    // The span cut at its first 0.
    TextSpan toTerminator() const;
    uint32_t length() const { return begin && end > begin ? uint32_t(end - begin) : 0; }
};

// Measures a text for a box and draws it into a box. The plain painter draws one line with
// flag 32, else wraps at spaces, tabs, line ends and before hyphen-minus signs.
class TextPainter {
public:
    TextPainter() = default;
    virtual ~TextPainter();

    // size: the box on entry, the size the text takes on return.
    virtual void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags);
    virtual void draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
                      uint32_t outlineColour, const TextSpan& text, uint32_t flags);

    // The plain wrapping: lines from the font's character positions. Measuring (flag 0x400)
    // sets box.maxX and box.maxY; growToWord widens the box to a word wider than it instead
    // of cutting the word. A first word of which nothing fits leaves the box as it was.
    static void wrapText(os::Canvas& canvas, Font& font, gfx::Rect& box, const os::Char* begin, const os::Char* end,
                         uint32_t flags, uint32_t colour, uint32_t shadowColour, uint32_t outlineColour,
                         bool growToWord);
};

// Draws every text outlined in its own colour.
class OutlinedTextPainter : public TextPainter {
public:
    explicit OutlinedTextPainter(uint32_t outlineColour)
        : m_outlineColour(outlineColour)
    {
    }
    void draw(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, uint32_t shadowColour,
              uint32_t outlineColour, const TextSpan& text, uint32_t flags) override;

    uint32_t outlineColour() const { return m_outlineColour; }
    void setOutlineColour(uint32_t colour) { m_outlineColour = colour; }

private:
    uint32_t m_outlineColour;
};

// The 1 x 1 canvas every measure-only layout runs against; nothing is drawn into it.
os::Canvas& measuringCanvas();

// The painter's draw without shadow and outline.
void drawTextDefault(TextPainter& painter, os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour,
                     const TextSpan& text, uint32_t flags);

// The box the text block is laid out in: moved down by flag 4 (centred) or 8 (bottom) and
// narrowed to the text by flag 1.
void alignTextRect(gfx::Rect& out, const gfx::Rect& box, TextPainter& painter, Font& font, const TextSpan& text,
                   uint32_t flags);
