/*
 * Works on 32-bit pixels, with alpha in the top byte, in place on a canvas. The two colour
 * effects, copyScaled and fillRectAlpha touch rows directly, so they draw nothing unless
 * isPicture32 accepts the canvas. The effects cover the whole canvas whatever its clip, while
 * copyScaled and fillRectAlpha cut their rectangle to the clip before they touch a row. drawFrame
 * and drawStraightLine go through the canvas's own fill calls instead.
 */
#include "skin/images/PictureOps.h"

#include <algorithm>

namespace skinops {

namespace {

bool isPicture32(const os::Canvas& canvas)
{
    return canvas.isValid() && canvas.format() == os::format32 && canvas.bitmap().isDrawable();
}

uint32_t clampByte(int32_t value)
{
    return uint32_t(std::clamp(value, 0, 255));
}

}

void makeGrey(os::Canvas& canvas)
{
    if (!isPicture32(canvas))
        return;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        uint32_t* row = canvas.row(y);
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t p = row[x];
            // For 0x80FF6000 the mean is (0 + 96 + 255) / 3 = 117, which gives 0x80757575.
            uint32_t m = ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3;
            row[x] = (p & 0xFF000000u) | (m << 16) | (m << 8) | m;
        }
    }
}

void boostContrast(os::Canvas& canvas)
{
    if (!isPicture32(canvas))
        return;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        uint32_t* row = canvas.row(y);
        for (int32_t x = 0; x < canvas.width(); ++x) {
            uint32_t p = row[x];
            int32_t b = int32_t(p & 0xFF), g = int32_t((p >> 8) & 0xFF), r = int32_t((p >> 16) & 0xFF);
            int32_t a = int32_t(p >> 24);
            // Channels of 100, 130 and 160 have the mean 130, so k is 98 and they become 102, 162
            // and 222: the spread doubles from 60 to 120. The values are signed because 2c - k can
            // fall below 0 before the clamp.
            int32_t k = std::max((b + g + r) / 3 - 32, 0);
            row[x] = (clampByte(2 * a) << 24) | (clampByte(2 * r - k) << 16) | (clampByte(2 * g - k) << 8) |
                     clampByte(2 * b - k);
        }
    }
}

void copyScaled(const os::Bitmap& source, os::Canvas& destination, int32_t dx, int32_t dy, int32_t dw,
                int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !source.isDrawable() || source.format() != os::format32 ||
        !isPicture32(destination))
        return;
    // The source rectangle is kept inside the source first.
    if (sx < 0 || sy < 0 || sx >= source.width() || sy >= source.height())
        return;
    // Each axis is trimmed on its own, while dw and dh stay as they are. A source rectangle that
    // reaches past the bitmap is cut, and what remains is stretched over the full destination.
    sw = std::min({sw, dw, source.width() - sx});
    sh = std::min({sh, dh, source.height() - sy});
    // The far edges are added in 64 bits and capped, as dx + dw may not fit 32 bits.
    os::Rect target{dx, dy, int32_t(std::min<int64_t>(int64_t(dx) + dw, INT32_MAX)),
                    int32_t(std::min<int64_t>(int64_t(dy) + dh, INT32_MAX))};
    os::Rect clipped;
    if (!os::Rect::intersect(clipped, target, destination.clipRect()))
        return;
    // Dividing by one less than the size puts the last destination pixel on the last source pixel.
    // A size of 1 would make that 0, hence the exception.
    int64_t dividerX = dw == 1 ? 1 : dw - 1;
    int64_t dividerY = dh == 1 ? 1 : dh - 1;
    int32_t lastColumn = sx + sw - 1;
    int32_t lastRow = sy + sh - 1;
    for (int32_t y = clipped.minY; y < clipped.maxY; ++y) {
        int64_t v = (int64_t(y - dy) * (sh - 1) * 256) / dividerY + int64_t(sy) * 256;
        int32_t row0 = int32_t(v >> 8);
        uint32_t fy = uint32_t(v & 255);
        int32_t row1 = row0 < lastRow ? row0 + 1 : row0;
        const uint32_t* top = source.rowOf<uint32_t>(row0);
        const uint32_t* bottom = source.rowOf<uint32_t>(row1);
        uint32_t* out = destination.row(y);
        for (int32_t x = clipped.minX; x < clipped.maxX; ++x) {
            // The source position in 1/256 pixels. With sw 3 and dw 5, offset 1 gives 1 * 2 * 256
            // / 4 = 128, halfway between columns 0 and 1, and offset 4 gives 512, exactly column
            // 2. At equal sizes the fraction is 0 throughout, which makes a plain copy.
            int64_t m = (int64_t(x - dx) * (sw - 1) * 256) / dividerX + int64_t(sx) * 256;
            int32_t col0 = int32_t(m >> 8);
            uint32_t fx = uint32_t(m & 255);
            // The last column has no right neighbour inside the source rectangle, so it stands in
            // for its own.
            int32_t col1 = col0 < lastColumn ? col0 + 1 : col0;
            uint32_t w11 = fy * fx, w10 = fy * (256 - fx), w01 = (256 - fy) * fx;
            // Taken as the remainder, so the four weights add up to 65536 and an area of one
            // colour keeps it exactly after the shift by 16.
            uint32_t w00 = 65536 - w11 - w10 - w01;
            uint32_t p00 = top[col0], p01 = top[col1], p10 = bottom[col0], p11 = bottom[col1];
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint64_t sum = uint64_t((p00 >> shift) & 0xFF) * w00 + uint64_t((p01 >> shift) & 0xFF) * w01 +
                               uint64_t((p10 >> shift) & 0xFF) * w10 + uint64_t((p11 >> shift) & 0xFF) * w11;
                result |= uint32_t(sum >> 16) << shift;
            }
            out[x] = result;
        }
    }
}

