#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"

#include <cstdint>
#include <cstdlib>

namespace gfx {

// Integer line stepper over two caller-owned coordinates. Visiting the start and then
// stepping while step() is true visits every pixel of the line, both ends included; a tie
// of |dx| and |dy| keeps x as the major axis.
struct BresenhamStepper {
    int32_t* major = nullptr;
    int32_t* minor = nullptr;
    int32_t count = 0;
    int32_t majorStep = 1;
    int32_t minorStep = 1;
    int32_t error = 0;
    int32_t incStraight = 0;
    int32_t incDiagonal = 0;

    // Defined in this header: the polygon fill starts a stepper for every edge, and most
    // edges are a few pixels long.
    void init(int32_t dx, int32_t dy, int32_t* x, int32_t* y);
    // Takes n steps (at most the remaining count) at once, leaving the coordinates and the
    // error as n calls of step() would.
    void advance(int64_t n);
    // The number of steps after which the minor coordinate has moved by rows (> 0); the
    // remaining count when it never does.
    int64_t stepsToMinorMoves(int64_t rows) const;
    bool step()
    {
        if (count == 0)
            return false;
        if (error >= 0) {
            *minor += minorStep;
            error += incDiagonal;
        } else {
            error += incStraight;
        }
        *major += majorStep;
        --count;
        return true;
    }
};

inline void BresenhamStepper::init(int32_t dx, int32_t dy, int32_t* x, int32_t* y)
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

// A segment from (x0, y0) to (x1, y1).
struct Segment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// The length of the segment: from the small-length table while both extents are at most
// 50, else the integer square root of the squared length (0 when that sum overflows).
float segmentLength(const Segment& segment);
// The point at the distance from (x0, y0) towards (x1, y1), rounded to whole units. The
// segment must not have zero length.
Point pointAlongSegment(const Segment& segment, float distance);

// Asked at every pixel of a walk: true ends the walk there.
using SegmentPixelTest = bool (*)(void* owner, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const Rect& screen);
// Walks the pixels from (x0, y0) to (x1, y1), both ends included, until the test holds;
// true with that pixel in foundX/foundY, which stay untouched otherwise. A segment whose
// extents pass the 32-bit range is not walked.
bool walkSegmentUntil(void* owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                      const Rect& screen, SegmentPixelTest test, int32_t& foundX, int32_t& foundY);

// The octant walk of a circle: started at x = -1, y = r, d = -r, dxInc = -1, dyInc = -2r
// and called before each point; false once x passes y. d tracks x^2 + y^2 - r^2.
struct MidpointCircleStepper {
    int32_t* x = nullptr;
    int32_t* y = nullptr;
    int32_t d = 0;
    int32_t dxInc = 0;
    int32_t dyInc = 0;

    // Starts the walk of the circle of the diameter over the caller's coordinates: x = -1,
    // y = diameter / 2, so that the first step yields (0, diameter / 2). An odd diameter
    // walks the circle of its even part with the decision of the odd one.
    void init(int32_t diameter, int32_t* xOut, int32_t* yOut)
    {
        x = xOut;
        y = yOut;
        dxInc = -1;
        dyInc = -(diameter & ~1);
        d = -diameter / 2;
        *x = -1;
        *y = diameter / 2;
    }

    bool step()
    {
        if (d >= 0) {
            *y -= 1;
            dyInc += 2;
            d += dyInc;
        }
        *x += 1;
        dxInc += 2;
        d += dxInc;
        return *x <= *y;
    }
};

}
