#pragma once

#include "nav/RouteJob.h"
#include "os/sys/AppMessage.h"

#include <functional>

class Map;
class OnlineDataLayer;

namespace os {
class Progress;
}

// Calculates the job's legs in order, each along the map's roads (map routable and given)
// or, when that is not possible or finds nothing, as a straight leg, and sets its result.
// stopRequested is asked between legs (and progress's cancel flag inside a search); once
// it answers true the job is stopped and gets no result. Legs after the first know no
// heading and start on the road object the previous leg started on, when it names one.
// Without roadRouting (straight routing chosen) every leg is straight. Each search reads the
// job's traffic layer. Any thread; the map must stay open while it runs.
void calculateRouteJob(Map* map, RouteJob& job, os::Progress* progress, const std::function<bool()>& stopRequested,
    bool roadRouting = true);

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
    // The car passed count legs of the active route: told to the running and queued jobs
    // (RouteJob::legsPassed).
    virtual void legsPassed(uint32_t count) = 0;
    // An online data layer whose data the worker applies to its map before its next job
    // (the newest replaces one still pending); null is ignored. The worker then posts
    // jamsChangedMessage with 3 when the map took the data, else 1; without a map the layer
    // is dropped and nothing is posted.
    virtual void setOnlineLayer(OnlineDataLayer* layer) = 0;
    // The map language of the names the worker's map gives the legs.
    virtual void setMapLanguage(uint16_t language) = 0;
    // Milliseconds the last job took to calculate; 0 before the first (any thread).
    virtual uint32_t lastJobTime() const = 0;
};

// The least worker: calculates each job at once on the caller's thread, leg by leg through
// the map's route search, and puts a straight leg wherever the map finds no road route
// (or there is no routable map). After shutdown a submitted job comes back stopped. As no
// job outlives its submit, nothing waits to be cancelled or told of passed legs, and an
// online layer or a language reaches the map at once.
class ImmediateRouteWorker final : public RouteWorker {
public:
    // Posts an application message (the jams-changed message of an online layer).
    using MessagePoster = std::function<void(int32_t id, uintptr_t payload)>;

    // map may be null (no routable map: every leg is straight); it must outlive the worker.
    ImmediateRouteWorker(Map* map, ResultSink sink, MessagePoster post = {});

    void submit(os::OwnedPtr<RouteJob> job) override;
    void cancelAll(bool) override {}
    void shutdown() override { m_shutDown = true; }
    // No job runs or waits between two calls of submit.
    void legsPassed(uint32_t) override {}
    void setOnlineLayer(OnlineDataLayer* layer) override;
    void setMapLanguage(uint16_t language) override;
    uint32_t lastJobTime() const override { return m_lastJobTime; }

private:
    Map* m_map;
    ResultSink m_sink;
    MessagePoster m_post;
    bool m_shutDown = false;
    uint32_t m_lastJobTime = 0;
};
