/*
 * Opens the input as a map twice, first with no sections and then with all those in the mask, and
 * reads its names, road graph, border nodes and nearest roads. Sizes and counts taken from the map
 * are capped before they size a buffer or bound a loop, so a damaged file can't demand huge memory
 * or endless work. The calls specific to Qm2Map run only when the opened map is one.
 */
#include "FuzzSupport.h"
#include "MemoryStreamSource.h"

#include "map/LocalizedText.h"
#include "map/MapFormatException.h"
#include "map/MapFormatRegistry.h"
#include "map/RoadElementVisitor.h"
#include "map/own/Qm2Map.h"
#include "map/own/RoadGeometry.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Accepts each rectangle so no part of a walk is pruned, and reads each point it is handed, so a
// wrong count or pointer shows up as a bad read. The sum is unsigned, so it wraps without
// undefined behaviour.
class CountingVisitor : public RoadElementVisitor {
public:
    bool acceptRect(const gfx::Rect&) override { return true; }
    void visit(const RoadGeometry& g, const gfx::Point* points) override
    {
        for (uint32_t i = 0; i < g.pointCount; ++i)
            sum += uint32_t(points[i].x);
    }
    uint32_t sum = 0;
};

void exercise(Map& map)
{
    // The first round opens the map with mask 0, so the sections are asked for here before
    // anything reads them.
    map.loadSections(0x7F);
    auto* own = dynamic_cast<Qm2Map*>(&map);
    if (own) {
        os::String text;
        LocalizedText all;
        for (uint32_t id = 0; id < 16; ++id) {
            own->nameText(id, text, 0xFFFF);
            own->allNames(id, all);
        }
    }
    os::Vector<uint16_t> languages;
    map.languages(languages);
    const uint32_t nodes = std::min(map.roadNodeCount(), 4096u);
    std::vector<RoadLink> links(std::min(map.maxNodeLinks(), 1024u) + 1);
    const uint32_t maxLinks = map.maxNodeLinks();
    TrafficOptions options;
    // The buffer holds at most 1025 links. A map that declares 5000 links for a node would not
    // fit, so the loop is then skipped as a whole.
    for (uint32_t node = 0; node < nodes && maxLinks <= 1024; ++node) {
        RoadNodeHeader header;
        const uint32_t k = map.roadElementLinks(0, node, &header, links.data(), &options);
        if (!(k <= maxLinks))
            fuzz::fail("more links than the map's largest node");
        // A negative set number is not looked up, and a declared maximum above 1024 is not
        // allocated.
        if (own && header.transitionSet >= 0 && map.maxNodeTransitions() <= 1024) {
            std::vector<RoadTransition> turns(map.maxNodeTransitions() + 1);
            if (!(own->nodeTransitions(header.transitionSet, turns.data()) <= map.maxNodeTransitions()))
                fuzz::fail("more turns than the map's largest set");
        }
    }
    gfx::Point point;
    // 0xFFFFFFFF both starts the walk and marks its end. The cap of 64 steps ends a walk that runs
    // in a circle.
    for (uint32_t id = 0xFFFFFFFF, n = 0; n < 64; ++n)
        if ((id = map.nextBorderNode(id, point)) == 0xFFFFFFFF)
            break;
    RoadMatch match;
    map.findNearestRoadElement(gfx::Point{0, 0}, nullptr, match, nullptr);
    RoadCandidateList candidates;
    map.findNearestRoad2D(gfx::Point{0, 0}, 500.0f, candidates);
    if (own) {
        CountingVisitor visitor;
        own->walkRoadElements(&visitor, 0);
        own->walkRoadElements3D(&visitor, 0);
    }
    RoadElement element;
    map.loadRoadElement(0, element, 0x7F);
}

}

// The input is a map file, opened through the registry with nothing, then with every
// section; names, every node's links and turns, border nodes, nearest roads and the walks
// are read. Damage may end in MapFormatException or os::EOFException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (uint32_t mask : {0u, 0x7Fu}) {
        try {
            std::unique_ptr<Map> map(MapFormatRegistry::openMap(new fuzz::MemoryStreamSource(data, size),
                MapLocation(u"fuzz.qm2", 0, nullptr), mask, 0xFFFF));
            if (map)
                exercise(*map);
        } catch (const MapFormatException&) {
        } catch (const os::EOFException&) {
        }
    }
    return 0;
}
