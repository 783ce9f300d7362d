#include "map/layered/LayeredMapFixture.h"

#include "map/MapMetrics.h"
#include "map/route/RoutePointList.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <memory>
#include <vector>

namespace navigationsessiontest {

namespace {

// The application around the session: a car position when one is set, a view centre.
class TestEnvironment : public NullNavigationEnvironment {
public:
    bool carPosition(route::RoadPosition& position) override
    {
        if (!hasCar)
            return false;
        position = car;
        return true;
    }
    gfx::Point viewCentre() override { return centre; }
    bool gpsRunning() override { return gps; }
    void requestRedraw() override { ++redraws; }

    bool hasCar = false;
    route::RoadPosition car;
    gfx::Point centre{1000, 2000};
    uint32_t routingOptimization() override { return optimisation; }
    float averageSpeed() override { return speed; }
    UserJamMarker* roadEventsLayer() override { return layer; }

    bool gps = false;
    uint32_t redraws = 0;
    uint32_t optimisation = 0;
    float speed = 0;
    UserJamMarker* layer = nullptr;
};

// Records what the session marks in the road-events layer.
class RecordingJamLayer : public UserJamMarker {
public:
    void beginUserJams() override
    {
        marked.clear();
        ++begun;
    }
    void markUserJam(uint32_t id, uint32_t state) override
    {
        if (id != 0xFFFFFFFF && state == 1)
            marked.push_back(id);
    }
    void applyToMap() override { ++applied; }
    void stop() override { ++stopped; }
    std::vector<uint32_t> marked;
    uint32_t begun = 0, applied = 0, stopped = 0;
};

class RecordingObserver : public NavigationObserver {
public:
    void routeProgressed(uint32_t count) override { progressed.push_back(count); }
    void routeChanged() override { ++changed; }
    void jamsChanged() override { ++jams; }
    std::vector<uint32_t> progressed;
    uint32_t changed = 0;
    uint32_t jams = 0;
};

// A session whose worker hands its results to a queue, as the application's message queue
// would; deliver() plays the route-calculated messages.
struct Session {
    explicit Session(Map* map = nullptr)
        : session(environment)
    {
        session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(map, [this](os::OwnedPtr<RouteJob> job) {
            statesAtResult.push_back(session.state());
            results.push_back(std::move(job));
        })));
    }
    void deliver()
    {
        std::vector<os::OwnedPtr<RouteJob>> now = std::move(results);
        results.clear();
        for (os::OwnedPtr<RouteJob>& job : now)
            session.onRouteCalculated(std::move(job));
    }

    TestEnvironment environment;
    NavigationSession session;
    std::vector<os::OwnedPtr<RouteJob>> results;
    std::vector<uint32_t> statesAtResult;
};

route::RoadPosition plan(int32_t x, int32_t y)
{
    return route::RoadPosition::at({x, y});
}

std::vector<gfx::MapPoint> positionsOf(route::IteratorPtr<route::RoutePoint> items)
{
    std::vector<gfx::MapPoint> out;
    for (; route::isValid(items); items->next())
        out.push_back(items->current()->position);
    return out;
}

std::vector<gfx::Point> targetsOf(const NavigationSession& session)
{
    std::vector<gfx::Point> out;
    for (auto t = session.routePoints(0); route::isValid(t); t->next())
        out.push_back({t->current()->position.x, t->current()->position.y});
    return out;
}

}  // namespace

