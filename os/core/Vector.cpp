/*
 * Capacity arithmetic and raw byte exchange for the Vector template; callers must test a capacity
 * for 0, because reserving 0 elements succeeds without making room.
 */
#include "os/core/Vector.h"

namespace os {

uint32_t vectorGrowthCapacity(uint32_t size)
{
    if (size == 0)
        return 16;
    if (size == UINT32_MAX)
        return 0;
    // The floor of 1 lets size 1 grow to 2; 24 gives 36, summed in 64 bits so it cannot wrap.
    uint64_t grown = uint64_t(size) + std::max(size / 2, 1u);
    return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

uint32_t vectorBulkCapacity(uint32_t size, uint32_t count)
{
    uint64_t exact = uint64_t(size) + count;
    if (exact > UINT32_MAX)
        return 0;
    // Size 100 plus 10 gives 200, not 110; if doubling passes 32 bits, the exact sum is used.
    if (count < size) {
        uint64_t doubled = 2 * uint64_t(size);
        if (doubled <= UINT32_MAX)
            return static_cast<uint32_t>(doubled);
    }
    return static_cast<uint32_t>(exact);
}

bool vectorBlockBytes(uint32_t count, size_t elementSize, size_t& bytes)
{
    return !__builtin_mul_overflow(size_t(count), elementSize, &bytes);
}

void swapBytes(void* a, void* b, size_t size)
{
    auto* left = static_cast<unsigned char*>(a);
    auto* right = static_cast<unsigned char*>(b);
    unsigned char buffer[64];
    while (size) {
        // 150 bytes go as 64, 64 and 22.
        size_t chunk = std::min(size, sizeof buffer);
        std::memcpy(buffer, left, chunk);
        std::memcpy(left, right, chunk);
        std::memcpy(right, buffer, chunk);
        left += chunk;
        right += chunk;
        size -= chunk;
    }
}

}
