#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "skin/style/SkinStyleData.h"

#include <cstdint>

class Font;
class FontSet;
class SkinSource;
class SkinStyleReader;

// The look of the skin that is not a picture, built from its style text: colours and
// widths, fonts, layout settings and map drawing styles. One style is current at a time;
// it is shared by reference count.
class SkinStyle {
public:
    // A new style from the reader's text, with a count of 1; null when the text is refused.
    static SkinStyle* parse(SkinStyleReader& reader, SkinSource& package);
    // Reads the style text of the current variant from the package and makes it current;
    // false (the current style kept) when the package has none or it is refused.
    static bool load(SkinSource& package);
    // The current style, or null.
    static SkinStyle* current();
    // Drops one reference of the current style and clears the current pointer.
    static void releaseCurrent();
    // The variant the next load reads: true day, false night.
    static void setVariant(bool day);
    // 1 for day, 0 for night.
    static uint8_t currentVariant();
    // Colours 0, 1 and 6 of the current style; a current style is required.
    static Colour currentBackgroundColour();
    static Colour currentColour();
    static Colour currentOutlineColour();

    void addReference() { ++m_references; }
    void release();

    const SkinStyleData& data() const { return *m_data; }
    // Entry n of the font table (80 named fonts, then the text's own); n below fontCount().
    Font* font(uint32_t n) const { return m_fonts[n]; }
    Font* fontClamped(uint32_t n) const { return m_fonts[n < m_fonts.size() ? n : m_fonts.size() - 1]; }
    uint32_t fontCount() const { return m_fonts.size(); }
    // A font of the style's faces for that size and weight.
    Font* makeFont(int32_t pixelSize, uint8_t bold, uint8_t smoothing, uint32_t outlineWidth);
    Colour colour(uint32_t n) const { return m_data->colours[n]; }
    const WidthSpec& colourWidth(uint32_t n) const { return m_data->widths[n]; }
    // The interface scale factor, and the two-step scale derived from it.
    uint8_t pixelScale() const { return m_data->layout.logPixel; }
    int32_t byLogPixel(int32_t a, int32_t b) const { return pixelScale() == 1 ? a : b; }

private:
    SkinStyle(SkinStyleData* data, FontSet* fontSet);
    ~SkinStyle();
    SkinStyle(const SkinStyle&) = delete;
    SkinStyle& operator=(const SkinStyle&) = delete;

    uint32_t m_references = 1;
    os::OwnedPtr<SkinStyleData> m_data;
    os::OwnedPtr<FontSet> m_fontSet;
    os::Vector<Font*> m_fonts;
};
