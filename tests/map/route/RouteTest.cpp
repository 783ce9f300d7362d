/*
 * Drives route::Route with real and scripted legs and checks its item walks, distances, totals,
 * leg edits and merged manoeuvre arrows. A leg is added together with a plan position that becomes
 * its target, and a walk gives the leg's points followed by that target, with distances measured
 * to the end of the whole route. Tests that depend on geometry use legs from eastLeg(), while
 * those on caching and forwarding use ScriptedLeg, whose answers are changed and counted through
 * raw pointers kept after the append. Arrow items run the other way, from the finish backwards, so
 * the last leg's arrows come first.
 */
#include "map/RecordingPainter.h"

#include "map/MapMetrics.h"
#include "map/OnlineDataLayer.h"
#include "map/layered/OwnRoadRoute.h"
#include "map/route/ManoeuvreArrows.h"
#include "map/route/RoadPosition.h"
#include "map/route/Route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

using route::Manoeuvre;
using route::Route;

namespace {

// Map units per metre: multiplying by it turns metres into map units, dividing turns map units
// back into metres, as arrowsOf() does.
constexpr float routeMetre = 1.0f / MapMetrics::metresPerMapUnit;

// A real own road leg through count points 100 m apart going east from x0 metres.
OwnRoadRoute* eastLeg(uint32_t count, float x0, uint32_t firstElement)
{
    auto* leg = new OwnRoadRoute;
    // Points are added from the far end back to the start, yet a walk over the leg meets them from
    // the start: item 8 of an 11-point leg from 0 is the one at x = 800 m. finalise() follows the
    // last point.
    for (uint32_t i = count; i-- > 0;) {
        RouteItemRoad road;
        road.x = int32_t(std::lround((x0 + 100.0f * float(i)) * routeMetre));
        road.link = firstElement + i;
        road.cost = 160;
        leg->addPoint(road, 0);
    }
    leg->finalise();
    leg->setRoadReference(1);
    return leg;
}

// The target of a leg that ends at xMetres. The low byte of first comes back as planByte() and
// second as planValue(), so 0x1234 and 42 read as 0x34 and 42; the default second is the 65535
// checked in the first test.
route::RoadPosition planAt(float xMetres, const char16_t* name, uint16_t first = 0, uint16_t second = 65535)
{
    route::RoadPosition plan;
    plan.point = {int32_t(std::lround(xMetres * routeMetre)), 0, 0};
    plan.name = os::String(name);
    plan.candidates = {plan.point.point(), {plan.point.x + 5, 7}};
    plan.first = first;
    plan.second = second;
    return plan;
}

// A leg that answers what a test scripts: its totals (context totals one call each, the
// last repeated), its road objects and its arrow items.
class ScriptedLeg final : public route::RouteLeg {
public:
    route::IteratorPtr<route::RoutePoint> manoeuvreArrows(const MapPainterView&) override
    {
        return route::IteratorPtr<route::RoutePoint>(new route::ListIterator<route::RoutePoint>(arrows));
    }
    route::IteratorPtr<route::RoutePoint> manoeuvres(uint32_t) override
    {
        return route::IteratorPtr<route::RoutePoint>(new route::EmptyIterator<route::RoutePoint>);
    }
    // Empty, like the manoeuvres: a walk over the points of a scripted leg yields nothing, so
    // tests that need points use eastLeg().
    route::IteratorPtr<route::RoutePoint> points(uint32_t) override { return manoeuvres(0); }
    route::IteratorPtr<route::RoadObjects> roadObjectsFrom(uint32_t skip) override
    {
        return route::IteratorPtr<route::RoadObjects>(new route::ListIterator<route::RoadObjects>(objects, skip));
    }
    route::IteratorPtr<route::RoadObjects> roadObjects() override { return roadObjectsFrom(0); }
    gfx::Rect bounds() override { return box; }
    float length() override { return metres; }
    int32_t attributeTotal() override { return attribute; }
    // Uses up one scripted answer per call but keeps the last, so {-1, 40} answers -1, 40, 40 and
    // so on. contexts must hold at least one value, since front() is read unconditionally. The
    // call count lets a test tell a cached total from a recomputed one.
    int32_t contextTotal(OnlineDataLayer*, float) override
    {
        ++contextCalls;
        const int32_t v = contexts.front();
        if (contexts.size() > 1)
            contexts.pop_front();
        return v;
    }
    int32_t argumentTotal(OnlineDataLayer*) override { return argument; }
    void notifyLegs(uint32_t value) override { notified = value; }
    bool isCalculated() const override { return calculated; }
    bool containsObject(uint32_t id) const override { return id == 77; }
    uint32_t buildLines(const MapPainterView&, gfx::MapPoint&, gfx::MapPoint&, route::RouteLines& lines,
        OnlineDataLayer*) override
    {
        lines.clear();
        return 0;
    }
    // Replaces the list instead of adding to it, so a route that passes one list through its legs
    // would end up with the last leg's section alone.
    uint32_t jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer*) override
    {
        sections.assign(1, {2, uint32_t(metres)});
        return uint32_t(metres);
    }
    bool cut(uint32_t, uint32_t& removed, route::RoutePoint*) override
    {
        removed = 0;
        return true;
    }
    // The copy takes the scripted answers as they stand, including how many contexts are already
    // used up.
    route::RouteLeg* clone() const override { return new ScriptedLeg(*this); }
    void write(os::OutputStream&) const override {}

