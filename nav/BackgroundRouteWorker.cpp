/*
 * Runs route jobs and online-layer updates on one thread that sleeps between them. Callers put
 * work into the queue or the pending-layer slot under m_queueLock and wake the thread; tick then
 * takes a waiting layer first, otherwise the next job, calculates without holding the lock and
 * passes the job to the sink. m_running marks the time in which the worker may use the map, and
 * m_idle tells waiting callers that it has ended. The lock is not recursive and the sink can be
 * called while it is held, so a sink that calls back into the worker would deadlock.
 */
#include "nav/BackgroundRouteWorker.h"

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/UnknownMapFormatException.h"
#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"
#include "map/OnlineDataLayer.h"
#include "os/core/Types.h"
#include "os/sys/Progress.h"
#include "os/sys/Stopwatch.h"

#include <algorithm>

Map* openMapInstance(Map& current, uint16_t language)
{
    // Only failures to read or recognise the files become null; any other exception passes through
    // to the caller.
    try {
        MapLocation location(current.path(), current.offset(), nullptr);
        MapSourceFactory files;
        return MapFormatRegistry::openMap(files.createSource(location), location, 0, language);
    } catch (const UnknownMapFormatException&) {
    } catch (const MapFormatException&) {
    } catch (const os::FormatException&) {
    } catch (const os::IOException&) {
    }
    return nullptr;
}

BackgroundRouteWorker::BackgroundRouteWorker(Map* map, ResultSink sink, ProgressHook progressChanged, MessagePoster post)
    : m_sink(std::move(sink))
    , m_progressChanged(std::move(progressChanged))
    , m_post(std::move(post))
    , m_map(map)
{
    // No periodic ticks: the thread runs only when started or woken. It is not started here but by
    // the first job or online layer.
    setPeriod(os::infinite);
}

BackgroundRouteWorker::~BackgroundRouteWorker()
{
    // Has to happen while the members still exist, since tick uses the lock, the queue and the
    // sink until the thread has ended.
    shutdown();
}

void BackgroundRouteWorker::handBack(std::deque<os::OwnedPtr<RouteJob>>& dropped)
{
    // Both callers have released m_queueLock by now, so on this path the sink runs without it. The
    // job is marked as stopped and loses its result before it is handed over.
    for (os::OwnedPtr<RouteJob>& job : dropped) {
        job->stopped = true;
        job->result.reset();
        m_sink(std::move(job));
    }
    dropped.clear();
}

void BackgroundRouteWorker::submit(os::OwnedPtr<RouteJob> job)
{
    if (!job)
        return;
    // Asked before the lock is taken, so the query is free to take its time or other locks. The
    // answer is stored in the job and holds for it even if the setting changes while it waits.
    if (m_roadRouting)
        job->roadRouting = m_roadRouting();
    std::deque<os::OwnedPtr<RouteJob>> dropped;
    bool shouldStart = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_shutDown) {
            // After shutdown the new job goes back through the same path as the dropped ones, so
            // its submitter still gets it.
            dropped.push_back(std::move(job));
        } else {
            shouldStart = true;
            if (job->replacesQueue()) {
                dropped.swap(m_queue);
                // The flag is raised only for work in progress, and takeNext clears it before the
                // new job runs, so the new job is not stopped by its own arrival.
                if (m_running)
                    std::atomic_ref<uint8_t>(m_cancel).store(1, std::memory_order_relaxed);
            } else if (job->replacesItsKind()) {
                // The running job is left alone even when it is of the same kind; the jobs of
                // other kinds keep their order.
                std::deque<os::OwnedPtr<RouteJob>> kept;
                for (os::OwnedPtr<RouteJob>& queued : m_queue)
                    (queued->kind == job->kind ? dropped : kept).push_back(std::move(queued));
                m_queue.swap(kept);
            }
            m_queue.push_back(std::move(job));
        }
    }
    handBack(dropped);
    if (!shouldStart)
        return;
    if (isRunning())
        wake();
    else
        start(0.0f);
}

