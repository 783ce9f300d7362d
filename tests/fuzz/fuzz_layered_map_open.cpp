#include "FuzzCheck.h"
#include "map/layered/LayeredMapFixture.h"

#include "map/MapFormatException.h"
#include "map/RoadElementVisitor.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RoadPositions.h"
#include "map/own/RoadGeometry.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include <algorithm>

namespace {

class LayeredWalkCounter : public RoadElementVisitor {
public:
    bool acceptRect(const gfx::Rect&) override { return true; }
    void visit(const RoadGeometry& g, const gfx::Point*) override { points += g.pointCount; }
    uint64_t points = 0;
};

void exerciseLayered(LayeredQm2Map& map)
{
    LayeredWalkCounter walk;
    map.walkRoadElements(&walk, 0);
    std::vector<RoadLink> links(map.maxNodeLinks() + 1);
    const uint32_t nodes = std::min(map.roadNodeCount(), 64u);
    for (uint32_t node = 0; node < nodes; ++node) {
        RoadNodeHeader header;
        if (map.roadElementLinks(0, node, &header, links.data(), nullptr) > map.maxNodeLinks())
            fuzz::fail("more links than maxNodeLinks");
    }
    os::String name;
    for (uint32_t id = 0; id < 4; ++id)
        map.nameText(id, name, 0xFFFF);
    LayerRouteContext& context = *map.routeContext();
    const gfx::Rect r = map.rect();
    const gfx::Point points[] = {{r.minX, r.minY}, {r.maxX, r.maxY}, {r.centerX(), r.centerY()}};
    os::Vector<layered::RoadCandidate> found;
    for (const gfx::Point& p : points) {
        context.locate(p.x, p.y, 1, found);
        for (const layered::RoadCandidate& c : found)
            if (c.along > c.element.length)
                fuzz::fail("a position beyond its element's length");
    }
    RoadRouteEnds ends;
    if (context.routeBetweenPoints(points[0], points[1], ends) != RoadRouteEnds::none) {
        os::Vector<LayerElementRef> path;
        context.buildPath(ends, path);
    }
}

}

// The input is a layered own map file, opened through the registry over a source that
// honours offsets: the head block, directory, trailer and layer area; then the road walk,
// the links of the first nodes, names, locating at the corners and the centre and a route between two corners. Damage may end in
// MapFormatException or os::EOFException, nothing else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(std::vector<uint8_t>(data, data + size));
        if (auto* layered = dynamic_cast<LayeredQm2Map*>(map.get()))
            exerciseLayered(*layered);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
