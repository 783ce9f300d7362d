/*
 * Checks which maps drawDetails picks, in which order they draw and when it draws nothing. Most
 * cases go through the fixture's drawn method, which writes and opens an atlas, runs the pass with
 * a layer that hands out one instance per map, and turns the log of the fake maps into a short
 * string such as "1c 0". That log and the jams switch are shared by the whole process, so the
 * fixture resets them around each test.
 */
#include "AtlasDrawFixture.h"
#include "PerMapLayer.h"

#include "map/OnlineDataLayer.h"
#include "map/RenderStatistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using atlasdraw::DrawMap;
using atlasdraw::DrawPainter;

namespace {

// At namespace scope because the layer asks through a plain function pointer, which cannot carry
// state of the fixture.
bool detailJamsShown = true;
bool detailJamsQuery() { return detailJamsShown; }

// A routing map of a coverage level over the given rectangle (map units; the painter's
// enlarged viewport spans -1920..1920).
DrawMap detailMap(int32_t level, gfx::Rect rect = {-5000, -5000, 5000, 5000})
{
    DrawMap m;
    m.rect = rect;
    m.scaleMax = 60;
    m.flags = IndexMapEntry::flagRoutingMap;
    m.coverageBits = uint8_t(level);
    return m;
}

class AtlasDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        detailJamsShown = true;
        OnlineDataLayer::setJamsShownOnMap(&detailJamsQuery);
        FakeMap::detailDraws().clear();
    }
    void TearDown() override
    {
        // Takes the query out again so that later tests in the process do not depend on the switch
        // of this file.
        OnlineDataLayer::setJamsShownOnMap(nullptr);
        FakeMap::detailDraws().clear();
        FakeMap::clearContents();
    }

    // The maps that drew details, as map indices with "c" when clip polygons were set.
    std::string drawn(const std::vector<DrawMap>& maps, uint32_t scale, PerMapLayer& layer)
    {
        atlasdraw::writeDrawAtlas(folder, maps);
        std::unique_ptr<Atlas> atlas = folder.openAtlas();
        // The text matches no expected result, so the caller's comparison fails where a null atlas
        // would otherwise be used.
        if (!atlas)
            return "no atlas";
        DrawPainter painter(scale);
        // The pass may swap canvas, size and clip polygons while it works; the three checks after
        // it demand that the painter gets its own state back.
        os::Canvas* own = painter.canvas();
        atlas->drawDetails(painter, &layer);
        EXPECT_EQ(painter.canvas(), own);
        EXPECT_EQ(painter.screenWidth(), 320);
        EXPECT_EQ(painter.clipPolygons(), nullptr);
        // Every instance the layer gave is deleted after use.
        EXPECT_EQ(layer.alive, 0);
        std::string out;
        for (const FakeMap::DetailDraw& d : FakeMap::detailDraws()) {
            out += out.empty() ? "" : " ";
            // The fake maps are stamped 0x1000 plus their index, so stamp 0x1001 prints as "1".
            out += std::to_string(d.stamp - 0x1000) + (d.clipped ? "c" : "");
            // Each map draws with the layer's instance for it.
            EXPECT_EQ(d.layerState, 100 + d.stamp - 0x1000);
        }
        // Cleared here as well, because table tests call this method several times within one
        // test.
        FakeMap::detailDraws().clear();
        return out;
    }

    atlastest::AtlasFolder folder{"details"};
};

TEST_F(AtlasDetailsTest, TheLevelNearestTheScaleDrawsACoarserOneWinningATie)
{
    PerMapLayer layer;
    struct Row {
        const char* what;
        std::vector<int32_t> levels;
        uint32_t scale;
        const char* drawn;
    };
    // The expected string is the index in the levels list. At scale 20 the levels 16, 19 and 23
    // are 4, 1 and 3 away, so index 1 draws. At scale 25 level 26 is 1 away and level 20 is 5
    // away, so only the level 26 map draws.
    const Row rows[] = {
        {"levels 18 and 22 at scale 20 pick 18", {22, 18}, 20, "1"},
        {"the same, the other order", {18, 22}, 20, "0"},
        {"the nearest level wins", {16, 19, 23}, 20, "1"},
        {"level 26 alone draws without clips", {26}, 24, "0"},
        {"level 26 nearest empties the best list", {20, 26}, 25, "1"},
        {"level 25 never draws", {25}, 25, ""},
        {"level 25 beside another", {25, 21}, 25, "1"},
        {"seven levels away is too far", {13}, 20, ""},
        {"six levels away is near enough", {14}, 20, "0"},
    };
    for (const Row& row : rows) {
        std::vector<DrawMap> maps;
        for (int32_t level : row.levels)
            maps.push_back(detailMap(level));
        EXPECT_EQ(drawn(maps, row.scale, layer), row.drawn) << row.what;
    }
}

