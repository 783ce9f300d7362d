/*
 * Picks power-of-two table sizes and the entry limit, 15 for 16 buckets, that triggers growth.
 */
#include "os/core/HashMap.h"

namespace os {

uint32_t hashMapBucketCount(uint32_t minimum)
{
    uint32_t count = 16;
    while (count < minimum && count < 0x80000000u)
        count *= 2;
    return count;
}

uint32_t hashMapGrowThreshold(uint32_t bucketCount)
{
    return static_cast<uint32_t>(uint64_t(bucketCount) * 15 / 16);
}

}
