#include "support/NeutralMap.h"
#include "os/TempDeviceRoot.h"

#include "IndexFixtureWriter.h"
#include "OwnMapScene.h"
#include "RoadNetwork.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "os/io/CachedFile.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/route/RoadPosition.h"
#include "map/route/Route.h"
#include "map/route/RoutePointList.h"
#include "nav/BackgroundRouteWorker.h"
#include "nav/DirectRoute.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "nav/RouteJob.h"
#include "nav/RouteWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace routejobtest {

namespace {

// Atlas indexes open through the registry (registered before any test makes it).
const bool atlasFormatsRegistered = [] {
    // Registering in the initializer of a namespace-scope constant makes this run at program
    // start-up; a registration inside one test would depend on the order in which tests run.
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    return true;
}();

// Upper limit for one wait on the worker. A wait ends as soon as a job arrives, so only a job that
// never comes costs the full minute.
constexpr auto patience = std::chrono::seconds(60);

// Gives a position without road objects or candidates. The leg tests depend on that: whatever a
// recorded call has beyond the point was put there by the calculation.
route::RoadPosition planAt(int32_t x, int32_t y)
{
    return route::RoadPosition::at({x, y});
}

// A road leg of a recording map: a two-point line that names a road object.
class NamedLeg final : public route::RouteLeg {
public:
    NamedLeg(const route::RoadPosition& from, const route::RoadPosition& to, uint32_t object)
        : m_line(new route::RoutePointList({from.point, to.point}))
        , m_object(object)
    {
    }
    // An empty iterator is how a leg says it has nothing of a kind; route::isValid is false for it
    // at once.
    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView&) override { return {}; }
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t) override { return {}; }
    route::IteratorPtr<route::RoutePoint> points(uint32_t first) override { return m_line->points(first); }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t) override { return {}; }
    // Yields exactly one entry. The calculation reads it to pin the start of the following leg, so
    // the object number given to the constructor turns up in the next recorded call.
    route::IteratorPtr<route::RoadObjects> roadObjects() override
    {
        class One final : public route::Iterator<route::RoadObjects> {
        public:
            explicit One(uint32_t id) { m_item.ids[0] = id; }
            // Null after the single step is the end mark that stops a loop over the iterator.
            const route::RoadObjects* current() const override { return m_done ? nullptr : &m_item; }
            void next() override { m_done = true; }
            // Copies the end mark too, so a clone of a finished iterator is finished as well.
            route::Iterator<route::RoadObjects>* clone() const override { return new One(*this); }

        private:
            route::RoadObjects m_item;
            bool m_done = false;
        };
        return route::IteratorPtr<route::RoadObjects>(new One(m_object));
    }
    gfx::Rect bounds() override { return m_line->bounds(); }
    float length() override { return m_line->length(); }
    int32_t attributeTotal() override { return 0; }
    int32_t contextTotal(OnlineDataLayer*, float) override { return 0; }
    int32_t argumentTotal(OnlineDataLayer*) override { return 0; }
    void notifyLegs(uint32_t) override {}
    // Tells this leg from a DirectRoute, which answers false. The tests use the difference to see
    // whether a route came from a map search or from the straight-line fallback.
    bool isCalculated() const override { return true; }
    bool containsObject(uint32_t) const override { return false; }
    uint32_t buildLines(const MapPainterView&, gfx::MapPoint&, gfx::MapPoint&, route::RouteLines& lines,
        OnlineDataLayer*) override
    {
        lines.clear();
        return 0;
    }
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& s, OnlineDataLayer*) override
    {
        s.clear();
        return 0;
    }
    bool cut(uint32_t count, uint32_t& removed, route::RoutePoint* last) override
    {
        return m_line->cut(count, removed, last);
    }
    // A copy keeps the object number only; its line has both ends at the origin, so length and
    // points of a copied leg say nothing about the one it came from.
    route::RouteLeg* clone() const override
    {
        return new NamedLeg(route::RoadPosition::at({0, 0}), route::RoadPosition::at({0, 0}), m_object);
    }
    void write(os::OutputStream&) const override {}

private:
    os::OwnedPtr<route::RoutePointList> m_line;
    uint32_t m_object;
};

// A routable map that records each calculation it is asked for and answers with a road
// leg naming the object 100 + the call's number, or with nothing when told to fail.
class RecordingMap final : public NeutralMap {
public:
    // The positions and options are copies, since the search only gets pointers to them. The layer
    // stays a pointer because the tests compare its identity.
    struct Call {
        route::RoadPosition from;
        route::RoadPosition to;
        TrafficOptions options;
        OnlineDataLayer* traffic;
    };

