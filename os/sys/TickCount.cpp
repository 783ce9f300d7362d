/*
 * Cuts a 64-bit millisecond reading of the monotonic clock to 32 bits and adds a process-wide
 * atomic offset, a sum that wraps modulo 2^32 like the count.
 */
#include "os/sys/TickCount.h"

#include <atomic>
#include <time.h>

namespace os {

namespace {

std::atomic<uint32_t> tickOffset {0};

}

uint32_t tickCount()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds) + tickOffset.load(std::memory_order_relaxed);
}

void setTickCountOffset(uint32_t offset)
{
    tickOffset.store(offset, std::memory_order_relaxed);
}

}
