#include "gfx/Canvas.h"
#include "render/labels/LabelPlacer.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapUnits.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"
#include "skin/text/Size.h"
#include "tests/render/DejaVuSkin.h"
#include "tests/render/Screens.h"
#include "tests/skin/StyleSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using gfx::Point;

// An inn's point style (areas and roads as the other frame tests have them).
const std::string roadDrawingSections = "polygons\n1 1 -1 FFFFFF 000000 000000 000000 FFFFFF\n"
                                        "polylines\n2 2 0 0 solid 4 FF0000 1 00FF00 none\n"
                                        "points\n2F01 2F01 0 0 -1 -1 1 1 true true point 202020 FFFFFF\n";

class RoadLabelDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(style);
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), 3.0f, 0);
        painter.beginFrame(frame, &canvas, view, style, screen);
        painter.prepare();
        painter.attachLabelPlacer();
        canvas.bitmap().fillRect(gfx::Rect{0, 0, 480, 800}, background);
    }
    void addRoad(uint32_t id, const std::vector<Point>& road, const char16_t* name)
    {
        const LabelStyle labelStyle{1, 0xFF000000, 0, 0};
        painter.labelPlacer->addRoadNameLabel(nullptr, 2, 1, id, road.data(), uint32_t(road.size()), name,
                                              &labelStyle);
    }
    // Changed pixels in rows y0 .. y1 - 1 of columns x0 .. x1 - 1.
    int32_t inkIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                n += (canvas.row(y)[x] & 0xFFFFFF) != (background & 0xFFFFFF);
        return n;
    }

    // The frame's pixels.
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 800; ++y)
            out.insert(out.end(), canvas.row(y), canvas.row(y) + 480);
        return out;
    }

    static constexpr uint32_t background = 0xFFFFFFFF;
    const render::ScreenRecord screen{480, 800, 0};
    StyleSource source;
    os::RefPtr<SkinStyle> style = dejaVuSkin(source, roadDrawingSections);
    MapView view;
    os::Canvas canvas{os::Canvas::format32, 480, 800};
    PointPools pools;
    render::FrameContext frame{pools, nullptr};
    render::MapPainter painter{screen, nullptr, nullptr};
};

TEST_F(RoadLabelDrawingTest, NamesStandAboveTheirRoadsLeftToRight)
{
    struct Case {
        const char* what;
        std::u16string name;
    };
    const Case cases[] = {{"latin", u"Lindenallee"}, {"right to left", u"\u05E8\u05D7\u05D5\u05D1 \u05D4\u05E8\u05E6\u05DC"}};
    for (const Case& c : cases) {
        SetUp();
        // Drawn right to left, as the map stores it.
        addRoad(3, {{450, 400}, {300, 400}, {30, 400}}, c.name.c_str());
        painter.placeLabels();
        const render::LabelPlacer& placer = *painter.labelPlacer;
        ASSERT_EQ(placer.placedRoadLabels.size(), 1u) << c.what;
        const std::vector<Point> path(placer.placedRoadLabels[0].path.begin(), placer.placedRoadLabels[0].path.end());
        ASSERT_EQ(path.size(), 2u) << c.what;
        EXPECT_LT(path[0].x, path[1].x) << c.what;
        EXPECT_LT(path[0].y, 400) << c.what;
        // Glyphs above the road, none below it.
        EXPECT_GT(inkIn(30, 370, 450, 400), 50) << c.what;
        EXPECT_EQ(inkIn(0, 404, 480, 800), 0) << c.what;
        // The cells under the name belong to it now.
        bool taken = false;
        for (uint32_t row = uint32_t(path[0].y - 8) / placer.cellHeight; row <= uint32_t(path[0].y) / placer.cellHeight;
             ++row)
            for (uint32_t column = 0; column < placer.cols; ++column)
                taken = taken || render::cellword::stateOf(placer.cellWord(column, row)) == render::cellword::roadName;
        EXPECT_TRUE(taken) << c.what;
        ASSERT_EQ(placer.drawnLabels().size(), 1u) << c.what;
        EXPECT_EQ(placer.drawnLabels()[0].objectId, 3u) << c.what;
    }
}

TEST_F(RoadLabelDrawingTest, PlacedNamesCarryTheTextsTheyCameWith)
{
    // Two names of one road object and one of another: each placed label shows its own
    // name, the second name of the object included.
    struct Road {
        uint32_t id;
        std::vector<Point> points;
        std::u16string name;
    };
    const Road roads[] = {{3, {{40, 200}, {440, 200}}, u"Lindenallee"},
                          {3, {{40, 500}, {440, 500}}, u"Ringstrasse"},
                          {8, {{40, 700}, {440, 700}}, u"Am Markt"}};
    for (const Road& road : roads)
        addRoad(road.id, road.points, road.name.c_str());
    painter.placeLabels();
    const render::LabelPlacer& placer = *painter.labelPlacer;
    std::vector<std::u16string> placed;
    for (const render::PlacedRoadLabel& label : placer.placedRoadLabels) {
        ASSERT_LT(label.labelIndex, placer.lineRecords().size());
        const render::LineLabelRecord& record = placer.lineRecords()[label.labelIndex];
        const std::u16string text(record.text);
        EXPECT_EQ(text.size(), record.glyphCount);
        placed.push_back(text);
    }
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::u16string>{u"Am Markt", u"Lindenallee", u"Ringstrasse"}));
}

