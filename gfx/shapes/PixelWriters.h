#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/shapes/PixelRegion.h"
#include "gfx/shapes/SpanStores.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace gfx {

// The one-pixel writers of the stroke and shape bodies: a clip test, a rule on the two
// coverage masks (bit 1 marked, bit 2 claimed) and a store or blend of a pixel value
// already converted to the canvas format. Each rule is one template; the caller picks the
// instance for its format, so no writer tests the format or the fill mode per pixel.
// A pixel is only written when it lies in the clip and in a bitmap of the writer's pixel
// size; masks that do not fit the bitmap count as clear and are never written.

template <typename Format>
inline typename Format::Pixel* writablePixel(os::Canvas& canvas, int32_t x, int32_t y)
{
    os::Bitmap& bitmap = canvas.bitmap();
    if (!canvas.inClip(x, y) || uint32_t(x) >= uint32_t(bitmap.width()) || uint32_t(y) >= uint32_t(bitmap.height()) ||
        bitmap.bytesPerPixel() != int32_t(sizeof(typename Format::Pixel)) || bitmap.hasPalette() || !bitmap.pixels())
        return nullptr;
    return bitmap.rowOf<typename Format::Pixel>(y) + x;
}

// Stores at 255, blends below.
template <typename Format>
[[gnu::always_inline]] inline void paintPixel(typename Format::Pixel* pixel, uint32_t value, uint32_t alpha)
{
    if (alpha == 255)
        *pixel = typename Format::Pixel(value);
    else
        blendPixel<Format>(pixel, value, alpha);
}

struct MaskBits {
    bool marked;
    bool claimed;
};

inline MaskBits maskBits(os::Canvas& canvas, int32_t x, int32_t y)
{
    if (!canvas.masksFit())
        return {false, false};
    return {canvas.coverageMask1().isSet(x, y), canvas.coverageMask2().isSet(x, y)};
}

inline void setMaskBit(os::Canvas& canvas, CoverageMask& mask, int32_t x, int32_t y)
{
    if (canvas.masksFit())
        mask.set(x, y);
}

// Clipped store or blend with coverage: 0 leaves the pixel, 255 stores, between blends.
template <typename Format>
inline void plotPixel(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value, uint32_t alpha)
{
    alpha &= 0xFF;
    if (alpha == 0)
        return;
    if (auto* pixel = writablePixel<Format>(canvas, x, y))
        paintPixel<Format>(pixel, value, alpha);
}

// Marks and claims an unmarked pixel; always stores.
template <typename Format>
inline void plotMarking(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value)
{
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    if (!maskBits(canvas, x, y).marked) {
        setMaskBit(canvas, canvas.coverageMask1(), x, y);
        setMaskBit(canvas, canvas.coverageMask2(), x, y);
    }
    *pixel = typename Format::Pixel(value);
}

// Stores unless marked.
template <typename Format>
inline void plotUnmarked(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value)
{
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (pixel && !maskBits(canvas, x, y).marked)
        *pixel = typename Format::Pixel(value);
}

// Stores an unmarked pixel; a marked and claimed one is unmarked and stored.
template <typename Format>
inline void plotOverOwn(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value)
{
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    MaskBits bits = maskBits(canvas, x, y);
    if (bits.marked && !bits.claimed)
        return;
    if (bits.marked)
        canvas.coverageMask1().clear(x, y);
    *pixel = typename Format::Pixel(value);
}

// Paints a pixel that is neither marked nor claimed, and claims it.
template <typename Format>
inline void blendOnce(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value, uint32_t alpha)
{
    alpha &= 0xFF;
    if (alpha == 0)
        return;
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    MaskBits bits = maskBits(canvas, x, y);
    if (bits.marked || bits.claimed)
        return;
    setMaskBit(canvas, canvas.coverageMask2(), x, y);
    paintPixel<Format>(pixel, value, alpha);
}

// Paints unless marked.
template <typename Format>
inline void blendUnmarked(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value, uint32_t alpha)
{
    alpha &= 0xFF;
    if (alpha == 0)
        return;
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (pixel && !maskBits(canvas, x, y).marked)
        paintPixel<Format>(pixel, value, alpha);
}

// The plotOverOwn rule, painting instead of storing.
template <typename Format>
inline void blendOverOwn(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value, uint32_t alpha)
{
    alpha &= 0xFF;
    if (alpha == 0)
        return;
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    MaskBits bits = maskBits(canvas, x, y);
    if (bits.marked && !bits.claimed)
        return;
    if (bits.marked)
        canvas.coverageMask1().clear(x, y);
    paintPixel<Format>(pixel, value, alpha);
}

