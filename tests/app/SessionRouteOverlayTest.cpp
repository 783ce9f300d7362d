/*
 * Loads a line route into a real navigation session and checks what the overlay reports before and
 * after. The session gets an environment without a car position and a worker whose callback hands
 * the calculated job straight back to it, so the route is there as soon as loadRoute returns and
 * no step has to wait. The overlay is built before the route exists and is never rebuilt: the same
 * object shows both states because it reads the session at each call.
 */
#include "app/SessionRouteOverlay.h"

#include "map/PointPools.h"
#include "render/view/MapView.h"
#include "nav/NavigationSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace sessionrouteoverlaytest {

namespace {

class Environment : public NavigationEnvironment {
public:
    // Without a car position the overlay has to fall back on viewCentre, so the first start point
    // has x 300.
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {300, 400}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
};

}  // namespace

// The overlays read the session's route: its state, box, explicit start, route points and
// each leg as one line of its points in the frame's pool.
TEST(SessionRouteOverlayTest, TheOverlaysSeeTheSessionsRoute)
{
    Environment environment;
    NavigationSession session(environment);
    session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(
        nullptr, [&session](os::OwnedPtr<RouteJob> job) { session.onRouteCalculated(std::move(job)); })));
    SessionRouteOverlay overlay(session);
    EXPECT_FALSE(overlay.hasActiveRoute());
    EXPECT_FALSE(render::isValid(overlay.routeItemCursor()));
    render::RoadPosition start;
    EXPECT_FALSE(overlay.makeCurrentPositionPoint(start));
    EXPECT_EQ(start.point.x, 300) << "the view's centre";

    // A line route of three points: one leg drawn through all of them.
    RouteFileEntry entry;
    entry.line = true;
    for (const gfx::Point& p : {gfx::Point{0, 0}, gfx::Point{5000, 0}, gfx::Point{5000, 7000}})
        entry.points.push_back(route::RoadPosition::at(p));
    session.loadRoute(entry);
    ASSERT_TRUE(overlay.hasActiveRoute());
    EXPECT_TRUE(overlay.startPoint(start)) << "the first point became the explicit start";
    EXPECT_EQ(start.point.x, 0);
    gfx::Rect box;
    ASSERT_TRUE(overlay.routeBounds(box));
    EXPECT_EQ(box, (gfx::Rect{0, 0, 5000, 7000}));

    render::IteratorPtr<render::RoutePoint> points = overlay.routePoints(0);
    ASSERT_TRUE(render::isValid(points));
    // The point at {0, 0} has become the start and the middle one only shapes the line, so the
    // single route point left is the end, at y 7000.
    EXPECT_EQ(points->current().point.y, 7000);
    points->next();
    EXPECT_FALSE(render::isValid(points)) << "one leg, one route point";

    render::IteratorPtr<render::RouteLeg> legs = overlay.routeItemCursor();
    ASSERT_TRUE(render::isValid(legs));
    EXPECT_TRUE(render::isValid(legs->current().pointsFrom(0)));
    PointPools pools;
    render::RouteLegPieces pieces;
    gfx::MapPoint first, last;
    const MapView view;
    // The result is the number of pieces. One leg gives one piece holding all three points, and
    // first and last receive its two ends.
    ASSERT_EQ(legs->current().buildLines(view, pools, first, last, pieces, nullptr), 1u);
    EXPECT_EQ(pieces[0]->pointCount(), 3u);
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(last.y, 7000);
    std::vector<gfx::MapPoint> drawn;
    pieces[0]->range->copyPoints(drawn);
    EXPECT_EQ(drawn[1].x, 5000);
}

}  // namespace sessionrouteoverlaytest
