#include "nav/RouteWorker.h"

#include "map/Map.h"
#include "map/route/RoutePointList.h"

ImmediateRouteWorker::ImmediateRouteWorker(Map* map, ResultSink sink)
    : m_map(map)
    , m_sink(std::move(sink))
{
}

os::OwnedPtr<route::RouteLeg> ImmediateRouteWorker::legBetween(const route::RoadPosition& from,
    const route::RoadPosition& to, const TrafficOptions& options)
{
    if (m_map && m_map->isRoutable()) {
        // A destination is reached at one of its candidates; a plain point is its own.
        route::RoadPosition destination = to;
        if (destination.candidates.empty())
            destination.candidates.push_back({to.point.x, to.point.y});
        os::OwnedPtr<route::RouteLeg> road(m_map->calculateRoute(&from, &destination, &options, nullptr, nullptr));
        if (road)
            return road;
    }
    return os::OwnedPtr<route::RouteLeg>(new route::RoutePointList({from.point, to.point}));
}

void ImmediateRouteWorker::submit(os::OwnedPtr<RouteJob> job)
{
    if (!job)
        return;
    if (m_shutDown || job->points.size() < 2) {
        job->stopped = m_shutDown;
        m_sink(std::move(job));
        return;
    }
    os::OwnedPtr<route::Route> result(new route::Route);
    for (size_t i = 1; i < job->points.size(); ++i) {
        os::OwnedPtr<route::RouteLeg> leg = legBetween(job->points[i - 1], job->points[i], job->options);
        result->appendLeg(leg.release(), job->points[i]);
    }
    result->updateTargetDistances();
    job->result = std::move(result);
    m_sink(std::move(job));
}
