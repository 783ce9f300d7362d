#pragma once

#include "nav/RouteJob.h"

#include <functional>

class Map;

// The route calculation worker the navigation session submits its jobs to. Every job that
// was submitted comes back through the result sink exactly once (on the application thread
// of its owner, which posts it as the route-calculated message), calculated or stopped.
class RouteWorker {
public:
    using ResultSink = std::function<void(os::OwnedPtr<RouteJob>)>;

    virtual ~RouteWorker() = default;
    virtual void submit(os::OwnedPtr<RouteJob> job) = 0;
    // Drops every queued job and stops the running one; waits for the thread when asked.
    virtual void cancelAll(bool wait) = 0;
    // cancelAll with waiting; no job is accepted afterwards.
    virtual void shutdown() = 0;
};

// The least worker: calculates each job at once on the caller's thread, leg by leg through
// the map's route search, and puts a straight leg wherever the map finds no road route
// (or there is no routable map). After shutdown a submitted job comes back stopped.
class ImmediateRouteWorker final : public RouteWorker {
public:
    // map may be null (no routable map: every leg is straight); it must outlive the worker.
    ImmediateRouteWorker(Map* map, ResultSink sink);

    void submit(os::OwnedPtr<RouteJob> job) override;
    void cancelAll(bool) override {}
    void shutdown() override { m_shutDown = true; }

private:
    os::OwnedPtr<route::RouteLeg> legBetween(const route::RoadPosition& from, const route::RoadPosition& to,
        const TrafficOptions& options);

    Map* m_map;
    ResultSink m_sink;
    bool m_shutDown = false;
};
