#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

class EnumSetting;
class MapView;
class StringSetting;

namespace os {
class Canvas;
}

// The needle of the bearing field: a rhombus at (x, y), half width w and half length l,
// turned clockwise on the screen by the angle in degrees, its blue half on the left of the
// tip and its red half on the right, laid on the ground of a tilted view. A NaN or infinite
// angle draws nothing.
void drawDirectionNeedle(os::Canvas& canvas, int32_t x, int32_t y, int32_t halfWidth, int32_t halfLength, float angle,
                         const MapView* view);

// The needle's two triangles before they are moved to (x, y): tip, opposite tip, and the
// blue (a) and red (b) side points. False for an angle that is no number.
bool directionNeedleTriangles(int32_t halfWidth, int32_t halfLength, float angle, gfx::Point a[3], gfx::Point b[3]);

// Moves offsets from (x, y) onto the screen: with a tilted view they are first laid on its
// ground about its centre pixel; then each is translated by (x, y).
void transformScreenPoints(int32_t x, int32_t y, gfx::Point* points, int32_t count, const MapView* view);

// One group of trip-computer counters, in memory and in the settings that keep them.
struct TripCounters {
    uint32_t* value = nullptr;  // two words
    uint32_t* words[3] = {nullptr, nullptr, nullptr};
    EnumSetting* enumSetting = nullptr;
    StringSetting* texts[3] = {nullptr, nullptr, nullptr};
};

// Zeroes the group: the two-word value, the enum setting, then each word with its text
// setting, which reads "0".
void resetTripCounters(const TripCounters& trip);
