/*
 * Checks a map format that keeps point objects in a quadtree, by writing scenes to bytes in memory
 * and reading them back through the format registry. The writer also reports a layout with the
 * offset of each record, and the tests compare the opened map's answers with ones worked out from
 * scene and layout by plain loops or by a walk of the tree reader. An object's id is its index in
 * the scene, and the layout's record list turns a file position back into that id. The opened tree
 * keeps its query set between calls, so several tests depend on the order of their searches.
 */
#include "TreeMapFile.h"
#include "../ObjectMapFixture.h"
#include "../TreeMapSectionsFixture.h"
#include "TreeSceneFixture.h"

#include "map/FoundObject.h"
#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/Qm2ObjectHitList.h"
#include "map/tree/SpatialTreeReader.h"
#include "map/tree/TreeMap.h"
#include "os/core/Heap.h"
#include "os/io/IOExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <set>

using mapwriter::TreeMapLayout;
using mapwriter::TreeMapPoint;
using mapwriter::TreeMapScene;

namespace {

constexpr uint32_t treeSections = maptest::drawingSections;

// Opens the bytes through the registry over a source whose streams start where asked.
std::unique_ptr<Map> openTreeBytes(const std::vector<uint8_t>& bytes)
{
    return std::unique_ptr<Map>(MapFormatRegistry::openMap(new maptest::SectionSource(bytes),
        MapLocation(u"\\Maps\\tree.qm2", 0, nullptr), treeSections, 0xFFFF));
}

// The finest level sets how large a scene unit is: 2 to the power (31 - finest) map units. At 31 a
// scene unit is one map unit, at 24 it is 128, so scene coordinate 500 lies at 500 << 7, and at 11
// it is 1 << 20.
TreeMapScene treeScene(uint32_t finest = 31)
{
    return maptest::namedTreeScene(finest);
}

// Points on a jittered grid of the square [0, size) in finest-level units.
std::vector<TreeMapPoint> scatter(uint32_t count, int32_t size, uint32_t seed)
{
    // Both coordinates are drawn uniformly and independently, so two points may coincide. The seed
    // makes a scene repeatable with one standard library, but the distribution may give other
    // numbers with another, so expectations must be computed from the scene and not written down
    // as coordinates.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> coordinate(0, size - 1);
    std::vector<TreeMapPoint> points;
    // Each point starts with type 0x100 and name reference -1, which is drawn without a label.
    // Tests change the type or reference of chosen ids afterwards.
    for (uint32_t i = 0; i < count; ++i)
        points.push_back({coordinate(random), coordinate(random), 0x100, -1});
    return points;
}

// A scene of finest level 28 with the scattered points.
TreeMapScene scatteredScene(uint32_t count, int32_t size, uint32_t seed)
{
    TreeMapScene scene = treeScene(28);
    scene.objects = scatter(count, size, seed);
    return scene;
}

// Keeps an opened map together with the scene and layout it was written from, so that an answer
// can be traced back to an object id. The member order matters: one test fills the struct by
// position.
struct OpenTreeMap {
    std::unique_ptr<Map> map;
    // Borrowed from map, not owned. It stays null when the bytes open as some other kind of map.
    TreeMap* tree = nullptr;
    TreeMapLayout layout;
    TreeMapScene scene;
};

OpenTreeMap openTree(const TreeMapScene& scene)
{
    OpenTreeMap out;
    out.scene = scene;
    out.map = openTreeBytes(mapwriter::buildTreeMap(scene, &out.layout));
    // A failed cast leaves null here and reports nothing, which is why the tests assert on tree
    // before using it. Returning the struct moves the owning pointer but not the map itself, so
    // this borrowed pointer remains valid.
    out.tree = dynamic_cast<TreeMap*>(out.map.get());
    return out;
}

gfx::Point pointOf(const OpenTreeMap& m, uint32_t id)
{
    // The conversion from scene units to map units is left to the writer's own function, so
    // expected points carry the same scaling as the stored ones. The id is not range checked.
    const mapwriter::TreePoint p = mapwriter::treeMapPointOf(m.scene, m.scene.objects[id]);
    return {p.x, p.y};
}

uint32_t idOfRecord(const OpenTreeMap& m, uint32_t position)
{
    // Record positions are listed by id, so the index of the match is the id. A position that
    // starts no record gives 0xFFFFFFFF, which equals no scene index and so makes a comparison
    // fail instead of passing by accident. The search is linear, which is fine for scenes of a few
    // thousand objects.
    const auto it = std::find(m.layout.records.begin(), m.layout.records.end(), position);
    return it == m.layout.records.end() ? 0xFFFFFFFF : uint32_t(it - m.layout.records.begin());
}

// Eight objects with the types 0x100 0x200 0x100 0x100 0x200 0x100 0x200 0x100 by id: the
// type directory holds one record per run, in id order.
TreeMapScene interleavedTypeScene()
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(8, 1000, 7);
    // Splits the ids into seven runs: 0, 1, 2-3, 4, 5, 6 and 7. Directory record 0 is therefore
    // type 0x100 from id 0, and record 3 is type 0x200 from id 4; the tests that damage a record
    // count on these positions.
    for (uint32_t i : {1u, 4u, 6u})
        scene.objects[i].type = 0x200;
    return scene;
}

// The file offset of the id count of the type directory's record.
uint32_t directoryCountAt(const TreeMapLayout& layout, uint32_t record)
{
    // Passes the 4 bytes before the first record, then 10 bytes for each earlier record, then the
    // 6 bytes ahead of the count. For record 3 that is 4 + 30 + 6, or 40 bytes after the start of
    // the directory.
    return layout.typeDirectory + 4 + record * 10 + 6;
}

// A set of point types.
struct PointTypes : ObjectTypeSet {
    // Kind 0 stands for points, the kind that hits in this map report. The constructor is
    // deliberately usable with a braced list, as in PointTypes({0x100, 0x200}).
    PointTypes(std::initializer_list<uint16_t> types)
    {
        for (uint16_t t : types)
            add(0, t);
    }
};

// The query of the types around the anchor, which must be served by the nearest cursor;
// the types must outlive it.
std::unique_ptr<MapQuery> nearestQuery(const OpenTreeMap& m, const ObjectTypeSet& types, const gfx::Point& anchor)
{
    QueryRecord record;
    record.types = &types;
    record.anchor = anchor;
    std::unique_ptr<MapQuery> query(m.tree->createQuery(record));
    // This records a failure but still returns the query, so a caller that needs the cursor's own
    // methods has to cast again and assert on the result. The choice depends on the share of
    // objects that match: a scene where too few do would be served by the list cursor.
    EXPECT_NE(dynamic_cast<TreeNearestCursor*>(query.get()), nullptr);
    return query;
}

}

TEST(TreeMapTest, OpensThroughTheRegistryAndReadsItsBlocks)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(50, 4000, 1);
    scene.displayThreshold = 17;
    const OpenTreeMap m = openTree(scene);
    // Fatal on purpose, since the lines below go through the pointer.
    ASSERT_NE(m.tree, nullptr);
    EXPECT_EQ(m.tree->readerA().objectCount(), 50u);
    EXPECT_EQ(m.tree->levelShift(0), 24u);
    EXPECT_EQ(m.tree->levelThreshold(0), 17u);
    EXPECT_TRUE(m.tree->drawsAsOnePass());
    EXPECT_EQ(m.tree->createObjectIterator(0, {}), nullptr);
    EXPECT_EQ(m.tree->offsetWidth(), m.layout.offsetWidth);
    for (uint32_t id = 0; id < 50; ++id) {
        // The position must be right before the record is read, otherwise the type and point
        // checks below would report on some other record.
        ASSERT_EQ(m.tree->treeRecordPosition(id), m.layout.records[id]);
        int32_t nameRef = 0;
        uint16_t type = 0;
        gfx::Point p;
        m.tree->readTreeRecord(m.layout.records[id], nameRef, type, p);
        EXPECT_EQ(type, 0x100);
        EXPECT_EQ(p, pointOf(m, id)) << id;
    }
    // Kind and level start at 9, a value neither is expected to have, so the zeros checked below
    // prove that locateRecord wrote them.
    uint32_t kind = 9;
    uint32_t level = 9;
    gfx::Rect cell;
    uint64_t end = 0;
    ASSERT_TRUE(m.tree->locateRecord(m.layout.records[3], kind, level, cell, end));
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(cell, m.tree->treeBounds());
    // The end is that of the whole record area, not of record 3, and is computed in 64 bits so the
    // sum cannot wrap.
    EXPECT_EQ(end, uint64_t(m.layout.objectBase) + m.layout.recordsSize);
}

