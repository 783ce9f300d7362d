#include "map/layered/LayeredMapFixture.h"

#include "nav/BackgroundRouteWorker.h"
#include "map/OnlineDataLayer.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace routeworkertest {

namespace {

// Generous: only a broken worker waits this long.
constexpr auto patience = std::chrono::seconds(60);

// The application around the session: the car, settings of the jam options, the posted
// messages and the handlers that ran.
class TestEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition& position) override
    {
        if (!hasCar)
            return false;
        position = car;
        return true;
    }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override { ++redraws; }

    class CountingHandler : public route::RouteShownHandler {
    public:
        explicit CountingHandler(uint32_t& ran)
            : m_ran(ran)
        {
        }
        void onRouteReady() override { ++m_ran; }

    private:
        uint32_t& m_ran;
    };
    os::OwnedPtr<route::RouteShownHandler> makeRouteShownHandler() override
    {
        return os::OwnedPtr<route::RouteShownHandler>(new CountingHandler(handlersRun));
    }

    bool jamsShown() override { return show; }
    bool jamsUsed() override { return use; }
    void storeJamsOptions(bool s, bool u) override
    {
        show = s;
        use = u;
        ++stores;
    }
    bool hasOpenMap() override { return mapOpen; }
    void runJamLayer(bool on) override { layerRuns.push_back(on); }
    void postMessage(int32_t id, uintptr_t payload) override { posted.push_back({id, payload}); }
    bool lastKnownPosition(gfx::Point& point) override
    {
        if (!hasLastKnown)
            return false;
        point = lastKnown;
        return true;
    }
    os::String coordinateName(const gfx::Point& point) override
    {
        os::String name(u"at ");
        return name.append(os::String::fromInt(point.x)).append(u',').append(os::String::fromInt(point.y));
    }
    // The map's names after a language change: the place's x with the language's tag.
    bool placeName(const gfx::MapPoint& point, uint16_t first, uint16_t second, os::String& name) override
    {
        if (!mapNames)
            return false;
        name = os::String(placeTag);
        name.append(os::String::fromInt(point.x)).append(u'/').append(os::String::fromInt(first)).append(u'/');
        name.append(os::String::fromInt(second));
        return true;
    }

    bool hasCar = true;
    route::RoadPosition car;
    uint32_t redraws = 0;
    uint32_t handlersRun = 0;
    bool show = false, use = false, mapOpen = true;
    uint32_t stores = 0;
    std::vector<bool> layerRuns;
    std::vector<std::pair<int32_t, uintptr_t>> posted;
    bool hasLastKnown = false;
    gfx::Point lastKnown;
    bool mapNames = false;
    const char16_t* placeTag = u"";
};

// Jobs handed back by the worker, from whichever thread; the test thread waits for them.
class Results {
public:
    void push(os::OwnedPtr<RouteJob> job)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push_back(std::move(job));
        m_arrived.notify_all();
    }
    // Waits until count jobs have come back in all; then takes them.
    std::vector<os::OwnedPtr<RouteJob>> take(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_arrived.wait_for(guard, patience, [&] { return m_jobs.size() >= count; });
        std::vector<os::OwnedPtr<RouteJob>> out = std::move(m_jobs);
        m_jobs.clear();
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<os::OwnedPtr<RouteJob>> m_jobs;
};

