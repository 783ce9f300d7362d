#pragma once

#include "os/core/Types.h"
#include "os/core/Vector.h"
#include "skin/style/StyleTypes.h"
#include "skin/text/Glyph.h"
#include "skin/text/Size.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

class FontSet;

// One face of the font set at one pixel size, with its glyph cache: every character is
// rendered once and kept for the font's life. Used on the application thread only.
class Font {
public:
    Font(const FontSpec& spec, FontSet& fontSet);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The cached glyph of the code unit, rendered on first use.
    const Glyph& glyph(os::Char code);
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
    bool hasSize() const { return m_pixelSize != 0; }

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
    void render(Glyph& glyph);
    void copyBitmap(const FT_Bitmap& bitmap, std::unique_ptr<uint8_t[]>& buffer, int32_t& width, int32_t& rows,
                    int32_t& pitch) const;
    void remember(os::Char code, int32_t position);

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
    uint8_t m_directIndex[256];
};
