#pragma once

#include "gfx/Canvas.h"

#include <cstdint>

namespace gfx {

// The dashed one-pixel polylines of fill modes 1 and 2: pixel k of the line is drawn when
// bit k (mod period) of bits is set, and never where the first mask is set. The pattern
// replaces the canvas's bits and period and restarts its phase; the phase runs on across
// segments, also over those the clip hides. Anti-aliased when smooth lines are on.
void drawPatternPolylineMasked32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period);
void drawPatternPolylineMasked565(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                  uint32_t bits, uint32_t period);
void drawPatternPolylineMasked555(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                  uint32_t bits, uint32_t period);

// The same lines of fill mode 0, plain stores.
void drawPatternPolylinePlain32(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                uint32_t bits, uint32_t period);
void drawPatternPolylinePlain565(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period);
void drawPatternPolylinePlain555(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                                 uint32_t bits, uint32_t period);
// By the canvas's fill mode: 0 plain, 1 and 2 masked, others nothing.
void drawPatternPolylineByMode(os::Canvas& canvas, const Point* points, int32_t count, uint32_t colour,
                               uint32_t bits, uint32_t period);

}  // namespace gfx
