/*
 * Draws map overlays into a memory canvas and checks pixels, point pools and the results of helper
 * functions. Most tests use the OverlayFrame fixture: SetUp() loads a skin from text and installs
 * the fake session, the test fills in session and sources, begin() starts a frame for a view, and
 * a painter call is followed by sampling or counting colours. begin() has to come before a painter
 * call, since it supplies the frame, canvas, view and style. Track clipping is compared with a
 * simple second implementation, on rings made by hand and on rings built by a Python script.
 */
#include "tests/render/overlays/OverlayDoubles.h"

#include "gfx/Canvas.h"
#include "map/OnlineDataLayer.h"
#include "support/NeutralMap.h"
#include "os/core/Mutex.h"
#include "render/MapScreen.h"
#include "render/overlays/ManoeuvreArrows.h"
#include "render/overlays/PositionCursor.h"
#include "render/overlays/RecentTrack.h"
#include "render/overlays/RouteMarkers.h"
#include "render/painter/MapPainter.h"
#include "render/painter/LineEnd.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "tests/render/PeerProcess.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using gfx::MapPoint;
using gfx::Point;
using overlaytest::FakeLeg;
using overlaytest::FakeSession;
using overlaytest::FakeSources;

namespace {

// These colours repeat the skin text below and have to change together with it. They differ from
// one another, so a sampled pixel tells which step drew it. They have no alpha byte because
// pixel() masks it off.
constexpr uint32_t groundColour = 0xFFFFFF;
constexpr uint32_t connectorColour = 0xFF0000;
constexpr uint32_t pieceColour = 0x00FF00;
constexpr uint32_t styledPieceColour = 0x0000FF;
constexpr uint32_t trackColour = 0xFF8000;
constexpr uint32_t arrowColour = 0xFF00FF;

// Route types 272, 273 and 280 (style byte 3), the track 288; the arrow of 304 from its two
// colours; the cursor 8 pixels wide.
const std::string overlayStyleText = "Kestrun Skin Version 1.8\n"
                                     "RouteManeuverColor1 FF00FF 1\n"
                                     "RouteManeuverColor2 FF00FF 4\n"
                                     "PosCursorColor 00C0C0 8\n"
                                     "PosCursorOutlineColor1 102030 1\n"
                                     "PosCursorOutlineColor2 102030 1\n"
                                     "polygons\n"
                                     "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                     "polylines\n"
                                     "110 110 0 0 solid 4 FF0000 0 FF0000 none\n"
                                     "111 111 0 0 solid 4 00FF00 0 00FF00 none\n"
                                     "118 118 0 0 solid 4 0000FF 0 0000FF none\n"
                                     "120 120 0 0 solid 4 FF8000 0 FF8000 none\n"
                                     "points\n"
                                     "1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// The same size as the fixture's canvas and as the screen FakeSources reports; the three have to
// stay equal for the pixel checks to hold.
const render::ScreenRecord overlayScreen{480, 800, 0};

// A tilt of 90 gives the flat view; the tests use 45 for the tilted one. The perspective is
// updated last, once size, zoom, centre and tilt are set.
MapView overlayView(float zoom, int32_t tilt, Point centre = {0, 0})
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    view.setCenter(MapViewListener::none(), centre);
    view.setTilt(portrait, tilt);
    view.updatePerspective(portrait);
    return view;
}

// A painter frame over a white canvas with the overlay style current.
class OverlayFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        pools.clear();
        source.dayStyle = overlayStyleText;
        SkinStyle::setVariant(true);
        // A fatal failure here keeps the test body from running, so no test draws with a missing
        // style.
        ASSERT_TRUE(SkinStyle::load(source));
        style = SkinStyle::current();
        canvas.fill(0xFF000000u | groundColour);
        sources.session = &session;
    }
    void TearDown() override
    {
        // The ring and the cursor pointer are held outside the fixture. A ring belongs to a test
        // body that has ended by now, so a pointer left behind would reach freed memory in the
        // next test.
        render::setRecentTrack(nullptr, nullptr);
        render::clearCursorApexPointer();
        // The fixture drops its own reference first, so that it does not keep the style alive past
        // the release below.
        style = nullptr;
        SkinStyle::releaseCurrent();
        pools.clear();
    }

    // Starts a new frame over the same pools and canvas. The canvas is not filled here, so a test
    // that samples colours in a loop fills it before each round.
    void begin(const MapView& view)
    {
        // Kept as a copy so that pixelAtMap() projects with the view the frame is drawn with.
        this->view = view;
        frame.reset();
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, style, overlayScreen);
        painter.prepare();
    }

    // The stride is in bytes, and at four bytes a pixel a quarter of it is the row length in
    // pixels. The point must lie on the canvas, as nothing is clipped here.
    uint32_t pixel(Point p) const { return canvas.pixels()[size_t(p.y) * size_t(canvas.stride() / 4) + size_t(p.x)] & 0xFFFFFF; }
    uint32_t pixelAtMap(MapPoint p) const { return pixel(view.mapToScreen(p.point())); }
    uint32_t pixelBetween(MapPoint a, MapPoint b) const
    {
        // The sums are made in 64 bits, since two large coordinates of the same sign would
        // overflow 32.
        return pixelAtMap({int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2), 0});
    }
    // Counts exact matches of the low 24 bits, so a pixel blended with its surroundings does not
    // count.
    int countColour(uint32_t colour) const
    {
        int n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += pixel({x, y}) == colour;
        return n;
    }

    StyleSource source;
    os::RefPtr<SkinStyle> style;
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{overlayScreen, nullptr, nullptr};
    MapView view;
    // Declared before sources, which points to it, so it is destroyed after them.
    FakeSession session;
    FakeSources sources;
};

// Map units 37 pixels apart at zoom 3.
constexpr int32_t step = 1000;

}  // namespace

// --- the pass ---

