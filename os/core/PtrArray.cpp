/*
 * Computes array growth in 64 bits, so doubling cannot wrap before the UINT32_MAX cap.
 */
#include "os/core/PtrArray.h"

namespace os {

uint32_t ptrArrayCapacity(uint32_t capacity, uint32_t needed)
{
    uint64_t grown = 2 * uint64_t(capacity);
    // From capacity 10, needing 11 gives 20, while needing 25 gives 26.
    if (grown < needed)
        grown = uint64_t(needed) + 1;
    return grown > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(grown);
}

}