    float metres = 100;
    gfx::Rect box{0, 0, 10, 10};
    int32_t attribute = 5;
    std::deque<int32_t> contexts{30};
    int32_t argument = 9;
    bool calculated = true;
    uint32_t notified = 0;
    int32_t contextCalls = 0;
    std::vector<route::RoadObjects> objects;
    std::vector<route::RoutePoint> arrows;
};

// A traffic layer whose level() the test sets by hand; changing stamp is what makes a route's
// cached context total out of date.
class StampedLayer final : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t, uint32_t& level, uint32_t&, uint32_t&) override { return level; }
    uint32_t level() const override { return stamp; }
    uint32_t stamp = 1;
};

struct WalkedItem {
    float distance;
    bool target;
    bool operator==(const WalkedItem&) const = default;
};

// Copies the items out, so they can be compared after the iterator is gone. The limit of 1,000
// turns an iterator that never ends into a failed size check instead of a hang.
std::vector<route::RoutePoint> walk(route::IteratorPtr<route::RoutePoint> it)
{
    std::vector<route::RoutePoint> out;
    for (; route::isValid(it) && out.size() < 1000; it->next())
        out.push_back(*it->current());
    return out;
}

// A route of legs of 1,000 m and 500 m from x = 0, ending at 1,000 m and 1,500 m.
std::unique_ptr<Route> thousandAndFiveHundred()
{
    auto r = std::make_unique<Route>();
    // Eleven points 100 m apart enclose ten gaps, hence 1,000 m; the six of the next leg give 500
    // m. The second leg starts at the x where the first ends, so the joint appears in both.
    r->appendLeg(eastLeg(11, 0, 100), planAt(1000, u"via"));
    r->appendLeg(eastLeg(6, 1000, 200), planAt(1500, u"finish"));
    return r;
}

}  // namespace