TEST_F(OverlayFrame, PassEmptiesThePointPoolsInBothViews)
{
    session.points = {overlaytest::routePointAt({step, 0, 0})};
    session.legs.resize(1);
    session.hasPosition = true;
    for (int32_t tilt : {90, 45}) {
        for (bool withRoute : {false, true}) {
            begin(overlayView(3.0f, tilt));
            // Leftovers put in by hand make sure that each pool has something to empty, even where
            // the pass itself adds nothing to it.
            pools.plane.grow(5);
            pools.map.grow(7);
            pools.screen.grow(3);
            painter.drawOverlays(true, withRoute, true);
            EXPECT_EQ(pools.plane.size(), 0u) << tilt << withRoute;
            EXPECT_EQ(pools.map.size(), 0u) << tilt << withRoute;
            EXPECT_EQ(pools.screen.size(), 0u) << tilt << withRoute;
        }
    }
}

TEST_F(OverlayFrame, ArrowPictureOnlyOverACursorOfThisPass)
{
    sources.gps = true;
    sources.position.flags = render::PositionAnswer::validPosition;
    sources.position.height = -1;  // below the ground: the arrow is drawn whenever the cursor is
    sources.pictures[u"arr.png"] = overlaytest::plainPicture(6, 6, 0xFF123456u);
    // A cursor drawn on another display earlier leaves its pointer behind.
    os::Canvas other(os::Canvas::format32, 480, 800);
    gfx::Rect bounds;
    render::drawPositionCursor(other, overlayView(3.0f, 90), bounds);
    ASSERT_NE(render::cursorApexPointer(), nullptr);
    begin(overlayView(3.0f, 45));
    // The arguments switch jams, route and track. With the route off this pass hooks no cursor, so
    // the pointer left by the other canvas must neither place an arrow nor survive.
    painter.drawOverlays(false, false, false);
    EXPECT_EQ(countColour(0x123456), 0);
    EXPECT_EQ(render::cursorApexPointer(), nullptr);
}

TEST_F(OverlayFrame, TiltedPassHooksTheCursorAndCoversItWithTheArrow)
{
    sources.gps = true;
    sources.position.flags = render::PositionAnswer::validPosition | render::PositionAnswer::validDirection;
    sources.pictures[u"arr.png"] = overlaytest::plainPicture(6, 6, 0xFF123456u);
    struct Case {
        int32_t height;
        bool withRoute;
        bool cursor, arrow;
    } cases[] = {
        {-1, true, true, true},    // below the ground: always covered by the arrow
        {5, true, true, false},    // a raised road: never
        {0, false, false, false},  // no route: no cursor hooked
    };
    for (const Case& c : cases) {
        canvas.fill(0xFF000000u | groundColour);
        sources.position.height = c.height;
        begin(overlayView(3.0f, 45));
        painter.drawOverlays(false, c.withRoute, false);
        const gfx::Point* apex = render::cursorApexPointer();
        ASSERT_EQ(apex != nullptr, c.cursor) << c.height;
        // The arrow may hide the cursor's own pixels, so either picture counts as proof that a
        // cursor was drawn.
        EXPECT_EQ(countColour(0x00C0C0) + countColour(0x102030) > 0 || countColour(0x123456) > 0, c.cursor);
        // A picture of 6 by 6 pixels that is neither clipped nor covered shows 36 pixels.
        EXPECT_EQ(countColour(0x123456), c.arrow ? 36 : 0) << c.height;
        if (c.arrow) {
            EXPECT_EQ(pixel({apex->x, apex->y - 1}), 0x123456u);   // bottom centre on the apex
            // The picture spans x from apex - 3 to apex + 2 and y from apex - 6 to apex - 1, which
            // makes this its top-left pixel.
            EXPECT_EQ(pixel({apex->x - 3, apex->y - 6}), 0x123456u);
        }
        // The style outlives the pass, so a hook left on it would still be there for later
        // drawing.
        EXPECT_EQ(style->overlayHook, nullptr);
    }
}

namespace {

// Reports no state for whatever element is asked about. The test needs just its address, to see
// which layer is passed on.
class JamLayer : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t, uint32_t& level, uint32_t&, uint32_t&) override
    {
        level = 0;
        return stateNone;
    }
};

// An atlas stand-in that records what the jams step hands it.
class JamsMap : public NeutralMap {
public:
    JamsMap()
        : NeutralMap(MapLocation(u"jams.qm2", 0, nullptr))
    {
    }
    void drawPass(MapPainter&, OnlineDataLayer*, uint32_t) override {}
    void drawDetails(MapPainter&, OnlineDataLayer* traffic) override { layers.push_back(traffic); }
    // One entry per call, so the length tells how often the step ran and the entry which layer it
    // passed.
    std::vector<OnlineDataLayer*> layers;
};

}  // namespace

TEST_F(OverlayFrame, JamsNeedTheAtlasAndTheJamsLayer)
{
    JamLayer jams;
    JamsMap atlas;
    struct Case {
        bool withJams, hasMap, hasLayer;
        size_t calls;
    } cases[] = {{true, true, true, 1}, {false, true, true, 0}, {true, false, true, 0}, {true, true, false, 0}};
    for (const Case& c : cases) {
        atlas.layers.clear();
        sources.map = c.hasMap ? &atlas : nullptr;
        // The jams step is expected to find its layer under kind 1; a null registration stands for
        // a missing layer.
        OnlineDataLayer::setForKind(1, c.hasLayer ? &jams : nullptr);
        begin(overlayView(3.0f, 90));
        painter.drawOverlays(c.withJams, false, false);
        // Fatal on a mismatch, because the check below reads the first entry.
        ASSERT_EQ(atlas.layers.size(), c.calls) << c.withJams << c.hasMap << c.hasLayer;
        if (c.calls) {
            EXPECT_EQ(atlas.layers[0], &jams);
        }
    }
    // The registration is global and jams is a local of this test, so it is taken back before jams
    // goes away.
    OnlineDataLayer::setForKind(1, nullptr);
}

// --- recent track ---