// A placed name as the frame shows it.
struct PlacedName {
    std::u16string text;
    uint32_t objectId;
    uint32_t width;
    uint32_t height;
    std::vector<Point> path;
    bool operator==(const PlacedName&) const = default;
};

// The roads the placement joined and looked along: those that passed its first test, on
// the length of their pieces.
std::vector<std::pair<uint32_t, std::vector<Point>>> joinedRoads(const render::LabelPlacer& placer)
{
    std::vector<std::pair<uint32_t, std::vector<Point>>> out;
    for (uint32_t i = 0; i < placer.usedRoadPaths; ++i)
        out.emplace_back(placer.roadPaths[i].objectId,
                         std::vector<Point>(placer.roadPaths[i].points.begin(), placer.roadPaths[i].points.end()));
    return out;
}

std::vector<PlacedName> placedNames(const render::LabelPlacer& placer)
{
    std::vector<PlacedName> out;
    for (const render::PlacedRoadLabel& label : placer.placedRoadLabels) {
        const render::LineLabelRecord& record = placer.lineRecords()[label.labelIndex];
        out.push_back({std::u16string(record.text, record.glyphCount), record.objectId, record.textWidth,
                       record.textHeight, std::vector<Point>(label.path.begin(), label.path.end())});
    }
    return out;
}

TEST_F(RoadLabelDrawingTest, NamesRefusedBeforeTheirRecordsAreThoseThePlacementRefuses)
{
    // A town of short pieces, a few long roads, roads of several pieces and objects of two
    // names, with names of many widths. Drawn once as the placer collects them, and once
    // with a measured record made for every new name, as the placement alone would judge
    // them: the same names in the same places, pixel for pixel.
    const std::u16string texts[] = {u"Am Markt", u"Lindenallee", u"Ringstrasse", u"Hauptstrasse 12", u"Weg",
                                    u"Elm", u"Oak Street", u"Kastanienweg", u"Friedrich-Ebert-Allee", u"Ahornring",
                                    u"\u05E8\u05D7\u05D5\u05D1 \u05D4\u05E8\u05E6\u05DC", u"Im Winkel 7"};
    struct Road {
        uint32_t id;
        std::vector<Point> points;
        const char16_t* name;
    };
    std::mt19937 random(23);
    std::uniform_int_distribution<int32_t> x(-40, 519), y(-40, 839), step(-30, 30), pick(0, 99);
    std::vector<Road> roads;
    for (int i = 0; i < 600; ++i) {
        Road road{uint32_t(i % 250), {}, texts[uint32_t(pick(random)) % std::size(texts)].c_str()};
        Point p{x(random), y(random)};
        road.points.push_back(p);
        // Mostly a short segment; some of a few points; a few a long way across.
        const int32_t kind = pick(random);
        const int32_t count = kind < 90 ? 1 : kind < 96 ? 2 + pick(random) % 5 : 1;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t reach = kind < 80 ? 1 : kind < 96 ? 3 : 12;
            p = Point{p.x + reach * step(random) / 4, p.y + reach * step(random) / 8};
            road.points.push_back(p);
        }
        roads.push_back(road);
    }

    for (const Road& road : roads)
        addRoad(road.id, road.points, road.name);
    painter.placeLabels();
    const std::vector<PlacedName> collected = placedNames(*painter.labelPlacer);
    const auto collectedJoins = joinedRoads(*painter.labelPlacer);
    const std::vector<uint32_t> collectedPixels = pixels();
    const uint32_t collectedNames = painter.labelPlacer->roadNameCount();
    const uint32_t records = painter.labelPlacer->lineRecords().size();

    SetUp();
    render::LabelPlacer& placer = *painter.labelPlacer;
    const LabelStyle labelStyle{1, 0xFF000000, 0, 0};
    Font* font = style->fontClamped(labelStyle.font);
    ASSERT_TRUE(font);
    for (const Road& road : roads) {
        if (!placer.collectRoadPiece(road.points.data(), uint32_t(road.points.size()), nullptr, road.id, road.name))
            continue;
        const Size size = font->measureText(road.name, os::npos, true);
        render::LineLabelRecord record;
        record.type = 2;
        record.lineClass = 1;
        record.objectId = road.id;
        record.textWidth = uint16_t(size.width);
        record.textHeight = uint16_t(size.height);
        record.style = labelStyle;
        record.textName = placer.roadNameCount() - 1;
        record.roadName = placer.roadNames.name(record.textName).firstOfObject;
        placer.lineLabels.push_back(record);
    }
    ASSERT_EQ(placer.roadNameCount(), collectedNames);
    painter.placeLabels();

    // Some names are placed, and most were refused before they had a record.
    EXPECT_GE(collected.size(), 5u);
    EXPECT_LT(2 * records, collectedNames);
    EXPECT_EQ(joinedRoads(placer), collectedJoins);
    EXPECT_EQ(placedNames(placer), collected);
    EXPECT_TRUE(pixels() == collectedPixels);
}

}  // namespace
