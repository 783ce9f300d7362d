/*
 * Turns jam codes into speed factors and levels, and a ratio into a level by searching the codes
 * upward.
 */
#include "services/cache/JamThresholds.h"

namespace cache {

uint32_t JamThresholds::factor(uint8_t code)
{
    if (code == 0)
        return 1;
    if (code <= 30)
        return 4u * code;
    if (code == 31)
        return 128;
    if (code == 32)
        return 142;
    return 0;
}

uint8_t JamThresholds::level(uint8_t code) const
{
    if (code == 0)
        return 4;
    if (code <= threshold1)
        return 0;
    if (code <= threshold2)
        return 1;
    if (code <= threshold3)
        return 2;
    return 3;
}

bool JamThresholds::levelForRatio(int32_t a, int32_t b, uint8_t& result) const
{
    if (a == 0)
        return false;
    // In 64 bits, so that no ratio of two i32 overflows on the way.
    int64_t ratio = (int64_t(b) * 128 + a / 2) / a;
    // Factors rise with the code, so the first hit is the smallest: a = 3, b = 2 gives 257 / 3 =
    // 85, first reached by code 22 (88).
    for (uint8_t k = 0; k <= maxFactorCode; ++k) {
        if (ratio <= int64_t(factor(k))) {
            result = level(k);
            return true;
        }
    }
    return false;
}

}
