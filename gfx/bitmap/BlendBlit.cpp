/*
 * Blends a block of one bitmap onto another with a constant alpha, with the source's own
 * premultiplied alpha, or with both. blendBlit clips the request, reads the mode from the options
 * and calls one of the blend functions, which choose a template instance by pixel format and work
 * row by row. The row functions take as many pixels as they can in vector steps, and a plain loop
 * finishes the row. The rows trust their callers for bounds, formats and the range of the alpha.
 */
#include "gfx/bitmap/BlendBlit.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/bitmap/WideRows.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

using namespace gfx;

// Walks the destination rectangle row by row with the matching source pixels.
template <typename Src, typename Dst, typename Blend>
void forEachPixel(Bitmap& destination, const Bitmap& source, const Rect& rect, Point from, Blend blend)
{
    int32_t width = rect.maxX - rect.minX;
    // Source and destination rows advance together, and each address is computed afresh because
    // the two bitmaps may have different strides. The rectangle must already lie inside both.
    for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy) {
        const auto* in = source.rowOf<typename Src::Pixel>(sy) + from.x;
        auto* out = destination.rowOf<typename Dst::Pixel>(y) + rect.minX;
        // The blend gets the destination pixel by reference and changes it in place.
        for (int32_t x = 0; x < width; ++x)
            blend(out[x], in[x]);
    }
}

// The 32-bit rows of the blends. Each is one formula for every pixel, with no branch on
// the data, so that the SSE2 form (four pixels a step, in 16-bit lanes) and the plain form
// give the same bits. A transparent destination of the constant-alpha blend counts as
// black; its alpha min(a + da - a da / 256, 255) is a at da = 0 and 255 at da = 255.
inline uint32_t constantAlphaPixel(uint32_t s, uint32_t d, uint32_t a)
{
    // The weights add up to 256, so the shift by 8 is the matching division and equal colours
    // survive: s = d = 100 at a = 128 gives (12800 + 12800) >> 8 = 100. The source's own alpha
    // byte plays no part in this blend.
    uint32_t n = 256 - a;
    uint32_t da = d >> 24;
    uint32_t seen = da == 0 ? 0 : d;
    // Red and blue are weighted in one go. Each sum is at most 255 * 256 = 65280, which fits the
    // 16 bits between the two channels, so nothing spills from blue into red.
    uint32_t rb = (((s & 0xFF00FF) * a + (seen & 0xFF00FF) * n) >> 8) & 0xFF00FF;
    uint32_t g = (((s & 0xFF00) * a + (seen & 0xFF00) * n) >> 8) & 0xFF00;
    // With a = 128 and da = 128 this is 256 - 64 = 192. With da = 255 it is 383 - 127 = 256, one
    // too many for a byte, which is why the cap is needed.
    uint32_t alpha = std::min<uint32_t>(a + da - ((a * da) >> 8), 255);
    return (alpha << 24) | rb | g;
}

// Premultiplied source over: every byte, alpha included, becomes min(s + d (256 - sa) / 256,
// 255), which is s itself at sa = 255; a fully transparent source leaves the pixel.
inline uint32_t sourceOverPixel(uint32_t s, uint32_t d)
{
    uint32_t sa = s >> 24;
    // The early return matters for pixels with alpha 0 but colour bytes that are not 0: the
    // formula would add those to the destination.
    if (sa == 0)
        return d;
    // A source byte of 100 at sa = 128 over 200 gives 100 + ((200 * 128) >> 8) = 200.
    uint32_t n = 256 - sa;
    uint32_t out = 0;
    // The cap takes effect when a source byte exceeds its alpha, that is, when the source is not
    // properly premultiplied: 200 at sa = 100 over 255 would give 200 + 155 = 355. Without it the
    // excess would run into the next channel.
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= std::min<uint32_t>(((s >> shift) & 0xFF) + ((((d >> shift) & 0xFF) * n) >> 8), 255) << shift;
    return out;
}

