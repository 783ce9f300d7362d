/*
 * Characters are rendered with FreeType on first use and kept as glyphs, and text is measured from
 * their advances and ink. glyphMissingDirect searches the glyph list, sorted by code, and renders
 * and inserts what is absent, refreshing the index and advance tables that go with it. The
 * measuring methods pass each character through BidiText::shapeChar first, so widths belong to the
 * contextual forms. Measuring can therefore add glyphs and move their positions, though each glyph
 * object stays where it was allocated.
 */
#include "skin/text/Font.h"

#include "os/text/Locale.h"
#include "skin/text/BidiText.h"
#include "skin/text/FontSet.h"

#include FT_BITMAP_H

#include <algorithm>
#include <cstring>

namespace {

// findGlyph's binary search depends on this order.
bool glyphCodeBefore(const Glyph* a, const Glyph* b)
{
    return a->code < b->code;
}

}  // namespace

Font::Font(const FontSpec& spec, FontSet& fontSet)
    : m_fontSet(fontSet)
    , m_pixelSize(std::min(spec.pixelSize, FontSpec::largestSize))
    , m_bold(spec.bold)
    , m_smoothing(spec.smoothing)
    , m_outlineWidth(spec.outlineWidth)
{
    m_leftToRight = os::Locale::instance()->isRightToLeft() ? 0 : 1;
    m_glyphs.reserve(10);
    std::memset(m_directIndex, noDirectIndex, sizeof m_directIndex);
    std::fill(std::begin(m_latinAdvances), std::end(m_latinAdvances), unknownAdvance);
    std::fill(std::begin(m_lineAdvances), std::end(m_lineAdvances), unknownAdvance);
    m_lineAdvances[u'\n'] = 0;
    m_face = m_bold ? fontSet.boldFace() : fontSet.regularFace();
    // m_sized is set only when the face accepts the size; render gives up without it. FreeType's
    // metrics count 64 units to a pixel, so a height of 1216 becomes 19.
    if (m_face && m_pixelSize != 0 && FT_Set_Pixel_Sizes(m_face, 0, m_pixelSize) == 0) {
        m_sized = true;
        m_lineHeight = int16_t(m_face->size->metrics.height >> 6);
        m_descender = int16_t(m_face->size->metrics.descender >> 6);
    }
    // These calls render glyphs, so the tables must be cleared and the face sized before them.
    m_xHeight = int16_t(glyph(u's').inkHeight);
    m_accentedCapHeight = int16_t(glyph(u'\u0164').inkHeight);
    m_accentSpace = int16_t(m_lineHeight - m_accentedCapHeight);
    m_capHeight = int16_t(glyph(u'W').inkHeight);
}

// The list owns its glyphs; the face comes from the FontSet and is not released here.
Font::~Font()
{
    for (Glyph* glyph : m_glyphs)
        delete glyph;
}

// render leaves the advance and ink size of these codes unset, though it still copies their
// bitmap.
bool Font::isZeroWidthChar(os::Char code)
{
    return code == 0 || code == u'\r' || code == u'\n' || code == 0x00AD;
}

bool Font::isSpaceChar(os::Char code)
{
    return code == u' ' || code == 0x00A0;
}