namespace {

struct RingHeader {
    uint32_t nextIndex;
    uint32_t wrapped;
    const char* what;
};

// Packs points into a ring as given, with coordinates in half map units. Points past the capacity
// are dropped and missing marks mean no segment start. The header values are stored unchecked,
// which lets a test build a broken ring on purpose.
std::unique_ptr<render::RecentTrackRing> ringOf(const std::vector<Point>& doubled, const std::vector<bool>& marks,
                                                uint32_t nextIndex, uint32_t wrapped)
{
    auto ring = std::make_unique<render::RecentTrackRing>();
    for (size_t i = 0; i < doubled.size() && i < render::RecentTrackRing::capacity; ++i) {
        ring->points[i].x = doubled[i].x;
        // The top bit of the word marks a segment start, which leaves 31 bits for y. For y = -2
        // the word is 7FFFFFFE without a mark and FFFFFFFE with one. A y outside -0x40000000 to
        // 0x3FFFFFFF would not survive this.
        ring->points[i].yWord = (uint32_t(doubled[i].y) & 0x7FFFFFFFu) |
                                (i < marks.size() && marks[i] ? render::TrackRingPoint::segmentStart : 0);
    }
    ring->nextIndex = nextIndex;
    ring->wrapped = wrapped;
    return ring;
}

using Polylines = std::vector<std::vector<Point>>;

// Runs of two or more distinct points.
Polylines distinctRuns(const Polylines& lines)
{
    // Only neighbours are compared: A A B A becomes A B A, while A A A leaves one point and is
    // dropped. Both sides of a comparison pass through here, so repeated points and single-point
    // stretches do not count as a difference.
    Polylines out;
    for (const std::vector<Point>& line : lines) {
        std::vector<Point> run;
        for (const Point& p : line)
            if (run.empty() || run.back() != p)
                run.push_back(p);
        if (run.size() >= 2)
            out.push_back(run);
    }
    return out;
}

// Copies the stretches out of the pool as plain point lists. The pool is not cleared here, so a
// test that calls this more than once clears it in between.
Polylines collectedPolylines(PointPools& pools, const render::RecentTrackRing& ring, const gfx::Rect& visible)
{
    os::Vector<render::TrackStretch> stretches;
    render::collectTrackStretches(ring, visible, pools.plane, stretches);
    Polylines out;
    for (const render::TrackStretch& s : stretches) {
        // A stretch is an index and a count into the pool. Adding them in 64 bits keeps a huge
        // index from wrapping round to a small sum that would pass.
        EXPECT_LE(uint64_t(s.planeIndex) + s.count, pools.plane.size());
        out.emplace_back(pools.plane.begin() + s.planeIndex, pools.plane.begin() + s.planeIndex + s.count);
    }
    return distinctRuns(out);
}

// The reference: every step between two ring points whose box touches the visible
// rectangle is drawn; consecutive drawn steps of one segment form a polyline.
Polylines bruteForceClip(const render::RecentTrackRing& ring, const gfx::Rect& visible)
{
    // Slots in the order the points were recorded. A wrapped ring begins with its oldest point at
    // nextIndex: with 9999 the order is 9999, 0, 1 and so on up to 9998.
    std::vector<size_t> order;
    const size_t n = ring.wrapped ? render::RecentTrackRing::capacity : ring.nextIndex;
    for (size_t k = 0; k < n; ++k)
        order.push_back(ring.wrapped ? (ring.nextIndex + k) % render::RecentTrackRing::capacity : k);
    Polylines lines;
    std::vector<Point> current;
    // Runs one step past the last point. That extra round draws nothing and so closes a line that
    // is still open.
    for (size_t k = 1; k <= order.size(); ++k) {
        const bool ends = k == order.size();
        bool drawn = false;
        Point a, b;
        if (!ends) {
            const render::TrackRingPoint& pa = ring.points[order[k - 1]];
            const render::TrackRingPoint& pb = ring.points[order[k]];
            a = {pa.x, pa.y()};
            b = {pb.x, pb.y()};
            const gfx::Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
            // The step into a segment start is left out, because it would join two segments. The
            // comparisons include the edges, so a box that just touches the rectangle counts. Both
            // sides are in doubled coordinates.
            drawn = !pb.startsSegment() && box.minX <= visible.maxX && box.maxX >= visible.minX &&
                    box.minY <= visible.maxY && box.maxY >= visible.minY;
        }
        if (drawn) {
            // A line opens with both ends of its first step; later steps add just their far end.
            // The shift turns doubled coordinates into map units and rounds down, so -3 becomes
            // -2.
            if (current.empty())
                current.push_back({a.x >> 1, a.y >> 1});
            current.push_back({b.x >> 1, b.y >> 1});
        } else if (!current.empty()) {
            lines.push_back(current);
            current.clear();
        }
    }
    return distinctRuns(lines);
}

}  // namespace

TEST_F(OverlayFrame, BadRingsDrawNothing)
{
    // All slots hold valid points and the rectangle below covers the whole coordinate range, so
    // the header alone can be the reason that nothing is collected.
    const std::vector<Point> points(render::RecentTrackRing::capacity, Point{0, 0});
    const RingHeader headers[] = {
        {0, 0, "empty"},
        {10000, 0, "index at the capacity"},
        {4000000000u, 1, "index far past it"},
        {5, 7, "wrap word neither 0 nor 1"},
    };
    const gfx::Rect everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    for (const RingHeader& h : headers) {
        auto ring = ringOf(points, {}, h.nextIndex, h.wrapped);
        os::Vector<render::TrackStretch> stretches;
        render::collectTrackStretches(*ring, everything, pools.plane, stretches);
        EXPECT_EQ(stretches.size(), 0u) << h.what;
        EXPECT_EQ(pools.plane.size(), 0u) << h.what;
    }
}

TEST_F(OverlayFrame, RingEdgeCasesStayInTheRing)
{
    const gfx::Rect everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Every point a segment start: no two points join.
    std::vector<Point> line;
    for (int32_t i = 0; i < 100; ++i)
        line.push_back({i * 10, i * 10});
    auto marked = ringOf(line, std::vector<bool>(100, true), 100, 0);
    EXPECT_TRUE(collectedPolylines(pools, *marked, everything).empty());
    pools.clear();

    // Coordinates at the int32 ends halve without overflow; the wrapped ring runs through
    // the wrap point.
    std::vector<Point> extremes(render::RecentTrackRing::capacity);
    // The y values are the largest and smallest that fit in the 31 bits a ring point has for them.
    // Neighbours differ, also across the wrap point, so distinctRuns() keeps all 10,000.
    for (size_t i = 0; i < extremes.size(); ++i)
        extremes[i] = i % 2 ? Point{INT32_MIN, -0x40000000} : Point{INT32_MAX, 0x3FFFFFFF};
    auto wide = ringOf(extremes, {}, 9999, 1);
    const Polylines got = collectedPolylines(pools, *wide, everything);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), size_t(render::RecentTrackRing::capacity));
    // The oldest point is in slot 9999, an odd one, so the line begins at the INT32_MIN end, and
    // -0x40000000 halves to -0x20000000.
    EXPECT_EQ(got[0][0], (Point{INT32_MIN >> 1, -0x20000000}));
    EXPECT_EQ(got, bruteForceClip(*wide, everything));
}