#if defined(KESTRUN_WIDE_ROWS)
// The 256-bit forms of the 32-bit rows below, eight pixels a step with the same lane
// arithmetic (the unpacks and packs work within each 128-bit half, which keeps the pixel
// order); each answers how many pixels it took.
KESTRUN_WIDE_TARGET int32_t constantAlphaRow32Wide(uint32_t* out, const uint32_t* in, int32_t count, uint32_t a)
{
    int32_t x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi16(int16_t(a)), rest = _mm256_set1_epi16(int16_t(256 - a));
    const __m256i alphaWeight = _mm256_set1_epi32(int32_t(a)), top = _mm256_set1_epi32(255);
    const __m256i colourBytes = _mm256_set1_epi32(0x00FFFFFF);
    for (; x + 8 <= count; x += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
        __m256i da = _mm256_srli_epi32(d, 24);
        // Destination pixels with alpha 0 are zeroed as a whole, the vector form of the choice
        // made for seen in constantAlphaPixel.
        __m256i seen = _mm256_andnot_si256(_mm256_cmpeq_epi32(da, zero), d);
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), weight),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(seen, zero), rest));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), weight),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(seen, zero), rest));
        __m256i colour = _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8));
        // Each 32-bit lane holds a and da in its low half with zeros above, so the 16-bit
        // multiplication gives the full product: 255 * 255 = 65025 still fits.
        __m256i product = _mm256_srli_epi32(_mm256_mullo_epi16(alphaWeight, da), 8);
        __m256i alpha = _mm256_min_epi16(_mm256_sub_epi32(_mm256_add_epi32(alphaWeight, da), product), top);
        // The packed result has its alpha byte weighted like a colour, which is not the wanted
        // alpha; it is masked off and replaced by the separately computed one.
        __m256i result = _mm256_or_si256(_mm256_and_si256(colour, colourBytes), _mm256_slli_epi32(alpha, 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
    }
    // A multiple of 8; the caller goes on from this index with narrower steps.
    return x;
}

// Handles whole groups of eight pixels and returns how many it passed, counting the groups it
// skipped. Groups that are entirely opaque or entirely clear avoid the arithmetic, and an opaque
// group does not even read the destination.
KESTRUN_WIDE_TARGET int32_t sourceOverRow32Wide(uint32_t* out, const uint32_t* in, int32_t count)
{
    int32_t x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256), opaque = _mm256_set1_epi32(255);
    for (; x + 8 <= count; x += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        __m256i sa = _mm256_srli_epi32(s, 24);
        // A mask of -1 means that all 32 bytes compared equal, so all eight pixels are opaque.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), s);
            continue;
        }
        __m256i clear = _mm256_cmpeq_epi32(sa, zero);
        if (_mm256_movemask_epi8(clear) == -1)
            continue;
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
        __m256i s0 = _mm256_unpacklo_epi8(s, zero), s1 = _mm256_unpackhi_epi8(s, zero);
        // After unpacking, the alpha is the highest of a pixel's four lanes. The two shuffles copy
        // it over the other three, so every channel is multiplied by its own pixel's 256 - sa.
        __m256i n0 = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s0, 0xFF), 0xFF));
        __m256i n1 = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s1, 0xFF), 0xFF));
        __m256i lo = _mm256_add_epi16(s0, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), n0), 8));
        __m256i hi = _mm256_add_epi16(s1, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), n1), 8));
        // The sums reach at most 510 in 16-bit lanes, and packing with unsigned saturation cuts
        // them to 255, the vector form of the min in sourceOverPixel.
        __m256i blended = _mm256_packus_epi16(lo, hi);
        // In a mixed group the clear pixels take their old value back, whatever their colour bytes
        // added to the blend.
        __m256i result = _mm256_or_si256(_mm256_and_si256(clear, d), _mm256_andnot_si256(clear, blended));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
    }
    return x;
}

// Four pixels of scaledOverRow32Wide in 16-bit lanes (the SSE2 loop's sum).
KESTRUN_WIDE_TARGET inline __m256i scaledOverHalfWide(__m256i s16, __m256i d16, __m256i weight)
{
    __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
    // Subtracting from zero wraps modulo 65536 and so yields 65536 - a * sa: for a = 128 and sa =
    // 255 that is 65536 - 32640 = 32896. At sa = 0 it wraps to 0 instead, which would erase the
    // destination, so the caller must put clear pixels back.
    __m256i f = _mm256_sub_epi16(_mm256_setzero_si256(), _mm256_mullo_epi16(sa, weight));
    __m256i low = _mm256_srli_epi16(_mm256_mullo_epi16(d16, f), 8);
    __m256i carry = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s16, weight), low), 8);
    // The high half has to come from the unsigned multiplication, since f often exceeds 32767 and
    // would count as negative in the signed one.
    return _mm256_add_epi16(_mm256_mulhi_epu16(d16, f), carry);
}