    RecordingMap()
        : NeutralMap(MapLocation(os::String(u"recording"), 0, nullptr))
    {
    }
    bool isRoutable() override { return true; }
    // Atomic because a test changes the stamp on its own thread while the worker may be reading
    // it.
    uint32_t dataStamp() override { return stamp.load(); }
    // The call is stored before the object number is formed, so the first search names object 101
    // and the second 102. Tests read the list without the lock once they hold the finished job;
    // taking it from the queue orders the two threads.
    RouteObject* calculateRoute(const route::RoadPosition* from, const route::RoadPosition* to,
        const TrafficOptions* options, OnlineDataLayer* traffic, os::Progress*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({*from, *to, *options, traffic});
        // Comes after the recording, so a failed search still counts as a call.
        if (fail)
            return nullptr;
        return new NamedLeg(*from, *to, 100 + uint32_t(calls.size()));
    }

    std::mutex lock;
    std::vector<Call> calls;
    bool fail = false;
    std::atomic<uint32_t> stamp{1};
};

// A traffic layer that records the maps it was applied to, with the number of searches each
// map had made by then.
class RecordingLayer final : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    // Stores how many searches the map had made at this moment. A count of 0 means the layer came
    // before the first search, 1 means between the first and the second; a map of another type is
    // stored with 0.
    bool updateRoutingMap(Map& map) override
    {
        auto* recording = dynamic_cast<RecordingMap*>(&map);
        std::lock_guard<std::mutex> guard(lock);
        applied.push_back({&map, recording ? recording->calls.size() : 0});
        return true;
    }
    // Returns a copy made under the lock, so the caller can compare it while the worker goes on.
    std::vector<std::pair<Map*, size_t>> appliedSoFar()
    {
        std::lock_guard<std::mutex> guard(lock);
        return applied;
    }

    std::mutex lock;
    std::vector<std::pair<Map*, size_t>> applied;
};

// Each job carries a known heading of 90, so that a test can see which legs of the calculation
// were given it.
os::OwnedPtr<RouteJob> jobThrough(std::vector<route::RoadPosition> points, RouteJob::Kind kind = RouteJob::Kind::pointList)
{
    os::OwnedPtr<RouteJob> job(new RouteJob);
    job->kind = kind;
    job->points = std::move(points);
    job->options.headingKnown = 1;
    job->options.heading = 90;
    return job;
}

}  // namespace

// A straight leg takes its length from the distance of its two points and its time from the speed
// handed in. It names no road objects and no manoeuvres, and it reports itself as not calculated.
TEST(DirectRouteTest, LengthTimeAndPoints)
{
    const route::RoadPosition from = planAt(1000, 2000);
    const route::RoadPosition to = planAt(41000, 32000);
    DirectRoute leg(from, to);
    const float metres = MapMetrics::distanceMetres({1000, 2000}, {41000, 32000});
    EXPECT_NEAR(leg.length(), metres, 0.01);
    EXPECT_FALSE(leg.isCalculated());
    EXPECT_FALSE(route::isValid(leg.roadObjects()));
    EXPECT_FALSE(route::isValid(leg.roadObjectsFrom(0)));
    EXPECT_FALSE(route::isValid(leg.manoeuvres(0)));
    EXPECT_EQ(leg.attributeTotal(), 0);
    EXPECT_EQ(leg.argumentTotal(nullptr), 0);

    // Seconds at a speed in km/h; a speed of 0.5 km/h or less gives no time.
    const struct {
        // Dividing km/h by 3.6 gives metres a second: at 36 km/h that is 10, so 1000 m would take
        // 100 s. Fractions of a second are dropped, and -1 stands for no time.
        float speed;
        // The last case divides by double(0.51f) and not by 0.51, because the leg receives the
        // rounded float; with so small a divisor the tiny difference could move the result across
        // a whole second.
        int32_t seconds;
    } times[] = {
        {0.0f, -1},
        {0.5f, -1},
        {-20.0f, -1},
        {36.0f, int32_t(std::floor(3.6 * double(metres) / 36.0))},
        {0.51f, int32_t(std::floor(3.6 * double(metres) / double(0.51f)))},
    };
    for (const auto& t : times)
        EXPECT_EQ(leg.contextTotal(nullptr, t.speed), t.seconds) << t.speed;

    route::IteratorPtr<route::RoutePoint> points = leg.points(0);
    ASSERT_TRUE(route::isValid(points));
    EXPECT_EQ(points->current()->position, from.point);
    EXPECT_EQ(points->current()->objectId, 0xFFFFFFFFu);
    points->next();
    ASSERT_TRUE(route::isValid(points));
    EXPECT_EQ(points->current()->position, to.point);
    // Stepping past the second point must make the iterator invalid, which is what ends a loop
    // over the leg.
    points->next();
    EXPECT_FALSE(route::isValid(points));
}