TEST(TreeMapTest, OtherVersion19FilesAreNoTreeMaps)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(5, 100, 2);
    std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene);
    // Changes just this byte of an otherwise valid file, so the outcome can be put down to it
    // alone.
    bytes[92] = 1; // layered word
    std::unique_ptr<Map> map;
    try {
        map = openTreeBytes(bytes);
    } catch (...) {
    }
    // Two outcomes are accepted: the open throws and map stays empty, or the bytes open as another
    // kind of map. The cast gives null for both, including for the empty pointer.
    EXPECT_EQ(dynamic_cast<TreeMap*>(map.get()), nullptr);
}

TEST(TreeMapTest, FindObjectsNearHitsThePointsInsideTheSquareCornersIncluded)
{
    // Finest level 31 makes a scene unit equal to a map unit. Corner points taken from the search
    // square are then stored exactly, and one unit outside is the smallest step there is; a
    // coarser level would round them and blur the edge under test.
    TreeMapScene scene = treeScene(31);
    scene.objects = scatter(3000, 1 << 20, 3);
    const gfx::Point centre{1 << 19, 1 << 19};
    const float radius = 300.0f;
    // The square comes from the same helper for the expectation and for the placed points, so the
    // test checks how its edges are treated rather than how metres become map units.
    const gfx::Rect area = MapMetrics::rectAroundPoint(centre, radius);
    // The corners themselves and points one unit outside each corner.
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{area.minX, area.minY},
             {area.maxX, area.minY}, {area.maxX, area.maxY}, {area.minX, area.maxY}, {area.minX - 1, area.minY},
             {area.maxX + 1, area.maxY}, {area.minX, area.maxY + 1}, {area.maxX, area.minY - 1}})
        scene.objects.push_back({x, y, 0x100, -1});
    // Ids are now fixed by the order of insertion: 0 to 2999 scattered, 3000 to 3003 on the
    // corners, 3004 to 3007 one unit outside along a single axis, and 3008 at the centre with the
    // other type.
    scene.objects.push_back({centre.x, centre.y, 0x200, -1});
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);

    const auto found = [&](const ObjectTypeSet& types) {
        std::set<uint32_t> ids;
        std::unique_ptr<ObjectHitList> hits(m.tree->findObjectsNear(0, true, centre.x, centre.y, radius, types,
            nullptr, nullptr));
        // A null list is taken to mean no hits, so a search for a type that no object has compares
        // equal to an empty set.
        if (!hits)
            return ids;
        for (const ObjectHit& hit : static_cast<Qm2ObjectHitList*>(hits.get())->hits()) {
            EXPECT_EQ(hit.kind, 0u);
            ids.insert(idOfRecord(m, hit.position));
        }
        return ids;
    };
    const auto expected = [&](uint16_t type) {
        std::set<uint32_t> ids;
        for (uint32_t i = 0; i < scene.objects.size(); ++i) {
            const gfx::Point p = pointOf(m, i);
            // Both ends of each axis are inclusive, which is what brings the four corner points
            // into the expected set.
            if (scene.objects[i].type == type && p.x >= area.minX && p.x <= area.maxX && p.y >= area.minY &&
                p.y <= area.maxY)
                ids.insert(i);
        }
        return ids;
    };
    const std::set<uint32_t> hits = found(PointTypes({0x100}));
    EXPECT_EQ(hits, expected(0x100));
    // Checked apart from the set comparison, because the expectation is computed too: these two
    // loops pin the corners in and their neighbours out even if the predicate above were changed.
    for (uint32_t corner = 3000; corner < 3004; ++corner)
        EXPECT_TRUE(hits.count(corner)) << corner;
    for (uint32_t outside = 3004; outside < 3008; ++outside)
        EXPECT_FALSE(hits.count(outside)) << outside;
    EXPECT_EQ(found(PointTypes({0x200})), std::set<uint32_t>{3008});
    EXPECT_TRUE(found(PointTypes({0x300})).empty());
    // The types of the last search are not kept for the next one.
    EXPECT_EQ(found(PointTypes({0x100})), expected(0x100));
    std::set<uint32_t> both = expected(0x100);
    both.insert(3008);
    EXPECT_EQ(found(PointTypes({0x100, 0x200})), both);
    // Repeats an earlier search after one for both types, so a type set left over from the wider
    // search would show up as extra ids.
    EXPECT_EQ(found(PointTypes({0x200})), std::set<uint32_t>{3008});

    // The hit list resolves its records as points of the map.
    std::unique_ptr<ObjectHitList> list(m.tree->findObjectsNear(0, true, centre.x, centre.y, radius,
        PointTypes({0x200}), nullptr, nullptr));
    ASSERT_NE(list, nullptr);
    FoundObject object;
    ASSERT_TRUE(list->item(0, object, 0x180));
    EXPECT_EQ(object.type, 0x200);
    EXPECT_EQ(object.labelPoint, centre);
}