int32_t Font::findGlyph(os::Char code) const
{
    uint32_t count = m_glyphs.size();
    if (count == 0)
        return -1;
    if (m_glyphs[0]->code == code)
        return 0;
    if (m_glyphs[count - 1]->code == code)
        return int32_t(count - 1);
    // The search covers low up to but not including high, and ends with -1 when that span is
    // empty.
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        uint16_t found = m_glyphs[middle]->code;
        if (found == code)
            return int32_t(middle);
        if (found < code)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

void Font::remember(os::Char code, int32_t position)
{
    // The slot is the low byte of the code, so U+0041 and U+0141 share one and the later replaces
    // the earlier. A position of noDirectIndex or more cannot be stored, since that value marks an
    // empty slot; findGlyph still reaches such glyphs.
    if (position >= 0 && position < noDirectIndex)
        m_directIndex[code & 0xFF] = uint8_t(position);
}

Glyph& Font::glyphMissingDirect(os::Char code)
{
    int32_t position = findGlyph(code);
    if (position >= 0) {
        remember(code, position);
        return *m_glyphs[uint32_t(position)];
    }
    if (m_glyphs.size() == m_glyphs.capacity())
        m_glyphs.reserve(std::max(m_glyphs.capacity() * 2, m_glyphs.size() + 2));
    Glyph* glyph = new Glyph;
    glyph->code = code;
    glyph->image.mono = m_smoothing == 0 ? 1 : 0;
    // A glyph that fails to render is stored all the same, so later requests find it instead of
    // trying again.
    render(*glyph);
    if (code < latinAdvanceCount) {
        m_latinAdvances[code] = glyph->image.advanceX;
        // The entry for 0 is never filled in, and the line feed keeps the 0 set by the
        // constructor.
        if (code != 0 && code != u'\n')
            m_lineAdvances[code] = glyph->image.advanceX;
    }
    m_glyphs.push_back(glyph);
    if (m_glyphs.size() > 1)
        std::sort(m_glyphs.begin(), m_glyphs.end(), glyphCodeBefore);
    // An insertion shifts the glyphs behind it: 'B' put between 'A' and 'C' moves 'C' from 1 to 2.
    // All remembered positions are therefore dropped.
    std::memset(m_directIndex, noDirectIndex, sizeof m_directIndex);
    position = findGlyph(code);
    remember(code, position);
    return *m_glyphs[uint32_t(position)];
}

void Font::copyBitmap(const FT_Bitmap& bitmap, std::unique_ptr<uint8_t[]>& buffer, int32_t& width, int32_t& rows,
                      int32_t& pitch) const
{
    width = int32_t(bitmap.width);
    rows = int32_t(bitmap.rows);
    bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        width = rows = 0;
        return;
    }
    // Mono rows pack eight pixels to a byte, so a width of 10 takes 2 bytes. The copy has no
    // padding beyond that, and pitch is reported only for mono.
    int32_t rowBytes = mono ? (width + 7) / 8 : width;
    pitch = mono ? rowBytes : 0;
    int32_t sourcePitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    if (rowBytes == 0 || rows == 0 || !bitmap.buffer || sourcePitch < rowBytes)
        return;
    buffer.reset(new uint8_t[size_t(rowBytes) * size_t(rows)]);
    for (int32_t r = 0; r < rows; ++r) {
        // A negative pitch means the rows are stored bottom first: with 3 rows, r = 0 reads row 2,
        // so the copy always runs from the top down.
        int32_t sourceRow = bitmap.pitch < 0 ? rows - 1 - r : r;
        std::memcpy(buffer.get() + size_t(r) * size_t(rowBytes), bitmap.buffer + size_t(sourceRow) * size_t(sourcePitch),
                    size_t(rowBytes));
    }
}