// Holds the worker at the blockAt-th call of its progress hook (a job calls it when it
// starts and when it ends) until released.
class Gate {
public:
    explicit Gate(uint32_t blockAt = 1)
        : m_blockAt(blockAt)
    {
    }
    void hook()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (++m_calls != m_blockAt)
            return;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(guard, patience, [&] { return m_released; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, patience, [&] { return m_entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint32_t m_blockAt;
    uint32_t m_calls = 0;
    bool m_entered = false;
    bool m_released = false;
};

os::OwnedPtr<RouteJob> jobOf(RouteJob::Kind kind, int32_t tag)
{
    os::OwnedPtr<RouteJob> job(new RouteJob);
    job->kind = kind;
    job->generation = uint32_t(tag);
    job->points = {route::RoadPosition::at({0, 0}), route::RoadPosition::at({tag * 1000, 0})};
    return job;
}

// The messages the worker posts from its thread; the test thread waits for them.
class Posts {
public:
    void push(int32_t id, uintptr_t payload)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back({id, payload});
        m_arrived.notify_all();
    }
    std::vector<std::pair<int32_t, uintptr_t>> seen()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }
    BackgroundRouteWorker::MessagePoster poster()
    {
        return [this](int32_t id, uintptr_t payload) { push(id, payload); };
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

struct Session {
    // The application's worker, or with immediate the least worker, which calculates on the
    // caller's thread.
    explicit Session(Map* map = nullptr, Gate* gate = nullptr, bool immediate = false)
        : session(environment)
    {
        auto sink = [this](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); };
        if (immediate) {
            session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(map, sink, posts.poster())));
            return;
        }
        auto* worker = new BackgroundRouteWorker(
            map, sink,
            gate ? BackgroundRouteWorker::ProgressHook([gate] { gate->hook(); }) : BackgroundRouteWorker::ProgressHook(),
            posts.poster());
        session.setWorker(os::OwnedPtr<RouteWorker>(worker));
    }
    // Plays the route-calculated messages of count jobs on this (the application) thread.
    void deliver(size_t count)
    {
        std::vector<os::OwnedPtr<RouteJob>> jobs = results.take(count);
        ASSERT_EQ(jobs.size(), count);
        for (os::OwnedPtr<RouteJob>& job : jobs) {
            stopped.push_back(job->stopped);
            session.onRouteCalculated(std::move(job));
        }
    }

    TestEnvironment environment;
    Results results;
    Posts posts;
    NavigationSession session;
    std::vector<bool> stopped;
};

int32_t destinationX(const NavigationSession& session)
{
    auto targets = session.routePoints(0);
    return route::isValid(targets) ? targets->current()->position.x : -1;
}

}  // namespace

// The worker's queue rules: a re-route or skip deletes the queued jobs of its kind, a
// to-target job deletes all and stops the running one, the others wait; each job comes back
// once, in the order it ended.
TEST(BackgroundRouteWorkerTest, QueueRulesByJobKind)
{
    Results results;
    Gate gate;
    BackgroundRouteWorker worker(
        nullptr, [&](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); }, [&] { gate.hook(); });
    using Kind = RouteJob::Kind;
    worker.submit(jobOf(Kind::append, 1));
    gate.waitEntered();
    worker.submit(jobOf(Kind::insert, 2));
    worker.submit(jobOf(Kind::reroute, 3));
    worker.submit(jobOf(Kind::skip, 4));
    worker.submit(jobOf(Kind::reroute, 5));
    worker.submit(jobOf(Kind::jamRecalculation, 6));
    worker.submit(jobOf(Kind::skip, 7));
    EXPECT_TRUE(worker.isBusy());
    gate.release();
    std::vector<os::OwnedPtr<RouteJob>> back = results.take(7);
    std::vector<std::pair<uint32_t, bool>> order;
    for (const os::OwnedPtr<RouteJob>& job : back)
        order.push_back({job->generation, job->stopped});
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, bool>>{
                         {3, true}, {4, true}, {1, false}, {2, false}, {5, false}, {6, false}, {7, false}}));
    for (const os::OwnedPtr<RouteJob>& job : back)
        EXPECT_EQ(bool(job->result), !job->stopped);

    // A to-target job drops what waits and stops what runs.
    Gate second;
    BackgroundRouteWorker replacing(
        nullptr, [&](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); }, [&] { second.hook(); });
    replacing.submit(jobOf(Kind::insert, 1));
    second.waitEntered();
    replacing.submit(jobOf(Kind::append, 2));
    replacing.submit(jobOf(Kind::toTarget, 3));
    second.release();
    back = results.take(3);
    order.clear();
    for (const os::OwnedPtr<RouteJob>& job : back)
        order.push_back({job->generation, job->stopped});
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, bool>>{{2, true}, {1, true}, {3, false}}));
    EXPECT_FALSE(back[1]->result) << "a stopped job brings no route";
}

