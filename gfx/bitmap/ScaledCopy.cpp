#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/bitmap/WideRows.h"
#include "os/core/Vector.h"

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

using gfx::Format32;
using gfx::Format555;
using gfx::Format565;

// The rectangles of one scaled copy: the part of the destination written (inside its
// clip), the cropped source rectangle and the whole destination rectangle it maps to.
struct ScaleJob {
    Rect target;
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    int64_t x, y, width, height;
};

// A 32-bit pixel with its four bytes in 16-bit lanes, so that a mix of two pixels at
// 8-bit weights stays inside each lane.
inline uint64_t spreadPixel32(uint32_t p)
{
    uint64_t v = p;
    return (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) | ((v & 0xFF000000) << 24);
}

#if defined(KESTRUN_WIDE_ROWS)
// The vertical mix of scaleRows32Body four source columns a step, from column c up to end;
// answers the first column not mixed.
KESTRUN_WIDE_TARGET int32_t mixColumnsWide(uint64_t* mixed, const uint32_t* in0, const uint32_t* in1, int32_t c,
                                           int32_t end, int32_t sourceX, uint32_t fy)
{
    const __m256i up = _mm256_set1_epi16(int16_t(256 - fy)), down = _mm256_set1_epi16(int16_t(fy));
    for (; c + 4 <= end; c += 4) {
        __m256i p0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in0 + c)));
        __m256i p1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in1 + c)));
        __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(p0, up), _mm256_mullo_epi16(p1, down));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mixed + (c - sourceX)), sum);
    }
    return c;
}

// The horizontal mix four written pixels a step, the sums split by bytes as in the SSE2
// loop; answers how many pixels it wrote.
KESTRUN_WIDE_TARGET int32_t mixRowWide(uint32_t* out, const uint64_t* mixed, const int32_t* columnMap,
                                       const uint64_t* weights, int32_t count, int32_t sourceX)
{
    int32_t i = 0;
    const __m256i lowByte = _mm256_set1_epi16(0xFF), full = _mm256_set1_epi16(256);
    auto pairAt = [&](int32_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + ((columnMap[k] >> 8) - sourceX)));
    };
    for (; i + 4 <= count; i += 4) {
        __m128i l0 = pairAt(i), l1 = pairAt(i + 1), l2 = pairAt(i + 2), l3 = pairAt(i + 3);
        __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(l0, l1)),
                                            _mm_unpacklo_epi64(l2, l3), 1);
        __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpackhi_epi64(l0, l1)),
                                            _mm_unpackhi_epi64(l2, l3), 1);
        __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
        __m256i wa = _mm256_sub_epi16(full, wb);
        __m256i high = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(a, 8), wa),
                                        _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), wb));
        __m256i low = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(a, lowByte), wa),
                                       _mm256_mullo_epi16(_mm256_and_si256(b, lowByte), wb));
        __m256i value = _mm256_srli_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(low, 8)), 8);
        // Each half packs its two pixels into its low eight bytes; those two quarters are stored.
        __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(value, value), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}
#endif

