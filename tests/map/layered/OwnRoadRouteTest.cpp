/*
 * Exercises a route that is filled from the destination back to the start and then turned into
 * driving order. Points and manoeuvres are appended, finalise (or finish, through the RoutePart
 * interface) orders them and works out distances and angles, and only then do the tests ask for
 * guidance items, totals, iterators and drawn lines. Consuming moves the start of the remaining
 * route forward while pointAt keeps its indices. Iterators and manoeuvre paths share the route's
 * point data, so several tests check who keeps that data alive. Line tests write into point pools
 * that can already hold other points.
 */
#include "map/RecordingPainter.h"
#include "map/layered/TestOnlineDataLayer.h"
#include "map/MapMetrics.h"
#include "map/StyledPolyline.h"
#include "map/layered/OwnRoadRoute.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using route::Manoeuvre;

namespace {

// Map units in one metre, the factor that turns the metres of the tests into coordinates.
constexpr float ownRouteMetre = 1.0f / MapMetrics::metresPerMapUnit;

// A road point d metres east of the origin on element `link` with the cost value.
RouteItemRoad ownRoadAt(float east, uint32_t link, uint32_t cost = 160, float north = 0)
{
    RouteItemRoad r;
    // The cast drops the fraction of a map unit, which is why lengths are compared with a
    // tolerance further down.
    r.x = int32_t(east * ownRouteMetre);
    r.y = int32_t(north * ownRouteMetre);
    r.link = link;
    r.cost = cost;
    r.name = u"Main";
    return r;
}

// A straight route west to east in driving order: the router appends from the far end.
std::unique_ptr<OwnRoadRoute> straightOwnRoute(uint32_t count, float step, bool finalise = true)
{
    auto route = std::make_unique<OwnRoadRoute>();
    // Counts from count - 1 down to 0 without testing an unsigned value for being negative.
    // Neighbouring points share an element through i / 2: five points lie on elements 0, 0, 1, 1,
    // 2.
    for (uint32_t i = count; i-- > 0;)
        route->addPoint(ownRoadAt(step * float(i), i / 2), 0);
    if (finalise)
        route->finalise();
    return route;
}

// Copies a line's points out of the pool its range refers to; a line without a range gives an
// empty vector.
std::vector<gfx::MapPoint> ownRoutePoolPoints(const StyledPolyline& line)
{
    std::vector<gfx::MapPoint> out;
    if (line.range)
        line.range->copyPoints(out);
    return out;
}

// A view with a fixed visible rectangle, looking straight down unless a tilt is given.
maptest::FlatView ownRouteView(const gfx::Rect& visible, int32_t tilt = MapPainterView::topDownTilt)
{
    maptest::FlatView view;
    view.visible = visible;
    view.tiltValue = tilt;
    return view;
}

}  // namespace

TEST(OwnRoadRouteTest, RepeatedPointReplacesTheLastUnlessItIsAGuidancePoint)
{
    OwnRoadRoute route;
    EXPECT_TRUE(route.addPoint(ownRoadAt(0, 1, 100), 0));
    // Same position as the point before: the call succeeds, but the new data takes the old point's
    // place and the count stays at 1.
    EXPECT_TRUE(route.addPoint(ownRoadAt(0, 2, 200), 0));
    ASSERT_EQ(route.pointCount(), 1u);
    EXPECT_EQ(route.pointAt(0).objectId, 2u);
    // A manoeuvre at the position of the last point is refused, and that point keeps its element
    // 2.
    EXPECT_FALSE(route.addManoeuvreA(ownRoadAt(0, 3), 0, 40, {}));
    ASSERT_EQ(route.pointCount(), 1u);
    EXPECT_EQ(route.pointAt(0).objectId, 2u);
    EXPECT_TRUE(route.addPoint(ownRoadAt(100, 4), 0));
    EXPECT_EQ(route.pointCount(), 2u);
    // The length is kept up while points are appended; finalise has not run here.
    EXPECT_NEAR(route.length(), 100.0f, 0.5f);
}