// Two quick goTo requests and a cancel mid-job on the worker thread: states 5 then 0, the
// stopped jobs leave the route as it was, the last request wins.
TEST(BackgroundRouteWorkerTest, QuickRequestsAndACancelMidJob)
{
    Gate gate;
    Session f(nullptr, &gate);
    f.environment.car = route::RoadPosition::at({0, 0});
    f.session.goTo(route::RoadPosition::at({10000, 0}));
    EXPECT_EQ(f.session.state(), NavigationSession::calculating);
    gate.waitEntered();
    f.session.goTo(route::RoadPosition::at({20000, 0}));
    f.session.goTo(route::RoadPosition::at({30000, 0}));
    gate.release();
    f.deliver(3);
    EXPECT_EQ(f.stopped, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    ASSERT_TRUE(f.session.hasActiveRoute());
    EXPECT_EQ(destinationX(f.session), 30000);
    EXPECT_EQ(f.environment.handlersRun, 3u) << "each finished job runs its handler";

    // A cancel while a job runs: the old route is active again at once and stays.
    Gate mid(3);
    Session g(nullptr, &mid);
    g.environment.car = route::RoadPosition::at({0, 0});
    g.session.goTo(route::RoadPosition::at({10000, 0}));
    g.deliver(1);
    ASSERT_EQ(destinationX(g.session), 10000);
    g.session.goTo(route::RoadPosition::at({50000, 0}));
    mid.waitEntered();
    g.session.cancelRouteCalculation(false);
    EXPECT_TRUE(g.session.hasActiveRoute());
    mid.release();
    g.deliver(1);
    EXPECT_EQ(g.stopped.back(), true);
    EXPECT_EQ(destinationX(g.session), 10000);
    EXPECT_EQ(g.session.state(), NavigationSession::notFollowing);
}

// A real route search on the worker thread gives the route the map's search gives.
TEST(BackgroundRouteWorkerTest, RoadRouteOnTheWorkerThreadEqualsTheMapsSearch)
{
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 16, 5);
    std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_TRUE(map);
    const auto at = [&](double x, double y) {
        return gfx::Point{int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    };
    Session f(map.get());
    const route::RoadPosition from = route::RoadPosition::at(at(20, 30)), to = route::RoadPosition::at(at(600, 610));
    f.environment.car = from;
    f.session.goTo(to);
    f.deliver(1);
    ASSERT_TRUE(f.session.hasActiveRoute());
    TrafficOptions options;
    route::RoadPosition destination = to;
    destination.candidates.push_back({to.point.x, to.point.y});
    std::unique_ptr<RouteObject> direct(map->calculateRoute(&from, &destination, &options, nullptr, nullptr));
    ASSERT_TRUE(direct);
    EXPECT_TRUE(f.session.isRouteComplete());
    EXPECT_FLOAT_EQ(f.session.remainingLength(), direct->length());
}

// Quitting during a calculation: the session's end cancels and joins the worker; every
// job still comes back exactly once and is then simply deleted, and a later submission
// comes back stopped.
TEST(BackgroundRouteWorkerTest, QuittingDuringACalculationHandsEveryJobBack)
{
    Results results;
    {
        TestEnvironment environment;
        NavigationSession session(environment);
        auto* worker = new BackgroundRouteWorker(nullptr, [&](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); });
        session.setWorker(os::OwnedPtr<RouteWorker>(worker));
        session.goTo(route::RoadPosition::at({5, 5}));
        session.goTo(route::RoadPosition::at({6, 6}));
    }
    EXPECT_EQ(results.take(2).size(), 2u);

    BackgroundRouteWorker worker(nullptr, [&](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); });
    worker.shutdown();
    worker.submit(jobOf(RouteJob::Kind::toTarget, 1));
    std::vector<os::OwnedPtr<RouteJob>> late = results.take(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0]->stopped);
}