// Stores where the pixel's two mask bits agree.
template <typename Format>
inline void plotSameMark(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value)
{
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    MaskBits bits = maskBits(canvas, x, y);
    if (bits.marked == bits.claimed)
        *pixel = typename Format::Pixel(value);
}

// Paints where the pixel's two mask bits agree; no bit changes.
template <typename Format>
inline void blendSameMark(os::Canvas& canvas, int32_t x, int32_t y, uint32_t value, uint32_t alpha)
{
    alpha &= 0xFF;
    if (alpha == 0)
        return;
    auto* pixel = writablePixel<Format>(canvas, x, y);
    if (!pixel)
        return;
    const MaskBits bits = maskBits(canvas, x, y);
    if (bits.marked == bits.claimed)
        paintPixel<Format>(pixel, value, alpha);
}

// The region of a writer of pixelBytes-byte pixels that reads no mask: the masks count as
// clear.
inline PixelRegion storeRegion(os::Canvas& canvas, int32_t pixelBytes)
{
    PixelRegion region;
    os::Bitmap& bitmap = canvas.bitmap();
    if (bitmap.bytesPerPixel() != pixelBytes || bitmap.hasPalette() || !bitmap.pixels())
        return region;
    const Rect& clip = canvas.clipRect();
    region.bounds = Rect{std::max(clip.minX, 0), std::max(clip.minY, 0), std::min(clip.maxX, bitmap.width()),
                         std::min(clip.maxY, bitmap.height())};
    if (region.bounds.minX >= region.bounds.maxX || region.bounds.minY >= region.bounds.maxY)
        region.bounds = Rect{0, 0, 0, 0};
    region.pixels = bitmap.pixels();
    region.stride = bitmap.stride();
    return region;
}

// The region of a writer of pixelBytes-byte pixels.
inline PixelRegion pixelRegion(os::Canvas& canvas, int32_t pixelBytes)
{
    PixelRegion region = storeRegion(canvas, pixelBytes);
    if (region.pixels && canvas.masksFit()) {
        region.markedMask = &canvas.coverageMask1();
        region.claimedMask = &canvas.coverageMask2();
        region.marked = region.markedMask->wordData();
        region.claimed = region.claimedMask->wordData();
        region.maskWidth = region.markedMask->width();
    }
    return region;
}

// pixelRegion taken afresh and kept with what it was taken from.
[[gnu::noinline]] inline const PixelRegion& takePixelRegion(os::Canvas& canvas, int32_t pixelBytes)
{
    KeptPixelRegion& kept = canvas.keptPixelRegion();
    kept.region = pixelRegion(canvas, pixelBytes);
    kept.taken = true;
    kept.pixelBytes = pixelBytes;
    kept.bitmapLayout = canvas.bitmap().layout();
    kept.markedLayout = canvas.coverageMask1().layout();
    kept.claimedLayout = canvas.coverageMask2().layout();
    kept.clip = canvas.clipRect();
    return kept.region;
}

// pixelRegion taken again only when the canvas's bitmap, masks or clip changed since the
// last time, or the pixel size differs: the same region for the many lines of a frame.
[[gnu::always_inline]] inline const PixelRegion& keptPixelRegion(os::Canvas& canvas, int32_t pixelBytes)
{
    const KeptPixelRegion& kept = canvas.keptPixelRegion();
    if (kept.taken && kept.pixelBytes == pixelBytes && kept.bitmapLayout == canvas.bitmap().layout() &&
        kept.markedLayout == canvas.coverageMask1().layout() &&
        kept.claimedLayout == canvas.coverageMask2().layout() && kept.clip == canvas.clipRect()) [[likely]]
        return kept.region;
    return takePixelRegion(canvas, pixelBytes);
}

inline bool regionBit(const uint32_t* words, uint32_t i) { return words[i >> 5] >> (i & 31) & 1; }

// Bits i to i + count - 1 (count 1 to 64) as bits 0 to count - 1; only the words holding
// them are read.
[[gnu::always_inline]] inline uint64_t regionBits(const uint32_t* words, uint32_t i, int32_t count)
{
    const uint32_t w = i >> 5, shift = i & 31, end = shift + uint32_t(count);
    uint64_t bits = uint64_t(words[w]) >> shift;
    if (end > 32)
        bits |= uint64_t(words[w + 1]) << (32 - shift);
    if (end > 64)
        bits |= uint64_t(words[w + 2]) << (64 - shift);
    return bits;
}

