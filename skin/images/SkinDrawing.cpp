/*
 * Draws skin pictures and skinned text into rectangles of a canvas. A Named key is first asked for
 * its layout record at 1 x 1 to learn its natural size and stretch bits, then turned into a
 * Stretched key of the wanted size, which the image cache resolves to a bitmap. The box functions
 * shrink their rectangle by the padding of a state and align the content inside it. Edge
 * arithmetic runs in 64 bits and is clamped back, so extreme coordinates do not wrap.
 */
#include "skin/images/SkinDrawing.h"

#include "gfx/Canvas.h"
#include "os/core/String.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/text/TextLayoutVariants.h"

#include <algorithm>
#include <limits>

namespace {

int32_t skinDrawingClamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The effect is set again after the initialisation, so the stretched picture is looked up with the
// same effect as the key it comes from.
ImageKey stretchedFrom(const ImageKey& key, ImageSize size)
{
    ImageKey stretched;
    ImageKey::initStretched(stretched, size, key, -1.0f, -1.0f);
    stretched.effect = key.effect;
    return stretched;
}

// The state indexes per-state data such as the padding, so it is checked against stateCount before
// applyPadding sees it.
bool hasStates(const SkinBox& box, uint32_t state)
{
    return state < box.stateCount && box.stateMode != SkinBox::StateModeNone;
}

}  // namespace

bool imageKeyBox(ImageCache& cache, SkinBox& box, const ImageKey& key, ImageSize size)
{
    if (key.kind == ImageKey::Kind::Stretched)
        return cache.stretchedBox(box, key);
    if (key.kind != ImageKey::Kind::Named) {
        box = SkinBox(size);
        return false;
    }
    return cache.stretchedBox(box, stretchedFrom(key, size));
}

void drawImageKeyInRect(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const ImageKey& key, uint8_t alpha)
{
    // Empty, inverted or clipped-out rectangles end here, before the cache has to make a picture.
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY || !canvas.isRectInClip(rect))
        return;
    if (key.kind != ImageKey::Kind::Named)
        return;
    SkinBox box;
    imageKeyBox(cache, box, key, {1, 1});
    int64_t w = int64_t(rect.maxX) - rect.minX;
    int64_t h = int64_t(rect.maxY) - rect.minY;
    // Without the stretch bit the picture keeps its natural width but still never exceeds the
    // rectangle: natural width 40 gives 40 in a rectangle 100 wide and 30 in one 30 wide.
    if (!(box.stretchable & SkinBox::StretchX))
        w = std::min<int64_t>(w, box.naturalWidth);
    if (!(box.stretchable & SkinBox::StretchY))
        h = std::min<int64_t>(h, box.naturalHeight);
    if (w <= 0 || h <= 0)
        return;
    ImageRef picture = cache.get(stretchedFrom(key, {skinDrawingClamp(w), skinDrawingClamp(h)}));
    if (!picture)
        return;
    picture->canvas.bitmap().drawTo(canvas, {rect.minX, rect.minY}, alpha, true);
    picture.release();
}

void drawBoxText(os::Canvas& canvas, gfx::Rect rect, const SkinBox& box, const os::String& text,
                 const uint32_t& fontIndex, TextLayout* layout)
{
    if (text.isEmpty() || box.stateMode == SkinBox::StateModeNone)
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || fontIndex >= style->fontCount())
        return;
    // The rectangle is a by-value copy, so the padding does not reach the caller's.
    box.applyPadding(rect, 0);
    HyphenTextLayout fallback;
    TextLayout& painter = layout ? *layout : fallback;
    TextSpan span{text.c_str(), text.c_str() + text.length()};
    Font* font = style->font(fontIndex);
    if (font)
        painter.draw(canvas, rect, *font, box.colours[0].corner, box.colours[0].row, box.colours[0].column, span,
                     box.alignment);
}

gfx::Point alignInRect(gfx::Point& point, const gfx::Rect& rect, const ImageSize& size, uint32_t alignment)
{
    int64_t W = int64_t(rect.maxX) - rect.minX;
    int64_t H = int64_t(rect.maxY) - rect.minY;
    // Bottom wins over centre when both bits are set, and no bit means top. A height of 31 in a
    // rectangle of 100 starts 34 below the top; one of 13 in 10 starts 1 above it, since -3 / 2
    // truncates to -1.
    if (alignment & SkinBox::AlignBottom)
        point.y = skinDrawingClamp(int64_t(rect.maxY) - size.height);
    else if (alignment & SkinBox::AlignCentreY)
        point.y = skinDrawingClamp(rect.minY + (H - size.height) / 2);
    else
        point.y = rect.minY;
    if (alignment & SkinBox::AlignRight)
        point.x = skinDrawingClamp(int64_t(rect.maxX) - size.width);
    else if (alignment & SkinBox::AlignCentreX)
        point.x = skinDrawingClamp(rect.minX + (W - size.width) / 2);
    else
        point.x = rect.minX;
    return point;
}

void drawBoxStateImage(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const SkinBox& box,
                       const ImageKey& key, uint32_t state, uint8_t alpha)
{
    if (!hasStates(box, state) || key.kind != ImageKey::Kind::Named)
        return;
    box.applyPadding(rect, state);
    SkinBox icon;
    imageKeyBox(cache, icon, key, {1, 1});
    gfx::Point at;
    alignInRect(at, rect, {icon.naturalWidth, icon.naturalHeight}, box.alignment);
    // The target has exactly the natural size, so drawImageKeyInRect leaves the icon unscaled even
    // when it may stretch.
    drawImageKeyInRect(cache, canvas,
                       {at.x, at.y, skinDrawingClamp(int64_t(at.x) + icon.naturalWidth),
                        skinDrawingClamp(int64_t(at.y) + icon.naturalHeight)},
                       key, alpha);
}

void drawBoxStateBitmap(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const SkinBox& box,
                        const ImageKey& key, uint32_t state, uint8_t alpha)
{
    if (!hasStates(box, state))
        return;
    box.applyPadding(rect, state);
    // The key goes to the cache as it is, without the Named test or a layout record, and the
    // bitmap's own size is what gets aligned.
    ImageRef picture = cache.get(key);
    if (!picture)
        return;
    const os::Bitmap& bitmap = picture->canvas.bitmap();
    gfx::Point at;
    alignInRect(at, rect, {bitmap.width(), bitmap.height()}, box.alignment);
    bitmap.drawTo(canvas, at, alpha, true);
    picture.release();
}
