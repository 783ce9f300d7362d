#include "AtlasDrawFixture.h"

#include "map/RenderStatistics.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using atlasdraw::DrawMap;
using atlasdraw::DrawPainter;

namespace {

constexpr uint8_t routingOverview = IndexMapEntry::flagOverviewOnly | IndexMapEntry::flagRoutingMap;

// A country left of x = 0, two cities (the left one under the country) and an overview map
// of the whole area.
std::vector<DrawMap> countryScene()
{
    std::vector<DrawMap> maps(4);
    maps[0].rect = {-100000, -100000, 0, 100000};
    maps[0].scaleMin = 10;
    maps[0].scaleMax = 20;
    maps[1].rect = {-1800, -1800, -200, 1800};
    maps[1].scaleMax = 12;
    maps[2].rect = {100, -800, 1900, 800};
    maps[2].scaleMax = 12;
    maps[3].rect = {-100000, -100000, 100000, 100000};
    maps[3].flags = routingOverview;
    maps[3].coverageBits = 26;
    maps[3].scaleMin = 35;
    maps[3].scaleMax = 60;
    return maps;
}

std::string listText(const std::vector<uint32_t>& list)
{
    std::string out;
    for (uint32_t k : list)
        out += (out.empty() ? "" : ",") + std::to_string(k);
    return out;
}

bool allPixels(const os::Canvas& canvas, uint32_t value)
{
    return canvas.rowOperation(value, 0) == uint32_t(canvas.width()) * uint32_t(canvas.height());
}

class AtlasDrawPassTest : public ::testing::Test {
protected:
    void TearDown() override { FakeMap::clearContents(); }

    std::unique_ptr<Atlas> open(const std::vector<DrawMap>& maps)
    {
        atlasdraw::writeDrawAtlas(folder, maps);
        return folder.openAtlas();
    }