// storePixel, plotUnmarked, plotMarking, plotOverOwn and plotSameMark inside a region.
// Writers that set claimed bits report their area first (noteRegionArea).
// Each writes through write(r, x, y, value), or through writeAt with the pixel's address
// and mask bit index already taken (the index is only read when the masks fit); the first
// three also through writeRun, count pixels of a row from that address on, with the masks
// a word at a time.
template <typename Format>
struct RegionStore {
    using Pixel = typename Format::Pixel;
    static constexpr bool setsBits = false;
    static void writeAt(const PixelRegion&, Pixel* pixel, uint32_t, uint32_t value) { *pixel = Pixel(value); }
    static void writeRun(const PixelRegion&, Pixel* pixel, uint32_t, int32_t count, uint32_t value)
    {
        storeSpan(pixel, 0, count, Pixel(value));
    }
    static void write(const PixelRegion& r, int32_t x, int32_t y, uint32_t value)
    {
        writeAt(r, r.pixel<Pixel>(x, y), 0, value);
    }
};

template <typename Format>
struct RegionUnmarked {
    using Pixel = typename Format::Pixel;
    static constexpr bool setsBits = false;
    static void writeAt(const PixelRegion& r, Pixel* pixel, uint32_t i, uint32_t value)
    {
        if (!r.marked) {
            *pixel = Pixel(value);
            return;
        }
        // A select rather than a branch on the mask: marked and clear pixels alternate
        // along a line's edge.
        const Pixel old = *pixel;
        *pixel = regionBit(r.marked, i) ? old : Pixel(value);
    }
    static void writeRun(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t count, uint32_t value)
    {
        if (count <= 0)
            return;
        if (!r.marked) {
            storeSpan(pixel, 0, count, Pixel(value));
            return;
        }
        forEachRunWord(i, uint32_t(count), [&](uint32_t w, uint32_t bits) {
            Pixel* at = pixel + (int64_t(w) * 32 - i);
            for (uint32_t open = bits & ~r.marked[w]; open != 0; open &= open - 1)
                at[__builtin_ctz(open)] = Pixel(value);
        });
    }
    static void write(const PixelRegion& r, int32_t x, int32_t y, uint32_t value)
    {
        writeAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), value);
    }
};

template <typename Format>
struct RegionMarking {
    using Pixel = typename Format::Pixel;
    static constexpr bool setsBits = true;
    static void writeAt(const PixelRegion& r, Pixel* pixel, uint32_t i, uint32_t value)
    {
        if (r.marked) {
            // Marks bit i and claims it when it was not marked, without a branch on the mask.
            const uint32_t bit = 1u << (i & 31);
            const uint32_t was = r.marked[i >> 5];
            r.claimed[i >> 5] |= bit & ~was;
            r.marked[i >> 5] = was | bit;
        }
        *pixel = Pixel(value);
    }
    static void writeRun(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t count, uint32_t value)
    {
        if (count <= 0)
            return;
        if (r.marked) {
            forEachRunWord(i, uint32_t(count), [&](uint32_t w, uint32_t bits) {
                const uint32_t was = r.marked[w];
                r.claimed[w] |= bits & ~was;
                r.marked[w] = was | bits;
            });
        }
        storeSpan(pixel, 0, count, Pixel(value));
    }
    static void write(const PixelRegion& r, int32_t x, int32_t y, uint32_t value)
    {
        writeAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), value);
    }
};

template <typename Format>
struct RegionOverOwn {
    using Pixel = typename Format::Pixel;
    static constexpr bool setsBits = false;
    static void writeAt(const PixelRegion& r, Pixel* pixel, uint32_t i, uint32_t value)
    {
        if (r.marked) {
            const uint32_t bit = 1u << (i & 31);
            if (r.marked[i >> 5] & bit) {
                if (!(r.claimed[i >> 5] & bit))
                    return;
                r.marked[i >> 5] &= ~bit;
            }
        }
        *pixel = Pixel(value);
    }
    static void write(const PixelRegion& r, int32_t x, int32_t y, uint32_t value)
    {
        writeAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), value);
    }
};