TEST(TreeMapTest, FindObjectsNearGivesItsHitsInTheOrderTheWalkFindsThem)
{
    // Enough objects in each square for several batches of ids, of two types: one type
    // filters the walk, the pair takes every object.
    TreeMapScene scene = treeScene(24);
    // At finest level 24 the square is 1 << 21 map units wide, so the search centre at 1 << 20 on
    // both axes is its middle.
    scene.objects = scatter(8000, 1 << 14, 11);
    // Marks ids 0, 3, 6 and so on, which is 2667 of the 8000 objects, and leaves 5333 of type
    // 0x100. Both types are thus spread over the whole square.
    for (size_t i = 0; i < scene.objects.size(); i += 3)
        scene.objects[i].type = 0x200;
    TreeMapLayout layout;
    const std::vector<uint8_t> bytes = mapwriter::buildTreeMap(scene, &layout);
    const std::unique_ptr<Map> map = openTreeBytes(bytes);
    auto* tree = dynamic_cast<TreeMap*>(map.get());
    ASSERT_NE(tree, nullptr);
    // Filled by position with no owner, since the local map already owns the tree. It exists so
    // that pointOf can be used here.
    const OpenTreeMap m{nullptr, tree, layout, scene};
    // A reader of its own over the same tree, taken through the same windows one id at a
    // time: a window inside the last one starts from the cells visited last, so the order
    // depends on the searches before.
    maptest::SectionSource source(bytes);
    // Declared outside the lambda because its state must carry over from one search to the next,
    // just as the tree's own reader does. A fresh reader for each search could give the same
    // objects in another order.
    SpatialTreeReader reader;
    reader.open(source, layout.quadtree);
    const gfx::Point centre{1 << 20, 1 << 20};
    const auto walked = [&](const std::set<uint16_t>& types, float radius) {
        const gfx::Rect area = MapMetrics::rectAroundPoint(centre, radius);
        // A bit per object id, set where the type is wanted. The reader is given its address, so
        // the walk is finished within this call, and the next call passes a new filter before
        // walking again.
        BitArray filter(uint32_t(scene.objects.size()));
        for (uint32_t i = 0; i < scene.objects.size(); ++i)
            filter.setBit(i, types.count(scene.objects[i].type) != 0);
        reader.setWindow(area, reader.finestLevel(), &filter);
        std::vector<uint32_t> positions;
        uint32_t id = 0;
        // The walk can hand out objects that lie outside the square, so each point is tested
        // against it. The positions stay in the order found, which is the order the hit list must
        // have.
        while (reader.nextObject(id, false))
            if (MapMetrics::containsInclusive(area, pointOf(m, id)))
                positions.push_back(layout.records[id]);
        return positions;
    };
    const auto found = [&](const ObjectTypeSet& types, float radius) {
        std::vector<uint32_t> positions;
        std::unique_ptr<ObjectHitList> hits(
            tree->findObjectsNear(0, true, centre.x, centre.y, radius, types, nullptr, nullptr));
        if (hits)
            for (const ObjectHit& hit : static_cast<Qm2ObjectHitList*>(hits.get())->hits())
                positions.push_back(hit.position);
        return positions;
    };
    // The sequence is part of the test. The radius goes from 7000 to 3000, so the new square lies
    // inside the last one, then out to 12000, which does not, and back to 7000 with a type that no
    // object has. Reordering the entries changes which of these transitions are covered.
    const struct {
        std::set<uint16_t> types;
        float radius;
    } searches[] = {{{0x100}, 7000}, {{0x100, 0x200}, 7000}, {{0x200}, 3000}, {{0x100, 0x200}, 3000},
        {{0x100, 0x200}, 12000}, {{0x100}, 12000}, {{0x300}, 7000}};
    for (size_t i = 0; i < std::size(searches); ++i) {
        ObjectTypeSet types;
        for (const uint16_t type : searches[i].types)
            types.add(0, type);
        // For each entry the separate reader and the tree make one search over the same square, so
        // the two stay in step. An extra search on one side would let their histories drift apart
        // and could change the order.
        const std::vector<uint32_t> want = walked(searches[i].types, searches[i].radius);
        // Guards the test itself: with both types and a radius of 7000 or 12000 there must be more
        // than 512 hits, or the case of several batches would not be reached.
        if (searches[i].radius > 5000 && searches[i].types.size() == 2) {
            ASSERT_GT(want.size(), 512u) << "the square should span several batches of ids";
        }
        EXPECT_EQ(found(types, searches[i].radius), want) << i;
    }
}

