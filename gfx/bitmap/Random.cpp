/*
 * Advances a wrapping 32-bit state and returns its bits 16 to 30.
 */
#include "gfx/bitmap/Random.h"

namespace os {

int32_t NoiseRandom::next()
{
    m_state = m_state * 1103515245u + 12345u;
    return int32_t((m_state >> 16) & 0x7FFF);
}

}