// The jam options: which settings are stored, what the layer does, what is posted, and
// when the route is recalculated or the observers are told.
TEST(NavigationSessionJamsTest, OptionsToggleAndMessages)
{
    struct Case {
        bool show, use, openMap;
        std::vector<bool> layerRuns;
    };
    const Case cases[] = {
        {false, false, true, {false}},
        {true, false, true, {true}},
        {false, true, true, {true}},
        {true, true, true, {true}},
        {true, true, false, {}},
    };
    for (const Case& c : cases) {
        Session f;
        f.environment.mapOpen = c.openMap;
        f.environment.use = !c.use;
        f.session.setJamsOptions(c.show, c.use);
        EXPECT_EQ(f.environment.show, c.show);
        EXPECT_EQ(f.environment.use, c.use);
        EXPECT_EQ(f.environment.layerRuns, c.layerRuns) << c.show << c.use << c.openMap;
        EXPECT_TRUE(f.session.jamsChangedSinceRecalculation());
    }

    // Toggle with only ShowJams on: both off, message 11 with 1; with both off: both on, nothing posted.
    Session f;
    f.environment.show = true;
    f.session.toggleJams();
    EXPECT_FALSE(f.environment.show);
    EXPECT_FALSE(f.environment.use);
    EXPECT_EQ(f.environment.posted, (std::vector<std::pair<int32_t, uintptr_t>>{{11, 1}}));
    f.session.toggleJams();
    EXPECT_TRUE(f.environment.show);
    EXPECT_TRUE(f.environment.use);
    EXPECT_EQ(f.environment.posted.size(), 1u);
    EXPECT_EQ(f.environment.layerRuns, (std::vector<bool>{false, true}));
    f.environment.use = true;
    f.environment.show = true;
    f.session.toggleJams();
    EXPECT_EQ(f.environment.posted.back(), (std::pair<int32_t, uintptr_t>{11, 3}));

    // Message 11 and 10 with a route: used changed recalculates (state 4), shown changed
    // tells the observers, 0 does nothing.
    class Observer : public NavigationObserver {
    public:
        void routeProgressed(uint32_t) override {}
        void routeChanged() override {}
        void jamsChanged() override { ++jams; }
        uint32_t jams = 0;
    } observer;
    Session g;
    g.environment.car = route::RoadPosition::at({0, 0});
    g.session.goTo(route::RoadPosition::at({9000, 0}));
    g.deliver(1);
    g.session.addObserver(&observer);
    g.session.onJamOptionsMessage(0);
    EXPECT_EQ(g.session.state(), NavigationSession::notFollowing);
    g.session.onJamOptionsMessage(1);
    EXPECT_EQ(observer.jams, 1u);
    EXPECT_EQ(g.session.state(), NavigationSession::notFollowing);
    g.session.onJamOptionsMessage(2);
    EXPECT_EQ(g.session.state(), NavigationSession::recalculating);
    EXPECT_FALSE(g.session.jamsChangedSinceRecalculation()) << "the job took the mark";
    g.deliver(1);
    g.environment.use = false;
    g.session.onJamDataMessage();
    EXPECT_EQ(g.session.state(), NavigationSession::notFollowing) << "new data recalculates only when used";
    g.environment.use = true;
    g.session.onJamDataMessage();
    EXPECT_EQ(g.session.state(), NavigationSession::recalculating);
    g.deliver(1);
    EXPECT_EQ(observer.jams, 1u) << "message 10 never tells the observers";
    g.session.removeObserver(&observer);
}

namespace {

// An online layer that records where it was applied and answers as told.
class RecordingLayer : public OnlineDataLayer {
public:
    explicit RecordingLayer(bool takes)
        : m_takes(takes)
    {
    }
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    bool updateRoutingMap(Map& map) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        maps.push_back(&map);
        return m_takes;
    }
    std::vector<Map*> applied()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return maps;
    }

private:
    std::mutex m_lock;
    std::vector<Map*> maps;
    bool m_takes;
};

std::unique_ptr<Map> gridMap()
{
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 6, 3);
    return layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
}

uint32_t countLegs(const NavigationSession& session)
{
    return session.routeLegCount();
}

// Cuts route items off the front until a leg has ended.
void passOneLeg(NavigationSession& session)
{
    const uint32_t legs = countLegs(session);
    for (uint32_t i = 0; i < 10000 && countLegs(session) == legs; ++i)
        session.advanceRoute(1);
    ASSERT_EQ(countLegs(session), legs - 1);
}

}  // namespace

