/*
 * Checks that a map whose cells are linked as a spatial tree gives the same cells, drawing and
 * search results as the same objects stored in the grid form. pointScene makes the seeded scene,
 * mapwriter turns it into file bytes, and the layout it fills tells where each record and cell was
 * written, which is the yardstick for what the iterators return. Cell walks are compared with a
 * brute-force pass over the cell headers or with the grid form, by geometry and object index where
 * file positions differ. The later tests cover the edges of a query and trees with overwritten
 * links, where a walk must still end.
 */
#include "ObjectMapFixture.h"

#include "map/MapFormatException.h"
#include "map/ObjectHitList.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/own/LevelTreeIterator.h"
#include "map/own/ObjectIterator.h"
#include "map/own/Qm2ObjectHitList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

namespace maptest {
namespace {

// Bit 27 of the header flags selects the tree form. Setting it is the whole difference between the
// two scenes that pointScene makes from one seed.
constexpr uint32_t spatialTreeFlag = 1u << 27;

// Points spread over both levels of a version-18 map, in the grid form or the tree form.
mapwriter::OwnMapScene pointScene(bool treeForm, uint32_t seed = 18)
{
    // The fixed seed makes two calls draw the same points, so object i is the same object in the
    // grid and the tree map. The coarse points come from the same generator after the fine ones,
    // so a change to the first loop also moves the coarse points.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> coordinate(-60000, 60000);
    std::vector<mapwriter::SceneObject> fine;
    std::vector<mapwriter::SceneObject> coarse;
    for (int i = 0; i < 300; ++i)
        fine.push_back(sceneObject(0, uint16_t(0x100 + i % 7), {{coordinate(random), coordinate(random)}},
            i % 3 == 0 ? int32_t(i % 4) : -1));
    // A coarse unit is 16 fine units (128 map units against 8), so dividing by 16 spreads both
    // levels over the same ground: 60000 * 8 and 3750 * 128 are both 480000.
    for (int i = 0; i < 40; ++i)
        coarse.push_back(sceneObject(0, 0x300, {{coordinate(random) / 16, coordinate(random) / 16}}, -1));
    // The fine objects are passed first, but the levels are indexed from the coarsest:
    // objectLevels[0] holds the coarse points, objectLevels[1] the fine ones.
    mapwriter::OwnMapScene scene = objectScene(18, fine, coarse);
    scene.objectLevels[0].cellSize = 256;
    if (treeForm)
        scene.header.flags |= spatialTreeFlag;
    return scene;
}

// The same scene in both forms.
struct BothForms {
    // The layouts must stay declared before the maps. Members are initialised in declaration
    // order, and the initialisers of the maps write into the layouts.
    mapwriter::ObjectLayout gridLayout;
    mapwriter::ObjectLayout treeLayout;
    std::unique_ptr<Map> grid = openBytes(mapwriter::buildOwnMap(pointScene(false), &gridLayout), drawingSections);
    std::unique_ptr<Map> tree = openBytes(mapwriter::buildOwnMap(pointScene(true), &treeLayout), drawingSections);
};

// The defaulted comparison goes member by member from the position on, which gives std::sort its
// order and EXPECT_EQ its equality.
struct CellSeen {
    uint64_t position;
    int32_t originX, originY;
    uint32_t extentX, extentY, data;
    auto operator<=>(const CellSeen&) const = default;
};

// Collects cells in the iterator's own order, so callers sort or use a set before comparing. A
// null iterator gives an empty list. The limit bounds the walk when damaged links would keep it
// going.
std::vector<CellSeen> walk(Qm2Map& map, uint32_t level, const gfx::Rect& rect, size_t limit = 1000000)
{
    std::vector<CellSeen> seen;
    std::unique_ptr<ObjectIterator> it(map.createObjectIterator(level, rect));
    for (; it && !it->atEnd() && seen.size() < limit; it->next())
        seen.push_back({it->position(), it->originX(), it->originY(), it->extentX(), it->extentY(),
            it->dataPosition()});
    return seen;
}

// The cell's rectangle in map units, one level unit wider on every side.
gfx::Rect widened(const CellHeader& h, uint32_t precision)
{
    // One level unit in map units: 1 << 3 = 8 at precision 28, 1 << 7 = 128 at precision 24. A
    // cell at origin 100 with extent 0 and precision 28 becomes 792..808.
    const int32_t unit = 1 << (31 - precision);
    return {(h.originX - 1) * unit, (h.originY - 1) * unit, (h.originX + int32_t(h.extentX) + 1) * unit,
        (h.originY + int32_t(h.extentY) + 1) * unit};
}

// The hits as (level, object index) by the layout's record positions.
std::vector<std::pair<size_t, size_t>> hitObjects(ObjectHitList* list, const mapwriter::ObjectLayout& layout)
{
    std::vector<std::pair<size_t, size_t>> hits;
    if (!list)
        return hits;
    // A hit whose position is no record start in the layout drops out here, so a caller that must
    // notice it has to compare the counts.
    for (const ObjectHit& h : static_cast<Qm2ObjectHitList*>(list)->hits())
        for (size_t l = 0; l < layout.positions.size(); ++l)
            for (size_t i = 0; i < layout.positions[l].size(); ++i)
                if (layout.positions[l][i] == h.position)
                    hits.emplace_back(l, i);
    // The two forms may find the same objects in a different order.
    std::sort(hits.begin(), hits.end());
    return hits;
}

// Overwrites four existing bytes, lowest byte first: 0xFFFF becomes FF FF 00 00. The vector does
// not grow, so at + 3 must lie inside it.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}

TEST(LevelTreeIteratorTest, SpatialTreeMapsGiveTheTreeIterator)
{
    const BothForms forms;
    const auto& grid = forms.grid;
    const auto& tree = forms.tree;
    ASSERT_TRUE(grid && tree);
    EXPECT_FALSE(grid->hasSpatialTree());
    EXPECT_TRUE(tree->hasSpatialTree());
    std::unique_ptr<ObjectIterator> cells(own(tree)->createObjectIterator(1, tree->rect()));
    EXPECT_TRUE(dynamic_cast<LevelTreeIterator*>(cells.get()));
    cells.reset(own(grid)->createObjectIterator(1, grid->rect()));
    EXPECT_FALSE(dynamic_cast<LevelTreeIterator*>(cells.get()));
}

// The expected cells come from reading each header at its layout position and testing its
// rectangle, without the tree. Sorting keeps duplicates, so a cell yielded twice fails the
// comparison just as a missing one does.
TEST(LevelTreeIteratorTest, YieldsEachCellOfTheLevelThatMeetsTheRectangleOnce)
{
    mapwriter::ObjectLayout layout;
    auto map = openBytes(mapwriter::buildOwnMap(pointScene(true), &layout), drawingSections);
    ASSERT_TRUE(map);
    Qm2Map& q = *own(map);
    std::mt19937 random(5);
    // The range of the points in map units, 60000 * 8, so that the queries fall among the cells.
    std::uniform_int_distribution<int32_t> coordinate(-480000, 480000);
    for (uint32_t level : {0u, 1u}) {
        // These must be the precisions of the scene's levels, since widened scales the cells by
        // them.
        const uint32_t precision = level == 0 ? 24 : 28;
        ASSERT_GT(layout.cells[level].size(), 30u);
        std::vector<std::pair<uint64_t, CellHeader>> cells;
        for (uint32_t at : layout.cells[level]) {
            map->stream()->seek(at, os::seekStart);
            CellHeader header;
            ASSERT_TRUE(header.read(*map->stream()));
            cells.emplace_back(at, header);
        }
        for (int round = 0; round < 60; ++round) {
            const int32_t x = coordinate(random);
            const int32_t y = coordinate(random);
            // Round 0 asks for the whole map, the others for rectangles up to 149999 map units
            // wide and high.
            const gfx::Rect query = round == 0 ? map->rect()
                                               : gfx::Rect{x, y, x + int32_t(random() % 150000),
                                                     y + int32_t(random() % 150000)};
            std::vector<CellSeen> expected;
            // Cells that merely touch the query with their widened edge count as met.
            for (const auto& [at, h] : cells)
                if (gfx::Rect::intersectsInclusive(widened(h, precision), query))
                    expected.push_back({at, h.originX, h.originY, h.extentX, h.extentY, h.dataPosition(true)});
            std::vector<CellSeen> seen = walk(q, level, query);
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << "level " << level << " round " << round;
            if (round == 0) {
                // Without this, a scene with cells outside the map's rectangle could shrink both
                // lists alike and go unnoticed.
                EXPECT_EQ(seen.size(), cells.size());
            }
        }
    }
}

TEST(LevelTreeIteratorTest, FinestCellsEqualTheGridFormCells)
{
    const BothForms forms;
    ASSERT_TRUE(forms.grid && forms.tree);
    const mapwriter::ObjectLayout& gridLayout = forms.gridLayout;
    const mapwriter::ObjectLayout& treeLayout = forms.treeLayout;
    // The object whose record starts at a data position, the same in both forms.
    auto objectAt = [](const mapwriter::ObjectLayout& layout) {
        // Keyed by record position, so that a cell's data position leads to the index of its first
        // object. at() below throws when a cell points anywhere but at a record start.
        std::map<uint32_t, size_t> objects;
        for (size_t i = 0; i < layout.positions[1].size(); ++i)
            objects[layout.positions[1][i]] = i;
        return objects;
    };
    const auto gridObjects = objectAt(gridLayout);
    const auto treeObjects = objectAt(treeLayout);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> coordinate(-480000, 480000);
    for (int round = 0; round < 40; ++round) {
        const int32_t x = coordinate(random);
        const int32_t y = coordinate(random);
        const gfx::Rect query{x, y, x + int32_t(random() % 200000), y + int32_t(random() % 200000)};
        // Cell and first object, without the positions, which differ between the forms.
        auto meeting = [&](Qm2Map& map, const std::map<uint32_t, size_t>& objects) {
            std::set<std::tuple<int32_t, int32_t, uint32_t, uint32_t, size_t>> out;
            for (const CellSeen& c : walk(map, 1, query)) {
                // The tree walk also yields cells up to a unit outside the query, so both forms
                // are cut down to the cells whose exact rectangle meets it. The factor 8 is the
                // unit of precision 28.
                const gfx::Rect exact{c.originX * 8, c.originY * 8, (c.originX + int32_t(c.extentX)) * 8,
                    (c.originY + int32_t(c.extentY)) * 8};
                if (gfx::Rect::intersectsInclusive(exact, query))
                    out.emplace(c.originX, c.originY, c.extentX, c.extentY, objects.at(c.data));
            }
            return out;
        };
        EXPECT_EQ(meeting(*own(forms.grid), gridObjects), meeting(*own(forms.tree), treeObjects)) << round;
    }
}

TEST(LevelTreeIteratorTest, DrawingAndObjectsNearMatchTheGridForm)
{
    const BothForms forms;
    ASSERT_TRUE(forms.grid && forms.tree);
    const mapwriter::ObjectLayout& gridLayout = forms.gridLayout;
    const mapwriter::ObjectLayout& treeLayout = forms.treeLayout;
    Map& grid = *forms.grid;
    Map& tree = *forms.tree;
    for (uint32_t scale : {10u, 20u}) {
        // Each call draws with a fresh painter, so the recorded calls belong to one map at one
        // scale.
        auto draw = [&](Map& map) {
            RecordingPainter painter;
            styleTownLines(painter);
            painter.flat.scale = scale;
            map.draw(painter, nullptr);
            return passOrdered(painter.calls);
        };
        const auto gridCalls = draw(grid);
        // Keeps the comparison below from passing on two nearly empty drawings.
        EXPECT_GT(gridCalls.size(), 30u) << scale;
        EXPECT_EQ(draw(tree), gridCalls) << scale;
    }
    ObjectTypeSet all;
    all.addAll();
    std::mt19937 random(9);
    std::uniform_int_distribution<int32_t> coordinate(-480000, 480000);
    size_t found = 0;
    for (int round = 0; round < 40; ++round) {
        const int32_t x = coordinate(random);
        const int32_t y = coordinate(random);
        // Radii from 100 to 3099 metres.
        const float metres = float(100 + random() % 3000);
        std::unique_ptr<ObjectHitList> a(grid.findObjectsNear(25, false, x, y, metres, all, nullptr, nullptr));
        std::unique_ptr<ObjectHitList> b(tree.findObjectsNear(25, false, x, y, metres, all, nullptr, nullptr));
        const auto hits = hitObjects(a.get(), gridLayout);
        // Every hit must match a record of the layout, as hitObjects leaves out those that do not.
        // A null list counts as no hits.
        EXPECT_EQ(hits.size(), a ? static_cast<Qm2ObjectHitList*>(a.get())->hits().size() : 0u);
        found += hits.size();
        EXPECT_EQ(hitObjects(b.get(), treeLayout), hits) << round;
    }
    // Summed over all rounds, because a single round may well find nothing in either map.
    EXPECT_GT(found, 10u);
}

TEST(LevelTreeIteratorTest, RecordsAreLocatedInTheirTreeCells)
{
    // The scans from record to cell read past each record's children as well.
    const mapwriter::OwnMapScene scene = pointScene(true);
    mapwriter::ObjectLayout layout;
    auto map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
    ASSERT_TRUE(map);
    Qm2Map& q = *own(map);
    for (uint32_t level = 0; level < 2; ++level)
        for (size_t i = 0; i < layout.positions[level].size(); ++i) {
            // Layout positions and scene objects share their order, so index i names the same
            // object in both.
            const auto& o = scene.objectLevels[level].objects[i];
            // 9 is neither the expected kind nor a level of this map, so a call that leaves the
            // outputs untouched fails the checks below.
            uint32_t kind = 9;
            uint32_t found = 9;
            gfx::Rect cell;
            uint64_t end = 0;
            const uint32_t position = layout.positions[level][i];
            ASSERT_TRUE(q.locateRecord(position, kind, found, cell, end)) << level << " object " << i;
            EXPECT_EQ(kind, 0u);
            EXPECT_EQ(found, level);
            EXPECT_GT(end, position);
            // The point is in level units and is compared unscaled, so the cell has to come back
            // in the units of its level as well.
            EXPECT_TRUE(cell.minX <= o.points[0].first && o.points[0].first <= cell.maxX &&
                cell.minY <= o.points[0].second && o.points[0].second <= cell.maxY)
                << level << " object " << i;
        }
}

TEST(LevelTreeIteratorTest, EdgesOfTheQuery)
{
    // One point cell at (100, 100) on the finest level (precision 28: 8 map units a unit).
    mapwriter::OwnMapScene scene = objectScene(18, {sceneObject(0, 0x100, {{100, 100}}, -1)});
    scene.header.flags |= spatialTreeFlag;
    auto map = openBytes(mapwriter::buildOwnMap(scene), drawingSections);
    ASSERT_TRUE(map);
    Qm2Map& q = *own(map);
    // The first four cases sit on either side of the edges: 808 and 792 still touch the cell, 809
    // and 791 miss it by one. In the fourth the y range covers the cell, so x alone rules it out.
    struct Case {
        gfx::Rect query;
        size_t cells;
    };
    // Widened by a unit: the cell covers 792..808.
    const Case cases[] = {
        {{808, 808, 900, 900}, 1},
        {{809, 792, 900, 900}, 0},
        {{700, 700, 792, 792}, 1},
        {{700, 700, 791, 900}, 0},
        {{-100000, -100000, -90000, -90000}, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ObjectIterator> it(q.createObjectIterator(1, c.query));
        ASSERT_TRUE(it);
        EXPECT_EQ(walk(q, 1, c.query).size(), c.cells) << c.query.minX << " " << c.query.minY;
        // A query that meets no cell still gives an iterator, which is at its end before the first
        // next().
        if (c.cells == 0) {
            EXPECT_TRUE(it->atEnd());
            EXPECT_FALSE(it->next());
        }
    }
    // Levels the map does not have hold no cells.
    EXPECT_TRUE(walk(q, 7, map->rect()).empty());
}

TEST(LevelTreeIteratorTest, DamagedLinksEndTheWalk)
{
    // Four levels, so that children shared by every cell would multiply at each one.
    mapwriter::OwnMapScene scene = pointScene(true);
    // Copied before the level is rescaled below, since both the middle and the finest level are
    // made from the original points.
    mapwriter::ObjectLevelScene fine = scene.objectLevels[1];
    scene.objectLevels[0].precision = 20;
    scene.objectLevels[0].cellSize = 16;
    for (auto& o : scene.objectLevels[0].objects)
        o.points[0] = {o.points[0].first / 16, o.points[0].second / 16};
    // Going from precision 28 to 24 makes the unit 16 times larger, so the points are divided by
    // 16 to stay where they were. The middle level, at precision 26, needs a division by 4.
    scene.objectLevels[1].precision = 24;
    scene.objectLevels[1].cellSize = 256;
    for (auto& o : scene.objectLevels[1].objects)
        o.points[0] = {o.points[0].first / 16, o.points[0].second / 16};
    mapwriter::ObjectLevelScene middle = fine;
    middle.precision = 26;
    middle.cellSize = 1024;
    for (auto& o : middle.objects)
        o.points[0] = {o.points[0].first / 4, o.points[0].second / 4};
    scene.objectLevels = {scene.objectLevels[0], scene.objectLevels[1], middle, fine};
    mapwriter::ObjectLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildOwnMap(scene, &layout);
    {
        auto map = openBytes(good, drawingSections);
        ASSERT_TRUE(map);
        // The undamaged tree reaches all cells of the finest level through three levels of links,
        // which shows that the patches start from a working walk.
        ASSERT_EQ(walk(*own(map), 3, map->rect()).size(), layout.cells[3].size());
    }
    // The child count and position fields of a cell record.
    auto tailOf = [&](const std::vector<uint8_t>& bytes, uint32_t at) { return at + 17 + (bytes[at + 15] >> 6); };
    struct Patch {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const std::vector<Patch> patches = {
        {"every cell has 255 children at the roots",
            [&](std::vector<uint8_t>& b) {
                // Levels 0 to 2 are the ones above the finest, whose cells can link to children.
                for (size_t l = 0; l < 3; ++l)
                    for (uint32_t at : layout.cells[l]) {
                        // The top two bits of byte 15 add 0 to 3 bytes to the record before the
                        // tail: 0x40 puts the tail at at + 18 and the child count at at + 17. The
                        // count is the byte before the tail, the position of the first child the
                        // four bytes from it.
                        const uint32_t tail = tailOf(b, at);
                        // Cells without children keep their zero. With 255 children at each of
                        // three levels, one root could otherwise lead to 255 * 255 * 255 =
                        // 16581375 visits.
                        if (b[tail - 1] != 0) {
                            b[tail - 1] = 255;
                            putU32(b, tail, layout.cells[0][0]);
                        }
                    }
            }},
        {"children past the file end",
            [&](std::vector<uint8_t>& b) { putU32(b, tailOf(b, layout.cells[0][0]), uint32_t(b.size() - 3)); }},
        {"children at 2^32 - 1", [&](std::vector<uint8_t>& b) { putU32(b, tailOf(b, layout.cells[0][0]), ~0u); }},
        {"65535 roots", [&](std::vector<uint8_t>& b) {
             // A level table entry starts with the position of the roots, and their count follows
             // 4 bytes on. The offset is read from a map opened on the good bytes, a temporary
             // that lives until this statement ends.
             putU32(b, own(openBytes(good, drawingSections))->header().levelTableOffset + 4, 0xFFFF);
         }},
        {"roots 10 bytes before the file end", [&](std::vector<uint8_t>& b) {
             putU32(b, own(openBytes(good, drawingSections))->header().levelTableOffset, uint32_t(b.size() - 10));
         }},
    };
    for (const Patch& patch : patches) {
        // Each patch starts from a fresh copy, so the damage does not add up.
        std::vector<uint8_t> bytes = good;
        patch.apply(bytes);
        auto map = openBytes(bytes, drawingSections);
        // The damage lies in the links, and opening the map must still succeed.
        ASSERT_TRUE(map) << patch.name;
        // No more cells than a sound tree's records could give, and an end.
        const size_t limit = bytes.size();
        // Level 4 does not exist in this map and is asked for as well. A walk that would not end
        // stops at the limit, which is well above limit / 17, so it fails the check instead of
        // hanging the test.
        for (uint32_t level = 0; level < 5; ++level)
            EXPECT_LE(walk(*own(map), level, map->rect(), limit).size(), limit / 17) << patch.name;
        RecordingPainter painter;
        styleTownLines(painter);
        try {
            map->draw(painter, nullptr);
        } catch (const MapFormatException&) {
            // Cells that lead into other data may meet damaged records; nothing else may happen.
        }
    }
}

}
