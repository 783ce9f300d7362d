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

SkyRgb mixed(SkyRgb from, SkyRgb to, uint32_t t)
{
    return {((1024 - t) * from.r + t * to.r) >> 10, ((1024 - t) * from.g + t * to.g) >> 10,
            ((1024 - t) * from.b + t * to.b) >> 10};
}

SkyRgb premultiplied(SkyRgb c, uint32_t alpha)
{
    return {c.r * alpha / 255, c.g * alpha / 255, c.b * alpha / 255};
}

os::Canvas* newCanvas(os::PixelFormat format, int32_t width, int32_t height)
{
    os::Canvas* canvas = new (std::nothrow) os::Canvas(format, width, height);
    if (canvas && !canvas->isValid()) {
        delete canvas;
        return nullptr;
    }
    return canvas;
}

// An inclusive run of the row; nothing when it is empty.
void fillRun(os::Canvas& canvas, int64_t x1, int64_t x2, int64_t y, uint32_t pixel)
{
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
    sky.reset();
    haze.reset();
    if (height < 1 || width < 1)
        return;
    sky.reset(newCanvas(format, width, height));
    haze.reset(newCanvas(os::format32, width, height));
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t linear = (uint32_t(y) << 10) / uint32_t(height);
        const gfx::Rect row{0, y, width, y + 1};
        if (sky) {
            uint32_t t = linear;
            if (!day) {
                const float f = float(y) / float(height);
                t = uint32_t(os::floorToInt(std::pow(f, 6.0f) * 1024 + 0.5f));
            }
            sky->fillRectDithered(row, skyWord(mixed(topColour, middle, t), 255), skyNoise);
        }
        if (haze) {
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
        const int32_t r = int32_t((int64_t(y) - h0) * haze->height() / band);
        haze->bitmap().drawRectTo(canvas, gfx::Rect{0, y, canvas.width(), y + 1}, gfx::Point{0, r}, 255, true);
    }
}

void fillOutsideCircle(os::Canvas& canvas, gfx::Point c, int32_t r, uint32_t colour)
{
    if (r < 0)
        return;
    const int32_t w = canvas.width(), h = canvas.height();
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
        if (x != y && y != py) {
            fillOutsideRows(canvas, c, py, int64_t(x) - 1, pixel);
            py = y;
        }
    }
    if (py != x - 1)
        fillOutsideRows(canvas, c, py, int64_t(x) - 1, pixel);
}

void RingMask::build(int32_t a, int32_t b, int32_t c)
{
    if (a == inner && b == middle && c == outer && !bytes.empty())
        return;
    inner = a;
    middle = b;
    outer = c;
    bytes.clear();
    width = 0;
    if (a < 1 || a >= b || b >= c)
        return;
    const int64_t w = (int64_t(c) - a) * 3 / 2;
    // The walk's rows run below 3/4 of the inner radius plus one.
    const int64_t rows = int64_t(a) * 3 / 4 + 1;
    if (w < 1 || uint64_t((rows + w) * w) > largestRingMaskBytes)
        return;
    width = int32_t(w);
    bytes.assign(size_t((rows + w) * w), 0);
    cornerOffset = size_t(rows * w);
    const uint64_t a2 = uint64_t(a) * a, b2 = uint64_t(b) * b, c2 = uint64_t(c) * c;
    const uint64_t kIn = 0xFFFFFFFFull / (b2 - a2), kOut = 0xFFFFFFFFull / (c2 - b2);
    int32_t x = 0, y = 0;
    gfx::MidpointCircleStepper stepper;
    stepper.init(2 * a, &x, &y);
    while (stepper.step()) {
        if (x >= rows)
            break;
        uint8_t* row = bytes.data() + size_t(x) * size_t(w);
        int64_t column = 0;
        uint64_t d = uint64_t(x) * x + uint64_t(y) * y;
        for (; column < w && d <= b2; ++column, d = uint64_t(x) * x + uint64_t(y + column) * (y + column))
            if (d > a2)
                row[column] = risingCoverage(d, a2, kIn);
        for (; column < w && d < c2; ++column, d = uint64_t(x) * x + uint64_t(y + column) * (y + column))
            if (d > b2)
                row[column] = fallingCoverage(d, c2, kOut);
    }
    cornerX = x;
    uint8_t* corner = bytes.data() + cornerOffset;
    for (int64_t i = 0; i < w; ++i) {
        for (int64_t j = 0; j < w; ++j) {
            const uint64_t d = uint64_t(x + i) * uint64_t(x + i) + uint64_t(x + j) * uint64_t(x + j);
            if (d > a2 && d < c2)
                corner[i * w + j] = d >= b2 ? fallingCoverage(d, c2, kOut) : risingCoverage(d, a2, kIn);
        }
    }
}

