#pragma once

#include <cstdint>

namespace os {

// The platform's small pseudo-random generator: a linear congruential sequence of 15-bit
// values, the same for the same seed on every machine. Its owner seeds it once; seeding
// again before each draw would repeat the value of the same tick.
class Random {
public:
    static constexpr uint32_t maxValue = 32767;

    explicit Random(uint32_t seed = 1) : m_state(seed) {}

    void seed(uint32_t seed) { m_state = seed; }
    // The next value, 0 to maxValue.
    uint32_t next();

private:
    uint32_t m_state;
};

}