TEST(OwnRoadRouteTest, FinaliseGivesDrivingOrderDistancesAndFlatEnds)
{
    // Appended from the destination: east end first, then a corner to the north.
    OwnRoadRoute route;
    // In driving order these become (0, 0), (100, 0), (200, 0) and (200, 100), so the corner is
    // index 2.
    route.addPoint(ownRoadAt(200, 3, 160, 100), 0);
    route.addPoint(ownRoadAt(200, 2), 0);
    route.addPoint(ownRoadAt(100, 1), 0);
    route.addPoint(ownRoadAt(0, 1), 0);
    route.finalise();
    ASSERT_EQ(route.pointCount(), 4u);
    EXPECT_EQ(route.pointAt(0).position.x, 0);
    EXPECT_EQ(route.pointAt(0).turnAngle(), 0);
    EXPECT_EQ(route.pointAt(3).turnAngle(), 0);
    // Left turn to the north at the corner.
    EXPECT_NEAR(route.pointAt(2).turnAngle(), -90, 1);
    // routeDistance is what remains to the destination, 100 + 100 + 100 m from the start, while
    // sectionLength is only the stretch to the next point.
    EXPECT_NEAR(route.pointAt(0).routeDistance, 300.0f, 1.0f);
    EXPECT_NEAR(route.pointAt(0).sectionLength, 100.0f, 0.5f);
    EXPECT_NEAR(route.pointAt(2).routeDistance, 100.0f, 0.5f);
    EXPECT_EQ(route.pointAt(3).routeDistance, 0.0f);
    // Points from addPoint give no guidance items, not even at a 90 degree corner.
    EXPECT_TRUE(route.guidanceIndices().empty());
}

TEST(OwnRoadRouteTest, ManoeuvrePointsBecomeGuidanceItemsWithTheirPaths)
{
    OwnRoadRoute route;
    route.addPoint(ownRoadAt(200, 3, 160, 200), 0);
    route.addPoint(ownRoadAt(200, 2, 160, 100), 0);
    RouteItemRoad corner = ownRoadAt(200, 2);
    corner.name = u"North Road";
    // The two extra pairs are side roads, each an angle and an element. The corner is the third of
    // five points from either end, so it has index 2 before and after the reversal.
    route.addManoeuvreA(corner, 0, -90, {{30, 7}, {180, 8}});
    route.addPoint(ownRoadAt(100, 1), 0);
    route.addPoint(ownRoadAt(0, 1), 0);
    route.finalise();
    ASSERT_EQ(route.guidanceIndices(), std::vector<uint32_t>{2});
    const route::RoutePoint& item = route.pointAt(2);
    ASSERT_TRUE(item.manoeuvre);
    EXPECT_TRUE(item.has(route::RoutePoint::keepExistingFlag));
    EXPECT_NEAR(item.turnAngle(), -90, 1);
    // Angles are stored halved, one to a byte: 30 becomes 15, or 0x0F, in the lowest byte. The
    // road at 180 degrees is left out, and unused bytes stay 0xFF.
    EXPECT_EQ(item.manoeuvre->sideRoads, 0xFFFFFF0Fu);

    route::IteratorPtr<route::RoutePoint> items = route.manoeuvres(0);
    ASSERT_TRUE(route::isValid(items));
    EXPECT_EQ(items->current()->position, item.position);
    // The last item measures 0 to the next.
    EXPECT_EQ(items->current()->sectionLength, 0.0f);
    // The walk uses a clone, so it has a cursor of its own.
    route::IteratorPtr<route::RoutePoint> path(items->current()->manoeuvre->path->clone());
    uint32_t pathPoints = 0;
    for (; path->isValid(); path->next())
        ++pathPoints;
    EXPECT_GE(pathPoints, 1u);
    items->next();
    EXPECT_FALSE(items->isValid());

    // The corner at 200 m east, 0 m north lies on the lower edge of this 300 m square and still
    // has to be reported.
    maptest::FlatView view = ownRouteView({0, 0, int32_t(300 * ownRouteMetre), int32_t(300 * ownRouteMetre)});
    route::IteratorPtr<route::RoutePoint> arrows = route.manoeuvreArrows(view);
    ASSERT_TRUE(route::isValid(arrows));
    EXPECT_EQ(arrows->current()->position, item.position);
    // A strip 5000 m to the east, far from the only item.
    maptest::FlatView far = ownRouteView({int32_t(5000 * ownRouteMetre), 0, int32_t(5100 * ownRouteMetre), 100});
    EXPECT_FALSE(route::isValid(route.manoeuvreArrows(far)));
}