// Groups of eight pixels as in sourceOverRow32Wide, but without a shortcut for opaque groups: with
// a below 255 even an opaque source lets some of the destination through.
KESTRUN_WIDE_TARGET int32_t scaledOverRow32Wide(uint32_t* out, const uint32_t* in, int32_t count, uint32_t a)
{
    int32_t x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi16(int16_t(a));
    for (; x + 8 <= count; x += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), zero);
        if (_mm256_movemask_epi8(clear) == -1)
            continue;
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
        __m256i lo = scaledOverHalfWide(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), weight);
        __m256i hi = scaledOverHalfWide(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), weight);
        __m256i blended = _mm256_packus_epi16(lo, hi);
        // This selection also discards the wrongly weighted lanes that scaledOverHalfWide produces
        // for clear pixels.
        __m256i result = _mm256_or_si256(_mm256_and_si256(clear, d), _mm256_andnot_si256(clear, blended));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
    }
    return x;
}
#endif

// The index x is handed from the widest form to the narrowest. With both vector forms in use, a
// row of 15 pixels is split into 8, then 4, then 3 single ones, so a change to the formula has to
// be made in all three places to keep the bits equal.
void constantAlphaRow32(uint32_t* out, const uint32_t* in, int32_t count, uint32_t a)
{
    int32_t x = 0;
#if defined(KESTRUN_WIDE_ROWS)
    // The wide form is compiled in under its own macro but runs only when hasWideRows() agrees;
    // otherwise x stays 0 and the next loop starts at the first pixel.
    if (hasWideRows())
        x = constantAlphaRow32Wide(out, in, count, a);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(int16_t(a)), rest = _mm_set1_epi16(int16_t(256 - a));
    const __m128i alphaWeight = _mm_set1_epi32(int32_t(a)), top = _mm_set1_epi32(255);
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= count; x += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        __m128i da = _mm_srli_epi32(d, 24);
        // A destination with alpha 0 is seen as black, whatever colour bytes it still carries.
        __m128i seen = _mm_andnot_si128(_mm_cmpeq_epi32(da, zero), d);
        // s a + d (256 - a) never passes 255 x 256, so 16-bit lanes hold it exactly.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), weight),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(seen, zero), rest));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), weight),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(seen, zero), rest));
        __m128i colour = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        __m128i product = _mm_srli_epi32(_mm_mullo_epi16(alphaWeight, da), 8);
        __m128i alpha = _mm_sub_epi32(_mm_add_epi32(alphaWeight, da), product);
        // SSE2 has no minimum for 32-bit lanes. The 16-bit one gives the same answer here because
        // the values are small and the upper halves are zero.
        alpha = _mm_min_epi16(alpha, top);
        // Only the three colour bytes are taken from the packed blend; the alpha byte has a
        // formula of its own.
        __m128i result = _mm_or_si128(_mm_and_si128(colour, colourBytes), _mm_slli_epi32(alpha, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
    }
#endif
    // Takes the last pixels of the row, or the whole row in a build without vector code.
    for (; x < count; ++x)
        out[x] = constantAlphaPixel(in[x], out[x], a);
}

// Expects a source whose colours are already multiplied by their alpha; the source colour is added
// as it stands, and only the destination is weighted. Rows are split between the three forms as in
// constantAlphaRow32.
void sourceOverRow32(uint32_t* out, const uint32_t* in, int32_t count)
{
    int32_t x = 0;
#if defined(KESTRUN_WIDE_ROWS)
    if (hasWideRows())
        x = sourceOverRow32Wide(out, in, count);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256), opaque = _mm_set1_epi32(255);
    for (; x + 4 <= count; x += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i sa = _mm_srli_epi32(s, 24);
        // Four opaque pixels are the source itself (n = 1 adds nothing), four clear ones
        // leave the destination.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, opaque)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), s);
            continue;
        }
        // The comparison covers all four bytes of a pixel, so it serves both for the skip test and
        // as a per-pixel selection mask further down.
        __m128i clear = _mm_cmpeq_epi32(sa, zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF)
            continue;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        __m128i s0 = _mm_unpacklo_epi8(s, zero), s1 = _mm_unpackhi_epi8(s, zero);
        // 256 - sa in each lane of its pixel.
        __m128i n0 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s0, 0xFF), 0xFF));
        __m128i n1 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s1, 0xFF), 0xFF));
        __m128i lo = _mm_add_epi16(s0, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), n0), 8));
        __m128i hi = _mm_add_epi16(s1, _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), n1), 8));
        __m128i blended = _mm_packus_epi16(lo, hi);
        // Needed for groups that mix clear and visible pixels, since only groups that are clear
        // throughout were skipped.
        __m128i result = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
    }