// Legs passed while jobs wait or run: whole-route recalculations count them to cut their
// result, re-routes and skips are abandoned, the others ignore them.
TEST(BackgroundRouteWorkerTest, LegsPassedReachTheRunningAndQueuedJobs)
{
    Results results;
    Gate gate;
    BackgroundRouteWorker worker(
        nullptr, [&](os::OwnedPtr<RouteJob> job) { results.push(std::move(job)); }, [&] { gate.hook(); });
    using Kind = RouteJob::Kind;
    worker.submit(jobOf(Kind::recalculation, 1));
    gate.waitEntered();
    worker.submit(jobOf(Kind::jamRecalculation, 2));
    worker.submit(jobOf(Kind::reroute, 3));
    worker.submit(jobOf(Kind::append, 4));
    worker.submit(jobOf(Kind::skip, 5));
    worker.submit(jobOf(Kind::insert, 6));
    worker.legsPassed(0);
    worker.legsPassed(2);
    worker.legsPassed(1);
    gate.release();
    struct Expected {
        uint32_t keep;
        bool abandoned;
    };
    const std::map<uint32_t, Expected> expected = {
        {1, {3, false}}, {2, {3, false}}, {3, {0, true}}, {4, {0, false}}, {5, {0, true}}, {6, {0, false}}};
    std::vector<os::OwnedPtr<RouteJob>> back = results.take(6);
    ASSERT_EQ(back.size(), 6u);
    for (const os::OwnedPtr<RouteJob>& job : back) {
        const Expected& e = expected.at(job->generation);
        EXPECT_EQ(job->firstLegToKeep, e.keep) << job->generation;
        EXPECT_EQ(job->abandoned, e.abandoned) << job->generation;
        EXPECT_FALSE(job->stopped) << job->generation;
    }
}

// Through the session: a recalculation that comes back after the car passed a leg (told to
// the worker while the job ran, or passed after the hand-over) is cut to the route that is
// left; a re-route whose first leg is gone leaves the route alone.
TEST(BackgroundRouteWorkerTest, ResultsAfterPassedLegsKeepTheRouteThatIsLeft)
{
    for (const bool passedWhileRunning : {true, false}) {
        // The progress hook runs twice a job: the recalculation's start is the seventh call.
        Gate gate(passedWhileRunning ? 7 : 0);
        Session f(nullptr, &gate);
        f.environment.car = route::RoadPosition::at({0, 0});
        f.session.goTo(route::RoadPosition::at({10000, 0}));
        f.deliver(1);
        f.session.appendPoint(route::RoadPosition::at({20000, 0}));
        f.deliver(1);
        f.session.appendPoint(route::RoadPosition::at({30000, 0}));
        f.deliver(1);
        ASSERT_EQ(countLegs(f.session), 3u);
        f.session.recalculateRoute();
        std::vector<os::OwnedPtr<RouteJob>> back;
        if (passedWhileRunning) {
            gate.waitEntered();
            passOneLeg(f.session);
            gate.release();
            back = f.results.take(1);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0]->firstLegToKeep, 1u) << "the worker told the running job";
        } else {
            back = f.results.take(1);
            passOneLeg(f.session);
        }
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->result->legCount(), 3u) << "the job joined the points of its time";
        f.session.onRouteCalculated(std::move(back[0]));
        ASSERT_EQ(countLegs(f.session), 2u) << passedWhileRunning;
        auto targets = f.session.routePoints(0);
        ASSERT_TRUE(route::isValid(targets));
        EXPECT_EQ(targets->current()->position.x, 20000) << passedWhileRunning;

        f.session.reroute();
        back = f.results.take(1);
        ASSERT_EQ(back.size(), 1u);
        passOneLeg(f.session);
        f.session.onRouteCalculated(std::move(back[0]));
        EXPECT_EQ(countLegs(f.session), 1u) << "the abandoned re-route installs nothing";
        EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    }
}