TEST_F(OverlayFrame, ShowTrackOffOrNoTrackFlagDrawsNoTrack)
{
    // In doubled coordinates the line runs from {-20000, -10000} to {20000, 10000}, through the
    // centre of the view, so it is visible whenever the track is drawn.
    std::vector<Point> line;
    for (int32_t i = -50; i <= 50; ++i)
        line.push_back({i * 400, i * 200});
    auto ring = ringOf(line, {}, uint32_t(line.size()), 0);
    os::Mutex lock;
    // The ring and its lock are passed by address and have to stay alive through the passes below.
    render::setRecentTrack(ring.get(), &lock);
    struct Case {
        bool setting, withTrack;
        bool drawn;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    for (const Case& c : cases) {
        canvas.fill(0xFF000000u | groundColour);
        sources.track = c.setting;
        begin(overlayView(3.0f, 90));
        painter.drawOverlays(false, false, c.withTrack);
        EXPECT_EQ(countColour(trackColour) > 0, c.drawn) << c.setting << c.withTrack;
    }
}

// The rings come from GPX tracks that gpsbabel rewrites, packed with Python's struct.
TEST_F(OverlayFrame, GpsbabelTracksClipLikeTheBruteForceClip)
{
    // Reads the wrap flag and the amplitude, writes three segments of 400 points as GPX and lets
    // gpsbabel rewrite them. Degrees are then scaled to doubled map units, with the top bit of y
    // set on the first point of a segment. For the wrapped ring the 1,200 points are doubled up to
    // 19,200 and the last 11,234 kept, so nextIndex is 11,234 % 10,000 = 1,234. The result is
    // printed as hex to pass through a text pipe.
    const std::string script = R"PY(
import struct, subprocess, sys, tempfile, os, math
import xml.etree.ElementTree as ET
wrapped, amplitude = sys.stdin.readline().split()
wrapped, amplitude = int(wrapped), float(amplitude)
d = tempfile.mkdtemp()
src, out = os.path.join(d, 'in.gpx'), os.path.join(d, 'out.gpx')
segs = []
for s in range(3):
    pts = []
    for i in range(400):
        t = (s * 400 + i) / 30.0
        pts.append((amplitude * math.sin(t) + 0.2 * amplitude * s, amplitude * math.cos(t * 0.7) - 0.3 * amplitude * s))
    segs.append(pts)
with open(src, 'w') as f:
    f.write('<?xml version="1.0"?><gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1"><trk><name>t</name>')
    for pts in segs:
        f.write('<trkseg>' + ''.join('<trkpt lat="%.7f" lon="%.7f"/>' % p for p in pts) + '</trkseg>')
    f.write('</trk></gpx>')
subprocess.run(['gpsbabel', '-t', '-i', 'gpx', '-f', src, '-o', 'gpx', '-F', out], check=True)
ns = {'g': 'http://www.topografix.com/GPX/1/1'}
points = []
for seg in ET.parse(out).getroot().iterfind('.//g:trkseg', ns):
    for k, p in enumerate(seg.iterfind('g:trkpt', ns)):
        x = round(float(p.get('lon')) * 5965232.355555556) * 2
        y = round(float(p.get('lat')) * 5965232.355555556) * 2
        points.append((x, (y & 0x7FFFFFFF) | (0x80000000 if k == 0 else 0)))
cap = 10000
if wrapped:
    # The ring holds the newest 10,000 points; the oldest sits at nextIndex.
    while len(points) < cap + 1234:
        points = points + points
    points = points[-cap - 1234:]
    slots = [None] * cap
    for i, p in enumerate(points):
        slots[i % cap] = p
    head = struct.pack('<II', len(points) % cap, 1)
else:
    slots = points + [(0, 0)] * (cap - len(points))
    head = struct.pack('<II', len(points), 0)
body = b''.join(struct.pack('<iI', x, y) for x, y in slots)
sys.stdout.write((head + body).hex())
)PY";
    const MapView trackView = overlayView(3.0f, 90);
    gfx::Rect visible;
    trackView.visibleMapRectDoubled(portrait, visible);
    for (int wrapped : {0, 1}) {
        // The track swings over one and a half view widths, leaving and re-entering the view.
        const double amplitude = mapUnitsToDegrees((visible.maxX - visible.minX) / 2) * 1.5 / 2;
        const std::string hex = runPythonPeer(script, std::to_string(wrapped) + " " + std::to_string(amplitude) + "\n");
        if (hex.empty())
            GTEST_SKIP() << "python3 or gpsbabel did not run";
        std::vector<uint8_t> bytes;
        // Two hex digits make one byte; an odd digit at the end would be ignored.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        auto ring = std::make_unique<render::RecentTrackRing>();
        // The script writes two header words and 10,000 points of 8 bytes, 80,008 bytes in all, in
        // little-endian order.
        ASSERT_TRUE(ring->read(bytes.data(), bytes.size()));
        EXPECT_EQ(ring->wrapped, uint32_t(wrapped));
        pools.clear();
        const Polylines got = collectedPolylines(pools, *ring, visible);
        const Polylines expected = bruteForceClip(*ring, visible);
        // Guards the fixture itself: with too few lines the comparison below would prove little
        // about clipping.
        EXPECT_GE(expected.size(), 3u) << "the fixture leaves and re-enters the view";
        EXPECT_EQ(got, expected) << "wrapped " << wrapped;
        // A short file is refused.
        EXPECT_FALSE(ring->read(bytes.data(), bytes.size() - 1));
    }
}

// --- position cursor ---