TEST(NavigationSessionTest, GoToWithoutARoutableMapGoesThroughCalculatingToAStraightRoute)
{
    Session f;
    RecordingObserver observer;
    f.session.addObserver(&observer);
    f.session.addObserver(&observer);
    EXPECT_FALSE(f.session.hasActiveRoute());
    EXPECT_FALSE(route::isValid(f.session.routeItems(0)));
    EXPECT_EQ(f.session.routeLegCount(), 0u);

    // No car position and no start: the route starts at the view's centre, which becomes
    // the explicit start.
    f.session.goTo(plan(41000, 2000));
    EXPECT_EQ(f.statesAtResult, (std::vector<uint32_t>{NavigationSession::calculating}));
    EXPECT_FALSE(f.session.hasActiveRoute());
    route::RoadPosition start;
    EXPECT_TRUE(f.session.startPoint(start));
    EXPECT_EQ(start.point.x, 1000);
    EXPECT_EQ(start.point.y, 2000);

    f.deliver();
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    ASSERT_TRUE(f.session.hasActiveRoute());
    EXPECT_EQ(observer.changed, 1u) << "one entry per observer";
    EXPECT_EQ(f.session.routeLegCount(), 1u);
    EXPECT_FALSE(f.session.isRouteComplete());
    const float expected = MapMetrics::distanceMetres({1000, 2000}, {41000, 2000});
    EXPECT_FLOAT_EQ(f.session.remainingLength(), expected);
    EXPECT_EQ(f.session.totalDistance(), uint32_t(expected));
    const std::vector<gfx::MapPoint> items = positionsOf(f.session.routeItems(0));
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.front().x, 1000);
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{41000, 2000}}));
    gfx::Rect box;
    ASSERT_TRUE(f.session.routeBounds(box));
    EXPECT_EQ(box.minX, 1000);
    EXPECT_EQ(box.maxX, 41000);

    f.session.removeObserver(&observer);
    f.session.removeObserver(&observer);
    EXPECT_TRUE(f.session.clearRoute());
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);
    EXPECT_FALSE(f.session.hasActiveRoute());
    EXPECT_FALSE(f.session.startPoint(start));
    box = {7, 7, 7, 7};
    EXPECT_FALSE(f.session.routeBounds(box));
    EXPECT_EQ(box, (gfx::Rect{7, 7, 7, 7}));
    EXPECT_EQ(observer.changed, 1u);
}

TEST(NavigationSessionTest, OnlyTheLatestJobIsInstalledAndACancelLeavesTheOldRoute)
{
    Session f;
    f.environment.hasCar = true;
    f.environment.car = plan(0, 0);
    f.session.goTo(plan(10000, 0));
    f.deliver();
    ASSERT_TRUE(f.session.hasActiveRoute());

    // Two quick requests: the first result is stale when it arrives.
    f.session.goTo(plan(20000, 0));
    f.session.goTo(plan(30000, 0));
    EXPECT_FALSE(f.session.hasActiveRoute()) << "state 5 hides the old route";
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{30000, 0}}));

    // A cancel before the result arrives: the old route is active again at once.
    f.session.goTo(plan(50000, 0));
    f.session.cancelRouteCalculation(true);
    EXPECT_TRUE(f.session.hasActiveRoute());
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{30000, 0}}));
    EXPECT_EQ(f.session.state(), NavigationSession::notFollowing);

    // A recalculation keeps the route active in state 4.
    f.session.recalculateRoute();
    EXPECT_EQ(f.statesAtResult.back(), NavigationSession::recalculating);
    EXPECT_TRUE(f.session.hasActiveRoute());
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{30000, 0}}));
}

TEST(NavigationSessionTest, ViaPointsAppendAndSkip)
{
    Session f;
    f.environment.hasCar = true;
    f.environment.car = plan(0, 0);
    // Without a route the edits do nothing.
    f.session.insertViaPoint(plan(1, 1));
    f.session.appendPoint(plan(1, 1));
    f.session.skipNextPoint();
    EXPECT_TRUE(f.results.empty());

    f.session.goTo(plan(10000, 0));
    f.deliver();
    f.session.insertViaPoint(plan(5000, 5000));
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{5000, 5000}, {10000, 0}}));

    // The appended leg starts at the last route point, not at the car.
    f.environment.car = plan(-90000, 0);
    f.session.appendPoint(plan(20000, 0));
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0]->points.front().point.x, 10000);
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{5000, 5000}, {10000, 0}, {20000, 0}}));
    EXPECT_EQ(f.session.routeLegCount(), 3u);

    f.environment.car = plan(0, 0);
    f.session.skipNextPoint();
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{10000, 0}, {20000, 0}}));
    f.session.skipNextPoint();
    f.deliver();
    EXPECT_EQ(targetsOf(f.session), (std::vector<gfx::Point>{{20000, 0}}));
    f.session.skipNextPoint();
    EXPECT_TRUE(f.results.empty()) << "one route point left: nothing to skip";
}

