#include "ObjectMapFixture.h"

#include "map/MapFormatException.h"
#include "map/RenderStatistics.h"
#include "map/own/LevelTree.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2MapV19.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

namespace maptest {
namespace {

std::vector<RecordingPainter::Call> drawAll(Map& map, uint32_t scale = 20)
{
    RecordingPainter painter;
    styleTownLines(painter);
    painter.flat.scale = scale;
    map.draw(painter, nullptr);
    painter.setPass(2, 0);
    map.drawPass(painter, nullptr, 1);
    return painter.calls;
}

std::unique_ptr<Map> openScene(const mapwriter::OwnMapScene& scene, mapwriter::ObjectLayout* layout = nullptr)
{
    return openBytes(mapwriter::buildOwnMap(scene, layout), drawingSections);
}

const RecordingPainter::Call* findCall(const std::vector<RecordingPainter::Call>& calls, const std::string& entry,
    uint32_t type)
{
    for (const RecordingPainter::Call& c : calls)
        if (c.entry == entry && c.type == type)
            return &c;
    return nullptr;
}

gfx::Point mapPoint(int32_t x, int32_t y, uint32_t precision = 28)
{
    return {levelToMapUnits(x, precision), levelToMapUnits(y, precision)};
}

}

TEST(OwnMapDrawTest, GridAndTreeFormsGiveThePainterTheSameCalls)
{
    const auto objects = townObjects();
    auto grid = openScene(objectScene(16, objects));
    auto tree = openScene(objectScene(19, objects));
    ASSERT_TRUE(grid && tree);
    const auto gridCalls = drawAll(*grid);
    const auto treeCalls = drawAll(*tree);
    EXPECT_EQ(passOrdered(gridCalls), passOrdered(treeCalls));

    // Passes 2, 1, 0 with the deferred areas right after the area pass.
    std::vector<std::string> markers;
    for (const auto& c : treeCalls)
        if (c.entry == "setPass" || c.entry == "flushDeferredAreas")
            markers.push_back(c.entry + std::to_string(c.pass));
    EXPECT_EQ(markers, (std::vector<std::string>{"setPass2", "flushDeferredAreas2", "setPass1", "setPass0",
                           "setPass2"}));

    for (const auto* calls : {&gridCalls, &treeCalls}) {
        const auto* parallelogram = findCall(*calls, "addArea", 0x60);
        ASSERT_TRUE(parallelogram);
        EXPECT_EQ(parallelogram->flags, 1u);
        ASSERT_EQ(parallelogram->points.size(), 4u);
        EXPECT_EQ(parallelogram->points[3].x, mapPoint(0, 3400).x);
        EXPECT_EQ(parallelogram->points[3].y, mapPoint(0, 3400).y);

        const auto* coded = findCall(*calls, "addLine", 0x123);
        ASSERT_TRUE(coded);
        EXPECT_EQ(coded->roadClass, 3u);
        EXPECT_EQ(coded->label, u"High Road");
        ASSERT_EQ(coded->points.size(), 4u);
        EXPECT_EQ(coded->points[3].x, mapPoint(2050, 2400).x);
        EXPECT_EQ(coded->points[3].y, mapPoint(2050, 2400).y);

        const auto* styled = findCall(*calls, "addLineObject", 1);
        ASSERT_TRUE(styled);
        EXPECT_EQ(styled->flags, uint32_t(StyledPolyline::oneDirection));
        EXPECT_EQ(styled->label, u"Main Street");

        const auto* bridge = findCall(*calls, "addPoint", 0x100);
        ASSERT_TRUE(bridge);
        EXPECT_EQ(bridge->label, u"Bridge");
        EXPECT_EQ(bridge->points[0].x, mapPoint(100, 200).x);

        // Type 74 never; type 75 only in the background pass; one-point lines never.
        EXPECT_FALSE(findCall(*calls, "addArea", 74));
        uint32_t background = 0;
        for (const auto& c : *calls)
            if (c.entry == "addArea" && c.type == 75) {
                ++background;
                EXPECT_EQ(&c, &calls->back());
            }
        EXPECT_EQ(background, 1u);
        uint32_t lines0x30 = 0;
        for (const auto& c : *calls)
            lines0x30 += c.entry == "addLine" && c.type == 0x30;
        EXPECT_EQ(lines0x30, 1u);
    }
}

TEST(OwnMapDrawTest, CoarseScalesDrawTheCoarseLevel)
{
    const auto objects = townObjects();
    const std::vector<mapwriter::SceneObject> coarse = {sceneObject(0, 0x300, {{40, 50}}, 2)};
    for (uint32_t version : {16u, 19u}) {
        auto map = openScene(objectScene(version, objects, coarse));
        ASSERT_TRUE(map);
        const auto calls = drawAll(*map, 12);
        std::vector<uint32_t> points;
        for (const auto& c : calls)
            if (c.entry == "addPoint")
                points.push_back(c.type);
        EXPECT_EQ(points, std::vector<uint32_t>{0x300}) << version;
        EXPECT_EQ(RenderStatistics::mapLevel.load(), 1);
        EXPECT_EQ(RenderStatistics::mapLevelBits.load(), 24);
        const auto* p = findCall(calls, "addPoint", 0x300);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->points[0].x, levelToMapUnits(40, 24));
    }
}