template <typename Format>
struct RegionSameMark {
    using Pixel = typename Format::Pixel;
    static constexpr bool setsBits = false;
    static void writeAt(const PixelRegion& r, Pixel* pixel, uint32_t i, uint32_t value)
    {
        if (r.marked && regionBit(r.marked, i) != regionBit(r.claimed, i))
            return;
        *pixel = Pixel(value);
    }
    static void write(const PixelRegion& r, int32_t x, int32_t y, uint32_t value)
    {
        writeAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), value);
    }
};

// plotPixel, blendOnce, blendUnmarked, blendOverOwn and blendSameMark inside a region:
// blend(r, x, y, value, alpha) paints the pixel at weight alpha (low byte; 0 leaves it, 255
// stores) under the rule's mask test, with the same bits read and written as the checked
// writer; blendAt does the same with the pixel's address and mask bit index already taken
// (the index is only read when the masks fit; x and y only where the rule notes an area).
template <typename Format>
struct RegionCoverage {
    using Pixel = typename Format::Pixel;
    [[gnu::always_inline]] static void blendAt(const PixelRegion&, Pixel* pixel, uint32_t, int32_t, int32_t,
                                               uint32_t value, uint32_t alpha)
    {
        alpha &= 0xFF;
        if (alpha != 0)
            paintPixel<Format>(pixel, value, alpha);
    }
    [[gnu::always_inline]] static void blend(const PixelRegion& r, int32_t x, int32_t y, uint32_t value,
                                             uint32_t alpha)
    {
        blendAt(r, r.pixel<Pixel>(x, y), 0, x, y, value, alpha);
    }
};

template <typename Format>
struct RegionBlendOnce {
    using Pixel = typename Format::Pixel;
    [[gnu::always_inline]] static void blendAt(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t x, int32_t y,
                                               uint32_t value, uint32_t alpha)
    {
        alpha &= 0xFF;
        if (alpha == 0)
            return;
        if (r.marked) {
            const uint32_t bit = 1u << (i & 31);
            if ((r.marked[i >> 5] | r.claimed[i >> 5]) & bit)
                return;
            r.claimedMask->noteArea(uint32_t(y), uint32_t(y), uint32_t(x), uint32_t(x));
            r.claimed[i >> 5] |= bit;
        }
        paintPixel<Format>(pixel, value, alpha);
    }
    [[gnu::always_inline]] static void blend(const PixelRegion& r, int32_t x, int32_t y, uint32_t value,
                                             uint32_t alpha)
    {
        blendAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), x, y, value, alpha);
    }
};

template <typename Format>
struct RegionBlendUnmarked {
    using Pixel = typename Format::Pixel;
    [[gnu::always_inline]] static void blendAt(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t, int32_t,
                                               uint32_t value, uint32_t alpha)
    {
        alpha &= 0xFF;
        if (alpha == 0 || (r.marked && regionBit(r.marked, i)))
            return;
        paintPixel<Format>(pixel, value, alpha);
    }
    [[gnu::always_inline]] static void blend(const PixelRegion& r, int32_t x, int32_t y, uint32_t value,
                                             uint32_t alpha)
    {
        blendAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), x, y, value, alpha);
    }
};

template <typename Format>
struct RegionBlendOverOwn {
    using Pixel = typename Format::Pixel;
    [[gnu::always_inline]] static void blendAt(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t, int32_t,
                                               uint32_t value, uint32_t alpha)
    {
        alpha &= 0xFF;
        if (alpha == 0)
            return;
        if (r.marked) {
            const uint32_t bit = 1u << (i & 31);
            if (r.marked[i >> 5] & bit) {
                if (!(r.claimed[i >> 5] & bit))
                    return;
                r.marked[i >> 5] &= ~bit;
            }
        }
        paintPixel<Format>(pixel, value, alpha);
    }
    [[gnu::always_inline]] static void blend(const PixelRegion& r, int32_t x, int32_t y, uint32_t value,
                                             uint32_t alpha)
    {
        blendAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), x, y, value, alpha);
    }
};

template <typename Format>
struct RegionBlendSameMark {
    using Pixel = typename Format::Pixel;
    [[gnu::always_inline]] static void blendAt(const PixelRegion& r, Pixel* pixel, uint32_t i, int32_t, int32_t,
                                               uint32_t value, uint32_t alpha)
    {
        alpha &= 0xFF;
        if (alpha == 0)
            return;
        if (r.marked && regionBit(r.marked, i) != regionBit(r.claimed, i))
            return;
        paintPixel<Format>(pixel, value, alpha);
    }
    [[gnu::always_inline]] static void blend(const PixelRegion& r, int32_t x, int32_t y, uint32_t value,
                                             uint32_t alpha)
    {
        blendAt(r, r.pixel<Pixel>(x, y), r.bitIndex(x, y), x, y, value, alpha);
    }
};

