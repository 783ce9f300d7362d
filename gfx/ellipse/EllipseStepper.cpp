/*
 * Walks an ellipse quadrant by updating differences: err holds the curve value, dX and dY its
 * change for the next column and row. Call init, then stepPixel or stepRun until false, stepRow
 * until false, and last stepAxis.
 */
#include "gfx/ellipse/EllipseStepper.h"

namespace gfx {

void EllipseStepper::init(int32_t x0, int32_t y0, int32_t w, int32_t h)
{
    a = w / 2;
    b = h / 2;
    a2x2 = 2 * a * a;
    b2x2 = 2 * b * b;
    x = 0;
    y = b;
    // dX is F(x + 1, y) - F(x, y) = b²(2x + 1) and dY is F(x, y - 1) - F(x, y) = a²(1 - 2y), here
    // at x = 0, y = b.
    dX = b2x2 / 2;
    dY = a2x2 / 2 - a2x2 * b;
    err = 0;
    px = 0;
    py = a2x2 * b;
    cxL = int32_t(x0 + a);
    cxR = int32_t(x0 + a + (w & 1));
    cyT = int32_t(y0 + b);
    cyB = int32_t(y0 + b + (h & 1));
    writeOutputs();
}

void EllipseStepper::writeOutputs()
{
    left = int32_t(cxL - x);
    right = int32_t(cxR + x);
    top = int32_t(cyT - y);
    bottom = int32_t(cyB + y);
}

void EllipseStepper::advanceColumn()
{
    err += dX;
    x += 1;
    px += b2x2;
    dX += b2x2;
}

// Of the rows y and y - 1 the one whose F is nearer zero wins; a tie keeps the row.
bool EllipseStepper::moveDownIfNearer()
{
    if (dY + 2 * err <= 0)
        return false;
    err += dY;
    dY += a2x2;
    y -= 1;
    py -= a2x2;
    return true;
}

bool EllipseStepper::stepPixel()
{
    if (px >= py)
        return false;
    advanceColumn();
    moveDownIfNearer();
    writeOutputs();
    return true;
}

bool EllipseStepper::stepRun()
{
    while (px < py) {
        advanceColumn();
        if (moveDownIfNearer()) {
            // The walk already stands on the next row, so the outputs step back one column and one
            // row; coverage would describe the new point.
            left = int32_t(cxL - x + 1);
            right = int32_t(cxR + x - 1);
            top = int32_t(cyT - (y + 1));
            bottom = int32_t(cyB + (y + 1));
            return true;
        }
    }
    writeOutputs();
    return false;
}

bool EllipseStepper::stepRow()
{
    if (y < 1)
        return false;
    // px and py are no longer updated, so coverage stays on its column formula.
    err += dY;
    // Of the columns x and x + 1 on the next row the one whose F is nearer zero wins.
    if (dX + 2 * err < 0) {
        err += dX;
        dX += b2x2;
        x += 1;
    }
    y -= 1;
    dY += a2x2;
    writeOutputs();
    return true;
}

bool EllipseStepper::stepAxis()
{
    if (y != 0 || x >= a)
        return false;
    err += dX;
    dX += b2x2;
    x += 1;
    writeOutputs();
    return true;
}

int32_t EllipseStepper::coverage() const
{
    // For a large err the product could pass 64 bits, so the divisor is scaled down instead,
    // unless that makes it zero.
    const bool small = err >= -0x7FFFFF && err <= 0x7FFFFF;
    if (px < py) {
        int64_t d = dY - a2x2;  // -a²(2y + 1)
        if (small || d / 256 == 0)
            return int32_t(127 + (err * 256) / d);
        return int32_t(127 + err / (d / 256));
    }
    if (small || dX / 128 == 0)
        return int32_t(126 - (err * 128) / dX);
    return int32_t(126 - err / (dX / 128));
}

}