void BackgroundRouteWorker::cancelAll(bool wait)
{
    std::deque<os::OwnedPtr<RouteJob>> dropped;
    {
        std::unique_lock<std::mutex> guard(m_queueLock);
        dropped.swap(m_queue);
        m_pendingLayer = nullptr;
        if (m_running)
            std::atomic_ref<uint8_t>(m_cancel).store(1, std::memory_order_relaxed);
        // The wait releases the lock, which the worker needs to finish its job. Waiting on the
        // worker thread itself while it runs a job would never end, as only that thread clears
        // m_running.
        if (wait)
            m_idle.wait(guard, [this] { return !m_running; });
    }
    handBack(dropped);
}

void BackgroundRouteWorker::shutdown()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // Set before the cancel, so that no job can enter the queue between the cancel and the end
        // of the thread.
        m_shutDown = true;
    }
    cancelAll(true);
    // Ends the wait of the thread, which then finds no job and leaves.
    stop();
    // Released only after the thread has ended, because a search may read this instance until
    // then.
    m_private.reset();
    m_privateOf = nullptr;
}

void BackgroundRouteWorker::setMapOpener(MapOpener opener)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_opener = std::move(opener);
}

void BackgroundRouteWorker::setRoadRouting(RoadRoutingQuery roadRouting)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_roadRouting = std::move(roadRouting);
}

Map* BackgroundRouteWorker::ensurePrivateMap(Map* current)
{
    if (!m_opener)
        return current;
    if (!current) {
        m_private.reset();
        m_privateOf = nullptr;
        return nullptr;
    }
    // A changed stamp means that the current map's data are no longer those the instance was
    // opened with. If it was opened at stamp 5 and the map now reports 6, it is closed and opened
    // again below.
    const uint32_t stamp = current->dataStamp();
    if (m_private && (m_privateOf != current || m_privateStamp != stamp))
        m_private.reset();
    if (!m_private) {
        // When the opener fails m_private stays null, so the next job or layer tries again. Both
        // calls in tick come while m_running is set, which keeps setMap and setMapLanguage away
        // from the instance.
        m_private.reset(m_opener(*current));
        m_privateOf = current;
        m_privateStamp = stamp;
        if (m_private && m_languageKnown)
            m_private->setLanguage(m_language);
        // A fresh instance knows none of the online data the last one was given.
        for (OnlineDataLayer* layer : m_appliedLayers)
            if (m_private)
                layer->updateRoutingMap(*m_private);
    }
    return m_private.get();
}

void BackgroundRouteWorker::legsPassed(uint32_t count)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> guard(m_queueLock);
    // The pointer is valid under the lock: tick clears it under the same lock before the job is
    // given away.
    if (m_runningJob)
        m_runningJob->legsPassed(count);
    for (os::OwnedPtr<RouteJob>& job : m_queue)
        job->legsPassed(count);
}

void BackgroundRouteWorker::setOnlineLayer(OnlineDataLayer* layer)
{
    if (!layer)
        return;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_shutDown)
            return;
        // There is one slot, so a layer set before the worker took the previous one replaces it.
        m_pendingLayer = layer;
    }
    if (isRunning())
        wake();
    else
        start(0.0f);
}

void BackgroundRouteWorker::setMapLanguage(uint16_t language)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_language = language;
    m_languageKnown = true;
    m_languagePending = true;
    // While idle no search reads the map; otherwise the worker applies it between jobs.
    if (!m_running)
        applyPendingLanguage();
}

void BackgroundRouteWorker::applyPendingLanguage()
{
    if (!m_languagePending)
        return;
    // With a private instance the current map's language belongs to the application.
    Map* map = m_opener ? m_private.get() : m_map;
    // The request stays pending until there is a map to take it. A private instance opened later
    // gets the language from ensurePrivateMap in any case.
    if (!map)
        return;
    map->setLanguage(m_language);
    m_languagePending = false;
}

OnlineDataLayer* BackgroundRouteWorker::takeLayer(Map*& map)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    OnlineDataLayer* layer = m_pendingLayer;
    // Taken out of the slot even when there is no map or a stop was requested; the layer is then
    // dropped, not kept for later.
    m_pendingLayer = nullptr;
    map = m_map;
    if (!layer || !map || isStopRequested())
        return nullptr;
    // Counts as running, so that setMap waits before it takes the map away.
    m_running = true;
    applyPendingLanguage();
    return layer;
}

