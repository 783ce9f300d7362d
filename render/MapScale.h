#pragma once

#include <cstdint>

// The scale ladders of the map view and the map unit conversions.

// The projection mode; 2 selects the 22-level ladder, anything else the 29-level one.
extern int32_t projectionMode;

// The index of the last level of the current ladder: 21 or 28.
uint32_t maxScaleLevel();
// Whether the level is above the automatic-zoom limit of the current ladder (13 or 18).
bool isBeyondAutoZoomRange(uint32_t levelIndex);
// The tilt of the straight-down view.
int32_t topDownTilt();
// Map units of degrees: 2^31 units per 360 degrees, rounded.
int32_t degreesToMapUnits(double degrees);