// A straight leg is used up point by point. After one point is cut the leg still goes on, though
// its length is already 0; it ends only when the second point goes as well.
TEST(DirectRouteTest, CutPassesTheTwoPoints)
{
    const route::RoadPosition from = planAt(0, 0);
    const route::RoadPosition to = planAt(0, 50000);
    // count, points passed, the point reported, whether the leg goes on, length left.
    const struct {
        // Each number is one cut on the same leg, in this order.
        std::vector<uint32_t> counts;
        // What the last cut alone took, not the sum: cuts of 1 and 1 report 1. A cut of 5 reports
        // 2, as the leg has no more points to give.
        uint32_t removed;
        bool reportsTo;
        bool remains;
        bool lengthLeft;
    } cases[] = {
        {{0}, 0, false, true, true},
        {{1}, 1, false, true, false},
        {{2}, 2, true, false, false},
        {{5}, 2, true, false, false},
        {{1, 1}, 1, true, false, false},
        {{1, 0}, 0, false, true, false},
    };
    for (const auto& c : cases) {
        DirectRoute leg(from, to);
        // No case expects 99, so the value shows that cut writes the count each time, also when it
        // takes nothing.
        uint32_t removed = 99;
        route::RoutePoint last;
        bool remains = true;
        for (uint32_t n : c.counts)
            remains = leg.cut(n, removed, &last);
        SCOPED_TRACE(testing::Message() << c.counts.size() << " cuts, last " << c.counts.back());
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(remains, c.remains);
        EXPECT_EQ(last.position, c.reportsTo ? to.point : from.point);
        EXPECT_EQ(leg.length() > 0, c.lengthLeft);
    }

    // A copy goes on on its own.
    DirectRoute leg(from, to);
    // Copied before the cut, so the copy must keep its full length while the leg it came from
    // drops to 0.
    os::OwnedPtr<route::RouteLeg> copy(leg.clone());
    uint32_t removed = 0;
    // The receiver for the last point may be null when the caller does not want it.
    leg.cut(2, removed, nullptr);
    EXPECT_EQ(leg.length(), 0.0f);
    EXPECT_NEAR(copy->length(), MapMetrics::distanceMetres({0, 0}, {0, 50000}), 0.01);
    EXPECT_FALSE(copy->isCalculated());
}