#endif
    for (; x < count; ++x)
        out[x] = sourceOverPixel(in[x], out[x]);
}

// Premultiplied source over at a further alpha a (1..254): every byte, alpha included,
// becomes min((s a 256 + d (65536 - a sa)) >> 16, 255), which keeps an opaque destination
// opaque; a fully transparent source leaves the pixel.
inline uint32_t scaledOverPixel(uint32_t s, uint32_t d, uint32_t a)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    // The source's effective opacity is a * sa on a scale of 65536. For a = 128 and sa = 255, f is
    // 32896, so slightly more than half of the destination remains.
    uint32_t f = 65536 - a * sa;
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        out |= std::min<uint32_t>((((s >> shift) & 0xFF) * a * 256 + ((d >> shift) & 0xFF) * f) >> 16, 255) << shift;
    return out;
}

// a must be at least 1: the vector code keeps 65536 - a * sa in 16 bits, which cannot represent
// 65536 itself. sourceAlphaScaled meets this for 32-bit targets by returning early at 0.
void scaledOverRow32(uint32_t* out, const uint32_t* in, int32_t count, uint32_t a)
{
    int32_t x = 0;
#if defined(KESTRUN_WIDE_ROWS)
    if (hasWideRows())
        x = scaledOverRow32Wide(out, in, count, a);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16(int16_t(a));
    // Two pixels in 16-bit lanes. With f = 65536 - a sa (16 bits, since a and sa are both at
    // least 1) and d f split into its high and low halves, (s a 256 + d f) >> 16 is
    // high + ((s a + (low >> 8)) >> 8), and s a + (low >> 8) stays below 2^16.
    auto half = [&](__m128i s16, __m128i d16) {
        __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
        __m128i f = _mm_sub_epi16(zero, _mm_mullo_epi16(sa, weight));
        __m128i low = _mm_srli_epi16(_mm_mullo_epi16(d16, f), 8);
        // Adding the high byte of the low half before the shift carries over what would be lost if
        // the two halves were shifted separately.
        __m128i carry = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, weight), low), 8);
        return _mm_add_epi16(_mm_mulhi_epu16(d16, f), carry);
    };
    for (; x + 4 <= count; x += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF)
            continue;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        // Saturating here stands for the min with 255 in scaledOverPixel.
        __m128i blended = _mm_packus_epi16(lo, hi);
        // For clear pixels the 16-bit f has wrapped to 0 and their lanes hold no usable blend, so
        // the old destination is selected.
        __m128i result = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
    }
#endif
    for (; x < count; ++x)
        out[x] = scaledOverPixel(in[x], out[x], a);
}

// The 16-bit destinations of the source-alpha blends. A channel of the destination is
// its field widened with zero low bits (Dst::red and the others); a transparent source
// leaves the pixel; an opaque one gives Dst::from32(s), as the formula does at n = 1.
template <typename Dst>
inline uint16_t sourceOverPixel16(uint32_t s, uint16_t d)
{
    uint32_t sa = s >> 24;
    // Returning the stored value untouched, rather than unpacking and repacking it, also keeps a
    // spare bit that the format may have.
    if (sa == 0)
        return d;
    uint32_t n = 256 - sa;
    // The sum is formed at 8 bits per channel and reduced to the field width only by the final
    // pack. A source red of 64 at sa = 128 over a widened 248 gives 64 + 124 = 188.
    uint32_t r = std::min<uint32_t>(Format32::red(s) + ((Dst::red(d) * n) >> 8), 255);
    uint32_t g = std::min<uint32_t>(Format32::green(s) + ((Dst::green(d) * n) >> 8), 255);
    uint32_t b = std::min<uint32_t>(Format32::blue(s) + ((Dst::blue(d) * n) >> 8), 255);
    return Dst::pack(r, g, b);
}

template <typename Dst>
inline uint16_t scaledOverPixel16(uint32_t s, uint16_t d, uint32_t a)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    // The same weight as in scaledOverPixel, applied to the widened channels of the 16-bit
    // destination.
    uint32_t f = 65536 - a * sa;
    // Capping each channel before packing keeps an excess from reaching a neighbouring field.
    auto channel = [&](uint32_t sc, uint32_t dc) { return std::min<uint32_t>((sc * a * 256 + dc * f) >> 16, 255); };
    return Dst::pack(channel(Format32::red(s), Dst::red(d)), channel(Format32::green(s), Dst::green(d)),
                     channel(Format32::blue(s), Dst::blue(d)));
}