// The current position as a route point: the car when known; else the route's first item or
// the view's centre, answering false.
TEST(NavigationSessionTest, MakeCurrentPositionPoint)
{
    Session f;
    route::RoadPosition out;
    EXPECT_FALSE(makeCurrentPositionPoint(f.session, out));
    EXPECT_EQ(out.point.x, 1000);
    EXPECT_EQ(out.point.y, 2000);
    f.session.goTo(plan(41000, 2000));
    f.deliver();
    f.environment.centre = {5, 5};
    EXPECT_FALSE(makeCurrentPositionPoint(f.session, out));
    EXPECT_EQ(out.point.x, 1000) << "the route's first item";
    EXPECT_FALSE(f.session.routeUsesElement(0xFFFFFFFF)) << "straight legs use no road element";
    EXPECT_TRUE(f.session.nextPointName().isEmpty()) << "straight points have no names";
    f.environment.hasCar = true;
    f.environment.car = plan(-7, 9);
    EXPECT_TRUE(makeCurrentPositionPoint(f.session, out));
    EXPECT_EQ(out.point.x, -7);
    EXPECT_EQ(out.second, 0xFFFF);
}

TEST(NavigationSessionTest, SecondsForDistance)
{
    struct Case {
        float metres, kmh;
        uint32_t seconds;
    };
    const Case cases[] = {{1000, 36, 100}, {1000, 0.4f, 0}, {1000, 0.5f, 7200}, {0, 50, 0}, {999, 3.6f, 999}};
    for (const Case& c : cases)
        EXPECT_EQ(NavigationSession::secondsForDistance(c.metres, c.kmh), c.seconds) << c.metres << " m " << c.kmh;
    Session f;
    EXPECT_EQ(f.session.timeToDestination(), 0u);
    EXPECT_EQ(f.session.timeToNextPoint(), 0u);
}

TEST(NavigationSessionTest, StartPointRules)
{
    Session f;
    route::RoadPosition out;
    EXPECT_FALSE(f.session.startPoint(out));
    f.session.setStartPoint(plan(1, 2), false);
    EXPECT_FALSE(f.session.startPoint(out));
    EXPECT_EQ(out.point.x, 1);
    f.session.setStartPoint(plan(3, 4), true);
    f.session.setStartPoint(plan(5, 6), false);
    EXPECT_TRUE(f.session.startPoint(out));
    EXPECT_EQ(out.point.x, 3) << "an implicit start does not replace an explicit one";
    f.session.setStartPoint(plan(7, 8), true);
    EXPECT_TRUE(f.session.startPoint(out));
    EXPECT_EQ(out.point.x, 7);

    EXPECT_EQ(f.session.currentPositionPoint(out), NavigationSession::explicitStartSource);
    f.environment.hasCar = true;
    f.environment.car = plan(9, 9);
    EXPECT_EQ(f.session.currentPositionPoint(out), NavigationSession::carSource);
    f.session.takeCurrentPositionAsStart(out);
    EXPECT_FALSE(f.session.startPoint(out)) << "the car's position clears the start";

    Session g;
    g.environment.gps = true;
    g.session.setStartFromMap({11, 12}, u"Here");
    EXPECT_FALSE(g.session.startPoint(out));
    g.environment.gps = false;
    g.session.setStartFromMap({11, 12}, u"Here");
    EXPECT_FALSE(g.session.startPoint(out));
    EXPECT_EQ(out.point.x, 11);
    EXPECT_EQ(out.name, os::String(u"Here"));
    EXPECT_EQ(g.session.currentPositionPoint(out), NavigationSession::implicitStartSource);
}

TEST(NavigationSessionTest, ResultsArrivingAfterShutdownAreDropped)
{
    std::vector<os::OwnedPtr<RouteJob>> late;
    {
        TestEnvironment environment;
        NavigationSession session(environment);
        session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(nullptr,
            [&late](os::OwnedPtr<RouteJob> job) { late.push_back(std::move(job)); })));
        session.goTo(plan(5, 5));
    }
    ASSERT_EQ(late.size(), 1u);
    // The job outlives the session and is simply deleted.
    late.clear();
}

