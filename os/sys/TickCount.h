#pragma once

#include <cstdint>

namespace os {

// Milliseconds of the monotonic clock as an unsigned 32-bit count that wraps after about
// 49.7 days; take differences modulo 2^32.
uint32_t tickCount();

// Adds offset to every later tickCount, so that tests can place the count just before
// the wrap.
void setTickCountOffset(uint32_t offset);

}
