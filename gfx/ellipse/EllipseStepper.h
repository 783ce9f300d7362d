#pragma once

#include <cstdint>

namespace gfx {

// Midpoint walk of one quadrant of the ellipse inscribed in the inclusive box x..x + w,
// y..y + h (w, h at most 2^20), from the top of the curve (0, b) outwards. Region 1 (the
// flat part, px < py) advances x every step, region 2 decreases y every step. err is
// always F(x, y) = b²x² + a²y² - a²b² at the current point; the arithmetic is 64-bit, so
// large semi-axes do not overflow. After every step left, right, top and bottom hold the
// four quadrant images of the current point: (left, top), (right, top), (left, bottom),
// (right, bottom). Odd sizes split the centre over two columns or rows.
struct EllipseStepper {
    int64_t a = 0, b = 0;
    int64_t a2x2 = 0, b2x2 = 0;
    int64_t x = 0, y = 0;
    int64_t dX = 0, dY = 0;
    int64_t err = 0;
    int64_t px = 0, py = 0;
    int32_t cxL = 0, cxR = 0, cyT = 0, cyB = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;

    void init(int32_t x0, int32_t y0, int32_t w, int32_t h);
    bool inFlatPart() const { return px < py; }
    // Region 1, one pixel.
    bool stepPixel();
    // Region 1 to the end of a horizontal run: true on the move to the next row, with the
    // outputs of the run's last pixel; false when region 1 ends first (outputs of the
    // current point).
    bool stepRun();
    // Region 2, one row; false from y = 0 on.
    bool stepRow();
    // After region 2: a flat ellipse's walk can reach the axis row (y = 0) short of the
    // tips (x < a); this walks the rest of that row one column at a time.
    bool stepAxis();
    // About 127 where the curve passes through the pixel centre, falling by 256 per row
    // (region 1) or 128 per column (region 2) of distance outwards; the low byte is the
    // curve pixel's alpha, its complement the inner neighbour's.
    int32_t coverage() const;

private:
    void writeOutputs();
    void advanceColumn();
    bool moveDownIfNearer();
};

}
