/*
 * Draws text along a slanted line with glyph bitmaps turned in steps of 8 degrees.
 * drawTextAlongLine reduces the line's angle to a step and a half-turn flag, asks each glyph for
 * its image at that step and moves the pen along the line itself, so the spacing stays right even
 * where the letters are a few degrees off. A turned image is made on first request: the upright
 * one is copied to 8-bit coverage, then body and halo are rotated about the pen by resampling. The
 * result stays in the glyph for later calls.
 */
#include "skin/text/RotatedText.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "skin/text/Font.h"
#include "skin/text/Glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr float degreesToRadians = 3.14159265358979f / 180.0f;

// The bilinear mix of the four pixels around (x, y); outside pixels count 0.
struct CoverageSampler {
    const uint8_t* pixels;
    int32_t width;
    int32_t height;

    int32_t at(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }

    uint8_t sample(float x, float y) const
    {
        // Rounded down by truncation, with an exact negative whole number one lower.
        int32_t ix = int32_t(x) - (x < 0 ? 1 : 0);
        int32_t iy = int32_t(y) - (y < 0 ? 1 : 0);
        // Index -1 is let through because the right or lower neighbour can still lie in the
        // bitmap, which fades the edges out instead of cutting them.
        if (ix < -1 || ix >= width || iy < -1 || iy >= height)
            return 0;
        float fx = x - float(ix);
        float fy = y - float(iy);
        int32_t p00 = at(ix, iy);
        int32_t p10 = at(ix + 1, iy);
        int32_t p01 = at(ix, iy + 1);
        int32_t p11 = at(ix + 1, iy + 1);
        // With 0 on the left, 200 on the right and fx 0.25 this gives 50, whatever fy is.
        float v = float(p00) + float(p10 - p00) * fx + float(p01 - p00) * fy + float(p11 - p01 - p10 + p00) * fx * fy;
        return uint8_t(std::clamp(int32_t(v), 0, 255));
    }
};

// Halves go up for both signs: 2.5 becomes 3 and -2.5 becomes -2.
int64_t roundedAlong(float v)
{
    return int64_t(std::floor(double(v) + 0.5));
}

int32_t clampedCoordinate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// An 8-bit copy of a bitmap; 1-bit rows of pitch bytes become coverage 0 and 255.
std::unique_ptr<uint8_t[]> coverageCopy(const uint8_t* source, int32_t width, int32_t rows, int32_t pitch, bool mono)
{
    if (!source || width <= 0 || rows <= 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(width) * size_t(rows)]);
    // An 8-bit source has to be packed at width bytes per row; the pitch counts for 1-bit rows
    // alone.
    if (!mono) {
        std::memcpy(out.get(), source, size_t(width) * size_t(rows));
        return out;
    }
    for (int32_t y = 0; y < rows; ++y) {
        // The highest bit is the leftmost pixel: x = 10 reads byte 1, shifted right by 5.
        const uint8_t* row = source + size_t(y) * size_t(pitch);
        for (int32_t x = 0; x < width; ++x)
            out[size_t(y) * size_t(width) + size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    }
    return out;
}

}  // namespace

// With y growing downwards a positive angle turns counter-clockwise on the screen: the vector (10,
// 0) turned by 90 degrees becomes (0, -10). The end point is worked out in double and clamped, so
// far-off coordinates don't wrap.
LineSegment rotateSegment(const LineSegment& segment, float sin, float cos)
{
    double dx = double(segment.x1) - segment.x0;
    double dy = double(segment.y1) - segment.y0;
    int64_t rx = int64_t(std::floor(dx * cos + dy * sin + 0.5));
    int64_t ry = int64_t(std::floor(dy * cos - dx * sin + 0.5));
    return {segment.x0, segment.y0, clampedCoordinate(segment.x0 + rx), clampedCoordinate(segment.y0 + ry)};
}

int32_t lineAngle(int32_t dy, int32_t dx)
{
    // The smallest int32_t has no positive counterpart, so negating it would overflow; the largest
    // value stands in for it.
    int32_t up = dy == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -dy;
    float radians = os::fastAtan2(up, dx);
    return int32_t(std::floor(double(radians) * 180.0 / 3.14159265358979 + 0.5));
}

