#pragma once

#include <cstdint>

namespace cache {

// The congestion levels of a map's jam codes. A code k from 1 to 32 stands for the speed
// factor factor(k) / 128; code 0 marks a known element without jam information (level 4),
// 0xFF an element that is not present. A code up to threshold1 is level 0, up to
// threshold2 level 1, up to threshold3 level 2, and above level 3.
class JamThresholds {
public:
    static constexpr uint8_t absent = 0xFF;
    static constexpr uint32_t denominator = 128;
    static constexpr uint8_t maxFactorCode = 32;

    uint8_t threshold1 = 0;
    uint8_t threshold2 = 0;
    uint8_t threshold3 = 0;

    // F(0) = 1, F(k) = 4 k for k = 1 to 30, F(31) = 128, F(32) = 142; 0 past 32.
    static uint32_t factor(uint8_t code);
    uint8_t level(uint8_t code) const;
    // The level of the smallest code whose factor reaches the ratio b / a (rounded to
    // 128ths); false when a is 0 or when no code reaches it.
    bool levelForRatio(int32_t a, int32_t b, uint8_t& level) const;
};

}
