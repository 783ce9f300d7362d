#include "FuzzCheck.h"

#include "map/MapFormatException.h"
#include "map/layered/LayeredRoadOperations.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// A stored route of a layered map: the request block, the count and the references.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemoryInputStream stream(data, uint32_t(size));
    StoredRoute route;
    try {
        readStoredRoute(stream, 100000, route);
        if (uint64_t(route.refs.size()) * 8 + 276 > size)
            fuzz::fail("more references than bytes");
    } catch (const MapFormatException&) {
    }
    return 0;
}
