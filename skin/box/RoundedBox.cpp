/*
 * Draws boxes with rounded corners, either as a picture for the image cache or straight onto a
 * canvas. drawRoundedBox settles the radius, lets clipRoundedBox cut down an oversized box, fills
 * the straight parts and copies the corners from a picture it asks the cache for by key.
 * RoundedBoxRenderer::render makes the picture for such a key: it fills the body, then
 * paintRoundedOutline recolours what lies outside the curve. That order matters, as the outline
 * step does not paint the fill colour. Rectangles exclude maxX and maxY, while spans and lines
 * include both ends.
 */
#include "skin/box/RoundedBox.h"

#include "gfx/Canvas.h"
#include "os/sys/Screen.h"
#include "skin/images/ImageCache.h"

#include <algorithm>
#include <new>

namespace {

// A one-pixel horizontal or vertical line, ends included, stored unblended and clipped.
void drawStraightLine(os::Canvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour)
{
    if (y1 == y2)
        canvas.fillSpan(x1, x2, y1, canvas.convertColour(colour));
    else if (x1 == x2)
        canvas.fillVerticalSpan(y1, y2, x1, canvas.convertColour(colour));
}

// The user-interface scale of the current style; the built-in default style's is 1.
int32_t roundedBoxScale()
{
    return 1;
}

ImageKey cornerKey(int32_t width, int32_t height, const uint32_t& fillColour, const uint32_t& outsideColour,
                   const uint32_t& frameColour, uint8_t framed, int32_t radius, uint8_t corners)
{
    ImageKey key;
    uint32_t none = 0;
    ImageKey::initRoundedBox(key, ImageSize{width, height}, fillColour, outsideColour, frameColour, framed, radius,
                             corners, none, 0);
    return key;
}

}

ImageRef RoundedBoxRenderer::render(const ImageKey& key) const
{
    const ImageKey::RoundedBoxBody& box = key.body.roundedBox;
    if (box.width < 1 || box.height < 1 || box.width > ImageCache::largestSide ||
        box.height > ImageCache::largestSide)
        return {};
    ImageRef picture = ImageRef::adopt(new (std::nothrow) CachedImage(box.width, box.height));
    if (!picture || !picture->canvas.isValid())
        return {};
    os::Canvas& canvas = picture->canvas;
    canvas.fillRect(canvas.bitmap().bounds(), 0);
    // Each edge bit takes one row or column from the body, because the edge lines are drawn one
    // pixel outside it and must still fall within the picture. With edges 5 (top and left) the
    // body of a 20 x 20 picture covers pixels 1 to 19 both ways.
    gfx::Rect body{0, 0, box.width, box.height};
    if (box.edges & 1)
        body.minY += 1;
    if (box.edges & 2)
        body.maxY -= 1;
    if (box.edges & 4)
        body.minX += 1;
    if (box.edges & 8)
        body.maxX -= 1;
    canvas.fillRect(body, box.fillColour);
    int32_t radius = box.radius >= 0 ? box.radius : defaultCornerRadius(ImageSize{box.width, box.height});
    paintRoundedOutline(canvas, radius, body, box.outsideColour, box.corners, box.framed ? &box.frameColour : nullptr,
                        box.edgeColour, box.edges);
    return picture;
}

int32_t defaultCornerRadius(const ImageSize& size)
{
    // A side below 0 asks for no rounding rather than a negative radius.
    double value = 0.33 * std::max(std::min(size.width, size.height), 0);
    // A smaller side of 40 gives 13.2, cut to 13; from 55 on (18.15) the limit of 18 holds.
    return value < 18.0 ? int32_t(value) : 18;
}

