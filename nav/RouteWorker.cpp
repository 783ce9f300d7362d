#include "nav/RouteWorker.h"

#include "map/Map.h"
#include "map/route/RoutePointList.h"

namespace {

os::OwnedPtr<route::RouteLeg> legBetween(Map* map, const route::RoadPosition& from, const route::RoadPosition& to,
    const TrafficOptions& options, os::Progress* progress)
{
    if (map && map->isRoutable()) {
        // A destination is reached at one of its candidates; a plain point is its own.
        route::RoadPosition destination = to;
        if (destination.candidates.empty())
            destination.candidates.push_back({to.point.x, to.point.y});
        os::OwnedPtr<route::RouteLeg> road(map->calculateRoute(&from, &destination, &options, nullptr, progress));
        if (road)
            return road;
    }
    return os::OwnedPtr<route::RouteLeg>(new route::RoutePointList({from.point, to.point}));
}

}  // namespace

void calculateRouteJob(Map* map, RouteJob& job, os::Progress* progress, const std::function<bool()>& stopRequested)
{
    job.result.reset();
    if (job.points.size() < 2)
        return;
    os::OwnedPtr<route::Route> result(new route::Route);
    for (size_t i = 1; i < job.points.size(); ++i) {
        if (stopRequested && stopRequested()) {
            job.stopped = true;
            return;
        }
        os::OwnedPtr<route::RouteLeg> leg = legBetween(map, job.points[i - 1], job.points[i], job.options, progress);
        result->appendLeg(leg.release(), job.points[i]);
    }
    // A search that was cancelled may have ended early with a straight stand-in.
    if (stopRequested && stopRequested()) {
        job.stopped = true;
        return;
    }
    result->updateTargetDistances();
    job.result = std::move(result);
}

ImmediateRouteWorker::ImmediateRouteWorker(Map* map, ResultSink sink)
    : m_map(map)
    , m_sink(std::move(sink))
{
}

void ImmediateRouteWorker::submit(os::OwnedPtr<RouteJob> job)
{
    if (!job)
        return;
    if (m_shutDown) {
        job->stopped = true;
        m_sink(std::move(job));
        return;
    }
    calculateRouteJob(m_map, *job, nullptr, {});
    m_sink(std::move(job));
}