#if defined(__SSE2__)
// Eight pixels of a 16-bit format in 16-bit lanes: the widened channels, and back.
template <typename Dst>
struct Lanes16 {
    static __m128i red(__m128i d)
    {
        // The top field moves so that its highest bit becomes bit 7, and the mask removes what
        // came along from green. In RGB565, 0xF800 becomes 0xF8; RGB555 has red one bit lower and
        // shifts by one less.
        if constexpr (std::is_same_v<Dst, Format565>)
            return _mm_and_si128(_mm_srli_epi16(d, 8), _mm_set1_epi16(0xF8));
        else
            return _mm_and_si128(_mm_srli_epi16(d, 7), _mm_set1_epi16(0xF8));
    }
    static __m128i green(__m128i d)
    {
        // Green has six bits in RGB565, so its mask keeps one bit more than the five-bit mask of
        // RGB555.
        if constexpr (std::is_same_v<Dst, Format565>)
            return _mm_and_si128(_mm_srli_epi16(d, 3), _mm_set1_epi16(0xFC));
        else
            return _mm_and_si128(_mm_srli_epi16(d, 2), _mm_set1_epi16(0xF8));
    }
    // The shift pushes green bits above bit 7 of the lane; the mask cuts them off.
    static __m128i blue(__m128i d) { return _mm_and_si128(_mm_slli_epi16(d, 3), _mm_set1_epi16(0xFF)); }
    static __m128i pack(__m128i r, __m128i g, __m128i b)
    {
        // Channels must arrive as 0 to 255. Red and green are masked to their field width, while
        // blue is only shifted, so a blue above 255 would run into green: 300 >> 3 = 37 does not
        // fit five bits.
        const __m128i top5 = _mm_set1_epi16(0xF8);
        if constexpr (std::is_same_v<Dst, Format565>)
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, top5), 8),
                                             _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
                                _mm_srli_epi16(b, 3));
        else
            return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, top5), 7),
                                             _mm_slli_epi16(_mm_and_si128(g, top5), 2)),
                                _mm_srli_epi16(b, 3));
    }
};

// One byte of eight 32-bit pixels (two registers of four) in 16-bit lanes.
template <int Shift>
inline __m128i sourceByte(__m128i s0, __m128i s1)
{
    // The logical shift already leaves the top byte alone in its lane, so no mask is needed. The
    // values are at most 255 and pass the signed saturating pack unchanged.
    if constexpr (Shift == 24)
        return _mm_packs_epi32(_mm_srli_epi32(s0, 24), _mm_srli_epi32(s1, 24));
    const __m128i byte = _mm_set1_epi32(0xFF);
    // Pixels of s0 land in the lower four lanes and those of s1 in the upper four, matching the
    // order of eight 16-bit destination pixels.
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(s0, Shift), byte), _mm_and_si128(_mm_srli_epi32(s1, Shift), byte));
}
#endif

// Eight pixels a step, because one register holds eight destination pixels while their 32-bit
// sources fill two. Opaque groups get no shortcut; at n = 1 the destination's share shifts down to
// 0, so the result is the packed source.
template <typename Dst>
void sourceOverRow16(uint16_t* out, const uint32_t* in, int32_t count)
{
    int32_t x = 0;
#if defined(__SSE2__)
    using L = Lanes16<Dst>;
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255), full = _mm_set1_epi16(256);
    for (; x + 8 <= count; x += 8) {
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
        __m128i sa = sourceByte<24>(s0, s1);
        // The mask has one 16-bit lane per pixel, the same width as the destination, so it can
        // select whole destination pixels directly.
        __m128i clear = _mm_cmpeq_epi16(sa, zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF)
            continue;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        // (channel x n) >> 8 with n = 256 - sa: at most 248 x 256, a 16-bit product.
        __m128i n = _mm_sub_epi16(full, sa);
        auto mix = [&](__m128i sc, __m128i dc) {
            // The cap must come before packing, which does not limit blue itself.
            return _mm_min_epi16(_mm_add_epi16(sc, _mm_srli_epi16(_mm_mullo_epi16(dc, n), 8)), top);
        };
        __m128i blended = L::pack(mix(sourceByte<16>(s0, s1), L::red(d)), mix(sourceByte<8>(s0, s1), L::green(d)),
                                  mix(sourceByte<0>(s0, s1), L::blue(d)));
        // Clear pixels keep their stored 16 bits exactly, as in the early return of
        // sourceOverPixel16.
        __m128i result = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
    }
