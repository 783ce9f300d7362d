/*
 * Draws a picture strip that wraps round sideways as the angle grows, then lets the base panel
 * paint over it. The angle is turned into a pixel shift, and the strip is drawn in two pieces that
 * meet at that shift. The panel starts hidden.
 */
#include "screens/map/RotateRoller.h"

#include "gfx/Canvas.h"
#include "skin/box/SkinBox.h"
#include "skin/images/CachedImage.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include <algorithm>

RotateRoller::RotateRoller(Control* parent, ImageCache& cache)
    : ImagePanel(parent, cache, namedImage(NamedImage::mb_rotate_bg), true)
{
    setHidden(true);
}

RotateRoller::~RotateRoller() = default;

int32_t RotateRoller::rollerShift(uint32_t angle, int32_t rollerWidth)
{
    if (rollerWidth <= 0)
        return 0;
    // floor(angle / (360 / w)) in whole numbers, so that 360 degrees is exactly the width.
    return int32_t((uint64_t(angle) * uint64_t(rollerWidth) / 360) % uint64_t(rollerWidth));
}

void RotateRoller::paint(os::Canvas& canvas)
{
    gfx::Rect content = getRect();
    box().applyPadding(content, 0);
    ImageRef roller = cache().get(namedImage(NamedImage::mb_rotate_roller));
    if (roller && roller->canvas.isValid() && content.maxX > content.minX && content.maxY > content.minY) {
        const os::Bitmap& strip = roller->canvas.bitmap();
        const int32_t w = strip.width();
        const int32_t shift = rollerShift(angle, w);
        // The roller's last `shift` pixels first, then its beginning after them; each piece
        // is cut to the content rectangle.
        const int32_t height = std::min(content.maxY - content.minY, strip.height());
        auto piece = [&](int32_t destinationX, int32_t sourceX, int32_t count) {
            const int32_t right = std::min<int64_t>(int64_t(destinationX) + count, content.maxX);
            if (count <= 0 || right <= destinationX)
                return;
            strip.drawRectTo(canvas, gfx::Rect{destinationX, content.minY, right, content.minY + height},
                             gfx::Point{sourceX, 0}, 255, true);
        };
        // With a width of 300 and a shift of 100, source columns 200 to 299 land at the left edge
        // and columns 0 to 199 follow. A shift of 0 leaves the first piece empty, and piece skips
        // it.
        piece(content.minX, w - shift, shift);
        piece(int32_t(std::min<int64_t>(int64_t(content.minX) + shift, INT32_MAX)), 0, w - shift);
    }
    ImagePanel::paint(canvas);
}
