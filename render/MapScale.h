#pragma once

#include "render/view/MapUnits.h"
#include "render/view/ScaleLadder.h"

#include <cstdint>

// The projection scheme other subsystems ask about: 4, the 29-level ladder, flat below
// level 21 and a globe from there. Nothing sets another value.
extern int32_t projectionMode;

// Whether the level is above the automatic-zoom limit of the ladder.
bool isBeyondAutoZoomRange(uint32_t levelIndex);
