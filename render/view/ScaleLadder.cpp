/*
 * Turns a scale level into a pixel length with its matching ground length, a resolution code, a
 * scale-bar label and a tilt. The answers come from two constant tables, one row per level and one
 * per tilt angle; ground lengths are converted to map units once, on first use. The logical-pixel
 * factor is the only state that changes: setLogPixel stores it, and later pixel lengths scale with
 * it while ground lengths do not. The last level 28 and the unit switches after levels 8 and 11
 * are repeated in the functions, so the rows cannot be changed alone.
 */
#include "render/view/ScaleLadder.h"

#include "os/core/String.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"

#include <algorithm>
#include <cmath>

namespace {

// pixelField pixels cover the ground length in the row, while the labels state what 40 pixels
// cover. Level 12 pairs 400 pixels with 12000 m, so 40 pixels cover 1200 m and the label is 1.2,
// shown in km.
struct LadderRow {
    int32_t code;
    int32_t pixelField;
    float metres;
    float nautical;  // feet up to level 8, nautical miles from level 9
    float statute;   // feet up to level 8, statute miles from level 9
    float metricLabel;
    float imperialLabel;
};

const LadderRow ladderRows[scaleLevelCount] = {
    {29, 40000, 5000, 20000, 20000, 5, 20},
    {28, 40000, 8000, 30000, 30000, 8, 30},
    {27, 40000, 12000, 50000, 50000, 12, 50},
    {27, 40000, 20000, 80000, 80000, 20, 80},
    {26, 40000, 30000, 120000, 120000, 30, 120},
    {25, 40000, 50000, 200000, 200000, 50, 200},
    {25, 40000, 80000, 300000, 300000, 80, 300},
    {24, 4000, 12000, 50000, 50000, 120, 500},
    {23, 4000, 20000, 80000, 80000, 200, 800},
    {23, 4000, 30000, 20, 20, 300, 0.2f},
    {22, 4000, 50000, 30, 30, 500, 0.3f},
    {21, 4000, 80000, 50, 50, 800, 0.5f},
    {21, 400, 12000, 7, 7, 1.2f, 0.7f},
    {20, 400, 20000, 10, 10, 2, 1},
    {19, 400, 30000, 15, 15, 3, 1.5f},
    {18, 400, 50000, 25, 25, 5, 2.5f},
    {18, 400, 80000, 40, 40, 8, 4},
    {17, 40, 12000, 7, 7, 12, 7},
    {16, 40, 20000, 10, 10, 20, 10},
    {16, 40, 30000, 15, 15, 30, 15},
    {15, 40, 50000, 25, 25, 50, 25},
    {14, 40, 80000, 40, 40, 80, 40},
    {14, 40, 120000, 70, 70, 120, 70},
    {13, 40, 200000, 100, 100, 200, 100},
    {12, 40, 300000, 150, 150, 300, 150},
    {12, 40, 500000, 250, 250, 500, 250},
    {11, 40, 800000, 400, 400, 800, 400},
    {11, 40, 1200000, 700, 700, 1200, 700},
    {11, 40, 2000000, 1000, 1000, 2000, 1000},
};

// The ground lengths in map units, per unit system.
struct LadderUnits {
    int32_t units[3][scaleLevelCount];