TEST(OwnMapDrawTest, LabelsOffDrawsWithoutNames)
{
    for (uint32_t version : {16u, 19u}) {
        auto map = openScene(objectScene(version, townObjects()));
        RecordingPainter painter;
        styleTownLines(painter);
        painter.options.noLabels = 1;
        map->draw(painter, nullptr);
        const auto* bridge = findCall(painter.calls, "addPoint", 0x100);
        ASSERT_TRUE(bridge);
        EXPECT_EQ(bridge->label, u"");
    }
}

TEST(OwnMapDrawTest, LargeAreasAreClippedToTheViewLinesAreNot)
{
    // 31 points on a circle of radius 1000 around the origin; the view shows its right half.
    std::vector<std::pair<int32_t, int32_t>> ring;
    for (int i = 0; i < 31; ++i) {
        const double a = 2 * 3.14159265358979 * i / 31;
        ring.emplace_back(int32_t(std::lround(1000 * std::cos(a))), int32_t(std::lround(1000 * std::sin(a))));
    }
    std::vector<mapwriter::SceneObject> objects = {sceneObject(2, 0x52, ring, -1), sceneObject(1, 0x30, ring, -1)};
    for (uint32_t version : {16u, 19u}) {
        auto map = openScene(objectScene(version, objects));
        RecordingPainter painter;
        styleTownLines(painter);
        painter.visible = {0, -100000, 100000, 100000};
        // Clipped to the view grown by the size threshold: 2 pixels of 10 units.
        painter.options.sizeThreshold = 2;
        map->draw(painter, nullptr);
        const auto* area = findCall(painter.calls, "addArea", 0x52);
        const auto* line = findCall(painter.calls, "addLine", 0x30);
        ASSERT_TRUE(area && line);
        EXPECT_EQ(line->points.size(), 31u);
        int32_t left = 0;
        for (const auto& p : area->points)
            left = std::min(left, p.x);
        EXPECT_EQ(left, -20);
        EXPECT_EQ(area->rect.minX, 0);
    }
}

TEST(OwnMapDrawTest, BackgroundOperationsServeTypeSeventyFive)
{
    for (uint32_t version : {16u, 19u}) {
        auto map = openScene(objectScene(version, townObjects()));
        RecordingPainter painter;
        styleTownLines(painter);
        // Cell maps answer whether a parallelogram was filled, tree maps whether anything was.
        EXPECT_EQ(map->drawBackground(painter, CoverageRaster{}, 0x123456), version == 19) << version;
        ASSERT_EQ(painter.calls.size(), 1u);
        EXPECT_EQ(painter.calls[0].entry, "fillAreaPolygon");
        EXPECT_EQ(painter.calls[0].type, 0x123456u);
        EXPECT_EQ(painter.calls[0].points.size(), 4u);

        painter.visible = {0, 0, 1000000, 1000000};
        gfx::Rect bounds;
        PointBufferList polygons;
        map->backgroundPolygons(painter, bounds, polygons);
        ASSERT_EQ(polygons.size(), 1u);
        for (uint32_t i = 0; i < polygons[0].size(); ++i) {
            EXPECT_GE(polygons[0][i].x, 0);
            EXPECT_GE(polygons[0][i].y, 0);
        }
        EXPECT_EQ(bounds, (gfx::Rect{mapPoint(-3000, -3000).x, mapPoint(-3000, -3000).y, mapPoint(3000, 3000).x,
                              mapPoint(3000, 3000).y}));
    }
}