uint32_t rotationStep(int32_t angle, bool& flip)
{
    if (angle > 180 || angle < -180) {
        angle %= 360;
        if (angle > 180)
            angle -= 360;
        else if (angle < -180)
            angle += 360;
    }
    // A negative angle is drawn as the opposite direction plus a half turn: -90 becomes 90 with
    // flip set, which gives step 11. From -4 to -1 the text counts as level and isn't flipped.
    flip = angle < 0;
    if (angle < 0) {
        if (angle >= -4) {
            flip = false;
            return 0;
        }
        angle += 180;
    }
    if (angle == 180) {
        flip = true;
        return 0;
    }
    // Remainders up to 4 go down and larger ones up: 12 gives step 1, 13 gives step 2.
    uint32_t k = uint32_t(angle) / 8;
    uint32_t r = uint32_t(angle) % 8;
    if (r <= 4) {
        if (k < Glyph::rotationSteps)
            return k;
        // Reached just by 176 to 179, because negative angles arrive here as 175 at most; a
        // flipped level image is the nearest fit.
        flip = true;
        return 0;
    }
    if (k + 1 < Glyph::rotationSteps)
        return k + 1;
    // Rounding up past the last step lands on 180 degrees, which is step 0 with another half turn.
    // So 174 becomes flipped, while -6, already flipped and now also 174, is turned back upright.
    flip = !flip;
    return 0;
}

void rotateCoverage(std::unique_ptr<uint8_t[]>& pixels, int32_t& width, int32_t& height, float sin, float cos,
                    int32_t& left, int32_t& top)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // left and top are the bitmap's offset from the pen, so their negatives are the pen in bitmap
    // pixels. It is the centre of the turn, and turning the four corners about it gives the new
    // bounds.
    int32_t px = -left;
    int32_t py = -top;
    const int32_t corners[4][2] = {{0, height}, {0, 0}, {width, 0}, {width, height}};
    int32_t minX = std::numeric_limits<int32_t>::max();
    int32_t minY = minX;
    int32_t maxX = std::numeric_limits<int32_t>::min();
    int32_t maxY = maxX;
    for (const auto& corner : corners) {
        LineSegment turned = rotateSegment({px, py, corner[0], corner[1]}, sin, cos);
        minX = std::min(minX, turned.x1);
        minY = std::min(minY, turned.y1);
        maxX = std::max(maxX, turned.x1);
        maxY = std::max(maxY, turned.y1);
    }
    // The margin leaves room for the rounding of the corners and for the faded edge of the
    // resampling; the trimming below takes away what stays empty.
    minX -= 2;
    minY -= 2;
    maxX += 2;
    maxY += 2;
    int32_t newWidth = maxX - minX;
    int32_t newHeight = maxY - minY;
    std::unique_ptr<uint8_t[]> turned(new uint8_t[size_t(newWidth) * size_t(newHeight)]);
    CoverageSampler sampler{pixels.get(), width, height};
    for (int32_t y = 0; y < newHeight; ++y) {
        float yr = float(y + minY - py);
        for (int32_t x = 0; x < newWidth; ++x) {
            float xr = float(x + minX - px);
            // Works backwards, from each target pixel to its source through the inverse of
            // rotateSegment's turn, so the result has no holes.
            turned[size_t(y) * size_t(newWidth) + size_t(x)] =
                sampler.sample(xr * cos - yr * sin + float(px), xr * sin + yr * cos + float(py));
        }
    }
    // This has to come before the trimming, which adds its own offsets and is skipped for an empty
    // result.
    left = minX + left;
    top = minY + top;
    int32_t firstRow = newHeight, lastRow = -1, firstColumn = newWidth, lastColumn = -1;
    for (int32_t y = 0; y < newHeight; ++y) {
        for (int32_t x = 0; x < newWidth; ++x) {
            if (turned[size_t(y) * size_t(newWidth) + size_t(x)] == 0)
                continue;
            firstRow = std::min(firstRow, y);
            lastRow = std::max(lastRow, y);
            firstColumn = std::min(firstColumn, x);
            lastColumn = std::max(lastColumn, x);
        }
    }
    // Without a non-zero pixel the trimmed size would be negative, so the whole blank bitmap is
    // kept.
    if (lastRow < 0) {
        pixels = std::move(turned);
        width = newWidth;
        height = newHeight;
        return;
    }
    int32_t trimmedWidth = lastColumn - firstColumn + 1;
    int32_t trimmedHeight = lastRow - firstRow + 1;
    std::unique_ptr<uint8_t[]> trimmed(new uint8_t[size_t(trimmedWidth) * size_t(trimmedHeight)]);
    for (int32_t y = 0; y < trimmedHeight; ++y)
        std::memcpy(trimmed.get() + size_t(y) * size_t(trimmedWidth),
                    turned.get() + size_t(y + firstRow) * size_t(newWidth) + size_t(firstColumn), size_t(trimmedWidth));
    pixels = std::move(trimmed);
    width = trimmedWidth;
    height = trimmedHeight;
    left += firstColumn;
    top += firstRow;
}

