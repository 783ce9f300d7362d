#include "FuzzCheck.h"
#include "map/layered/LayeredMapFixture.h"

#include "map/MapFormatException.h"
#include "map/RoadGraphTypes.h"
#include "map/layered/LayeredRoute.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"
#include "map/route/RouteSearch.h"
#include "os/io/IOExceptions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Layered routing over a layered own map. The input: four bytes that place the start and
// the destination inside the map's rectangle (x and y each in 255ths), a start key byte,
// then the map file. A route is calculated between the two places; both are located on the
// roads and a route search runs from the located start and from the key to the located
// destination, a bounded number of steps, each result built into a route. Every route has
// a finite, non-negative length; damage ends in MapFormatException or os::EOFException.
namespace {

constexpr uint32_t mostSteps = 64;

gfx::Point placed(const gfx::Rect& r, uint8_t fx, uint8_t fy)
{
    return {int32_t(r.minX + (int64_t(r.maxX) - r.minX) * fx / 255), int32_t(r.minY + (int64_t(r.maxY) - r.minY) * fy / 255)};
}

void checkRoute(RouteObject* made)
{
    std::unique_ptr<RouteObject> route(made);
    if (!route)
        return;
    const float length = route->length();
    if (!(std::isfinite(length) && length >= 0))
        fuzz::fail("a route of no finite length");
    (void)route->attributeTotal();
}

void runSearch(RefHandle search)
{
    if (search.empty())
        return;
    for (uint32_t step = 0; step < mostSteps && search->isValid(); ++step) {
        if (const route::RouteSearch::Current* current = search->current())
            if (current->result)
                checkRoute(current->result->buildRoute());
        search->next();
    }
}

void routeBetween(Map& map, const uint8_t* place, uint32_t key)
{
    const gfx::Rect r = map.rect();
    const gfx::Point a = placed(r, place[0], place[1]);
    const gfx::Point b = placed(r, place[2], place[3]);
    TrafficOptions options;
    options.avoidUTurns = 0;
    route::RoadPosition start;
    start.point = {a.x, a.y, 0};
    route::RoadPosition destination;
    destination.point = {b.x, b.y, 0};
    checkRoute(map.calculateRoute(&start, &destination, &options, nullptr, nullptr));
    options.avoidUTurns = 1;
    start.objectIds = {key};
    checkRoute(map.calculateRoute(&start, &destination, &options, nullptr, nullptr));

    LocatedPoint from, to;
    if (!map.locateOnRoad(start, 1, 0, options, from, 1u << 20) || !map.locateOnRoad(destination, 0, 0, options, to, 1u << 20))
        return;
    const std::vector<const LocatedPoint*> targets = {&to};
    runSearch(map.createRouteSearchFrom(from, &options, nullptr, nullptr, targets));
    runSearch(map.createRouteSearch(key, &options, nullptr, nullptr, targets));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > (1u << 15))
        return 0;
    try {
        std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(std::vector<uint8_t>(data + 5, data + size));
        if (map)
            routeBetween(*map, data, data[4]);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