TEST(RouteTest, ItemsMeasureToTheEndOfTheRouteWithEachLegsTargetAfterIt)
{
    std::unique_ptr<Route> r = thousandAndFiveHundred();
    EXPECT_NEAR(r->length(), 1500.0f, 0.5f);
    std::vector<float> targets;
    for (route::IteratorPtr<route::RoutePointEx> t = r->targets(0); t->isValid(); t->next())
        targets.push_back(t->current()->routeDistance);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_NEAR(targets[0], 500.0f, 0.5f);
    EXPECT_NEAR(targets[1], 0.0f, 0.5f);

    const std::vector<route::RoutePoint> items = walk(r->points(0));
    // Indexes 0 to 10 are the first leg's points, 11 is via, 12 to 17 the second leg's points and
    // 18 the finish. The place at 1,000 m therefore appears three times in a row, as items 10, 11
    // and 12, each 500 m from the end.
    ASSERT_EQ(items.size(), 11u + 1 + 6 + 1);
    // The leg point 200 m before the end of the first leg.
    EXPECT_NEAR(items[8].routeDistance, 700.0f, 0.5f);
    EXPECT_FALSE(items[8].has(route::RoutePoint::isTargetFlag));
    EXPECT_TRUE(items[11].has(route::RoutePoint::isTargetFlag));
    EXPECT_EQ(items[11].name, os::String(u"via"));
    EXPECT_NEAR(items[12].routeDistance, 500.0f, 0.5f);
    EXPECT_TRUE(items.back().has(route::RoutePoint::isTargetFlag));
    EXPECT_EQ(items.back().name, os::String(u"finish"));

    // A target item keeps its polyline and plan values.
    route::IteratorPtr<route::RoutePoint> from = r->points(11);
    ASSERT_TRUE(from->isValid());
    std::vector<gfx::Point> line;
    EXPECT_EQ(from->current()->polyline(line), 2u);
    EXPECT_EQ(from->current()->planValue(), 65535);
    from->next();
    EXPECT_NEAR(from->current()->routeDistance, 500.0f, 0.5f);
    // With 19 items, 18 is the last valid start; skipping exactly as many as there are gives an
    // invalid iterator.
    EXPECT_FALSE(route::isValid(r->points(19)));

    // A clone walks the same items, and is not touched when the original advances.
    std::unique_ptr<route::RouteLeg> copy(r->clone());
    uint32_t passed = 0;
    r->advance(5, passed, nullptr);
    const std::vector<route::RoutePoint> cloned = walk(copy->points(0));
    ASSERT_EQ(cloned.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_FLOAT_EQ(cloned[i].routeDistance, items[i].routeDistance) << i;
        EXPECT_EQ(cloned[i].position, items[i].position) << i;
    }
    EXPECT_NEAR(copy->length(), 1500.0f, 0.5f);
}

// The points lie at 0, 100 and 200 m, then at 200, 300, 400 and 500 m. A target counts as an item
// of its own: using up a leg's last point only sets pendingLegEnd(), and the leg is dropped when
// the next item, its target, is passed. The steps share one route, so each row starts where the
// row before it stopped and their order matters.
TEST(RouteTest, AdvancePassesPointsThenTheLegsTarget)
{
    auto r = std::make_unique<Route>();
    r->appendLeg(eastLeg(3, 0, 10), planAt(200, u"via"));
    r->appendLeg(eastLeg(4, 200, 20), planAt(500, u"finish"));
    const struct {
        uint32_t count;
        uint32_t passed;
        bool pending;
        uint32_t legs;
        float lastDistance;
    } steps[] = {
        {1, 0, false, 2, 500},  // the first point, 500 m from the finish
        {2, 0, true, 2, 300},   // the leg is used up exactly
        {1, 1, false, 1, 300},  // its target is passed
        {2, 0, false, 1, 200},  // two points of the second leg
        {2, 0, true, 1, 0},     // the rest of it
        {1, 1, false, 0, 0},    // the finish
    };
    for (const auto& s : steps) {
        route::RoutePoint last;
        last.routeDistance = -1;
        // Starts at a value no row expects, so a call that leaves passed unwritten fails the
        // check; the -1 in last does the same for the distance.
        uint32_t passed = 7;
        r->advance(s.count, passed, &last);
        EXPECT_EQ(passed, s.passed) << s.count;
        EXPECT_EQ(r->pendingLegEnd(), s.pending) << s.count;
        EXPECT_EQ(r->legCount(), s.legs) << s.count;
        // Rows that pass a target do not check the distance, so their lastDistance is not
        // compared.
        if (s.passed == 0) {
            EXPECT_NEAR(last.routeDistance, s.lastDistance, 0.5f) << s.count;
        }
    }
    uint32_t passed = 7;
    EXPECT_FALSE(r->cut(3, passed, nullptr)) << "a route without legs";
    EXPECT_EQ(passed, 0u);
    EXPECT_TRUE(route::isValid(r->points(0)) == false);
}