TEST(TreeMapTest, FindObjectsNearFiltersByTheObjectsTheTypeRangesTakeNotByTheirSum)
{
    // Made to overlap, the first record's run (0x100 from id 0) covers ids 0 to 3: the type's
    // ranges then count eight ids but leave out 4 and 6.
    TreeMapLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildTreeMap(interleavedTypeScene(), &layout);
    // Copied before the damage, so that the undamaged file runs through the same searches as a
    // control.
    const std::vector<uint8_t> plain = bytes;
    const uint32_t countAt = directoryCountAt(layout, 0);
    // Confirms that the offset really falls on a count of 1, the run of id 0 alone, before it is
    // overwritten. Should the directory layout change, this fails here instead of damaging some
    // other field.
    ASSERT_EQ(bytes[countAt], 1);
    bytes[countAt] = 4;
    // The middle of the 1000 unit square the objects were scattered over, at 128 map units to the
    // scene unit. The radius used below reaches all eight objects, so only the types decide what
    // is found.
    const gfx::Point centre{500 << 7, 500 << 7};
    // In the damaged file the ranges of 0x100 are 0-3, 2-3, 5 and 7, which add up to 4 + 2 + 1 + 1
    // = 8, the number of objects. Taking that sum as proof that nothing needs filtering would
    // wrongly bring in 4 and 6. Id 1 is found under both types, because the ranges decide and not
    // the type of the object.
    const struct {
        const std::vector<uint8_t>* file;
        std::vector<uint16_t> types;
        std::set<uint32_t> ids;
    } cases[] = {
        {&bytes, {0x100}, {0, 1, 2, 3, 5, 7}},
        {&bytes, {0x200}, {1, 4, 6}},
        {&bytes, {0x100, 0x200}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {&plain, {0x100}, {0, 2, 3, 5, 7}},
        {&plain, {0x100, 0x200}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::unique_ptr<Map> map = openTreeBytes(*cases[i].file);
        auto* tree = dynamic_cast<TreeMap*>(map.get());
        ASSERT_NE(tree, nullptr) << i;
        ObjectTypeSet types;
        for (const uint16_t type : cases[i].types)
            types.add(0, type);
        std::unique_ptr<ObjectHitList> hits(
            tree->findObjectsNear(0, true, centre.x, centre.y, 5000.0f, types, nullptr, nullptr));
        ASSERT_NE(hits, nullptr) << i;
        std::set<uint32_t> ids;
        for (const ObjectHit& hit : static_cast<Qm2ObjectHitList*>(hits.get())->hits()) {
            // The index in the record list is the id. An unknown position would give 8, which is
            // in none of the expected sets.
            const auto it = std::find(layout.records.begin(), layout.records.end(), hit.position);
            ids.insert(uint32_t(it - layout.records.begin()));
        }
        EXPECT_EQ(ids, cases[i].ids) << i;
    }
}

TEST(TreeMapTest, TheNearestCursorIsChosenBelowTheQuotientRule)
{
    // The choice turns between 500 and 501 matches of 10000: the quotient is exactly 20 for the
    // first and just under 20 for the second. No matches at all must not lead to a division by
    // zero, and one match of one object still gives false although its quotient is 1, so the
    // quotient alone does not decide.
    const struct {
        uint64_t count;
        uint64_t matches;
        bool nearest;
    } cases[] = {{10000, 400, false}, {10000, 600, true}, {10000, 0, false}, {10000, 500, false},
        {10000, 501, true}, {1, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TreeMap::prefersNearestCursor(c.count, c.matches), c.nearest) << c.count << " " << c.matches;
}

TEST(TreeMapTest, QueriesYieldTheMatchesByDistanceWithTheCursorTheRuleChooses)
{
    TreeMapScene scene = treeScene(28);
    scene.objects = scatter(10000, 1 << 18, 4);
    // Ids divisible by 7 get type 0x200 and, in the next loop, ids with remainder 3 get 0x300, so
    // the two loops never touch the same object. The counts stay at 400 and 600 of 10000, one on
    // each side of the rule: quotients of 25 and about 16.7.
    for (uint32_t i = 0; i < 400; ++i)
        scene.objects[i * 7].type = 0x200;
    for (uint32_t i = 0; i < 600; ++i)
        scene.objects[i * 7 + 3].type = 0x300;
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    // Object 5000 lies beyond the last id that was given a new type, 4196, so the anchor is the
    // place of an object that neither query is asked for.
    const gfx::Point anchor = pointOf(m, 5000);

    for (const auto& [type, nearest] : std::vector<std::pair<uint16_t, bool>>{{0x200, false}, {0x300, true}}) {
        SCOPED_TRACE(type);
        const PointTypes types({type});
        QueryRecord record;
        record.types = &types;
        record.anchor = anchor;
        std::unique_ptr<MapQuery> query(m.tree->createQuery(record));
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(dynamic_cast<TreeNearestCursor*>(query.get()) != nullptr, nearest);
        EXPECT_EQ(dynamic_cast<TreeListCursor*>(query.get()) != nullptr, !nearest);

        // Just the sorted distances are kept, not the ids, because objects at equal distance may
        // come in either order here.
        std::vector<float> want;
        for (uint32_t i = 0; i < scene.objects.size(); ++i)
            if (scene.objects[i].type == type)
                want.push_back(MapMetrics::distanceMetres(anchor, pointOf(m, i)));
        std::sort(want.begin(), want.end());
        std::vector<float> got;
        std::set<uint32_t> seen;
        // The usual loop over a query: current() gives the first object without a call to next(),
        // and a false next() ends it. The locator is the record position, so inserting it into the
        // set also proves that no object comes twice.
        for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
            EXPECT_TRUE(seen.insert(ref->locator).second);
            EXPECT_EQ(ref->locatorB, 0u);
            EXPECT_EQ(ref->anchor, anchor);
            // The tag holds the ground distance from the object to the anchor, to the bit.
            EXPECT_EQ(tagDistance(*ref), MapMetrics::distanceMetres(ref->position, anchor));
            got.push_back(MapMetrics::distanceMetres(anchor, ref->position));
        }
        // Fatal, because the loop below indexes both vectors with one counter.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    }
}


TEST(TreeMapTest, TheNearestCursorGivesEqualDistancesInTheOrderTheWalkFindsThem)
{
    // Spots of many objects each, around the anchor at equal and different distances.
    TreeMapScene scene = treeScene(28);
    scene.objects = scatter(3000, 1 << 16, 9);
    // The first spot is the anchor. The next two lie 40 units to either side of it on the same
    // row, so their distances tie, the fourth lies 40 units off along the other axis, and the last
    // is far away. The 200 objects go round the spots in turn, 40 to each, so tied objects do not
    // have neighbouring ids.
    const int32_t spots[][2] = {{30000, 30000}, {30040, 30000}, {29960, 30000}, {30000, 30040}, {30300, 29000}};
    for (uint32_t i = 0; i < 200; ++i)
        scene.objects.push_back({spots[i % 5][0], spots[i % 5][1], 0x100, -1});
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    // Id 3000 is the first object added after the scattered ones, so it sits on the first spot.
    const gfx::Point anchor = pointOf(m, 3000);
    const PointTypes types({0x100});
    const std::unique_ptr<MapQuery> query = nearestQuery(m, types, anchor);
    ASSERT_NE(query, nullptr);
    std::vector<uint32_t> got;
    for (MapObjectRef* ref = query->current(); ref && got.size() < 400; ref = query->next() ? query->current() : nullptr)
        got.push_back(idOfRecord(m, ref->locator));

    // The walk's own order, sorted by distance and stable among equal ones.
    SpatialTreeReader& reader = m.tree->readerA();
    // Uses the query set left behind by the query above as filter, so no other query may be
    // prepared in between. The cursor's answers have been collected by now and it is not stepped
    // again, so restarting the tree's reader cannot disturb them.
    reader.startNearest(anchor, &m.tree->querySet());
    std::vector<std::pair<float, uint32_t>> found;
    uint32_t id = 0;
    while (reader.nextObject(id, false))
        found.push_back({MapMetrics::distanceMetres(pointOf(m, id), anchor), id});
    // The comparison looks at the distance alone and the sort is stable, so ties keep the order of
    // the walk. Comparing whole pairs would order ties by id and test something else.
    std::stable_sort(found.begin(), found.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_GE(found.size(), got.size());
    std::vector<uint32_t> want;
    // The cursor was stopped at 400 answers, so only as many entries of the sorted walk are
    // compared.
    for (size_t i = 0; i < got.size(); ++i)
        want.push_back(found[i].second);
    EXPECT_EQ(got, want);
}

TEST(TreeMapTest, TheNearestCursorOrdersDistancesFromZeroToAcrossTheMap)
{
    // Objects at the anchor and at distances growing by half each step, from one unit to a
    // few thousand kilometres, in the four directions (so that many lie nearly as far as
    // another), under shuffled ids.
    TreeMapScene scene = treeScene(24);
    const int32_t centre = 1 << 22;
    // Three objects share the anchor's exact position, which gives several answers at distance
    // zero.
    std::vector<TreeMapPoint> points(3, TreeMapPoint{centre, centre, 0x100, -1});
    double step = 1;
    for (uint32_t k = 0; k < 40; ++k, step *= 1.5) {
        // The cap keeps every point inside the square of side 1 << 23. It takes effect in the last
        // two steps, as 1.5 to the power 38 is about 4.9 million and the cap is 4194303, so those
        // two rounds place the same points. The first two rounds coincide as well, since 1.5 is
        // cut to 1.
        const int32_t d = int32_t(std::min(step, double(centre - 1)));
        for (const auto& [dx, dy] : std::vector<std::pair<int32_t, int32_t>>{{d, 0}, {0, -d}, {-d, d / 2}, {d / 3, d}})
            points.push_back({centre + dx, centre + dy, 0x100, -1});
    }
    // Without the shuffle ids would grow with distance, and a cursor that simply went through the
    // ids would pass.
    std::shuffle(points.begin(), points.end(), std::mt19937(11));
    scene.objects = points;
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const mapwriter::TreePoint at = mapwriter::treeMapPointOf(m.scene, {centre, centre, 0x100, -1});
    const gfx::Point anchor{at.x, at.y};
    const PointTypes types({0x100});
    const std::unique_ptr<MapQuery> query = nearestQuery(m, types, anchor);
    ASSERT_NE(query, nullptr);

    std::vector<std::pair<float, uint32_t>> want;
    for (uint32_t i = 0; i < scene.objects.size(); ++i)
        want.push_back({MapMetrics::distanceMetres(pointOf(m, i), anchor), i});
    std::sort(want.begin(), want.end());
    std::vector<std::pair<float, uint32_t>> got;
    for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
        EXPECT_EQ(tagDistance(*ref), MapMetrics::distanceMetres(ref->position, anchor));
        got.push_back({tagDistance(*ref), idOfRecord(m, ref->locator)});
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.front().first, 0.0f);
    EXPECT_GT(got.back().first, 1.0e6f);
    // Order is checked on the distances before the sort below, which would otherwise hide a wrong
    // sequence.
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_LE(got[i - 1].first, got[i].first) << i;
    // The same objects: sorted alike, equal distances by id.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST(TreeMapTest, TheNearestCursorOrdersTheManyObjectsOfOneCellTakenBeforeItsFirstAnswer)
{
    // A map of one cell (its finest level is the top one) with 400 objects on a grid under
    // shuffled ids: the walk hands them all out at the cell's distance, in no order of their
    // own, so every one waits among the candidates before the first is handed out.
    TreeMapScene scene = treeScene(11);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            scene.objects.push_back({x + (y & 3), y, 0x100, -1});
    std::shuffle(scene.objects.begin(), scene.objects.end(), std::mt19937(23));
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    // Scene position (12, 5) at 1 << 20 map units to the scene unit. Row 5 is shifted by one and
    // covers x from 1 to 20, so an object lies on the anchor and others at equal steps to its left
    // and right.
    const gfx::Point anchor{12 << 20, 5 << 20};
    const PointTypes types({0x100});
    const std::unique_ptr<MapQuery> query = nearestQuery(m, types, anchor);
    auto* cursor = dynamic_cast<TreeNearestCursor*>(query.get());
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(query->current(), nullptr);
    // One call to current() must have brought in all 400 objects. As they share one cell distance,
    // the walk gives no sign that a nearer one is not still to come until it has run out.
    EXPECT_EQ(cursor->candidateCount(), scene.objects.size());

    // The walk's order, sorted by distance and stable among equal ones.
    std::vector<std::pair<float, uint32_t>> want;
    SpatialTreeReader& reader = m.tree->readerA();
    // The cursor has handed out one object so far and is read on further down. The check above has
    // shown that it already holds every object as a candidate, so using the tree's reader in
    // between does not take any from it.
    reader.startNearest(anchor, m.tree->queryFilter());
    uint32_t id = 0;
    while (reader.nextObject(id, false))
        want.push_back({MapMetrics::distanceMetres(pointOf(m, id), anchor), id});
    ASSERT_EQ(want.size(), scene.objects.size());
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Equal distances too: the objects either side of the anchor on its row.
    EXPECT_NE(std::adjacent_find(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        want.end());
    std::vector<std::pair<float, uint32_t>> got;
    for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr)
        got.push_back({tagDistance(*ref), idOfRecord(m, ref->locator)});
    EXPECT_EQ(got, want);
}

TEST(TreeMapTest, TheNearestCursorHoldsReferencesOnlyForTheObjectsItHandedOut)
{
    // The walk hands out more candidates than are taken (the cells around the anchor), each
    // read for its distance; only the ones handed on take a reference from the pool.
    TreeMapScene scene = treeScene(28);
    scene.objects = scatter(3000, 1 << 16, 5);
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x100});
    QueryRecord record;
    record.types = &types;
    record.anchor = pointOf(m, 1500);
    MapObjectRefPool& pool = MapObjectRefPool::instance();
    // Taken before the query exists. The pool is shared by the whole process, so only differences
    // from this count mean anything.
    const uint32_t before = pool.outstanding();
    {
        std::unique_ptr<MapQuery> query(m.tree->createQuery(record));
        auto* cursor = dynamic_cast<TreeNearestCursor*>(query.get());
        ASSERT_NE(cursor, nullptr);
        std::vector<MapObjectRef*> taken;
        for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
            taken.push_back(ref);
            // Leaves the loop before its step runs. One more next() would take an eleventh
            // reference and upset the count below.
            if (taken.size() == 10)
                break;
        }
        ASSERT_EQ(taken.size(), 10u);
        EXPECT_GT(cursor->candidateCount(), 10u);
        EXPECT_EQ(pool.outstanding() - before, 10u);
        // Each one handed out stays valid with its distance tag while the cursor lives.
        for (size_t i = 1; i < taken.size(); ++i)
            EXPECT_LE(tagDistance(*taken[i - 1]), tagDistance(*taken[i])) << i;
    }
    // The query went out of scope with the block above, so this shows that destroying a cursor
    // gives back the references it handed out.
    EXPECT_EQ(pool.outstanding(), before);
}

// Starting the cursor again rewinds it: after none, some or all of its objects, a start at
// another anchor hands out every object again, nearest first from there and anchored there,
// and a start back at the first anchor the same once more. What it handed out before stays
// valid until the cursor goes.
TEST(TreeMapTest, StartingTheNearestCursorAgainRewindsItToTheNewAnchor)
{
    const OpenTreeMap m = openTree(scatteredScene(500, 1 << 16, 29));
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x100});
    const gfx::Point first = pointOf(m, 100);
    const gfx::Point second = pointOf(m, 400);
    const auto expected = [&](const gfx::Point& anchor) {
        std::vector<std::pair<float, uint32_t>> want;
        for (uint32_t i = 0; i < m.scene.objects.size(); ++i)
            want.push_back({MapMetrics::distanceMetres(pointOf(m, i), anchor), i});
        // Sorting whole pairs puts equal distances in id order. The collected answers are sorted
        // the same way after their own order has been checked, so the comparison does not depend
        // on how ties were broken.
        std::sort(want.begin(), want.end());
        return want;
    };
    const auto handedOut = [&](MapQuery& query, const gfx::Point& anchor) {
        std::vector<std::pair<float, uint32_t>> got;
        for (MapObjectRef* ref = query.current(); ref; ref = query.next() ? query.current() : nullptr) {
            EXPECT_EQ(ref->anchor, anchor);
            got.push_back({tagDistance(*ref), idOfRecord(m, ref->locator)});
        }
        // Nearest first; equal distances in any order.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
        std::sort(got.begin(), got.end());
        return got;
    };
    MapObjectRefPool& pool = MapObjectRefPool::instance();
    const uint32_t before = pool.outstanding();
    // None, some and all: 1000 is more than the 500 objects, so that round runs the cursor to its
    // end before it is started again.
    for (size_t taken : {size_t(0), size_t(3), size_t(1000)}) {
        SCOPED_TRACE("taken " + std::to_string(taken));
        {
            const std::unique_ptr<MapQuery> query = nearestQuery(m, types, first);
            ASSERT_NE(query, nullptr);
            std::vector<MapObjectRef*> held;
            // Even with nothing to take, current() is called once, so the cursor has already been
            // asked for its first object. After three, next() has run a third time, and the cursor
            // stands one object beyond the last one held.
            for (MapObjectRef* ref = query->current(); ref && held.size() < taken;
                 ref = query->next() ? query->current() : nullptr)
                held.push_back(ref);
            QueryRecord record = query->queryRecord();
            // The new anchor goes into the record as well as into the coordinates passed to
            // start(), so the two agree.
            record.anchor = second;
            query->start(second.x, second.y, record);
            EXPECT_EQ(query->anchor(), second);
            EXPECT_EQ(handedOut(*query, second), expected(second));
            record.anchor = first;
            query->start(first.x, first.y, record);
            EXPECT_EQ(handedOut(*query, first), expected(first));
            // References handed out before the restarts must still carry the old anchor, so the
            // cursor may not reuse them for its new answers while it lives.
            for (MapObjectRef* ref : held)
                EXPECT_EQ(ref->anchor, first);
        }
        EXPECT_EQ(pool.outstanding(), before);
    }
}

