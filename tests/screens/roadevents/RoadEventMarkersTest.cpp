// The road-event markers drawn by a real painter frame with the built-in skin's pictures,
// over a recording client, and the finders and tap test over what was drawn.

#include "RoadEventsRecording.h"

#include "gfx/Canvas.h"
#include "map/PointPools.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/FrameContext.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/roadevents/RoadEventMarkers.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "ui/SkinFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace roadeventmarkerstest {

using roadevents::DrawnRoadEvents;
using roadeventstest::eventOf;

// A pixel counts as painted when it differs from this colour. begin() fills the whole canvas with
// it, so what a test reads back comes from the current frame only.
constexpr uint32_t blank = 0xFF102030u;
const ScreenSize screen{480, 800};
const render::ScreenRecord screenRecord{480, 800, 0};

// Only the level differs between the views of these tests. Size and centre stay fixed, so screen
// position 240, 400, which many tests use, is the middle of the 480 by 800 screen at each level.
MapView viewAtLevel(int32_t level)
{
    MapView view;
    view.setScreenSize(screen, true);
    view.setZoom(screen, metricUnits, MapViewListener::none(), float(level), 0);
    view.setCenter(MapViewListener::none(), gfx::Point{100000000, 500000000});
    return view;
}

// Copies the points in the order they were recorded, so that one EXPECT_EQ checks both which
// markers were drawn and in which order.
std::vector<gfx::Point> pointsOf(const DrawnRoadEvents& drawn)
{
    return std::vector<gfx::Point>(drawn.begin(), drawn.end());
}

// Keeps at most one painter frame open. begin() closes the previous frame and opens a new one at
// the given level, a test then draws into it and reads the canvas or the recorded points, and
// TearDown closes the last one. The client and the drawn list carry over from frame to frame, so a
// test that loops over levels must set or reset what it counts.
class RoadEventMarkersTest : public BuiltInSkinFixture {
protected:
    // The open frame was begun with the current skin style, so it ends before the base fixture
    // takes down what it set up.
    void TearDown() override
    {
        endFrame();
        BuiltInSkinFixture::TearDown();
    }

    // Map points must be computed after this call, because at() converts through the view that is
    // set here. The canvas is cleared as well, but the drawn list is not: drawRoadEvents has to
    // replace its contents itself, and the tests that draw several times rely on that.
    void begin(int32_t level)
    {
        endFrame();
        view = viewAtLevel(level);
        canvas.fill(blank);
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, SkinStyle::current(), screenRecord);
        painter.prepare();
    }
    // Does nothing when no frame is open, so begin() and TearDown can both call it freely. The
    // painter was given a reference to the frame context, so it finishes with the frame before the
    // context is destroyed.
    void endFrame()
    {
        if (!frame)
            return;
        painter.endFrame();
        painter.resetLabels();
        frame.reset();
    }
    gfx::Point at(int32_t px, int32_t py) const { return view.screenToMap(gfx::Point{px, py}); }
    // Takes screen coordinates and checks no bounds: x must lie in 0 to 479 and y in 0 to 799.
    uint32_t pixel(const gfx::Point& s) const { return canvas.row(s.y)[s.x]; }
    int64_t paintedPixels() const
    {
        int64_t n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += canvas.row(y)[x] != blank;
        return n;
    }
    // Returns the size through parameters because ASSERT_TRUE can only be used in a function
    // returning void. A failed assertion leaves this helper but not the calling test, whose w and
    // h then keep their initial zeros. The size is that of the type 1 picture; the crowd test
    // measures all four types.
    void markerSize(int32_t& w, int32_t& h)
    {
        const ImageRef picture = cache.get(roadevents::roadEventMarkerPicture(1));
        ASSERT_TRUE(picture);
        w = picture.canvas()->width();
        h = picture.canvas()->height();
    }

    os::Canvas canvas{os::Canvas::format32, 480, 800};
    // Declared before the frame, which is built over these pools, so that they are destroyed after
    // it.
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{screenRecord, nullptr, nullptr};
    MapView view;
    roadeventstest::RecordingEvents client;
    DrawnRoadEvents drawn;
};

