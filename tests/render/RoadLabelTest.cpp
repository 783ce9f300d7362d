#include "render/labels/LabelPlacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using gfx::Point;
using render::LabelPlacer;
using render::StripSegment;

constexpr ScreenSize roadLabelScreen{480, 800};

std::vector<Point> roadLabelPoints(const os::Vector<Point>& v)
{
    return std::vector<Point>(v.begin(), v.end());
}

render::PathPoints roadLabelPath(const std::vector<Point>& points)
{
    render::PathPoints path;
    for (uint32_t i = 0; i < points.size(); ++i)
        path.push_back(render::PathPoint{points[i].x, points[i].y, 0, 0, i});
    return path;
}

// A placer with cells of 11 pixels holding one road-name label on the given road.
struct RoadLabelFixture {
    RoadLabelFixture(const std::vector<Point>& road, uint16_t textWidth, uint16_t glyphs = 8, uint16_t textHeight = 22)
    {
        placer.beginFrame(roadLabelScreen, 22);
        render::LineLabelRecord record;
        record.objectId = 5;
        record.textWidth = textWidth;
        record.textHeight = textHeight;
        record.glyphCount = glyphs;
        for (uint16_t i = 0; i < glyphs; ++i)
            record.text[i] = u'a';
        placer.lineLabels.push_back(record);
        placer.addRoadPiece(road.data(), uint32_t(road.size()), nullptr, 5, u"Road");
        placer.sortLineLabels();
    }

    std::vector<Point> labelPath() const
    {
        std::vector<Point> out;
        for (const render::PathPoint& p : placer.labelPath)
            out.push_back(p.point());
        return out;
    }

    LabelPlacer placer;
};

struct StripCase {
    const char* name;
    std::vector<Point> path;
    std::vector<std::pair<Point, Point>> segments;
};

TEST(RoadLabelTest, OffsetStripRunsOnTheLeftOfTheRoad)
{
    const StripCase cases[] = {
        {"straight", {{0, 100}, {200, 100}}, {{{0, 90}, {200, 90}}}},
        // Turning right the left side is the outside: the offsets are bridged.
        {"right turn",
         {{0, 100}, {100, 100}, {100, 200}},
         {{{0, 90}, {100, 90}}, {{100, 90}, {110, 100}}, {{110, 100}, {110, 200}}}},
        // Turning left the offsets meet at the mitre point.
        {"left turn", {{0, 100}, {100, 100}, {100, 0}}, {{{0, 90}, {90, 90}}, {{90, 90}, {90, 0}}}},
        {"repeated points", {{0, 100}, {0, 100}, {200, 100}, {200, 100}}, {{{0, 90}, {200, 90}}}},
    };
    for (const StripCase& c : cases) {
        os::Vector<StripSegment> strip;
        ASSERT_TRUE(render::buildOffsetStrip(roadLabelPath(c.path), strip, 10)) << c.name;
        ASSERT_EQ(strip.size(), c.segments.size()) << c.name;
        for (uint32_t i = 0; i < strip.size(); ++i) {
            EXPECT_EQ((Point{strip[i].x0, strip[i].y0}), c.segments[i].first) << c.name << " " << i;
            EXPECT_EQ((Point{strip[i].x1, strip[i].y1}), c.segments[i].second) << c.name << " " << i;
            EXPECT_EQ(strip[i].ordinal, i) << c.name;
        }
    }
    os::Vector<StripSegment> strip;
    EXPECT_FALSE(render::buildOffsetStrip(roadLabelPath({{5, 5}, {5, 5}, {5, 5}}), strip, 10));
    EXPECT_FALSE(render::buildOffsetStrip(roadLabelPath({{5, 5}}), strip, 10));
}

