#include "ConvexBodyOps.h"

#include <cstddef>
#include <cstdint>

// Bytes become a canvas and a run of convex shape bodies drawn on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::drawConvexBodies(data, size);
    return 0;
}