// Walks all four corners at once: i counts columns outward from the start of the curve, y counts
// rows from its centre line, and each step of y paints one row at the top and its mirror at the
// bottom. For a 20 x 20 body at 0,0 with radius 2, rx is 2 and ry is 5, so the top curve takes
// rows 0 to 4 and the straight sides start at row 5.
void paintRoundedOutline(os::Canvas& canvas, int32_t radius, const gfx::Rect& body, const uint32_t& outsideColour,
                         uint8_t corners, const uint32_t* frameColour, const uint32_t& edgeColour, uint8_t edges)
{
    // Beyond the larger side a radius changes nothing but would overflow the walk's terms.
    int32_t largerSide = std::max({body.maxX - body.minX, body.maxY - body.minY, 0});
    int32_t r = std::clamp(radius, 0, largerSide);
    int32_t ry = std::max(std::min(r + 3, body.maxY - body.minY), 0);
    int32_t rx = r;
    uint32_t outside = canvas.convertColour(outsideColour);
    uint32_t edge = canvas.convertColour(edgeColour);
    uint32_t frame = frameColour ? canvas.convertColour(*frameColour) : 0;
    bool topEdge = edges & 1, bottomEdge = edges & 2, leftEdge = edges & 4, rightEdge = edges & 8;

    int32_t xL = body.minX + r, xR = body.maxX - r - 1;
    int32_t yT = body.minY + ry - 1, yB = body.maxY - ry;
    int32_t s = roundedBoxScale();

    int32_t y1 = body.minY + ry, y2 = body.maxY - ry;
    if (y1 <= y2) {
        if (frameColour) {
            drawStraightLine(canvas, body.minX, y1, body.minX, y2, *frameColour);
            drawStraightLine(canvas, body.maxX - 1, y1, body.maxX - 1, y2, *frameColour);
        }
        if (leftEdge)
            drawStraightLine(canvas, body.minX - 1, y1 - 2 * s, body.minX - 1, y2 + 2 * s, edgeColour);
        if (rightEdge)
            drawStraightLine(canvas, body.maxX, y1 - 2 * s, body.maxX, y2 + 2 * s, edgeColour);
    }

    // One outline step of a corner: a span from the new column to the previous one, or a
    // pixel, and the edge line one pixel further out.
    auto outline = [&](int32_t from, int32_t to, bool asSpan, int32_t row, int32_t edgeFrom, int32_t edgeTo,
                       int32_t edgeRow, int32_t column, int32_t edgeColumn, bool withEdge) {
        if (asSpan) {
            if (frameColour)
                canvas.fillSpan(from, to, row, frame);
            if (withEdge)
                canvas.fillSpan(edgeFrom, edgeTo, edgeRow, edge);
        } else {
            if (frameColour)
                canvas.setPixel(column, row, frame);
            if (withEdge)
                canvas.setPixel(edgeColumn, edgeRow, edge);
        }
    };

    int32_t pTL = xL, pBL = xL, pTR = xR, pBR = xR;
    int64_t rx2 = int64_t(rx) * rx, ry2 = int64_t(ry) * ry;
    int32_t y = ry;
    for (int32_t i = 0; i <= rx; ++i) {
        // The ellipse equation multiplied out, which keeps it in whole numbers. With rx 2 and ry
        // 5, column 1 at y 5 gives 25 + 100 - 100, so y drops to 4 and row 0 is painted; at y 4
        // the sum is negative and the walk moves on to column 2, where y runs down to 0.
        while (y >= 0 && int64_t(i) * i * ry2 + int64_t(y) * y * rx2 - rx2 * ry2 > 0) {
            --y;
            int32_t t = yT - y, b = yB + y;
            // A corner whose bit is clear uses the body's own side as its column, so its first
            // step frames the row right to the end and the later ones go straight down.
            int32_t cTL = (corners & 1) ? xL - i : body.minX;
            int32_t cTR = (corners & 2) ? xR + i : body.maxX - 1;
            int32_t cBL = (corners & 8) ? xL - i : body.minX;
            int32_t cBR = (corners & 4) ? xR + i : body.maxX - 1;
            // In the last column the curve has reached the side, so nothing is left outside it.
            if (i < rx) {
                if ((corners & 1) && cTL > body.minX)
                    canvas.fillSpan(body.minX, cTL - 1, t, outside);
                if ((corners & 2) && cTR < body.maxX - 1)
                    canvas.fillSpan(cTR + 1, body.maxX - 1, t, outside);
                if ((corners & 8) && cBL > body.minX)
                    canvas.fillSpan(body.minX, cBL - 1, b, outside);
                if ((corners & 4) && cBR < body.maxX - 1)
                    canvas.fillSpan(cBR + 1, body.maxX - 1, b, outside);
            }
            // Each span ends just before the previous step's column, which closes the gap when the
            // curve moves several columns within one row. When the column has not moved the range
            // is empty, and the single pixel continues the line downwards. Edge pixels at a corner
            // need both adjoining edges.
            outline(cTL, pTL - 1, cTL < pTL - 1, t, cTL - 1, pTL - 2, t - 1, cTL, cTL - 1, topEdge && leftEdge);
            outline(pTR + 1, cTR, pTR + 1 < cTR, t, pTR + 2, cTR + 1, t - 1, cTR, cTR + 1, topEdge && rightEdge);
            outline(cBL, pBL - 1, cBL < pBL - 1, b, cBL - 1, pBL - 2, b + 1, cBL, cBL - 1, bottomEdge && leftEdge);
            outline(pBR + 1, cBR, pBR + 1 < cBR, b, pBR + 2, cBR + 1, b + 1, cBR, cBR + 1, bottomEdge && rightEdge);
            pTL = cTL;
            pTR = cTR;
            pBL = cBL;
            pBR = cBR;
        }
    }

    // A radius of half the width or more leaves no straight run between the curves.
    if (xL <= xR) {
        if (frameColour) {
            canvas.fillSpan(xL, xR, body.minY, frame);
            canvas.fillSpan(xL, xR, body.maxY - 1, frame);
        }
        if (topEdge)
            canvas.fillSpan(xL, xR, body.minY - 1, edge);
        if (bottomEdge)
            canvas.fillSpan(xL, xR, body.maxY, edge);
    }
}

