#pragma once

#include <cstdint>

namespace os {

// The raster code's noise source (the canvas noise tables): a linear congruential sequence
// of values 0..32767, the same for the same seed on every machine. Its owner passes it to
// the canvases it dithers; a canvas without one has a source of its own from seed 1.
class NoiseRandom {
public:
    static constexpr int32_t maxValue = 32767;

    explicit NoiseRandom(uint32_t seed = 1)
        : m_state(seed)
    {
    }

    void seed(uint32_t seed) { m_state = seed; }
    // The next value, 0 to maxValue.
    int32_t next();

private:
    uint32_t m_state;
};

}
