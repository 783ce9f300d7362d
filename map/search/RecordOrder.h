#pragma once

#include <cstdint>

// Three-way order of two records of three 16-bit values, field by field: -1, 0 or 1.
int compareTriples16(const uint16_t* a, const uint16_t* b);