// The 32-bit rows mix vertically first, once per source column and row, into 16-bit
// lanes (at most 255 x 256), then horizontally into 32-bit lanes; the sum is the same
// exact (sum of weight x channel) >> 16 as mixing all four pixels at once.
void scaleRows32Body(Bitmap& destination, const Bitmap& source, const ScaleJob& job, const int32_t* columnMap,
                     uint64_t* mixed, const void* columnWeights)
{
#if defined(__SSE2__)
    const auto* weights = static_cast<const __m128i*>(columnWeights);
#else
    (void)columnWeights;
#endif
    constexpr uint64_t even = 0x0000FFFF0000FFFFull;
    const int64_t dividerY = job.height == 1 ? 1 : job.height - 1;
    const int32_t lastRow = job.sourceY + job.sourceHeight - 1;
    const int32_t lastColumn = job.sourceX + job.sourceWidth - 1;
    const int32_t count = job.target.maxX - job.target.minX;
    [[maybe_unused]] const bool wide = gfx::hasWideRows();
    for (int32_t r = job.target.minY; r < job.target.maxY; ++r) {
        int64_t v = ((r - job.y) * (job.sourceHeight - 1) * 256) / dividerY + int64_t(job.sourceY) * 256;
        int32_t row0 = int32_t(v >> 8);
        uint64_t fy = uint64_t(v & 255);
        int32_t row1 = row0 == lastRow ? row0 : row0 + 1;
        const uint32_t* in0 = source.rowOf<uint32_t>(row0);
        const uint32_t* in1 = source.rowOf<uint32_t>(row1);
        int32_t c = job.sourceX;
        uint32_t* out = destination.rowOf<uint32_t>(r) + job.target.minX;
        int32_t i = 0;
#if defined(KESTRUN_WIDE_ROWS)
        if (wide)
            c = mixColumnsWide(mixed, in0, in1, c, lastColumn + 1, job.sourceX, uint32_t(fy));
#endif
#if defined(__SSE2__)
        // The same sums in 16-bit lanes. A column mix a (256 - fx) + b fx of two vertical
        // mixes (each below 2^16) is split by bytes, high h and low l: the exact sum >> 16
        // is (h + (l >> 8)) >> 8, and neither part leaves 16 bits.
        const __m128i zero = _mm_setzero_si128();
        const __m128i up = _mm_set1_epi16(int16_t(256 - fy)), down = _mm_set1_epi16(int16_t(fy));
        for (; c + 2 <= lastColumn + 1; c += 2) {
            __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in0 + c)), zero);
            __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in1 + c)), zero);
            __m128i sum = _mm_add_epi16(_mm_mullo_epi16(p0, up), _mm_mullo_epi16(p1, down));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mixed + (c - job.sourceX)), sum);
        }
#endif
        for (; c <= lastColumn; ++c)
            mixed[c - job.sourceX] = spreadPixel32(in0[c]) * (256 - fy) + spreadPixel32(in1[c]) * fy;
#if defined(__SSE2__)
        // The spare entry past the last column repeats it: each pixel's pair is one load.
        mixed[job.sourceWidth] = mixed[job.sourceWidth - 1];
#if defined(KESTRUN_WIDE_ROWS)
        if (wide)
            i = mixRowWide(out, mixed, columnMap, static_cast<const uint64_t*>(columnWeights), count, job.sourceX);
#endif
        const __m128i lowByte = _mm_set1_epi16(0xFF);
        for (; i + 2 <= count; i += 2) {
            const __m128i* pair0 = reinterpret_cast<const __m128i*>(mixed + ((columnMap[i] >> 8) - job.sourceX));
            const __m128i* pair1 = reinterpret_cast<const __m128i*>(mixed + ((columnMap[i + 1] >> 8) - job.sourceX));
            __m128i l0 = _mm_loadu_si128(pair0), l1 = _mm_loadu_si128(pair1);
            __m128i a = _mm_unpacklo_epi64(l0, l1), b = _mm_unpackhi_epi64(l0, l1);
            __m128i wb = _mm_load_si128(weights + i / 2);
            __m128i wa = _mm_sub_epi16(_mm_set1_epi16(256), wb);
            __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(a, 8), wa), _mm_mullo_epi16(_mm_srli_epi16(b, 8), wb));
            __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, lowByte), wa),
                                        _mm_mullo_epi16(_mm_and_si128(b, lowByte), wb));
            __m128i value = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(value, zero));
        }