// Message 9's layer: applied to the worker's map before the next job, with message 11 (3
// when the map took the data, else 1); without a map, or after a cancel, nothing is applied
// or posted.
TEST(BackgroundRouteWorkerTest, OnlineLayerReachesTheWorkersMap)
{
    std::unique_ptr<Map> map = gridMap();
    ASSERT_TRUE(map);
    Session f(map.get());
    f.environment.car = route::RoadPosition::at({0, 0});
    RecordingLayer takes(true), refuses(false);
    f.session.setOnlineLayer(nullptr);
    f.session.setOnlineLayer(&refuses);
    f.session.setOnlineLayer(&takes);
    f.session.goTo(route::RoadPosition::at({100, 100}));
    f.deliver(1);
    EXPECT_EQ(takes.applied(), std::vector<Map*>{map.get()});
    EXPECT_TRUE(refuses.applied().empty() || refuses.applied() == std::vector<Map*>{map.get()});
    const auto posted = f.posts.seen();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), (std::pair<int32_t, uintptr_t>{11, 3}));
    for (const auto& message : posted)
        EXPECT_EQ(message.first, 11);

    RecordingLayer refusing(false);
    f.session.setOnlineLayer(&refusing);
    f.session.goTo(route::RoadPosition::at({200, 100}));
    f.deliver(1);
    EXPECT_EQ(refusing.applied().size(), 1u);
    EXPECT_EQ(f.posts.seen().back(), (std::pair<int32_t, uintptr_t>{11, 1}));

    // A cancel drops the pending layer.
    Gate gate;
    Session g(map.get(), &gate);
    g.environment.car = route::RoadPosition::at({0, 0});
    g.session.goTo(route::RoadPosition::at({100, 100}));
    gate.waitEntered();
    RecordingLayer dropped(true);
    g.session.setOnlineLayer(&dropped);
    g.session.cancelRouteCalculation(false);
    gate.release();
    g.deliver(1);
    g.session.goTo(route::RoadPosition::at({100, 200}));
    g.deliver(1);
    EXPECT_TRUE(dropped.applied().empty());
    EXPECT_TRUE(g.posts.seen().empty());

    // No map: the layer is dropped unposted.
    Session h;
    h.environment.car = route::RoadPosition::at({0, 0});
    RecordingLayer unused(true);
    h.session.setOnlineLayer(&unused);
    h.session.goTo(route::RoadPosition::at({100, 200}));
    h.deliver(1);
    EXPECT_TRUE(unused.applied().empty());
    EXPECT_TRUE(h.posts.seen().empty());
}

// The map language: the worker's map takes it at once while idle and only between jobs
// while one runs; the route's start and points get the map's names again.
TEST(BackgroundRouteWorkerTest, MapLanguageReachesTheWorkerAndTheRouteNames)
{
    std::unique_ptr<Map> map = gridMap();
    ASSERT_TRUE(map);
    Gate gate;
    Session f(map.get(), &gate);
    f.environment.hasCar = false;
    f.environment.placeTag = u"old ";
    f.session.onMapLanguageChanged(7);
    EXPECT_EQ(map->language(), 7);
    f.session.goTo(route::RoadPosition::at({100, 100}));
    gate.waitEntered();
    f.session.onMapLanguageChanged(9);
    EXPECT_EQ(map->language(), 7) << "not while the search reads the map";
    gate.release();
    f.deliver(1);
    f.session.appendPoint(route::RoadPosition::at({300, 100}));
    f.deliver(1);
    EXPECT_EQ(map->language(), 9);

    f.environment.mapNames = true;
    f.environment.placeTag = u"new ";
    f.session.onMapLanguageChanged(9);
    route::RoadPosition start;
    ASSERT_TRUE(f.session.startPoint(start));
    EXPECT_EQ(start.name, os::String(u"new 0/0/65535")) << "the view's centre was the start";
    std::vector<os::String> names;
    for (auto targets = f.session.routePoints(0); route::isValid(targets); targets->next())
        names.push_back(targets->current()->name);
    EXPECT_EQ(names, (std::vector<os::String>{os::String(u"new 100/0/65535"), os::String(u"new 300/0/65535")}));

    // Without names from the map the old ones stay.
    f.environment.mapNames = false;
    f.session.onMapLanguageChanged(3);
    ASSERT_TRUE(f.session.startPoint(start));
    EXPECT_EQ(start.name, os::String(u"new 0/0/65535"));
}