// Reports that rows firstRow..lastRow, columns firstX..lastX of the region may gain mask
// bits.
[[gnu::always_inline]] inline void noteRegionArea(const PixelRegion& r, int32_t firstRow, int32_t lastRow,
                                                  int32_t firstX, int32_t lastX)
{
    if (r.marked) {
        r.markedMask->noteArea(uint32_t(firstRow), uint32_t(lastRow), uint32_t(firstX), uint32_t(lastX));
        r.claimedMask->noteArea(uint32_t(firstRow), uint32_t(lastRow), uint32_t(firstX), uint32_t(lastX));
    }
}

using CoverageRule = void (*)(os::Canvas&, int32_t, int32_t, uint32_t, uint32_t);

// The region form of a coverage rule, void where there is none.
template <CoverageRule Rule>
struct CoverageRegionFormOf {
    using type = void;
};
template <> struct CoverageRegionFormOf<plotPixel<Format32>> { using type = RegionCoverage<Format32>; };
template <> struct CoverageRegionFormOf<plotPixel<Format565>> { using type = RegionCoverage<Format565>; };
template <> struct CoverageRegionFormOf<plotPixel<Format555>> { using type = RegionCoverage<Format555>; };
template <> struct CoverageRegionFormOf<blendOnce<Format32>> { using type = RegionBlendOnce<Format32>; };
template <> struct CoverageRegionFormOf<blendOnce<Format565>> { using type = RegionBlendOnce<Format565>; };
template <> struct CoverageRegionFormOf<blendOnce<Format555>> { using type = RegionBlendOnce<Format555>; };
template <> struct CoverageRegionFormOf<blendUnmarked<Format32>> { using type = RegionBlendUnmarked<Format32>; };
template <> struct CoverageRegionFormOf<blendUnmarked<Format565>> { using type = RegionBlendUnmarked<Format565>; };
template <> struct CoverageRegionFormOf<blendUnmarked<Format555>> { using type = RegionBlendUnmarked<Format555>; };
template <> struct CoverageRegionFormOf<blendOverOwn<Format32>> { using type = RegionBlendOverOwn<Format32>; };
template <> struct CoverageRegionFormOf<blendOverOwn<Format565>> { using type = RegionBlendOverOwn<Format565>; };
template <> struct CoverageRegionFormOf<blendOverOwn<Format555>> { using type = RegionBlendOverOwn<Format555>; };
template <> struct CoverageRegionFormOf<blendSameMark<Format32>> { using type = RegionBlendSameMark<Format32>; };
template <> struct CoverageRegionFormOf<blendSameMark<Format565>> { using type = RegionBlendSameMark<Format565>; };
template <> struct CoverageRegionFormOf<blendSameMark<Format555>> { using type = RegionBlendSameMark<Format555>; };

// A coverage rule's plot. As with PlainPlot, rules with a region form take the canvas state
// when the plot is made (the region kept on the canvas) and paint positions inside it
// without the per-pixel tests; the canvas's clip, bitmap and masks must not change while
// the plot is in use.
template <CoverageRule Rule>
struct CoveragePlot {
    using Fast = typename CoverageRegionFormOf<Rule>::type;
    static constexpr bool hasRegion = !std::is_void_v<Fast>;
    // The bands across a line are walked inside the region through Fast::blendAt.
    static constexpr bool blendsInRegion = hasRegion;

    os::Canvas* canvas;
    uint32_t value;
    PixelRegion region;

    CoveragePlot(os::Canvas* c, uint32_t v)
        : canvas(c)
        , value(v)
    {
        if constexpr (hasRegion)
            region = keptPixelRegion(*c, int32_t(sizeof(typename Fast::Pixel)));
    }
    // With the region a caller took once for many plots (keptPixelRegion of the same
    // canvas, for the rule's pixel size), while the canvas state stays as it was then.
    CoveragePlot(os::Canvas* c, uint32_t v, const PixelRegion& taken)
        : canvas(c)
        , value(v)
    {
        if constexpr (hasRegion)
            region = taken;
    }
    [[gnu::always_inline]] void operator()(int32_t x, int32_t y, uint32_t coverage) const
    {
        if constexpr (hasRegion) {
            if (region.holds(x, y)) [[likely]] {
                Fast::blend(region, x, y, value, coverage);
                return;
            }
        }
        Rule(*canvas, x, y, value, coverage);
    }
};

