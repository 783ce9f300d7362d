#include "FuzzSupport.h"
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/own/Qm2Map.h"
#include "map/own/RoutingDataMap.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a routing-data file behind its "TQTM" magic: opened as the routing-data
// class, every node's links and turns are read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file = {'T', 'Q', 'T', 'M'};
    file.insert(file.end(), data, data + size);
    try {
        RoutingDataMap map(MapLocation(u"fuzz.qm2", 0, new fuzz::MemoryStreamSource(file.data(), file.size())));
        if (!map.open(1))
            return 0;
        if (!(map.usesSecondaryGraph()))
            fuzz::fail("a routing-data map without its graph selected");
        const uint32_t maxLinks = map.maxNodeLinks();
        if (maxLinks > 1024)
            return 0;
        std::vector<RoadLink> links(maxLinks + 1);
        std::vector<RoadTransition> turns(std::min(map.maxNodeTransitions(), 1024u) + 1);
        const uint32_t nodes = std::min(map.roadNodeCount(), 4096u);
        for (uint32_t node = 0; node < nodes; ++node) {
            RoadNodeHeader header;
            if (!(map.roadElementLinks(0, node, &header, links.data(), nullptr) <= maxLinks))
                fuzz::fail("more links than the map's largest node");
            if (header.transitionSet >= 0 && map.maxNodeTransitions() <= 1024)
                if (!(map.nodeTransitions(header.transitionSet, turns.data()) <= map.maxNodeTransitions()))
                    fuzz::fail("more turns than the map's largest set");
        }
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