// The labels a draw hands the painter, in order, each after its entry's name.
std::vector<std::u16string> drawnLabels(Map& map)
{
    std::vector<std::u16string> labels;
    for (const auto& c : drawAll(map))
        if (c.entry == "addPoint" || c.entry == "addLine" || c.entry == "addLineObject" || c.entry == "addArea")
            labels.push_back(std::u16string(c.entry.begin(), c.entry.end()) + u": " + c.label);
    return labels;
}

TEST(OwnMapDrawTest, RedrawsAndLanguageChangesGiveTheLabelsOfAFreshMap)
{
    for (uint32_t version : {16u, 19u}) {
        const auto bytes = mapwriter::buildOwnMap(objectScene(version, townObjects()));
        auto map = openBytes(bytes, drawingSections, english);
        auto germanMap = openBytes(bytes, drawingSections, german);
        ASSERT_TRUE(map && germanMap) << version;
        const auto inEnglish = drawnLabels(*map);
        const auto inGerman = drawnLabels(*germanMap);
        ASSERT_FALSE(inEnglish.empty());
        EXPECT_NE(inEnglish, inGerman) << version;
        // The second draw takes the labels the first one kept.
        EXPECT_EQ(drawnLabels(*map), inEnglish) << version;
        map->setLanguage(german);
        EXPECT_EQ(drawnLabels(*map), inGerman) << version;
        map->setLanguage(english);
        EXPECT_EQ(drawnLabels(*map), inEnglish) << version;
        // What the low-memory handler frees is read again.
        own(map)->releaseCaches();
        EXPECT_EQ(drawnLabels(*map), inEnglish) << version;
    }
}

TEST(OwnMapDrawTest, ObjectLabelDecodesTheName)
{
    auto map = openScene(objectScene(16, townObjects()));
    char16_t label[64];
    // The result is the painter's; this map does not touch it.
    alignas(8) unsigned char storage[64] = {};
    ASSERT_GT(map->objectLabel(3, 0, 0x100, 2, label, *reinterpret_cast<LabelResult*>(storage), nullptr), 0);
    EXPECT_EQ(std::u16string(label), u"Bridge");
}

TEST(OwnMapDrawTest, ChoosesTheLastLevelAtOrBelowTheScale)
{
    mapwriter::OwnMapScene scene = objectScene(19, townObjects());
    scene.objectLevels.push_back(scene.objectLevels[1]);
    scene.objectLevels[0].threshold = 4;
    scene.objectLevels[1].threshold = 10;
    scene.objectLevels[2].threshold = 20;
    auto map = openScene(scene);
    auto* v19 = dynamic_cast<Qm2MapV19*>(map.get());
    ASSERT_TRUE(v19);
    RecordingPainter painter;
    styleTownLines(painter);
    for (const auto& [scale, level] : std::vector<std::pair<uint32_t, int32_t>>{{3, 0}, {5, 0}, {15, 1}, {25, 2}}) {
        painter.flat.scale = scale;
        EXPECT_EQ(v19->chooseLevel(painter), level) << scale;
        EXPECT_EQ(RenderStatistics::mapLevel.load(), 2 - level);
    }
    // A threshold of 0 takes the precision: 28 for the last level.
    scene.objectLevels[2].threshold = 0;
    map = openScene(scene);
    v19 = dynamic_cast<Qm2MapV19*>(map.get());
    painter.flat.scale = 25;
    EXPECT_EQ(v19->chooseLevel(painter), 1);
    painter.flat.scale = 28;
    EXPECT_EQ(v19->chooseLevel(painter), 2);
    painter.visible = {20000000, 20000000, 20000001, 20000001};
    EXPECT_EQ(v19->chooseLevel(painter), -1);
}

}

