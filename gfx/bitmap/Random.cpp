#include "gfx/bitmap/Random.h"

namespace os {

namespace {

uint32_t state = 1;

}

int32_t random()
{
    state = state * 1103515245u + 12345u;
    return int32_t((state >> 16) & 0x7FFF);
}

int32_t randomMax()
{
    return 32767;
}

void seedRandom(uint32_t seed)
{
    state = seed;
}

}
