#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/bitmap/Random.h"

namespace os {

// The offsets come from a 53-entry table built from the canvas's noise source for one
// amplitude and walked from a random start, so a noisy pixel costs a table read.
uint32_t Canvas::noisyColour(uint32_t colour, uint32_t amplitude)
{
    constexpr int32_t half = NoiseRandom::maxValue >> 1;
    NoiseRandom& random = m_noiseSource ? *m_noiseSource : m_ownNoise;
    if (!m_noiseBuilt || m_noiseAmplitude != amplitude) {
        // Channel order red, green, blue, alpha; their amplitude bytes by shift.
        constexpr int shifts[4] = {16, 8, 0, 24};
        for (auto& entry : m_noiseTable)
            for (int channel = 0; channel < 4; ++channel) {
                const int32_t r = random.next();
                int32_t a = int32_t((amplitude >> shifts[channel]) & 0xFF);
                // An offset beyond a signed byte wraps, as stored.
                entry[channel] = int8_t(uint8_t(((half - r) * a) / half));
            }
        m_noiseBuilt = true;
        m_noiseAmplitude = amplitude;
    }
    const int8_t* d = m_noiseTable[m_noiseIndex];
    uint32_t out = gfx::packClampedColour(int32_t((colour >> 16) & 0xFF) + d[0], int32_t((colour >> 8) & 0xFF) + d[1],
                                          int32_t(colour & 0xFF) + d[2], int32_t(colour >> 24) + d[3]);
    if (++m_noiseIndex >= uint32_t(noiseEntries))
        m_noiseIndex = uint32_t(uint32_t(random.next()) * 52u / uint32_t(NoiseRandom::maxValue));
    return out;
}

}
