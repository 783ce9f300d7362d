/*
 * Draws a navigation session's route with the real painter into memory and checks the result by
 * reading pixels back. The fixture loads a small skin in which ground, connector, road pieces and
 * arrows have colours of their own, so a pixel's colour tells what was drawn there. A test gives
 * the session a route, calls draw(), and then probes the canvas; the probes use the view that
 * draw() set up, so they mean nothing before it. One test skips the drawing and reads the session
 * through the interface that the painter's side uses.
 */
#include "tests/render/overlays/OverlayDoubles.h"

#include "gfx/Canvas.h"
#include "map/PointPools.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sessiondrawingtest {

namespace {

using gfx::MapPoint;

// These are plain RGB values that repeat the colours in the style text below, so the two have to
// be changed together. The canvas also holds alpha, which the pixel helpers mask off before they
// compare.
constexpr uint32_t groundColour = 0xFFFFFF;
constexpr uint32_t connectorColour = 0xFF0000;
constexpr uint32_t pieceColour = 0x00FF00;
constexpr uint32_t arrowColour = 0xFF00FF;

// The connector (272) red, the route's road pieces (273) green, the arrows magenta.
const std::string drawingStyleText = "Kestrun Skin Version 1.8\n"
                                     "RouteManeuverColor1 FF00FF 1\n"
                                     "RouteManeuverColor2 FF00FF 4\n"
                                     "polygons\n"
                                     "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                     "polylines\n"
                                     "110 110 0 0 solid 4 FF0000 0 FF0000 none\n"
                                     "111 111 0 0 solid 4 00FF00 0 00FF00 none\n"
                                     "points\n"
                                     "1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// The 480 and 800 repeat the size of the fixture's canvas.
const render::ScreenRecord drawingScreen{480, 800, 0};

class Environment : public NullNavigationEnvironment {
public:
    // With no car position to be had, the session falls back on viewCentre(); that is where the x
    // of 300 in the first test comes from.
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {300, 400}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
};

// The real session (routes calculated at once, straight where no map routes) drawn by the
// real painter over a white canvas.
class SessionDrawing : public ::testing::Test {
protected:
    SessionDrawing()
        : session(environment)
    {
        // The worker gets a null map, so it finds no roads to route over. Its callback hands the
        // finished job back through the fixture's session member, which is why the tests can look
        // at the route right after goTo().
        session.setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(
            nullptr, [this](os::OwnedPtr<RouteJob> job) { session.onRouteCalculated(std::move(job)); })));
    }
    void SetUp() override
    {
        // The style text has to be in the source before load() reads it, and current() yields the
        // new style only after that.
        source.dayStyle = drawingStyleText;
        SkinStyle::setVariant(true);
        ASSERT_TRUE(SkinStyle::load(source));
        style = SkinStyle::current();
        canvas.fill(0xFF000000u | groundColour);
        sources.session = &session;
    }
    void TearDown() override
    {
        // The fixture gives up its own reference first, so that it does not hold on to the style
        // past releaseCurrent().
        style = nullptr;
        SkinStyle::releaseCurrent();
        pools.clear();
    }
    void draw()
    {
        // The map's origin becomes the centre of the view, and the routes below lie around that
        // origin. The perspective is updated last, since it follows from the size, zoom, centre
        // and tilt set before it.
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
        view.setCenter(MapViewListener::none(), {0, 0});
        view.setTilt(portrait, 90);
        view.updatePerspective(portrait);
        // A second draw() destroys the previous frame context here and builds a fresh one;
        // beginFrame() then points the painter at the new one.
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, style, drawingScreen);
        painter.prepare();
        painter.drawRouteLine();
        painter.drawManoeuvreArrows();
    }
    uint32_t pixelBetween(MapPoint a, MapPoint b) const
    {
        // The coordinates are added in 64 bits, so that two large ones cannot overflow before the
        // halving. For -2000 and 2000 the middle is 0.
        const gfx::Point p = view.mapToScreen({int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2)});
        // The stride is in bytes and a pixel takes four, hence the division. The index is not
        // range-checked, so the midpoint has to lie on the canvas.
        return canvas.pixels()[size_t(p.y) * size_t(canvas.stride() / 4) + size_t(p.x)] & 0xFFFFFF;
    }
    int countColour(uint32_t colour) const
    {
        int n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += (canvas.pixels()[size_t(y) * size_t(canvas.stride() / 4) + size_t(x)] & 0xFFFFFF) == colour;
        return n;
    }

    // The order of the members matters: the session is constructed with a reference to the
    // environment, and the frame with one to the pools. Destruction runs the other way round, so
    // users go before what they use.
    Environment environment;
    NavigationSession session;
    StyleSource source;
    os::RefPtr<SkinStyle> style;
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{drawingScreen, nullptr, nullptr};
    MapView view;
    overlaytest::FakeSources sources;
};