#endif
    for (; x < count; ++x)
        out[x] = sourceOverPixel16<Dst>(in[x], out[x]);
}

// Arranged like sourceOverRow16, with the source weighted by a and the destination by the
// remainder. Groups that are clear throughout are skipped, and pixels after the last full group of
// eight go through scaledOverPixel16.
template <typename Dst>
void scaledOverRow16(uint16_t* out, const uint32_t* in, int32_t count, uint32_t a)
{
    int32_t x = 0;
#if defined(__SSE2__)
    using L = Lanes16<Dst>;
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255), weight = _mm_set1_epi16(int16_t(a));
    for (; x + 8 <= count; x += 8) {
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
        __m128i sa = sourceByte<24>(s0, s1);
        __m128i clear = _mm_cmpeq_epi16(sa, zero);
        if (_mm_movemask_epi8(clear) == 0xFFFF)
            continue;
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        // The sum split as in the 32-bit row: with f = 65536 - a sa and d f in high and low
        // halves, the result is high + ((s a + (low >> 8)) >> 8).
        __m128i f = _mm_sub_epi16(zero, _mm_mullo_epi16(sa, weight));
        auto mix = [&](__m128i sc, __m128i dc) {
            __m128i low = _mm_srli_epi16(_mm_mullo_epi16(dc, f), 8);
            __m128i carry = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sc, weight), low), 8);
            // The unsigned high multiplication is needed because f can be above 32767.
            return _mm_min_epi16(_mm_add_epi16(_mm_mulhi_epu16(dc, f), carry), top);
        };
        __m128i blended = L::pack(mix(sourceByte<16>(s0, s1), L::red(d)), mix(sourceByte<8>(s0, s1), L::green(d)),
                                  mix(sourceByte<0>(s0, s1), L::blue(d)));
        __m128i result = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
    }
#endif
    for (; x < count; ++x)
        out[x] = scaledOverPixel16<Dst>(in[x], out[x], a);
}

// One template covers all nine format pairs, and the branch is settled at compile time. Only the
// pair of two 32-bit formats uses the vector rows; the others go pixel by pixel through
// forEachPixel. In all of them the source's own alpha is ignored.
template <typename Src, typename Dst>
void constantAlpha(Bitmap& destination, const Bitmap& source, const Rect& rect, Point from, uint32_t a)
{
    uint32_t n = 256 - a;
    if constexpr (std::is_same_v<Dst, Format32> && std::is_same_v<Src, Format32>) {
        int32_t width = rect.maxX - rect.minX;
        for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy)
            constantAlphaRow32(destination.rowOf<uint32_t>(y) + rect.minX, source.rowOf<uint32_t>(sy) + from.x, width, a);
    } else if constexpr (std::is_same_v<Dst, Format32>) {
        forEachPixel<Src, Dst>(destination, source, rect, from, [a, n](uint32_t& d, typename Src::Pixel sp) {
            uint32_t s = Src::to32(sp);
            uint32_t da = d >> 24;
            // The rule of constantAlphaPixel again: an empty destination counts as black and takes
            // alpha a, here without multiplying it first.
            if (da == 0) {
                uint32_t rb = (((s & 0xFF00FF) * a) >> 8) & 0xFF00FF;
                uint32_t g = (((s & 0xFF00) * a) >> 8) & 0xFF00;
                d = (a << 24) | rb | g;
                return;
            }
            uint32_t rb = (((s & 0xFF00FF) * a + (d & 0xFF00FF) * n) >> 8) & 0xFF00FF;
            uint32_t g = (((s & 0xFF00) * a + (d & 0xFF00) * n) >> 8) & 0xFF00;
            // The shortcut gives what the formula would: for da = 255 and a of at least 1 the sum
            // comes to 256 and is capped at 255.
            uint32_t alpha = da == 255 ? 255 : std::min<uint32_t>(a + da - ((a * da) >> 8), 255);
            d = (alpha << 24) | rb | g;
        });
    } else if constexpr (std::is_same_v<Src, Format32>) {
        forEachPixel<Src, Dst>(destination, source, rect, from, [a, n](uint16_t& d, uint32_t s) {
            // No cap is needed, since the weights add up to 256 and the result cannot exceed the
            // larger of the two channels.
            uint32_t r = (Format32::red(s) * a + Dst::red(d) * n) >> 8;
            uint32_t g = (Format32::green(s) * a + Dst::green(d) * n) >> 8;
            uint32_t b = (Format32::blue(s) * a + Dst::blue(d) * n) >> 8;
            d = Dst::pack(r, g, b);
        });
    } else {
        forEachPixel<Src, Dst>(destination, source, rect, from, [a](uint16_t& d, uint16_t s) {
            // The source is first brought to the destination's format, so both pixels have the
            // same fields when they are mixed.
            blendPixel16<Dst>(&d, convertPixel<Src, Dst>(s), a);
        });
    }
}