TEST(RoadLabelTest, PreparationOrientsTheRoadAndRefusesShortSpans)
{
    {
        // Drawn right to left, the road is turned round first.
        RoadLabelFixture f({{400, 300}, {250, 310}, {40, 300}}, 60);
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        const std::vector<Point> road = roadLabelPoints(f.placer.roadPaths[0].points);
        EXPECT_EQ(road.front(), (Point{40, 300}));
        EXPECT_EQ(road.back(), (Point{400, 300}));
        for (const StripSegment& s : f.placer.freePieces)
            EXPECT_LT(s.y0, 300);
    }
    {
        // A loop 500 pixels long whose ends lie 30 pixels apart: no label, however long.
        RoadLabelFixture f({{100, 300}, {300, 300}, {300, 200}, {100, 200}, {100, 270}}, 200);
        EXPECT_FALSE(f.placer.prepareRoadLabel(0));
    }
    {
        RoadLabelFixture f({{100, 300}, {300, 300}}, 200);
        f.placer.lineLabels[0].objectId = 6;
        EXPECT_FALSE(f.placer.prepareRoadLabel(0));
    }
}

TEST(RoadLabelTest, OccupiedCellsSplitTheFreeStretches)
{
    RoadLabelFixture f({{22, 330}, {440, 330}}, 60);
    // Cells 20 and 21 of the rows above the road are taken by some other text; stretches
    // change at the centres of the first columns of the other state.
    for (uint32_t column : {20u, 21u})
        for (uint32_t row = 27; row <= 29; ++row)
            f.placer.textGrid.at(column, row) = render::cellword::make(render::cellword::text, 0);
    ASSERT_TRUE(f.placer.prepareRoadLabel(0));
    ASSERT_EQ(f.placer.freeRuns.size(), 2u);
    const StripSegment& before = f.placer.freePieces[f.placer.freeRuns[0].last];
    const StripSegment& after = f.placer.freePieces[f.placer.freeRuns[1].first];
    EXPECT_EQ(before.x1, 20 * 11 + 5);
    EXPECT_GE(after.x0, 22 * 11 + 5);
    for (const StripSegment& s : f.placer.freePieces)
        EXPECT_TRUE(s.x1 <= 20 * 11 + 5 || s.x0 >= 22 * 11 + 5) << s.x0 << ".." << s.x1;

    // In the first pass nothing counts as occupied.
    f.placer.firstPass = true;
    f.placer.roadPaths.resize(0);
    ASSERT_TRUE(f.placer.prepareRoadLabel(0));
    EXPECT_EQ(f.placer.freeRuns.size(), 1u);
}

TEST(RoadLabelTest, LeftwardStripSegmentsHoldNoFreePiece)
{
    RoadLabelFixture f({{20, 300}, {220, 300}, {180, 200}, {400, 200}}, 60);
    ASSERT_TRUE(f.placer.prepareRoadLabel(0));
    EXPECT_GE(f.placer.freeRuns.size(), 2u);
    for (const StripSegment& piece : f.placer.freePieces) {
        const StripSegment& on = f.placer.strip[piece.ordinal];
        EXPECT_GE(on.x1, on.x0);
    }
}

TEST(RoadLabelTest, StraightRoadsGetOneSegmentAboveTheRoad)
{
    // The strip is 380 pixels, its one free piece 381; required = width + 8 * 11 / 4.
    struct Case {
        uint16_t textWidth;
        bool fits;
    };
    for (const Case& c : {Case{358, true}, Case{359, false}, Case{100, true}}) {
        RoadLabelFixture f({{20, 300}, {400, 300}}, c.textWidth);
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        EXPECT_EQ(f.placer.fitRoadLabel(0), c.fits) << c.textWidth;
        if (c.fits) {
            EXPECT_EQ(f.labelPath(), (std::vector<Point>{{20, 295}, {400, 295}})) << c.textWidth;
        }
    }
    {
        // A bent road with one long enough segment uses that segment alone.
        RoadLabelFixture f({{20, 300}, {60, 260}, {400, 260}}, 120);
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        ASSERT_TRUE(f.placer.fitRoadLabel(0));
        const std::vector<Point> path = f.labelPath();
        ASSERT_EQ(path.size(), 2u);
        EXPECT_EQ(path[0].y, 255);
        EXPECT_EQ(path[1], (Point{400, 255}));
    }
    {
        RoadLabelFixture f({{20, 300}, {400, 300}}, 100);
        f.placer.exclusion = gfx::Rect{200, 250, 260, 350};
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        EXPECT_FALSE(f.placer.fitRoadLabel(0));
        f.placer.exclusion = gfx::Rect{1, 1, 0, 0};
        EXPECT_TRUE(f.placer.fitRoadLabel(0));
    }
}