TEST_F(OverlayFrame, CursorPointsAlongTheDirectionAgainstTheRotation)
{
    struct Case {
        // The offsets are in screen pixels, where y grows downwards, so {0, -10} is up. The
        // heading on screen is the direction less the rotation: 90 - 90 = 0 points up again.
        float direction;
        int32_t rotation;
        Point tipOffset;
    } cases[] = {
        {0.0f, 0, {0, -10}},
        {90.0f, 0, {10, 0}},
        {90.0f, 90, {0, -10}},
        {180.0f, 0, {0, 10}},
    };
    sources.position.flags = render::PositionAnswer::validPosition | render::PositionAnswer::validDirection;
    for (const Case& c : cases) {
        MapView v = overlayView(3.0f, 90);
        v.setRotation(c.rotation);
        sources.position.direction = c.direction;
        canvas.fill(0xFF000000u | groundColour);
        gfx::Rect bounds;
        render::drawPositionCursor(canvas, v, bounds);
        const Point s = v.mapToScreen(Point{0, 0});
        ASSERT_NE(render::cursorApexPointer(), nullptr);
        // The apex is the position itself on the screen, not the tip of the cursor.
        EXPECT_EQ(*render::cursorApexPointer(), s);
        // The tip pixel and the pixel two short of it belong to the cursor; one beyond does not.
        const Point tip{s.x + c.tipOffset.x, s.y + c.tipOffset.y};
        // With an offset of 10 the two samples lie 7 and 13 pixels from the position, three clear
        // of the tip on either side. The tip itself is checked against the bounds alone.
        const Point inside{s.x + c.tipOffset.x * 7 / 10, s.y + c.tipOffset.y * 7 / 10};
        const Point beyond{s.x + c.tipOffset.x * 13 / 10, s.y + c.tipOffset.y * 13 / 10};
        EXPECT_NE(pixel(inside), groundColour) << c.direction << " " << c.rotation;
        EXPECT_EQ(pixel(beyond), groundColour) << c.direction << " " << c.rotation;
        EXPECT_TRUE(bounds.minX <= tip.x && tip.x <= bounds.maxX && bounds.minY <= tip.y && tip.y <= bounds.maxY);
    }
}

TEST_F(OverlayFrame, ChevronOfWidthEight)
{
    sources.position.flags = render::PositionAnswer::validPosition | render::PositionAnswer::validDirection;
    const MapView v = overlayView(3.0f, 90);
    gfx::Rect bounds;
    render::drawPositionCursor(canvas, v, bounds);
    const Point s = v.mapToScreen(Point{0, 0});
    // Rear corners 8 behind and 8 to the side, the notch 4 behind, the tip 10 ahead.
    EXPECT_EQ(bounds.minX, s.x - 8);
    EXPECT_EQ(bounds.minY, s.y - 10);
    // Two values are accepted for the right and bottom edges, 8 or 9 from the position, while the
    // left and top are exact.
    EXPECT_GE(bounds.maxX, s.x + 8);
    EXPECT_LE(bounds.maxX, s.x + 9);
    EXPECT_GE(bounds.maxY, s.y + 8);
    EXPECT_LE(bounds.maxY, s.y + 9);
    // The notch is at {0, 4} and the right rear corner at {8, 8}, so at x = 5 the rear edge lies
    // at y = 6.5, and 5 is still inside the wing.
    EXPECT_NE(pixel({s.x + 5, s.y + 5}), groundColour);  // the right wing
    EXPECT_NE(pixel({s.x, s.y - 8}), groundColour);      // near the tip
    EXPECT_EQ(pixel({s.x, s.y + 7}), groundColour);      // behind the notch
}

TEST_F(OverlayFrame, NoCursorWithoutAVisiblePosition)
{
    const MapView v = overlayView(3.0f, 90);
    gfx::Rect visible;
    v.visibleMapRect(portrait, visible);
    struct Case {
        uint32_t flags;
        Point at;
    } cases[] = {{0, {0, 0}}, {render::PositionAnswer::validPosition, {visible.maxX + 1000, 0}}};
    for (const Case& c : cases) {
        sources.position.flags = c.flags;
        sources.position.x = c.at.x;
        sources.position.y = c.at.y;
        gfx::Rect bounds;
        render::drawPositionCursor(canvas, v, bounds);
        // Minimum above maximum marks the rectangle as empty.
        EXPECT_EQ(bounds, (gfx::Rect{1, 1, 0, 0}));
        EXPECT_EQ(render::cursorApexPointer(), nullptr);
    }
    EXPECT_EQ(countColour(groundColour), 480 * 800);
}

TEST_F(OverlayFrame, DiscWithoutDirection)
{
    sources.position.flags = render::PositionAnswer::validPosition;
    const MapView v = overlayView(3.0f, 90);
    gfx::Rect bounds;
    render::drawPositionCursor(canvas, v, bounds);
    const Point s = v.mapToScreen(Point{0, 0});
    // r = 2 * 8 / 3 = 5.
    EXPECT_EQ(bounds, (gfx::Rect{s.x - 5, s.y - 5, s.x + 6, s.y + 6}));
    EXPECT_EQ(pixel(s), 0x00C0C0u);
}