TEST_F(AtlasDetailsTest, LevelTwentySixMapsDrawFirstOutsideTheClipsOfTheBestLevel)
{
    PerMapLayer layer;
    // Map 0 covers the left half of the view at level 18; map 1 at level 26 the whole.
    std::vector<DrawMap> maps{detailMap(18, {-5000, -5000, 0, 5000}), detailMap(26)};
    // Level 26 is 6 away from the scale and level 18 only 2, yet both draw: the former first and
    // clipped, the latter after it without clips.
    EXPECT_EQ(drawn(maps, 20, layer), "1c 0");
}

TEST_F(AtlasDetailsTest, AMapUnderAnotherAddsNoCellsAndDoesNotDraw)
{
    PerMapLayer layer;
    struct Row {
        const char* what;
        std::vector<DrawMap> maps;
        const char* drawn;
    };
    // Maps are taken in order, and a later one draws only if it adds area the earlier ones left
    // free. The last three rows give nothing for reasons of the map itself: its flags, its place
    // and its size.
    const Row rows[] = {
        {"under a map that covers the view", {detailMap(18), detailMap(18, {-1000, -1000, 1000, 1000})}, "0"},
        {"inside a map covering half the view",
            {detailMap(18, {-5000, -5000, 0, 5000}), detailMap(18, {-1500, -1000, -500, 1000})}, "0"},
        {"beside it, adding area",
            {detailMap(18, {-5000, -5000, 0, 5000}), detailMap(18, {0, -5000, 5000, 5000})}, "0 1"},
        {"a level-26 map under the chosen level's map",
            {detailMap(18), detailMap(26, {-1000, -1000, 1000, 1000})}, "0"},
        {"not a routing map", {[] {
             DrawMap m = detailMap(18);
             m.flags = 0;
             return m;
         }()},
            ""},
        {"out of view", {detailMap(18, {100000, 100000, 200000, 200000})}, ""},
        {"narrower than half a cell", {detailMap(18, {0, 0, 100, 100})}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(drawn(row.maps, 20, layer), row.drawn) << row.what;
}

TEST_F(AtlasDetailsTest, MapsWithoutAnEnabledInstanceAndDisabledLayersDrawNothing)
{
    // Two halves side by side that would give "0 1" with a plain layer, so a missing number is due
    // to the layer alone.
    std::vector<DrawMap> maps{detailMap(18, {-5000, -5000, 0, 5000}), detailMap(18, {0, -5000, 5000, 5000})};
    PerMapLayer layer;
    layer.without = {0};
    EXPECT_EQ(drawn(maps, 20, layer), "1");
    // Each setting is undone before the next one, so the three cases do not mix.
    layer.without.clear();
    layer.disabled = {1};
    EXPECT_EQ(drawn(maps, 20, layer), "0");
    layer.disabled.clear();
    layer.enabled = false;
    EXPECT_EQ(drawn(maps, 20, layer), "");
}

// The atlas of format-19 maps draws no detail pass.
TEST_F(AtlasDetailsTest, AFormatNineteenAtlasDrawsNoDetails)
{
    PerMapLayer layer;
    atlasdraw::writeDrawAtlas(folder, {detailMap(18)}, nullptr,
        [](mapwriter::IndexScene& scene, uint32_t) { scene.mapsFormat = 19; });
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_TRUE(atlas);
    // Makes sure the format really selected this class; an empty log alone could have other
    // causes.
    ASSERT_NE(dynamic_cast<AtlasV19*>(atlas.get()), nullptr);
    DrawPainter painter(20);
    atlas->drawDetails(painter, &layer);
    EXPECT_TRUE(FakeMap::detailDraws().empty());
    EXPECT_EQ(layer.alive, 0);
}

TEST_F(AtlasDetailsTest, WithJamsHiddenNothingDrawsAndTheTimeIsStillWritten)
{
    PerMapLayer layer;
    detailJamsShown = false;
    // A large value set beforehand: finding a smaller one afterwards proves that the pass stored a
    // time although it drew nothing.
    RenderStatistics::jamsRenderingTime.store(123456);
    EXPECT_EQ(drawn({detailMap(18)}, 20, layer), "");
    EXPECT_LT(RenderStatistics::jamsRenderingTime.load(), 123456u);
    // No layer: nothing to draw either.
    detailJamsShown = true;
    // The jams are shown again at this point, so the null layer is the only reason left for an
    // empty log.
    atlasdraw::writeDrawAtlas(folder, {detailMap(18)});
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_TRUE(atlas);
    DrawPainter painter(20);
    atlas->drawDetails(painter, nullptr);
    EXPECT_TRUE(FakeMap::detailDraws().empty());
}

}  // namespace
