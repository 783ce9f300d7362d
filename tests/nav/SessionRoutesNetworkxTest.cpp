/*
 * Compares the cost of routes that the session calculates on a generated grid map with
 * shortest-path costs from networkx. One scene feeds both sides: the map file is built from it,
 * and its edges go as JSON to a Python script together with the road candidates of the route
 * points. The script runs once for all trips, before the session is asked for anything. The
 * session's routes are calculated on a worker thread, and finished jobs wait in a locked queue
 * until the test thread delivers them, one for each request.
 */
#include "map/layered/LayeredMapFixture.h"
#include "map/layered/PythonPeer.h"
#include "map/layered/VirtualEndsRoutes.h"

#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayeredQm2Map.h"
#include "map/layered/LayeredRouting.h"
#include "nav/BackgroundRouteWorker.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace sessionnetworkxtest {

namespace {

class GridEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition& position) override
    {
        position = car;
        return true;
    }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    // The reference graph holds edge weights and no rule about turning round, so avoidance of
    // U-turns is switched off to keep the costs comparable.
    void fillRouteOptions(TrafficOptions& options) override { options.avoidUTurns = 0; }

    // Where the next goTo() starts from; the test sets it before each call.
    route::RoadPosition car;
};

// The session on the worker thread over the map; the route-calculated messages are played
// on the test thread.
struct GridSession {
    explicit GridSession(Map* map)
        : session(environment)
    {
        // The callback belongs to the worker's side, so it just queues the job under the lock and
        // leaves the session alone.
        session.setWorker(os::OwnedPtr<RouteWorker>(new BackgroundRouteWorker(map, [this](os::OwnedPtr<RouteJob> job) {
            std::lock_guard<std::mutex> guard(lock);
            jobs.push_back(std::move(job));
            arrived.notify_all();
        })));
    }
    // Call it once after each request. The predicate covers a job that arrived before the wait
    // began as well as a spurious wake-up. After 60 seconds without a job the assertion fails and
    // leaves this method, but not the calling test.
    void deliverOne()
    {
        os::OwnedPtr<RouteJob> job;
        {
            std::unique_lock<std::mutex> guard(lock);
            arrived.wait_for(guard, std::chrono::seconds(60), [&] { return !jobs.empty(); });
            ASSERT_FALSE(jobs.empty());
            job = std::move(jobs.front());
            jobs.erase(jobs.begin());
        }
        // The lock is released by now, so the worker can queue another job while the session
        // handles this one.
        session.onRouteCalculated(std::move(job));
    }

    GridEnvironment environment;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<os::OwnedPtr<RouteJob>> jobs;
    // Declared last and so destroyed first, together with the worker it owns, while the lock, the
    // condition and the queue used by the callback still exist.
    NavigationSession session;
};

}  // namespace

// Routes asked of the session (a goTo, then a second leg appended) on a writer-made grid
// map: each route's cost is the sum of python3-networkx's dijkstra_path_length over the
// map's JSON graph, leg by leg, between the road candidates of the route points.
TEST(SessionRoutesNetworkxTest, RouteCostsEqualNetworkxLegByLeg)
{
    if (!layertest::hasPythonModule("networkx"))
        GTEST_SKIP() << "python3-networkx is not installed (scripts/setup installs it)";
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 12, 9);
    std::unique_ptr<Map> opened = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    // The candidates come from routeContext() and roadLayer(), which are called on the concrete
    // map type.
    auto* map = dynamic_cast<LayeredQm2Map*>(opened.get());
    ASSERT_NE(map, nullptr);
    const auto at = [&](uint32_t x, uint32_t y) {
        // One grid unit is 128 map units, so an offset of 10 lies 1280 map units from the layer's
        // minimum.
        return gfx::Point{int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    };

    // Routes a -> b -> c; leg i of route r is networkx pair 2r + i.
    struct Trip {
        gfx::Point a, b, c;
    };
    // The fixed seed makes the trips the same from run to run.
    std::mt19937 random(70);
    std::vector<Trip> trips(12);
    std::ostringstream input;
    input << mapwriter::routableEdgeJson(scene.layer) << "\n";
    const auto candidates = [&](char kind, uint32_t pair, const gfx::Point& p, uint32_t side) {
        os::Vector<layered::RoadCandidate> found;
        map->routeContext()->locate(p.x, p.y, side, found);
        layeredmaptest::writeRouteCandidates(input, kind, pair, *map->roadLayer(), found);
    };
    for (uint32_t r = 0; r < trips.size(); ++r) {
        Trip& t = trips[r];
        // Point b is located twice: as the destination of pair 2r and as the start of pair 2r + 1.
        // Trip 3, for instance, fills pairs 6 and 7.
        t.a = at(random() % 440, random() % 440);
        t.b = at(random() % 440, random() % 440);
        t.c = at(random() % 440, random() % 440);
        candidates('S', 2 * r, t.a, 1);
        candidates('D', 2 * r, t.b, 0);
        candidates('S', 2 * r + 1, t.b, 1);
        candidates('D', 2 * r + 1, t.c, 0);
    }
    input << "N " << 2 * trips.size() << "\n";
    // The first input line is the edge list; the others are candidates, gathered by pair number,
    // and the "N" line with the number of pairs. A DiGraph keeps one edge per direction between
    // two nodes, so of parallel edges the cheapest is kept: weights 40 and 30 leave 30.
    const std::string script = R"(
import sys, json, networkx as nx
g = nx.DiGraph()
lines = open(sys.argv[1]).read().splitlines()
for e in json.loads(lines[0])['edges']:
    s, t, c = e['from'], e['to'], e['weight']
    if not g.has_edge(s, t) or g[s][t]['weight'] > c: g.add_edge(s, t, weight=c)
ends, count = {}, 0
for line in lines[1:]:
    w = line.split()
    if w[0] == 'N': count = int(w[1])
    else: ends.setdefault(int(w[1]), []).append((w[0],) + tuple(map(int, w[2:])))
)" + std::string(layeredmaptest::virtualEndsRoutesPython);
    const std::vector<double> expected = layertest::runPython(script, input.str());
    ASSERT_EQ(expected.size(), 2 * trips.size());

    GridSession f(opened.get());
    uint32_t compared = 0;
    for (uint32_t r = 0; r < trips.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "trip " << r);
        const Trip& t = trips[r];
        // A negative reference cost on either leg drops the trip before the session is asked for
        // it.
        if (expected[2 * r] < 0 || expected[2 * r + 1] < 0)
            continue;
        f.environment.car = route::RoadPosition::at(t.a);
        f.session.goTo(route::RoadPosition::at(t.b));
        f.deliverOne();
        ASSERT_TRUE(f.session.hasActiveRoute());
        ASSERT_TRUE(f.session.isRouteComplete()) << "a road leg, not a straight one";
        EXPECT_EQ(f.session.route()->attributeTotal(), int32_t(expected[2 * r]));
        f.session.appendPoint(route::RoadPosition::at(t.c));
        f.deliverOne();
        ASSERT_EQ(f.session.routeLegCount(), 2u);
        ASSERT_TRUE(f.session.isRouteComplete());
        // After the append the total covers both legs: costs of 1200 and 800 must give 2000.
        EXPECT_EQ(f.session.route()->attributeTotal(), int32_t(expected[2 * r] + expected[2 * r + 1]));
        ++compared;
    }
    // At least nine of the twelve trips must have been compared; otherwise a grid that connects
    // nothing would pass unnoticed.
    EXPECT_GT(compared, 8u) << "the grid should connect most trips";
}

}  // namespace sessionnetworkxtest
