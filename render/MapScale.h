#pragma once

#include "render/view/MapUnits.h"
#include "render/view/ScaleLadder.h"

#include <cstdint>

// The projection scheme other subsystems ask about: 4, the 29-level ladder, flat below
// level 21 and a globe from there. Nothing sets another value.
extern int32_t projectionMode;

// Whether the level is above the automatic-zoom limit of the ladder.
bool isBeyondAutoZoomRange(uint32_t levelIndex);
// Whether the level is too coarse for a point to be moved onto a road: coarser than level 9,
// or than level 7 with the finer-stepped ladder of projection mode 2.
bool isTooCoarseForRoadSnap(int32_t level);
