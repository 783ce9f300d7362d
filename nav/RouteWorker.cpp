/*
 * Turns a job's points into one route, leg by leg, and hands the job back through the sink on the
 * caller's thread. Each leg comes from the map's search or, failing that, is a straight one, so
 * there is a leg to append for each pair of points. The result reaches the job only after the last
 * leg and a final stop check, so a stopped job carries no partial route.
 */
#include "nav/RouteWorker.h"

#include "map/Map.h"
#include "map/OnlineDataLayer.h"
#include "nav/DirectRoute.h"
#include "os/sys/Progress.h"
#include "os/sys/Stopwatch.h"

namespace {

constexpr uint32_t noObject = 0xFFFFFFFF;

os::OwnedPtr<route::RouteLeg> legBetween(Map* map, const route::RoadPosition& from, const route::RoadPosition& to,
    const TrafficOptions& options, OnlineDataLayer* traffic, os::Progress* progress, bool roadRouting)
{
    if (roadRouting && map && map->isRoutable()) {
        os::OwnedPtr<route::RouteLeg> road(map->calculateRoute(&from, &to, &options, traffic, progress));
        if (road)
            return road;
    }
    return os::OwnedPtr<route::RouteLeg>(new DirectRoute(from, to));
}

}  // namespace

void calculateRouteJob(Map* map, RouteJob& job, os::Progress* progress, const std::function<bool()>& stopRequested,
    bool roadRouting)
{
    // Cleared before the size check, so a job with fewer than two points ends with a null result
    // and not an older one.
    job.result.reset();
    if (job.points.size() < 2)
        return;
    os::OwnedPtr<route::Route> result(new route::Route);
    TrafficOptions options = job.options;
    const size_t n = job.points.size() - 1;
    // The road object the previous leg started on, which pins the start of the next leg.
    uint32_t pinned = noObject;
    for (size_t i = 1; i < job.points.size(); ++i) {
        if (stopRequested && stopRequested()) {
            job.stopped = true;
            return;
        }
        // Both ends are copies: the candidate and the pinned object added below stay out of the
        // job's points, which appendLeg is given unchanged.
        route::RoadPosition from = job.points[i - 1];
        // A destination is reached at one of its candidates; a plain point is its own.
        route::RoadPosition to = job.points[i];
        if (to.candidates.empty())
            to.candidates.push_back({to.point.x, to.point.y});
        if (i > 1) {
            // Only the car's start has the heading the options know.
            options.headingKnown = 0;
            if (pinned != noObject)
                from.objectIds.push_back(pinned);
        }
        os::OwnedPtr<os::Progress> legProgress;
        // Each leg gets an equal share of the whole: with four points n is 3, and the legs cover 0
        // to 33, 33 to 66 and 66 to 100.
        if (progress)
            legProgress.reset(new os::Progress(os::Progress::child(
                *progress, int32_t((i - 1) * 100 / n), int32_t(i * 100 / n), 0, 100)));
        os::OwnedPtr<route::RouteLeg> leg = legBetween(map, from, to, options, job.traffic, legProgress.get(), roadRouting);
        // Reset first, so that a leg without road objects does not pass on the pin of an earlier
        // leg.
        pinned = noObject;
        route::IteratorPtr<route::RoadObjects> objects = leg->roadObjects();
        if (route::isValid(objects))
            pinned = objects->current()->ids[0];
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

ImmediateRouteWorker::ImmediateRouteWorker(Map* map, ResultSink sink, MessagePoster post)
    : m_map(map)
    , m_sink(std::move(sink))
    , m_post(std::move(post))
{
}

void ImmediateRouteWorker::setOnlineLayer(OnlineDataLayer* layer)
{
    if (!layer || !m_map || m_shutDown)
        return;
    const bool took = layer->updateRoutingMap(*m_map);
    if (m_post)
        m_post(os::AppMessage::jamsChangedMessage, took ? 3 : 1);
}

void ImmediateRouteWorker::setMapLanguage(uint16_t language)
{
    if (m_map)
        m_map->setLanguage(language);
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
    os::Stopwatch stopwatch(true);
    calculateRouteJob(m_map, *job, nullptr, {});
    // Stored before the sink runs, so a sink that asks for the last job time gets this job's.
    m_lastJobTime = stopwatch.stop();
    m_sink(std::move(job));
}
