/*
 * Draws small artificial scenes through MapPainter and checks the pixels, the layer a line is
 * filed in and the corners of the patches that close junctions. Each scene test begins a frame,
 * adds lines in map units, calls drawMap and then drawQueuedObjects; tests that look at filed
 * pieces or patches do so between these last two calls. Points live in shared pools that lines and
 * patches refer to by index, so the pools are cleared only after drawing. Further tests drive the
 * direction arrows, the line style helpers and LevelBuckets directly, without a painter.
 */
#include "gfx/Canvas.h"
#include "map/StyledPolyline.h"
#include "render/LevelBuckets.h"
#include "render/painter/DirectionArrows.h"
#include "render/painter/LineStyle.h"
#include "render/painter/MapPainter.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The size matches the fixture's canvas and the screen of the view, so a projected point can be
// used directly as a pixel position.
const render::ScreenRecord sceneScreen{480, 800, 0};
// Scene colours carry no alpha because the pixel readers mask the top byte off before comparing.
constexpr uint32_t sceneGround = 0x40C040;
constexpr uint32_t minorRed = 0xFF0000;
constexpr uint32_t majorBlue = 0x0000FF;
constexpr uint32_t brown = 0xC08040;

// Type 2 roads: class 1 blue, class 5 red, class 7 brown; type 3 class 5 blue; area type 9
// the ground.
const std::string sceneSections = "polygons\n"
                                  "9 9 -1 40C040 000000 000000 000000 FFFFFF\n"
                                  "polylines\n"
                                  "2 2 1 1 solid 8 0000FF 0 000000 none\n"
                                  "2 2 5 5 solid 8 FF0000 0 000000 none\n"
                                  "3 3 5 5 solid 8 0000FF 0 000000 none\n"
                                  "2 2 7 7 solid 8 C08040 0 000000 none\n"
                                  "2 2 9 9 solid 2 C08040 0 000000 none\n"
                                  "110 11F 0 0 solid 8 00FF00 0 000000 none\n"
                                  "points\n1 1 -1 -1 -1 -1 -1 -1 true true none\n";

// Parses the sections above behind a header line. The reader works on raw pointers into text, so
// text has to stay alive until parse is done. A failed parse gives an empty pointer, which the
// tests catch with ASSERT_TRUE(style).
os::RefPtr<SkinStyle> sceneStyle(StyleSource& source)
{
    std::string text = "Kestrun Skin Version 1.8\n" + sceneSections;
    SkinStyleReader reader(text.data(), text.data() + text.size());
    SkinStyle* style = SkinStyle::parse(reader, source);
    // held takes the style before the reference that came from parse is given up. In the reverse
    // order the release could destroy the object while it is still needed.
    os::RefPtr<SkinStyle> held(style);
    if (style)
        style->release();
    return held;
}

// Gives the view shared by the scenes. A tilt of 90 looks straight down, so height does not move a
// point on the screen; at 40 a raised point appears away from the ground below it.
MapView sceneView(int32_t tilt)
{
    MapView view;
    view.setScreenSize(portrait, true);
    view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
    view.setTilt(portrait, tilt);
    return view;
}

