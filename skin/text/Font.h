#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"
#include "os/core/Vector.h"
#include "skin/style/StyleTypes.h"
#include "skin/text/BidiText.h"
#include "skin/text/Glyph.h"
#include "skin/text/Size.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

class FontSet;

namespace os {
class Canvas;
}

// Where a character is drawn: the pen, the pen plus the glyph's ink width, and the
// advance used (spare width included). Zero-width characters get {x, x, 0}.
struct CharPosition {
    int32_t x = 0;
    int32_t inkRight = 0;
    int32_t advance = 0;
};

// Flags of the text drawing entries.
namespace TextFlags {
constexpr uint32_t centreX = 1;
constexpr uint32_t alignRight = 2;
constexpr uint32_t centreY = 4;
constexpr uint32_t bottom = 8;
constexpr uint32_t oneLine = 32;
constexpr uint32_t justify = 0x40;
constexpr uint32_t noClip = 0x100;
constexpr uint32_t measureOnly = 0x400;
constexpr uint32_t breakLongWords = 0x2000;
}

// One face of the font set at one pixel size, with its glyph cache: every character is
// rendered once and kept for the font's life. Used on the application thread only.
class Font {
public:
    Font(const FontSpec& spec, FontSet& fontSet);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The cached glyph of the code unit, rendered on first use.
    Glyph& glyph(os::Char code)
    {
        const uint8_t direct = m_directIndex[code & 0xFF];
        if (direct != noDirectIndex && direct < m_glyphs.size() && m_glyphs[direct]->code == code)
            return *m_glyphs[direct];
        return glyphMissingDirect(code);
    }
    // The run of count characters from start, shaped within [textBegin, textLast];
    // advances[i] gets the width up to and including character i.
    Size measureRun(const os::Char* textBegin, const os::Char* textLast, const os::Char* start, uint32_t count,
                    int32_t* advances, bool ascentOnly);
    // The ink size of a string.
    Size measureGlyphs(const os::Char* text, uint32_t length);
    // The first character whose advance takes the total past width; the end when all fit.
    const os::Char* fitCharacters(const os::Char* text, int32_t width, uint32_t length);
    // The size of a text with line feeds; a length of os::npos (-1) runs to the 0.
    Size measureText(const os::Char* text, uint32_t length, bool singleLine);
    // measureText(text, os::npos, true), for callers that measure many short names: a line
    // of characters with known advances is summed inline.
    Size measureLine(const os::Char* text)
    {
        int32_t width = 0;
        if (text && sumKnownLine(text, width))
            return {width, m_lineHeight};
        return measureText(text, os::npos, true);
    }
    bool hasSize() const { return m_pixelSize != 0; }

    // Drawing. Colours are 0xAARRGGBB; a shadow or outline colour of 0 is none. A length of
    // os::npos runs to the 0.

    // A shadow wins over an outline; they are never combined.
    void drawTextInRect(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                        uint32_t flags, uint32_t colour, uint32_t shadowColour, uint32_t outlineColour);
    void drawTextInRectPlain(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                             uint32_t flags, uint32_t colour);
    void drawTextInRectOutlined(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                                uint32_t flags, uint32_t colour, uint32_t outlineColour);
    // The shadow is the text moved right and down by capHeight / 7.
    void drawTextInRectShadowed(os::Canvas& canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                                uint32_t flags, uint32_t colour, uint32_t shadowColour);
    // One line aligned in the rectangle; a line wider than it (without noClip) starts at its
    // start edge and is clipped at its sides. With positions nothing is drawn and
    // positions[0, length) are filled; the canvas may then be null.
    void drawAlignedText(os::Canvas* canvas, const os::Char* text, uint32_t length, const gfx::Rect& rect,
                         uint32_t flags, uint32_t colour, uint32_t outlineColour, bool outlined,
                         CharPosition* positions);
    // At a point: without a vertical flag the baseline lies at y plus the text's ink height.
    void drawTextAt(os::Canvas& canvas, const os::Char* text, uint32_t length, int32_t x, int32_t y, uint32_t flags,
                    uint32_t colour, uint32_t outlineColour, bool outlined);
    // The whole string left to right, whatever the interface direction; the baseline is y
    // or y + lineHeight.
    void drawTextAtShadowed(os::Canvas& canvas, const os::Char* text, int32_t x, int32_t y, uint32_t colour,
                            uint32_t shadowColour, bool yIsBaseline);
    // The shadow offset by distance in the direction the angle (whole degrees) gives.
    void drawTextAtWithDirectedShadow(os::Canvas& canvas, const os::Char* text, uint32_t length, int32_t x,
                                      int32_t y, uint32_t flags, uint32_t colour, uint32_t shadowColour,
                                      int32_t angle, int32_t distance);
    // Fills the boxes of [highlightBegin, highlightEnd) (offsets clamped to the text), then
    // draws the text over them.
    void drawTextWithHighlight(os::Canvas& canvas, const os::Char* textBegin, const os::Char* textEnd,
                               const os::Char* highlightBegin, const os::Char* highlightEnd, const gfx::Rect& rect,
                               uint32_t flags, uint32_t colour, uint32_t highlightColour, uint32_t outlineColour);
    // The positions of length characters from runStart as drawRun places them from (0, 0);
    // entries it does not reach stay {-1, -1, -1}.
    void charPositions(const os::Char* textBegin, const os::Char* runStart, uint32_t length,
                       CharPosition* positions);
    // The run engine: direction runs, mirrored brackets in right-to-left runs, Arabic forms,
    // extra pixels spread over the spaces, halos in a pass before the bodies. count os::npos
    // runs to the 0. With positions nothing is drawn.
    void drawRun(os::Canvas* canvas, const os::Char* textBegin, const os::Char* runStart, uint32_t count, int32_t x,
                 int32_t y, uint8_t leftToRight, uint32_t colour, uint32_t outlineColour, bool outlined,
                 CharPosition* positions, int32_t extra);
    // Writes characters from `from` towards `to` with glyphs turned to the segment, as many
    // as fit unless noBoundsCheck; drawn gets their count. Answers the pen after the last
    // glyph, (-1, -1) for an empty text or a zero-length segment.
    gfx::Point drawTextAlongLine(os::Canvas& canvas, const os::Char* text, uint32_t length, uint32_t& drawn,
                                 gfx::Point from, gfx::Point to, uint32_t colour, uint32_t outlineColour,
                                 bool withHalo, bool noBoundsCheck);

