#pragma once

#include "os/core/Types.h"

#include <cstdint>

// The 29 scale levels of the map view (0 finest, 28 coarsest), the labels of the scale
// bar and the limits of the tilted view per level.

inline constexpr int32_t scaleLevelCount = 29;
inline constexpr int32_t tiltRowCount = 7;

uint32_t maxScaleLevel();
// The pixels and map units of the level's scale; a level outside 0..28 (compared unsigned)
// becomes 28 and is written back.
void ladderScale(int32_t& level, int32_t& pixels, int32_t& units, int32_t unitSystem);
// The resolution code the map readers choose their detail by.
int32_t scaleValueOfLevel(int32_t level);
// The highest level 1..28 with the code; 28 for an unmatched code below 11, else 0.
int32_t scaleLevelForScale(int32_t code);

// Inline: the painter asks them several times for every line it draws.
inline bool scaleLevelAbove4(int32_t level) { return level > 4; }
inline bool isCoarseScaleLevel(int32_t level) { return level > 6; }
inline bool scaleLevelAbove7(int32_t level) { return level > 7; }
inline bool scaleLevelAbove9(int32_t level) { return level > 9; }
inline bool isVeryCoarseScaleLevel(int32_t level) { return level > 11; }
inline bool scaleLevelAbove16(int32_t level) { return level > 16; }
inline bool scaleLevelAbove18(int32_t level) { return level > 18; }

// "%d" of a whole value, else "%d.%d" with the first decimal digit. buffer needs 24 units.
void formatScaleNumber(os::Char* buffer, float value);
inline constexpr int32_t scaleBarTextSize = 20;
// The level's scale-bar label with its translated unit, at most 20 units with the
// terminator.
void scaleBarText(int32_t level, int32_t unitSystem, os::Char* buffer, bool noSpace);

// The logical-pixel factor of the current style (1 when none is set).
int32_t logPixel();
void setLogPixel(int32_t factor);
int32_t scaledPixels40();

int32_t topDownTilt();
int32_t tiltRangeHigh();
int32_t tiltRangeLow();
// The angle of a row of the tilt table and the highest level that may use it.
int32_t tiltRowAngle(int32_t row);
int32_t tiltRowLevelLimit(int32_t row);
// The row 0..6 of the tilt table that a tilt uses at a level.
int32_t tiltRowFor(int32_t tilt, int32_t level);
// The tilt at a fractional zoom (f = zoom - level, negative), between the two levels' tilts.
float tiltAtZoom(int32_t tilt, int32_t level, float f);