TEST(OwnRoadRouteTest, ConsumingPastTheEndTakesTheRest)
{
    std::unique_ptr<OwnRoadRoute> route = straightOwnRoute(5, 100);
    uint32_t count = 0;
    route::RoutePoint last;
    EXPECT_TRUE(route->consume(2, count, &last));
    EXPECT_EQ(count, 2u);
    // The last point handed out is the second one; pointAt still counts from the original start
    // after consuming.
    EXPECT_EQ(last.position, route->pointAt(1).position);
    EXPECT_NEAR(route->length(), 200.0f, 1.0f);
    // Only three points are left, so the call takes those, reports 3 and returns false.
    EXPECT_FALSE(route->consume(10, count, &last));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(route->length(), 0.0f);
    EXPECT_EQ(last.position, route->pointAt(4).position);
    // With nothing left the count is 0 and last still equals the final point.
    EXPECT_FALSE(route->consume(1, count, &last));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(last.position, route->pointAt(4).position);
    EXPECT_FALSE(route::isValid(route->points(0)));
}

TEST(OwnRoadRouteTest, TotalsCountEachElementOnceAndFollowTheTrafficLevel)
{
    // Elements 0, 0, 1, 1, 2 with value 160 each (10 s each).
    std::unique_ptr<OwnRoadRoute> route = straightOwnRoute(5, 100);
    // 3 elements * 160. Adding up per point would give 5 * 160 = 800.
    EXPECT_EQ(route->attributeTotal(), 480);
    EXPECT_EQ(route->contextTotal(nullptr, 50), 30);

    layertest::TestOnlineDataLayer traffic;
    EXPECT_EQ(route->contextTotal(&traffic, 50), 30);
    // A later jam on element 1 counts only once the layer's level grows.
    traffic.entries[1] = {OnlineDataLayer::stateScaled, 3, 1};
    EXPECT_EQ(route->contextTotal(&traffic, 50), 30);
    traffic.currentLevel = 2;
    // Element 1 now takes 3 / 1 of its 10 s: 10 + 30 + 10 = 50.
    EXPECT_EQ(route->contextTotal(&traffic, 50), 50);

    EXPECT_EQ(route->argumentTotal(&traffic), 160 + 480 + 160);
    traffic.entries[2] = {OnlineDataLayer::stateClosed, 1, 1};
    // One closed element makes the whole total -1. The level did not change here, so
    // argumentTotal, unlike contextTotal, takes up a new entry without waiting for it to grow.
    EXPECT_EQ(route->argumentTotal(&traffic), -1);
    // A layer without a denominator never divides by zero.
    traffic.entries[2] = {OnlineDataLayer::stateScaled, 5, 0};
    EXPECT_EQ(route->argumentTotal(&traffic), 160 + 480 + 160);

    uint32_t count = 0;
    route->consume(2, count, nullptr);
    // The consumed points were the two on element 0, leaving elements 1 and 2 with 160 each.
    EXPECT_EQ(route->attributeTotal(), 320);
    // Element 0 is still found although its points are consumed: the lookup covers the whole
    // route, unlike the total.
    EXPECT_TRUE(route->containsObject(0));
    EXPECT_FALSE(route->containsObject(9));
}

TEST(OwnRoadRouteTest, IteratorsKeepTheRouteDataAlive)
{
    auto route = std::make_unique<OwnRoadRoute>();
    route->addPoint(ownRoadAt(200, 3, 160, 100), 0);
    route->addManoeuvreA(ownRoadAt(200, 2), 0, -90, {});
    route->addPoint(ownRoadAt(100, 1), 0);
    route->addPoint(ownRoadAt(0, 1), 0);
    route->finalise();
    ASSERT_EQ(route->guidanceIndices(), std::vector<uint32_t>{2});
    route::IteratorPtr<route::RoutePoint> points = route->points(1);
    route::IteratorPtr<route::RoutePoint> items = route->manoeuvres(0);
    // A plain copy of the point. Its manoeuvre path observes the route's data without holding it,
    // which the end of the test relies on.
    route::RoutePoint kept = route->pointAt(2);
    // Saved beforehand, since the route cannot be asked any more after the reset.
    const gfx::MapPoint second = route->pointAt(1).position;
    route.reset();

    ASSERT_TRUE(points->isValid());
    EXPECT_EQ(points->current()->position, second);
    uint32_t left = 0;
    for (; points->isValid(); points->next())
        ++left;
    // Started at index 1 of four points, so 1, 2 and 3 are left.
    EXPECT_EQ(left, 3u);
    ASSERT_TRUE(items->isValid());
    ASSERT_TRUE(items->current()->manoeuvre);
    route::IteratorPtr<route::RoutePoint> path(items->current()->manoeuvre->path->clone());
    ASSERT_TRUE(path->isValid());
    // A manoeuvre's path begins at the manoeuvre's own point.
    EXPECT_EQ(path->current()->position, kept.position);

    // The paths inside the route's own points only observe its data: once every holder is
    // gone they report nothing instead of reading freed memory.
    items = nullptr;
    // Each iterator over the data is a holder, so all three must be let go before the data can
    // disappear.
    points = nullptr;
    path = nullptr;
    ASSERT_TRUE(kept.manoeuvre && kept.manoeuvre->path);
    route::IteratorPtr<route::RoutePoint> orphan(kept.manoeuvre->path->clone());
    EXPECT_FALSE(orphan->isValid());
}

