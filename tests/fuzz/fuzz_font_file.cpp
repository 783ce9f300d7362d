/*
 * Builds a font set from the input and takes one fixed string through measuring, fitting and glyph
 * lookup in three specs. The string mixes Latin, Arabic, Cyrillic, a soft hyphen, a line break and
 * a currency sign to reach different character handling.
 */
#include "FuzzSupport.h"

#include "os/io/MemoryInputStream.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"

#include <cstddef>
#include <cstdint>

// The input as "Font.ttf": a font set over it, fonts of two sizes and both smoothings, and a
// mixed string measured and rendered.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FontSet set(new os::MemoryInputStream(data, uint32_t(size)), new os::MemoryInputStream(data, uint32_t(size)));
    static const char16_t text[] = u"Kestrun 12, \u0628\u0627\u0628 \u0416\u00AD\n\u20AC";
    const uint32_t length = sizeof text / sizeof text[0] - 1;
    FontSpec specs[] = {{13, 0, 1, 1}, {9, 1, 0, 2}, {40, 0, 0, 1}};
    for (const FontSpec& spec : specs) {
        Font* font = set.getFont(spec);
        Size measured = font->measureText(text, length, false);
        if (measured.width < 0)
            fuzz::fail("a negative text width");
        font->measureGlyphs(text, length);
        font->fitCharacters(text, 30, length);
        for (uint32_t i = 0; i < length; ++i) {
            const Glyph& glyph = font->glyph(text[i]);
            // The body must be null exactly when the width or the row count is zero.
            if ((glyph.image.body == nullptr) != (glyph.image.bodyWidth == 0 || glyph.image.bodyRows == 0))
                fuzz::fail("a glyph body that does not match its size");
        }
    }
    return 0;
}