TEST_F(OverlayFrame, FollowingViewSnapsThePositionToItsCentre)
{
    struct Case {
        uint8_t ownerFlag;
        uint32_t fixTransition;
        bool snapped;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    MapView v = overlayView(3.0f, 90, {500, 300});
    for (const Case& c : cases) {
        v.ownerFlag = c.ownerFlag;
        sources.fix = c.fixTransition;
        int32_t x = 4000, y = -2000;
        render::snapCursorToViewCentre(x, y, v);
        EXPECT_EQ((Point{x, y}), c.snapped ? (Point{500, 300}) : (Point{4000, -2000}));
    }
    // The disc of a followed position stands on the view's centre.
    v.ownerFlag = 1;
    sources.fix = 0;
    // The reported position is away from the view's centre, so a cursor at {500, 300} has to come
    // from the snapping.
    sources.position = {4000, -2000, 0, 0.0f, render::PositionAnswer::validPosition};
    gfx::Rect bounds;
    render::drawPositionCursor(canvas, v, bounds);
    ASSERT_NE(render::cursorApexPointer(), nullptr);
    EXPECT_EQ(*render::cursorApexPointer(), v.mapToScreen(Point{500, 300}));
}

TEST(PositionCursorTest, LightFactors)
{
    const Point apex{100, 100}, light{150, 150};
    EXPECT_EQ(render::lightFactor(light, apex, light), 256);
    // With the light on the apex there is no direction to compare, and the full factor of 256 is
    // expected.
    EXPECT_EQ(render::lightFactor(apex, apex, {0, 0}), 256);
    EXPECT_EQ(render::lightFactor(light, apex, {150, 150}), 256);  // the face toward the light
    EXPECT_EQ(render::lightFactor(light, apex, {50, 50}), 0);      // turned away
    // From the apex the light is at {50, 50} and the point at {0, 50}. The product is 2500 and the
    // lengths 70 (from 70.7) and 50, so 2500 * 256 / 3500 = 182. Without rounding the root down it
    // would be 181.
    EXPECT_EQ(render::lightFactor(light, apex, {100, 150}), 182);  // 45 degrees, roots rounded down
    EXPECT_EQ(render::lightFactor(light, apex, {150, 50}), 0);    // at a right angle
    // The edge's outward normal decides: the edge right of the apex faces the light.
    EXPECT_GT(render::edgeLightFactor(light, apex, {120, 90}, {120, 110}), 0);
}

TEST(PositionCursorTest, ShadedFacesNeverDarkerThan92)
{
    os::Canvas canvas(os::Canvas::format32, 8, 8);
    const Point square[4] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    struct Case {
        int32_t factor;
        uint32_t expected;
    } cases[] = {{0, 0x5B5B5B}, {256, 0xFFFFFF}, {100, 0xBFBFBF}, {-300, 0x000000}};
    for (const Case& c : cases) {
        canvas.fill(0xFF000000u);
        render::fillShadedPolygon(canvas, square, 4, 0xFFFFFFFFu, c.factor);
        // In rows of eight pixels index 9 is column 1 of row 1, inside the square and off its
        // edge.
        EXPECT_EQ(canvas.pixels()[9] & 0xFFFFFF, c.expected) << c.factor;
    }
}

// --- route line ---

TEST_F(OverlayFrame, NoActiveRouteDrawsNothing)
{
    // A start, a point and a leg are all present, so the inactive route is the one thing that can
    // keep the canvas empty.
    session.active = false;
    session.hasStart = true;
    session.points = {overlaytest::routePointAt({step, 0, 0})};
    session.legs.resize(1);
    begin(overlayView(3.0f, 90));
    painter.drawRouteLine();
    painter.drawManoeuvreArrows();
    EXPECT_EQ(countColour(groundColour), 480 * 800);
}

TEST_F(OverlayFrame, DirectLegsAreStraightConnectors)
{
    session.hasStart = true;
    session.start.point = {-step, 0, 0};
    session.points = {overlaytest::routePointAt({0, step, 0}), overlaytest::routePointAt({step, 0, 0})};
    // Default legs have no points, so both are direct: one from the start to the first point, the
    // other from there to the second.
    session.legs.resize(2);
    begin(overlayView(3.0f, 90));
    painter.drawRouteLine();
    EXPECT_EQ(pixelBetween(session.start.point, session.points[0].position), connectorColour);
    EXPECT_EQ(pixelBetween(session.points[0].position, session.points[1].position), connectorColour);
}

TEST_F(OverlayFrame, CalculatedLegsChainTheirPiecesByStyle)
{
    session.hasStart = true;
    session.start.point = {-3 * step, 0, 0};
    FakeLeg leg;
    leg.calculated = true;
    // One point is enough to make the leg count as calculated. The drawn line comes from the
    // pieces, not from this list.
    leg.geometry.points = {overlaytest::routePointAt({0, 0, 0})};
    leg.end = {3 * step, 0, 0};
    // The pieces run along y = step and meet at {0, step}. The start and the end lie at y = 0, so
    // the sloping connectors do not share pixels with the pieces where the colours are sampled.
    leg.pieces = {{{{-2 * step, step, 0}, {0, step, 0}}, 255},
                  {{{0, step, 0}}, 255},                         // one point: dropped
                  {{}, 255},                                     // no geometry
                  {{{0, step, 0}, {2 * step, step, 0}}, 3}};
    session.legs = {leg};
    session.points = {overlaytest::routePointAt(leg.end)};
    begin(overlayView(3.0f, 90));
    painter.drawRouteLine();
    // The connector goes to the first point of the first piece that has any; at the far end
    // another one leads from the last such point to the leg's end.
    EXPECT_EQ(pixelBetween(session.start.point, {-2 * step, step, 0}), connectorColour);
    EXPECT_EQ(pixelAtMap({-step, step, 0}), pieceColour);
    EXPECT_EQ(pixelAtMap({step, step, 0}), styledPieceColour);
    EXPECT_EQ(pixelBetween({2 * step, step, 0}, leg.end), connectorColour);
}

TEST_F(OverlayFrame, FirstConnectorFromThePosition)
{
    struct Case {
        bool joins;
        uint32_t colour;
    } cases[] = {{true, pieceColour}, {false, connectorColour}};
    for (const Case& c : cases) {
        canvas.fill(0xFF000000u | groundColour);
        // No start is set in this test, so the current position takes its place.
        session.hasPosition = true;
        session.position.point = {-3 * step, -step, 0};
        FakeLeg leg;
        leg.calculated = true;
        leg.joins = c.joins;
        leg.geometry.points = {overlaytest::routePointAt({0, 0, 0})};
        leg.end = {3 * step, 0, 0};
        leg.pieces = {{{{-step, step, 0}, {step, step, 0}}, 255}};
        session.legs = {leg};
        session.points = {overlaytest::routePointAt(leg.end)};
        begin(overlayView(3.0f, 90));
        painter.drawRouteLine();
        // Halfway is {-2 * step, 0}, below the piece at y = step, so just the first connector
        // passes through it.
        EXPECT_EQ(pixelBetween(session.position.point, {-step, step, 0}), c.colour) << c.joins;
    }
}

TEST_F(OverlayFrame, RouteWithoutStartOrPositionSkipsTheFirstConnector)
{
    session.points = {overlaytest::routePointAt({2 * step, 2 * step, 0}), overlaytest::routePointAt({4 * step, 0, 0})};
    session.legs.resize(2);
    begin(overlayView(3.0f, 90));
    painter.drawRouteLine();
    // A connector drawn from an unset start at the origin would cross this pixel.
    EXPECT_EQ(pixelBetween({0, 0, 0}, session.points[0].position), groundColour);
    EXPECT_EQ(pixelBetween(session.points[0].position, session.points[1].position), connectorColour);
}

// --- manoeuvre arrows ---

TEST(ManoeuvreArrowTest, PointsDifferAndPlacement)
{
    EXPECT_FALSE(render::mapPointsDiffer({1, 2, 3}, {1, 2, 3}));
    // A difference in height alone is enough.
    EXPECT_TRUE(render::mapPointsDiffer({1, 2, 3}, {1, 2, 4}));
    EXPECT_TRUE(render::mapPointsDiffer({1, 2, 3}, {0, 2, 3}));

    const MapView view = overlayView(3.0f, 90);
    // Same spot, heights apart: no direction, b becomes a.
    MapPoint b{500, 500, 512};
    render::placePointAtDistance(view, {500, 500, 0}, b, 40.0f);
    EXPECT_EQ(b, (MapPoint{500, 500, 0}));
    // 40 m along x from the origin at the equator, beyond b's own place; the height stops at b's.
    const int32_t units = metresToMapUnits(40.0f);
    MapPoint far{100, 0, 300};
    // The target is nearer than 40 m, so it is pushed outwards along the same direction, and its
    // height is not carried on beyond 300.
    render::placePointAtDistance(view, {0, 0, 0}, far, 40.0f);
    EXPECT_NEAR(far.x, units, 2);
    EXPECT_EQ(far.y, 0);
    EXPECT_EQ(far.z, 300);
    // The target is four times the wanted distance away, so the point lands a quarter of the way
    // along and at a quarter of the height, 400 / 4 = 100.
    MapPoint halfway{4 * units, 0, 400};
    render::placePointAtDistance(view, {0, 0, 0}, halfway, 40.0f);
    EXPECT_NEAR(halfway.x, units, 2);
    EXPECT_NEAR(halfway.z, 100, 1);
}

TEST_F(OverlayFrame, ArrowsFollowTheirPaths)
{
    overlaytest::PointList path;
    // The corner appears twice, which puts a step of no length, and so of no direction, in the
    // middle of the path.
    path.points = {overlaytest::routePointAt({-2 * step, 0, 0}), overlaytest::routePointAt({0, 0, 0}),
                   overlaytest::routePointAt({0, 0, 0}), overlaytest::routePointAt({0, 2 * step, 0})};
    overlaytest::PointList flat;  // all points on one spot
    flat.points = {overlaytest::routePointAt({5, 5, 0}), overlaytest::routePointAt({5, 5, 0}),
                   overlaytest::routePointAt({5, 5, 0})};
    // The flat path comes first, so the second arrow appears just when the first does not end the
    // drawing.
    session.arrowPaths = {flat, path};
    session.points = {overlaytest::routePointAt({0, 0, 0})};
    struct Case {
        float zoom;
        // The same paths give an arrow at zoom 3 and none at zoom 8.
        bool drawn;
    } cases[] = {{3.0f, true}, {8.0f, false}};
    for (const Case& c : cases) {
        canvas.fill(0xFF000000u | groundColour);
        begin(overlayView(c.zoom, 90));
        painter.drawManoeuvreArrows();
        EXPECT_EQ(countColour(arrowColour) > 0, c.drawn) << c.zoom;
        if (c.drawn) {
            // A quarter of a step before the corner, about 9 pixels, on the first segment.
            EXPECT_EQ(pixelAtMap({-step / 4, 0, 0}), arrowColour);
        }
    }
}

namespace {

// Drops the heights, since the checks below compare places in the plane.
std::vector<Point> poolPoints(const PointPools& pools)
{
    std::vector<Point> out;
    for (const MapPoint& p : pools.map)
        out.push_back(p.point());
    return out;
}

}  // namespace

TEST_F(OverlayFrame, ArrowEndsReachTheirLengths)
{
    // W = 4 + 2 x 1 = 6 pixels: tail pixelsToMetres(12), head pixelsToMetres(12 + 9), both
    // raised to 40 m unless the middle is longer than the raised lengths together.
    const MapView v = overlayView(3.0f, 90);
    const float tail = v.pixelsToMetres(12), head = v.pixelsToMetres(21);
    // The raise to 40 m can be told from the plain lengths just while those are shorter.
    ASSERT_LT(head, 40.0f);
    const int32_t longMiddle = metresToMapUnits(100.0f);
    struct Case {
        int32_t middle;
        float tail, head;
    } cases[] = {{200, 40.0f, 40.0f}, {longMiddle, tail, head}};
    for (const Case& c : cases) {
        pools.clear();
        overlaytest::PointList path;
        path.points = {overlaytest::routePointAt({-500, 0, 0}), overlaytest::routePointAt({0, 0, 0}),
                       overlaytest::routePointAt({c.middle, 0, 0}), overlaytest::routePointAt({c.middle, 500, 0})};
        session.arrowPaths = {path};
        begin(v);
        painter.drawManoeuvreArrows();
        // Called on its own, without drawOverlays(), the step leaves its points in the pool, where
        // they can be read back. The path has four points and the flat view keeps it in one piece.
        ASSERT_EQ(pools.map.size(), 4u);
        const std::vector<Point> p = poolPoints(pools);
        // The outer points started 500 map units from the middle and have been moved to the wanted
        // lengths; the two inner ones stay in place.
        EXPECT_NEAR(mapDistanceMetres(p[0], p[1]), c.tail, 0.1f) << c.middle;
        EXPECT_NEAR(mapDistanceMetres(p[2], p[3]), c.head, 0.1f) << c.middle;
        EXPECT_EQ(p[0].y, 0);      // along the path's first segment
        EXPECT_EQ(p[3].x, c.middle);  // and its last
    }
}

TEST_F(OverlayFrame, TiltedArrowIsCutWhereItsHeightTurns)
{
    // Up a ramp, level on the bridge, down again: three chained pieces, each starting at the
    // last point of the one before. All heights stay in one layer.
    overlaytest::PointList path;
    path.points = {overlaytest::routePointAt({-3 * step, 0, 10}), overlaytest::routePointAt({-2 * step, 0, 100}),
                   overlaytest::routePointAt({-step, 0, 200}),     overlaytest::routePointAt({step, 0, 200}),
                   overlaytest::routePointAt({2 * step, 0, 100}),  overlaytest::routePointAt({3 * step, 0, 10})};
    session.arrowPaths = {path};
    begin(overlayView(3.0f, 45));
    painter.drawManoeuvreArrows();
    const std::vector<Point> p = poolPoints(pools);
    // Three points up, two level and three down make 8, because the two points where the height
    // turns are stored twice.
    ASSERT_EQ(p.size(), 8u);
    // The first and last points are left out, as the arrow's ends are moved to their own lengths.
    const std::vector<Point> inner = {p[1], p[2], p[3], p[4], p[5], p[6]};
    EXPECT_EQ(inner, (std::vector<Point>{{-2 * step, 0}, {-step, 0}, {-step, 0}, {step, 0}, {step, 0}, {2 * step, 0}}));
    // The flat view keeps one piece.
    pools.clear();
    begin(overlayView(3.0f, 90));
    painter.drawManoeuvreArrows();
    EXPECT_EQ(pools.map.size(), 6u);
}

// --- route flags ---

class FlagScreen : public render::MapScreen {
public:
    gfx::Rect mapArea() const override { return {0, 0, 480, 800}; }
    const MapView& view() const override { return m_view; }
    void setView(const MapView& view) override
    {
        m_view = view;
        ++sets;
    }
    void viewChanged() override { ++changes; }
    void requestRedraw() override { ++redraws; }
    // Counters let a test see that a view was set, announced and redrawn, and how often.
    int sets = 0, changes = 0, redraws = 0;

private:
    MapView m_view;
};

TEST_F(OverlayFrame, FlagsStandOnTheirPoints)
{
    const uint32_t green = 0x00A000, yellow = 0xE0E000, red = 0xC00000;
    sources.pictures[u"rp_green.png"] = overlaytest::plainPicture(20, 30, 0xFF000000u | green);
    sources.pictures[u"rp_yellow.png"] = overlaytest::plainPicture(20, 30, 0xFF000000u | yellow);
    sources.pictures[u"rp_red.png"] = overlaytest::plainPicture(20, 30, 0xFF000000u | red);
    session.start.point = {-4 * step, -4 * step, 0};
    session.points = {overlaytest::routePointAt({-2 * step, 2 * step, 0}),
                      overlaytest::routePointAt({2 * step, -2 * step, 0}),
                      overlaytest::routePointAt({4 * step, 4 * step, 0})};
    // Points on the way get yellow and the last one red; green is for a start that was set
    // explicitly.
    const uint32_t expected[] = {yellow, yellow, red};
    for (bool explicitStart : {true, false}) {
        session.hasStart = explicitStart;
        canvas.fill(0xFF000000u | groundColour);
        const MapView v = overlayView(3.0f, 90);
        view = v;
        render::drawRoutePointMarkers(canvas, v);
        auto cornerIs = [&](MapPoint p, uint32_t colour) {
            const Point s = v.mapToScreen(p.point());
            // The flag stands with its bottom-left corner on the point: 20 by 30 pixels, x from
            // s.x to s.x + 19 and y from s.y - 30 to s.y - 1. The last two checks sample pixels
            // just outside it.
            EXPECT_EQ(pixel({s.x, s.y - 1}), colour);      // the bottom-left pixel
            EXPECT_EQ(pixel({s.x + 19, s.y - 30}), colour);  // the top-right pixel
            EXPECT_EQ(pixel({s.x - 1, s.y - 1}), groundColour);
            EXPECT_EQ(pixel({s.x, s.y}), groundColour);
        };
        for (size_t i = 0; i < session.points.size(); ++i)
            cornerIs(session.points[i].position, expected[i]);
        // Full counts, 600 pixels a flag, show that no flag is clipped or overlaps another.
        EXPECT_EQ(countColour(yellow), 2 * 20 * 30);
        EXPECT_EQ(countColour(red), 20 * 30);
        EXPECT_EQ(countColour(green), explicitStart ? 20 * 30 : 0);
    }
}

TEST_F(OverlayFrame, WholeRouteFitsNorthUpWithRoomForTheFlags)
{
    sources.pictures[u"rp_green.png"] = overlaytest::plainPicture(20, 30, 0xFF00A000u);
    session.points = {overlaytest::routePointAt({-20000, -10000, 0}), overlaytest::routePointAt({30000, 40000, 0})};
    session.bounds = {-20000, -10000, 30000, 40000};
    globalMapView() = overlayView(3.0f, 90);
    // The starting view is rotated, so the check for a rotation of 0 shows that the fit turns it
    // north up.
    globalMapView().setRotation(45);
    FlagScreen screen;
    render::showWholeRoute(screen);
    EXPECT_EQ(screen.sets, 1);
    EXPECT_EQ(screen.changes, 1);
    EXPECT_EQ(screen.redraws, 1);
    const MapView& fitted = screen.view();
    EXPECT_EQ(fitted.rotation, 0);
    // The whole rectangle is on screen, and the flag at the top-right corner too.
    const Point low = fitted.mapToScreen(Point{-20000, -10000});
    const Point high = fitted.mapToScreen(Point{30000, 40000});
    EXPECT_GE(low.x, 0);
    EXPECT_LE(low.y, 800);
    // The flag rises 30 pixels above its point and reaches 20 to the right, so the top-right point
    // needs that much room inside the screen.
    EXPECT_GE(high.y - 30, 0);
    EXPECT_LE(high.x + 20, 480);
    // Without a route nothing changes.
    session.active = false;
    render::showWholeRoute(screen);
    // The count stays at the 1 of the first call, so no view was set this time.
    EXPECT_EQ(screen.sets, 1);
}
