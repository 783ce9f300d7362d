#pragma once

#include "map/Map.h"
#include "nav/RouteWorker.h"
#include "os/sys/AppMessage.h"
#include "os/sys/PeriodicThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// A second instance of the map from the same files (its path and offset) with names in the
// language; null when the files cannot be opened as a map.
Map* openMapInstance(Map& current, uint16_t language);

// The route worker of the application: a thread that sleeps until a job is submitted and
// then calculates the queued jobs one at a time. A to-target, recalculation or point-list
// job deletes the queued jobs and stops the running one; a re-route or skip job deletes the
// queued jobs of its kind; the others wait their turn. Every job comes back through the
// result sink exactly once: calculated or stopped on the worker thread (under the queue
// lock), dropped from the queue on the thread that dropped it. The sink must only hand the
// job on and never call the worker (the application
// posts it as the route-calculated message); the progress hook, called on the worker thread
// when a job starts and ends, likewise.
//
// The worker never touches the session. The map is read on the worker thread while a job
// runs: setMap waits for the running job before it takes another map.
class BackgroundRouteWorker final : public RouteWorker, private os::PeriodicThread {
public:
    using ProgressHook = std::function<void()>;
    // Posts an application message from the worker thread (the jams-changed message of an
    // online layer's update).
    using MessagePoster = std::function<void(int32_t id, uintptr_t payload)>;
    static constexpr int32_t jamsChangedMessage = os::AppMessage::jamsChangedMessage;

    BackgroundRouteWorker(Map* map, ResultSink sink, ProgressHook progressChanged = {}, MessagePoster post = {});
    // shutdown.
    ~BackgroundRouteWorker() override;

    void submit(os::OwnedPtr<RouteJob> job) override;
    void cancelAll(bool wait) override;
    // Cancels with waiting and ends the thread; a job submitted afterwards comes back
    // stopped at once.
    void shutdown() override;
    void legsPassed(uint32_t count) override;
    // Woken for it: with a map, the layer's updateRoutingMap runs on the worker thread before
    // any job and message 11 is posted with 3 when the map took the data, else 1; without
    // a map the layer is dropped and nothing is posted. A layer once applied is applied again
    // to every private instance opened later, so that new data keep the jams; it must outlive
    // the worker.
    void setOnlineLayer(OnlineDataLayer* layer) override;
    // Applied at once while idle, else on the worker thread before its next job.
    void setMapLanguage(uint16_t language) override;

    // Cancels with waiting, then calculates on the given map (null: straight legs only).
    void setMap(Map* map);
    // Opens a second instance of the current map from its files, owned by the caller of the
    // opener (null when it cannot be opened). With an opener the jobs and the online layers
    // work on that private instance, which is opened again when the current map's data stamp
    // changes, and a private map that cannot be opened gives straight legs; without one they
    // use the given map itself. Called on the worker thread. Set before the first job.
    using MapOpener = std::function<Map*(Map& current)>;
    void setMapOpener(MapOpener opener);
    // Asked by submit, on the thread that submits the job: false when every leg is to be
    // straight (straight routing chosen). Set before the first job.
    using RoadRoutingQuery = std::function<bool()>;
    void setRoadRouting(RoadRoutingQuery roadRouting);
    // Whether a job runs or waits; any thread.
    bool isBusy();
    // Milliseconds the last job took to calculate (0 before the first); any thread.
    uint32_t lastRoutingTime() const { return m_lastRoutingTime.load(std::memory_order_relaxed); }
    uint32_t lastJobTime() const override { return lastRoutingTime(); }

private:
    void tick() override;
    // Takes the next job as the running one; null when the queue is empty or the thread
    // is asked to stop.
    os::OwnedPtr<RouteJob> takeNext();
    // Takes the pending online layer with the map to apply it to (both null when none).
    OnlineDataLayer* takeLayer(Map*& map);
    void applyPendingLanguage();
    // The map the worker searches for the current map: the private instance (opened again
    // when the current map's data stamp changed) or, without an opener, the current map.
    // Worker thread, or while idle.
    Map* ensurePrivateMap(Map* current);
    bool isRunningJobCancelled() const;
    void handBack(std::deque<os::OwnedPtr<RouteJob>>& dropped);

    ResultSink m_sink;
    ProgressHook m_progressChanged;
    MessagePoster m_post;
    std::mutex m_queueLock;
    std::condition_variable m_idle;
    std::deque<os::OwnedPtr<RouteJob>> m_queue;
    bool m_running = false;
    bool m_shutDown = false;
    Map* m_map = nullptr;
    // The job being calculated (owned by the thread while it runs), for legsPassed.
    RouteJob* m_runningJob = nullptr;
    OnlineDataLayer* m_pendingLayer = nullptr;
    // The layers applied so far, each once (worker thread).
    std::vector<OnlineDataLayer*> m_appliedLayers;
    std::atomic<uint32_t> m_lastRoutingTime{0};
    MapOpener m_opener;
    RoadRoutingQuery m_roadRouting;
    // The private instance, the map it copies and that map's data stamp when it was opened.
    os::OwnedPtr<Map> m_private;
    Map* m_privateOf = nullptr;
    uint32_t m_privateStamp = 0;
    bool m_languageKnown = false;
    uint16_t m_language = 0;
    bool m_languagePending = false;
    // Set under the queue lock; read by the searches of the running job through the
    // progress's cancel flag.
    uint8_t m_cancel = 0;
};