    atlastest::AtlasFolder folder{"draw"};
};

TEST_F(AtlasDrawPassTest, CountryCitiesAndOverviewAtFourScales)
{
    std::unique_ptr<Atlas> atlas = open(countryScene());
    ASSERT_TRUE(atlas);
    struct Row {
        uint32_t scale;
        const char* levels;  // detail/overview level per map, "-" none
        const char* list;
        const char* overview;
        bool cleared;
        const char* trace;
    };
    const Row rows[] = {
        // Finer than the country's range: the two cities alone, one level.
        {8, "- 0 0 -", "1,2", "", true, "p2:1 after p1:1 p0:1 p2:2 after p1:2 p0:2"},
        // Everything in range: one level, index order.
        {12, "0 0 0 -", "0,1,2", "", true,
            "p2:0 after p1:0 p0:0 p2:1 after p1:1 p0:1 p2:2 after p1:2 p0:2"},
        // The country in range, the cities coarse: the left city lies under the country and
        // is left out; the right one adds cells and is drawn first, its level group with a
        // background and label cells blocked for the country.
        {16, "0 - 4 -", "2,0", "", false,
            "bg block p2:2 after p1:2 p0:2 free draw flush bg p2:0 after p1:0 p0:0"},
        // Coarse for every detail map; the overview map joins below them and the detail maps
        // draw their line pass with reduced areas.
        {30, "10 - 18 -5", "2,0,3", "3", false,
            "bg block p2:2 after p1:2r p0:2 free draw flush bg p2:0 after p1:0r p0:0 p1:3"},
    };
    for (const Row& row : rows) {
        DrawPainter painter(row.scale);
        atlas->drawPass(painter, nullptr, 0);
        std::string levels;
        for (const MapDrawRecord& r : atlas->drawRecords()) {
            if (!levels.empty())
                levels += " ";
            const int level = r.drawDetail ? r.detailLevel : r.overviewLevel;
            levels += level == MapDrawRecord::none ? "-" : std::to_string(level);
        }
        const std::string raster = atlasdraw::rasterText(atlas->coverageCanvas(0));
        EXPECT_EQ(levels, row.levels) << "scale " << row.scale;
        EXPECT_EQ(listText(atlas->detailDrawList()), row.list) << "scale " << row.scale << "\n"
                                                              << raster << atlasdraw::writeRasterPpm(
                                                                     atlas->coverageCanvas(0), "draw-pass-failure");
        EXPECT_EQ(listText(atlas->overviewDrawList()), row.overview) << "scale " << row.scale;
        // The frame is cleared to the background colour, opaque.
        EXPECT_EQ(allPixels(painter.own, 0xFFABCDEF), row.cleared) << "scale " << row.scale;
        EXPECT_EQ(painter.trace(), row.trace) << "scale " << row.scale;
        // The viewport and the canvas are the painter's own again.
        EXPECT_EQ(painter.screenWidth(), 320);
        EXPECT_EQ(painter.canvas(), &painter.own);
    }
}

TEST_F(AtlasDrawPassTest, SelectionRows)
{
    const gfx::Rect everywhere{-100000, -100000, 100000, 100000};
    const gfx::Rect leftHalf{-100000, -100000, 0, 100000};
    const gfx::Rect rightStrip{100, -1900, 1900, 1900};
    const gfx::Rect centre{-500, -500, 500, 500};
    auto map = [](gfx::Rect rect, uint8_t min, uint8_t max, uint8_t flags = 0, uint32_t stamp = 0) {
        DrawMap m;
        m.rect = rect;
        m.scaleMin = min;
        m.scaleMax = max;
        m.flags = flags;
        m.stamp = stamp;
        return m;
    };
    struct Row {
        const char* name;
        std::vector<DrawMap> maps;
        uint32_t scale;
        int32_t horizon;
        const char* list;
    };
    const Row rows[] = {
        // A coarser map whose whole area lies over finer cells is rejected; one that fills
        // the raster's whole border is taken whatever lies inside.
        {"covered coarse map", {map(centre, 0, 12), map(centre, 0, 8)}, 12, 0, "0"},
        {"full border", {map(centre, 0, 12), map(everywhere, 0, 8)}, 12, 0, "1,0"},
        // Two maps of one level are measured against the raster before that level.
        {"same level", {map(leftHalf, 0, 12), map(rightStrip, 0, 8), map(rightStrip, 0, 8)}, 12, 0, "1,2,0"},
        // The same map data listed twice is drawn once.
        {"same stamp", {map(leftHalf, 0, 12), map(rightStrip, 0, 8), map(rightStrip, 0, 8, 0, 0x1001)}, 12, 0,
            "1,0"},
        // Overview maps only from scale 25 on, and only with coverage bits of 25 and more.
        {"overview at 24", {map(centre, 0, 30), map(everywhere, 26, 60, routingOverview)}, 24, 0, "0"},
        {"overview at 25", {map(centre, 0, 30), map(everywhere, 26, 60, routingOverview)}, 25, 0, "0,1"},
        {"overview-only not routing", {map(centre, 0, 30), map(everywhere, 26, 60, IndexMapEntry::flagOverviewOnly)},
            25, 0, "0"},
        // Small maps (both sides below half a cell) are not drawn.
        {"small map", {map({0, 0, 100, 100}, 0, 30)}, 12, 0, ""},
        // A tilted view uses the rows below its horizon only.
        {"above the horizon", {map({-1900, 1000, 1900, 1900}, 0, 30)}, 12, 100, ""},
        {"straight down", {map({-1900, 1000, 1900, 1900}, 0, 30)}, 12, 0, "0"},
    };
    for (const Row& row : rows) {
        std::vector<DrawMap> maps = row.maps;
        if (std::string(row.name).rfind("overview", 0) == 0)
            maps[1].coverageBits = 26;
        std::unique_ptr<Atlas> atlas = open(maps);
        ASSERT_TRUE(atlas) << row.name;
        DrawPainter painter(row.scale);
        painter.flat.horizon = row.horizon;
        atlas->drawPass(painter, nullptr, 0);
        EXPECT_EQ(listText(atlas->detailDrawList()), row.list)
            << row.name << "\n"
            << atlasdraw::rasterText(atlas->coverageCanvas(0))
            << atlasdraw::writeRasterPpm(atlas->coverageCanvas(0), "draw-rows-failure");
        FakeMap::clearContents();
    }
}

TEST_F(AtlasDrawPassTest, CoverageBitsBelow25KeepARoutingMapOutOfOverviewViews)
{
    std::vector<DrawMap> maps = countryScene();
    maps[3].coverageBits = 24;
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    DrawPainter painter(30);
    atlas->drawPass(painter, nullptr, 0);
    EXPECT_EQ(listText(atlas->detailDrawList()), "2,0");
    EXPECT_EQ(atlas->drawRecords()[3].overviewLevel, MapDrawRecord::none);
}

TEST_F(AtlasDrawPassTest, OverviewMapUnderAnotherIsClippedToWhatItLeaves)
{
    // Two overview candidates of levels 30 - 40 = -10 (the right half) and 30 - 32 = -2
    // (everywhere). The lower level paints last and lies on top; the other adds the cells
    // it leaves, draws first and is clipped to the polygons of the map above it.
    std::vector<DrawMap> maps(2);
    maps[0].rect = {0, -100000, 100000, 100000};
    maps[0].flags = routingOverview;
    maps[0].coverageBits = 26;
    maps[0].scaleMin = 40;
    maps[0].scaleMax = 60;
    maps[1].rect = {-100000, -100000, 100000, 100000};
    maps[1].flags = routingOverview;
    maps[1].coverageBits = 26;
    maps[1].scaleMin = 32;
    maps[1].scaleMax = 60;
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    DrawPainter painter(30);
    atlas->drawPass(painter, nullptr, 0);
    EXPECT_EQ(listText(atlas->detailDrawList()), "1,0");
    EXPECT_EQ(listText(atlas->overviewDrawList()), "0,1");
    EXPECT_EQ(painter.trace(), "p1:1c p1:0");
    // With the coarser map alone in view nothing lies above it.
    maps.resize(1);
    atlas = open(maps);
    ASSERT_TRUE(atlas);
    DrawPainter alone(30);
    atlas->drawPass(alone, nullptr, 0);
    EXPECT_EQ(alone.trace(), "p1:0");
}

TEST_F(AtlasDrawPassTest, PassesRecordDiagnosticsAndCloseNothingInView)
{
    std::unique_ptr<Atlas> atlas = open(countryScene());
    ASSERT_TRUE(atlas);
    DrawPainter painter(12);
    RenderStatistics::mapsInCache.store(-1);
    atlas->drawPass(painter, nullptr, 0);
    // Three maps drawn, each pinned for drawing.
    EXPECT_EQ(RenderStatistics::mapsInCache.load(), 3);
    EXPECT_EQ(busyMapCount.load(), 3);
    // Partial redraws at quality 0 leave out the point pass.
    DrawPainter partial(8);
    partial.options.partialRedraw = 1;
    partial.options.qualityLevel = 0;
    atlas->drawPass(partial, nullptr, 0);
    EXPECT_EQ(partial.trace(), "p2:1 after p1:1 p2:2 after p1:2");
}

TEST_F(AtlasDrawPassTest, IsVisibleInKeepsAShowingViewAndElseFindsTheFinestMap)
{
    std::unique_ptr<Atlas> atlas = open(countryScene());
    ASSERT_TRUE(atlas);
    struct Row {
        const char* name;
        gfx::Point viewCentre;
        uint32_t scale;
        gfx::Point point;
        gfx::Point pointAfter;
        uint32_t level;
    };
    const Row rows[] = {
        // Map data in view: the point and the view's own level stay.
        {"showing", {0, 0}, 12, {7, 9}, {7, 9}, 3},
        // Maps in view, but all finer than the view: the finest scale of them; the point
        // stays where that map holds it.
        {"too fine", {-50000, 50000}, 5, {-50000, 50000}, {-50000, 50000}, 110},
        // No map in view: the nearest map to the atlas's centre at the fitting level.
        {"nothing near", {500000, 500000}, 12, {500000, 500000}, {-50000, 0}, 130},
    };
    for (const Row& row : rows) {
        DrawPainter painter(row.scale);
        painter.flat.centre = row.viewCentre;
        gfx::Point point = row.point;
        uint32_t level = 0;
        EXPECT_TRUE(atlas->isVisibleIn(painter, point, level)) << row.name;
        EXPECT_EQ(point, row.pointAfter) << row.name;
        EXPECT_EQ(level, row.level) << row.name;
    }
}

}