// Runs the calculation on the test's own thread with three outcomes: roads found, straight routing
// chosen and no road found. Each time four points must give three legs, so a failed search never
// shortens the route.
TEST(RouteJobLegsTest, HeadingPinnedObjectsCandidatesAndStraightLegs)
{
    const std::vector<route::RoadPosition> points = {planAt(0, 0), planAt(10000, 0), planAt(20000, 0), planAt(30000, 0)};
    {
        // Road legs: the heading goes with the first leg only; each later leg starts on
        // the object the previous one started on; a target without candidates is reached
        // at its own point. Every search reads the job's traffic layer.
        RecordingMap map;
        os::OwnedPtr<RouteJob> job = jobThrough(points);
        RecordingLayer traffic;
        job->traffic = &traffic;
        // The candidate lies 500 units off the target point, so a search that used the point
        // itself instead would show in the recorded call.
        route::RoadPosition withCandidate = points[2];
        withCandidate.candidates.push_back({20000, 500});
        job->points[2] = withCandidate;
        calculateRouteJob(&map, *job, nullptr, {});
        ASSERT_TRUE(job->result);
        EXPECT_EQ(job->result->legCount(), 3u);
        ASSERT_EQ(map.calls.size(), 3u);
        for (const RecordingMap::Call& call : map.calls)
            EXPECT_EQ(call.traffic, &traffic);
        EXPECT_EQ(map.calls[0].options.headingKnown, 1);
        EXPECT_EQ(map.calls[1].options.headingKnown, 0);
        EXPECT_EQ(map.calls[2].options.headingKnown, 0);
        EXPECT_TRUE(map.calls[0].from.objectIds.empty());
        // The first search answered with object 101, so the second must start there; the third
        // starts on 102 in the same way. Without this, two legs could meet at a via point on
        // different roads.
        EXPECT_EQ(map.calls[1].from.objectIds, std::vector<uint32_t>{101});
        EXPECT_EQ(map.calls[2].from.objectIds, std::vector<uint32_t>{102});
        // The plan gave this target no candidate, so its own point is filled in for the search.
        // The next target has one already and gets nothing added.
        EXPECT_EQ(map.calls[0].to.candidates, (std::vector<gfx::Point>{gfx::Point{10000, 0}}));
        EXPECT_EQ(map.calls[1].to.candidates, (std::vector<gfx::Point>{gfx::Point{20000, 500}}));
        // The plan keeps what the session gave.
        EXPECT_TRUE(job->points[1].candidates.empty());
    }
    {
        // Straight routing chosen: the map is not asked, every leg is straight and as long
        // as its two points lie apart.
        RecordingMap map;
        os::OwnedPtr<RouteJob> job = jobThrough(points);
        // The last argument turns road routing off. A map is still passed, so the empty call list
        // shows that it was left alone and not merely absent.
        calculateRouteJob(&map, *job, nullptr, {}, false);
        ASSERT_TRUE(job->result);
        EXPECT_TRUE(map.calls.empty());
        EXPECT_FALSE(job->result->isCalculated());
        // Adds the gaps between neighbouring points, hence the start at 1. The tolerance covers
        // the rounding of several float sums.
        float total = 0;
        for (size_t i = 1; i < points.size(); ++i)
            total += MapMetrics::distanceMetres(points[i - 1].point.point(), points[i].point.point());
        EXPECT_NEAR(job->result->length(), total, 0.1);
        // A speed of 0.5 gives -1 on a straight leg but 0 on a NamedLeg, so this checks the kind
        // of each leg as well as its time.
        for (auto legs = job->result->legs(); route::isValid(legs); legs->next())
            EXPECT_EQ((*legs->current())->contextTotal(nullptr, 0.5f), -1);
    }
    {
        // No road found: straight legs, and nothing pins the next start.
        RecordingMap map;
        map.fail = true;
        os::OwnedPtr<RouteJob> job = jobThrough(points);
        calculateRouteJob(&map, *job, nullptr, {});
        ASSERT_TRUE(job->result);
        EXPECT_EQ(map.calls.size(), 3u);
        // The first leg became a straight one, which has no road objects, so there is nothing for
        // the second search to start on.
        EXPECT_TRUE(map.calls[1].from.objectIds.empty());
        EXPECT_FALSE(job->result->isCalculated());
        for (auto legs = job->result->legs(); route::isValid(legs); legs->next())
            EXPECT_NE(dynamic_cast<DirectRoute*>(legs->current()->get()), nullptr);
    }
}

// The saving must exceed a limit that depends on the measure: for measure 0, 4801 is enough and
// 4800 is not; for measure 4 the step lies between 1000 and 1001. Under measure 1 even a saving of
// 100000 is refused.
TEST(RouteJobTrafficCheckTest, NewRouteTakenOnlyWhenItSavesEnough)
{
    const struct {
        uint32_t measure;
        // The case with both extremes guards the subtraction: 0x7FFFFFFF minus -0x7FFFFFFF does
        // not fit 32 bits and would wrap to -2, turning the largest saving into a loss.
        int32_t current;
        int32_t candidate;
        bool accepted;
    } cases[] = {
        {0, 4801 + 600, 600, true},
        {0, 4800 + 600, 600, false},
        {0, 600, 4800 + 600, false},
        {0, 0x7FFFFFFF, -0x7FFFFFFF, true},
        {4, 1001, 0, true},
        {4, 1000, 0, false},
        {1, 100000, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trafficCheckAccepts(c.measure, c.current, c.candidate), c.accepted)
            << c.measure << " " << c.current << " " << c.candidate;
}

namespace {

// A jam layer for the traffic check: the legs below give their own totals.
class StandInJams final : public OnlineDataLayer {
public:
    // No case depends on this answer. The layer only has to exist, because the check behaves
    // differently with and without one.
    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return 0; }
};

// A route of one leg whose jam total is given.
class TotalLeg final : public route::RouteLeg {
public:
    explicit TotalLeg(int32_t total)
        : m_total(total)
    {
    }
    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView&) override { return {}; }
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t) override { return {}; }
    route::IteratorPtr<route::RoutePoint> points(uint32_t) override { return {}; }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t) override { return {}; }
    route::IteratorPtr<route::RoadObjects> roadObjects() override { return {}; }
    gfx::Rect bounds() override { return gfx::Rect{0, 0, 1, 1}; }
    float length() override { return 1; }
    int32_t attributeTotal() override { return 0; }
    int32_t contextTotal(OnlineDataLayer*, float) override { return 0; }
    // The only figure that matters here; it ignores the layer, so each case fixes both totals
    // exactly.
    int32_t argumentTotal(OnlineDataLayer*) override { return m_total; }
    void notifyLegs(uint32_t) override {}
    bool isCalculated() const override { return true; }
    bool containsObject(uint32_t) const override { return false; }
    uint32_t buildLines(const MapPainterView&, gfx::MapPoint&, gfx::MapPoint&, route::RouteLines& lines,
        OnlineDataLayer*) override
    {
        lines.clear();
        return 0;
    }
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& s, OnlineDataLayer*) override
    {
        s.clear();
        return 0;
    }
    // Takes nothing and reports that the leg goes on.
    bool cut(uint32_t, uint32_t& removed, route::RoutePoint*) override
    {
        removed = 0;
        return true;
    }
    route::RouteLeg* clone() const override { return new TotalLeg(m_total); }
    void write(os::OutputStream&) const override {}