// The session's route over a writer-made layered map is the map's own route search.
TEST(NavigationSessionTest, GoToOnALayeredMapFollowsTheRoadsOfTheRouteSearch)
{
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 16, 5);
    std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_TRUE(map);
    ASSERT_TRUE(map->isRoutable());
    const auto at = [&](double x, double y) {
        return gfx::Point{int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    };
    Session f(map.get());
    f.environment.hasCar = true;
    uint32_t compared = 0;
    const std::vector<std::pair<gfx::Point, gfx::Point>> pairs = {
        {at(20, 30), at(600, 610)}, {at(300, 40), at(50, 500)}, {at(600, 20), at(10, 620)}};
    for (const auto& [a, b] : pairs) {
        f.environment.car = route::RoadPosition::at(a);
        f.session.goTo(route::RoadPosition::at(b));
        f.deliver();
        ASSERT_TRUE(f.session.hasActiveRoute());
        const route::RoadPosition from = route::RoadPosition::at(a), to = route::RoadPosition::at(b);
        TrafficOptions options;
        std::unique_ptr<RouteObject> direct(map->calculateRoute(&from, &to, &options, nullptr, nullptr));
        if (!direct) {
            EXPECT_FALSE(f.session.isRouteComplete()) << "a straight leg stands in";
            continue;
        }
        ++compared;
        EXPECT_TRUE(f.session.isRouteComplete());
        EXPECT_FLOAT_EQ(f.session.remainingLength(), direct->length());
        EXPECT_EQ(f.session.route()->attributeTotal(), direct->attributeTotal());
        EXPECT_EQ(positionsOf(f.session.routeItems(0)).size(), positionsOf(direct->points(0)).size() + 1) << "the target follows the leg";
        // The route's own estimate and the way from the car to the route's first item (set
        // when the route came) with a fifth added; one leg, so the next point is the end.
        f.environment.speed = 30;
        const int32_t seconds = direct->contextTotal(nullptr, 30);
        ASSERT_GT(seconds, 0);
        const uint32_t toRoute = NavigationSession::secondsForDistance(float(f.session.distanceToRoute()), 30);
        EXPECT_EQ(f.session.timeToDestination(), uint32_t((seconds + toRoute) * 1.2));
        EXPECT_EQ(f.session.timeToNextPoint(), f.session.timeToDestination());
    }
    EXPECT_GT(compared, 0u);
}

// User jams on a route of the map's search: each declaration takes the elements of the
// next metres once per run, five declarations are remembered, the route is recalculated.
TEST(NavigationSessionTest, UserJamsMarkTheNextStretchOfTheLastFiveDeclarations)
{
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 16, 5);
    std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_TRUE(map);
    const auto at = [&](double x, double y) {
        return gfx::Point{int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    };
    Session f(map.get());
    RecordingJamLayer layer;
    f.environment.hasCar = true;
    f.environment.car = route::RoadPosition::at(at(20, 30));
    f.session.goTo(route::RoadPosition::at(at(600, 610)));
    f.deliver();
    ASSERT_TRUE(f.session.isRouteComplete());

    // Without a layer, or with the shortest-route optimisation, nothing happens.
    f.session.applyUserJam(500);
    f.environment.layer = &layer;
    f.environment.optimisation = 4;
    f.session.applyUserJam(500);
    EXPECT_EQ(layer.begun, 0u);
    EXPECT_TRUE(f.results.empty());
    f.environment.optimisation = 0;

    const uint32_t metres[6] = {50, 100, 200, 400, 800, 1600};
    for (uint32_t k = 0; k < 6; ++k) {
        f.session.applyUserJam(metres[k]);
        ASSERT_EQ(f.results.size(), 1u) << "a recalculation is asked for";
        EXPECT_EQ(f.statesAtResult.back(), NavigationSession::recalculating);
        f.results.clear();
    }
    // The sixth took the first slot; every list is a run-free prefix of the longest.
    const std::vector<uint32_t>& longest = f.session.userJamList(0);
    ASSERT_FALSE(longest.empty());
    std::vector<uint32_t> expectedMarks;
    for (uint32_t slot = 0; slot < NavigationSession::userJamSlots; ++slot) {
        const std::vector<uint32_t>& list = f.session.userJamList(slot);
        ASSERT_LE(list.size(), longest.size());
        EXPECT_TRUE(std::equal(list.begin(), list.end(), longest.begin())) << "slot " << slot;
        expectedMarks.insert(expectedMarks.end(), list.begin(), list.end());
    }
    EXPECT_GT(longest.size(), f.session.userJamList(1).size()) << "1600 m reach further than 100 m";
    for (size_t i = 1; i < longest.size(); ++i)
        EXPECT_NE(longest[i], longest[i - 1]);
    for (uint32_t id : longest)
        EXPECT_TRUE(f.session.route()->containsObject(id)) << id;
    EXPECT_EQ(layer.marked, expectedMarks);
    EXPECT_EQ(layer.applied, 6u);

    // A new destination forgets the declarations.
    f.session.goTo(route::RoadPosition::at(at(300, 40)));
    for (uint32_t slot = 0; slot < NavigationSession::userJamSlots; ++slot)
        EXPECT_TRUE(f.session.userJamList(slot).empty());
    EXPECT_GE(layer.stopped, 1u);
}

