#include "render/painter/ConvexFills.h"

#include "gfx/Canvas.h"

namespace render {

namespace {

// Screen winding: positive area with y down is clockwise on the screen.
bool isScreenClockwise(const gfx::Point* p, int n)
{
    int64_t area = 0;
    for (int i = 0; i < n; ++i) {
        const gfx::Point& a = p[i];
        const gfx::Point& b = p[(i + 1) % n];
        area += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
    }
    return area >= 0;
}

// Reverses five points; edge i of the reversed shape is edge 3 - i of the original, the
// closing edge stays.
uint32_t reverseFive(const gfx::Point* in, gfx::Point* out, uint32_t mask)
{
    for (int i = 0; i < 5; ++i)
        out[i] = in[4 - i];
    uint32_t reversed = mask & 16u;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << (3 - i)))
            reversed |= 1u << i;
    return reversed;
}

const uint32_t fiveCorners[4] = {1, 3, 4, 0};

}  // namespace

void fillConvex5(os::Canvas& canvas, const gfx::Point* points, uint32_t colour, uint32_t mask, uint32_t outlineColour,
                 uint32_t outlineWidth)
{
    if (isScreenClockwise(points, 5)) {
        canvas.fillConvex5(points, colour, mask, outlineColour, outlineWidth);
        return;
    }
    gfx::Point reversed[5];
    const uint32_t m = reverseFive(points, reversed, mask);
    canvas.fillConvex5(reversed, colour, m, outlineColour, outlineWidth);
}

void fillConvex5Gradient(os::Canvas& canvas, const gfx::Point* points, const os::ColorGradient::TwoStop& ramp,
                         uint32_t mask, uint32_t outlineColour, uint32_t outlineWidth)
{
    canvas.fillConvex5Gradient(points, ramp, fiveCorners, mask,
                               outlineColour, outlineWidth);
}

}  // namespace render