private:
    int32_t m_total;
};

// One leg is enough: the route's total is then the given number itself.
os::OwnedPtr<route::Route> routeWithTotal(int32_t total)
{
    os::OwnedPtr<route::Route> r(new route::Route);
    r->appendLeg(new TotalLeg(total), planAt(0, 0));
    return r;
}

}  // namespace

// The first two cases meet every condition for the saving limit and lie on either side of it:
// 10000 - 5199 = 4801 passes, 10000 - 5200 = 4800 does not. The later cases each change one
// condition, and then a saving of 1 is accepted.
TEST(RouteJobTrafficCheckTest, JamRecalculationAcceptsOverTheCurrentRoute)
{
    StandInJams jams;
    const struct {
        RouteJob::Kind kind;
        bool jamsChanged;
        bool jamsUsed;
        bool withLayer;
        // The case with -1 shows that a negative total of the current route switches the
        // comparison off: the candidate's 9999 is far larger and still wins.
        int32_t current;
        int32_t candidate;
        bool accepted;
    } cases[] = {
        {RouteJob::Kind::jamRecalculation, false, true, true, 10000, 5199, true},
        {RouteJob::Kind::jamRecalculation, false, true, true, 10000, 5200, false},
        {RouteJob::Kind::jamRecalculation, true, true, true, 10000, 9999, true},
        {RouteJob::Kind::jamRecalculation, false, false, true, 10000, 9999, true},
        {RouteJob::Kind::jamRecalculation, false, true, false, 10000, 9999, true},
        {RouteJob::Kind::jamRecalculation, false, true, true, -1, 9999, true},
        {RouteJob::Kind::recalculation, false, true, true, 10000, 9999, true},
    };
    for (const auto& c : cases) {
        RouteJob job;
        job.kind = c.kind;
        job.jamsChanged = c.jamsChanged;
        // Fixes the measure, so that the limit is the 4800 that the test above has for measure 0.
        job.options.optimization = 0;
        // The job's result is the candidate; the route passed to acceptsOver is the one being
        // driven.
        job.result = routeWithTotal(c.candidate);
        os::OwnedPtr<route::Route> current = routeWithTotal(c.current);
        EXPECT_EQ(job.acceptsOver(*current, c.withLayer ? &jams : nullptr, c.jamsUsed), c.accepted)
            << c.current << " " << c.candidate << " " << c.jamsChanged << c.jamsUsed << c.withLayer;
    }
}

namespace {

// Queue from the worker's thread to the test's. Jobs come out in the order they were pushed.
class Handed {
public:
    void push(os::OwnedPtr<RouteJob> job)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push_back(std::move(job));
        m_arrived.notify_all();
    }
    // Blocks until a job is there and gives its ownership to the caller. After the time limit it
    // returns an empty pointer, so callers must check before using it.
    os::OwnedPtr<RouteJob> takeOne()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is checked before sleeping, so a job pushed before the wait began is not
        // missed, and a wake-up without a job goes back to waiting.
        m_arrived.wait_for(guard, patience, [&] { return !m_jobs.empty(); });
        if (m_jobs.empty())
            return {};
        os::OwnedPtr<RouteJob> job = std::move(m_jobs.front());
        m_jobs.erase(m_jobs.begin());
        return job;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<os::OwnedPtr<RouteJob>> m_jobs;
};

}  // namespace