#endif
        for (; i < count; ++i) {
            int32_t m = columnMap[i];
            int32_t col0 = m >> 8;
            uint64_t fx = uint64_t(m & 255);
            int32_t col1 = col0 == lastColumn ? col0 : col0 + 1;
            uint64_t a = mixed[col0 - job.sourceX], b = mixed[col1 - job.sourceX];
            uint64_t lo = ((a & even) * (256 - fx) + (b & even) * fx) >> 16;
            uint64_t hi = (((a >> 16) & even) * (256 - fx) + ((b >> 16) & even) * fx) >> 16;
            out[i] = uint32_t((lo & 0xFF) | ((hi & 0xFF) << 8) | (((lo >> 32) & 0xFF) << 16) | (((hi >> 32) & 0xFF) << 24));
        }
    }
}

// A 16-bit pixel's fields in the lanes of a 64-bit word: blue from bit 0, green from bit
// 21, red from bit 43. A vertical mix at 8-bit weights stays below 2^14 a lane, and the
// horizontal mix of two of them below 2^21 (2^22 for six-bit green), inside each lane.
template <typename Format>
inline uint64_t spreadPixel16(uint32_t p)
{
    constexpr int redShift = std::is_same_v<Format, Format565> ? 11 : 10;
    return uint64_t(p & Format::blueMask) | (uint64_t((p & Format::greenMask) >> 5) << 21) |
           (uint64_t((p & Format::redMask) >> redShift) << 43);
}

// The bilinear mix of a 16-bit destination pixel is (sum of weight x field) >> 16 per field,
// with weights (256 - fx)(256 - fy), fx (256 - fy), (256 - fx) fy and fx fy. The rows mix
// vertically first, once per source column and row, then horizontally, which is the same
// sum. RGB555 keeps each destination pixel's spare bit.
template <typename Format>
void scaleRows16(Bitmap& destination, const Bitmap& source, const ScaleJob& job, const int32_t* columnMap,
                 uint64_t* mixed)
{
    using Pixel = typename Format::Pixel;
    constexpr bool six = std::is_same_v<Format, Format565>;
    const int64_t dividerY = job.height == 1 ? 1 : job.height - 1;
    const int32_t lastRow = job.sourceY + job.sourceHeight - 1;
    const int32_t lastColumn = job.sourceX + job.sourceWidth - 1;
    const int32_t count = job.target.maxX - job.target.minX;
    for (int32_t r = job.target.minY; r < job.target.maxY; ++r) {
        int64_t v = ((r - job.y) * (job.sourceHeight - 1) * 256) / dividerY + int64_t(job.sourceY) * 256;
        int32_t row0 = int32_t(v >> 8);
        uint64_t fy = uint64_t(v & 255);
        int32_t row1 = row0 == lastRow ? row0 : row0 + 1;
        const Pixel* in0 = source.rowOf<Pixel>(row0);
        const Pixel* in1 = source.rowOf<Pixel>(row1);
        for (int32_t c = job.sourceX; c <= lastColumn; ++c)
            mixed[c - job.sourceX] = spreadPixel16<Format>(in0[c]) * (256 - fy) + spreadPixel16<Format>(in1[c]) * fy;
        Pixel* out = destination.rowOf<Pixel>(r) + job.target.minX;
        for (int32_t i = 0; i < count; ++i) {
            int32_t m = columnMap[i];
            int32_t col0 = m >> 8;
            uint64_t fx = uint64_t(m & 255);
            int32_t col1 = col0 == lastColumn ? col0 : col0 + 1;
            uint64_t sum = mixed[col0 - job.sourceX] * (256 - fx) + mixed[col1 - job.sourceX] * fx;
            uint32_t blue = uint32_t(sum >> 16) & 0x1F;
            uint32_t green = uint32_t(sum >> 37) & (six ? 0x3F : 0x1F);
            uint32_t red = uint32_t(sum >> 59) & 0x1F;
            uint32_t value = (red << (six ? 11 : 10)) | (green << 5) | blue;
            if constexpr (!six)
                value |= out[i] & 0x8000u;
            out[i] = Pixel(value);
        }
    }
}

template <typename Format>
bool scaleRows(Bitmap& destination, const Bitmap& source, const ScaleJob& job, const int32_t* columnMap)
{
    Vector<uint64_t> mixed;
    if (!mixed.resize(uint32_t(job.sourceWidth)))
        return false;
    scaleRows16<Format>(destination, source, job, columnMap, mixed.data());
    return true;
}