    static bool isZeroWidthChar(os::Char code);
    static bool isSpaceChar(os::Char code);

    int16_t lineHeight() const { return m_lineHeight; }
    int16_t xHeight() const { return m_xHeight; }
    int16_t accentedCapHeight() const { return m_accentedCapHeight; }
    int16_t descender() const { return m_descender; }
    int16_t accentSpace() const { return m_accentSpace; }
    int16_t capHeight() const { return m_capHeight; }
    uint8_t leftToRight() const { return m_leftToRight; }
    FontSet& fontSet() const { return m_fontSet; }
    uint32_t pixelSize() const { return m_pixelSize; }
    uint8_t isBold() const { return m_bold; }
    uint8_t smoothing() const { return m_smoothing; }
    uint32_t outlineWidth() const { return m_outlineWidth; }
    // The number of cached glyphs, and the one at a list position.
    uint32_t glyphCount() const { return m_glyphs.size(); }
    const Glyph& glyphAt(uint32_t position) const { return *m_glyphs[position]; }

private:
    int32_t findGlyph(os::Char code) const;
    // glyph() past the direct index: the sorted list, else a new glyph.
    Glyph& glyphMissingDirect(os::Char code);
    void render(Glyph& glyph);
    void copyBitmap(const FT_Bitmap& bitmap, std::unique_ptr<uint8_t[]>& buffer, int32_t& width, int32_t& rows,
                    int32_t& pitch) const;
    void remember(os::Char code, int32_t position);
    // The advance of the character at current as the measures count it (its shaped glyph's).
    int32_t advanceAt(const os::Char* first, const os::Char* last, const os::Char* current)
    {
        const os::Char code = *current;
        if (code < latinAdvanceCount && m_latinAdvances[code] != unknownAdvance)
            return m_latinAdvances[code];
        os::Char shaped = 0;
        BidiText::shapeChar(first, last, current, shaped);
        return glyph(shaped).image.advanceX;
    }

    // A terminated line as the one-line measures count it, when every character's advance
    // is known: the first character's advance even when it is a line feed, later line feeds
    // nothing. False at the first other character.
    bool sumKnownLine(const os::Char* text, int32_t& width) const
    {
        const os::Char first = text[0];
        if (first == 0 || first >= latinAdvanceCount || m_latinAdvances[first] == unknownAdvance)
            return false;
        int32_t sum = m_latinAdvances[first];
        const os::Char* p = text + 1;
        for (;; ++p) {
            const os::Char code = *p;
            if (code >= latinAdvanceCount)
                break;
            const int32_t advance = m_lineAdvances[code];
            if (advance == unknownAdvance)
                break;
            sum += advance;
        }
        width = sum;
        return *p == 0;
    }

    int16_t m_lineHeight = 0;
    int16_t m_xHeight = 0;
    int16_t m_accentedCapHeight = 0;
    int16_t m_descender = 0;
    int16_t m_accentSpace = 0;
    int16_t m_capHeight = 0;
    uint8_t m_leftToRight = 1;
    FontSet& m_fontSet;
    uint32_t m_pixelSize;
    uint8_t m_bold;
    uint8_t m_smoothing;
    uint32_t m_outlineWidth;
    FT_Face m_face = nullptr;
    bool m_sized = false;
    os::Vector<Glyph*> m_glyphs;
    // Glyph list positions by the code unit's low byte; noDirectIndex where none is known.
    static constexpr uint8_t noDirectIndex = 255;
    uint8_t m_directIndex[256];
    // The advances of the rendered glyphs of the codes below 256, which are shaped to
    // themselves: the measures of Latin text read them without a look-up of the glyph.
    // unknownAdvance until the code's glyph is rendered.
    static constexpr uint32_t latinAdvanceCount = 256;
    static constexpr int32_t unknownAdvance = INT32_MIN;
    int32_t m_latinAdvances[latinAdvanceCount];
    // The same as a line's later characters count them: a line feed adds nothing, and the
    // terminating 0 (never known) ends the line.
    int32_t m_lineAdvances[latinAdvanceCount];
};
