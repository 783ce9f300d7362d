#pragma once

#include <cstdint>

namespace render {

// The value's place in [lo, hi] (either order) as an unsigned integer of the bits (0 to
// 31): lo gives 0 and hi 2^bits. Below lo, an empty range or a value that is not a number
// gives 0; above hi, 2^bits.
uint32_t quantizeCoordinate(float value, float lo, float hi, uint32_t bits);
// Little-endian writers; each returns the pointer past what it wrote.
uint8_t* putUInt32LE(uint8_t* out, uint32_t value);
uint8_t* putUInt16LE(uint8_t* out, uint32_t value);

}  // namespace render