bool scaleRows32(Bitmap& d, const Bitmap& s, const ScaleJob& job, const int32_t* map)
{
    Vector<uint64_t> mixed;
    if (!mixed.resize(uint32_t(job.sourceWidth) + 1))
        return false;
    // The weight fx of each pair of written columns in the lanes of its two pixels, made
    // once for every row (two 64-bit halves of a 16-byte block).
    uint32_t count = uint32_t(job.target.maxX - job.target.minX);
    Vector<uint64_t> weights;
    if (!weights.resize(count + 2))
        return false;
    uint64_t* aligned = weights.data() + ((reinterpret_cast<uintptr_t>(weights.data()) & 15) ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i)
        aligned[i] = uint64_t(map[i] & 255) * 0x0001000100010001ull;
    scaleRows32Body(d, s, job, map, mixed.data(), aligned);
    return true;
}
void scaleRows565(Bitmap& d, const Bitmap& s, const ScaleJob& job, const int32_t* map) { scaleRows<gfx::Format565>(d, s, job, map); }
void scaleRows555(Bitmap& d, const Bitmap& s, const ScaleJob& job, const int32_t* map) { scaleRows<gfx::Format555>(d, s, job, map); }

}

void Bitmap::copyScaledTo(Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                          int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight) const
{
    Bitmap& destination = canvas.bitmap();
    if (!isDrawable() || !destination.isDrawable() || m_format != destination.format())
        return;
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    if (width == sourceWidth && height == sourceHeight) {
        copyToXYWH(canvas, x, y, width, height, sourceX, sourceY);
        return;
    }
    // The part of the source rectangle inside the source, cropped to the destination size.
    int64_t sx0 = std::max<int64_t>(sourceX, 0), sy0 = std::max<int64_t>(sourceY, 0);
    int64_t sx1 = std::min<int64_t>(int64_t(sourceX) + sourceWidth, m_width);
    int64_t sy1 = std::min<int64_t>(int64_t(sourceY) + sourceHeight, m_height);
    if (sx1 <= sx0 || sy1 <= sy0)
        return;
    ScaleJob job;
    job.sourceX = int32_t(sx0);
    job.sourceY = int32_t(sy0);
    job.sourceWidth = int32_t(std::min<int64_t>(sx1 - sx0, width));
    job.sourceHeight = int32_t(std::min<int64_t>(sy1 - sy0, height));
    job.x = x;
    job.y = y;
    job.width = width;
    job.height = height;
    const Rect& clip = canvas.clipRect();
    job.target = {int32_t(std::max<int64_t>(x, clip.minX)), int32_t(std::max<int64_t>(y, clip.minY)),
                  int32_t(std::min<int64_t>(int64_t(x) + width, clip.maxX)),
                  int32_t(std::min<int64_t>(int64_t(y) + height, clip.maxY))};
    if (job.target.maxX <= job.target.minX || job.target.maxY <= job.target.minY)
        return;

    // Source column of each written destination column, 8.8 fixed point.
    Vector<int32_t> columnMap;
    if (!columnMap.resize(uint32_t(job.target.maxX - job.target.minX)))
        return;
    const int64_t dividerX = width == 1 ? 1 : int64_t(width) - 1;
    for (int32_t c = job.target.minX; c < job.target.maxX; ++c)
        columnMap[uint32_t(c - job.target.minX)] =
            int32_t(((job.sourceWidth - 1) * (c - job.x) * 256) / dividerX + int64_t(job.sourceX) * 256);

    switch (m_format) {
    case format32:
        scaleRows32(destination, *this, job, columnMap.data());
        return;
    case format565:
        return scaleRows565(destination, *this, job, columnMap.data());
    case format555:
        return scaleRows555(destination, *this, job, columnMap.data());
    }
}

}