TEST(RouteTest, TotalsAreCachedAndAFailedContextTotalIsNotKept)
{
    Route r;
    // A route without legs counts as complete, but has no bounds and no items.
    EXPECT_TRUE(r.isComplete());
    gfx::Rect box;
    EXPECT_FALSE(r.boundsIfAny(box));
    EXPECT_FALSE(route::isValid(r.points(0)));
    EXPECT_FALSE(route::isValid(r.manoeuvres(0)));
    EXPECT_EQ(r.length(), 0.0f);

    auto* a = new ScriptedLeg;
    // The first call fails, the second gives 40. With the 30 of the other leg the total is then
    // 70; a failure kept in the cache would show as a second -1.
    a->contexts = {-1, 40};
    a->objects = {{{1, 2, 3}}, {{4, 5, 6}}};
    auto* b = new ScriptedLeg;
    b->box = {20, -5, 30, 5};
    b->objects = {{{7, 8, 9}}};
    b->calculated = false;
    // The raw pointers are used again below to change and count the legs' answers, so both legs
    // must stay in the route until the end of the test.
    ASSERT_TRUE(r.appendLeg(a, planAt(100, u"a")));
    ASSERT_TRUE(r.appendLeg(b, planAt(200, u"b")));
    EXPECT_FALSE(r.appendLeg(nullptr, planAt(300, u"c")));

    StampedLayer layer;
    EXPECT_EQ(r.contextTotal(&layer, 50), -1);
    EXPECT_EQ(r.contextTotal(&layer, 50), 70) << "recomputed, not a partial sum";
    const int32_t calls = a->contextCalls;
    EXPECT_EQ(r.contextTotal(&layer, 50), 70);
    EXPECT_EQ(a->contextCalls, calls) << "cached";
    layer.stamp = 2;
    EXPECT_EQ(r.contextTotal(&layer, 50), 70);
    EXPECT_EQ(a->contextCalls, calls + 1) << "a newer stamp recomputes";

    EXPECT_EQ(r.attributeTotal(), 10);
    EXPECT_EQ(r.argumentTotal(nullptr), 18);
    // Changed after a total of 18 was returned, so the -1 shows that this total is asked anew, and
    // that one failing leg fails the whole instead of giving 9 - 1 = 8.
    b->argument = -1;
    EXPECT_EQ(r.argumentTotal(nullptr), -1);
    EXPECT_TRUE(r.boundsIfAny(box));
    // The smallest box around {0, 0, 10, 10} and {20, -5, 30, 5}.
    EXPECT_EQ(box, (gfx::Rect{0, -5, 30, 10}));
    EXPECT_FALSE(r.isComplete());
    EXPECT_TRUE(r.containsObject(77));
    r.notifyLegs(4);
    EXPECT_EQ(b->notified, 4u);

    std::vector<uint32_t> ids;
    // The first leg holds two entries and the skip of 1 takes its first, leaving the ones that
    // start with 4 and 7.
    for (route::IteratorPtr<route::RoadObjects> it = r.roadObjectsFrom(1); it->isValid(); it->next())
        ids.push_back(it->current()->ids[0]);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 7})) << "the skip counts across legs";
    std::vector<route::JamSection> sections;
    // Each leg reports its 100 m; both sections survive although each leg overwrites the list it
    // is given.
    EXPECT_EQ(r.jamSections(1000, sections, nullptr), 200u);
    EXPECT_EQ(sections.size(), 2u);
}