// Both workers behind the real session: an online layer reaches the worker's map and is
// reported with message 11 (3 taken, 1 refused; nothing without a map), the map language
// reaches the map, and legs passed between jobs leave the next result whole.
TEST(RouteWorkerTest, LayerLanguageTimeAndPassedLegsOnBothWorkers)
{
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate worker" : "background worker");
        std::unique_ptr<Map> map = gridMap();
        ASSERT_TRUE(map);
        Session f(map.get(), nullptr, immediate);
        f.environment.car = route::RoadPosition::at({0, 0});
        RouteWorker* worker = f.session.worker();
        ASSERT_TRUE(worker);
        EXPECT_EQ(worker->lastJobTime(), 0u) << "before the first job";

        RecordingLayer takes(true);
        f.session.setOnlineLayer(nullptr);
        f.session.setOnlineLayer(&takes);
        f.session.goTo(route::RoadPosition::at({100, 100}));
        f.deliver(1);
        EXPECT_EQ(takes.applied(), std::vector<Map*>{map.get()});
        ASSERT_FALSE(f.posts.seen().empty());
        EXPECT_EQ(f.posts.seen().back(), (std::pair<int32_t, uintptr_t>{11, 3}));

        RecordingLayer refuses(false);
        f.session.setOnlineLayer(&refuses);
        f.session.goTo(route::RoadPosition::at({200, 100}));
        f.deliver(1);
        EXPECT_EQ(refuses.applied(), std::vector<Map*>{map.get()});
        EXPECT_EQ(f.posts.seen().back(), (std::pair<int32_t, uintptr_t>{11, 1}));

        f.session.onMapLanguageChanged(7);
        EXPECT_EQ(map->language(), 7);

        // Two legs, the first passed while no job waits: a recalculation routes what is left.
        f.session.goTo(route::RoadPosition::at({100, 0}));
        f.deliver(1);
        f.session.appendPoint(route::RoadPosition::at({300, 0}));
        f.deliver(1);
        ASSERT_EQ(countLegs(f.session), 2u);
        passOneLeg(f.session);
        f.session.recalculateRoute();
        f.deliver(1);
        EXPECT_EQ(countLegs(f.session), 1u);
        EXPECT_EQ(destinationX(f.session), 300);
        EXPECT_FALSE(f.stopped.back());

        // No map: the layer is dropped unposted and every leg is straight.
        Session h(nullptr, nullptr, immediate);
        h.environment.car = route::RoadPosition::at({0, 0});
        RecordingLayer unused(true);
        h.session.setOnlineLayer(&unused);
        h.session.goTo(route::RoadPosition::at({100, 200}));
        h.deliver(1);
        EXPECT_TRUE(unused.applied().empty());
        EXPECT_TRUE(h.posts.seen().empty());
    }
}

// Where a route starts: the car, else a stored start, else the last known position (as the
// car, named by its coordinates), else the view's centre (named too).
TEST(NavigationSessionStartTest, CurrentPositionPointFallsBackToTheLastKnownPosition)
{
    struct Case {
        bool car, lastKnown, start;
        NavigationSession::PositionSource source;
        int32_t x;
        const char16_t* name;
    };
    const Case cases[] = {
        {true, true, true, NavigationSession::carSource, 5, u"car"},
        {false, true, false, NavigationSession::carSource, 70, u"at 70,-80"},
        {false, true, true, NavigationSession::implicitStartSource, 9, u"start"},
        {false, false, false, NavigationSession::viewSource, 0, u"at 0,0"},
    };
    for (const Case& c : cases) {
        Session f;
        f.environment.hasCar = c.car;
        f.environment.car = route::RoadPosition::at({5, 6});
        f.environment.car.name = os::String(u"car");
        f.environment.hasLastKnown = c.lastKnown;
        f.environment.lastKnown = {70, -80};
        if (c.start)
            f.session.setStartFromMap({9, 9}, os::String(u"start"));
        route::RoadPosition out;
        EXPECT_EQ(f.session.currentPositionPoint(out), c.source) << c.x;
        EXPECT_EQ(out.point.x, c.x);
        EXPECT_EQ(out.name, os::String(c.name)) << c.x;
        EXPECT_EQ(out.second, 0xFFFF);
    }
    // A goTo from the last known position keeps no start: the next fix takes over.
    Session f;
    f.environment.hasCar = false;
    f.environment.hasLastKnown = true;
    f.environment.lastKnown = {70, -80};
    f.session.goTo(route::RoadPosition::at({900, 900}));
    f.deliver(1);
    route::RoadPosition start;
    EXPECT_FALSE(f.session.startPoint(start));
    auto items = f.session.routeItems(0);
    ASSERT_TRUE(route::isValid(items));
    EXPECT_EQ(items->current()->position.x, 70);
}

}  // namespace routeworkertest
