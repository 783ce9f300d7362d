#pragma once

#include <cstdint>

namespace os {

// The raster code's own random source (the canvas noise table): a value 0..32767 from a
// linear congruential generator that a test can seed for a repeatable sequence.
int32_t random();
int32_t randomMax();
void seedRandom(uint32_t seed);

}
