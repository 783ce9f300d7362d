/*
 * Checks that the two directions of a ring section agree: an id listed under a ring, split into
 * map index and local id, must lead ringOf back to that ring. A MapFormatException ends the run
 * normally.
 */
#include "map/MapFormatException.h"
#include "map/atlas/MapObjectId.h"
#include "map/atlas/RoadNodeRings.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is a node-ring section; every ring's members are looked up again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        os::MemoryInputStream stream(data, uint32_t(size));
        RoadNodeRings rings(stream);
        os::Vector<uint32_t> members;
        // Goes one past the last ring on purpose; the comparison below leaves that ring out.
        for (uint32_t ring = 0; ring <= rings.ringCount() && ring < 1000; ++ring) {
            rings.members(ring, members);
            for (uint32_t id : members) {
                uint32_t mapIndex = 0;
                const uint32_t local = MapObjectId::split(id, mapIndex);
                if (rings.ringOf(mapIndex, local) != ring && ring < rings.ringCount())
                    __builtin_trap();
            }
        }
    } catch (const MapFormatException&) {
    }
    return 0;
}
