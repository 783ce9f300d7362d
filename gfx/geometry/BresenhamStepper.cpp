#include "gfx/geometry/BresenhamStepper.h"

#include <cstdlib>

namespace gfx {

void BresenhamStepper::init(int32_t dx, int32_t dy, int32_t* x, int32_t* y)
{
    int32_t stepX = dx < 0 ? -1 : 1;
    int32_t stepY = dy < 0 ? -1 : 1;
    // Magnitudes in 64 bits: the doubled increments of a line across the whole 32-bit range
    // would overflow; such lines are clipped by their callers first.
    int64_t ax = std::llabs(int64_t(dx)), ay = std::llabs(int64_t(dy));
    int64_t minorDelta;
    if (ax >= ay) {
        major = x, minor = y, majorStep = stepX, minorStep = stepY;
        count = int32_t(ax), minorDelta = ay;
    } else {
        major = y, minor = x, majorStep = stepY, minorStep = stepX;
        count = int32_t(ay), minorDelta = ax;
    }
    error = int32_t(2 * minorDelta - count);
    incStraight = int32_t(2 * minorDelta);
    incDiagonal = int32_t(2 * (minorDelta - count));
}

}
