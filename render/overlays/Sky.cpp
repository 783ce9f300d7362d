/*
 * Paints what surrounds the map: a sky and haze in the tilted view, and space with a glowing rim
 * around the globe. buildSkyBitmaps prepares two gradient pictures, which drawSky later places by
 * the view's depression rows. drawGlobeRim works out the globe's circle from the view's scale,
 * blackens everything outside it and lays the rim over the edge. The rim's profile sits in a
 * RingMask owned by the caller, so it is rebuilt only when the radii change.
 */
#include "render/overlays/Sky.h"

#include "gfx/Canvas.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "render/painter/FrameContext.h"
#include "os/core/FastMath.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace render {

namespace {

struct SkyRgb {
    uint32_t r = 0;
    uint32_t g = 0;
    uint32_t b = 0;
};

// Hides the banding of the gradients on 16-bit screens: up to 4 on each colour channel.
constexpr uint32_t skyNoise = 0x00040404u;

uint32_t skyWord(SkyRgb c, uint32_t alpha)
{
    return alpha << 24 | c.r << 16 | c.g << 8 | c.b;
}

// t runs from 0 (all from) to 1024 (all to): halfway, at 512, channels 100 and 247 give 173.
SkyRgb mixed(SkyRgb from, SkyRgb to, uint32_t t)
{
    return {((1024 - t) * from.r + t * to.r) >> 10, ((1024 - t) * from.g + t * to.g) >> 10,
            ((1024 - t) * from.b + t * to.b) >> 10};
}

// Rounding down keeps each channel at or below alpha: 247 at alpha 128 becomes 123.
SkyRgb premultiplied(SkyRgb c, uint32_t alpha)
{
    return {c.r * alpha / 255, c.g * alpha / 255, c.b * alpha / 255};
}

os::Canvas* newCanvas(os::PixelFormat format, int32_t width, int32_t height)
{
    os::Canvas* canvas = new (std::nothrow) os::Canvas(format, width, height);
    // An allocation that yields an unusable canvas is reported as null too, so callers need to
    // test only the pointer.
    if (canvas && !canvas->isValid()) {
        delete canvas;
        return nullptr;
    }
    return canvas;
}

// An inclusive run of the row; nothing when it is empty.
void fillRun(os::Canvas& canvas, int64_t x1, int64_t x2, int64_t y, uint32_t pixel)
{
    // Clipping happens in 64 bits, so that far-off coordinates are cut to the canvas before they
    // are narrowed.
    x1 = std::max<int64_t>(x1, 0);
    x2 = std::min<int64_t>(x2, int64_t(canvas.width()) - 1);
    if (x1 > x2 || y < 0 || y >= canvas.height())
        return;
    canvas.fillSpan(int32_t(x1), int32_t(x2), int32_t(y), pixel);
}

// The two rows cy + row and cy - row - 1 outside the half-width h: from cx + h + 1 right and
// from cx - h - 2 left.
void fillOutsideRows(os::Canvas& canvas, gfx::Point c, int64_t row, int64_t h, uint32_t pixel)
{
    const int64_t w = canvas.width();
    for (int64_t y : {int64_t(c.y) + row, int64_t(c.y) - row - 1}) {
        fillRun(canvas, int64_t(c.x) + h + 1, w, y, pixel);
        fillRun(canvas, 0, int64_t(c.x) - h - 2, y, pixel);
    }
}

uint8_t risingCoverage(uint64_t d, uint64_t a2, uint64_t kIn)
{
    return uint8_t(((d - a2) * kIn) >> 24);
}

uint8_t fallingCoverage(uint64_t d, uint64_t c2, uint64_t kOut)
{
    return uint8_t(((c2 - d) * kOut) >> 24);
}

int32_t clampedInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void buildSkyBitmaps(os::OwnedPtr<os::Canvas>& sky, os::OwnedPtr<os::Canvas>& haze, uint32_t& top,
                     os::PixelFormat format, int32_t width)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t height = skyRowsPerLogPixel * (style ? style->logPixel : 1);
    const bool day = SkinStyle::currentVariant() != 0;
    const SkyRgb topColour = day ? SkyRgb{100, 150, 214} : SkyRgb{16, 24, 66};
    const SkyRgb middle = day ? SkyRgb{247, 247, 247} : SkyRgb{0, 0, 0};
    SkyRgb hazeEnd{255, 255, 255};
    if (!day && style) {
        const uint32_t background = style->colour(0);
        hazeEnd = {(background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF};
    }
    top = skyWord(topColour, 255);
    // The old pictures go before the size check, so a zero height or width leaves both null while
    // top is still set.
    sky.reset();
    haze.reset();
    if (height < 1 || width < 1)
        return;
    sky.reset(newCanvas(format, width, height));
    haze.reset(newCanvas(os::format32, width, height));
    for (int32_t y = 0; y < height; ++y) {
        // Stays below 1024, since y never reaches height: the last of 35 rows gets 994.
        const uint32_t linear = (uint32_t(y) << 10) / uint32_t(height);
        const gfx::Rect row{0, y, width, y + 1};
        if (sky) {
            uint32_t t = linear;
            if (!day) {
                const float f = float(y) / float(height);
                // The sixth power holds the night sky near its top colour for most of its height:
                // halfway down t is only 16 of 1024.
                t = uint32_t(os::floorToInt(std::pow(f, 6.0f) * 1024 + 0.5f));
            }
            sky->fillRectDithered(row, skyWord(mixed(topColour, middle, t), 255), skyNoise);
        }
        if (haze) {
            // By day the haze thins slowly at first, by night evenly: at linear 512 alpha is 191
            // by day and 127 by night.
            const uint32_t alpha = day ? uint32_t(((1048576ull - uint64_t(linear) * linear) * 255) >> 20)
                                       : ((1024 - linear) * 255) >> 10;
            haze->fillRectDithered(row, skyWord(premultiplied(mixed(middle, hazeEnd, linear), alpha), alpha),
                                   skyNoise);
        }
    }
}

void drawSky(os::Canvas& canvas, const os::Canvas* sky, const os::Canvas* haze, uint32_t top, const MapView& view)
{
    const int32_t h0 = view.depressionRowY[0], h2 = view.depressionRowY[2];
    const int32_t skyHeight = sky ? sky->height() : 0;
    // The picture's bottom edge meets row h0. With h0 at 100 and 35 sky rows it starts at row 65,
    // and rows 0 to 64 take the flat top colour. Without a picture that colour reaches down to h0.
    const int64_t s = int64_t(h0) - skyHeight;
    if (s > 0)
        canvas.fillRect(gfx::Rect{0, 0, canvas.width(), clampedInt(s)}, top);
    if (h0 > 0 && sky)
        sky->bitmap().copyTo(canvas, gfx::Rect{0, clampedInt(s), canvas.width(), h0}, gfx::Point{0, 0});
    if (h2 <= 0 || !haze || h2 <= h0)
        return;
    const int64_t band = int64_t(h2) - h0;
    const int32_t last = std::min(h2, canvas.height());
    for (int32_t y = std::max(h0, 0); y < last; ++y) {
        // Stretches the haze one canvas row at a time: with 35 haze rows over a band of 70, the
        // row 10 below h0 shows haze row 5. Counting from h0 keeps this right when the band starts
        // above the canvas.
        const int32_t r = int32_t((int64_t(y) - h0) * haze->height() / band);
        haze->bitmap().drawRectTo(canvas, gfx::Rect{0, y, canvas.width(), y + 1}, gfx::Point{0, r}, 255, true);
    }
}

void fillOutsideCircle(os::Canvas& canvas, gfx::Point c, int32_t r, uint32_t colour)
{
    if (r < 0)
        return;
    const int32_t w = canvas.width(), h = canvas.height();
    // The circle touches rows cy - r - 1 to cy + r. For r 10 at row 100 the rectangles fill up to
    // row 88 and from row 111, leaving rows 89 to 110 to the stepper.
    const int64_t above = int64_t(c.y) - r - 1, below = int64_t(c.y) + r + 1;
    if (above > 0)
        canvas.fillRect(gfx::Rect{0, 0, w, clampedInt(std::min<int64_t>(above, h))}, colour);
    if (below < h)
        canvas.fillRect(gfx::Rect{0, clampedInt(std::max<int64_t>(below, 0)), w, h}, colour);
    const uint32_t pixel = canvas.convertColour(colour);
    int32_t x = 0, y = 0;
    gfx::MidpointCircleStepper stepper;
    stepper.init(2 * r, &x, &y);
    int32_t py = r;
    while (stepper.step()) {
        fillOutsideRows(canvas, c, x, y, pixel);
        // Row x is filled at every step, but y can stay the same over several steps. Its mirrored
        // row py therefore waits until y changes and is filled once, with the last half-width
        // reached, x - 1. The x != y test keeps the diagonal from filling a row twice.
        if (x != y && y != py) {
            fillOutsideRows(canvas, c, py, int64_t(x) - 1, pixel);
            py = y;
        }
    }
    // Fills the mirrored row still waiting when the stepper stops.
    if (py != x - 1)
        fillOutsideRows(canvas, c, py, int64_t(x) - 1, pixel);
}

namespace {

// The largest v with v * v <= n.
uint64_t floorSqrt(uint64_t n)
{
    // A double cannot hold every 64-bit value exactly, so the root may be slightly off; the two
    // loops settle it on the exact floor.
    uint64_t v = uint64_t(std::sqrt(double(n)));
    while (v > 0 && v * v > n)
        --v;
    while ((v + 1) * (v + 1) <= n)
        ++v;
    return v;
}

}  // namespace

void RingMask::build(int32_t a, int32_t b, int32_t c)
{
    if (a == inner && b == middle && c == outer && !bytes.empty())
        return;
    inner = a;
    middle = b;
    outer = c;
    bytes.clear();
    rows.clear();
    // Strictly rising radii also keep the two divisors below from being zero. Bytes stay empty on
    // this return, which makes draw do nothing.
    if (a < 1 || a >= b || b >= c)
        return;
    const uint64_t a2 = uint64_t(a) * a, b2 = uint64_t(b) * b, c2 = uint64_t(c) * c;
    // A quarter of the ring covers less than (c2 - a2) pixels, twice over with the mirrored runs.
    if ((c2 - a2) * 2 > largestRingMaskBytes)
        return;
    // Fixed-point factors that map squared distance to 0..255 after a shift by 24. For radii 99,
    // 100 and 105, a squared distance of 9900 gives 127 on the rising side and 10512 gives 128 on
    // the falling side. The size limit keeps both divisors small enough for the peak to reach 255.
    const uint64_t kIn = 0xFFFFFFFFull / (b2 - a2), kOut = 0xFFFFFFFFull / (c2 - b2);
    rows.resize(size_t(c));
    size_t total = 0;
    for (uint64_t y = 0; y < uint64_t(c); ++y) {
        const uint64_t y2 = y * y;
        // The pixels of the row strictly between the circles: a2 < x^2 + y^2 < c2.
        const uint64_t first = y2 > a2 ? 0 : floorSqrt(a2 - y2) + 1;
        // Subtracting 1 keeps the outer circle itself out. For radii 99 and 105, row 0 runs from
        // column 100 to 104, which is five pixels and ten bytes with the mirrored copy.
        const uint64_t last = floorSqrt(c2 - y2 - 1);
        Run& run = rows[size_t(y)];
        run.first = int32_t(first);
        run.length = last >= first ? int32_t(last - first + 1) : 0;
        run.offset = total;
        total += size_t(run.length) * 2;
    }
    // All runs are laid out before any coverage is written, so the offsets index a buffer that no
    // longer grows.
    bytes.assign(total, 0);
    for (uint64_t y = 0; y < uint64_t(c); ++y) {
        const Run& run = rows[size_t(y)];
        uint8_t* out = bytes.data() + run.offset;
        for (int32_t i = 0; i < run.length; ++i) {
            const uint64_t x = uint64_t(run.first) + uint64_t(i);
            const uint64_t d = x * x + y * y;
            const uint8_t coverage = d > b2 ? fallingCoverage(d, c2, kOut) : risingCoverage(d, a2, kIn);
            out[i] = coverage;
            out[2 * run.length - 1 - i] = coverage;
        }
    }
}

void RingMask::draw(os::Canvas& canvas, gfx::Point c, uint32_t colour) const
{
    if (bytes.empty())
        return;
    const int64_t cx = c.x, cy = c.y, height = canvas.height();
    // Row y of the quarter is the canvas rows cy + y and cy - y - 1; column x of it the
    // columns cx + x and cx - x - 1.
    for (size_t k = 0; k < rows.size(); ++k) {
        const Run& run = rows[k];
        if (run.length == 0)
            continue;
        const int64_t below = cy + int64_t(k), above = cy - int64_t(k) - 1;
        const bool belowShown = below >= 0 && below < height, aboveShown = above >= 0 && above < height;
        if (!belowShown && !aboveShown) {
            // Later rows only move farther from the centre, so once both are past their edges
            // nothing more can show. With the centre off the canvas, one side may still come into
            // view, so the loop goes on.
            if (below >= height && above < 0)
                break;
            continue;
        }
        const uint8_t* right = bytes.data() + run.offset;
        const uint8_t* left = right + run.length;
        // With cx 400, first 100 and length 5 the right run covers columns 500 to 504 and the left
        // one 295 to 299.
        const int64_t rightX = cx + run.first, leftX = cx - run.first - run.length;
        for (int64_t y : {below, above}) {
            if (y < 0 || y >= height)
                continue;
            const int32_t row = int32_t(y);
            canvas.drawCoverageMask(
                gfx::Rect{clampedInt(rightX), row, clampedInt(rightX + run.length), row + 1}, right, 0, colour);
            canvas.drawCoverageMask(
                gfx::Rect{clampedInt(leftX), row, clampedInt(leftX + run.length), row + 1}, left, 0, colour);
        }
    }
}

void drawGlobeRim(const FrameContext& frame, RingMask& cache, os::Canvas& canvas, const MapView& view)
{
    if (!frame.map() || view.tilt != 90 || view.isPlainTopDown())
        return;
    int32_t pixels = 0, units = 0;
    view.getScale(pixels, units);
    if (units <= 0 || pixels <= 0)
        return;
    // The globe's radius is 2^30 map units, scaled in 64 bits: 100 pixels for 2^22 units give
    // 25600 pixels.
    const int64_t r = int64_t(1 << 30) * pixels / units;
    // Keeps the doubled radius in fillOutsideCircle, and the outer rim radius, within 32 bits.
    if (r > INT32_MAX / 2)
        return;
    const gfx::Point c = view.centerPixel();
    // Measures to the farthest canvas corner. On an 800 by 480 canvas centred at 400, 240 a radius
    // of 467 already covers everything.
    const int64_t dx = std::max<int64_t>(c.x, int64_t(canvas.width()) - c.x);
    const int64_t dy = std::max<int64_t>(c.y, int64_t(canvas.height()) - c.y);
    if (dx * dx + dy * dy <= r * r)
        return;
    const int32_t radius = int32_t(r);
    // Space must be filled first, because the outer part of the rim lies over it.
    fillOutsideCircle(canvas, c, radius, spaceColour);
    // A radius of 1000 gives a ring from 990 to 1050. Below 20 the outer radius rounds down to the
    // middle one, so no rim is built.
    cache.build(int32_t(uint64_t(radius) * 99u / 100u), radius, int32_t(uint64_t(radius) * 105u / 100u));
    cache.draw(canvas, c, globeRimColour);
}

}  // namespace render