TEST(TreeMapTest, TheNearestCursorTakesTheCellsUpToEachAnswerAndOneMore)
{
    // Before it hands out an object the cursor must have taken every object of the cells
    // that lie no further than that object, and it need take only the first object of the
    // next cell, the one that shows the walk has passed it.
    const OpenTreeMap m = openTree(scatteredScene(3000, 1 << 16, 13));
    ASSERT_NE(m.tree, nullptr);
    const gfx::Point anchor = pointOf(m, 1000);
    const PointTypes types({0x100});
    const uint32_t steps[] = {1, 2, 3, 10, 50, 300};
    std::vector<std::pair<float, uint32_t>> taken;
    {
        const std::unique_ptr<MapQuery> query = nearestQuery(m, types, anchor);
        auto* cursor = dynamic_cast<TreeNearestCursor*>(query.get());
        ASSERT_NE(cursor, nullptr);
        uint32_t handed = 0;
        for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
            ++handed;
            // Notes the number of candidates at the moment of each chosen answer, before the loop
            // steps on. Read later, it would include objects taken for the following answers.
            if (std::find(std::begin(steps), std::end(steps), handed) != std::end(steps))
                taken.push_back({tagDistance(*ref), cursor->candidateCount()});
        }
        ASSERT_EQ(handed, m.scene.objects.size());
        EXPECT_EQ(cursor->candidateCount(), m.scene.objects.size());
    }

    // The walk alone: the distance of the cell of each object, in the walk's order.
    SpatialTreeReader& reader = m.tree->readerA();
    // The query above is gone when its block ends, so the tree's reader is free for a walk of its
    // own. The query set it prepared is still there to filter by.
    reader.startNearest(anchor, &m.tree->querySet());
    std::vector<float> cellDistances;
    uint32_t id = 0;
    while (reader.nextObject(id, false))
        cellDistances.push_back(reader.currentDistance());
    ASSERT_EQ(cellDistances.size(), m.scene.objects.size());
    // Also a precondition of the binary search below, which gives meaningless counts on unsorted
    // distances.
    ASSERT_TRUE(std::is_sorted(cellDistances.begin(), cellDistances.end()));
    const auto walkedTo = [&](float distance) {
        // Counts the objects whose cell lies no further than the distance. With cell distances 0,
        // 0, 5, 5, 9 and an answer at 5 this gives 4, so the cursor must have taken at least 4
        // objects and may have taken 5.
        return size_t(std::upper_bound(cellDistances.begin(), cellDistances.end(), distance) - cellDistances.begin());
    };
    ASSERT_EQ(taken.size(), std::size(steps));
    for (size_t i = 0; i < taken.size(); ++i) {
        // A cell's distance is that of its nearest point, up to rounding.
        const float distance = taken[i].first;
        SCOPED_TRACE(steps[i]);
        EXPECT_GE(taken[i].second, walkedTo(distance * 0.9999f));
        // The extra one is the first object of the next cell. A cursor that read whole cells ahead
        // would go over this limit.
        EXPECT_LE(taken[i].second, walkedTo(distance * 1.0001f) + 1);
    }
}