void GlyphImage::copyFrom(const GlyphImage& source)
{
    left = source.left;
    top = source.top;
    haloLeft = source.haloLeft;
    haloTop = source.haloTop;
    bodyWidth = source.bodyWidth;
    bodyRows = source.bodyRows;
    haloWidth = source.haloWidth;
    haloRows = source.haloRows;
    advanceX = source.advanceX;
    advanceY = source.advanceY;
    // The widths and row counts copied above are read here, so they have to be set first.
    // Afterwards the image counts as 8-bit, the form rotateCoverage needs.
    body = coverageCopy(source.body.get(), bodyWidth, bodyRows, source.bodyPitch, source.mono);
    halo = coverageCopy(source.halo.get(), haloWidth, haloRows, source.haloPitch, source.mono);
    mono = 0;
    bodyPitch = 0;
    haloPitch = 0;
}

void GlyphImage::rotate(float sin, float cos)
{
    rotateCoverage(body, bodyWidth, bodyRows, sin, cos, left, top);
    rotateCoverage(halo, haloWidth, haloRows, sin, cos, haloLeft, haloTop);
}

const GlyphImage& Glyph::rotatedImage(uint32_t step)
{
    if (step >= rotationSteps)
        return image;
    if (!rotated)
        rotated.reset(new std::unique_ptr<GlyphImage>[rotationSteps]);
    // Repeated requests get the stored image, so the upright image has to be complete before the
    // first one.
    if (rotated[step])
        return *rotated[step];
    rotated[step].reset(new GlyphImage);
    GlyphImage& turned = *rotated[step];
    turned.copyFrom(image);
    int32_t degrees = int32_t(8 * step);
    float s = os::fastSin(float(degrees) * degreesToRadians);
    float c = os::fastCos(float(degrees) * degreesToRadians);
    // Both advances start from the upright advanceX, since the turned one is already rounded. Step
    // 3 is 24 degrees: an advance of 10 becomes 9 across and 4 along y.
    turned.advanceX = int32_t(std::floor(double(image.advanceX) * c + 0.5));
    turned.advanceY = int32_t(std::floor(double(image.advanceX) * s + 0.5));
    turned.angle = degrees;
    turned.rotate(s, c);
    return turned;
}

gfx::Point Font::drawTextAlongLine(os::Canvas& canvas, const os::Char* text, uint32_t length, uint32_t& drawn,
                                   gfx::Point from, gfx::Point to, uint32_t colour, uint32_t outlineColour,
                                   bool withHalo, bool noBoundsCheck)
{
    drawn = 0;
    if (!text || length == 0 || from == to)
        return {-1, -1};
    int64_t dx = int64_t(to.x) - from.x;
    int64_t dy = int64_t(to.y) - from.y;
    bool mostlyHorizontal = std::llabs(dx) > std::llabs(dy);
    // Dividing by the longer side keeps the slope within -1 to 1. It can't be zero here, because
    // equal end points were turned away above.
    float slope = mostlyHorizontal ? float(dy) / float(dx) : float(dx) / float(dy);
    int32_t angle = lineAngle(clampedCoordinate(dy), clampedCoordinate(dx));
    bool flip = false;
    uint32_t step = rotationStep(angle, flip);
    float s = os::fastSin(float(angle) * degreesToRadians);
    float c = os::fastCos(float(angle) * degreesToRadians);
    gfx::Point pen = from;
    float walkedX = 0;
    float walkedY = 0;
    while (drawn < length && text[drawn] != 0) {
        Glyph& g = glyph(text[drawn]);
        const GlyphImage& turned = g.rotatedImage(step);
        walkedX += float(g.advance) * c;
        walkedY -= float(g.advance) * s;
        // The advance is added before the test, so a glyph is drawn just when its end still lies
        // within the segment. With noBoundsCheck the text may run past the end point.
        if (!noBoundsCheck && (std::llabs(roundedAlong(walkedX)) > std::llabs(dx) ||
                               std::llabs(roundedAlong(walkedY)) > std::llabs(dy)))
            break;
        if (flip)
            turned.drawRotated180(canvas, pen, colour, outlineColour, withHalo);
        else
            turned.draw(canvas, pen, colour, outlineColour, withHalo);
        int64_t ox, oy;
        // The pen is set from the totals walked, so rounding errors don't add up from glyph to
        // glyph. For dx 100 and dy -50 the slope is -0.5, and 20 pixels walked across put the pen
        // 10 higher.
        if (mostlyHorizontal) {
            ox = roundedAlong(walkedX);
            oy = roundedAlong(walkedX * slope);
        } else {
            ox = roundedAlong(walkedY * slope);
            oy = roundedAlong(walkedY);
        }
        pen = {clampedCoordinate(from.x + ox), clampedCoordinate(from.y + oy)};
        ++drawn;
    }
    return pen;
}