TEST(OwnRoadRouteTest, RangeIteratorStopsAfterItsEnd)
{
    std::unique_ptr<OwnRoadRoute> route = straightOwnRoute(6, 10);
    // The iterator works on shared point data alone, so the points are copied into a fresh block
    // without a route around it.
    std::shared_ptr<OwnRouteData> data = std::make_shared<OwnRouteData>();
    for (uint32_t i = 0; i < 6; ++i)
        data->points.push_back(route->pointAt(i));
    // The end index is included: 1 to 3 sees three points and 4 to 4 sees one. An end before the
    // start, or a start behind the six points, sees none.
    const struct {
        uint32_t from;
        uint32_t end;
        uint32_t seen;
    } cases[] = {{0, RouteRangeIterator::toEnd, 6}, {1, 3, 3}, {4, 4, 1}, {5, 2, 0}, {7, RouteRangeIterator::toEnd, 0}};
    for (const auto& c : cases) {
        RouteRangeIterator it(data, c.from, c.end);
        uint32_t seen = 0;
        for (; it.isValid(); it.next())
            ++seen;
        EXPECT_EQ(seen, c.seen) << c.from << " " << c.end;
    }
}

TEST(OwnRoadRouteTest, CopyOwnsItsPoints)
{
    OwnRoadRoute route;
    route.addPoint(ownRoadAt(300, 3, 160, 100), 0);
    route.addManoeuvreB(ownRoadAt(300, 2), 0, Manoeuvre::leftSide, 1, -90, {});
    route.addPoint(ownRoadAt(0, 1), 0);
    route.finalise();
    route.setRoadReference(4);
    // The caller owns the returned copy.
    std::unique_ptr<OwnRoadRoute> copy(route.copy());
    uint32_t count = 0;
    // Consuming on the original must leave the copy's start at 0.
    route.consume(2, count, nullptr);
    EXPECT_EQ(copy->startIndex(), 0u);
    EXPECT_TRUE(copy->isCalculated());
    ASSERT_EQ(copy->guidanceIndices(), route.guidanceIndices());
    const route::RoutePoint& item = copy->pointAt(copy->guidanceIndices()[0]);
    ASSERT_TRUE(item.manoeuvre);
    route::IteratorPtr<route::RoutePoint> path(item.manoeuvre->path->clone());
    ASSERT_TRUE(path->isValid());
    // Compares addresses, not positions: the copied path has to run over the copy's own points. A
    // path still bound to the original would have an equal position and go unnoticed.
    EXPECT_EQ(path->current(), &copy->pointAt(copy->guidanceIndices()[0]));
}

TEST(OwnRoadRouteTest, RouteLineReservesBlocksOfAtMost128)
{
    const struct {
        uint32_t total;
        std::vector<uint32_t> blocks;
    } cases[] = {{300, {128, 128, 44}}, {128, {128}}, {129, {128, 1}}, {2, {2}}};
    for (const auto& c : cases) {
        std::vector<uint32_t> blocks;
        uint32_t reserved = 0;
        // A result of 0 ends the loop, so it must come as soon as everything is reserved. For 300
        // the calls give 128, 128, 44 and then 0.
        while (uint32_t n = ownroute::nextReservation(c.total, reserved)) {
            blocks.push_back(n);
            reserved += n;
        }
        EXPECT_EQ(blocks, c.blocks) << c.total;
    }
}