void RingMask::draw(os::Canvas& canvas, gfx::Point c, uint32_t colour) const
{
    if (bytes.empty() || width < 1)
        return;
    const int32_t w = width;
    const int64_t rows = int64_t(cornerOffset) / w;
    auto box = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return gfx::Rect{clampedInt(x0), clampedInt(y0), clampedInt(x1), clampedInt(y1)};
    };
    int32_t x = 0, y = 0;
    gfx::MidpointCircleStepper stepper;
    stepper.init(2 * inner, &x, &y);
    const int64_t cx = c.x, cy = c.y;
    while (stepper.step()) {
        if (x >= rows)
            break;
        const uint8_t* mask = bytes.data() + size_t(x) * size_t(w);
        canvas.drawCoverageMask(box(cx + x, cy + y, cx + x + 1, cy + y + w), mask, 0, colour);
        canvas.drawCoverageMask(box(cx - x - 1, cy + y, cx - x, cy + y + w), mask, 0, colour);
        canvas.drawCoverageMask(box(cx + x, cy - y - w, cx + x + 1, cy - y), mask, 2, colour);
        canvas.drawCoverageMask(box(cx - x - 1, cy - y - w, cx - x, cy - y), mask, 2, colour);
        canvas.drawCoverageMask(box(cx + y, cy + x, cx + y + w, cy + x + 1), mask, 0, colour);
        canvas.drawCoverageMask(box(cx + y, cy - x - 1, cx + y + w, cy - x), mask, 0, colour);
        canvas.drawCoverageMask(box(cx - y - w, cy + x, cx - y, cy + x + 1), mask, 2, colour);
        canvas.drawCoverageMask(box(cx - y - w, cy - x - 1, cx - y, cy - x), mask, 2, colour);
    }
    const uint8_t* corner = bytes.data() + cornerOffset;
    const int64_t X = cornerX;
    canvas.drawCoverageMask(box(cx + X, cy + X, cx + X + w, cy + X + w), corner, 0, colour);
    canvas.drawCoverageMask(box(cx - X - w, cy - X - w, cx - X, cy - X), corner, 2, colour);
    canvas.drawCoverageMask(box(cx - X - w, cy + X, cx - X, cy + X + w), corner, 4, colour);
    canvas.drawCoverageMask(box(cx + X, cy - X - w, cx + X + w, cy - X), corner, 6, colour);
}

void drawGlobeRim(const FrameContext& frame, RingMask& cache, os::Canvas& canvas, const MapView& view)
{
    if (!frame.map() || view.tilt != 90 || view.isPlainTopDown())
        return;
    int32_t pixels = 0, units = 0;
    view.getScale(pixels, units);
    if (units <= 0 || pixels <= 0)
        return;
    const int64_t r = int64_t(1 << 30) * pixels / units;
    if (r > INT32_MAX / 2)
        return;
    const gfx::Point c = view.centerPixel();
    const int64_t dx = std::max<int64_t>(c.x, int64_t(canvas.width()) - c.x);
    const int64_t dy = std::max<int64_t>(c.y, int64_t(canvas.height()) - c.y);
    if (dx * dx + dy * dy <= r * r)
        return;
    const int32_t radius = int32_t(r);
    fillOutsideCircle(canvas, c, radius, spaceColour);
    cache.build(int32_t(uint64_t(radius) * 99u / 100u), radius, int32_t(uint64_t(radius) * 105u / 100u));
    cache.draw(canvas, c, globeRimColour);
}

}  // namespace render