// Road matches and map links name elements by index, a layered route keys them by their
// direction of travel: the session's "on the route" answers every element the route
// drives, either way, and no other. Driven north-east the grid's roads are taken along
// their stored direction, south-west against it.
TEST(NavigationSessionTest, OnALayeredRouteTheSessionKnowsItsElementsByIndex)
{
    const mapwriter::LayeredMapScene scene = mapwriter::layeredGridScene(18, 16, 5);
    std::unique_ptr<Map> map = layeredmaptest::openLayeredBytes(mapwriter::buildLayeredMapFile(scene).bytes);
    ASSERT_TRUE(map);
    const auto at = [&](double x, double y) {
        return gfx::Point{int32_t(int64_t((scene.layer.minX + x) * 128)), int32_t(int64_t((scene.layer.minY + y) * 128))};
    };
    const std::pair<gfx::Point, gfx::Point> drives[] = {{at(20, 30), at(290, 250)}, {at(290, 250), at(20, 30)}};
    for (const auto& [from, to] : drives) {
        SCOPED_TRACE(from.x < to.x ? "north-east" : "south-west");
        Session f(map.get());
        f.environment.hasCar = true;
        f.environment.car = route::RoadPosition::at(from);
        f.session.goTo(route::RoadPosition::at(to));
        f.deliver();
        ASSERT_TRUE(f.session.isRouteComplete());

        // The route's own keys (each road object's first id): twice the element, plus 1
        // against its stored direction.
        std::set<uint32_t> keys;
        for (auto it = f.session.route()->roadObjects(); route::isValid(it); it->next())
            keys.insert(it->current()->ids[0]);
        ASSERT_GT(keys.size(), 4u);
        const auto against = std::count_if(keys.begin(), keys.end(), [](uint32_t k) { return (k & 1) != 0; });
        EXPECT_EQ(against == 0, from.x < to.x) << "the drive takes the roads the way its name says";
        for (uint32_t e = 0; e < uint32_t(scene.layer.elements.size()); ++e)
            EXPECT_EQ(f.session.routeUsesElement(e), keys.count(e * 2) + keys.count(e * 2 + 1) != 0) << "element " << e;
        EXPECT_FALSE(f.session.routeUsesElement(0xFFFFFFFF));
    }
}
// The route names the stretch ahead by the item that begins it: the first item until items
// are passed, then the last passed one, whichever items now lead. Straight legs name only
// their route points.
TEST(NavigationSessionTest, NextPointNameIsTheItemThatBeganTheStretchAhead)
{
    Session f;
    f.environment.hasCar = true;
    f.environment.car = plan(0, 0);
    EXPECT_TRUE(f.session.nextPointName().isEmpty()) << "no route";
    route::RoadPosition westgate = plan(5000, 0), eastbrook = plan(10000, 0);
    westgate.name = u"Westgate";
    eastbrook.name = u"Eastbrook";
    f.session.goTo(eastbrook);
    f.deliver();
    f.session.insertViaPoint(westgate);
    f.deliver();
    std::vector<std::u16string> names;
    for (auto it = f.session.routeItems(0); route::isValid(it); it->next())
        names.push_back(it->current()->name.c_str());
    ASSERT_GE(names.size(), 4u);
    const auto via = std::find(names.begin(), names.end(), u"Westgate");
    ASSERT_NE(via, names.end());
    ASSERT_EQ(names.back(), u"Eastbrook");
    EXPECT_EQ(std::u16string(f.session.nextPointName().c_str()), names.front()) << "nothing passed yet";

    // Passing the items up to the via point: Westgate begins the stretch ahead; the first
    // item now is the next leg's start.
    f.session.advanceRoute(uint32_t(via - names.begin()) + 1);
    auto first = f.session.routeItems(0);
    ASSERT_TRUE(route::isValid(first));
    EXPECT_NE(std::u16string(first->current()->name.c_str()), u"Westgate");
    EXPECT_EQ(std::u16string(f.session.nextPointName().c_str()), u"Westgate");
    // One more: an unnamed point of the second leg.
    f.session.advanceRoute(1);
    EXPECT_TRUE(f.session.nextPointName().isEmpty());

    // A new route starts over from its first item.
    f.session.goTo(eastbrook);
    f.deliver();
    auto fresh = f.session.routeItems(0);
    ASSERT_TRUE(route::isValid(fresh));
    EXPECT_EQ(std::u16string(f.session.nextPointName().c_str()), std::u16string(fresh->current()->name.c_str()));
}

}  // namespace navigationsessiontest