constexpr int32_t step = 1000;

}  // namespace

// What the drawing reads of the session, as the route objects: nothing without a route
// (the view's centre as the position, unknown); a line route's explicit start, its one
// leg of points (which joins the start connector) and its destination.
TEST_F(SessionDrawing, TheDrawingReadsTheSessionsRoute)
{
    render::NavigationSession& drawn = session;
    EXPECT_FALSE(drawn.hasActiveRoute());
    EXPECT_FALSE(route::isValid(drawn.routeItemCursor()));
    EXPECT_FALSE(route::isValid(drawn.manoeuvresInView(*static_cast<const ::MapPainter&>(painter).view())));
    route::RoadPosition start;
    EXPECT_FALSE(drawn.makeCurrentPositionPoint(start));
    EXPECT_EQ(start.point.x, 300) << "the view's centre";
    // The odd starting values show that a failing routeBounds() leaves its argument as it was.
    gfx::Rect box{1, 2, 3, 4};
    EXPECT_FALSE(drawn.routeBounds(box));
    EXPECT_EQ(box, (gfx::Rect{1, 2, 3, 4}));

    RouteFileEntry entry;
    entry.line = true;
    for (const gfx::Point& p : {gfx::Point{0, 0}, gfx::Point{5000, 0}, gfx::Point{5000, 7000}})
        entry.points.push_back(route::RoadPosition::at(p));
    session.loadRoute(entry);
    ASSERT_TRUE(drawn.hasActiveRoute());
    EXPECT_TRUE(drawn.startPoint(start)) << "the first point became the explicit start";
    EXPECT_EQ(start.point.x, 0);
    ASSERT_TRUE(drawn.routeBounds(box));
    EXPECT_EQ(box, (gfx::Rect{0, 0, 5000, 7000}));

    route::IteratorPtr<route::RoutePointEx> points = drawn.routePoints(0);
    ASSERT_TRUE(route::isValid(points));
    // The y of 7000 is the destination's. The middle point (5000, 0) belongs to the leg's own line
    // and is no route point.
    EXPECT_EQ(points->current()->position.y, 7000);
    points->next();
    EXPECT_FALSE(route::isValid(points)) << "one leg, one route point";

    render::RouteLegCursor legs = drawn.routeItemCursor();
    ASSERT_TRUE(route::isValid(legs));
    route::RouteLeg& leg = **legs->current();
    EXPECT_FALSE(leg.isCalculated());
    EXPECT_TRUE(render::joinsStartConnector(leg));
    legs->next();
    EXPECT_FALSE(route::isValid(legs));
}

// A line route of three points drawn through the session: the leg's line along its points
// (road pieces), no arrows (a line has no manoeuvres); a straight route to a destination
// that no map reaches is the straight leg's own line from the start.
TEST_F(SessionDrawing, TheSessionsRouteIsDrawn)
{
    RouteFileEntry entry;
    entry.line = true;
    // The three points form an L. The middles of its two sides are (0, -2000) and (2000, 0), and
    // both must be green; the middle between its ends is (0, 0), which the L never touches, so it
    // stays white.
    const MapPoint p0{-2 * step, -2 * step, 0}, p1{2 * step, -2 * step, 0}, p2{2 * step, 2 * step, 0};
    for (const MapPoint& p : {p0, p1, p2})
        entry.points.push_back(route::RoadPosition::at(p.point()));
    session.loadRoute(entry);
    ASSERT_TRUE(session.hasActiveRoute());
    draw();
    EXPECT_EQ(pixelBetween(p0, p1), pieceColour);
    EXPECT_EQ(pixelBetween(p1, p2), pieceColour);
    EXPECT_EQ(pixelBetween(p0, p2), groundColour);
    EXPECT_EQ(countColour(arrowColour), 0);

    // Without a fresh canvas the green L of the first drawing would still be there, and the check
    // for bare ground between p0 and p1 would fail.
    canvas.fill(0xFF000000u | groundColour);
    pools.clear();
    session.clearRoute();
    // The start is given explicitly because the environment has no car position to start from.
    session.setStartPoint(route::RoadPosition::at(p0.point()), true);
    session.goTo(route::RoadPosition::at(p2.point()));
    ASSERT_TRUE(session.hasActiveRoute());
    draw();
    // The reverse of the first drawing: the diagonal now covers (0, 0), and the L's side at (0,
    // -2000) is bare.
    EXPECT_EQ(pixelBetween(p0, p2), pieceColour) << "the straight leg's own line";
    EXPECT_EQ(pixelBetween(p0, p1), groundColour);
    EXPECT_EQ(countColour(connectorColour), 0) << "the leg starts and ends on its route points";
}

}  // namespace sessiondrawingtest