bool clipRoundedBox(const os::Canvas& canvas, gfx::Rect& rect, uint8_t& corners, int32_t radius)
{
    gfx::Rect visible;
    if (!gfx::Rect::intersect(visible, rect, canvas.clipRect()))
        return false;
    int32_t screenWidth = 0, screenHeight = 0;
    os::Screen::metrics(&screenWidth, &screenHeight, nullptr);
    int64_t width = int64_t(rect.maxX) - rect.minX, height = int64_t(rect.maxY) - rect.minY;
    if (width <= screenWidth && height <= screenHeight)
        return true;
    int64_t r = radius >= 0 ? radius : defaultCornerRadius(ImageSize{int32_t(width), int32_t(height)});
    // A pair of corners (3 top, 12 bottom, 9 left, 6 right) stays only while less than a radius is
    // cut off its side, and that side then returns to its true place so that the curve does not
    // shift. Later tests see the bits already cleared. With radius 10, a box from y -1000 to 2000
    // in a clip from 0 to 1000 loses the top pair, then the bottom pair, and has none left.
    if ((corners & 3) && visible.minY - int64_t(rect.minY) < r)
        visible.minY = rect.minY;
    else
        corners &= ~3;
    if ((corners & 12) && int64_t(rect.maxY) - visible.maxY < r)
        visible.maxY = rect.maxY;
    else
        corners &= ~12;
    if ((corners & 9) && visible.minX - int64_t(rect.minX) < r)
        visible.minX = rect.minX;
    else
        corners &= ~9;
    if ((corners & 6) && int64_t(rect.maxX) - visible.maxX < r)
        visible.maxX = rect.maxX;
    else
        corners &= ~6;
    // drawRoundedBox limits the radius to half the height, so a thin visible part would shrink the
    // curve. With r 10 and only y 0..5 visible at the top of a tall box, the range grows to 0..35
    // and the radius stays 10 instead of falling to 2.
    int64_t reach = 3 * r;
    if (int64_t(visible.maxY) - visible.minY < reach) {
        visible.minY = int32_t(std::max<int64_t>(rect.minY, visible.minY - reach));
        visible.maxY = int32_t(std::min<int64_t>(rect.maxY, visible.maxY + reach));
    }
    if (int64_t(visible.maxX) - visible.minX < reach) {
        visible.minX = int32_t(std::max<int64_t>(rect.minX, visible.minX - reach));
        visible.maxX = int32_t(std::min<int64_t>(rect.maxX, visible.maxX + reach));
    }
    rect = visible;
    return rect.maxX > rect.minX && rect.maxY > rect.minY;
}