void Font::render(Glyph& glyph)
{
    if (!m_sized)
        return;
    // The face belongs to the FontSet, so its size may have changed since the constructor set it.
    if (FT_Set_Pixel_Sizes(m_face, 0, m_pixelSize) != 0)
        return;
    FT_UInt index = FT_Get_Char_Index(m_face, glyph.code);
    FT_Int32 loadFlags = m_smoothing ? FT_LOAD_DEFAULT : FT_LOAD_MONOCHROME;
    if (FT_Load_Glyph(m_face, index, loadFlags) != 0)
        return;
    FT_GlyphSlot slot = m_face->glyph;
    if (FT_Render_Glyph(slot, m_smoothing ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
        return;
    GlyphImage& image = glyph.image;
    copyBitmap(slot->bitmap, image.body, image.bodyWidth, image.bodyRows, image.bodyPitch);
    image.left = slot->bitmap_left;
    // FreeType counts bitmap_top upwards from the baseline, while top counts downwards: 12 becomes
    // -12, and measuring negates it again for the ascent.
    image.top = -slot->bitmap_top;
    if (!isZeroWidthChar(glyph.code)) {
        image.advanceX = int32_t(slot->advance.x >> 6);
        glyph.advance = image.advanceX;
        glyph.inkHeight = int32_t(slot->metrics.height >> 6);
        glyph.inkWidth = int32_t(slot->metrics.width >> 6);
    }
    // The halo is an emboldened copy: the slot's bitmap belongs to FreeType.
    FT_Bitmap halo;
    FT_Bitmap_Init(&halo);
    FT_Library library = m_fontSet.library();
    // The strength is also in 64ths of a pixel: 128 widens by 2 pixels and 256 by 4. Moving the
    // halo by an outline width of 1 or 2 then centres it on the body.
    FT_Pos strength = m_outlineWidth > 1 ? 256 : 128;
    if (FT_Bitmap_Copy(library, &slot->bitmap, &halo) == 0 && FT_Bitmap_Embolden(library, &halo, strength, strength) == 0)
        copyBitmap(halo, image.halo, image.haloWidth, image.haloRows, image.haloPitch);
    // Frees the copy, also when one of the two calls above failed.
    FT_Bitmap_Done(library, &halo);
    image.haloLeft = image.left - int32_t(m_outlineWidth);
    image.haloTop = image.top - int32_t(m_outlineWidth);
}

// textBegin to textLast is only the context for shaping; the characters measured are the count
// from start. advances, if given, receives running totals: widths 5, 7 and 4 give 5, 12 and 16.
Size Font::measureRun(const os::Char* textBegin, const os::Char* textLast, const os::Char* start, uint32_t count,
                      int32_t* advances, bool ascentOnly)
{
    if (count == 0 || !start || !textBegin)
        return {0, 0};
    // A run that starts with '-' gets at least the x-height as its ascent.
    int32_t ascent = *start == u'-' ? m_xHeight : 0;
    int32_t descent = 0;
    int32_t width = 0;
    for (uint32_t i = 0; i < count; ++i) {
        os::Char shaped = 0;
        BidiText::shapeChar(textBegin, textLast, start + i, shaped);
        const Glyph& g = glyph(shaped);
        width += g.image.advanceX;
        ascent = std::max(ascent, -g.image.top);
        // Ink below the baseline is top plus height: -12 and 15 give 3. Ink that ends above it
        // gives a negative value, which the maximum drops.
        descent = std::max(descent, g.image.top + g.inkHeight);
        if (advances)
            advances[i] = width;
    }
    return {width, ascentOnly ? ascent : ascent + descent};
}

Size Font::measureGlyphs(const os::Char* text, uint32_t length)
{
    if (!text || length == 0)
        return {0, 0};
    const os::Char* last = text + length - 1;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t width = 0;
    for (uint32_t i = 0; i < length; ++i) {
        os::Char shaped = 0;
        BidiText::shapeChar(text, last, text + i, shaped);
        const Glyph& g = glyph(shaped);
        width += g.image.advanceX;
        ascent = std::max(ascent, -g.image.top);
        descent = std::max(descent, g.image.top + g.inkHeight);
    }
    return {width, ascent + descent};
}

const os::Char* Font::fitCharacters(const os::Char* text, int32_t width, uint32_t length)
{
    if (!text || length == 0)
        return text;
    const os::Char* last = text + length - 1;
    int64_t total = 0;
    for (uint32_t i = 0; i < length; ++i) {
        total += advanceAt(text, last, text + i);
        // A total equal to width still fits: widths 5, 7 and 4 in 12 return text + 2, the first
        // character left out.
        if (total > width)
            return text + i;
    }
    return text + length;
}

Size Font::measureText(const os::Char* text, uint32_t length, bool singleLine)
{
    if (!text)
        return {0, 0};
    if (length == os::npos && singleLine) {
        // A terminated line of characters whose advances are known is measured as it is
        // read; the first other character sends it the long way below.
        if (text[0] == 0)
            return {0, 0};
        int32_t width = 0;
        if (sumKnownLine(text, width))
            return {width, m_lineHeight};
    }
    // Shaping looks no further than the text's 0, when it has one within the length.
    uint32_t textLength = 0;
    if (length == os::npos) {
        while (text[textLength] != 0)
            ++textLength;
        length = textLength;
    } else {
        while (textLength < length && text[textLength] != 0)
            ++textLength;
    }
    if (length == 0)
        return {0, 0};
    // With a 0 in first place textLength is 0, and the 1 keeps last from pointing before the text.
    const os::Char* last = text + (textLength ? textLength : 1) - 1;
    if (singleLine && textLength == length) {
        // The lines side by side: every character's advance but those of the line feeds
        // that end a line (one in the first place starts the first line).
        int32_t width = 0;
        for (uint32_t i = 0; i < length; ++i) {
            if (i != 0 && text[i] == u'\n')
                continue;
            width += advanceAt(text, last, text + i);
        }
        return {width, m_lineHeight};
    }
    int32_t height = m_lineHeight;
    int32_t width = 0;
    uint32_t lineStart = 0;
    // Starting at 1 keeps a line feed in first place within the first line. An empty line, as in
    // "a\n\nb", reaches measureRun with a count of 0 and adds no width.
    for (uint32_t i = 1;; ++i) {
        bool atEnd = i >= length || text[i] == 0;
        if (!atEnd && text[i] != u'\n')
            continue;
        Size line = measureRun(text, last, text + lineStart, i - lineStart, nullptr, false);
        if (singleLine) {
            width += line.width;
        } else {
            width = std::max(width, line.width);
            height += m_lineHeight;
        }
        if (atEnd)
            break;
        lineStart = i + 1;
    }
    return {width, height};
}