// Named instances. The plain writers need only the pixel width, so one 16-bit writer
// serves RGB565 and RGB555.
inline void plotPixel32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotPixel<Format32>(c, x, y, v, a); }
inline void plotPixel565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotPixel<Format565>(c, x, y, v, a); }
inline void plotPixel555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { plotPixel<Format555>(c, x, y, v, a); }
inline void plotMarking32(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotMarking<Format32>(c, x, y, v); }
inline void plotMarking16(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotMarking<Format565>(c, x, y, v); }
inline void plotUnmarked32(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotUnmarked<Format32>(c, x, y, v); }
inline void plotUnmarked16(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotUnmarked<Format565>(c, x, y, v); }
inline void plotOverOwn32(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotOverOwn<Format32>(c, x, y, v); }
inline void plotOverOwn16(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotOverOwn<Format565>(c, x, y, v); }
inline void plotSameMark32(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotSameMark<Format32>(c, x, y, v); }
inline void plotSameMark16(os::Canvas& c, int32_t x, int32_t y, uint32_t v) { plotSameMark<Format565>(c, x, y, v); }
inline void blendOnce32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOnce<Format32>(c, x, y, v, a); }
inline void blendOnce565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOnce<Format565>(c, x, y, v, a); }
inline void blendOnce555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOnce<Format555>(c, x, y, v, a); }
inline void blendUnmarked32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendUnmarked<Format32>(c, x, y, v, a); }
inline void blendUnmarked565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendUnmarked<Format565>(c, x, y, v, a); }
inline void blendUnmarked555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendUnmarked<Format555>(c, x, y, v, a); }
inline void blendOverOwn32(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOverOwn<Format32>(c, x, y, v, a); }
inline void blendOverOwn565(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOverOwn<Format565>(c, x, y, v, a); }
inline void blendOverOwn555(os::Canvas& c, int32_t x, int32_t y, uint32_t v, uint32_t a) { blendOverOwn<Format555>(c, x, y, v, a); }

// The record a line stepper hands every visited pixel to: the canvas and the converted
// colour. The pattern plots advance the canvas's pattern phase for every pixel, drawn or
// clipped away; phases 32 and above are always off.
struct PatternPlotter {
    os::Canvas* canvas;
    uint32_t colour;
};

inline bool nextPatternBit(os::Canvas& canvas)
{
    uint32_t& phase = canvas.linePatternPhase();
    bool on = phase < 32 && (canvas.linePatternBits() >> phase & 1);
    if (++phase >= canvas.linePatternPeriod())
        phase = 0;
    return on;
}

template <typename Format>
inline void patternPlot(PatternPlotter& plotter, int32_t x, int32_t y)
{
    if (!nextPatternBit(*plotter.canvas))
        return;
    if (auto* pixel = writablePixel<Format>(*plotter.canvas, x, y))
        *pixel = typename Format::Pixel(plotter.colour);
}

template <typename Format>
inline void patternPlotUnmarked(PatternPlotter& plotter, int32_t x, int32_t y)
{
    if (nextPatternBit(*plotter.canvas))
        plotUnmarked<Format>(*plotter.canvas, x, y, plotter.colour);
}

template <typename Format>
inline void patternPlotSameMark(PatternPlotter& plotter, int32_t x, int32_t y)
{
    if (nextPatternBit(*plotter.canvas))
        plotSameMark<Format>(*plotter.canvas, x, y, plotter.colour);
}

inline void patternPlot32(PatternPlotter& p, int32_t x, int32_t y) { patternPlot<Format32>(p, x, y); }
inline void patternPlot16(PatternPlotter& p, int32_t x, int32_t y) { patternPlot<Format565>(p, x, y); }
inline void patternPlotUnmarked32(PatternPlotter& p, int32_t x, int32_t y) { patternPlotUnmarked<Format32>(p, x, y); }
inline void patternPlotUnmarked16(PatternPlotter& p, int32_t x, int32_t y) { patternPlotUnmarked<Format565>(p, x, y); }
inline void patternPlotSameMark32(PatternPlotter& p, int32_t x, int32_t y) { patternPlotSameMark<Format32>(p, x, y); }
inline void patternPlotSameMark16(PatternPlotter& p, int32_t x, int32_t y) { patternPlotSameMark<Format565>(p, x, y); }

}
