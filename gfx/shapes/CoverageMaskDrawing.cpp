#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

using namespace gfx;

enum : uint32_t {
    maskOneBit = 1,
    maskHalfTurn = 2,
    maskMirrored = 4,
};

// Upright rows of an 8-bit mask in a solid 32-bit colour: coverage 0 leaves the pixel,
// 255 stores the colour, between blends by blendPixel32. The SSE2 form takes four pixels a
// step in 16-bit lanes with the same formula (a transparent destination counts as black,
// the alpha min(a + da - a da / 256, 255)), so both forms give the same bits. The colour's
// constants are made once for all rows.
class GlyphRows32 {
public:
    explicit GlyphRows32(uint32_t colour)
        : m_colour(colour)
#if defined(__SSE2__)
        , m_solid(_mm_set1_epi32(int32_t(colour)))
        , m_source(_mm_unpacklo_epi8(m_solid, _mm_setzero_si128()))
#endif
    {
    }

    [[gnu::always_inline]] void row(uint32_t* out, const uint8_t* mask, int32_t count) const
    {
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256), top = _mm_set1_epi32(255), top16 = _mm_set1_epi16(255);
        const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
        const __m128i solid = m_solid, source = m_source;
        for (; x + 4 <= count; x += 4) {
            uint32_t word;
            std::memcpy(&word, mask + x, 4);
            if (word == 0)
                continue;
            if (word == 0xFFFFFFFFu) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), solid);
                continue;
            }
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
            const __m128i m16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero);
            const __m128i a32 = _mm_unpacklo_epi16(m16, zero);
            // Coverage 255 mixes at weight 256, which gives the colour itself, as the store
            // does; coverage 0 mixes the pixel as it is (its colour and alpha come back
            // unchanged, even where the alpha is 0), as leaving it does. So no lane needs
            // a select.
            const __m128i weights = _mm_sub_epi16(m16, _mm_cmpeq_epi16(m16, top16));
            const __m128i pairs = _mm_unpacklo_epi16(weights, weights);
            const __m128i w0 = _mm_unpacklo_epi32(pairs, pairs), w1 = _mm_unpackhi_epi32(pairs, pairs);
            const __m128i da = _mm_srli_epi32(d, 24);
            const __m128i dark = _mm_andnot_si128(_mm_cmpeq_epi32(a32, zero), _mm_cmpeq_epi32(da, zero));
            const __m128i seen = _mm_andnot_si128(dark, d);
            // c w + d (256 - w) never passes 255 x 256: 16-bit lanes hold it exactly.
            const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(source, w0),
                                             _mm_mullo_epi16(_mm_unpacklo_epi8(seen, zero), _mm_sub_epi16(full, w0)));
            const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(source, w1),
                                             _mm_mullo_epi16(_mm_unpackhi_epi8(seen, zero), _mm_sub_epi16(full, w1)));
            const __m128i mixed = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
            const __m128i product = _mm_srli_epi32(_mm_mullo_epi16(a32, da), 8);
            const __m128i alpha = _mm_min_epi16(_mm_sub_epi32(_mm_add_epi32(a32, da), product), top);
            const __m128i result = _mm_or_si128(_mm_and_si128(mixed, colourBytes), _mm_slli_epi32(alpha, 24));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
        }
#endif
        for (; x < count; ++x) {
            if (mask[x] == 255)
                out[x] = m_colour;
            else if (mask[x] != 0)
                blendPixel32(out + x, m_colour, mask[x]);
        }
    }

private:
    uint32_t m_colour;
#if defined(__SSE2__)
    __m128i m_solid;
    __m128i m_source;
#endif
};

// The same for a 16-bit format: blendPixel16's field sums (value a + d (256 - a)) >> 8,
// eight pixels a step in 16-bit lanes on the fields moved down to bit 0 (the sums stay
// below 2^14, and the shifted sum masked to its field is the field of the sum >> 8), so
// both forms give the same bits.
template <typename Format>
class GlyphRows16 {
public:
    explicit GlyphRows16(uint16_t value)
        : m_value(value)
#if defined(__SSE2__)
        , m_solid(_mm_set1_epi16(int16_t(value)))
        , m_red(_mm_set1_epi16(int16_t((value & Format::redMask) >> redShift)))
        , m_green(_mm_set1_epi16(int16_t((value & Format::greenMask) >> 5)))
        , m_blue(_mm_set1_epi16(int16_t(value & Format::blueMask)))
#endif
    {
    }

    [[gnu::always_inline]] void row(uint16_t* out, const uint8_t* mask, int32_t count) const
    {
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
        const __m128i fiveBits = _mm_set1_epi16(0x1F), greenBits = _mm_set1_epi16(greenWidthMask);
        const __m128i solid = m_solid, red = m_red, green = m_green, blue = m_blue;
        for (; x + 8 <= count; x += 8) {
            uint64_t word;
            std::memcpy(&word, mask + x, 8);
            if (word == 0)
                continue;
            if (word == ~uint64_t(0)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), solid);
                continue;
            }
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
            const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x)), zero);
            const __m128i n = _mm_sub_epi16(full, a);
            auto mix = [&](__m128i v, __m128i field) {
                return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, a), _mm_mullo_epi16(field, n)), 8);
            };
            const __m128i r = mix(red, _mm_and_si128(_mm_srli_epi16(d, redShift), fiveBits));
            const __m128i g = mix(green, _mm_and_si128(_mm_srli_epi16(d, 5), greenBits));
            const __m128i b = mix(blue, _mm_and_si128(d, fiveBits));
            const __m128i blended =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, redShift), _mm_slli_epi16(g, 5)), b);
            const __m128i keep = _mm_cmpeq_epi16(a, zero), store = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
            __m128i result = _mm_or_si128(_mm_and_si128(store, solid), _mm_andnot_si128(store, blended));
            result = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, result));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
        }