TEST(RouteTest, LegEditsKeepTargetsInStepWithTheLegs)
{
    Route r;
    r.appendLeg(eastLeg(3, 0, 10), planAt(200, u"b", 0x1234, 42));
    r.prependLeg(eastLeg(2, -100, 1), planAt(0, u"a"));
    EXPECT_NEAR(r.length(), 300.0f, 0.5f);
    std::vector<os::String> names;
    std::vector<float> distances;
    for (route::IteratorPtr<route::RoutePointEx> t = r.targets(0); t->isValid(); t->next()) {
        names.push_back(t->current()->name);
        distances.push_back(t->current()->routeDistance);
    }
    EXPECT_EQ(names, (std::vector<os::String>{os::String(u"a"), os::String(u"b")}));
    // The target of the prepended leg lies at 0 m, with the 200 m of the other leg still to go.
    EXPECT_NEAR(distances[0], 200.0f, 0.5f);
    route::IteratorPtr<route::RoutePointEx> last = r.targets(1);
    ASSERT_TRUE(last->isValid());
    EXPECT_EQ(last->current()->planByte(), 0x34);
    EXPECT_EQ(last->current()->planValue(), 42);

    EXPECT_TRUE(r.renameTarget(1, os::String(u"home")));
    EXPECT_FALSE(r.renameTarget(2, os::String(u"nowhere")));
    EXPECT_EQ(r.targets(1)->current()->name, os::String(u"home"));
    EXPECT_EQ(r.targets(1)->current()->planValue(), 42);

    // The new first leg runs from -300 to 0 m, so the length grows to 300 + 200 while its target
    // stays 200 m from the end. The old target must go with the old leg, or the indexes of targets
    // and legs would drift apart.
    r.replaceFirstLeg(eastLeg(4, -300, 1), planAt(0, u"a2"));
    EXPECT_NEAR(r.length(), 500.0f, 0.5f);
    EXPECT_NEAR(r.targets(0)->current()->routeDistance, 200.0f, 0.5f);
    EXPECT_EQ(r.targets(0)->current()->name, os::String(u"a2"));

    Route other;
    other.swap(r);
    EXPECT_EQ(r.legCount(), 0u);
    EXPECT_EQ(other.legCount(), 2u);
    other.dropFirstLeg();
    EXPECT_EQ(other.legCount(), 1u);
    EXPECT_EQ(other.targets(0)->current()->name, os::String(u"home"));
    EXPECT_NEAR(other.length(), 200.0f, 0.5f);
    other.clear();
    EXPECT_FALSE(other.targets(0)->isValid());
}

namespace {

// Arrow items as a leg hands them out: from the end of the route backwards, each with its
// distance to the end and a manoeuvre whose path is the given points.
route::RoutePoint arrowItem(float distance, const std::vector<int32_t>& pathX, const std::vector<int32_t>& exitX = {})
{
    auto pointsAt = [](const std::vector<int32_t>& xs) {
        std::vector<route::RoutePoint> points;
        for (int32_t x : xs) {
            route::RoutePoint p;
            p.position = {int32_t(std::lround(float(x) * routeMetre)), 0, 0};
            p.flags = route::RoutePoint::isRoadPointFlag;
            points.push_back(p);
        }
        // points is local to the lambda while the path is walked much later, so the iterator has
        // to hold its own copy of the list.
        return Manoeuvre::Path(new route::ListIterator<route::RoutePoint>(points));
    };
    route::RoutePoint item;
    item.routeDistance = distance;
    item.manoeuvre = Manoeuvre::turn(90, route::OtherAngles::none, pointsAt(pathX), pointsAt(exitX));
    return item;
}

// Distances are compared exactly, without a tolerance. That holds because a merged arrow takes
// over one item's distance unchanged, and sums such as 50 + 500 are exact in float.
struct Arrow {
    float distance;
    std::vector<int32_t> pathX;
    bool operator==(const Arrow&) const = default;
};

// Walking an arrow's path moves the iterator inside its manoeuvre, so the path is read once, here,
// and kept as whole metres.
std::vector<Arrow> arrowsOf(route::IteratorPtr<route::RoutePoint> it)
{
    std::vector<Arrow> out;
    for (; route::isValid(it) && out.size() < 100; it->next()) {
        Arrow a{it->current()->routeDistance, {}};
        EXPECT_TRUE(it->current()->has(route::RoutePoint::keepExistingFlag));
        for (route::IteratorPtr<route::RoutePoint> p = it->current()->manoeuvre->path; p->isValid(); p->next())
            a.pathX.push_back(int32_t(std::lround(float(p->current()->position.x) / routeMetre)));
        out.push_back(a);
    }
    return out;
}

}  // namespace

