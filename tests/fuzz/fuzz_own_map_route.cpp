#include "FuzzSupport.h"
#include "MemoryStreamSource.h"

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/MapTypes.h"
#include "map/RoadGraphTypes.h"
#include "map/own/Qm2Map.h"
#include "map/own/SearchIndexHeader.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// An own map's search-index header and its routing data, up to a route over its roads. The
// input: two bytes that pick the route's start and end nodes, then the map file. The file's
// first positions are read as a search-index head; the map is opened with its road graph,
// every node's links are read (no node has more than the map's largest) and a route is
// calculated between the two nodes' points, whose length is a finite, non-negative distance.
namespace {

constexpr uint32_t mostNodes = 2048;

void readGraph(Map& map)
{
    const uint32_t maxLinks = map.maxNodeLinks();
    if (maxLinks > 1024)
        return;
    std::vector<RoadLink> links(maxLinks + 1);
    TrafficOptions options;
    const uint32_t nodes = std::min(map.roadNodeCount(), mostNodes);
    for (uint32_t node = 0; node < nodes; ++node) {
        RoadNodeHeader header;
        if (map.roadElementLinks(0, node, &header, links.data(), &options) > maxLinks)
            fuzz::fail("more links than the map's largest node");
        gfx::Point point;
        map.roadNodePoint(node, point);
    }
}

void calculate(Map& map, uint32_t from, uint32_t to)
{
    const uint32_t nodes = std::min(map.roadNodeCount(), mostNodes);
    if (nodes == 0 || !map.isRoutable())
        return;
    gfx::Point a, b;
    map.roadNodePoint(from % nodes, a);
    map.roadNodePoint(to % nodes, b);
    route::RoadPosition start;
    start.point = {a.x, a.y, 0};
    route::RoadPosition destination;
    destination.candidates = {b};
    TrafficOptions options;
    std::unique_ptr<RouteObject> found(map.calculateRoute(&start, &destination, &options, nullptr, nullptr));
    if (found) {
        const float length = found->length();
        if (!(std::isfinite(length) && length >= 0))
            fuzz::fail("a route of no finite length");
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 15))
        return 0;
    const uint8_t* file = data + 2;
    const size_t fileSize = size - 2;
    for (uint64_t at = 0; at <= 16 && at <= fileSize; ++at) {
        os::MemoryInputStream stream(file, uint32_t(fileSize));
        if (searchIndexFormatVersion(stream, at) > 0xFF)
            fuzz::fail("a format version wider than its kind byte");
    }
    try {
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(file, fileSize),
            MapLocation(u"\\Maps\\fuzz.qm2", 0, nullptr), 0x7F, 0xFFFF));
        if (!map)
            return 0;
        readGraph(*map);
        calculate(*map, data[0], data[1]);
        calculate(*map, data[1], data[0]);
    } catch (const os::Exception&) {
    }
    return 0;
}