// Reads source rows as 32-bit pixels without checking; blendSourceAlphaFull has tested the format
// before it gets here.
template <typename Dst>
void sourceAlphaFull(Bitmap& destination, const Bitmap& source, const Rect& rect, Point from)
{
    int32_t width = rect.maxX - rect.minX;
    for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy) {
        const uint32_t* in = source.rowOf<uint32_t>(sy) + from.x;
        if constexpr (std::is_same_v<Dst, Format32>)
            sourceOverRow32(destination.rowOf<uint32_t>(y) + rect.minX, in, width);
        else
            sourceOverRow16<Dst>(destination.rowOf<uint16_t>(y) + rect.minX, in, width);
    }
}

template <typename Dst>
void sourceAlphaScaled(Bitmap& destination, const Bitmap& source, const Rect& rect, Point from, uint32_t a)
{
    // At a = 0 every 32-bit pixel stays as it is (a 16-bit one is repacked, which clears
    // the spare bit of RGB555).
    if (std::is_same_v<Dst, Format32> && a == 0)
        return;
    int32_t width = rect.maxX - rect.minX;
    // Each row pointer is taken from its own bitmap, so padding at the end of a row is never
    // touched.
    for (int32_t y = rect.minY, sy = from.y; y < rect.maxY; ++y, ++sy) {
        const uint32_t* in = source.rowOf<uint32_t>(sy) + from.x;
        if constexpr (std::is_same_v<Dst, Format32>)
            scaledOverRow32(destination.rowOf<uint32_t>(y) + rect.minX, in, width, a);
        else
            scaledOverRow16<Dst>(destination.rowOf<uint16_t>(y) + rect.minX, in, width, a);
    }
}


// The second step of the format choice: blendConstantAlpha has fixed the source type, and this
// switch adds the destination type. A destination of another format falls through and stays
// unchanged.
template <typename Src>
void constantAlphaFrom(Bitmap& destination, const Bitmap& source, const Rect& rect, Point from, uint32_t a)
{
    switch (destination.format()) {
    case format32:
        return constantAlpha<Src, Format32>(destination, source, rect, from, a);
    case format565:
        return constantAlpha<Src, Format565>(destination, source, rect, from, a);
    case format555:
        return constantAlpha<Src, Format555>(destination, source, rect, from, a);
    }
}

bool blendable(const Bitmap& destination, const Bitmap& source, const Rect& rect)
{
    // Tests that both bitmaps can be drawn and that the rectangle is not empty, but not that it
    // lies within them. Code calling the blend functions directly has to clip first.
    return destination.isDrawable() && source.isDrawable() && rect.maxX > rect.minX && rect.maxY > rect.minY;
}

}

// a is on the scale of 0 to 255 and must not exceed 256, or the unsigned weight 256 - a would wrap
// to a huge number.
void blendConstantAlpha(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint, uint32_t a)
{
    if (!blendable(destination, source, rect))
        return;
    switch (source.format()) {
    case format32:
        return constantAlphaFrom<Format32>(destination, source, rect, sourcePoint, a);
    case format565:
        return constantAlphaFrom<Format565>(destination, source, rect, sourcePoint, a);
    case format555:
        return constantAlphaFrom<Format555>(destination, source, rect, sourcePoint, a);
    }
}

// Only 32-bit sources carry an alpha per pixel; with a 16-bit source nothing is drawn.
void blendSourceAlphaFull(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint)
{
    if (!blendable(destination, source, rect) || source.format() != format32)
        return;
    switch (destination.format()) {
    case format32:
        return sourceAlphaFull<Format32>(destination, source, rect, sourcePoint);
    case format565:
        return sourceAlphaFull<Format565>(destination, source, rect, sourcePoint);
    case format555:
        return sourceAlphaFull<Format555>(destination, source, rect, sourcePoint);
    }
}