TEST(TreeMapTest, TheNearestCursorGoesOnWithTheSameObjectAfterThePoolRanOutOfMemory)
{
    // Few enough objects that the cursor's own lists never grow past the room they start
    // with: the pool is the only one to ask the heap for memory.
    const OpenTreeMap m = openTree(scatteredScene(30, 1 << 12, 17));
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x100});
    const gfx::Point anchor = pointOf(m, 7);
    // Runs the same eight answers twice, once undisturbed and once with a refused allocation
    // between the third and the fourth. Equal results mean that the failure neither lost nor
    // repeated an object.
    const auto answers = [&](bool failing) {
        std::vector<std::pair<uint32_t, float>> got;
        MapObjectRefPool& pool = MapObjectRefPool::instance();
        const std::unique_ptr<MapQuery> query = nearestQuery(m, types, anchor);
        for (uint32_t i = 0; i < 3; ++i) {
            MapObjectRef* ref = query->current();
            EXPECT_NE(ref, nullptr);
            if (!ref)
                return got;
            got.push_back({ref->locator, tagDistance(*ref)});
            // Steps twice for three objects, so the cursor rests on the third. The step to the
            // fourth is made further down, with or without the failure.
            if (i < 2) {
                EXPECT_TRUE(query->next());
            }
        }
        // Every free reference taken, so the next one needs a new block, which the heap
        // refuses (a first try and each round of releasing memory): the object waits for
        // a reference instead of being lost.
        std::vector<MapObjectRef*> held;
        if (failing) {
            // Taking all free references comes before the failures are armed, and they are
            // disarmed right after next(), so that call alone runs while the heap refuses.
            pool.acquire(pool.freeCount(), held);
            const uint32_t outstanding = pool.outstanding();
            os::failNextHeapAttempts(6);
            EXPECT_THROW(query->next(), std::bad_alloc);
            os::failNextHeapAttempts(0);
            // The failed step must not leave a reference counted as taken.
            EXPECT_EQ(pool.outstanding(), outstanding);
        } else {
            EXPECT_TRUE(query->next());
        }
        // No second next() is made after the exception: current() itself has to deliver the fourth
        // object. The memory is available again by now, so the pool can grow.
        for (MapObjectRef* ref = query->current(); ref && got.size() < 8; ref = query->next() ? query->current() : nullptr)
            got.push_back({ref->locator, tagDistance(*ref)});
        // Must happen in both runs, or the count compared at the end would not return to its
        // start. In the undisturbed run the list is empty and nothing is released.
        pool.release(held.data(), held.size());
        return got;
    };
    const uint32_t before = MapObjectRefPool::instance().outstanding();
    const std::vector<std::pair<uint32_t, float>> want = answers(false);
    ASSERT_EQ(want.size(), 8u);
    EXPECT_EQ(answers(true), want);
    EXPECT_EQ(MapObjectRefPool::instance().outstanding(), before);
}