void BackgroundRouteWorker::setMap(Map* map)
{
    // Must come before the lock is taken, since cancelAll locks the same mutex. Once it returns,
    // the job or layer update that was using the old map has finished.
    cancelAll(true);
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (map != m_map || !map)
        m_appliedLayers.clear();
    m_map = map;
    // The private instance copies the map that goes; it closes with it, and the online data
    // given for that map's elements do not belong to another.
    if (m_privateOf != map) {
        m_private.reset();
        m_privateOf = nullptr;
    }
    applyPendingLanguage();
}

bool BackgroundRouteWorker::isBusy()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    // A layer that only waits in its slot does not count as busy; one being applied does, through
    // m_running.
    return m_running || !m_queue.empty();
}

bool BackgroundRouteWorker::isRunningJobCancelled() const
{
    // The flag is a plain byte because its address is given to the progress object, hence
    // atomic_ref, which needs a non-const object even for a load. A request to stop the thread
    // counts as a cancel too.
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_cancel)).load(std::memory_order_relaxed) != 0
        || isStopRequested();
}

os::OwnedPtr<RouteJob> BackgroundRouteWorker::takeNext()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty() || isStopRequested())
        return {};
    os::OwnedPtr<RouteJob> job = std::move(m_queue.front());
    m_queue.pop_front();
    // Set under the same lock as the removal from the queue, so cancelAll finds a job either still
    // queued or running, never in between.
    m_running = true;
    m_runningJob = job.get();
    // A cancel raised before this point was meant for earlier work and must not stop this job.
    std::atomic_ref<uint8_t>(m_cancel).store(0, std::memory_order_relaxed);
    applyPendingLanguage();
    return job;
}

void BackgroundRouteWorker::tick()
{
    for (;;) {
        Map* layerMap = nullptr;
        if (OnlineDataLayer* layer = takeLayer(layerMap)) {
            Map* target = ensurePrivateMap(layerMap);
            const bool took = target && layer->updateRoutingMap(*target);
            // Noted while m_running is still set, because setMap may clear this list as soon as
            // the worker is idle. The layer is kept even if the map took no data now, since a
            // later instance may.
            if (target && std::find(m_appliedLayers.begin(), m_appliedLayers.end(), layer) == m_appliedLayers.end())
                m_appliedLayers.push_back(layer);
            {
                std::lock_guard<std::mutex> guard(m_queueLock);
                m_running = false;
            }
            m_idle.notify_all();
            if (m_post)
                m_post(jamsChangedMessage, took ? 3 : 1);
            // Looks for another layer before any job, so that the jobs are calculated with the
            // newest online data.
            continue;
        }
        os::OwnedPtr<RouteJob> job = takeNext();
        if (!job)
            return;
        Map* map = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            map = m_map;
        }
        // Set while this job runs, so that setMap and the language wait for it.
        map = ensurePrivateMap(map);
        if (m_progressChanged)
            m_progressChanged();
        {
            os::Stopwatch stopwatch(true);
            // The search sees a cancel through the address of m_cancel, without taking the queue
            // lock.
            os::Progress progress(os::String(u"Routing"), os::String(u"Calculating route..."), 0, 100, &m_cancel);
            calculateRouteJob(map, *job, &progress, [this] { return isRunningJobCancelled(); },
                job->roadRouting);
            m_lastRoutingTime.store(stopwatch.stop(), std::memory_order_relaxed);
        }
        bool cancelled = false;
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            // Cancels are raised under this lock, so one that came after the search last looked at
            // the flag is still seen here and the finished result is discarded.
            cancelled = isRunningJobCancelled();
        }
        if (cancelled) {
            job->stopped = true;
            job->result.reset();
        }
        if (m_progressChanged)
            m_progressChanged();
        // The job goes back before the worker counts as idle, so a cancel that waited
        // finds every job of its time handed back; under the lock, so that legsPassed
        // reaches the job until it is handed over.
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_runningJob = nullptr;
            m_sink(std::move(job));
            m_running = false;
        }
        m_idle.notify_all();
    }
}
