/*
 * Tests a map painter through whole frames and through single queries on visibility, labels,
 * detail level and point-of-interest filters. The fixture keeps a 480 x 800 canvas, a style parsed
 * from text, the point pools and one painter. Its helper opens a frame by passing the view and
 * style to beginFrame, then runs prepare and attachLabelPlacer; a test then adds objects or asks
 * questions, and usually closes with endFrame. Results are read from canvas pixels, from the
 * painter's own state and from the shared RenderStatistics counters, which start again from zero
 * with a frame. Tests that need another screen, filter or font set build their own painter and
 * follow the same order.
 */
#include "gfx/Canvas.h"
#include "map/RenderStatistics.h"
#include "map/StyledPolyline.h"
#include "os/sys/TickCount.h"
#include "render/geometry/PlaneGeometry.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"
#include "tests/render/PassMap.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using render::MapPainter;
using render::ScreenRecord;
using render::FrameContext;

// The first two values match the size of the fixture's canvas, so screen coordinates and canvas
// pixels agree.
const ScreenRecord portraitScreen{480, 800, 7};
// The smallest style the tests need: polylines are defined for type 2 alone, so type 3 serves as
// the unstyled line type. Two tests find the polyline entry by its exact text and insert another
// after it, so a change to that entry must be repeated there.
const std::string painterSections = "polygons\n"
                                    "1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                    "2 2 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                    "polylines\n2 2 0 0 solid 4 FF0000 1 00FF00 none\n"
                                    "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// Parses a style from text and returns it with a single reference. The result is null when parsing
// yields no style, which is why callers assert it before use.
os::RefPtr<SkinStyle> painterStyle(StyleSource& source, const std::string& sections = painterSections)
{
    // The version line has to come first; the sections follow it as the body of the skin text.
    std::string text = "Kestrun Skin Version 1.8\n" + sections;
    // The reader is given bare pointers into text, so the string has to stay alive and unchanged
    // until the parse is over.
    SkinStyleReader reader(text.data(), text.data() + text.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    os::RefPtr<SkinStyle> held(style);
    // The parse result arrives with a reference of its own and the RefPtr adds a second. Dropping
    // the first leaves the count at 1, which the pass test checks after its frame has ended;
    // without this the style would leak.
    if (style)
        style->release();
    return held;
}

// Builds a view for the 480 x 800 screen. A tilt of 90 looks straight down and smaller angles such
// as 40 give a perspective view, where the visible area is no longer a rectangle.
MapView painterViewAt(float zoom, int32_t tilt)
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), zoom, 0);
    view.setTilt(portrait, tilt);
    return view;
}

// A filter with one hidden type, 13, that reports its own destruction, so a test can tell when the
// painter deletes it.
class RecordingFilter : public PoiDisplayFilter {
public:
    explicit RecordingFilter(int* deaths)
        : m_deaths(deaths)
    {
    }
    // Writes through the pointer given at construction, so the counter must outlive the filter,
    // including a filter that dies together with its painter.
    ~RecordingFilter() override { ++*m_deaths; }
    bool showsType(uint16_t type, int32_t) const override { return type != 13; }
    bool showsLabel(uint16_t, int32_t) const override { return true; }

private:
    int* m_deaths;
};

class MapPainterTest : public ::testing::Test {
protected:
    // Opens a frame with a new context over the same pools. The style and canvas are the fixture's
    // current ones, so a test that wants another style assigns it before this call.
    void frame(const MapView& view)
    {
        context.reset();
        context.emplace(pools, nullptr);
        painter.beginFrame(*context, &canvas, view, style, portraitScreen);
        painter.prepare();
        painter.attachLabelPlacer();
    }

    // Declared ahead of the context, which is built on a reference to the pools. Members are
    // destroyed in reverse order, so the pools outlast the context, the style and the painter.
    PointPools pools;
    // Optional because a context belongs to one frame: it is empty until the first frame and is
    // built anew for the next.
    std::optional<FrameContext> context;

    // Must stand before style, whose initializer already parses with it.
    StyleSource source;
    os::RefPtr<SkinStyle> style = painterStyle(source);
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    MapPainter painter{portraitScreen, nullptr, nullptr};
};