    LadderUnits()
    {
        for (int32_t level = 0; level < scaleLevelCount; ++level) {
            const LadderRow& row = ladderRows[level];
            bool inFeet = level <= 8;
            units[metricUnits][level] = int32_t(row.metres / metresPerMapUnit);
            units[nauticalUnits][level] = int32_t(row.nautical / (inFeet ? feetPerMapUnit : nauticalMilesPerMapUnit));
            units[statuteUnits][level] = int32_t(row.statute / (inFeet ? feetPerMapUnit : milesPerMapUnit));
        }
    }
};

const LadderUnits& ladderUnits()
{
    static const LadderUnits table;
    return table;
}

struct TiltRow {
    int32_t angle;
    int32_t levelLimit;
};

// Angles and level limits both fall from row to row; tiltRowFor relies on this order.
const TiltRow tiltRows[tiltRowCount] = {{90, 28}, {65, 9}, {50, 8}, {40, 7}, {33, 6}, {28, 5}, {25, 4}};

int32_t currentLogPixel = 1;

int32_t clampedLevel(int32_t level)
{
    return level < 0 ? 0 : level > 28 ? 28 : level;
}

int32_t unitSystemIndex(int32_t unitSystem)
{
    return unitSystem == nauticalUnits || unitSystem == statuteUnits ? unitSystem : metricUnits;
}

os::Char* writeDecimal(os::Char* out, int32_t value)
{
    char digits[12];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest int32_t value from overflowing.
    uint32_t v = value < 0 ? uint32_t(0) - uint32_t(value) : uint32_t(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *out++ = u'-';
    while (n)
        *out++ = os::Char(digits[--n]);
    return out;
}

}  // namespace

uint32_t maxScaleLevel()
{
    return 28;
}

void ladderScale(int32_t& level, int32_t& pixels, int32_t& units, int32_t unitSystem)
{
    // The unsigned comparison also catches negative levels, so -1 becomes 28 here, whereas
    // clampedLevel makes it 0.
    if (uint32_t(level) >= uint32_t(scaleLevelCount))
        level = 28;
    // Pixels and units are both divided by 8, which keeps their ratio: at factor 1, level 17 gives
    // 5 pixels for 1500 m.
    pixels = ladderRows[level].pixelField * currentLogPixel / 8;
    units = ladderUnits().units[unitSystemIndex(unitSystem)][level] / 8;
}

int32_t scaleValueOfLevel(int32_t level)
{
    return ladderRows[clampedLevel(level)].code;
}

int32_t scaleLevelForScale(int32_t code)
{
    // Neighbouring levels can share a code, so scanning down returns the coarsest: level 2 has
    // code 27, which maps back to level 3.
    for (int32_t level = 28; level >= 1; --level) {
        if (ladderRows[level].code == code)
            return level;
    }
    return code < 11 ? 28 : 0;
}

void formatScaleNumber(os::Char* buffer, float value)
{
    int32_t whole = int32_t(value);
    os::Char* out = writeDecimal(buffer, whole);
    if (float(whole) != value) {
        *out++ = u'.';
        // The decimal is cut, not rounded: 2.57 gives 2.5.
        int32_t digit = int32_t(std::floor((value - float(whole)) * 10.0f));
        out = writeDecimal(out, digit < 0 ? -digit : digit);
    }
    *out = 0;
}

void scaleBarText(int32_t level, int32_t unitSystem, os::Char* buffer, bool noSpace)
{
    const LadderRow& row = ladderRows[clampedLevel(level)];
    int32_t system = unitSystemIndex(unitSystem);
    const os::Char* unit;
    if (system == metricUnits)
        unit = level > 11 ? u"km" : u"m";
    else if (system == nauticalUnits)
        unit = level > 8 ? u"nm" : u"ft";
    else
        unit = level > 8 ? u"mi" : u"ft";
    os::Char number[24];
    formatScaleNumber(number, system == metricUnits ? row.metricLabel : row.imperialLabel);
    os::String unitText = os::Translator::instance().translate(unit);
    int32_t n = 0;
    // Each write leaves one unit for the terminator, so a long translation is cut off.
    for (const os::Char* c = number; *c && n < scaleBarTextSize - 1; ++c)
        buffer[n++] = *c;
    if (!noSpace && n < scaleBarTextSize - 1)
        buffer[n++] = u' ';
    const os::Char* text = unitText.c_str();
    for (uint32_t i = 0; i < unitText.length() && n < scaleBarTextSize - 1; ++i)
        buffer[n++] = text[i];
    buffer[n] = 0;
}

int32_t logPixel()
{
    return currentLogPixel;
}

void setLogPixel(int32_t factor)
{
    currentLogPixel = factor < 1 ? 1 : factor;
}

int32_t scaledPixels40()
{
    return 40 * currentLogPixel;
}

int32_t topDownTilt() { return 90; }
int32_t tiltRangeHigh() { return 65; }
int32_t tiltRangeLow() { return 25; }

int32_t tiltRowAngle(int32_t row)
{
    return tiltRows[row < 0 ? 0 : row >= tiltRowCount ? tiltRowCount - 1 : row].angle;
}

int32_t tiltRowLevelLimit(int32_t row)
{
    return tiltRows[row < 0 ? 0 : row >= tiltRowCount ? tiltRowCount - 1 : row].levelLimit;
}

// Picks the row with the nearest angle, a tie going to the steeper one: 45 lies 5 from both 50 and
// 40 and takes 50.
int32_t tiltRowFor(int32_t tilt, int32_t level)
{
    int32_t row;
    if (tilt >= 90) {
        row = 0;
    } else if (tilt < 26) {
        row = 6;
    } else {
        row = 6;
        for (int32_t r = 1; r < tiltRowCount; ++r) {
            if (tiltRows[r].angle == tilt) {
                row = r;
                break;
            }
            if (tiltRows[r].angle < tilt) {
                int32_t below = tilt - tiltRows[r].angle;
                int32_t above = tiltRows[r - 1].angle - tilt;
                row = below < above ? r : r - 1;
                break;
            }
        }
    }
    // Moves to steeper rows until one allows the level. Tilt 30 starts at the 28 degree row; at
    // level 8 it climbs to the 50 degree row, whose limit is 8.
    while (row > 0 && tiltRows[row].levelLimit < level)
        --row;
    return row;
}

// A tilt steeper than its row's angle is kept. For tilt 30, level 8 and f -0.5, the ends are 50
// and 40 (level 7), giving 45.
float tiltAtZoom(int32_t tilt, int32_t level, float f)
{
    int32_t a = std::max(tilt, tiltRowAngle(tiltRowFor(tilt, level)));
    int32_t b = std::max(tilt, tiltRowAngle(tiltRowFor(tilt, f >= 0 ? level + 1 : level - 1)));
    return float(b - a) * std::fabs(f) + float(a);
}