void fillRectAlpha(os::Canvas& canvas, const os::Rect& rect, uint32_t colour)
{
    uint32_t a = colour >> 24;
    if (a == 0 || !isPicture32(canvas))
        return;
    // The blend below divides by 256, so full alpha would lose a step there: 255 * 255 >> 8 is
    // 254.
    if (a == 255) {
        canvas.fillRect(rect, colour);
        return;
    }
    os::Rect clipped;
    if (!os::Rect::intersect(clipped, rect, canvas.clipRect()))
        return;
    for (int32_t y = clipped.minY; y < clipped.maxY; ++y) {
        uint32_t* row = canvas.row(y);
        for (int32_t x = clipped.minX; x < clipped.maxX; ++x) {
            uint32_t d = row[x];
            uint32_t result = a << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t c = (colour >> shift) & 0xFF;
                // The colour bytes of a fully transparent pixel stay out of the mix. With c 200
                // and a 128, such a pixel gets 100, while a visible one holding 100 gets (25600 +
                // 12800) >> 8 = 150.
                uint32_t value = (d >> 24) == 0 ? (c * a) >> 8 : (c * a + ((d >> shift) & 0xFF) * (256 - a)) >> 8;
                result |= value << shift;
            }
            row[x] = result;
        }
    }
}

void drawFrame(os::Canvas& canvas, const os::Rect& rect, uint32_t colour, int32_t thickness)
{
    if (thickness <= 0 || rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    int64_t width = int64_t(rect.maxX) - rect.minX, height = int64_t(rect.maxY) - rect.minY;
    // Opposite bands would meet or overlap: a width of 10 with thickness 5 leaves no inside.
    if (2 * int64_t(thickness) >= width || 2 * int64_t(thickness) >= height) {
        canvas.fillRect(rect, colour);
        return;
    }
    canvas.fillRect(os::Rect{rect.minX, rect.minY, rect.maxX, rect.minY + thickness}, colour);
    canvas.fillRect(os::Rect{rect.minX, rect.maxY - thickness, rect.maxX, rect.maxY}, colour);
    // The sides run only between the top and bottom bands, so no corner is painted twice. In a 10
    // x 8 rectangle at the origin with thickness 2 they cover rows 2 to 5.
    canvas.fillRect(os::Rect{rect.minX, rect.minY + thickness, rect.minX + thickness, rect.maxY - thickness}, colour);
    canvas.fillRect(os::Rect{rect.maxX - thickness, rect.minY + thickness, rect.maxX, rect.maxY - thickness}, colour);
}

// A slanted line draws nothing. A single point has both coordinates equal and takes the horizontal
// branch.
void drawStraightLine(os::Canvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    if (y1 == y2)
        canvas.fillSpan(x1, x2, y1, canvas.convertColour(colour));
    else if (x1 == x2)
        canvas.fillVerticalSpan(y1, y2, x1, canvas.convertColour(colour));
}

}