TEST_F(MapPainterTest, MapDrawRunsThePassesWithTheAreaFlush)
{
    ASSERT_TRUE(style);
    // Type 1 has an outline colour: its area waits for the flush after pass 2.
    const gfx::Point square[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // One entry per pass, in the order in which the map runs them.
    std::vector<std::string> seen;
    // The callback receives the global MapPainter interface, while the unqualified name in this
    // namespace is render::MapPainter. The cast down is needed to reach deferredAreaCount and is
    // valid because the test draws with the fixture's painter.
    PassMap map([&](::MapPainter& p) {
        auto& concrete = static_cast<MapPainter&>(p);
        // Recorded before the pass adds anything, so an entry shows what earlier passes left
        // behind. The two areas counted in pass 2 therefore first appear in the entry for pass 1.
        seen.push_back("pass " + std::to_string(p.pass()) + " areas " + std::to_string(RenderStatistics::areaObjects) +
                       " deferred " + std::to_string(concrete.deferredAreaCount()));
        if (p.pass() == 2) {
            // Of these three areas two are counted: the last has only two points and encloses
            // nothing. Type 7 has no entry in the style but still counts as an object. Only the
            // first has a name, which gives the one area label.
            p.addArea(1, square, 4, {0, 0, 100000, 100000}, u"Lake", nullptr, 0, nullptr, false);
            p.addArea(7, square, 4, {0, 0, 100, 100}, nullptr, nullptr, 0, nullptr, false);
            p.addArea(7, square, 2, {0, 0, 100, 100}, nullptr, nullptr, 0, nullptr, false);
        } else if (p.pass() == 1) {
            // The three-point line gives one object, three points and one label. The single-point
            // line after it adds nothing to the counters.
            p.addLine(2, 0, square, 3, {0, 0, 100000, 100000}, 0, LabelCodes{}, u"Main Street", nullptr, 0, nullptr);
            p.addLine(2, 0, square, 1, {0, 0, 100, 100}, 0, LabelCodes{}, nullptr, nullptr, 0, nullptr);
        } else {
            p.addPoint(5, square[1], u"Inn", nullptr, 0, nullptr, 0);
        }
    });
    // A leftover value from an earlier frame; the zero expected below shows that opening a frame
    // clears the counters.
    RenderStatistics::lineObjects = 99;
    frame(painterViewAt(5.0f, 90));
    EXPECT_EQ(RenderStatistics::lineObjects, 0);
    EXPECT_EQ(painter.pass(), MapPainter::outsidePasses);
    map.draw(painter, nullptr);
    const std::vector<std::string> expected = {"pass 2 areas 0 deferred 0", "pass 1 areas 2 deferred 0",
                                               "pass 0 areas 2 deferred 0"};
    EXPECT_EQ(seen, expected);
    // The flush after the area pass empties the deferred lists.
    EXPECT_EQ(painter.maxDeferredAreaPoints, 0u);
    EXPECT_EQ(RenderStatistics::areaObjects, 2);
    EXPECT_EQ(RenderStatistics::areaLabels, 1);
    EXPECT_EQ(RenderStatistics::lineObjects, 1);
    EXPECT_EQ(RenderStatistics::linePoints, 3);
    EXPECT_EQ(RenderStatistics::lineLabels, 1);
    EXPECT_EQ(RenderStatistics::pointObjects, 1);
    EXPECT_EQ(RenderStatistics::pointLabels, 1);
    uint32_t width = 0;
    // The width includes the outline on both sides: 4 for the line plus 1 on each side gives 6.
    // Type 3 has no polyline entry, so the query answers false.
    EXPECT_TRUE(painter.objectStyleWidth(2, 0, width));
    EXPECT_EQ(width, 6u);
    EXPECT_FALSE(painter.objectStyleWidth(3, 0, width));
    painter.drawMap();
    painter.endFrame();
    // Ending the frame must make the painter let go of the style, leaving the fixture's reference
    // as the last one.
    EXPECT_EQ(painter.style(), nullptr);
    EXPECT_EQ(style->useCount(), 1u);
}

// The atlas covers the part of the screen under a map that draws no background of its own
// with the projected corners of the map: they are filled opaque in the style's background
// colour, and nothing outside them changes.
TEST_F(MapPainterTest, ProjectedBackgroundPolygonsFillInTheBackgroundColour)
{
    frame(painterViewAt(5.0f, 90));
    painter.mutableSettings().backgroundColour = 0x336699;
    // The fill has a zero alpha byte and another colour, so a painted pixel differs in both colour
    // and opacity from one left alone.
    canvas.fill(0x00010203);
    const gfx::Point quad[4] = {{100, 100}, {300, 120}, {280, 400}, {90, 380}};
    painter.fillPolygon(quad, 4);
    // Rows are indexed by y and then x. The first two samples, (200, 250) and (120, 150), lie
    // inside the quad; (200, 50) is above it and (400, 250) is to its right.
    EXPECT_EQ(canvas.row(250)[200], 0xFF336699u);
    EXPECT_EQ(canvas.row(150)[120], 0xFF336699u);
    EXPECT_EQ(canvas.row(50)[200], 0x00010203u);
    EXPECT_EQ(canvas.row(250)[400], 0x00010203u);
    // Fewer than three points fill nothing.
    painter.fillPolygon(quad, 2);
    // A null array is ignored even when the count claims four points.
    painter.fillPolygon(nullptr, 4);
    EXPECT_EQ(canvas.row(50)[200], 0x00010203u);
    painter.endFrame();
}

TEST_F(MapPainterTest, PlacesLineLabelIsFalseOnlyForLinesAddLineDoesNotLabel)
{
    // Types 2 and 35 (0x23) have a line style, type 3 none; type 35 is hidden in the tilted
    // view.
    std::string sections = painterSections;
    const std::string styled = "2 2 0 0 solid 4 FF0000 1 00FF00 none\n";
    // The new entry goes directly behind the type 2 entry so that it stays inside the polylines
    // section. Types are written in hexadecimal in the style text.
    sections.insert(sections.find(styled) + styled.size(), "23 23 0 0 solid 4 FF0000 1 00FF00 none\n");
    style = painterStyle(source, sections);
    ASSERT_TRUE(style);
    const gfx::Point line[3] = {{0, 0}, {100, 0}, {100, 100}};
    struct Case {
        const char* what;
        int32_t tilt;
        uint16_t type;
        gfx::Rect bounds;
        // What placesLineLabel answers, and whether addLine then hands the label on.
        bool asked;
        bool labelled;
    };
    // A false answer from placesLineLabel promises that addLine adds no label, so a caller may
    // skip preparing the text. A true answer promises nothing, as the unstyled case shows: asked
    // is true and labelled is false.
    const Case cases[] = {
        {"long, styled", 90, 2, {0, 0, 100000, 100000}, true, true},
        {"long in one direction", 90, 2, {0, 0, 100000, 100}, true, true},
        {"short", 90, 2, {0, 0, 100, 100}, false, false},
        // The style is addLine's to look up: the label is asked for and then dropped.
        {"without a style", 90, 3, {0, 0, 100000, 100000}, true, false},
        {"long, tilted", 40, 2, {0, 0, 100000, 100000}, true, true},
        {"type 35, flat", 90, 35, {0, 0, 100000, 100000}, true, true},
        {"type 35, tilted: hidden", 40, 35, {0, 0, 100000, 100000}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame(painterViewAt(5.0f, c.tilt));
        EXPECT_EQ(painter.placesLineLabel(c.type, 0, c.bounds), c.asked);
        // Comparing with the count taken just before the call isolates what this one addLine
        // contributed.
        const int32_t before = RenderStatistics::lineLabels;
        painter.addLine(c.type, 0, line, 3, c.bounds, 0, LabelCodes{}, u"Main Street", nullptr, 0, nullptr);
        EXPECT_EQ(RenderStatistics::lineLabels - before, c.labelled ? 1 : 0);
        painter.endFrame();
    }
}

TEST_F(MapPainterTest, LineLabelStylesFollowTheFramesStyle)
{
    // The same painter draws frames in a style where type 3 has a line style and in one
    // where it has none: each frame labels type 3 as its own style says, however often
    // the types were asked before.
    std::string sections = painterSections;
    const std::string styled = "2 2 0 0 solid 4 FF0000 1 00FF00 none\n";
    sections.insert(sections.find(styled) + styled.size(), "3 3 0 0 solid 4 FF0000 1 00FF00 none\n");
    StyleSource withSource;
    const os::RefPtr<SkinStyle> withType3 = painterStyle(withSource, sections);
    // Keeps the fixture's first style alive and reachable while the style member is switched
    // between the two during the loop.
    const os::RefPtr<SkinStyle> withoutType3 = style;
    ASSERT_TRUE(withType3);
    ASSERT_TRUE(withoutType3);
    const gfx::Point line[3] = {{0, 0}, {100, 0}, {100, 100}};
    const gfx::Rect bounds{0, 0, 100000, 100000};
    struct Case {
        const os::RefPtr<SkinStyle>* style;
        float zoom;
        int32_t type3Labels;
    };
    // The order alternates styles at the same zoom, then changes the zoom, then returns to 5. An
    // answer remembered from an earlier frame would give a wrong count in one of these steps. A
    // styled type 3 gives 3 labels, one for each round.
    const Case cases[] = {
        {&withoutType3, 5.0f, 0}, {&withType3, 5.0f, 3},   {&withoutType3, 5.0f, 0},
        {&withType3, 4.0f, 3},    {&withoutType3, 4.0f, 0}, {&withType3, 5.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // Has to precede frame(), which passes the style member on to the painter.
        style = *c.style;
        frame(painterViewAt(c.zoom, 90));
        int32_t type3 = 0;
        // Asking repeatedly within a frame covers both the first lookup of a type and later ones,
        // and mixing in type 2 makes sure that one type's answer is not used for the other.
        for (int round = 0; round < 3; ++round) {
            for (const uint16_t type : {uint16_t(2), uint16_t(3)}) {
                const int32_t before = RenderStatistics::lineLabels;
                painter.addLine(type, 0, line, 3, bounds, 0, LabelCodes{}, u"Main Street", nullptr, 0, nullptr);
                const int32_t added = RenderStatistics::lineLabels - before;
                if (type == 2)
                    EXPECT_EQ(added, 1);
                else
                    type3 += added;
            }
        }
        EXPECT_EQ(type3, c.type3Labels);
        painter.endFrame();
    }
}

TEST_F(MapPainterTest, TiltedQuadHidesTheCornersOfItsBoundingRectangle)
{
    frame(painterViewAt(3.0f, 40));
    const gfx::Rect& bounds = painter.visibleRect();
    const gfx::Point* quad = painter.screenQuad();
    EXPECT_TRUE(isPolygonClockwise(quad, 4));
    // The four corners of the upright rectangle around the quad. A tilted view sees a wider strip
    // at one end than at the other, so two of these corners lie on the quad and two fall outside
    // it.
    const gfx::Point corners[4] = {
        {bounds.minX, bounds.minY}, {bounds.maxX, bounds.minY}, {bounds.maxX, bounds.maxY}, {bounds.minX, bounds.maxY}};
    int outside = 0;
    for (const gfx::Point& c : corners) {
        if (isPointInConvexPolygon(quad, 4, c))
            continue;
        ++outside;
        // A small rectangle in that corner meets the bounding rectangle but not the quad.
        int32_t dx = c.x == bounds.minX ? 1 : -1;
        // The step points into the bounding rectangle: +1 from a minimum edge and -1 from a
        // maximum edge. The min and max below then put the sides in order, so a corner at maxX
        // gives a rectangle from maxX - 1 to maxX.
        int32_t dy = c.y == bounds.minY ? 1 : -1;
        gfx::Rect corner{std::min(c.x, c.x + dx), std::min(c.y, c.y + dy), std::max(c.x, c.x + dx),
                         std::max(c.y, c.y + dy)};
        EXPECT_TRUE(gfx::Rect::intersectsInclusive(bounds, corner));
        EXPECT_FALSE(painter.isRectVisible(corner));
        EXPECT_FALSE(painter.isPointVisible(c));
    }
    EXPECT_EQ(outside, 2);
    // The view's centre is in the quad: a rectangle around it is visible without the edge
    // test, and so is the centre.
    gfx::Point centre = painter.viewCenter();
    EXPECT_TRUE(painter.isRectVisible({centre.x - 5, centre.y - 5, centre.x + 5, centre.y + 5}));
    EXPECT_TRUE(painter.isPointVisible(centre));
    // Lies 10 units beyond the right edge, so the bounding rectangle alone is enough to reject it.
    EXPECT_FALSE(painter.isRectVisible({bounds.maxX + 10, bounds.minY, bounds.maxX + 20, bounds.maxY}));
}

// Top-down views turned by right angles have an upright quad; the painter's tests of it
// must answer as the general convex tests do, on its edges and corners too.
TEST_F(MapPainterTest, UprightQuadTestsAnswerAsTheGeneralTests)
{
    // The rotation of 30 gives a quad that is not upright, so the general path is compared as well
    // as the right-angle ones.
    for (int32_t rotation : {0, 90, 180, 270, 30}) {
        MapView view = painterViewAt(3.0f, 90);
        view.setRotation(rotation);
        frame(view);
        const gfx::Rect& bounds = painter.visibleRect();
        const gfx::Point* quad = painter.screenQuad();
        // Candidate coordinates: each corner shifted by -2 to 2, plus the view's centre. That
        // makes 21 values per axis and 441 points per rotation, gathered around the edges where an
        // off-by-one would show.
        std::vector<int32_t> xs, ys;
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t d : {-2, -1, 0, 1, 2}) {
                xs.push_back(quad[i].x + d);
                ys.push_back(quad[i].y + d);
            }
        }
        xs.push_back(painter.viewCenter().x);
        ys.push_back(painter.viewCenter().y);
        for (int32_t x : xs) {
            for (int32_t y : ys) {
                const gfx::Point p{x, y};
                // The reference answer is worked out without the painter's shortcut: the point
                // must pass the view's bounds test and lie in the convex quad.
                const bool pointExpected = view.isPointVisible(bounds, p) && isPointInConvexPolygon(quad, 4, p);
                EXPECT_EQ(painter.isPointVisible(p), pointExpected) << rotation << " " << x << "," << y;
                // Small rectangles on each side of the point (touching an edge from outside
                // when the point is on it), a point, and long ones either way round.
                for (const gfx::Rect& r : {gfx::Rect{x - 2, y - 2, x, y}, gfx::Rect{x, y, x + 2, y + 2},
                                           gfx::Rect{x - 2, y, x, y + 2}, gfx::Rect{x, y - 2, x + 2, y},
                                           gfx::Rect{x, y, x, y}, gfx::Rect{x, y, xs[0], ys[0]},
                                           gfx::Rect{xs[3], ys[7], x, y}}) {
                    // The reference for rectangles: the bounds must meet, edges included, and then
                    // either the rectangle's centre is in the quad or the quad's outline touches
                    // the rectangle. The centre test is needed for a rectangle wholly inside the
                    // quad.
                    const bool expected = gfx::Rect::intersectsInclusive(bounds, r) &&
                        (isPointInConvexPolygon(quad, 4, {r.centerX(), r.centerY()}) ||
                         convexPolygonTouchesRect(quad, 4, r));
                    EXPECT_EQ(painter.isRectVisible(r), expected)
                        << rotation << " " << r.minX << "," << r.minY << " " << r.maxX << "," << r.maxY;
                }
            }
        }
        painter.endFrame();
    }
}

TEST_F(MapPainterTest, MeridianSplitTestsOnlyItsTwoParts)
{
    // Set before the frame opens, so the frame takes its visible area from the two parts instead
    // of the view. The visible rectangle spans both, from -2000 to 2000, including the gap between
    // them.
    painter.setMeridianSplit({1000, -50, 2000, 50}, {-2000, -50, -1000, 50});
    frame(painterViewAt(3.0f, 90));
    EXPECT_EQ(painter.visibleRect(), (gfx::Rect{-2000, -50, 2000, 50}));
    struct Case {
        gfx::Point point;
        bool visible;
    };
    // Edges belong to a part, so y = 50 is still visible, while x = 2001 is one unit too far. The
    // points at 0 and -999 lie within the spanning rectangle but in the gap, and must be hidden.
    const Case cases[] = {{{1500, 0}, true}, {{-1500, 50}, true}, {{0, 0}, false}, {{2001, 0}, false},
                          {{-999, 0}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(painter.isPointVisible(c.point), c.visible) << c.point.x;
    // This rectangle fits wholly in the gap. The next one reaches x = -1000, the edge of the
    // western part, and that single shared column makes it visible.
    EXPECT_FALSE(painter.isRectVisible({-900, -10, 900, 10}));
    EXPECT_TRUE(painter.isRectVisible({-1000, -10, 900, 10}));
    painter.clearMeridianSplit();
    painter.endFrame();
    // A new frame after clearing goes back to the view's own visible area.
    frame(painterViewAt(3.0f, 90));
    EXPECT_TRUE(painter.isPointVisible(painter.viewCenter()));
}

TEST_F(MapPainterTest, AdaptiveDetailFollowsTheSmoothedFrameTime)
{
    struct Step {
        uint32_t ms;
        uint32_t smoothed;
        int32_t level;
    };
    // The first time is taken as it is; later ones fit (3 * old + 2 * new) / 5, rounded down: 400
    // and 500 give 2200 / 5 = 440, then 2320 / 5 = 464. The level falls to 0 at 464 but does not
    // return to 1 at 402; it waits until 95. This gap keeps the level from flickering when frame
    // times hover around one limit.
    const Step steps[] = {
        {400, 400, 1}, {400, 400, 1}, {500, 440, 1}, {500, 464, 0}, {900, 638, 0},
        {50, 402, 0},  {50, 261, 0},  {50, 176, 0},  {50, 125, 0},  {50, 95, 1},
        {50, 77, 2},   {50, 66, 2},
    };
    for (const Step& step : steps) {
        painter.updateDetail(step.ms);
        EXPECT_EQ(painter.detail.smoothedMs, step.smoothed) << step.ms;
        EXPECT_EQ(painter.detail.level, step.level) << step.ms;
    }
    // With adaptive detail off the painter reports full detail. Switching it on again does not
    // reset the level, so the 1 written in between takes effect at once.
    painter.setAdaptiveDetail(false);
    EXPECT_TRUE(painter.isFullDetail());
    painter.detail.level = 1;
    painter.setAdaptiveDetail(true);
    EXPECT_FALSE(painter.isFullDetail());
}

TEST_F(MapPainterTest, LineTypesHiddenByViewRoadsAndDetail)
{
    frame(painterViewAt(5.0f, 90));
    EXPECT_FALSE(painter.isLineTypeHidden(35));
    painter.endFrame();
    frame(painterViewAt(5.0f, 40));
    // Types 32 to 37 are hidden in a tilted view; 31 and 38 below check both ends of that range.
    for (int32_t type : {32, 35, 37})
        EXPECT_TRUE(painter.isLineTypeHidden(type)) << type;
    EXPECT_FALSE(painter.isLineTypeHidden(31));
    EXPECT_FALSE(painter.isLineTypeHidden(38));
    painter.hideRoads = 1;
    for (int32_t type : {0, 7, 12, 22, 26, 27, 66, 67, 72, 73})
        EXPECT_TRUE(painter.isLineTypeHidden(type)) << type;
    painter.hideRoads = 0;
    // The types that are dropped at detail level 0, on top of those the tilt already hides.
    const int32_t lowDetail[] = {6, 7, 10, 22, 26, 27, 28, 29, 61, 62, 63, 64, 65, 66, 69, 70, 72};
    // The level has no effect yet because adaptive detail is still off, so the loop expects just
    // the tilt range to be hidden. The same level starts to count when it is switched on below.
    painter.detail.level = 0;
    for (int32_t type = -3; type < 400; ++type)
        EXPECT_EQ(painter.isLineTypeHidden(type), type >= 32 && type <= 37) << type;
    painter.setAdaptiveDetail(true);
    for (int32_t type : lowDetail)
        EXPECT_TRUE(painter.isLineTypeHidden(type)) << type;
    // Neighbours of the listed types, together with -1 and 65535, which check that values outside
    // the usual type range are answered as not hidden.
    for (int32_t type : {0, 1, 5, 8, 30, 60, 67, 68, 71, 73, -1, 65535})
        EXPECT_FALSE(painter.isLineTypeHidden(type)) << type;
    painter.detail.level = 1;
    EXPECT_FALSE(painter.isLineTypeHidden(6));
}

TEST_F(MapPainterTest, FrameTimeRunsFromBeginToEndOfItsOwnFrame)
{
    MapPainter other(portraitScreen, nullptr, nullptr);
    EXPECT_FALSE(painter.isFrameActive());
    EXPECT_EQ(painter.msSinceFrameStart(), 0u);
    frame(painterViewAt(5.0f, 90));
    EXPECT_TRUE(painter.isFrameActive());
    // Another painter's frame is its own: none runs there.
    EXPECT_FALSE(other.isFrameActive());
    EXPECT_EQ(&painter.pointPools(), &pools);
    // Moves the clock forward instead of waiting. Real time may also pass between the calls, so
    // the elapsed time is checked as at least 5000.
    os::setTickCountOffset(5000);
    EXPECT_GE(painter.msSinceFrameStart(), 5000u);
    EXPECT_EQ(other.msSinceFrameStart(), 0u);
    // Put back before the test ends so that the shifted clock does not carry over into later
    // tests.
    os::setTickCountOffset(0);
    painter.endFrame();
    EXPECT_FALSE(painter.isFrameActive());
    EXPECT_EQ(painter.msSinceFrameStart(), 0u);
}

TEST_F(MapPainterTest, PoiFilterIsOwnedAndKeptWhenHandedOverAgain)
{
    // Declared outside the inner block because the painter's destruction at the end of that block
    // still writes to it.
    int deaths = 0;
    {
        MapPainter own(portraitScreen, nullptr, new RecordingFilter(&deaths));
        EXPECT_FALSE(own.showsPoiType(13));
        EXPECT_TRUE(own.showsPoiType(14));
        EXPECT_FALSE(own.isPointTypeShown(13));
        PoiDisplayFilter* second = new RecordingFilter(&deaths);
        // The painter takes ownership and deletes the filter it replaces, which brings the count
        // to 1.
        own.setPoiFilter(second);
        EXPECT_EQ(deaths, 1);
        // Handing over the filter already in place must not delete it. Otherwise the painter would
        // keep a dangling pointer, and the query below would use it.
        own.setPoiFilter(second);
        EXPECT_EQ(deaths, 1);
        EXPECT_FALSE(own.showsPoiType(13));
    }
    // One death came from the replacement and the second from the painter's own destruction.
    EXPECT_EQ(deaths, 2);
    // Without a filter every type and label is shown.
    EXPECT_TRUE(painter.showsPoiType(13));
    EXPECT_TRUE(painter.showsPoiLabel(13));
}

// A table backed by a plain vector. It returns a reference to its member, so the catalogue has to
// outlive anyone who uses that reference.
class Catalogue : public PoiDisplayTable {
public:
    const os::Vector<PoiDisplayEntry>& displayEntries() const override { return entries; }
    os::Vector<PoiDisplayEntry> entries;
};

TEST(PoiDisplayFilterTest, CatalogueRanges)
{
    Catalogue catalogue;
    // After the type comes an on/off flag, then the lowest and highest level for the icon and the
    // same pair for the label, both ends included. This entry shows its icon on levels 0 to 5 and
    // its label on 0 to 3, so level 4 has the icon alone.
    catalogue.entries.push_back({0x2A00, 1, 0, 5, 0, 3});
    catalogue.entries.push_back({0x2B00, 0, 0, 28, 0, 28});
    catalogue.entries.push_back({0x2C00, 1, 4, 8, 6, 6});
    CataloguePoiFilter filter(catalogue);
    struct Case {
        uint16_t type;
        int32_t level;
        bool icon, label;
    };
    // Type 0x2B00 is switched off, so its wide ranges do not matter. Type 0x2D00 is not in the
    // table and is shown. A level of -1 lies below a range that starts at 0 and hides both icon
    // and label.
    const Case cases[] = {{0x2A00, 0, true, true},  {0x2A00, 4, true, false}, {0x2A00, 6, false, false},
                          {0x2B00, 3, false, false}, {0x2C00, 3, false, false}, {0x2C00, 6, true, true},
                          {0x2C00, 8, true, false},  {0x2D00, 27, true, true},  {0x2A00, -1, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(filter.showsType(c.type, c.level), c.icon) << c.type << " " << c.level;
        EXPECT_EQ(filter.showsLabel(c.type, c.level), c.label) << c.type << " " << c.level;
    }
}

TEST(MapPainterLabelTest, CellsFollowFontOneAndTheMask)
{
    StyleSource fontless;
    os::RefPtr<SkinStyle> noFonts = painterStyle(fontless);
    StyleSource withFonts;
    // Real font files are needed for a line height large enough to give cells of more than one
    // pixel, which the assertion further down requires.
    withFonts.files["Font.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    withFonts.files["FontBD.ttf"] = readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    os::RefPtr<SkinStyle> fonts = painterStyle(withFonts);
    ASSERT_TRUE(noFonts && fonts);
    MapPainter painter(portraitScreen, nullptr, nullptr);
    MapView view = painterViewAt(5.0f, 90);

    PointPools pools;
    FrameContext first(pools, nullptr);
    // No canvas is given: the label grid is sized from the screen record and the font, and these
    // checks draw nothing.
    painter.beginFrame(first, nullptr, view, noFonts, portraitScreen);
    painter.prepare();
    EXPECT_EQ(painter.attachLabelPlacer(), (gfx::Rect{0, 0, 480, 800}));
    // Fonts that measure 0: a line height below 2 counts as 2, cells of 1 pixel.
    EXPECT_EQ(painter.labelPlacer->cellWidth, 1u);
    // One column more than fits exactly: 480 / 1 + 1 = 481.
    EXPECT_EQ(painter.labelPlacer->cols, 481u);
    painter.endFrame();

    FrameContext second(pools, nullptr);
    painter.beginFrame(second, nullptr, view, fonts, portraitScreen);
    painter.prepare();
    painter.attachLabelPlacer();
    // A grid cell is half the line height of font 1, so the expected cell size is derived from the
    // font instead of being written as a fixed number.
    int32_t cell = fonts->font(1)->lineHeight() / 2;
    ASSERT_GT(cell, 1);
    EXPECT_EQ(painter.labelPlacer->cellWidth, uint32_t(cell));
    os::Bitmap mask(os::format32, os::BitmapSize{480, 800});
    // Black is passed below as the colour that means uncovered. The white band is exactly one cell
    // high, so it blocks the first row of cells and leaves the second free.
    mask.fillRect(gfx::Rect{0, 0, 480, 800}, 0xFF000000);
    mask.fillRect(gfx::Rect{0, 0, 480, cell}, 0xFFFFFFFF);
    os::Canvas fullSize(mask);
    painter.blockLabelsUnderBitmap(fullSize, 0xFF000000, 1, 1);
    EXPECT_EQ(painter.labelPlacer->cellState(3, 0), render::cellword::blocked);
    EXPECT_EQ(painter.labelPlacer->cellState(3, 1), render::cellword::free);
    // The same mask passed to the opposite call frees the cells again, which leaves the grid empty
    // for the next check.
    painter.freeLabelsUnderBitmap(fullSize, 0xFF000000, 1, 1);
    EXPECT_EQ(painter.labelPlacer->cellState(3, 0), render::cellword::free);
    // A coverage raster of one pixel per 32 screen pixels, sampled one pixel in: its pixel
    // (1, 1) covers the cells of the top-left 32 x 32 pixels.
    os::Bitmap coarse(os::format32, os::BitmapSize{15, 25});
    coarse.fillRect(gfx::Rect{0, 0, 15, 25}, 0xFF000000);
    coarse.fillRect(gfx::Rect{1, 1, 2, 2}, 0xFFFFFFFF);
    os::Canvas raster(coarse);
    painter.blockLabelsUnderBitmap(raster, 0xFF000000, 32, 1);
    EXPECT_EQ(painter.labelPlacer->cellState(0, 0), render::cellword::blocked);
    // Rounding 32 / cell up gives the first column that starts at or beyond x = 32. With cells of
    // 9 pixels that is 40 / 9 = 4, starting at x = 36.
    EXPECT_EQ(painter.labelPlacer->cellState((32 + cell - 1) / cell, 0), render::cellword::free);
    painter.freeLabelsUnderBitmap(raster, 0xFF000000, 32, 1);
    painter.addTextLabel(10, 20, u"Track", 1);
    ASSERT_EQ(painter.labelCount(), 1u);
    EXPECT_EQ(painter.labelAt(0)->kind, render::textLabel);
    // An index past the last label gives null instead of reading beyond the list.
    EXPECT_EQ(painter.labelAt(1), nullptr);
    gfx::Rect selected;
    EXPECT_FALSE(painter.selectedLabelRect(selected));
    painter.placeLabels();
    painter.endFrame();
    painter.resetLabels();
    EXPECT_EQ(painter.labelCount(), 0u);

    // A screen record of any size gets a bounded grid.
    const ScreenRecord huge{INT32_MAX, INT32_MAX, 0};
    // With cells of one pixel this screen would need about 2 to the power of 62 cells, so the grid
    // size has to be limited.
    FrameContext third(pools, nullptr);
    painter.beginFrame(third, nullptr, view, noFonts, huge);
    painter.resetLabels();
    painter.attachLabelPlacer();
    // The product is formed in 64 bits, since a 32-bit multiplication could wrap and make an
    // oversized grid look small.
    EXPECT_LE(uint64_t(painter.labelPlacer->cols) * painter.labelPlacer->rows, uint64_t(1) << 26);
    bool free = false;
    EXPECT_FALSE(painter.labelPlacer->tryOccupy(1, 0, 10, 10, 5, 5, 0, true, free));
    painter.endFrame();
}

// Tilt 90 and 10 at every level: the visible area and the tests stay defined.
TEST_F(MapPainterTest, BucketedLinesDrawAsEachLineDrawnAloneAndLeaveTheMaskOff)
{
    ASSERT_TRUE(style);
    // Zigzags whose chords are all level (so the bucket keeps their order) and which cross
    // one another: where a later line crosses an earlier one the mask decides the pixels.
    // At the town's zoom the lines are drawn at once, not filed in the height levels.
    const MapView view = painterViewAt(10.0f, 90);
    // Starts from screen pixels and converts them back to map coordinates through the view, so
    // that the lines land at known places on the canvas. The first and last points share the same
    // y.
    auto zigzag = [&](int32_t y0, int32_t y1) {
        std::vector<gfx::Point> points;
        for (const gfx::Point& pixel : {gfx::Point{40, y0}, gfx::Point{240, y1}, gfx::Point{440, y0}}) {
            gfx::Point mapPoint;
            view.screenToMap(pixel.x, pixel.y, mapPoint);
            points.push_back(mapPoint);
        }
        return points;
    };
    // The first two lines meet halfway along each leg: 300 + 100 = 500 - 100 = 400, at x = 140 and
    // x = 340. The other two pass through the same places, so drawing order matters there.
    const std::vector<std::vector<gfx::Point>> lines = {zigzag(300, 500), zigzag(500, 300), zigzag(350, 450),
                                                        zigzag(450, 350)};
    // Creates a new line in the pools on each call, so both frames draw from equal but separate
    // objects. Type 2 is the one with a line style.
    auto makeLine = [&](const std::vector<gfx::Point>& points) {
        os::RefPtr<StyledPolyline> line(new (pools) StyledPolyline);
        line->objectType = 2;
        EXPECT_TRUE(line->appendPlanePoints(pools, points.data(), uint32_t(points.size())));
        return line;
    };

    frame(view);
    canvas.fill(0xFFFFFFFF);
    for (const std::vector<gfx::Point>& points : lines)
        painter.fileLine(makeLine(points));
    // All four lines must still be waiting in the bucket; if they had been drawn on filing, the
    // comparison would not test the bucket.
    ASSERT_EQ(painter.bucketSize(0), lines.size());
    painter.drawBuckets();
    EXPECT_EQ(canvas.fillMode(), 0u);
    // Copied because the second frame draws over the same canvas.
    const std::vector<uint32_t> bucketed(canvas.pixels(), canvas.pixels() + 480 * 800);
    painter.endFrame();

    frame(view);
    canvas.fill(0xFFFFFFFF);
    // The same order as in the first frame, as the lines overlap and another order could change
    // the pixels at the crossings.
    for (const std::vector<gfx::Point>& points : lines) {
        os::RefPtr<StyledPolyline> line = makeLine(points);
        painter.drawLine(*line);
        EXPECT_EQ(canvas.fillMode(), 0u);
    }
    const std::vector<uint32_t> alone(canvas.pixels(), canvas.pixels() + 480 * 800);
    painter.endFrame();
    // Guards the comparison below: two blank canvases would also be equal.
    EXPECT_NE(std::count(bucketed.begin(), bucketed.end(), 0xFFFFFFFFu), 480 * 800);
    EXPECT_TRUE(bucketed == alone);
}

TEST_F(MapPainterTest, EveryLevelAndExtremeTilts)
{
    // Includes tilts far outside the normal range, such as -20 and 200. With 29 levels each this
    // opens and closes 145 frames.
    for (int32_t tilt : {90, 10, 0, -20, 200}) {
        for (int32_t level = 0; level <= 28; ++level) {
            frame(painterViewAt(float(level), tilt));
            gfx::Point centre = painter.viewCenter();
            // The answers of these three calls are not checked; they have to complete for extreme
            // views too. The last rectangle has a width of 4294967295, more than a 32-bit signed
            // integer holds.
            painter.isPointVisible(centre);
            painter.isRectVisible(painter.visibleRect());
            painter.isRectVisible({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
            EXPECT_GE(painter.pointBufferSize(), 256u);
            painter.endFrame();
        }
    }
}

}  // namespace

// What the atlas asks of the view when it moves a view that shows no map: the ladder value
// of a level, and the level at which a rectangle fits the screen around a point.
TEST_F(MapPainterTest, TheViewAnswersTheLadderValueOfALevelAndTheLevelThatFitsARectangle)
{
    frame(painterViewAt(10.0f, 90));
    // Goes through the global interface, which is how code outside the render namespace reaches
    // the view.
    const ::MapPainterView& view = *static_cast<::MapPainter&>(painter).view();
    // Each ladder value leads to a level that has it; values off the ladder do not come back.
    for (uint32_t level = 0; level <= 28; ++level)
        EXPECT_EQ(view.scaleOfLevel(view.levelForScale(view.scaleOfLevel(level))), view.scaleOfLevel(level)) << level;
    EXPECT_EQ(view.scaleOfLevel(4), 26u);
    // levelForScale still returns some level for a value that is not on the ladder, so a caller
    // recognises such a value by the round trip not giving it back.
    for (uint32_t off : {0u, 10u, 30u, 255u})
        EXPECT_NE(view.scaleOfLevel(view.levelForScale(off)), off) << off;
    // Rectangles of many sizes, away from the view's centre: at the answered level the four
    // corners lie on the screen around the point; one level finer they do not.
    const gfx::Point centre{68659824, 286963468};
    for (int32_t half : {2000, 20000, 80000, 400000, 3000000}) {
        SCOPED_TRACE(half);
        // The height is two thirds of the width: a half width of 2000 gives a half height of 1333.
        const gfx::Rect rect{centre.x - half, centre.y - half * 2 / 3, centre.x + half, centre.y + half * 2 / 3};
        const uint32_t level = view.levelToFit(rect, centre);
        // Checks a level independently of levelToFit by placing a top-down view at the point and
        // projecting the rectangle's corners. Pixels exactly on the screen's edge, such as x =
        // 480, count as fitting.
        auto fits = [&](uint32_t at) {
            MapView probe = painterViewAt(float(at), 90);
            probe.setCenter(MapViewListener::none(), centre);
            for (const gfx::Point corner : {gfx::Point{rect.minX, rect.minY}, gfx::Point{rect.maxX, rect.maxY},
                                            gfx::Point{rect.minX, rect.maxY}, gfx::Point{rect.maxX, rect.minY}}) {
                const gfx::Point pixel = probe.mapToScreen(corner);
                if (pixel.x < 0 || pixel.x > 480 || pixel.y < 0 || pixel.y > 800)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(fits(level)) << level;
        // Lower levels are finer, so level - 1 is the next closer view and must be too close. At
        // level 0 there is no finer one to try, and the subtraction would wrap around.
        if (level > 0) {
            EXPECT_FALSE(fits(level - 1)) << level;
        }
    }
}