void drawRoundedBox(ImageCache& cache, os::Canvas& canvas, gfx::Rect rect, const uint32_t& fillColour,
                    const uint32_t& outsideColour, uint8_t useSourceAlpha, const uint32_t& frameColour,
                    uint8_t framed, int32_t radius, uint8_t corners)
{
    // Settled on the whole rectangle before clipping shrinks it; otherwise the radius would depend
    // on how much of the box shows.
    if (radius < 0) {
        ImageSize size{int32_t(std::min<int64_t>(int64_t(rect.maxX) - rect.minX, INT32_MAX)),
                       int32_t(std::min<int64_t>(int64_t(rect.maxY) - rect.minY, INT32_MAX))};
        radius = defaultCornerRadius(size);
    }
    if (!clipRoundedBox(canvas, rect, corners, radius))
        return;
    bool drawFrame = framed && frameColour != fillColour;
    if (corners == 0) {
        canvas.fillRect(rect, fillColour);
        if (drawFrame)
            canvas.drawFrame(rect, frameColour, 1);
        return;
    }
    int32_t r = int32_t(std::min<int64_t>(radius, (int64_t(rect.maxY) - rect.minY) / 2));
    // The straight frame lines are stored unblended over the fill, which suits an opaque frame
    // only; a translucent one becomes part of a picture of the whole box.
    if (!framed || (frameColour >> 24) == 255) {
        // The centre takes the full height and the side strips only the rows between the corners,
        // so that a translucent fill is not blended twice. A 100 x 40 box with r 10 has its centre
        // at x 10..90 and its strips at y 10..30.
        canvas.fillRectAlpha(gfx::Rect{rect.minX + r, rect.minY, rect.maxX - r, rect.maxY}, fillColour);
        if (drawFrame) {
            drawStraightLine(canvas, rect.minX + r, rect.minY, rect.maxX - r - 1, rect.minY, frameColour);
            drawStraightLine(canvas, rect.minX + r, rect.maxY - 1, rect.maxX - r - 1, rect.maxY - 1,
                                      frameColour);
        }
        canvas.fillRectAlpha(gfx::Rect{rect.minX, rect.minY + r, rect.minX + r, rect.maxY - r}, fillColour);
        if (drawFrame)
            drawStraightLine(canvas, rect.minX, rect.minY + r, rect.minX, rect.maxY - r - 1, frameColour);
        canvas.fillRectAlpha(gfx::Rect{rect.maxX - r, rect.minY + r, rect.maxX, rect.maxY - r}, fillColour);
        if (drawFrame)
            drawStraightLine(canvas, rect.maxX - 1, rect.minY + r, rect.maxX - 1, rect.maxY - r - 1,
                                      frameColour);
        int32_t side = int32_t(std::min<int64_t>(2 * int64_t(r), INT32_MAX));
        // The key holds r but not the size of the box, so boxes of different sizes with the same
        // colours and corners share one picture.
        ImageKey key = cornerKey(side, side, fillColour, outsideColour, frameColour, framed, r, corners);
        struct Quarter {
            gfx::Point source;
            gfx::Rect target;
        };
        const Quarter quarters[] = {
            {{0, 0}, {rect.minX, rect.minY, rect.minX + r, rect.minY + r}},
            {{0, r}, {rect.minX, rect.maxY - r, rect.minX + r, rect.maxY}},
            {{r, 0}, {rect.maxX - r, rect.minY, rect.maxX, rect.minY + r}},
            {{r, r}, {rect.maxX - r, rect.maxY - r, rect.maxX, rect.maxY}},
        };
        for (const Quarter& quarter : quarters) {
            ImageRef picture = cache.get(key);
            if (picture)
                picture->canvas.bitmap().drawRectTo(canvas, quarter.target, quarter.source, 255, useSourceAlpha != 0);
        }
        return;
    }
    auto side = [](int32_t from, int32_t to) { return int32_t(std::min<int64_t>(int64_t(to) - from, INT32_MAX)); };
    // This key carries the full size, so each different size needs a picture of its own.
    ImageKey key = cornerKey(side(rect.minX, rect.maxX), side(rect.minY, rect.maxY), fillColour, outsideColour, frameColour,
                             framed, r, corners);
    if (ImageRef picture = cache.get(key))
        picture->canvas.bitmap().drawTo(canvas, gfx::Point{rect.minX, rect.minY}, 255, useSourceAlpha != 0);
}