namespace maptest {

// Two maps drawn at once (by two threads, or one map's draw inside another's) must not aim
// each other's road label visitors: each map keeps its own pair.
TEST(OwnMapDrawTest, EachMapKeepsItsOwnRoadLabelVisitors)
{
    const auto objects = townObjects();
    auto first = openScene(objectScene(19, objects));
    auto second = openScene(objectScene(19, objects));
    ASSERT_TRUE(first && second);
    RecordingPainter painter;
    Qm2Map& a = *own(first);
    Qm2Map& b = *own(second);
    RoadElementVisitor* plain = a.roadLabelVisitor(painter);
    RoadElementVisitor* swapped = a.roadLabelVisitorSwapped(painter);
    EXPECT_NE(plain, swapped);
    EXPECT_NE(b.roadLabelVisitor(painter), plain);
    EXPECT_NE(b.roadLabelVisitorSwapped(painter), swapped);
    EXPECT_EQ(a.roadLabelVisitor(painter), plain);
    // Both maps draw as they do alone after the other has drawn.
    const auto alone = passOrdered(drawAll(*first));
    drawAll(*second);
    EXPECT_EQ(passOrdered(drawAll(*first)), alone);
}

}

namespace maptest {

// A walk asks the painter about each line type and class once and keeps the answer: the lines
// drawn are still exactly those of the pairs with a style of a width. 40 pairs, more than the
// answers kept at a time, so that they displace one another; the same type in another class,
// a style of width 0 and pairs without a style among them; each pair on lines far apart in
// the walk, in both the grid and the tree form.
TEST(OwnMapDrawTest, LinesAreDrawnForExactlyTheStyledPairsOfTypeAndClass)
{
    struct Pair {
        uint16_t type;
        uint8_t roadClass;
    };
    std::vector<Pair> pairs;
    // Types 1 and 2 go through the painter's polyline entry, the others as plain lines.
    for (uint16_t type : {1, 2, 0x30, 0x31, 0x123})
        for (uint8_t roadClass = 0; roadClass < 8; ++roadClass)
            pairs.push_back({type, roadClass});
    auto widthOf = [](const Pair& p) -> int32_t {
        // Width 0 for some, no style for others, the rest from 1 to 3.
        const uint32_t k = uint32_t(p.type) * 7 + p.roadClass * 3;
        return k % 5 == 0 ? -1 : k % 7 == 0 ? 0 : int32_t(1 + k % 3);
    };
    std::vector<mapwriter::SceneObject> objects;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[(i * 17 + size_t(round) * 5) % pairs.size()];
            const int32_t x = int32_t(i) * 40 - 800, y = round * 300 - 300;
            objects.push_back(sceneObject(1, p.type, {{x, y}, {x + 30, y + 20}}, -1, p.roadClass));
            if (widthOf(p) > 0)
                expected.emplace_back(p.type, p.roadClass);
        }
    for (uint32_t version : {16u, 19u}) {
        SCOPED_TRACE(version);
        auto map = openScene(objectScene(version, objects));
        ASSERT_TRUE(map);
        RecordingPainter painter;
        painter.visible = {-1000000, -1000000, 1000000, 1000000};
        painter.flat.scale = 20;
        for (const Pair& p : pairs)
            if (widthOf(p) >= 0)
                painter.styles[uint32_t(p.type) << 8 | p.roadClass] = uint32_t(widthOf(p));
        map->draw(painter, nullptr);
        std::vector<std::pair<uint32_t, uint32_t>> drawn;
        for (const auto& c : painter.calls)
            if (c.entry == "addLine" || c.entry == "addLineObject")
                drawn.emplace_back(c.type, c.roadClass);
        std::sort(drawn.begin(), drawn.end());
        std::vector<std::pair<uint32_t, uint32_t>> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(drawn, sorted);
    }
}

}