TEST(RoadLabelTest, CurvedRoadsGetAPathAlongTheirBends)
{
    // No segment is as long as the text: the path follows the road, shifted to its left.
    const std::vector<Point> road{{40, 400}, {120, 390}, {200, 360}, {280, 310}, {340, 240}};
    RoadLabelFixture f(road, 200, 10);
    ASSERT_TRUE(f.placer.prepareRoadLabel(0));
    ASSERT_TRUE(f.placer.fitRoadLabel(0));
    const std::vector<Point> path = f.labelPath();
    ASSERT_GT(path.size(), 2u);
    EXPECT_GT(f.placer.labelPathLength, 200);
    for (uint32_t i = 1; i < path.size(); ++i)
        EXPECT_GE(path[i].x, path[i - 1].x);
    // Every point stands within half a text height of the road, never below it.
    for (const Point& p : path) {
        double nearest = 1e9;
        bool above = false;
        for (uint32_t i = 0; i + 1 < road.size(); ++i) {
            const double dx = road[i + 1].x - road[i].x, dy = road[i + 1].y - road[i].y;
            const double t = std::clamp(((p.x - road[i].x) * dx + (p.y - road[i].y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double d = std::hypot(road[i].x + t * dx - p.x, road[i].y + t * dy - p.y);
            if (d < nearest) {
                nearest = d;
                above = dx * (p.y - road[i].y) - dy * (p.x - road[i].x) < 0;
            }
        }
        EXPECT_LE(nearest, 11.0) << p.x << "," << p.y;
        EXPECT_TRUE(above) << p.x << "," << p.y;
    }
}

TEST(RoadLabelTest, WindowLengthsCountShortPiecesInPlaceOfTheirFollowers)
{
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    auto piece = [](int32_t x0, int32_t x1, uint16_t length) {
        StripSegment s;
        s.x0 = x0;
        s.y0 = 50;
        s.x1 = x1;
        s.y1 = 50;
        s.length = length;
        return s;
    };
    placer.freePieces.push_back(piece(0, 30, 31));
    placer.freePieces.push_back(piece(30, 100, 70));
    placer.freePieces.push_back(piece(100, 200, 100));
    EXPECT_EQ(placer.windowLength(0, 0), 31u);
    EXPECT_EQ(placer.windowLength(1, 0), 70u);
    EXPECT_EQ(placer.windowLength(0, 1), 60u);
    EXPECT_EQ(placer.windowLength(0, 2), 130u);
    EXPECT_EQ(placer.windowLength(1, 2), 170u);
    EXPECT_EQ(placer.windowLength(7, 9), 0u);
}

TEST(RoadLabelTest, SegmentsTouchOnCrossingsAndSharedEnds)
{
    struct Case {
        Point a0, a1, b0, b1;
        bool touch;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {{0, 0}, {10, 0}, {10, 0}, {20, 0}, true},
        {{0, 0}, {10, 0}, {0, 5}, {10, 5}, false},
        {{0, 0}, {10, 0}, {20, -5}, {20, 5}, false},
        {{0, 0}, {10, 0}, {5, 1}, {5, 8}, false},
        {{-2000000000, 0}, {2000000000, 0}, {0, -2000000000}, {0, 2000000000}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::segmentsTouch(c.a0, c.a1, c.b0, c.b1), c.touch)
            << c.a0.x << "," << c.a0.y << " " << c.b0.x << "," << c.b0.y;
}

TEST(RoadLabelTest, CutsInsertTheCrossingOrNameTheNearestPoint)
{
    os::Vector<Point> road;
    for (Point p : {Point{0, 0}, Point{100, 0}, Point{100, 100}})
        road.push_back(p);
    uint32_t index = 99;
    EXPECT_TRUE(render::cutPolylineAtLine(road, 0, 2, {50, -10}, {50, 10}, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(roadLabelPoints(road), (std::vector<Point>{{0, 0}, {50, 0}, {100, 0}, {100, 100}}));
    // Through a point of the road: nothing inserted.
    EXPECT_FALSE(render::cutPolylineAtLine(road, 1, 3, {90, 100}, {110, 100}, index));
    EXPECT_EQ(index, 3u);
    // A line that meets no segment: the nearer end of the range.
    EXPECT_FALSE(render::cutPolylineAtLine(road, 0, 1, {-300, -500}, {-300, 500}, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(road.size(), 4u);
    EXPECT_EQ(render::pointLineDistanceSquared({3, 4}, {0, 0}, {10, 0}), 16);
    EXPECT_EQ(render::pointLineDistanceSquared({0, 10}, {0, 0}, {10, 10}), 50);
}

}  // namespace

namespace {

TEST(RoadLabelTest, UnusableRoadsAndNamesAreLeftOut)
{
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    // Wholly off the screen, or one point: nothing is collected.
    const std::vector<Point> offScreen{{-500, -40}, {-100, -60}};
    EXPECT_FALSE(placer.collectRoadPiece(offScreen.data(), 2, nullptr, 1, u"Off"));
    const Point one{50, 50};
    EXPECT_FALSE(placer.collectRoadPiece(&one, 1, nullptr, 1, u"One"));
    EXPECT_EQ(placer.roadNameCount(), 0u);
    // Crossing the screen, the piece is cut at its last pixel column.
    const std::vector<Point> across{{-100, 300}, {2000, 300}};
    EXPECT_TRUE(placer.collectRoadPiece(across.data(), 2, nullptr, 2, u"Across"));
    const render::RoadNameGroup* acrossGroup = placer.findRoadGroup(nullptr, 2);
    ASSERT_TRUE(acrossGroup && acrossGroup->pieceCount() == 1u);
    EXPECT_EQ(roadLabelPoints(acrossGroup->piece(0).points), (std::vector<Point>{{0, 300}, {479, 300}}));

    {
        // A name of no characters is never drawn.
        RoadLabelFixture f({{20, 300}, {400, 300}}, 100, 0);
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        EXPECT_FALSE(f.placer.placeRoadLabel(0, f.placer.lineLabels[0]));
    }
    {
        // A text of no height looks at one row of cells along the road itself.
        RoadLabelFixture f({{20, 300}, {400, 300}}, 100, 8, 0);
        ASSERT_TRUE(f.placer.prepareRoadLabel(0));
        EXPECT_EQ(f.placer.strip[0].y0, 300);
        EXPECT_EQ(f.placer.freeRuns.size(), 1u);
    }
    {
        // A name longer than its road does not fit.
        RoadLabelFixture f({{20, 300}, {200, 300}}, 400);
        EXPECT_FALSE(f.placer.prepareRoadLabel(0) && f.placer.fitRoadLabel(0));
    }
    {
        // A zig-zag road with more points than the strip takes.
        std::vector<Point> zigzag;
        for (int32_t i = 0; i < 3000; ++i)
            zigzag.push_back({i % 470 + (i / 470) % 2, 200 + (i % 2) * 40});
        os::Vector<StripSegment> strip;
        ASSERT_TRUE(render::buildOffsetStrip(roadLabelPath(zigzag), strip, 11));
        EXPECT_LE(strip.size(), 2u * 2047u);
        RoadLabelFixture f(zigzag, 100);
        if (f.placer.prepareRoadLabel(0) && f.placer.fitRoadLabel(0)) {
            for (const render::PathPoint& p : f.placer.labelPath)
                EXPECT_TRUE(p.x >= -200 && p.x < 680 && p.y >= 0 && p.y < 800) << p.x << "," << p.y;
        }
    }
}

// A piece is filed with its repeated points dropped and cut where it leaves the screen, the
// same whether it lies wholly on the screen or crosses an edge.
TEST(RoadLabelTest, CollectedPiecesDropRepeatsAndEndAtTheScreenEdge)
{
    struct Case {
        const char* what;
        std::vector<Point> piece;
        std::vector<Point> filed;
    };
    const Case cases[] = {
        {"on the screen, repeats", {{10, 10}, {10, 10}, {40, 10}, {40, 10}, {40, 60}}, {{10, 10}, {40, 10}, {40, 60}}},
        {"on the last column and row", {{479, 0}, {479, 799}, {100, 799}}, {{479, 0}, {479, 799}, {100, 799}}},
        {"one past the last column", {{0, 100}, {480, 100}}, {{0, 100}, {479, 100}}},
        {"in and out again", {{-50, 100}, {100, 100}, {100, 200}, {600, 200}},
         {{0, 100}, {100, 100}, {100, 200}, {479, 200}}},
        {"repeats before leaving", {{200, 300}, {200, 300}, {200, 900}}, {{200, 300}, {200, 799}}},
        {"two points on the screen", {{10, 10}, {300, 700}}, {{10, 10}, {300, 700}}},
        {"two points at the screen's corners", {{0, 0}, {479, 799}}, {{0, 0}, {479, 799}}},
        {"two points, one a row below", {{100, 100}, {100, 800}}, {{100, 100}, {100, 799}}},
        {"two points, one left of the screen", {{-1, 300}, {200, 300}}, {{0, 300}, {200, 300}}},
        {"two points, one above the screen", {{200, 300}, {200, -10}}, {{200, 300}, {200, 0}}},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        LabelPlacer placer;
        placer.beginFrame(roadLabelScreen, 22);
        EXPECT_TRUE(placer.collectRoadPiece(c.piece.data(), uint32_t(c.piece.size()), nullptr, id, u"Road")) << c.what;
        const render::RoadNameGroup* group = placer.findRoadGroup(nullptr, id);
        ASSERT_TRUE(group && group->pieceCount() == 1u) << c.what;
        EXPECT_EQ(roadLabelPoints(group->piece(0).points), c.filed) << c.what;
        ++id;
    }
    // A piece of one repeated point on the screen files nothing.
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    const std::vector<Point> still{{50, 50}, {50, 50}, {50, 50}};
    EXPECT_FALSE(placer.collectRoadPiece(still.data(), 3, nullptr, 1, u"Still"));
    EXPECT_FALSE(placer.collectRoadPiece(still.data(), 2, nullptr, 2, u"Still"));
    EXPECT_EQ(placer.roadNameCount(), 0u);
}

}  // namespace

namespace {

TEST(RoadLabelTest, NamesOfOneRoadOfEqualLengthsStayApart)
{
    // Two names of one road that differ only in their last code unit, and a third that is
    // the first with a code unit more: each files its own pieces, whatever order they come in.
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    const Point a[2] = {{10, 10}, {200, 10}}, b[2] = {{10, 300}, {200, 300}}, c[2] = {{10, 500}, {200, 500}};
    EXPECT_TRUE(placer.addRoadPiece(a, 2, nullptr, 9, u"Lindenallee"));
    EXPECT_TRUE(placer.addRoadPiece(b, 2, nullptr, 9, u"Lindenallef"));
    EXPECT_TRUE(placer.addRoadPiece(c, 2, nullptr, 9, u"Lindenalleee"));
    EXPECT_FALSE(placer.addRoadPiece(b, 2, nullptr, 9, u"Lindenallef"));
    EXPECT_FALSE(placer.addRoadPiece(c, 2, nullptr, 9, u"Lindenallee"));
    EXPECT_FALSE(placer.addRoadPiece(a, 2, nullptr, 9, u"Lindenalleee"));
    ASSERT_EQ(placer.roadNameCount(), 3u);
    const render::RoadNameGroup* first = placer.findRoadGroup(nullptr, 9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), os::String(u"Lindenallee"));
    EXPECT_EQ(first->pieceCount(), 2u);
}

TEST(RoadLabelTest, RoadNameGroupsOfManyPiecesAreFoundInLinearComparisons)
{
    // 20,000 labelled pieces of 5,000 roads, each road in four pieces under its name, and a
    // second name on every tenth road: the groups come out right and the look-ups compare
    // keys a number of times linear in the pieces (walking the groups would make ~10^8).
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    constexpr uint32_t roads = 5000, piecesPerRoad = 4;
    uint32_t pieces = 0;
    const std::u16string names[2] = {u"Lindenallee", u"B 12"};
    for (uint32_t part = 0; part < piecesPerRoad; ++part) {
        for (uint32_t road = 0; road < roads; ++road) {
            const int32_t y = int32_t(road % 790) + 5, x = int32_t(part * 110 + road % 7);
            const Point piece[2] = {{x, y}, {x + 100, y}};
            const bool isNew = placer.addRoadPiece(piece, 2, nullptr, road, names[0].c_str());
            EXPECT_EQ(isNew, part == 0) << road;
            ++pieces;
            if (road % 10 == 0 && part == 0) {
                placer.addRoadPiece(piece, 2, nullptr, road, names[1].c_str());
                ++pieces;
            }
        }
    }
    ASSERT_EQ(pieces, 20500u);
    ASSERT_EQ(placer.roadNameCount(), roads + roads / 10);
    EXPECT_LE(placer.roadGroupComparisons(), 2u * pieces);
    for (uint32_t road = 0; road < roads; road += 997) {
        const render::RoadNameGroup* group = placer.findRoadGroup(nullptr, road);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->objectId(), road);
        EXPECT_EQ(group->text(), os::String(names[0].c_str()));
        EXPECT_EQ(group->pieceCount(), piecesPerRoad);
    }
    EXPECT_EQ(placer.findRoadGroup(nullptr, roads + 1), nullptr);
    // Only the groups looked at were built.
    EXPECT_EQ(placer.builtRoadGroupCount(), (roads + 996) / 997);
    // A new frame starts with no names; the groups it builds (from the last frame's,
    // reused) hold only its own pieces.
    placer.beginFrame(roadLabelScreen, 22);
    EXPECT_EQ(placer.roadNameCount(), 0u);
    EXPECT_EQ(placer.builtRoadGroupCount(), 0u);
    EXPECT_EQ(placer.findRoadGroup(nullptr, 0), nullptr);
    EXPECT_EQ(placer.roadGroupComparisons(), 0u);
    const Point piece[3] = {{10, 10}, {60, 12}, {120, 10}};
    EXPECT_TRUE(placer.addRoadPiece(piece, 3, nullptr, 7, u"Ring"));
    ASSERT_EQ(placer.roadNameCount(), 1u);
    const render::RoadNameGroup* ring = placer.findRoadGroup(nullptr, 7);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->objectId(), 7u);
    EXPECT_EQ(ring->text(), os::String(u"Ring"));
    ASSERT_EQ(ring->pieceCount(), 1u);
    EXPECT_EQ(ring->piece(0).count(), 3u);
    EXPECT_EQ(ring->nodeCount(), 2u);
}

TEST(RoadLabelTest, GroupsAreBuiltOnlyForNamesTheirRoadsCanCarry)
{
    // A frame of short streets, each in two pieces, with one long road among them: only the
    // long road's name gets a group.
    LabelPlacer placer;
    placer.beginFrame(roadLabelScreen, 22);
    constexpr uint32_t streets = 2000;
    auto label = [&](uint32_t objectId) {
        render::LineLabelRecord record;
        record.objectId = objectId;
        record.textWidth = 120;
        record.textHeight = 22;
        record.glyphCount = 10;
        placer.lineLabels.push_back(record);
    };
    for (uint32_t street = 0; street < streets; ++street) {
        const int32_t x = int32_t(street % 40) * 11, y = int32_t(street / 40) * 14;
        const Point first[2] = {{x, y}, {x + 4, y}}, second[2] = {{x + 4, y}, {x + 8, y}};
        ASSERT_TRUE(placer.addRoadPiece(first, 2, nullptr, street, u"Kurze Gasse"));
        label(street);
        EXPECT_FALSE(placer.addRoadPiece(second, 2, nullptr, street, u"Kurze Gasse"));
    }
    const Point west[2] = {{20, 760}, {240, 760}}, east[3] = {{240, 760}, {300, 765}, {460, 760}};
    ASSERT_TRUE(placer.addRoadPiece(east, 3, nullptr, streets, u"Hauptstrasse"));
    label(streets);
    EXPECT_FALSE(placer.addRoadPiece(west, 2, nullptr, streets, u"Hauptstrasse"));
    placer.sortLineLabels();
    for (uint32_t i = 0; i < placer.lineLabels.size(); ++i)
        EXPECT_EQ(placer.prepareRoadLabel(i), i == streets) << i;
    EXPECT_EQ(placer.builtRoadGroupCount(), 1u);
    const render::RoadNameGroup* road = placer.findRoadGroup(nullptr, streets);
    ASSERT_TRUE(road && road->pieceCount() == 1u);
    EXPECT_EQ(roadLabelPoints(road->piece(0).points),
              (std::vector<Point>{{20, 760}, {240, 760}, {300, 765}, {460, 760}}));

    // A group built later holds its pieces in the order they came; a closed piece adds its
    // name and no piece.
    const Point a[2] = {{10, 600}, {90, 600}}, b[2] = {{200, 600}, {300, 600}}, c[2] = {{100, 650}, {150, 640}};
    const Point ring[3] = {{10, 700}, {40, 720}, {10, 700}};
    placer.addRoadPiece(b, 2, nullptr, streets + 1, u"Allee");
    placer.addRoadPiece(a, 2, nullptr, streets + 1, u"Allee");
    placer.addRoadPiece(c, 2, nullptr, streets + 1, u"Allee");
    EXPECT_TRUE(placer.addRoadPiece(ring, 3, nullptr, streets + 2, u"Ring"));
    const render::RoadNameGroup* allee = placer.findRoadGroup(nullptr, streets + 1);
    ASSERT_TRUE(allee && allee->pieceCount() == 3u);
    EXPECT_EQ(roadLabelPoints(allee->piece(0).points), (std::vector<Point>{{200, 600}, {300, 600}}));
    EXPECT_EQ(roadLabelPoints(allee->piece(1).points), (std::vector<Point>{{10, 600}, {90, 600}}));
    EXPECT_EQ(roadLabelPoints(allee->piece(2).points), (std::vector<Point>{{100, 650}, {150, 640}}));
    EXPECT_EQ(allee->spanBound(), 80u + 100u + 60u);
    const render::RoadNameGroup* closed = placer.findRoadGroup(nullptr, streets + 2);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->pieceCount(), 0u);
    EXPECT_EQ(placer.roadNameCount(), streets + 3);
    EXPECT_EQ(placer.builtRoadGroupCount(), 3u);
}

}  // namespace
