/*
 * Draws the shaded pictures and puts two of their kinds on a canvas. A renderer checks the sides,
 * makes a picture, lends the noise source to the canvas it shades and returns the picture. The
 * draw functions go the other way round: they build a key from rectangle and colours, and the
 * cache calls the renderer only for a key it does not hold. With equal colours they fill directly
 * and leave the cache alone. Drawing with noise advances the source, so renderers that share one
 * depend on the order in which pictures are rendered.
 */
#include "skin/images/GradientPictures.h"

#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"

#include <new>

namespace {

// Not part of any key: after a change, cached pictures keep the noise they were drawn with until
// the cache drops them.
uint32_t g_gradientDither = defaultGradientDither;

bool gradientSideFits(int32_t side)
{
    return side >= 1 && side <= ImageCache::largestSide;
}

// A new picture of the size, or null when it cannot be had.
ImageRef newGradientPicture(int32_t width, int32_t height)
{
    if (!gradientSideFits(width) || !gradientSideFits(height))
        return {};
    ImageRef picture = ImageRef::adopt(new (std::nothrow) CachedImage(width, height));
    if (!picture || !picture->canvas.isValid())
        return {};
    return picture;
}

// Lends the renderer's noise source to a canvas while it draws; the canvas keeps no pointer
// to it afterwards (pictures outlive their renderer).
class NoiseScope {
public:
    // Must be declared after the canvas or the picture that holds it, so that it ends first and
    // its destructor still finds the canvas alive. A null source leaves the canvas to its own
    // noise.
    NoiseScope(os::Canvas& canvas, os::NoiseRandom* source)
        : m_canvas(canvas)
    {
        m_canvas.setNoiseSource(source);
    }
    ~NoiseScope() { m_canvas.setNoiseSource(nullptr); }
    NoiseScope(const NoiseScope&) = delete;
    NoiseScope& operator=(const NoiseScope&) = delete;

private:
    os::Canvas& m_canvas;
};

}  // namespace

uint32_t gradientDither()
{
    return g_gradientDither;
}

void setGradientDither(uint32_t amplitude)
{
    g_gradientDither = amplitude;
}

ImageRef FramedBoxRenderer::render(const ImageKey& key) const
{
    const ImageKey::FramedBoxBody& box = key.body.framedBox;
    const int32_t w = box.width;
    const int32_t h = box.height;
    ImageRef picture = newGradientPicture(w, h);
    if (!picture)
        return {};
    os::Canvas& canvas = picture->canvas;
    const NoiseScope noise(canvas, m_noise);
    if (box.vertical) {
        // The gradient begins with colour1 where the band ends, so no seam shows. A height of 100
        // gives a band of rows 0 to 32 and a gradient from row 33; under 3 rows the band is empty.
        canvas.fillRect(gfx::Rect{0, 0, w, h / 3}, box.colour1);
        canvas.fillGradientVertical(gfx::Rect{0, h / 3, w, h}, box.colour1, box.colour2, g_gradientDither, 0, -1);
    } else {
        canvas.fillRect(gfx::Rect{0, 0, w / 3, h}, box.colour1);
        canvas.fillGradientHorizontal(gfx::Rect{w / 3, 0, w, h}, box.colour1, box.colour2, g_gradientDither, 0, -1);
    }
    if (box.framed)
        canvas.drawFrame(gfx::Rect{0, 0, w, h}, box.frameColour, 1);
    return picture;
}

ImageRef GradientRenderer::render(const ImageKey& key) const
{
    const ImageKey::GradientBody& gradient = key.body.gradient;
    const int32_t w = gradient.width;
    const int32_t h = gradient.height;
    ImageRef picture = newGradientPicture(w, h);
    if (!picture)
        return {};
    const gfx::Point centre{3 * w / 5, h / 2};
    // The distance from centre to rim sets the reach of the gradient: 200 x 100 gives (120, 50) to
    // (200, 50), thus 80 pixels, and 100 x 200 gives (60, 100) to (60, 0), thus 100.
    const gfx::Point rim = w < h ? gfx::Point{3 * w / 5, 0} : gfx::Point{w, h / 2};
    const NoiseScope noise(picture->canvas, m_noise);
    picture->canvas.fillGradient(gfx::Rect{0, 0, w, h}, centre, rim, gradient.colour1, gradient.colour2,
                                 g_gradientDither);
    return picture;
}