TEST(TreeMapTest, NamePatternsFilterTheQuerySet)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(6, 1000, 5);
    scene.indexNames = {u"Bakery", u"Bank", u"Bar", u"Cafe", u"Bakehouse", u""};
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x100});
    const auto matches = [&](const char16_t* text) {
        CharPattern pattern{os::String(text)};
        QueryCollector collector;
        QueryRecord record;
        record.types = &types;
        // A null text means a query with no name pattern at all, which is a different case from
        // the empty pattern tested after it. Both must let every object through, the one with the
        // empty name included.
        record.namePattern = text ? &pattern : nullptr;
        record.fragmentCollector = &collector;
        m.tree->prepareQuery(record);
        std::set<uint32_t> ids;
        uint32_t id = 0;
        // Visits the set bits in ascending order by starting each search just past the last id
        // found.
        for (uint32_t from = 0; m.tree->querySet().nextSetBit(from, id); from = id + 1)
            ids.insert(id);
        return std::make_pair(ids, size_t(collector.letters.size()));
    };
    EXPECT_EQ(matches(nullptr).first, (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(matches(u"").first, (std::set<uint32_t>{0, 1, 2, 3, 4, 5}));
    // One or two positions filter but collect no letters; more collect them.
    EXPECT_EQ(matches(u"ba"), std::make_pair(std::set<uint32_t>{0, 1, 2, 4}, size_t(0)));
    const auto bak = matches(u"bak");
    EXPECT_EQ(bak.first, (std::set<uint32_t>{0, 4}));
    EXPECT_GT(bak.second, 0u);
}

TEST(TreeMapTest, EachQuerySetHoldsItsOwnTypesAndNamesWhateverCameBefore)
{
    TreeMapScene scene = interleavedTypeScene();
    // Lines up with the types: Bank, Bakehouse and Baker are the 0x200 objects with ids 1, 4 and
    // 6, the rest are 0x100. So "bak" over both types gives 0, 4 and 6.
    scene.indexNames = {u"Bakery", u"Bank", u"Bar", u"Cafe", u"Bakehouse", u"", u"Baker", u"Mill"};
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const PointTypes first({0x100});
    const PointTypes second({0x200});
    const PointTypes both({0x100, 0x200});
    const PointTypes none({0x300});
    struct Step {
        const ObjectTypeSet* types;
        const char16_t* name;
        std::set<uint32_t> ids;
    };
    // The same types again, after other types, after a name and after no types at all.
    const std::vector<Step> steps = {{&first, nullptr, {0, 2, 3, 5, 7}}, {&first, nullptr, {0, 2, 3, 5, 7}},
        {&second, nullptr, {1, 4, 6}}, {&first, nullptr, {0, 2, 3, 5, 7}}, {&both, u"bak", {0, 4, 6}},
        {&both, nullptr, {0, 1, 2, 3, 4, 5, 6, 7}}, {&both, u"ba", {0, 1, 2, 4, 6}}, {&second, u"ba", {1, 4, 6}},
        {&second, nullptr, {1, 4, 6}}, {nullptr, nullptr, {}}, {&second, nullptr, {1, 4, 6}}, {&none, nullptr, {}},
        {&both, nullptr, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (size_t i = 0; i < steps.size(); ++i) {
        // Declared before the query, so it is destroyed after it and the record's pointer stays
        // good for as long as the query is read.
        CharPattern pattern{os::String(steps[i].name ? steps[i].name : u"")};
        QueryRecord record;
        record.types = steps[i].types;
        record.namePattern = steps[i].name ? &pattern : nullptr;
        m.tree->prepareQuery(record);
        std::set<uint32_t> ids;
        uint32_t id = 0;
        for (uint32_t from = 0; m.tree->querySet().nextSetBit(from, id); from = id + 1)
            ids.insert(id);
        EXPECT_EQ(ids, steps[i].ids) << i;
        // The query's cursor answers the same objects.
        std::unique_ptr<MapQuery> query(m.tree->createQuery(record));
        ASSERT_NE(query, nullptr);
        std::set<uint32_t> answered;
        for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr)
            answered.insert(idOfRecord(m, ref->locator));
        EXPECT_EQ(answered, steps[i].ids) << i;
    }
}

TEST(TreeMapTest, ATypeRecordPastTheObjectsFailsOnlyTheSetsThatSelectItAndAfterTheRangesBeforeIt)
{
    // The fourth record (0x200 from id 4) is made to run past the eight objects.
    TreeMapLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildTreeMap(interleavedTypeScene(), &layout);
    const uint32_t countAt = directoryCountAt(layout, 3);
    ASSERT_EQ(bytes[countAt], 1);
    // Ids 4 to 203 of eight objects. The records before this one are intact: ids 0, 1 and 2-3.
    bytes[countAt] = 200;
    const std::unique_ptr<Map> map = openTreeBytes(bytes);
    auto* tree = dynamic_cast<TreeMap*>(map.get());
    ASSERT_NE(tree, nullptr);
    const PointTypes first({0x100});
    const PointTypes second({0x200});
    const PointTypes both({0x100, 0x200});
    const auto idsOf = [&] {
        std::set<uint32_t> ids;
        uint32_t id = 0;
        for (uint32_t from = 0; tree->querySet().nextSetBit(from, id); from = id + 1)
            ids.insert(id);
        return ids;
    };
    struct Step {
        const ObjectTypeSet* types;
        bool fails;
        std::set<uint32_t> ids;
    };
    // A failing set holds the ranges of the records before the damaged one.
    const std::vector<Step> steps = {{&first, false, {0, 2, 3, 5, 7}}, {&second, true, {1}},
        {&first, false, {0, 2, 3, 5, 7}}, {&both, true, {0, 1, 2, 3}}, {&both, true, {0, 1, 2, 3}},
        {&first, false, {0, 2, 3, 5, 7}}};
    for (size_t i = 0; i < steps.size(); ++i) {
        QueryRecord record;
        record.types = steps[i].types;
        if (steps[i].fails)
            EXPECT_THROW(tree->prepareQuery(record), MapFormatException) << i;
        else
            EXPECT_NO_THROW(tree->prepareQuery(record)) << i;
        // Read after the exception as well, since the contents a failed call leaves in the query
        // set are part of what is fixed here.
        EXPECT_EQ(idsOf(), steps[i].ids) << i;
    }
}

TEST(TreeMapTest, TheCellCursorWalksLevelsInStepsOfThree)
{
    TreeMapScene scene = treeScene(20);
    scene.objects = scatter(400, 1 << 12, 6);
    // Gives 134 of the 400 objects the wanted type, ids 0, 3, 6 up to 399.
    for (uint32_t i = 0; i < 400; i += 3)
        scene.objects[i].type = 0x200;
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x200});
    QueryRecord record;
    record.types = &types;
    std::unique_ptr<IndexCursor> cursor(m.tree->createIndexCursor(record, 0, false));
    auto* cells = dynamic_cast<TreeCellCursor*>(cursor.get());
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->level(), 11u);
    ASSERT_TRUE(cells->hasCurrent());
    // The cursor starts at the top level, so there is no parent to go to, and the refusal must
    // leave it where it is.
    EXPECT_FALSE(cells->ascend());

    // The cells' queries give every match once, each inside its cell; a descended cell's
    // children give the parent's matches again.
    const auto cellIds = [&](std::multiset<uint32_t>& out) {
        // The assertion inside needs a function that returns nothing, so the ids go out through
        // the parameter. It is a multiset, so an object reported by two cells is counted twice and
        // spoils the comparison.
        const gfx::Rect cell = cells->cellRect();
        std::unique_ptr<MapQuery> query(cells->createQuery());
        ASSERT_NE(query, nullptr);
        for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
            EXPECT_TRUE(cell.minX <= ref->position.x && ref->position.x <= cell.maxX && cell.minY <= ref->position.y &&
                ref->position.y <= cell.maxY);
            out.insert(idOfRecord(m, ref->locator));
        }
    };
    std::multiset<uint32_t> top;
    // A do loop, because the cursor already stands on a cell; calling next() first would skip that
    // one.
    do
        cellIds(top);
    while (cells->next());
    std::multiset<uint32_t> want;
    for (uint32_t i = 0; i < 400; i += 3)
        want.insert(i);
    EXPECT_EQ(top, want);

    // The loop above ran past the last cell, and first() brings the cursor back to the start of
    // the level.
    ASSERT_TRUE(cells->first());
    std::multiset<uint32_t> parent;
    cellIds(parent);
    ASSERT_FALSE(parent.empty());
    ASSERT_TRUE(cells->descend());
    EXPECT_EQ(cells->level(), 14u);
    std::multiset<uint32_t> children;
    // After a descend next() stays among the children of that one cell. Were it to run on into
    // other cells of the level, the ids would exceed the parent's.
    do
        cellIds(children);
    while (cells->next());
    EXPECT_EQ(children, parent);
    EXPECT_TRUE(cells->ascend());
    EXPECT_EQ(cells->level(), 11u);
    std::multiset<uint32_t> again;
    cellIds(again);
    EXPECT_EQ(again, parent);
    EXPECT_FALSE(cells->ascend());

    // Finest level 20: a descend from level 20 would pass it.
    cells->reset();
    uint32_t levels = 0;
    // From level 11 the steps lead to 14, 17 and 20, so three descends succeed and the fourth is
    // refused without moving the cursor.
    while (cells->descend())
        ++levels;
    EXPECT_EQ(cells->level(), 20u);
    EXPECT_EQ(levels, 3u);
    // One child index for each level from 11 to 20, taking the first cell each time.
    const uint32_t path[] = {0, 0, 0, 0};
    EXPECT_TRUE(cells->seek(path, 4));
    EXPECT_EQ(cells->level(), 20u);
    const uint32_t tooFar[] = {100000};
    EXPECT_FALSE(cells->seek(tooFar, 1));
}

TEST(TreeMapTest, PointsAreDrawnInPassZeroOnePerCellBelowTheThreshold)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(300, 1 << 14, 7);
    // The one object with a name reference, which the label check at the end looks for.
    scene.objects[0].nameRef = 0;
    // The one object the type filter has to leave out, so 299 points remain to be drawn.
    scene.objects[1].type = 0x200;
    scene.displayThreshold = 20;
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    const PointTypes types({0x100});

    const auto draw = [&](uint32_t pass, uint32_t scale, uint8_t noLabels) {
        maptest::RecordingPainter painter;
        // Wide enough to hold the whole scene, so no point drops out for lying outside the view.
        painter.visible = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
        painter.flat.scale = scale;
        painter.flat.level = 3;
        painter.options.typeFilter = &types;
        painter.options.noLabels = noLabels;
        painter.currentPass = pass;
        // The painter only records its calls. They are returned by value, as it ends with this
        // function.
        m.tree->drawPass(painter, nullptr, 0);
        return painter.calls;
    };
    // With the same view and filter as pass 0, the later passes must stay empty, or points would
    // be drawn more than once.
    EXPECT_TRUE(draw(1, 24, 1).empty());
    EXPECT_TRUE(draw(2, 24, 1).empty());

    // Scale 20 equals the display threshold, so this is the coarsest scale that still draws each
    // object.
    const auto all = draw(0, 20, 1);
    std::multiset<std::pair<int32_t, int32_t>> drawn;
    for (const auto& c : all) {
        EXPECT_EQ(c.entry, "addPoint");
        EXPECT_EQ(c.type, 0x100u);
        EXPECT_EQ(c.flags, 0u);
        drawn.insert({c.points.at(0).x, c.points.at(0).y});
    }
    std::multiset<std::pair<int32_t, int32_t>> want;
    for (uint32_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].type == 0x100)
            want.insert({pointOf(m, i).x, pointOf(m, i).y});
    EXPECT_EQ(drawn, want);

    // One below the threshold: the first object of each level-19 cell, flagged when the cell
    // holds more of the wanted objects.
    std::map<std::pair<int32_t, int32_t>, uint32_t> perCell;
    // A cell of level L is 2 to the power (36 - L) map units wide, so at level 19 a point with x =
    // 300000 falls in column 300000 >> 17 = 2. The scene is 1 << 21 map units wide and covers at
    // most 16 by 16 such cells.
    const uint32_t cellShift = 36 - 19;
    // Counts just the wanted type, so an object the filter leaves out does not make its cell count
    // as holding more.
    for (const auto& p : want)
        ++perCell[{int32_t(uint32_t(p.first) >> cellShift), int32_t(uint32_t(p.second) >> cellShift)}];
    const auto coarse = draw(0, 19, 1);
    EXPECT_EQ(coarse.size(), perCell.size());
    std::set<std::pair<int32_t, int32_t>> cellsDrawn;
    for (const auto& c : coarse) {
        const std::pair<int32_t, int32_t> key{int32_t(uint32_t(c.points.at(0).x) >> cellShift),
            int32_t(uint32_t(c.points.at(0).y) >> cellShift)};
        // A second point from the same cell fails here. With the equal sizes checked above, this
        // means that each occupied cell is drawn exactly once.
        EXPECT_TRUE(cellsDrawn.insert(key).second);
        EXPECT_EQ(c.flags, perCell[key] > 1 ? 1u : 0u);
    }

    // With labels on, the named object carries its label and the others none.
    const auto labelled = draw(0, 24, 0);
    ASSERT_EQ(labelled.size(), want.size());
    uint32_t named = 0;
    for (const auto& c : labelled)
        if (!c.label.empty()) {
            EXPECT_EQ(c.label, u"Main Street");
            EXPECT_EQ(c.points.at(0).x, pointOf(m, 0).x);
            ++named;
        }
    EXPECT_EQ(named, 1u);
}

