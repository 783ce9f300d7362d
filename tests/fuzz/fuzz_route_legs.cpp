#include "RecordingPainter.h"

#include "map/layered/OwnRoadRoute.h"
#include "map/route/RoadPosition.h"
#include "map/route/Route.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The input is a program over a calculated route of own road legs: appending, prepending,
// replacing and dropping legs (their points and turns from the bytes), advancing, renaming
// targets, cloning, and walking the points, manoeuvres, arrows and targets. Every walk must
// end and every distance stay a number.
namespace {

class LegBytes {
public:
    LegBytes(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    uint32_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool done() const { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

route::RouteLeg* legFrom(LegBytes& in)
{
    auto* leg = new OwnRoadRoute;
    const uint32_t count = in.byte() % 12;
    const BranchAngleList none;
    for (uint32_t i = 0; i < count; ++i) {
        RouteItemRoad road;
        road.x = int32_t(in.byte() << 6);
        road.y = int32_t(in.byte() << 6);
        road.link = in.byte();
        road.cost = in.byte() << 4;
        const uint32_t kind = in.byte() % 4;
        if (kind == 1)
            leg->addManoeuvreA(road, 0, int32_t(in.byte()) - 128, none);
        else if (kind == 2)
            leg->addManoeuvreB(road, route::RoutePoint::wideGroupingFlag, in.byte() % 3, in.byte() % 16,
                int32_t(in.byte()) - 128, none);
        else
            leg->addPoint(road, 0);
    }
    leg->finalise();
    leg->setRoadReference(1);
    return leg;
}

route::RoadPosition targetFrom(LegBytes& in)
{
    route::RoadPosition plan = route::RoadPosition::at({int32_t(in.byte() << 6), int32_t(in.byte() << 6)});
    plan.first = uint16_t(in.byte());
    return plan;
}

template <typename T>
uint32_t walkAll(route::IteratorPtr<T> it)
{
    uint32_t n = 0;
    for (; route::isValid(it) && n < 10000; it->next())
        ++n;
    return n;
}

uint32_t walkPoints(route::IteratorPtr<route::RoutePoint> it)
{
    uint32_t n = 0;
    for (; route::isValid(it) && n < 10000; it->next()) {
        const route::RoutePoint& p = *it->current();
        if (p.routeDistance != p.routeDistance)
            __builtin_trap();
        if (p.manoeuvre)
            walkAll(p.manoeuvre->path);
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LegBytes in(data, size);
    route::Route r;
    maptest::FlatView view;
    view.visible = {0, 0, 1 << 14, 1 << 14};
    view.unitsPerPixel = 1 + int32_t(in.byte());
    for (uint32_t step = 0; step < 64 && !in.done(); ++step) {
        switch (in.byte() % 10) {
        case 0:
            r.appendLeg(legFrom(in), targetFrom(in));
            break;
        case 1:
            r.prependLeg(legFrom(in), targetFrom(in));
            break;
        case 2:
            r.replaceFirstLeg(legFrom(in), targetFrom(in));
            break;
        case 3:
            r.dropFirstLeg();
            break;
        case 4: {
            uint32_t passed = 0;
            route::RoutePoint last;
            r.advance(in.byte() % 16, passed, &last);
            break;
        }
        case 5:
            r.renameTarget(in.byte() % 4, os::String(u"t"));
            break;
        case 6: {
            std::unique_ptr<route::RouteLeg> copy(r.clone());
            walkPoints(copy->points(in.byte() % 8));
            break;
        }
        case 7:
            walkPoints(r.manoeuvreArrows(view));
            break;
        case 8:
            walkPoints(r.manoeuvres(in.byte() % 8));
            walkAll(r.targets(in.byte() % 4));
            break;
        default:
            walkPoints(r.points(in.byte() % 8));
            r.length();
            r.attributeTotal();
            r.contextTotal(nullptr, 50);
            break;
        }
    }
    return 0;
}
