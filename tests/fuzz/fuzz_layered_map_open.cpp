#include "FuzzCheck.h"
#include "map/layered/LayeredMapFixture.h"

#include "map/MapFormatException.h"
#include "map/FoundObject.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/RouteSearchCore.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayerFileHeader.h"
#include "map/layered/RoadPositions.h"
#include "map/own/RoadGeometry.h"
#include "map/route/RoadPosition.h"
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
    void visit3D(const RoadGeometry& g, const Point3D*) override { points += g.pointCount; }
    uint64_t points = 0;
};

// A forward search that stops after a few nodes.
class LayeredSearchCounter : public RoadElementVisitor, public RouteSearchVisitor {
public:
    bool acceptRect(const gfx::Rect&) override { return true; }
    void visit(const RoadGeometry&, const gfx::Point*) override {}
    bool settledNode(uint32_t, uint32_t, uint32_t, uint32_t) override { return ++settled < 32; }
    void edge(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    uint32_t settled = 0;
};

// Object points at a few positions of the file, road positions by key and nearest, the
// 3D walk, a forward search and a language change.
void exerciseObjects(LayeredQm2Map& map, const gfx::Point& centre)
{
    MapObjectRefPool::User user;
    const uint64_t size = map.stream() ? map.stream()->size() : 0;
    // The writer puts object points three bits after the trailer.
    const uint64_t afterTrailer = map.trailerPosition() ? (map.trailerPosition() + 32) * 8 + 3 : 3;
    for (const uint64_t bit : {uint64_t(3), afterTrailer, size * 4 + 1, size * 8 - 1}) {
        FoundObject record;
        record.flags = 0x8000;
        record.pointsBitPosition = uint32_t(bit);
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        ref->setInfo(record);
        map.resolveObject(*ref);
        ref->release();
    }
    const TrafficOptions options;
    route::RoadPosition point = route::RoadPosition::at(centre);
    LocatedPoint located;
    map.locateOnRoad(point, 1, 0, options, located, 1u << 20);
    for (const uint32_t key : {0u, 1u, 5u, 0xFFFFFFFEu})
        point.objectIds.push_back(key);
    map.locateOnRoad(point, 0, 0, options, located, 0);
    for (const PartialLink& link : located.links)
        if (link.link.index >= map.layerFile()->elementCount)
            fuzz::fail("a partial link of an element past the count");
    LayeredWalkCounter walk;
    map.walkRoadElements3D(&walk, 0);
    LayeredSearchCounter search;
    map.visitRoadElement(0, search);
    map.setLanguage(1031);
    os::String name;
    map.nameText(0, name, 0xFFFF);
}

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
    exerciseObjects(map, points[2]);
}

}

// The input is a layered own map file, opened through the registry over a source that
// honours offsets: the head block, directory, trailer and layer area; then the road walk,
// the links of the first nodes, names, locating at the corners and the centre and a route between two corners,
// object points, road positions, the 3D walk and a forward search. Damage may end in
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