TEST(TreeMapTest, TheBackgroundFillsTheSameCellsEveryTime)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(200, 1 << 16, 8);
    const OpenTreeMap m = openTree(scene);
    ASSERT_NE(m.tree, nullptr);
    maptest::RecordingPainter first;
    maptest::RecordingPainter second;
    EXPECT_FALSE(m.tree->drawBackground(first, CoverageRaster{}, 0x123456));
    EXPECT_FALSE(m.tree->drawBackground(second, CoverageRaster{}, 0x123456));
    ASSERT_FALSE(first.calls.empty());
    ASSERT_EQ(first.calls.size(), second.calls.size());
    for (size_t i = 0; i < first.calls.size(); ++i) {
        EXPECT_EQ(first.calls[i].entry, "fillAreaPolygon");
        EXPECT_EQ(first.calls[i].points.size(), 4u);
    }
    // The order of the cells is left open: each rectangle is kept as two opposite corners, and the
    // two runs are compared as multisets.
    std::multiset<std::vector<int32_t>> a;
    std::multiset<std::vector<int32_t>> b;
    for (const auto& c : first.calls)
        a.insert({c.points[0].x, c.points[0].y, c.points[2].x, c.points[2].y});
    for (const auto& c : second.calls)
        b.insert({c.points[0].x, c.points[0].y, c.points[2].x, c.points[2].y});
    EXPECT_EQ(a, b);

    maptest::RecordingPainter clip;
    // A small view inside the scene's area, to show that the polygons are cut to it, its edges
    // included, and are not handed out as whole cells.
    clip.visible = {0, 0, 1000, 1000};
    gfx::Rect bounds;
    PointBufferList polygons;
    m.tree->backgroundPolygons(clip, bounds, polygons);
    ASSERT_FALSE(polygons.empty());
    for (const PointBuffer& polygon : polygons) {
        ASSERT_EQ(polygon.size(), 4u);
        for (const gfx::Point& p : polygon)
            EXPECT_TRUE(p.x >= 0 && p.x <= 1000 && p.y >= 0 && p.y <= 1000);
    }
}

TEST(TreeMapTest, DamagedFilesAreRefusedOrEndTheWalk)
{
    TreeMapScene scene = treeScene(24);
    scene.objects = scatter(100, 1 << 14, 9);
    TreeMapLayout layout;
    const std::vector<uint8_t> good = mapwriter::buildTreeMap(scene, &layout);
    const PointTypes types({0x100});

    // Exercises every reader of an opened map; damage may throw the format's exceptions.
    const auto exercise = [&](const std::vector<uint8_t>& bytes) {
        // Passes when the bytes are read without trouble or when one of the two expected
        // exceptions ends the reading. Another exception type leaves the lambda and fails the
        // test.
        try {
            std::unique_ptr<Map> map = openTreeBytes(bytes);
            auto* tree = dynamic_cast<TreeMap*>(map.get());
            // Damage may also turn the bytes into another kind of map, and then there is nothing
            // of the tree to read.
            if (!tree)
                return;
            std::unique_ptr<ObjectHitList> hits(
                tree->findObjectsNear(0, true, 1 << 20, 1 << 20, 5000.0f, types, nullptr, nullptr));
            QueryRecord record;
            record.types = &types;
            std::unique_ptr<MapQuery> query(tree->createQuery(record));
            // Bounded well above the 100 objects, so that damage which makes the query repeat
            // itself cannot keep the test running.
            for (uint32_t i = 0; query && query->current() && i < 1000; ++i)
                query->next();
            maptest::RecordingPainter painter;
            painter.visible = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
            painter.options.noLabels = 1;
            tree->drawPass(painter, nullptr, 0);
        } catch (const MapFormatException&) {
        } catch (const os::EOFException&) {
        }
    };
    // Cut inside each section.
    for (uint32_t at : {layout.treeBlock + 10, layout.boundsBlock + 8, layout.quadtree + 20, layout.offsetTable + 5,
             layout.objectBase + 3, layout.typeDirectory + 4, layout.nameIndex + 3}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> cut(good.begin(), good.begin() + at);
        // Eight zero bytes follow the cut, so a read across it meets zeros first and the end of
        // the data only later. Both ways of failing are thus exercised.
        cut.resize(cut.size() + 8, 0);
        exercise(cut);
    }
    // Child positions pointing back at the record itself.
    for (const mapwriter::TreeCellInfo& cell : layout.tree.cells)
        for (uint64_t slot : cell.childSlots)
            if (slot) {
                std::vector<uint8_t> looping = good;
                // Slots are bit positions counted from the start of the quadtree, so that part is
                // copied out, patched and written back in place. Each child slot gets a fresh copy
                // of the good file, so one damage never covers another.
                std::vector<uint8_t> section(looping.begin() + layout.quadtree, looping.end());
                mapwriter::patchBits(section, slot, 0, layout.tree.childPosBits);
                std::copy(section.begin(), section.end(), looping.begin() + layout.quadtree);
                exercise(looping);
            }
    // Ids at or above the object count.
    {
        std::vector<uint8_t> ids = good;
        std::vector<uint8_t> section(ids.begin() + layout.quadtree, ids.end());
        // Sets all bits of the first stored id, the largest number its width can hold. The byte
        // offset is widened before it is turned into bits, so the product cannot overflow 32 bits.
        mapwriter::patchBits(section, uint64_t(layout.tree.idArrayByte) * 8, (1u << layout.tree.idBits) - 1,
            layout.tree.idBits);
        std::copy(section.begin(), section.end(), ids.begin() + layout.quadtree);
        exercise(ids);
    }
    // A level count the file cannot hold.
    {
        std::vector<uint8_t> levels = good;
        levels[220] = levels[221] = levels[222] = levels[223] = 0xFF;
        // This damage and the next must be refused while opening, before any object is read, so a
        // plain expectation replaces the tolerant lambda.
        EXPECT_THROW(openTreeBytes(levels), MapFormatException);
    }
    // A finest level above 31.
    {
        std::vector<uint8_t> finest = good;
        // The byte stores the finest level less 10, so 22 stands for level 32, the first one out
        // of range.
        finest[layout.quadtree + 12] = 32 - 10;
        EXPECT_THROW(openTreeBytes(finest), MapFormatException);
    }
}
