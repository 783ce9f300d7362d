#include "FuzzAtlas.h"
#include "IndexFixtureWriter.h"
#include "RecordingPainter.h"

#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasRoute.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayeredMapFixture.h"
#include "map/layered/LayeredRoute.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/CachedFile.h"
#include "os/io/MemoryInputStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

// The input is a stored atlas route, read by the atlas's readRoute over an atlas of four
// routing test maps (their parts are the test maps' own stored routes). A route read back
// is walked, measured, passed and written again: never longer than the bytes read (a test
// map's part drops repeated points).
// The same input is also a layered map's route stream, read by the map's readRoute over a
// fixture grid map and checked the same way; the layered maps' stored route records alone
// have their own target (fuzz_layered_route).
namespace {

LayeredQm2Map* layeredRouteMap()
{
    static std::unique_ptr<Map> map
        = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(mapwriter::layeredGridScene(18, 4, 11)).bytes);
    return dynamic_cast<LayeredQm2Map*>(map.get());
}

void exerciseLayeredRoute(const uint8_t* data, size_t size)
{
    LayeredQm2Map* map = layeredRouteMap();
    if (!map)
        fuzz::fail("the fixture layered map does not open");
    os::MemoryInputStream in(data, uint32_t(size));
    std::unique_ptr<route::RouteLeg> read;
    fuzz::tolerate([&] { read.reset(map->readRoute(in)); });
    auto* route = dynamic_cast<LayeredRoute*>(read.get());
    if (!route)
        return;
    if (route->entries().size() > (size - routeends::size - 4) / 8)
        fuzz::fail("more elements than the stream can hold");
    os::ByteBufferOutputStream out(64);
    route->write(out);
    os::Vector<uint8_t> written;
    out.takeBytes(written);
    if (written.size() > in.position() || !std::equal(written.begin(), written.begin() + routeends::size, data))
        fuzz::fail("the written route is not the one read");
    const uint32_t elements = map->roadLayer()->elementCount();
    for (route::IteratorPtr<route::RoadObjects> it = route->roadObjects(); route::isValid(it); it->next())
        if (it->current()->ids[0] / 2 >= elements)
            fuzz::fail("an element outside the layer");
    uint32_t points = 0;
    for (route::IteratorPtr<route::RoutePoint> it = route->points(0); route::isValid(it); it->next())
        ++points;
    for (route::IteratorPtr<route::RoutePoint> it = route->manoeuvres(0); route::isValid(it); it->next()) {
    }
    route->contextTotal(nullptr, 50);
    route->argumentTotal(nullptr);
    std::vector<route::JamSection> sections;
    route->jamSections(1000, sections, nullptr);
    maptest::FlatView view;
    view.visible = route->bounds();
    gfx::MapPoint first;
    gfx::MapPoint last;
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    route->buildLines(view, first, last, lines, nullptr);
    for (route::IteratorPtr<route::RoutePoint> it = route->manoeuvreArrows(view); route::isValid(it); it->next()) {
    }
    std::unique_ptr<route::RouteLeg> copy(route->clone());
    uint32_t removed = 0;
    route->cut(points + 1, removed, nullptr);
    if (removed > points)
        fuzz::fail("passed more points than the layered route had");
}

Atlas* routeAtlas()
{
    static std::unique_ptr<Map> map = [] {
        fuzz::prepareAtlasFolder();
        mapwriter::IndexScene scene;
        scene.maxX2 = scene.maxY2 = 1000;
        for (uint32_t k = 0; k < 4; ++k) {
            mapwriter::IndexMapScene m;
            char name[32];
            std::snprintf(name, sizeof name, "map%02u.qm2", k);
            m.name = std::u16string(name, name + 9);
            m.dataStamp = 0x1000 + k;
            m.maxX2 = m.maxY2 = 1000;
            m.scaleMax = 20;
            m.flags = IndexMapEntry::flagRoutingMap;
            scene.maps.push_back(m);
            scene.mapLanguages.push_back({1033});
            scene.defaultLanguages.push_back(1033);
        }
        const std::vector<uint8_t> index = mapwriter::buildIndex(scene);
        const os::String path = fuzz::writeDeviceFile("RouteIndex.qti", index.data(), index.size());
        return std::unique_ptr<Map>(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
    }();
    return dynamic_cast<Atlas*>(map.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The atlas first: it registers its formats before the registry opens the layered map.
    Atlas* atlas = routeAtlas();
    if (!atlas)
        fuzz::fail("the fixture atlas does not open");
    exerciseLayeredRoute(data, size);
    os::MemoryInputStream in(data, uint32_t(size));
    std::unique_ptr<route::RouteLeg> read;
    fuzz::tolerate([&] { read.reset(atlas->readRoute(in)); });
    auto* route = dynamic_cast<AtlasRoute*>(read.get());
    if (!route)
        return 0;
    if (route->partCount() > size / 4)
        fuzz::fail("more parts than the stream can hold");
    os::ByteBufferOutputStream out(64);
    route->write(out);
    os::Vector<uint8_t> written;
    out.takeBytes(written);
    if (written.size() > in.position() || written.size() < 4 || !std::equal(written.begin(), written.begin() + 4, data))
        fuzz::fail("the written route is not the one read");
    uint32_t points = 0;
    for (route::IteratorPtr<route::RoutePoint> it = route->points(0); route::isValid(it); it->next())
        ++points;
    for (route::IteratorPtr<route::RoadObjects> it = route->roadObjects(); route::isValid(it); it->next())
        if (it->current()->ids[0] != 0xFFFFFFFF && (it->current()->ids[0] >> 26) >= 4)
            fuzz::fail("an element id names a map outside the atlas");
    route->length();
    route->bounds();
    route->contextTotal(nullptr, 50);
    maptest::FlatView view;
    view.visible = {0, 0, 500, 500};
    gfx::MapPoint first;
    gfx::MapPoint last;
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    route->buildLines(view, first, last, lines, nullptr);
    uint32_t removed = 0;
    route::RoutePoint passed;
    route->cut(points / 2 + 1, removed, &passed);
    if (removed > points)
        fuzz::fail("passed more points than the route had");
    return 0;
}