// Draws the same two events at several levels. The cases 7 and 8 stand on either side of the step
// at which crowding starts to matter: up to 7 both markers are drawn, from 8 on the second one is
// dropped.
TEST_F(RoadEventMarkersTest, CrowdedMarkersThinOutAtCoarseZoomOnly)
{
    int32_t w = 0, h = 0;
    // With a picture 40 pixels wide, for example, the markers are 20 + 10 = 30 pixels apart. That
    // is inside the first marker's box, which reaches 60 pixels to each side, but beyond the 20
    // pixels its picture covers, so the pixel check further down can tell the two markers apart.
    markerSize(w, h);
    // Two events 3/4 of a marker width apart on the screen, well within 1.5 widths.
    const int32_t apart = w / 2 + w / 4;
    struct Case {
        int32_t level;
        size_t drawn;
    } cases[] = {{3, 2}, {7, 2}, {8, 1}, {12, 1}, {16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        begin(c.level);
        // Recomputed for each level, since the same screen distance is a different map distance at
        // each zoom.
        const gfx::Point a = at(240, 400), b = at(240 + apart, 400 + apart);
        client.events = {{a.x, a.y, eventOf(1)}, {b.x, b.y, eventOf(3)}};
        roadevents::drawRoadEvents(drawn, painter, cache, &client, nullptr, 0);
        const std::vector<gfx::Point> expected = c.drawn == 2 ? std::vector<gfx::Point>{a, b} : std::vector<gfx::Point>{a};
        EXPECT_EQ(pointsOf(drawn), expected);
        // The second marker's centre, which the first marker does not reach, shows whether
        // it was drawn.
        ASSERT_GT(apart, w / 2);
        EXPECT_EQ(pixel({240 + apart, 400 + apart}) != blank, c.drawn == 2);
        // The client was asked for the painter's visible area.
        ASSERT_FALSE(client.rects.empty());
        // The recorded rectangles pile up over the levels, so the last one belongs to the query
        // just made.
        EXPECT_EQ(client.rects.back(), painter.visibleRect());
    }
    // Far enough apart, both stay at a coarse zoom too.
    begin(12);
    // Two widths exceed the reach of 1.5 widths: 80 pixels against 60 for a picture 40 wide.
    const gfx::Point a = at(100, 400), b = at(100 + 2 * w, 400);
    client.events = {{a.x, a.y, eventOf(1)}, {b.x, b.y, eventOf(2)}};
    roadevents::drawRoadEvents(drawn, painter, cache, &client, nullptr, 0);
    EXPECT_EQ(pointsOf(drawn), (std::vector<gfx::Point>{a, b}));
}

// Thousands of events of every type, over the screen and past its edges: the markers kept
// are those a plain scan keeps, each event in turn drawn when its centre lies in none of the
// boxes of 1.5 marker sizes around the centres drawn before it.
TEST_F(RoadEventMarkersTest, CrowdsKeepTheMarkersAPlainScanOfTheDrawnBoxesKeeps)
{
    // Indexed by type - 1, as the drawn types run from 1 to 4.
    int32_t sizes[4][2] = {};
    for (int64_t type = 1; type <= 4; ++type) {
        const ImageRef picture = cache.get(roadevents::roadEventMarkerPicture(type));
        ASSERT_TRUE(picture);
        sizes[type - 1][0] = picture.canvas()->width();
        sizes[type - 1][1] = picture.canvas()->height();
    }
    // A fixed seed makes each run use the same sequence. The lambda holds the seed by reference,
    // so the 3000 events continue the sequence where the 40 left off. The multiplication wraps
    // around in unsigned arithmetic, which is well defined.
    uint32_t seed = 91;
    // Both ends are included. For next(1, 4) the remainder is taken by 4 and gives 0 to 3, so the
    // result is 1 to 4.
    auto next = [&seed](int32_t low, int32_t high) {
        seed = seed * 1103515245u + 12345u;
        return low + int32_t((seed >> 8) % uint32_t(high - low + 1));
    };
    for (int32_t count : {40, 3000}) {
        SCOPED_TRACE(count);
        begin(12);
        client.events.clear();
        for (int32_t i = 0; i < count; ++i) {
            // The coordinates reach 120 pixels past the screen on each side, so a part of the
            // events falls outside and has to be skipped.
            const gfx::Point p = at(next(-120, 600), next(-120, 920));
            client.events.push_back({p.x, p.y, eventOf(next(1, 4))});
        }
        std::vector<gfx::Point> expected;
        std::vector<gfx::Rect> boxes;
        for (const auto& e : client.events) {
            const gfx::Point p{e.x, e.y};
            // An event out of view is skipped before any box is made, so it cannot push out a
            // visible neighbour.
            if (!painter.isPointVisible(p))
                continue;
            const gfx::Point s = view.mapToScreen(p);
            bool covered = false;
            // The boxes include their lower edges and exclude their upper ones. With a marker 40
            // wide at x = 240 the box runs from 180 to 300: a centre at 180 is covered, one at 300
            // is not.
            for (const gfx::Rect& b : boxes)
                covered = covered || (b.minX <= s.x && s.x < b.maxX && b.minY <= s.y && s.y < b.maxY);
            if (covered)
                continue;
            // The box takes the size of the marker already drawn, not of the one being tested, so
            // the outcome depends on the order of the events. The product is formed before
            // halving: a width of 41 gives 123 / 2 = 61.
            const int32_t halfWidth = 3 * sizes[e.info.kind - 1][0] / 2, halfHeight = 3 * sizes[e.info.kind - 1][1] / 2;
            boxes.push_back({s.x - halfWidth, s.y - halfHeight, s.x + halfWidth, s.y + halfHeight});
            expected.push_back(p);
        }
        roadevents::drawRoadEvents(drawn, painter, cache, &client, nullptr, 0);
        EXPECT_EQ(pointsOf(drawn), expected);
        // Guards against a comparison of two nearly empty lists: more than 30 markers must remain
        // of the 3000 events and more than 5 of the 40.
        EXPECT_GT(expected.size(), count > 100 ? 30u : 5u);
    }
}

TEST_F(RoadEventMarkersTest, TheHighlightedEventComesFirstAndAloneBeyondTheDrawingLevel)
{
    int32_t w = 0, h = 0;
    markerSize(w, h);
    begin(10);
    const gfx::Point a = at(240, 400), b = at(250, 405);
    client.events = {{a.x, a.y, eventOf(1)}, {b.x, b.y, eventOf(2)}};
    // The highlight b is also the second stored event and lies 10 by 5 pixels from a. Drawn first,
    // it keeps a out although a comes first in the client's list, and b itself is not recorded a
    // second time.
    roadevents::drawRoadEvents(drawn, painter, cache, &client, &b, 2);
    EXPECT_EQ(pointsOf(drawn), std::vector<gfx::Point>{b});

    // Level 16 still drew the client's events in the crowding test; from 17 on they are left out,
    // and the highlight alone remains.
    for (int32_t level : {17, 20}) {
        SCOPED_TRACE(level);
        begin(level);
        const gfx::Point mark = at(240, 400), other = at(50, 50);
        client.events = {{other.x, other.y, eventOf(1)}};
        // The query at level 10 has already been counted, so the counter starts again before zero
        // is expected.
        client.queries = 0;
        roadevents::drawRoadEvents(drawn, painter, cache, &client, &mark, 4);
        EXPECT_EQ(pointsOf(drawn), std::vector<gfx::Point>{mark});
        EXPECT_EQ(client.queries, 0);
        EXPECT_NE(pixel({240, 400}), blank);
        EXPECT_EQ(pixel({50, 50}), blank);
    }
    // Without a client only the highlight is drawn; a highlight of no type draws nothing.
    begin(5);
    const gfx::Point mark = at(240, 400);
    roadevents::drawRoadEvents(drawn, painter, cache, nullptr, &mark, 3);
    EXPECT_EQ(pointsOf(drawn), std::vector<gfx::Point>{mark});
    // A new frame clears the canvas, so that the count of painted pixels covers only the draw with
    // type 0. The drawn list still holds the mark of the draw before and has to come back empty.
    begin(5);
    roadevents::drawRoadEvents(drawn, painter, cache, nullptr, &mark, 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(paintedPixels(), 0);
}

// Three events are in view but have types outside 1 to 4; the fourth has a valid type but lies 200
// pixels left of the screen.
TEST_F(RoadEventMarkersTest, UnknownTypesAndPointsOutOfViewAreNeitherDrawnNorRecorded)
{
    begin(5);
    const gfx::Point a = at(100, 100), b = at(300, 300), c = at(200, 600);
    const gfx::Point outside = at(-200, 400);
    client.events = {{a.x, a.y, eventOf(0)}, {b.x, b.y, eventOf(9)}, {c.x, c.y, eventOf(-3)},
                     {outside.x, outside.y, eventOf(1)}};
    // A stale entry, to show that drawing empties the list even when no marker follows.
    drawn.push_back(gfx::Point{1, 1});
    roadevents::drawRoadEvents(drawn, painter, cache, &client, nullptr, 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(paintedPixels(), 0);
    // Nor are they found.
    gfx::Point near = b;
    roadevents::RoadEventInfo info;
    // The point searched for is exactly that of the event of type 9, so distance cannot be why
    // nothing is found.
    EXPECT_FALSE(roadevents::findRoadEventNear(&client, view, near, info));
}

// Puts the drawn point into the list by hand, so the hit test is checked apart from drawing. Only
// the open view and the picture sizes matter here.
TEST_F(RoadEventMarkersTest, ATapHitsInsideHalfTheLargerOfToleranceAndMarker)
{
    int32_t w = 0, h = 0;
    markerSize(w, h);
    for (int32_t level : {2, 9, 15}) {
        SCOPED_TRACE(level);
        begin(level);
        const gfx::Point p = at(240, 400);
        drawn.resize(0);
        drawn.push_back(p);
        // The tolerance box's size in pixels, as the view projects its corners.
        gfx::Rect box;
        mapRectAroundPoint(box, p, view.touchToleranceAt(p));
        const gfx::Point c0 = view.mapToScreen(gfx::Point{box.minX, box.minY});
        const gfx::Point c1 = view.mapToScreen(gfx::Point{box.maxX, box.maxY});
        // The absolute value allows the projected corners to come in either order. As an example,
        // a tolerance box 30 pixels wide and a marker 41 wide give 41 / 2 + 1 = 21, so offsets
        // from -21 to 20 hit and 21 misses. The rows below test both sides of each horizontal
        // edge.
        const int32_t halfWidth = std::max(std::abs(c1.x - c0.x), w) / 2 + 1;
        const int32_t halfHeight = std::max(std::abs(c1.y - c0.y), h) / 2 + 1;
        // The centre is projected back from the map point instead of being taken as 240, 400, so
        // any rounding on the way through map units does not shift the offsets tested.
        const gfx::Point s = view.mapToScreen(p);
        struct Row {
            int32_t dx;
            int32_t dy;
            bool hit;
        } rows[] = {
            {0, 0, true},
            {halfWidth - 1, 0, true},
            {halfWidth, 0, false},
            {-halfWidth, 0, true},
            {-halfWidth - 1, 0, false},
            {0, halfHeight - 1, true},
            {0, halfHeight, false},
            {0, -halfHeight, true},
            {halfWidth - 1, halfHeight - 1, true},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << r.dx << "," << r.dy);
            // The starting value shows whether the call wrote anything: a miss has to leave it at
            // 7, 7.
            gfx::Point out{7, 7};
            EXPECT_EQ(roadevents::hitRoadEventMarker(drawn, view, cache, gfx::Point{s.x + r.dx, s.y + r.dy}, out),
                      r.hit);
            EXPECT_EQ(out, (r.hit ? p : gfx::Point{7, 7}));
        }
    }
    // Of two boxes that hold the tap the first drawn wins; nothing drawn, nothing hit.
    begin(5);
    const gfx::Point first = at(240, 400), second = at(244, 400);
    drawn.resize(0);
    drawn.push_back(first);
    drawn.push_back(second);
    gfx::Point out;
    // The tap is 1 pixel from the second point and 3 from the first, so the order of drawing
    // decides and not the distance.
    EXPECT_TRUE(roadevents::hitRoadEventMarker(drawn, view, cache, gfx::Point{243, 400}, out));
    EXPECT_EQ(out, first);
    drawn.resize(0);
    EXPECT_FALSE(roadevents::hitRoadEventMarker(drawn, view, cache, gfx::Point{240, 400}, out));
}

// The drawn points act as a filter in front of the client: a tap near none of them ends without a
// query, and a tap near one is answered by looking up the event in the client.
TEST_F(RoadEventMarkersTest, PickingAskesTheClientOnlyForADrawnPointNearEnough)
{
    begin(5);
    const gfx::Point a = at(240, 400), b = at(300, 400);
    client.events = {{a.x, a.y, eventOf(3, 1, "a")}, {b.x, b.y, eventOf(4, 0, "b")}};
    drawn.resize(0);
    drawn.push_back(a);
    drawn.push_back(b);

    // Far from both: false, and the client is not asked.
    gfx::Point point = at(240, 700);
    roadevents::RoadEventInfo info = eventOf(2, 0, "untouched");
    client.queries = 0;
    EXPECT_FALSE(roadevents::pickRoadEventAt(drawn, &client, view, point, info));
    EXPECT_EQ(client.queries, 0);
    EXPECT_EQ(point, at(240, 700));
    EXPECT_EQ(utf8(info.description), "untouched");

    // Near b: its event.
    point = at(302, 401);
    EXPECT_TRUE(roadevents::pickRoadEventAt(drawn, &client, view, point, info));
    EXPECT_EQ(point, b);
    EXPECT_EQ(info.kind, 4);
    EXPECT_EQ(utf8(info.description), "b");

    // A drawn point whose event has gone since, no client, no drawn points: false.
    client.events.pop_back();
    point = at(302, 401);
    EXPECT_FALSE(roadevents::pickRoadEventAt(drawn, &client, view, point, info));
    EXPECT_FALSE(roadevents::pickRoadEventAt(drawn, nullptr, view, point, info));
    EXPECT_FALSE(roadevents::pickRoadEventAt(DrawnRoadEvents(), &client, view, point, info));

    EXPECT_TRUE(roadevents::containsRoadEventPoint(drawn, a));
    // The comparison is exact in map units: one unit off on either axis is already another point.
    EXPECT_FALSE(roadevents::containsRoadEventPoint(drawn, gfx::Point{a.x + 1, a.y}));
    EXPECT_FALSE(roadevents::containsRoadEventPoint(drawn, gfx::Point{a.x, a.y - 1}));
}

TEST_F(RoadEventMarkersTest, TheNearestEventWinsAndTheFirstOfEqualOnes)
{
    begin(5);
    const gfx::Point centre = at(240, 400);
    // Both lie 40 map units from the centre on opposite sides, so only the order of the client's
    // visits can decide between them.
    const gfx::Point above{centre.x, centre.y + 40}, below{centre.x, centre.y - 40};
    const gfx::Point closer{centre.x, centre.y - 10};
    struct Case {
        const char* name;
        std::vector<roadeventstest::StoredEvent> events;
        bool found;
        gfx::Point expected;
        const char* text;
    } cases[] = {
        {"equal: the first visited", {{above.x, above.y, eventOf(1, 0, "above")}, {below.x, below.y, eventOf(2, 0, "below")}},
         true, above, "above"},
        {"equal, other order", {{below.x, below.y, eventOf(2, 0, "below")}, {above.x, above.y, eventOf(1, 0, "above")}},
         true, below, "below"},
        {"the closer one, visited last",
         {{above.x, above.y, eventOf(1, 0, "above")}, {closer.x, closer.y, eventOf(3, 0, "closer")}}, true, closer,
         "closer"},
        {"none near", {{centre.x, centre.y + 100000, eventOf(1)}}, false, centre, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.events = c.events;
        gfx::Point point = centre;
        // When nothing is found, both the point and this text must stay as they were, which the
        // last case checks.
        roadevents::RoadEventInfo info = eventOf(1, 0, "kept");
        EXPECT_EQ(roadevents::findRoadEventNear(&client, view, point, info), c.found);
        EXPECT_EQ(point, c.expected);
        EXPECT_EQ(utf8(info.description), c.text);
    }
    gfx::Point point = centre;
    roadevents::RoadEventInfo info;
    EXPECT_FALSE(roadevents::findRoadEventNear(nullptr, view, point, info));
}

}  // namespace roadeventmarkerstest