// A map line of type 2 through map points with heights.
os::RefPtr<StyledPolyline> roadLine(PointPools& pools, uint8_t roadClass, const std::vector<gfx::MapPoint>& points,
                                    uint8_t flags = 0)
{
    os::RefPtr<StyledPolyline> line(new StyledPolyline);
    line->objectType = 2;
    line->roadClass = roadClass;
    line->flags = flags;
    // The points go into the shared pools and out points at the space reserved there, so it is
    // filled at once, before anything else is added. After pools.clear() the line must not be
    // drawn any more.
    gfx::MapPoint* out = line->appendMapPoints(pools, uint32_t(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        out[i] = {points[i].x, points[i].y, points[i].z};
    return line;
}

// Holds everything a scene needs, with the tilt as test parameter. A test can run several scenes
// in turn: each begin wipes the canvas and opens a new frame on the same painter.
class SceneTest : public ::testing::TestWithParam<int32_t> {
protected:
    void begin(int32_t tilt)
    {
        view = sceneView(tilt);
        canvas.fill(sceneGround);
        // The old frame context is gone before the new one is built on the same pools. The painter
        // is then bound to the new one by beginFrame, which has to come before prepare.
        frame.reset();
        frame.emplace(pools, nullptr);
        painter.beginFrame(*frame, &canvas, view, style, sceneScreen);
        painter.prepare();
        // Map units per pixel in the painter's own view. The tests write their lengths as
        // multiples of it, so 120 * unit is about 120 pixels whatever the zoom.
        unit = painter.mapView().pixelsToMapUnits(1);
    }
    // For tests that only look at the final pixels. Those that inspect the filed pieces make the
    // two calls themselves and do their checks in between.
    void finish()
    {
        painter.drawMap();
        painter.drawQueuedObjects();
    }
    // Projects with the height included, so in a tilted view {0, 0, 0} and {0, 0, 512} are
    // different pixels: the ground and the bridge above it.
    uint32_t pixelAt(const gfx::MapPoint& p) const
    {
        gfx::Point s;
        painter.mapView().mapToScreen3D(p.x, p.y, p.z, s);
        return pixel(s.x, s.y);
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // A point off the canvas yields a value with the top byte set, which no masked 24-bit
        // colour equals, so a wrong projection fails the comparison instead of reading outside the
        // rows.
        if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height())
            return 0xFFFFFFFF;
        return canvas.row(y)[x] & 0xFFFFFF;
    }
    uint32_t countColour(uint32_t colour) const
    {
        uint32_t n = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                n += (canvas.row(y)[x] & 0xFFFFFF) == colour;
        return n;
    }

    // The order of these members matters. style is built from source and so must follow it.
    // Destruction runs backwards: the painter goes before the frame, and the frame before the
    // pools it was built on.
    StyleSource source;
    os::RefPtr<SkinStyle> style = sceneStyle(source);
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    std::optional<render::FrameContext> frame;
    render::MapPainter painter{sceneScreen, nullptr, nullptr};
    MapView view;
    int32_t unit = 1;
};

TEST_P(SceneTest, MajorRoadLiesOverMinorWhateverTheOrderOfArrival)
{
    ASSERT_TRUE(style);
    for (bool majorFirst : {true, false}) {
        begin(GetParam());
        const int32_t l = 120 * unit;
        os::RefPtr<StyledPolyline> minor = roadLine(pools, 5, {{-l, 0, 0}, {l, 0, 0}});
        os::RefPtr<StyledPolyline> major = roadLine(pools, 1, {{0, -l, 0}, {0, l, 0}});
        if (majorFirst) {
            painter.addLineObject(major, {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
            painter.addLineObject(minor, {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
        } else {
            painter.addLineObject(minor, {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
            painter.addLineObject(major, {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
        }
        // Class 1 goes to the last bucket, class 5 before it.
        EXPECT_EQ(painter.bucketSize(13), 1u);
        EXPECT_EQ(painter.bucketSize(9), 1u);
        finish();
        // The roads are 8 pixels wide and the other two samples lie 60 pixels from the crossing,
        // so each of them sees one road only. The crossing itself shows which road was drawn last.
        EXPECT_EQ(pixelAt({0, 0, 0}), majorBlue) << "major first " << majorFirst;
        EXPECT_EQ(pixelAt({-l / 2, 0, 0}), minorRed);
        EXPECT_EQ(pixelAt({0, l / 2, 0}), majorBlue);
        pools.clear();
    }
}

TEST_P(SceneTest, LinesOfOneBucketCrossInTheOrderOfTheirChordsWhateverTheOrderOfArrival)
{
    // Three class 5 roads through the centre: horizontal and vertical (red, type 2) and
    // diagonal (blue, type 3). A bucket draws chords going right first, vertical ones next
    // and those climbing towards +x and +y last: the diagonal lies on top. A road of
    // another bucket comes in between, so that the bucket's lines are not filed in a row.
    ASSERT_TRUE(style);
    for (uint32_t diagonalAt = 0; diagonalAt < 3; ++diagonalAt) {
        begin(GetParam());
        const int32_t l = 120 * unit;
        std::vector<os::RefPtr<StyledPolyline>> lines = {roadLine(pools, 5, {{-l, 0, 0}, {l, 0, 0}}),
                                                          roadLine(pools, 5, {{0, -l, 0}, {0, l, 0}})};
        os::RefPtr<StyledPolyline> diagonal = roadLine(pools, 5, {{-l, -l, 0}, {l, l, 0}});
        diagonal->objectType = 3;
        // Puts the diagonal first, second and third in turn, so the result cannot depend on when
        // it arrived.
        lines.insert(lines.begin() + diagonalAt, diagonal);
        for (size_t i = 0; i < lines.size(); ++i) {
            painter.addLineObject(lines[i], {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
            // The brown road runs from (-l, l) to (l, l / 2) and passes x = 0 at three quarters of
            // l, clear of the three sampled points. The bucket size of 3 below shows that it was
            // filed elsewhere.
            if (i == 0)
                painter.addLineObject(roadLine(pools, 7, {{-l, l, 0}, {l, l / 2, 0}}), {}, LabelCodes{}, nullptr,
                                      nullptr, 0, nullptr);
        }
        EXPECT_EQ(painter.bucketSize(9), 3u);
        finish();
        EXPECT_EQ(pixelAt({0, 0, 0}), majorBlue) << "diagonal at " << diagonalAt;
        EXPECT_EQ(pixelAt({-l / 2, 0, 0}), minorRed);
        EXPECT_EQ(pixelAt({0, -l / 2, 0}), minorRed);
        pools.clear();
    }
}

// Runs each TEST_P of the fixture twice, once from straight above and once tilted, since the
// drawing order must hold in both views.
INSTANTIATE_TEST_SUITE_P(FlatAndTilted, SceneTest, ::testing::Values(90, 40));

// For tests written with TEST_F. They have no parameter, so they must pass a tilt to begin
// themselves and not call GetParam.
class TiltedSceneTest : public SceneTest {};

TEST_F(TiltedSceneTest, BridgeHalvesTheGroundUnderIt)
{
    ASSERT_TRUE(style);
    begin(40);
    const int32_t l = 100 * unit;
    painter.addLineObject(roadLine(pools, 7, {{-l, 0, 512}, {l, 0, 512}}), {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
    painter.drawMap();
    // The bridge is filed whole at height 512: layer 6.
    ASSERT_EQ(painter.lineLevels->buckets[6].size(), 1u);
    painter.drawQueuedObjects();
    // The mask removes the bit that each channel shifts into the one below it. Here 0x40C040
    // becomes 0x206020.
    const uint32_t shadow = (sceneGround >> 1) & 0x7F7F7F;
    // The ground under the bridge is halved; the bridge itself stands above it.
    EXPECT_EQ(pixelAt({0, 0, 0}), shadow);
    EXPECT_EQ(pixelAt({0, 0, 512}), brown);
    EXPECT_GT(countColour(shadow), 100u);
    // A point 40 pixels away on the ground keeps its full colour, so the darkening is limited to
    // the strip under the bridge.
    EXPECT_EQ(pixelAt({0, 40 * unit, 0}), sceneGround);
    pools.clear();
}

TEST_F(TiltedSceneTest, RoadInLayerTwoIsAboutFifteenPercentDarker)
{
    ASSERT_TRUE(style);
    begin(40);
    const int32_t l = 100 * unit;
    painter.addLineObject(roadLine(pools, 7, {{-l, 0, -512}, {l, 0, -512}}), {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
    finish();
    // Between two tunnel ribs.
    const uint32_t seen = pixelAt({l / 6, 0, -512});
    // shadeColour returns a colour with its alpha set when it shades, so the result is masked to
    // match the 24 bits read from the canvas.
    EXPECT_EQ(seen, render::shadeColour(brown, -2) & 0xFFFFFF);
    // The brightness is the largest channel, which for the brown is red with 0xC0 = 192. A factor
    // of 0.85 gives about 163, and the tolerance of 0.01 allows 162 to 165.
    const uint32_t brightness = std::max({seen >> 16, (seen >> 8) & 0xFF, seen & 0xFF});
    EXPECT_NEAR(double(brightness) / 0xC0, 0.85, 0.01);
    pools.clear();
}

TEST_F(TiltedSceneTest, ThreeRoadsMeetingAtABridgeGetAPatchTwoFlatRoadsNone)
{
    ASSERT_TRUE(style);
    // All roads of a case start at one centre at height z. Three roads at 512 give one patch,
    // while two or three on the ground give none.
    struct Case {
        int32_t z;
        int roads;
        size_t patches;
    };
    // Height 256 lies between two layers: no patch.
    for (const Case& c : {Case{512, 3, 1}, Case{0, 2, 0}, Case{256, 3, 0}, Case{0, 3, 0}}) {
        begin(40);
        const int32_t l = 60 * unit;
        const gfx::MapPoint centre{0, 0, c.z};
        const std::vector<gfx::MapPoint> far = {{-l, 0, c.z}, {l, 0, c.z}, {0, l, c.z}};
        for (int i = 0; i < c.roads; ++i)
            painter.addLineObject(roadLine(pools, 7, {centre, far[size_t(i)]}), {}, LabelCodes{}, nullptr, nullptr, 0,
                                  nullptr);
        painter.drawMap();
        size_t total = 0;
        // Adds up all 13 layers, so a patch filed in a wrong layer is still counted. The check on
        // layer 6 then fixes the place for height 512.
        for (int32_t layer = 0; layer < 13; ++layer)
            total += painter.layerPatches(layer).size();
        EXPECT_EQ(total, c.patches) << c.z << " " << c.roads;
        if (c.patches) {
            EXPECT_EQ(painter.layerPatches(6).size(), c.patches);
        }
        painter.drawQueuedObjects();
        pools.clear();
    }
}

// Where neighbouring roads of a junction cross, the patch's corners of the two meet at the
// crossing of their facing edges: no gap and no overlap with the ribbons.
TEST_F(TiltedSceneTest, JunctionPatchCornersMeetAtTheCrossingsOfNeighbouringEdges)
{
    ASSERT_TRUE(style);
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, gfx::Point>> roads;
        int meeting;
    };
    // Directions in thousandths of a road's length.
    const std::vector<Case> cases = {
        {"Y at 120 degrees", {{7, {1000, 0}}, {7, {-500, 866}}, {7, {-500, -866}}}, 3},
        {"T with a narrow stem", {{1, {1000, 0}}, {1, {-1000, 0}}, {9, {0, 1000}}}, 2},
        {"crossing", {{7, {1000, 0}}, {7, {0, 1000}}, {7, {-1000, 0}}, {7, {0, -1000}}}, 4},
        // The fork gives up the long stretch it shares with the road beside it, so its
        // other corner stands off the road across.
        {"acute fork", {{7, {1000, 0}}, {7, {-1000, 0}}, {7, {866, 500}}}, 1},
    };
    for (const Case& k : cases) {
        begin(40);
        // 64 bits wide so that the products with thousandths below are formed without overflow
        // before the division brings them back to map units.
        const int64_t l = 60 * unit;
        for (const auto& [roadClass, far] : k.roads) {
            const gfx::MapPoint end{int32_t(far.x * l / 1000), int32_t(far.y * l / 1000), 512};
            painter.addLineObject(roadLine(pools, roadClass, {{0, 0, 512}, end}), {}, LabelCodes{}, nullptr, nullptr, 0,
                                  nullptr);
        }
        painter.drawMap();
        ASSERT_EQ(painter.layerPatches(6).size(), 1u) << k.name;
        const StyledPolyline::PointRange& range = *painter.layerPatches(6)[0].range;
        // Each road contributes two corners, so a Y has 6 and a crossing 8. The range only names
        // an index and a count; the points themselves are in pools.map and have to be read before
        // the pools are cleared.
        ASSERT_EQ(range.count, 2 * k.roads.size()) << k.name;
        const gfx::MapPoint* first = &pools.map[uint32_t(range.mapIndex)];
        const std::vector<gfx::MapPoint> corners(first, first + range.count);
        int meeting = 0;
        // Corners are stored road by road in pairs. An odd index is the second corner of one road
        // and the index after it is the first corner of the next; the modulo joins the last road
        // to the first. With 6 corners the pairs are 1-2, 3-4 and 5-0.
        for (size_t i = 1; i < corners.size(); i += 2) {
            const gfx::MapPoint& a = corners[i];
            const gfx::MapPoint& b = corners[(i + 1) % corners.size()];
            meeting += std::abs(a.x - b.x) <= unit && std::abs(a.y - b.y) <= unit;
        }
        // The Y and the crossing meet at every gap. The T has three gaps, but only the two beside
        // the stem count: on the far side the edges of the two wide roads run in one line and have
        // no single crossing.
        EXPECT_EQ(meeting, k.meeting) << k.name;
        painter.drawQueuedObjects();
        pools.clear();
    }
}

// A road whose first segment is shorter than its pull-back gives that segment up when the
// next one runs on the same way, so the corners still meet at the crossings; where the road
// turns away after the short segment it keeps it, and the corners cannot meet.
TEST_F(TiltedSceneTest, JunctionPatchWalksOntoTheNextSegmentOfAShortEnd)
{
    ASSERT_TRUE(style);
    // One road of the Y starts with a segment of one pixel, shorter than the pull-back of about
    // 2.3 pixels, and the case decides where it goes from there.
    struct Case {
        const char* name;
        // The far point of the short road's second segment, in thousandths of a road's length.
        gfx::Point bend;
        int meeting;
    };
    const Case cases[] = {
        {"straight on", {1000, 0}, 3},
        {"slight bend", {1000, 100}, 3},
        {"turning back", {-300, 1000}, 1},
    };
    for (const Case& c : cases) {
        begin(40);
        const int64_t l = 60 * unit;
        auto at = [&](int32_t x, int32_t y) { return gfx::MapPoint{int32_t(x * l / 1000), int32_t(y * l / 1000), 512}; };
        // Half widths of 4 pixels cross at about 2.3 pixels along each road of the Y.
        painter.addLineObject(roadLine(pools, 7, {{0, 0, 512}, {unit, 0, 512}, at(c.bend.x, c.bend.y)}), {}, LabelCodes{},
                              nullptr, nullptr, 0, nullptr);
        painter.addLineObject(roadLine(pools, 7, {{0, 0, 512}, at(-500, 866)}), {}, LabelCodes{}, nullptr, nullptr, 0,
                              nullptr);
        painter.addLineObject(roadLine(pools, 7, {{0, 0, 512}, at(-500, -866)}), {}, LabelCodes{}, nullptr, nullptr, 0,
                              nullptr);
        painter.drawMap();
        ASSERT_EQ(painter.layerPatches(6).size(), 1u) << c.name;
        const StyledPolyline::PointRange& range = *painter.layerPatches(6)[0].range;
        ASSERT_EQ(range.count, 6u) << c.name;
        const gfx::MapPoint* corners = &pools.map[uint32_t(range.mapIndex)];
        int meeting = 0;
        for (uint32_t i = 1; i < range.count; i += 2) {
            const gfx::MapPoint& a = corners[i];
            const gfx::MapPoint& b = corners[(i + 1) % range.count];
            meeting += std::abs(a.x - b.x) <= unit && std::abs(a.y - b.y) <= unit;
        }
        // The Y has three gaps and the short road borders on two of them. When it turns back, the
        // corners beside it no longer meet, which leaves one.
        EXPECT_EQ(meeting, c.meeting) << c.name;
        // Every corner stays near the junction: no pull-back beyond the roads' half widths.
        for (uint32_t i = 0; i < range.count; ++i)
            EXPECT_LE(std::hypot(double(corners[i].x), double(corners[i].y)), 8.0 * unit) << c.name << " " << i;
        painter.drawQueuedObjects();
        pools.clear();
    }
}

// Two route pieces joined at a turn: a quad for a slight turn, a bevel for a middling one, a
// rounded corner for a sharp one, and the quad again when a piece is too short to round.
TEST_F(TiltedSceneTest, RoutePiecesJoinWithACornerShapedByTheTurn)
{
    ASSERT_TRUE(style);
    // turnDegrees is the change of direction at the joint, 0 being straight on. The last case
    // repeats the sharp turn of 120 degrees with a first piece of one pixel, where 10 points fall
    // back to 4.
    struct Case {
        int32_t turnDegrees;
        int32_t firstLengthPixels;
        uint32_t points;
    };
    for (const Case& c : {Case{30, 60, 4}, Case{60, 60, 6}, Case{120, 60, 10}, Case{120, 1, 4}}) {
        begin(40);
        const double turn = c.turnDegrees * 3.14159265358979 / 180;
        const int32_t l = 60 * unit, first = c.firstLengthPixels * unit;
        auto piece = [this](const gfx::MapPoint& a, const gfx::MapPoint& b) {
            os::RefPtr<StyledPolyline> line(new StyledPolyline);
            // 272 is hexadecimal 110, the first type of the style row 110 to 11F, so the pieces
            // find a line style of width 8.
            line->objectType = 272;
            line->range = new StyledPolyline::PointRange(pools);
            // The index is taken before the two points are pushed, so it names the first of them.
            // Nothing else may be added to the pool in between, because the range is one unbroken
            // run of two points.
            line->range->mapIndex = int32_t(pools.map.size());
            line->range->count = 2;
            EXPECT_TRUE(pools.map.push_back(a) && pools.map.push_back(b));
            return line;
        };
        const gfx::MapPoint v{0, 0, 512};
        os::RefPtr<StyledPolyline> in = piece({-first, 0, 512}, v);
        os::RefPtr<StyledPolyline> out =
            piece(v, {int32_t(l * std::cos(turn)), int32_t(l * std::sin(turn)), 512});
        // The flag tells which end of the piece is at the joint: in reaches v with its last point,
        // out leaves v with its first.
        render::LineEnd inEnd(in.get(), true), outEnd(out.get(), false);
        // Called directly, without adding the pieces to the map, so the one patch in layer 6 can
        // only come from this pair.
        painter.drawJunctionPair(inEnd, outEnd);
        const os::Vector<render::LayerItem>& items = painter.layerPatches(6);
        ASSERT_EQ(items.size(), 1u) << c.turnDegrees << " " << c.firstLengthPixels;
        EXPECT_EQ(items[0].range->count, c.points) << c.turnDegrees << " " << c.firstLengthPixels;
        EXPECT_EQ(items[0].outlineSplit, c.points);
        EXPECT_EQ(items[0].range->zAt(0), 512);
        painter.drawMap();
        painter.drawQueuedObjects();
        pools.clear();
    }
}

TEST_F(TiltedSceneTest, RisingLineIsCutAtTheLayerHeights)
{
    ASSERT_TRUE(style);
    // Flat lines lie in even layers, height 0 in 4 and 512 in 6, and climbing ones in the odd
    // layers between. A climb to 1024 is cut at 512 into layers 5 and 7. The climb to 40000 passes
    // 5, 7, 9 and 11 and leaves all the rest in the last layer, 12.
    struct Case {
        int32_t top;
        std::vector<int> layers;
    };
    for (const Case& c : {Case{1024, {5, 7}}, Case{512, {5}}, Case{0, {4}}, Case{40000, {5, 7, 9, 11, 12}}}) {
        begin(40);
        const int32_t l = 60 * unit;
        painter.addLineObject(roadLine(pools, 9, {{-l, 0, 0}, {0, 0, c.top / 2}, {l, 0, c.top}}), {}, LabelCodes{}, nullptr,
                              nullptr, 0, nullptr);
        painter.drawMap();
        std::vector<int> filed;
        gfx::MapPoint lastEnd{};
        bool first = true;
        // The line rises all the way, so going up through the layers also follows it from its
        // start to its end. That is why each piece can be compared with the one before it.
        for (int layer = 0; layer < 13; ++layer) {
            for (const render::LevelPiece& piece : painter.lineLevels->buckets[layer]) {
                filed.push_back(layer);
                // A piece holds only a start index and a count into the points shared by all
                // buckets.
                const gfx::MapPoint* p = painter.lineLevels->points.data() + piece.start;
                if (!first) {
                    EXPECT_EQ(p[0], lastEnd) << "pieces share their crossing point";
                }
                lastEnd = p[piece.count - 1];
                first = false;
            }
        }
        EXPECT_EQ(filed, c.layers) << c.top;
        painter.drawQueuedObjects();
        pools.clear();
    }
}

// Arrow heads along a horizontal line in the top-down view: the columns of each head.
std::vector<int32_t> arrowCentres(const os::Canvas& canvas, uint32_t colour)
{
    std::vector<int32_t> columns;
    for (int32_t x = 0; x < canvas.width(); ++x)
        for (int32_t y = 0; y < canvas.height(); ++y)
            if ((canvas.row(y)[x] & 0xFFFFFF) == colour) {
                // Each column is taken once at its first matching pixel, so the list is ascending
                // and free of duplicates, which the grouping below needs.
                columns.push_back(x);
                break;
            }
    std::vector<int32_t> centres;
    for (size_t i = 0; i < columns.size();) {
        size_t j = i;
        // One empty column inside a head is tolerated. Columns 10, 11, 13, 14 and 40 give two
        // heads, with centres 12 and 40.
        while (j + 1 < columns.size() && columns[j + 1] <= columns[j] + 2)
            ++j;
        centres.push_back((columns[i] + columns[j]) / 2);
        i = j + 1;
    }
    return centres;
}

TEST(DirectionArrowTest, HeadsAreAtLeast140LogicalPixelsApart)
{
    const MapView view = sceneView(90);
    const int32_t unit = view.pixelsToMapUnits(1);
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    struct Case {
        int32_t points;
        size_t minimum;
    };
    // Both lines span 440 pixels. With 21 points there are 20 segments of 22 pixels, so spacing
    // has to be carried across many short segments; with 2 points there is a single long one.
    for (const Case& c : {Case{21, 2}, Case{2, 1}}) {
        canvas.fill(0xFFFFFF);
        std::vector<gfx::Point> line;
        for (int32_t i = 0; i < c.points; ++i)
            line.push_back({(-220 + 440 * i / (c.points - 1)) * unit, 0});
        render::drawDirectionArrows(view, canvas, line.data(), int32_t(line.size()), 0xFF0000FF, 0x000000, 6, 0, 0,
                                    false, false);
        const std::vector<int32_t> centres = arrowCentres(canvas, 0x0000FF);
        EXPECT_GE(centres.size(), c.minimum) << c.points;
        // Centres are measured from painted columns and may be a few pixels off the true position,
        // so 128 pixels already count as far enough apart.
        for (size_t i = 1; i < centres.size(); ++i)
            EXPECT_GE(centres[i] - centres[i - 1], 140 - 12) << c.points;
    }
    // Size 1 is drawn as size 3, along a row and along a diagonal: the thin streets of the
    // style (a size of half their width) show their direction too.
    for (const gfx::Point end : {gfx::Point{200 * unit, 0}, gfx::Point{150 * unit, 150 * unit}}) {
        canvas.fill(0xFFFFFF);
        // The line runs through the middle of the view, from the mirrored end point to the end
        // point, so both directions stay on the canvas.
        const gfx::Point line[2] = {{-end.x, -end.y}, end};
        render::drawDirectionArrows(view, canvas, line, 2, 0xFF0000FF, 0x000000, 1, 0, 0, false, false);
        int32_t painted = 0;
        for (int32_t y = 0; y < 800; ++y)
            for (int32_t x = 0; x < 480; ++x)
                painted += (reinterpret_cast<const uint32_t*>(canvas.bitmap().rowBytes(y))[x] & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(painted, 0) << end.x << "," << end.y;
    }

    // A transparent colour draws nothing.
    canvas.fill(0xFFFFFF);
    const gfx::Point two[2] = {{-200 * unit, 0}, {200 * unit, 0}};
    // The alpha byte is zero but the blue byte is still set, so a head painted in spite of the
    // alpha would be found by arrowCentres.
    render::drawDirectionArrows(view, canvas, two, 2, 0x000000FF, 0x000000, 6, 0, 0, false, false);
    EXPECT_TRUE(arrowCentres(canvas, 0x0000FF).empty());
}

TEST(LineStylePiecesTest, ColoursNormalsAndPieceCaps)
{
    // A shaded colour comes back with alpha FF, whereas step 0 returns the value as it was given,
    // without alpha. Code that compares the two has to mask the top byte.
    EXPECT_EQ(render::shadeColour(0xFF0000, -1), 0xFFEC0000u);
    EXPECT_EQ(render::shadeColour(0x123456, 0), 0x123456u);
    // Starting from 1 proves that black writes zeros to all three outputs and does not leave them
    // untouched.
    uint32_t h = 1, s = 1, v = 1;
    render::rgbToHsv(0, 0, 0, h, s, v);
    EXPECT_EQ(h + s + v, 0u);
    render::rgbToHsv(255, 0, 0, h, s, v);
    EXPECT_EQ(h, 0u);
    // The scales differ: saturation runs to 65535, value only to 255.
    EXPECT_EQ(s, 65535u);
    EXPECT_EQ(v, 255u);
    int32_t x = 0, y = 0;
    // The direction (3, 4) has length 5, which is returned. The normal is (-4, 3) times 10 / 5, so
    // (-8, 6).
    EXPECT_EQ(render::segmentNormal(10, 3, 4, x, y), 5);
    EXPECT_EQ(x, -8);
    EXPECT_EQ(y, 6);
    // The factor is rounded down to a whole number before it is multiplied: 20000 / 64 is 312.5,
    // taken as 312, and 312 * 64 = 19968, not 20000.
    EXPECT_EQ(render::segmentNormal(20000, 0, 64, x, y), 64);
    EXPECT_EQ(x, -19968);
    EXPECT_EQ(y, 0);
    // A segment without length returns 0, which lets a caller tell that there is no direction to
    // use.
    EXPECT_EQ(render::segmentNormal(10, 0, 0, x, y), 0);

    render::LineStyle source;
    source.startCap = 3;
    source.endCap = 2;
    render::LineStyle pieces[3];
    // Copying hands the start cap on: the first piece gets it and source loses it, so later pieces
    // start with 0. The end cap goes only to the piece marked as last. The pieces therefore have
    // to be copied in their order along the line.
    for (int i = 0; i < 3; ++i)
        render::copyLineStyle(pieces[i], source, i == 2);
    EXPECT_EQ(pieces[0].startCap, 3);
    EXPECT_EQ(pieces[1].startCap, 0);
    EXPECT_EQ(pieces[2].startCap, 0);
    EXPECT_EQ(pieces[0].endCap, 0);
    EXPECT_EQ(pieces[2].endCap, 2);
}

// Makes a piece with caps at both ends, so the tests can see which ones a split removes. Its place
// among the points is left unset, since that is assigned when the piece is filed.
render::LevelPiece roadPiece(int32_t kind, int32_t count)
{
    render::LevelPiece piece;
    piece.kind = kind;
    piece.count = count;
    piece.style.startCap = 3;
    piece.style.endCap = 3;
    return piece;
}

TEST(LevelBucketsTest, JunctionsCountRoadEndsOfNeighbouringBuckets)
{
    render::LevelBuckets buckets;
    const gfx::MapPoint node{100, 100, 512};
    const gfx::MapPoint a[2] = {node, {900, 100, 512}};
    const gfx::MapPoint b[2] = {{100, 900, 512}, node};
    const gfx::MapPoint c[2] = {node, {-700, 100, 512}};
    buckets.addPiece(6, roadPiece(3, 2), a);
    buckets.addPiece(5, roadPiece(3, 2), b);
    // A junction needs more than two road ends at the point. So far there are two, the first point
    // of a and the last point of b; either end of a piece counts.
    EXPECT_FALSE(buckets.isJunction(node, 6));
    // A piece of class -1 does not count.
    buckets.addPiece(7, roadPiece(-1, 2), c);
    EXPECT_FALSE(buckets.isJunction(node, 6));
    buckets.addPiece(7, roadPiece(0, 2), c);
    EXPECT_TRUE(buckets.isJunction(node, 6));
    // Bucket 9 sees buckets 8 to 10 only.
    EXPECT_FALSE(buckets.isJunction(node, 9));
    // The piece of class -1 was still filed and has index 0 in bucket 7, so the counted one is at
    // index 1. An index past the last piece or a bucket past 12 gives a null pointer.
    ASSERT_NE(buckets.firstPoint(7, 1), nullptr);
    EXPECT_EQ(*buckets.firstPoint(7, 1), node);
    EXPECT_EQ(buckets.firstPoint(7, 2), nullptr);
    EXPECT_EQ(buckets.firstPoint(13, 0), nullptr);
}

TEST(LevelBucketsTest, CountedEndsAnswerWhatAScanOfTheBucketsAnswers)
{
    // Random pieces over a small grid (so that ends meet), some of class -1 and some
    // closed on themselves, a clear halfway; after every piece the junction test of a few
    // points equals a scan of the three buckets.
    std::mt19937 random(56);
    // The generator has a fixed seed, so each run files the same pieces and a failure can be
    // repeated.
    render::LevelBuckets buckets;
    std::vector<std::pair<int32_t, std::vector<gfx::MapPoint>>> filed;
    const auto grid = [&] { return gfx::MapPoint{int32_t(random() % 6) * 100, int32_t(random() % 6) * 100, 0}; };
    // The plain model to compare with. A piece closed on itself adds one end and not two, because
    // the two comparisons are joined by an or; the counted version has to agree with that.
    const auto scan = [&](const gfx::MapPoint& point, int32_t b) {
        int ends = 0;
        for (const auto& [bucket, points] : filed)
            if (bucket >= b - 1 && bucket <= b + 1 && (points.front() == point || points.back() == point))
                ++ends;
        return ends > 2;
    };
    for (int i = 0; i < 600; ++i) {
        if (i == 300) {
            buckets.clear();
            filed.clear();
        }
        const int32_t b = int32_t(random() % 13);
        std::vector<gfx::MapPoint> points = {grid(), grid(), grid()};
        if (random() % 8 == 0)
            points.back() = points.front();
        // One piece in five gets class -1. It goes into the buckets but not into the model, so
        // counting it by mistake would show up.
        const int32_t kind = random() % 5 == 0 ? -1 : int32_t(random() % 3);
        ASSERT_TRUE(buckets.addPiece(b, roadPiece(kind, 3), points.data()));
        if (kind >= 0)
            filed.emplace_back(b, points);
        // Asking after every piece, and right after the clear, checks the running counts in each
        // state and not only at the end. Queries at buckets 0 and 12 also cover the borders, where
        // a neighbour is missing.
        for (int q = 0; q < 5; ++q) {
            const gfx::MapPoint point = grid();
            const int32_t at = int32_t(random() % 13);
            ASSERT_EQ(buckets.isJunction(point, at), scan(point, at)) << i << " " << point.x << "," << point.y;
        }
    }
}

TEST(LevelBucketsTest, MarkedPieceRisingToAJunctionHasItsUpperHalfLifted)
{
    render::LevelBuckets buckets;
    const gfx::MapPoint node{0, 0, 512};
    const gfx::MapPoint roads[3][2] = {{node, {5000, 0, 512}}, {node, {0, 5000, 512}}, {node, {-5000, 0, 512}}};
    // Three road ends at the node make it a junction, which is what causes the ramp to be split.
    for (const auto& road : roads)
        buckets.addPiece(5, roadPiece(1, 2), road);
    const gfx::MapPoint ramp[2] = {{0, -6000, 0}, node};
    // The ramp climbs from 0 to 512 over a length of 6000 and is cut at its middle, (0, -3000,
    // 256). The lower half stays in bucket 5 as its fourth piece and the upper half goes to bucket
    // 6.
    buckets.addRoadPiece(5, roadPiece(-2, 2), ramp);
    ASSERT_EQ(buckets.buckets[5].size(), 4u);
    ASSERT_EQ(buckets.buckets[6].size(), 1u);
    // These references point into the buckets and may be left dangling when another piece is
    // filed, so all checks through them come before the next call that adds one.
    const render::LevelPiece& lower = buckets.buckets[5][3];
    const render::LevelPiece& upper = buckets.buckets[6][0];
    const gfx::MapPoint middle{0, -3000, 256};
    EXPECT_EQ(lower.count, 2);
    EXPECT_EQ(buckets.points[uint32_t(lower.start + 1)], middle);
    EXPECT_EQ(lower.style.startCap, 3);
    // Only the outer ends keep their caps. The two ends at the cut get none, since a cap there
    // would show as a seam in the middle of the ramp.
    EXPECT_EQ(lower.style.endCap, 0);
    EXPECT_EQ(buckets.points[uint32_t(upper.start)], middle);
    EXPECT_EQ(buckets.points[uint32_t(upper.start + 1)], node);
    EXPECT_EQ(upper.style.startCap, 0);
    EXPECT_EQ(upper.style.endCap, 3);

    // A flat marked piece is never split; a bucket outside 0..12 goes to the nearest one.
    const gfx::MapPoint flat[2] = {{0, -6000, 512}, node};
    buckets.addRoadPiece(5, roadPiece(-2, 2), flat);
    EXPECT_EQ(buckets.buckets[5].size(), 5u);
    buckets.addPiece(40, roadPiece(1, 2), flat);
    buckets.addPiece(-3, roadPiece(1, 2), flat);
    EXPECT_EQ(buckets.buckets[12].size(), 1u);
    EXPECT_EQ(buckets.buckets[0].size(), 1u);
}

}  // namespace

namespace {

TEST_F(TiltedSceneTest, BadInputDrawsWhatItCanAndEnds)
{
    ASSERT_TRUE(style);
    // Runs the whole load in the tilted view and again from straight above, with a new frame each
    // time, on the same painter.
    for (int32_t tilt : {40, 90}) {
        begin(tilt);
        const int32_t l = 50 * unit;
        // Heights far outside the layers, a zero-length segment, geometry behind the eye.
        painter.addLineObject(roadLine(pools, 7, {{-l, 0, -2000000000}, {-l, 0, -2000000000}, {l, 0, 2000000000}}), {},
                              LabelCodes{}, nullptr, nullptr, 0, nullptr);
        painter.addLineObject(roadLine(pools, 7, {{0, -1000000 * unit, 0}, {0, -2000000 * unit, 5000}}), {}, LabelCodes{},
                              nullptr, nullptr, 0, nullptr);
        // 50 road ends at one node, in the bridge layer.
        for (int i = 0; i < 50; ++i)
            painter.addLineObject(roadLine(pools, uint8_t(1 + i % 13), {{0, 0, 512}, {(i - 25) * unit, 30 * unit, 512}}), {},
                                  LabelCodes{}, nullptr, nullptr, 0, nullptr);
        // A long line, a type without a style, widths 0 and 255.
        std::vector<gfx::MapPoint> longLine;
        // The line sweeps rows of 200 points and starts over after 40000, so it covers its grid
        // two and a half times. Heights step through 0 to 1536, so nearly every segment changes
        // layers.
        for (int32_t i = 0; i < 100000; ++i)
            longLine.push_back({(i % 200 - 100) * unit, (i / 200 % 200 - 100) * unit, (i % 7) * 256});
        painter.addLineObject(roadLine(pools, 5, longLine), {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
        os::RefPtr<StyledPolyline> unstyled = roadLine(pools, 5, {{-l, l, 0}, {l, l, 0}});
        // No row of the scene's style covers type 999, so this line goes in without a style to
        // draw it with.
        unstyled->objectType = 999;
        painter.addLineObject(unstyled, {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
        // Areas of too few points, inside out and self-intersecting, a rectangle of three.
        const gfx::Point two[2] = {{0, 0}, {l, l}};
        painter.addArea(9, two, 2, {}, nullptr, nullptr, 0, nullptr, true);
        // The first and third edges of this outline are the two diagonals and cross at the origin.
        const gfx::Point bow[4] = {{-l, -l}, {l, l}, {l, -l}, {-l, l}};
        painter.addArea(9, bow, 4, {}, nullptr, nullptr, 0, nullptr, false);
        painter.addArea(9, bow, 3, {}, nullptr, nullptr, 0, nullptr, true);
        os::Canvas cells(os::format32, 8, 8);
        painter.fillAreaPolygon(CoverageRaster{&cells, 32}, bow, 4, 0xFF00FF00, 1);
        painter.flushDeferredAreas();
        finish();
        // The frame is closed before the pools are emptied, because what was filed during the
        // frame refers to points in them by index.
        painter.endFrame();
        pools.clear();
    }
    // A frame with no canvas.
    render::FrameContext bare(pools, nullptr);
    painter.beginFrame(bare, nullptr, sceneView(40), style, sceneScreen);
    painter.prepare();
    painter.addLineObject(roadLine(pools, 7, {{0, 0, 512}, {unit * 10, 0, 512}}), {}, LabelCodes{}, nullptr, nullptr, 0, nullptr);
    painter.drawMap();
    painter.drawQueuedObjects();
    painter.endFrame();
    pools.clear();
    // There is nothing to compare for such input; getting this far without a crash or an endless
    // loop is the result.
    SUCCEED();
}

}  // namespace
