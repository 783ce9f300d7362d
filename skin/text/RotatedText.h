#pragma once

#include <cstdint>
#include <memory>

// A segment from (x0, y0) to (x1, y1).
struct LineSegment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

// The segment from the same start whose vector (dx, dy) becomes
// (floor(dx cos + dy sin + 0.5), floor(dy cos - dx sin + 0.5)).
LineSegment rotateSegment(const LineSegment& segment, float sin, float cos);

// The direction of a segment in whole degrees, -180 to 180; up on the screen is +90.
int32_t lineAngle(int32_t dy, int32_t dx);

// The rotation step (8 degrees each, 0 to 21) that draws a direction, and whether the
// image is drawn turned by 180 degrees. Angles beyond -180..180 are taken modulo 360.
uint32_t rotationStep(int32_t angle, bool& flip);

// Turns an 8-bit bitmap of width x height about the pen, which lies at (-left, -top) in
// its pixels, by bilinear resampling; the result is trimmed to its non-zero pixels and
// left and top follow it. A bitmap with no pixels is left alone.
void rotateCoverage(std::unique_ptr<uint8_t[]>& pixels, int32_t& width, int32_t& height, float sin, float cos,
                    int32_t& left, int32_t& top);
