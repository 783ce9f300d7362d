#include "gfx/geometry/BresenhamStepper.h"

#include "gfx/shapes/PolylineGeometry.h"
#include "os/core/FastMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace gfx {

// The error stays in [incDiagonal, incStraight) from init on, and a step is diagonal exactly
// when it is not negative. So after n steps from error e the diagonal steps number
// floor((e + n * incStraight - incDiagonal) / (incStraight - incDiagonal)): the one count of
// diagonals that brings the error back into that range.
void BresenhamStepper::advance(int64_t n)
{
    n = std::min<int64_t>(n, count);
    if (n <= 0)
        return;
    const int64_t period = int64_t(incStraight) - incDiagonal;
    const int64_t travelled = int64_t(error) + n * incStraight;
    const int64_t diagonals = (travelled - incDiagonal) / period;
    *major += int32_t(n * majorStep);
    *minor += int32_t(diagonals * minorStep);
    error = int32_t(travelled - diagonals * period);
    count -= int32_t(n);
}

int64_t BresenhamStepper::stepsToMinorMoves(int64_t rows) const
{
    if (rows <= 0 || incStraight <= 0)
        return rows <= 0 ? 0 : count;
    // The least n with e + n * incStraight - incDiagonal >= rows * period.
    const int64_t period = int64_t(incStraight) - incDiagonal;
    const int64_t need = rows * period + incDiagonal - error;
    const int64_t n = need <= 0 ? 1 : (need + incStraight - 1) / incStraight;
    return std::min<int64_t>(n, count);
}

float segmentLength(const Segment& segment)
{
    const int64_t dx = int64_t(segment.x0) - segment.x1;
    const int64_t dy = int64_t(segment.y0) - segment.y1;
    if (std::max(std::llabs(dx), std::llabs(dy)) <= smallVectorLimit)
        return smallVectorLength(int32_t(dx), int32_t(dy));
    // Extents past 32 bits overflow the sum as surely as its own wrap does: no length.
    if (dx != int32_t(dx) || dy != int32_t(dy))
        return 0.0f;
    // The 32-bit sum as the length was always taken; a negative one means no length.
    const int32_t squared = int32_t(uint32_t(dx) * uint32_t(dx) + uint32_t(dy) * uint32_t(dy));
    if (squared < 0)
        return 0.0f;
    return float(os::isqrt(uint32_t(squared)));
}

Point pointAlongSegment(const Segment& segment, float distance)
{
    const float length = segmentLength(segment);
    // A segment without length has only its start.
    if (length <= 0.0f)
        return Point{segment.x0, segment.y0};
    const float factor = distance / length;
    const int64_t dx = int64_t(segment.x1) - segment.x0, dy = int64_t(segment.y1) - segment.y0;
    int64_t sx, sy;
    if (dx == int32_t(dx) && dy == int32_t(dy)) {
        Point scaled;
        scalePointRounded(Point{int32_t(dx), int32_t(dy)}, scaled, factor);
        sx = scaled.x, sy = scaled.y;
    } else {
        // Extents past the 32-bit range are scaled in doubles.
        auto scale = [factor](int64_t v) { return int64_t(std::clamp(std::floor(double(v) * factor + 0.5), -4e18, 4e18)); };
        sx = scale(dx);
        sy = scale(dy);
    }
    auto clamped = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return Point{clamped(segment.x0 + sx), clamped(segment.y0 + sy)};
}

bool walkSegmentUntil(void* owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                      const Rect& screen, SegmentPixelTest test, int32_t& foundX, int32_t& foundY)
{
    int32_t x = x0, y = y0;
    if (test(owner, x, y, width, height, screen)) {
        foundX = x, foundY = y;
        return true;
    }
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    // Walks longer than the 32-bit range are not stepped; callers clip to their screen.
    if (dx != int32_t(dx) || dy != int32_t(dy))
        return false;
    BresenhamStepper stepper;
    stepper.init(int32_t(dx), int32_t(dy), &x, &y);
    while (stepper.step()) {
        if (test(owner, x, y, width, height, screen)) {
            foundX = x, foundY = y;
            return true;
        }
    }
    return false;
}

}