TEST(OwnRoadRouteTest, RouteVisibleThroughoutGivesOnePolylineOfAllPoints)
{
    std::unique_ptr<OwnRoadRoute> route = straightOwnRoute(300, 10);
    maptest::FlatView view = ownRouteView({0, -1000, int32_t(3000 * ownRouteMetre), 1000});
    // Lines drawn before this one keep their places in the pool.
    PointPools linesPools;
    linesPools.map.resize(10);
    route::RouteLines lines(linesPools);
    gfx::MapPoint first, last;
    ASSERT_EQ(route->buildLines(view, first, last, lines, nullptr), 1u);
    EXPECT_EQ(lines[0].pointCount(), 300u);
    // The line starts behind the ten places that were there before, and the pool grows to 10 +
    // 300. More than one block of 128 is needed, yet the points must end up as one unbroken run.
    EXPECT_EQ(lines[0].range->mapIndex, 10);
    EXPECT_EQ(linesPools.map.size(), 310u);
    const std::vector<gfx::MapPoint> points = ownRoutePoolPoints(lines[0]);
    for (uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ(points[i], route->pointAt(i).position) << i;
    EXPECT_EQ(first, route->pointAt(0).position);
    EXPECT_EQ(last, route->pointAt(299).position);
}

TEST(OwnRoadRouteTest, RouteLineKeepsTheLeavingSegmentWithItsPiece)
{
    // East 0..1000 m, north to 2000 m (out of view), back south and east again.
    OwnRoadRoute route;
    // Listed in the order of appending, so the drive reads from right to left: the start (0, 0)
    // has index 0 and (1100, 2000) has index 4.
    const std::vector<std::pair<float, float>> path = {
        {1400, 0}, {1200, 0}, {1100, 2000}, {1000, 2000}, {1000, 0}, {500, 0}, {0, 0}};
    uint32_t link = 0;
    for (const auto& [east, north] : path)
        route.addPoint(ownRoadAt(east, link++, 160, north), 0);
    route.finalise();
    // Visible 0..400 m east and -100..100 m north; grown by a quarter: -100..500, -150..150.
    const int32_t m = int32_t(ownRouteMetre);
    // Edges are whole multiples of a truncated metre, so they can lie slightly short of the
    // converted road points.
    maptest::FlatView view = ownRouteView({0, -100 * m, 400 * m, 100 * m});
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    gfx::MapPoint first, last;
    ASSERT_EQ(route.routeLine(view, first, last, lines), 1u);
    // 0 -> 500 -> 1000 (the segment that reaches out of the area ends the piece).
    EXPECT_EQ(lines[0].pointCount(), 3u);

    maptest::FlatView wide = ownRouteView({0, -100 * m, 1200 * m, 100 * m});
    // Grown: -300..1500 m east. The climb north at 1000 m still meets the area by its box;
    // the stretch along 2000 m north leaves it and ends the first piece, whose last point is
    // the one outside; the way back south starts the second piece there.
    ASSERT_EQ(route.routeLine(wide, first, last, lines), 2u);
    // Points 0 to 4. Point 4 also opens the second piece, with 5 and 6 behind it, so it is stored
    // twice.
    EXPECT_EQ(lines[0].pointCount(), 5u);
    EXPECT_EQ(ownRoutePoolPoints(lines[0]).back(), route.pointAt(4).position);
    EXPECT_EQ(lines[1].pointCount(), 3u);
    EXPECT_EQ(ownRoutePoolPoints(lines[1]).front(), route.pointAt(4).position);
    // The places left over went back: the pool holds the written points of both lines.
    EXPECT_EQ(linesPools.map.size(), 3u + 5u + 3u);

    maptest::FlatView away = ownRouteView({0, 50000 * m, 400 * m, 50100 * m});
    EXPECT_EQ(route.routeLine(away, first, last, lines), 0u);
    EXPECT_EQ(lines.size(), 0u);
    // Both ends of the route are reported even when no piece is visible.
    EXPECT_EQ(first, route.pointAt(0).position);
    EXPECT_EQ(last, route.pointAt(6).position);
}

TEST(OwnRoadRouteTest, TiltedViewSeesThroughTheThirdWord)
{
    OwnRoadRoute route;
    const int32_t m = int32_t(ownRouteMetre);
    for (int32_t i = 3; i-- > 0;) {
        RouteItemRoad r = ownRoadAt(float(100 * i), uint32_t(i), 160, -300);
        // The points lie 300 m south of the view's lower edge and 400 m high. Grown by a quarter,
        // the view reaches only 50 m south, so from straight above they stay outside; tilted by 60
        // their height brings them in.
        r.z = 400 * m;
        route.addPoint(r, 0);
    }
    route.finalise();
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    gfx::MapPoint first, last;
    const gfx::Rect visible{0, 0, 400 * m, 200 * m};
    EXPECT_EQ(route.routeLine(ownRouteView(visible), first, last, lines), 0u);
    EXPECT_EQ(route.routeLine(ownRouteView(visible, 60), first, last, lines), 1u);
}

TEST(OwnRoadRouteTest, OneRemainingPointGivesNoLine)
{
    std::unique_ptr<OwnRoadRoute> route = straightOwnRoute(3, 10);
    uint32_t count = 0;
    route->consume(2, count, nullptr);
    PointPools linesPools;
    route::RouteLines lines(linesPools);
    gfx::MapPoint first, last;
    maptest::FlatView view = ownRouteView({-10000, -10000, 10000, 10000});
    EXPECT_EQ(route->routeLine(view, first, last, lines), 0u);
    // A line needs two points. With one left, first and last are both that point.
    EXPECT_EQ(first, route->pointAt(2).position);
    EXPECT_EQ(last, route->pointAt(2).position);
}

TEST(OwnRoadRouteTest, RouteAssemblyItemsBecomeManoeuvres)
{
    OwnRoadRouteFactory factory;
    std::unique_ptr<RoutePart> part(factory.createRoutePart());
    // The part is built through the general interface and keeps ownership; this pointer only gives
    // access to the finished route.
    auto* route = dynamic_cast<OwnRoadRoute*>(part.get());
    ASSERT_TRUE(route);
    // Driving east, a right turn at 100 m to the south, a roundabout entered 200 m on and
    // left 50 m later; appended from the finish back.
    ASSERT_TRUE(part->addPointItem(ownRoadAt(100, 5, 160, -400), false, false));
    ASSERT_TRUE(part->addRoundaboutExit(ownRoadAt(100, 4, 160, -250)));
    // Driving order will be start 0, turn 1, roundabout entry 2, exit 3, finish 4.
    ASSERT_TRUE(part->addRoundaboutEntry(ownRoadAt(100, 3, 160, -200), 0, 3, {{45, 6}}));
    ASSERT_TRUE(part->addTurnItem(ownRoadAt(100, 2), Manoeuvre::rightSide, 2, 90, true, false, {{-90, 5}}));
    ASSERT_TRUE(part->addPointItem(ownRoadAt(0, 1), false, false));
    EXPECT_EQ(part->itemCount(), 5u);
    int32_t x = 0;
    int32_t y = 0;
    // Works while the route is still being assembled and hands back the coordinates of the item
    // found.
    ASSERT_TRUE(part->latestItemOfKind(RoutePart::roundaboutEntryKind, x, y));
    EXPECT_EQ(y, ownRoadAt(100, 3, 160, -200).y);
    ASSERT_TRUE(part->latestItemOfKind(RoutePart::turnKind, x, y));
    EXPECT_EQ(y, 0);
    part->finish();

    // The entry covers the exit after it.
    ASSERT_EQ(route->guidanceIndices(), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(route->pointAt(3).manoeuvre);
    // The exit is no guidance item of its own, but its point stays marked to be kept.
    EXPECT_TRUE(route->pointAt(3).has(route::RoutePoint::keepExistingFlag));
    const route::RoutePoint& turn = route->pointAt(1);
    ASSERT_TRUE(turn.manoeuvre);
    EXPECT_EQ(turn.manoeuvre->kind, Manoeuvre::sidedTurnKind);
    EXPECT_EQ(turn.manoeuvre->side(), uint32_t(Manoeuvre::rightSide));
    EXPECT_EQ(turn.manoeuvre->number(), 2u);
    EXPECT_NEAR(turn.turnAngle(), 90, 1);
    EXPECT_TRUE(turn.has(route::RoutePoint::flag24));
    // -90 degrees halves to 135.
    EXPECT_EQ(route::OtherAngles::slot(turn.manoeuvre->sideRoads, 0), 135);
    const route::RoutePoint& entry = route->pointAt(2);
    ASSERT_TRUE(entry.manoeuvre);
    EXPECT_EQ(entry.manoeuvre->kind, Manoeuvre::numberedTurnKind);
    EXPECT_EQ(entry.manoeuvre->number(), 3u);

    route::IteratorPtr<route::RoutePoint> items = route->manoeuvres(0);
    ASSERT_TRUE(route::isValid(items));
    EXPECT_EQ(items->current()->position, turn.position);
    // For guidance items the section runs to the next item: 200 m from the turn to the roundabout
    // entry.
    EXPECT_NEAR(items->current()->sectionLength, 200.0f, 1.0f);
    items->next();
    ASSERT_TRUE(items->isValid());
    EXPECT_EQ(items->current()->position, entry.position);
    // A second cursor from the next item on.
    EXPECT_EQ(route->manoeuvres(1)->current()->position, entry.position);
}