void blendSourceAlpha(Bitmap& destination, const Bitmap& source, const Rect& rect, Point sourcePoint, uint32_t a)
{
    if (!blendable(destination, source, rect) || source.format() != format32)
        return;
    switch (destination.format()) {
    case format32:
        return sourceAlphaScaled<Format32>(destination, source, rect, sourcePoint, a);
    case format565:
        return sourceAlphaScaled<Format565>(destination, source, rect, sourcePoint, a);
    case format555:
        return sourceAlphaScaled<Format555>(destination, source, rect, sourcePoint, a);
    }
}

// Clips first to the canvas, then to the source, and shifts the other side by whatever was cut
// off, so that each remaining pixel keeps its partner. It returns 0 for options it does not accept
// or when a bitmap is drawn onto itself, and 1 otherwise, even if nothing was left to draw.
int32_t blendBlit(const Bitmap& source, Canvas& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  int32_t sourceX, int32_t sourceY, uint32_t options)
{
    // Self-drawing is refused by address: the loops read and write in one pass and would pick up
    // pixels they had already blended.
    if ((options & 0xFF) != 0 || &source == &destination.bitmap())
        return 0;
    if (width < 1 || height < 1)
        return 1;
    // Edges in 64 bits: requests near the ends of the 32-bit range clip without overflow.
    const Rect& clip = destination.clipRect();
    int64_t dMinX = std::max<int64_t>(x, clip.minX), dMinY = std::max<int64_t>(y, clip.minY);
    int64_t dMaxX = std::min<int64_t>(int64_t(x) + width, clip.maxX);
    int64_t dMaxY = std::min<int64_t>(int64_t(y) + height, clip.maxY);
    if (dMaxX <= dMinX || dMaxY <= dMinY)
        return 1;
    int64_t w1 = dMaxX - dMinX, h1 = dMaxY - dMinY;
    // The source window moves by as much as the clip cut from the left and top. Drawing at x = -10
    // from sourceX = 5 with the clip starting at 0 gives wx = 5 + 0 + 10 = 15.
    int64_t wx = int64_t(sourceX) + dMinX - x, wy = int64_t(sourceY) + dMinY - y;
    int64_t sMinX = std::max<int64_t>(wx, 0), sMinY = std::max<int64_t>(wy, 0);
    int64_t sMaxX = std::min<int64_t>(wx + w1, source.width()), sMaxY = std::min<int64_t>(wy + h1, source.height());
    if (sMaxX <= sMinX || sMaxY <= sMinY)
        return 1;
    // If the window begins before the source, the drawing starts later by the same amount: wx = -4
    // gives sMinX = 0 and moves originX 4 pixels to the right.
    int64_t originX = dMinX + sMinX - wx, originY = dMinY + sMinY - wy;
    int64_t drawWidth = std::min(w1, sMaxX - sMinX), drawHeight = std::min(h1, sMaxY - sMinY);
    // The window may have moved right or down: the block still ends inside the clip.
    drawWidth = std::min(drawWidth, dMaxX - originX);
    drawHeight = std::min(drawHeight, dMaxY - originY);
    // The window's shift can use up all that remained inside the clip.
    if (drawWidth <= 0 || drawHeight <= 0)
        return 1;
    // The casts lose nothing, because both ends now lie within the clip and the source size, which
    // are 32-bit values themselves.
    Rect rect{int32_t(originX), int32_t(originY), int32_t(originX + drawWidth), int32_t(originY + drawHeight)};
    Point from{int32_t(sMinX), int32_t(sMinY)};

    // Bits 16 to 23 hold the constant alpha. The top byte selects the source's own alpha only when
    // it is exactly 1; other values mean constant alpha alone.
    uint32_t a = (options >> 16) & 0xFF;
    bool sourceAlpha = (options >> 24) == 1;
    Bitmap& target = destination.bitmap();
    // At full alpha without source alpha this is a plain converting copy, and at alpha 0 without
    // source alpha no branch applies and the target stays as it is. The functions called here do
    // not clip, so they depend on the rectangle computed above.
    if (a == 255 && !sourceAlpha)
        convertBlit(source, target, rect, from);
    else if (a == 255)
        blendSourceAlphaFull(target, source, rect, from);
    else if (sourceAlpha)
        blendSourceAlpha(target, source, rect, from, a);
    else if (a != 0)
        blendConstantAlpha(target, source, rect, from, a);
    return 1;
}

}
