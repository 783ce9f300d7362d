#include "FuzzSupport.h"
#include "MemoryStreamSource.h"

#include "MapMaker.h"
#include "OsmInput.h"

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/RoadGraphTypes.h"
#include "os/core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The map maker's front end: the first byte chooses OSM XML (even) or PBF (odd), the rest
// is the extract. What reads is made into a map, which the program's readers must open and
// walk without a fault: a map the maker writes is never one the program refuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string format = data[0] % 2 ? "pbf" : "xml";
    mapmaker::OsmReport report;
    mapwriter::OsmData osm;
    try {
        osm = mapmaker::readOsmBuffer(reinterpret_cast<const char*>(data + 1), size - 1, format, report);
    } catch (const mapmaker::OsmInputError&) {
        return 0;
    }
    // Extracts of thousands of elements make the run slow without reaching more code.
    if (osm.nodes.size() + osm.ways.size() + osm.relations.size() > 4000)
        return 0;
    mapmaker::MadeMap made;
    std::vector<std::string> warnings;
    try {
        made = mapmaker::makeMap(osm, "Fuzz", report.newest, warnings);
    } catch (const std::exception&) {
        // Nothing to make: told, no map.
        return 0;
    }
    const os::String path(u"\\fuzz.qm2");
    try {
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(
            new fuzz::MemoryStreamSource(made.bytes.data(), made.bytes.size()), MapLocation(path, 0, nullptr), 0x7F,
            0xFFFF));
        if (!map)
            fuzz::fail("the made map does not open");
        if (made.roads.junctions != 0 && map->roadNodeCount() != made.roads.junctions)
            fuzz::fail("the made map's road graph does not read back");
        std::vector<RoadLink> links(map->maxNodeLinks() + 1);
        TrafficOptions options;
        for (uint32_t v = 0; v < map->roadNodeCount(); ++v) {
            RoadNodeHeader header;
            const uint32_t k = map->roadElementLinks(0, v, &header, links.data(), &options);
            for (uint32_t j = 0; j < k; ++j)
                if (links[j].target >= map->roadNodeCount())
                    fuzz::fail("a made link leads out of the graph");
        }
    } catch (const os::Exception&) {
        fuzz::fail("the program's readers refuse the made map");
    }
    return 0;
}