// The worker never searches the map it was given; that map only tells it what to open and, by its
// stamp, when to open again. Each step changes one thing and checks the number of instances or
// searches.
TEST(RouteWorkerPrivateMapTest, JobsRunOnAPrivateInstanceOpenedAgainForNewData)
{
    RecordingMap current;
    // Plain pointers for looking at the recorded calls. An instance is looked into only until the
    // next one is opened.
    std::vector<RecordingMap*> opened;
    bool openable = true;
    Handed handed;
    // Declared after the queue, the list and the current map, so it is destroyed before the things
    // its callbacks use.
    BackgroundRouteWorker worker(&current, [&](os::OwnedPtr<RouteJob> job) { handed.push(std::move(job)); });
    worker.setMapOpener([&](Map& of) -> Map* {
        EXPECT_EQ(&of, &current);
        if (!openable)
            return nullptr;
        opened.push_back(new RecordingMap);
        return opened.back();
    });
    bool road = true;
    // Straight routing is a setting: it is asked on the thread that submits, never by the
    // worker.
    const std::thread::id submitting = std::this_thread::get_id();
    int askedByTheWorker = 0;
    worker.setRoadRouting([&] {
        // Adds 1 when the question comes from a thread other than the submitting one.
        askedByTheWorker += std::this_thread::get_id() != submitting;
        return road;
    });
    const std::vector<route::RoadPosition> points = {planAt(0, 0), planAt(10000, 0)};

    // Sends one job and waits for it. A result is expected in every case, so false from here means
    // a route of straight legs, not a missing one. The pointers are tested again because a failed
    // EXPECT does not leave the function.
    const auto run = [&] {
        worker.submit(jobThrough(points, RouteJob::Kind::toTarget));
        os::OwnedPtr<RouteJob> job = handed.takeOne();
        EXPECT_TRUE(job && job->result);
        return job && job->result && job->result->isCalculated();
    };
    EXPECT_TRUE(run());
    EXPECT_TRUE(run());
    // Two jobs but one opening: the private instance is kept as long as the current map's stamp
    // stays the same.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(current.calls.empty());
    EXPECT_EQ(opened[0]->calls.size(), 2u);

    // New data in the current map: the private instance is opened again.
    current.stamp = 2;
    EXPECT_TRUE(run());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1]->calls.size(), 1u);

    // Straight routing chosen: no map is asked.
    road = false;
    EXPECT_FALSE(run());
    EXPECT_EQ(opened[1]->calls.size(), 1u);
    road = true;

    // A private instance that cannot be opened gives straight legs.
    current.stamp = 3;
    openable = false;
    EXPECT_FALSE(run());
    // The fallback must not turn to the open map when no private one can be had.
    EXPECT_TRUE(current.calls.empty());
    // Shut down before the count is read, so that it covers the worker's whole run.
    worker.shutdown();
    EXPECT_EQ(askedByTheWorker, 0);
}

namespace {

// The application around a session whose worker searches private instances: the car at
// the origin, the jam options, the user-jam marker and the two traffic layers.
class JamsEnvironment final : public NullNavigationEnvironment {
public:
    class Marker final : public UserJamMarker {
    public:
        void beginUserJams() override { ++begun; }
        void markUserJam(uint32_t, uint32_t) override { ++marked; }
        void applyToMap() override { ++appliedToOpenMap; }
        void stop() override {}
        uint32_t begun = 0, marked = 0, appliedToOpenMap = 0;
    };

    // The car is the start of each route, so a test only has to name the target.
    bool carPosition(route::RoadPosition& position) override
    {
        position = route::RoadPosition::at({0, 0});
        return true;
    }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    bool jamsUsed() override { return use; }
    // Follows the same switch as jamsUsed; the two must agree, or the session would mark a job for
    // one kind of traffic and hand it the layer of the other.
    OnlineDataLayer* routingLayer() override { return use ? &joined : &userJams; }
    UserJamMarker* roadEventsLayer() override { return &marker; }

    bool use = false;
    RecordingLayer userJams, joined;
    Marker marker;
};

}  // namespace