TEST(RouteTest, CloseManoeuvresBecomeOneArrow)
{
    // The first item is the one nearer the finish, and a merged arrow takes the distance of the
    // other, where the driver meets it first. In the second case 880 and 900 are already on the
    // earlier path, so only 920 is added. In the third the earlier path stops at 860 and its exit
    // path fills the gap up to 900, where it meets the later path; 920 follows and the exit's 950
    // is left out. The 860 appears twice, as the end of one path and the start of the other.
    const struct {
        const char* what;
        std::vector<route::RoutePoint> items;
        std::vector<Arrow> arrows;
    } cases[] = {
        {"far apart", {arrowItem(100, {880, 900, 920}), arrowItem(500, {480, 500, 520})},
            {{100, {880, 900, 920}}, {500, {480, 500, 520}}}},
        {"the earlier path runs into the later one",
            {arrowItem(100, {880, 900, 920}), arrowItem(150, {830, 850, 880, 900})},
            {{150, {830, 850, 880, 900, 920}}}},
        {"the exit path bridges the two",
            {arrowItem(100, {880, 900, 920}), arrowItem(160, {820, 840, 860}, {860, 870, 900, 950})},
            {{160, {820, 840, 860, 860, 870, 900, 920}}}},
        {"one item", {arrowItem(10, {980, 990})}, {{10, {980, 990}}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        route::IteratorPtr<route::RoutePoint> items(new route::ListIterator<route::RoutePoint>(c.items));
        route::IteratorPtr<route::RoutePoint> arrows(new route::ManoeuvreArrowIterator(items, 80.0f));
        // Cloned before either is walked, so the check shows that reading one to its end leaves
        // the other at its start.
        route::IteratorPtr<route::RoutePoint> copy(arrows->clone());
        EXPECT_EQ(arrowsOf(arrows), c.arrows) << c.what;
        EXPECT_EQ(arrowsOf(copy), c.arrows) << c.what << " (clone)";
    }
}

TEST(RouteTest, MergeDistanceFollowsTheViewScaleAndArrowsSpanLegs)
{
    maptest::FlatView view;
    view.visible = {-1000, -1000, 1000, 1000};
    view.unitsPerPixel = 1;
    // The expected values are twice the lengths named in the messages: 40 m gives 80, and 25
    // pixels of 4 m, or 100 m, give 200.
    EXPECT_FLOAT_EQ(route::ManoeuvreArrowIterator::mergeDistance(view), 80.0f) << "40 m at close scales";
    // unitsPerPixel is an integer, so 4 m is rounded to whole map units; the tolerance of 1 below
    // absorbs that.
    view.unitsPerPixel = int32_t(std::lround(4.0f * routeMetre));
    EXPECT_NEAR(route::ManoeuvreArrowIterator::mergeDistance(view), 200.0f, 1.0f) << "25 pixels of 4 m";

    Route r;
    auto* first = new ScriptedLeg;
    first->metres = 1000;
    first->arrows = {arrowItem(50, {880, 900, 920})};
    auto* second = new ScriptedLeg;
    second->metres = 500;
    second->arrows = {arrowItem(20, {1460, 1480}), arrowItem(480, {1000, 1020})};
    r.appendLeg(first, planAt(1000, u"via"));
    r.appendLeg(second, planAt(1500, u"finish"));
    // Back at the close scale the merge distance is 80. The first leg's arrow lies at 50 + 500 =
    // 550, 70 from the one at 480, so these two join; the one at 20 is 460 away and stays alone.
    // Of the joined path 1000, 1020 only 1020 follows 920.
    view.unitsPerPixel = 1;
    // The second leg's arrows first; the first leg's at its distance plus 500 m, close
    // enough to the second leg's earlier arrow to join it.
    EXPECT_EQ(arrowsOf(r.manoeuvreArrows(view)),
        (std::vector<Arrow>{{20, {1460, 1480}}, {550, {880, 900, 920, 1020}}}));
}