ImageRef RoundRenderer::render(const ImageKey& key) const
{
    const ImageKey::RoundBody& round = key.body.round;
    const int32_t r = round.radius;
    // Tested before the side is computed, so 2 * r + 1 cannot overflow. The largest radius is
    // 4095, with a side of 8191.
    if (r < 1 || r > (ImageCache::largestSide - 1) / 2)
        return {};
    // The odd side gives the globe a middle pixel at r, and g leaves a margin of one pixel for the
    // blurred edge. A radius of 10 gives side 21, g 9 and a disc from 1 up to but not including
    // 20.
    const int32_t side = 2 * r + 1;
    const int32_t g = r - 1;
    const gfx::Rect disc{r - g, r - g, r + g + 1, r + g + 1};
    ImageRef picture = newGradientPicture(side, side);
    os::Canvas work(os::format32, side, side);
    os::Canvas mask(os::format32, side, side);
    if (!picture || !work.isValid() || !mask.isValid())
        return {};

    uint8_t smoothLines = 0, smoothFills = 0;
    int32_t profile = 0;
    work.getSmoothing(smoothLines, smoothFills, profile);
    // True when smoothing was on and has to be switched off for the shading and the grid, which
    // are softened by the blur below instead.
    const bool smoothingOff = smoothLines || smoothFills;
    if (smoothingOff)
        work.setSmoothing(0, 0, profile);

    const NoiseScope noise(work, m_noise);
    work.fillEllipseGradient(disc.minX, disc.minY, disc.maxX, disc.maxY, gfx::Point{r - g / 3, r - g / 3},
                             gfx::Point{r, r + 2 * g / 3}, round.colour1, round.colour2, g_gradientDither);
    const int32_t step = 2 * g / 9;
    // With g under 5 the step rounds down to 0 and the loop would never end, so small globes get
    // no grid. For g = 9 the step is 2 and t runs 2, 4, 6, 8.
    if (step > 0) {
        const auto x1 = int32_t(double(r) - 1.5 * g);
        const auto x2 = int32_t(double(r) + 1.5 * g + 1.0);
        for (int32_t t = step; t < g; t += step) {
            work.drawEllipse(r - t, r - g, r + t + 1, r + g + 1, round.lineColour);
            // Parallels are ellipses wider than the globe, so that they cross it as shallow
            // curves; the mask cuts off what sticks out.
            work.drawEllipse(x1, r - t, x2, r + t + 1, round.lineColour);
        }
    }
    work.blurRect(gfx::Rect{0, 0, side, side}, 1, 1, 5);
    if (smoothingOff)
        work.setSmoothing(smoothLines, smoothFills, profile);

    // Outline and axes come after the blur and with the smoothing restored, so they stay sharper
    // than the grid.
    work.drawEllipse(disc.minX, disc.minY, disc.maxX, disc.maxY, round.lineColour);
    work.drawLine(r, r - g, r, r + g + 1, round.lineColour, 2);
    work.drawLine(r - g, r, r + g + 1, r, round.lineColour, 2);

    mask.fill(0xFF000000);
    mask.fillEllipse(disc.minX, disc.minY, disc.maxX, disc.maxY, 0xFFFFFFFF);
    work.applyAlphaMask(mask.bitmap());

    os::Canvas& out = picture->canvas;
    out.fill(0);
    // The line colour may come with any alpha; the disc behind the globe has to be opaque before
    // it is blurred.
    out.fillEllipse(disc.minX, disc.minY, disc.maxX, disc.maxY, round.lineColour | 0xFF000000u);
    out.blurRect(gfx::Rect{0, 0, side, side}, 2, 2, 3);
    work.bitmap().drawAllTo(out, 255, true);
    return picture;
}

void drawFramedBox(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const uint32_t& colour1,
                   const uint32_t& colour2, const uint32_t& frameColour, uint8_t framed, uint8_t vertical)
{
    if (rect.isEmpty() || !canvas.isRectInClip(rect))
        return;
    if (colour1 == colour2) {
        canvas.fillRect(rect, colour1);
        if (framed && frameColour != colour1)
            canvas.drawFrame(rect, frameColour, 1);
        return;
    }
    // In 64 bits, because the sides of a rectangle with far apart coordinates can exceed an
    // int32_t.
    const int64_t w = int64_t(rect.maxX) - rect.minX;
    const int64_t h = int64_t(rect.maxY) - rect.minY;
    if (w > ImageCache::largestSide || h > ImageCache::largestSide)
        return;
    ImageKey key;
    ImageKey::initFramedBox(key, ImageSize{int32_t(w), int32_t(h)}, colour1, colour2, frameColour, framed, vertical);
    ImageRef picture = cache.get(key);
    if (!picture)
        return;
    picture->canvas.bitmap().drawTo(canvas, gfx::Point{rect.minX, rect.minY}, 255, true);
    // Gives up only this reference; the cache keeps its own and may evict the picture again.
    picture.release();
}

void drawStyleGradient(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    const uint32_t c1 = style->colour(42);
    const uint32_t c2 = style->colour(43);
    if (c1 == c2) {
        canvas.fillRect(rect, c1);
        return;
    }
    const int64_t w = int64_t(rect.maxX) - rect.minX;
    const int64_t h = int64_t(rect.maxY) - rect.minY;
    // Unlike drawFramedBox, nothing has ruled out an empty rectangle yet, so the lower bounds are
    // tested here. The plain fill above has no size limit, since it needs no picture.
    if (w < 1 || h < 1 || w > ImageCache::largestSide || h > ImageCache::largestSide)
        return;
    ImageKey key;
    ImageKey::initGradient(key, ImageSize{int32_t(w), int32_t(h)}, c1, c2);
    ImageRef picture = cache.get(key);
    if (!picture)
        return;
    picture->canvas.bitmap().drawRectTo(canvas, rect, gfx::Point{0, 0}, 255, false);
    picture.release();
}