// The session picks each job's traffic layer (the joined layer while jams are used, else
// the user's jams); the user's jams reach the worker's private instance before the
// recalculation they ask for, and every instance opened later for new data.
TEST(RouteWorkerPrivateMapTest, TrafficLayersAndUserJamsReachThePrivateInstance)
{
    RecordingMap current;
    std::vector<RecordingMap*> opened;
    Handed handed;
    JamsEnvironment environment;
    NavigationSession session(environment);
    // The session takes ownership below; the plain pointer stays for later calls and is good only
    // while the session keeps this worker. The session is declared after the environment and the
    // queue, so both outlive the worker.
    auto* worker = new BackgroundRouteWorker(&current, [&](os::OwnedPtr<RouteJob> job) { handed.push(std::move(job)); });
    worker->setMapOpener([&](Map&) -> Map* {
        opened.push_back(new RecordingMap);
        return opened.back();
    });
    session.setWorker(os::OwnedPtr<RouteWorker>(worker));
    // Passes a finished job to the session on the test's thread, so session and checks never run
    // at the same time. A failed ASSERT here leaves only this lambda, not the test.
    const auto deliver = [&] {
        os::OwnedPtr<RouteJob> job = handed.takeOne();
        ASSERT_TRUE(job);
        EXPECT_FALSE(job->stopped);
        session.onRouteCalculated(std::move(job));
    };

    session.goTo(planAt(10000, 0));
    deliver();
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0]->calls.size(), 1u);
    EXPECT_EQ(opened[0]->calls[0].traffic, &environment.userJams);
    // The layer was handed to the search, but without a user jam there is nothing to apply to the
    // map.
    EXPECT_TRUE(environment.userJams.appliedSoFar().empty());

    // A user jam: marked on the open map, applied to the private instance, then searched.
    session.applyUserJam(500);
    // Marking a jam asks for a recalculation by itself, so a job arrives without another goTo.
    deliver();
    EXPECT_EQ(environment.marker.appliedToOpenMap, 1u);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0]->calls.size(), 2u);
    using Applied = std::vector<std::pair<Map*, size_t>>;
    // The 1 places the jams after the first search and before the second, which is the order the
    // recalculation needs.
    EXPECT_EQ(environment.userJams.appliedSoFar(), (Applied{{opened[0], 1}}));
    EXPECT_TRUE(current.calls.empty()) << "the open map is never searched";

    // New data: the next instance gets the jams before its first search.
    current.stamp = 2;
    session.goTo(planAt(20000, 0));
    deliver();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(environment.userJams.appliedSoFar(), (Applied{{opened[0], 1}, {opened[1], 0}}));

    // Jams used for routing: the joined layer is searched.
    environment.use = true;
    session.goTo(planAt(30000, 0));
    deliver();
    // The second instance has a stamp of 1 while the current map has 2, and it still serves
    // another search: reopening must depend on the current map's stamp at the time of opening, not
    // on the private map's own.
    ASSERT_EQ(opened[1]->calls.size(), 2u);
    EXPECT_EQ(opened[1]->calls[1].traffic, &environment.joined);

    // Another map: what was applied to the old one is not carried over.
    RecordingMap other;
    worker->setMap(&other);
    session.goTo(planAt(40000, 0));
    deliver();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(environment.userJams.appliedSoFar().size(), 2u);
    // The second map is declared after the session and so destroyed before it; the worker has to
    // let go of it first.
    worker->setMap(nullptr);
}