#endif
        for (; x < count; ++x) {
            if (mask[x] == 255)
                out[x] = m_value;
            else if (mask[x] != 0)
                blendPixel16<Format>(out + x, m_value, mask[x]);
        }
    }

private:
    static constexpr bool six = std::is_same_v<Format, Format565>;
    static constexpr int redShift = six ? 11 : 10;
    static constexpr int greenWidthMask = six ? 0x3F : 0x1F;

    uint16_t m_value;
#if defined(__SSE2__)
    __m128i m_solid;
    __m128i m_red;
    __m128i m_green;
    __m128i m_blue;
#endif
};

// The glyph case: an upright 8-bit mask in a solid colour, read straight along, rows
// firstRow on maskStep bytes apart (negative from the bottom up) into rows r of the bitmap.
template <typename Format, typename Rows>
void drawGlyphRows(Bitmap& bitmap, const Rect& r, const uint8_t* firstRow, int64_t maskStep, const Rows& rows)
{
    using Pixel = typename Format::Pixel;
    const int32_t count = r.maxX - r.minX;
    Pixel* out = bitmap.rowOf<Pixel>(r.minY) + r.minX;
    const uint8_t* mask = firstRow;
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        rows.row(out, mask, count);
        out = reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(out) + bitmap.stride());
        mask += maskStep;
    }
}

template <typename Format>
void drawMask(Bitmap& bitmap, const Rect& rect, const Rect& r, const uint8_t* mask, uint32_t flags, uint32_t colour)
{
    uint32_t opacity = colour >> 24;
    uint32_t opaque = Format::code == format32 ? colour : colourToPixel(Format::code, colour);
    uint32_t value = Format::code == format32 ? colour : opaque;
    int64_t w = std::max<int64_t>(0, int64_t(rect.maxX) - rect.minX);
    int64_t h = int64_t(rect.maxY) - rect.minY;
    bool oneBit = flags & maskOneBit;
    bool halfTurn = flags & maskHalfTurn;
    // A 1-bit mask honours only the half turn; with both flags an 8-bit mask flips top to bottom.
    bool mirrored = oneBit ? halfTurn : (halfTurn != bool(flags & maskMirrored));
    bool fromBottom = halfTurn;
    int64_t rowBytes = oneBit ? (w + 7) / 8 : w;
    if (!oneBit && !mirrored && opacity == 255) {
        const int64_t v = int64_t(r.minY) - rect.minY;
        const uint8_t* first = mask + (fromBottom ? h - 1 - v : v) * rowBytes + (int64_t(r.minX) - rect.minX);
        const int64_t step = fromBottom ? -rowBytes : rowBytes;
        if constexpr (std::is_same_v<Format, Format32>)
            drawGlyphRows<Format>(bitmap, r, first, step, GlyphRows32(opaque));
        else
            drawGlyphRows<Format>(bitmap, r, first, step, GlyphRows16<Format>(uint16_t(opaque)));
        return;
    }
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        int64_t v = int64_t(y) - rect.minY;
        const uint8_t* maskRow = mask + (fromBottom ? h - 1 - v : v) * rowBytes;
        auto* out = bitmap.rowOf<typename Format::Pixel>(y);
        for (int32_t x = r.minX; x < r.maxX; ++x) {
            int64_t u = int64_t(x) - rect.minX;
            int64_t mu = mirrored ? w - 1 - u : u;
            uint32_t m = oneBit ? ((maskRow[mu >> 3] >> (7 - (mu & 7))) & 1) * 255 : maskRow[mu];
            if (m == 0)
                continue;
            if (opacity == 255) {
                if (m == 255)
                    out[x] = typename Format::Pixel(opaque);
                else
                    blendPixel<Format>(out + x, value, m);
            } else {
                blendPixel<Format>(out + x, value, m == 255 ? opacity : (m * opacity) >> 8);
            }
        }
    }
}

}

void Canvas::drawCoverageMask(const Rect& rect, const uint8_t* mask, uint32_t flags, uint32_t colour)
{
    if ((colour >> 24) == 0 || !mask || !m_bitmap.isDrawable())
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY || r.minY >= height() || r.minX >= width())
        return;
    switch (format()) {
    case format32:
        return drawMask<Format32>(m_bitmap, rect, r, mask, flags, colour);
    case format565:
        return drawMask<Format565>(m_bitmap, rect, r, mask, flags, colour);
    case format555:
        return drawMask<Format555>(m_bitmap, rect, r, mask, flags, colour);
    }
}

}
