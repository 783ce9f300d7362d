#pragma once

#include "ui/StaticText.h"

#include <cstdint>

// The eight compass points, index i naming i x 45 degrees clockwise from north, in
// English; they are translated when shown (StaticText::translate).
inline constexpr uint32_t compassPointCount = 8;
extern const StaticText cardinalDirectionShortNames[compassPointCount];
extern const StaticText cardinalDirectionNames[compassPointCount];

// The compass point an azimuth in degrees is shown as: floor((a + 22.5) / 45) modulo 8,
// in 0..7 for negative azimuths too.
uint32_t compassPointIndex(double azimuth);