// The private instance on real files: an atlas of one own map from the map writer, opened
// again from its files by the application's opener; the worker's route equals the map's own
// search, and the current map is never searched by the worker.
TEST(RouteWorkerPrivateMapTest, PrivateAtlasInstanceFromTheSameFiles)
{
    TempDeviceRoot root;
    std::ostringstream text;
    // A grid of 6 columns and 3 rows, written column by column, so the node in column c and row r
    // has the number c * 3 + r. The roads below rely on this order.
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t r = 0; r < 3; ++r)
            text << "node " << c * 100 << " " << r * 100 << "\n";
    for (uint32_t c = 0; c < 6; ++c)
        for (uint32_t r = 0; r < 3; ++r) {
            // Node 4, for example, is column 1, row 1; its roads go to 5, the next row, and to 7,
            // the next column. The two conditions keep roads from leaving the grid at its last row
            // and column.
            const uint32_t v = c * 3 + r;
            if (r + 1 < 3)
                text << "road " << v << " " << v + 1 << " 0 27 " << 100 + (v * 37) % 90 << "\n";
            if (c + 1 < 6)
                text << "road " << v << " " << v + 3 << " 0 27 " << 100 + (v * 53) % 70 << "\n";
        }
    const std::vector<uint8_t> own = mapwriter::buildOwnMap(mapwriter::networkMapScene(text.str()));
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        root.writeFile(root.native("atlas/" + name), std::string(bytes.begin(), bytes.end()));
    };
    write("map00.qm2", own);
    // The device's name for the file that was just written under the native folder.
    const os::String mapPath(u"\\atlas\\map00.qm2");
    // Opened by itself first, because the index entry needs the map's own stamp and the place of
    // its nodes.
    std::unique_ptr<Map> single(
        MapFormatRegistry::openMap(new os::CachedFile(mapPath), MapLocation(mapPath, 0, nullptr), 0xFFFF, 0xFFFF));
    ASSERT_TRUE(single && single->isRoutable());
    gfx::Point low, high;
    single->roadNodePoint(0, low);
    // Node 17 is the last, 5 * 3 + 2, in the corner opposite node 0; together they give the bounds
    // of the grid.
    single->roadNodePoint(17, high);

    mapwriter::IndexScene scene;
    scene.dataStamp = 0xA71A5;
    // The index says its maps route.
    scene.flags = 2;
    mapwriter::IndexMapScene entry;
    entry.name = u"map00.qm2";
    // Taken from the opened map, so that index and file agree about the data.
    entry.dataStamp = single->dataStamp();
    // The index holds its bounds in doubled coordinates.
    entry.minX2 = low.x * 2;
    entry.minY2 = low.y * 2;
    entry.maxX2 = high.x * 2;
    entry.maxY2 = high.y * 2;
    entry.coverageBits = 24;
    entry.flags = IndexMapEntry::flagRoutingMap;
    entry.scaleMax = 60;
    scene.maps.push_back(entry);
    scene.mapLanguages.push_back({1033});
    scene.defaultLanguages.push_back(1033);
    // With a single map, the bounds of the whole index are those of its entry.
    scene.minX2 = entry.minX2;
    scene.minY2 = entry.minY2;
    scene.maxX2 = entry.maxX2;
    scene.maxY2 = entry.maxY2;
    write("Index.qti", mapwriter::buildIndex(scene));
    const os::String indexPath(u"\\atlas\\Index.qti");
    std::unique_ptr<Map> current(
        MapFormatRegistry::openMap(new os::CachedFile(indexPath), MapLocation(indexPath, 0, nullptr), 0, 0xFFFF));
    ASSERT_TRUE(current && current->isRoutable());

    // A tenth of the way across lies between the first two of six columns, and the target's three
    // quarters lies between the last two rows, so both ends fall between nodes.
    const route::RoadPosition from = planAt((low.x * 9 + high.x) / 10, low.y);
    route::RoadPosition to = planAt(high.x, (low.y + high.y * 3) / 4);
    Map* privateMap = nullptr;
    uint32_t opens = 0;
    Handed handed;
    BackgroundRouteWorker worker(current.get(), [&](os::OwnedPtr<RouteJob> job) { handed.push(std::move(job)); });
    worker.setMapOpener([&](Map& of) {
        ++opens;
        // Remembered to show that the worker's map is a different object from the current one,
        // although both read the same files.
        privateMap = openMapInstance(of, 0xFFFF);
        return privateMap;
    });
    worker.submit(jobThrough({from, to}, RouteJob::Kind::toTarget));
    os::OwnedPtr<RouteJob> job = handed.takeOne();
    ASSERT_TRUE(job && job->result);
    EXPECT_EQ(opens, 1u);
    ASSERT_NE(privateMap, nullptr);
    EXPECT_NE(privateMap, current.get());
    EXPECT_TRUE(job->result->isCalculated());

    // The job's calculation fills in a target's own point as candidate when it has none; the
    // direct search has to be given the same, or the two would not ask the same question.
    to.candidates.push_back(to.point.point());
    // The job's options, heading included, so that both searches start under equal conditions.
    TrafficOptions options = job->options;
    std::unique_ptr<RouteObject> direct(current->calculateRoute(&from, &to, &options, nullptr, nullptr));
    ASSERT_TRUE(direct);
    EXPECT_FLOAT_EQ(job->result->length(), direct->length());
    worker.shutdown();
}

}  // namespace routejobtest
