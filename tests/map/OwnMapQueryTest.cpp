/*
 * Checks how a map answers an object query: which of three strategies it picks, and that the
 * objects come out complete and nearest first. build() writes a map of random points with a line
 * and a parallelogram, notes in m_objects what a query should find and loads the stub search index
 * with the same points. The tests set the stub's match and type shares, which steer the choice in
 * createQuery(), and compare the results with expected(). Strategy 1 takes hits from the search
 * index, 2 grows rings of grid cells around the anchor, 3 merges the type trees. The last tests
 * cover the export of names.
 */
#include "StubSearchIndex.h"
#include "ObjectMapFixture.h"

#include "map/IndexNameCollector.h"
#include "map/MapMetrics.h"
#include "map/common/CharPattern.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/ObjectIterator.h"
#include "map/own/ObjectRecords.h"
#include "map/own/Qm2MapQuery.h"
#include "map/search/SearchIndex.h"
#include "map/tree/TreeMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

namespace maptest {
namespace {

constexpr uint16_t common = 0x40;
constexpr uint16_t rare = 0x41;
constexpr int32_t levelMin = -1000000; // the map's minimum in level units of precision 28

struct Placed {
    // In map units: the point itself, the middle of a line or the label point of a parallelogram.
    gfx::Point point;
    // The position the writer gave the object; a query reports the same number as its locator.
    uint32_t position;
    // The family as written, so a parallelogram has 3 here although queries ask for it as kind 2.
    uint32_t kind;
    uint16_t type;
    std::u16string name;
};

// Runs the query to its end, so a second call needs a start() in between. A null query gives an
// empty list, and the limit of 10000 stops a query that never ends.
std::vector<uint32_t> positionsOf(MapQuery* query, std::vector<gfx::Point>* points = nullptr)
{
    std::vector<uint32_t> out;
    if (!query)
        return out;
    for (MapObjectRef* ref = query->current(); ref && out.size() < 10000; ref = query->next() ? query->current() : nullptr) {
        out.push_back(ref->locator);
        if (points)
            points->push_back(ref->position);
    }
    return out;
}

class OwnMapQueryTest : public ::testing::Test {
protected:
    // install() puts the stub in place and returns the opener that was there before, which
    // TearDown() restores.
    void SetUp() override { m_previous = StubSearchIndex::install(&m_index); }
    void TearDown() override
    {
        StubSearchIndex::install(nullptr);
        SearchIndex::setOpener(m_previous);
    }

    // A map of points in a grid of cells 2048 level units wide: every fifth of
    // type rare, the others common, names from the fixture's texts on every third; lines and
    // a parallelogram beside them. The type index lists every point.
    void build(uint32_t count = 120, bool withTypeIndex = true, uint32_t version = 15)
    {
        // The fixed seed gives the same points on each run with the same standard library.
        std::mt19937 random(11);
        std::uniform_int_distribution<int32_t> coordinate(-9000, 9000);
        std::vector<mapwriter::SceneObject> objects;
        for (uint32_t i = 0; i < count; ++i) {
            // The default count of 120 makes 24 rare and 96 common points. Object 6 gets name 2,
            // Bridge; object 5 gets -1, no name.
            const uint16_t type = i % 5 == 0 ? rare : common;
            objects.push_back(sceneObject(0, type, {{coordinate(random), coordinate(random)}},
                i % 3 == 0 ? int32_t(i % 4) : -1));
        }
        // Has the same type number as the common points, so only its family 1 tells it apart in a
        // filter.
        objects.push_back(sceneObject(1, common, {{0, 0}, {400, 0}, {400, 800}}, 1));
        objects.push_back(sceneObject(3, 0x60, {{-300, -300}, {300, -300}, {300, -200}}, 2));
        mapwriter::OwnMapScene scene = objectScene(version, objects);
        scene.header.scaleLimit = 24;
        scene.withTypeIndex = withTypeIndex;
        // Only the points, which come first in objects, go into the type index. Its coordinates
        // count from the map's minimum, so x = -9000 becomes 991000.
        for (uint32_t i = 0; i < count; ++i) {
            const auto& [x, y] = objects[i].points[0];
            scene.typeIndexRecords.push_back({uint32_t(x - levelMin), uint32_t(y - levelMin), 0, objects[i].type});
        }
        mapwriter::ObjectLayout layout;
        m_map = openBytes(mapwriter::buildOwnMap(scene, &layout), drawingSections);
        ASSERT_TRUE(m_map);
        m_objects.clear();
        for (uint32_t i = 0; i < objects.size(); ++i) {
            const mapwriter::SceneObject& o = objects[i];
            std::vector<gfx::Point> points;
            // Queries report map units, so the expected points are converted from level units.
            for (const auto& [x, y] : o.points)
                points.push_back({levelToMapUnits(x, 28), levelToMapUnits(y, 28)});
            // The scene gives three corners. The fourth is first + third - second: (-300, -300) +
            // (300, -200) - (300, -300) = (-300, -200).
            if (o.family == 3)
                points.push_back({points[0].x + points[2].x - points[1].x, points[0].y + points[2].y - points[1].y});
            gfx::Point label = points[0];
            // The point that distances are measured to depends on the family. If it differed from
            // the one the query uses, the nearest-first comparisons would fail.
            if (o.family == 1)
                lineMiddlePoint(points.data(), uint32_t(points.size()), label);
            else if (o.family == 3)
                polygonLabelPoint(points.data(), uint32_t(points.size()), true, label);
            m_objects.push_back({label, layout.positions[1][i], o.family, o.type,
                o.nameRef >= 0 ? twoLanguageTexts()[size_t(o.nameRef)] : u""});
        }
        // The stub has to describe the tree that was written, so keys and root bits are taken from
        // the layout.
        m_index.keys = layout.typeIndex.keys;
        m_index.rootX = uint8_t(layout.typeIndex.rootXBits);
        m_index.rootY = uint8_t(layout.typeIndex.rootYBits);
        m_index.entries.clear();
        for (uint32_t i = 0; i < scene.typeIndexRecords.size(); ++i) {
            SearchIndexEntry entry;
            // The written position doubles as the id, so results from the type trees compare
            // directly with Placed::position.
            entry.objectId = layout.positions[1][i];
            entry.x = scene.typeIndexRecords[i].x;
            entry.y = scene.typeIndexRecords[i].y;
            entry.type = scene.typeIndexRecords[i].type;
            m_index.entries.push_back(entry);
        }
    }

    // Needs a map opened by build(), because the result of own() is dereferenced without a test.
    Qm2Map& map() { return *own(m_map); }

    // The positions of the wanted objects by distance from the anchor; ties in any order.
    std::vector<std::pair<float, uint32_t>> expected(const ObjectTypeSet& types, const gfx::Point& anchor,
        const std::u16string& fragment = u"")
    {
        std::vector<std::pair<float, uint32_t>> out;
        for (const Placed& o : m_objects) {
            // A parallelogram is matched as kind 2, together with family 2.
            const uint32_t kind = o.kind == 3 ? 2 : o.kind;
            if (!types.contains(kind, o.type))
                continue;
            // find() is sensitive to case, so the fragment must be spelt as in the name.
            if (!fragment.empty() && o.name.find(fragment) == std::u16string::npos)
                continue;
            out.push_back({MapMetrics::distanceMetres(o.point, anchor), o.position});
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The positions come out in the expected order of distance.
    void expectNearestFirst(MapQuery* query, const std::vector<std::pair<float, uint32_t>>& want,
        const gfx::Point& anchor)
    {
        std::vector<gfx::Point> points;
        const std::vector<uint32_t> got = positionsOf(query, &points);
        // A multiset catches an object that comes out twice, which a set would hide. The order is
        // left to the loop below.
        std::multiset<uint32_t> wanted;
        for (const auto& w : want)
            wanted.insert(w.second);
        EXPECT_EQ(std::multiset<uint32_t>(got.begin(), got.end()), wanted);
        // Comparing neighbours lets objects at equal distance come in either order; the 0.01 m
        // allows for rounding.
        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_LE(MapMetrics::distanceMetres(points[i - 1], anchor),
                MapMetrics::distanceMetres(points[i], anchor) + 0.01f)
                << "at " << i;
    }

    QueryRecord record(const ObjectTypeSet& types, const CharPattern* pattern, gfx::Point anchor = {0, 0})
    {
        QueryRecord r;
        r.scaleLevel = 25;
        r.finestFlag = 1;
        // Only the addresses are kept, here and for the pattern, so both objects must outlive the
        // record.
        r.types = &types;
        r.namePattern = pattern;
        r.anchor = anchor;
        // Comes back as objectId in the results of the index strategy.
        r.objectIdWord = 7;
        return r;
    }

    SearchIndex::Opener m_previous = nullptr;
    StubSearchIndex m_index;
    std::unique_ptr<Map> m_map;
    std::vector<Placed> m_objects;
};

// Built once and shared by the tests for the whole run. Records keep its address, so it must be
// neither changed nor freed.
ObjectTypeSet& pointTypes()
{
    static ObjectTypeSet* set = [] {
        auto* s = new ObjectTypeSet;
        s->add(0, common);
        s->add(0, rare);
        return s;
    }();
    return *set;
}

}

TEST_F(OwnMapQueryTest, TheIndexSharesChooseTheStrategy)
{
    build();
    // One hit of a wanted kind and type, so the index strategy has something to hand out.
    SearchIndexResult hit;
    hit.recordOffset = 40;
    hit.kind = 0;
    hit.type = common;
    m_index.results = {hit};
    const gfx::Point inside{0, 0};
    // Beyond the right edge of the map, where the rings are not chosen even for frequent types.
    const gfx::Point outside{map().rect().maxX + 100000, 0};
    struct Case {
        const char16_t* pattern;
        // The share the stub reports for the pattern. In this table a share below 1 leads to the
        // index, except that 0 with one or two characters gives no query at all.
        float match;
        // The share the stub reports for the types. The table tests the border: with the anchor
        // inside, 20 still takes the rings, while 19.9 goes to the type trees.
        float types;
        gfx::Point anchor;
        uint32_t strategy; // 0: no query
    } cases[] = {
        // A short pattern that matches nothing reads nothing; a longer one still asks the index.
        {u"ab", 0, 50, inside, 0},
        {u"a", 0, 50, inside, 0},
        {u"abc", 0, 50, inside, 1},
        // Selective patterns go to the index whatever the types.
        {u"ab", 0.5f, 50, inside, 1},
        {u"a", 0.99f, 0, inside, 1},
        // Frequent types near the anchor: rings; away from the map: the whole map.
        {u"", 100, 20, inside, 2},
        {u"a", 5, 25, inside, 2},
        {u"", 100, 25, outside, 3},
        // Rare types: the type index.
        {u"", 100, 19.9f, inside, 3},
        {u"a", 5, 5, inside, 3},
        // Two characters or more that are not selective: the index.
        {u"ab", 5, 50, inside, 1},
    };
    for (const Case& c : cases) {
        // Set before createQuery(), which picks the strategy from these two shares.
        m_index.match = c.match;
        m_index.types = c.types;
        const CharPattern pattern{os::String(c.pattern)};
        // An empty pattern is passed as null, which means no condition on the name. The pattern is
        // declared before the query and so is destroyed after it.
        const QueryRecord r = record(pointTypes(), pattern.isEmpty() ? nullptr : &pattern, c.anchor);
        std::unique_ptr<MapQuery> query(m_map->createQuery(r));
        // Needed for the messages only. Copying character by character into a std::string works
        // because the patterns are plain ASCII.
        const std::u16string name = c.pattern;
        if (c.strategy == 0) {
            EXPECT_FALSE(query) << std::string(name.begin(), name.end());
            continue;
        }
        ASSERT_TRUE(query) << std::string(name.begin(), name.end()) << " " << c.match << " " << c.types;
        EXPECT_EQ(query->queryRecord().strategy, c.strategy)
            << std::string(name.begin(), name.end()) << " " << c.match << " " << c.types;
    }
}

TEST_F(OwnMapQueryTest, VersionSixteenServesShortPatternsThroughTheTypeIndex)
{
    // Version 16 differs from the table above for frequent types: a share of 20 with the anchor
    // inside now gives strategy 3 instead of the rings.
    build(120, true, 16);
    SearchIndexResult hit;
    hit.kind = 0;
    hit.type = common;
    m_index.results = {hit};
    struct Case {
        const char16_t* pattern;
        float match;
        float types;
        uint32_t strategy;
        // True where the merge has to run on exactly one cursor.
        bool singleSource;
    } cases[] = {
        {u"a", 0, 50, 0, false},
        {u"a", 0.5f, 50, 1, false},
        // Frequent types: the one tree of all objects, even near the anchor.
        {u"", 100, 20, 3, true},
        {u"a", 5, 25, 3, true},
        {u"", 100, 10, 3, false},
        // Longer patterns take the shared choice.
        {u"ab", 0, 50, 0, false},
        {u"abc", 0, 50, 1, false},
        {u"ab", 5, 50, 1, false},
    };
    for (const Case& c : cases) {
        m_index.match = c.match;
        m_index.types = c.types;
        const CharPattern pattern{os::String(c.pattern)};
        std::unique_ptr<MapQuery> query(
            m_map->createQuery(record(pointTypes(), pattern.isEmpty() ? nullptr : &pattern)));
        const std::u16string name = c.pattern;
        const std::string label = std::string(name.begin(), name.end()) + " " + std::to_string(c.types);
        if (c.strategy == 0) {
            EXPECT_FALSE(query) << label;
            continue;
        }
        ASSERT_TRUE(query) << label;
        EXPECT_EQ(query->queryRecord().strategy, c.strategy) << label;
        if (auto* merge = dynamic_cast<Qm2TypeMergeQuery*>(query.get())) {
            EXPECT_EQ(merge->cursorCount() == 1 && c.singleSource, c.singleSource) << label;
        }
    }
    // The tree of all objects still keeps to the wanted types.
    ObjectTypeSet rareOnly;
    rareOnly.add(0, rare);
    // 30 is above the 20 of the table, so the one tree of all objects is used and the rare points
    // have to be picked out of it.
    m_index.types = 30;
    std::unique_ptr<MapQuery> query(m_map->createQuery(record(rareOnly, nullptr, {3000, 3000})));
    ASSERT_TRUE(query);
    expectNearestFirst(query.get(), expected(rareOnly, {3000, 3000}), {3000, 3000});
}

TEST_F(OwnMapQueryTest, WithoutExtraTablesThereIsNoQuery)
{
    build(30, false);
    // With this share a version-15 map that has its type index would answer by rings, so the null
    // comes from the tables and not from the shares.
    m_index.types = 50;
    std::unique_ptr<MapQuery> query(m_map->createQuery(record(pointTypes(), nullptr)));
    EXPECT_FALSE(query);
}

TEST_F(OwnMapQueryTest, TheIndexStrategyPlacesItsResultsNearestFirst)
{
    build();
    m_index.match = 0.2f;
    // Index coordinates are in steps of 1 << (31 - shift) map units. With the scale limit of 24
    // that build() sets, a step is 128, so x = 10 lies 1280 from the left edge.
    const uint32_t shift = uint8_t(map().header().scaleLimit);
    struct Result {
        uint32_t x, y, offset, kind, type;
        uint16_t language;
    } results[] = {
        {900, 900, 100, 0, common, 1033},
        {10, 20, 200, 1, common, 65535},
        {500, 3, 300, 0, rare, 1031},
        // Not of a wanted kind and type: the filter drops it.
        {1, 1, 400, 2, 0x77, 65535},
    };
    for (const Result& r : results) {
        SearchIndexResult hit;
        hit.x = r.x;
        hit.y = r.y;
        hit.recordOffset = r.offset;
        hit.kind = uint8_t(r.kind);
        hit.type = r.type;
        hit.language = r.language;
        m_index.results.push_back(hit);
    }
    ObjectTypeSet types;
    types.add(0, common);
    types.add(0, rare);
    types.add(1, common);
    const CharPattern pattern{os::String(u"mai")};
    // Seen from the minimum corner, offset 200 at (10, 20) is nearest, then 300 at (500, 3), then
    // 100 at (900, 900).
    const gfx::Point anchor{map().rect().minX, map().rect().minY};
    std::unique_ptr<MapQuery> query(m_map->createQuery(record(types, &pattern, anchor)));
    ASSERT_TRUE(query);
    // The one dropped result is the last row, kind 2 with type 0x77.
    EXPECT_EQ(m_index.filtered, 1u);
    // Without a type sub-index nothing is handed on.
    EXPECT_EQ(m_index.subIndex, 0u);
    std::vector<uint32_t> order;
    for (MapObjectRef* ref = query->current(); ref; ref = query->next() ? query->current() : nullptr) {
        const Result* r = nullptr;
        // The query adds the map's auxiliary word to the record offset, so the row is found by the
        // sum.
        for (const Result& c : results)
            if (c.offset + map().auxiliaryWord() == ref->locator)
                r = &c;
        ASSERT_TRUE(r);
        order.push_back(r->offset);
        EXPECT_EQ(ref->position.x, map().rect().minX + int32_t(r->x << (31 - shift)));
        EXPECT_EQ(ref->position.y, map().rect().minY + int32_t(r->y << (31 - shift)));
        EXPECT_EQ(ref->locatorB, r->kind);
        EXPECT_EQ(ref->locatorC, r->type);
        EXPECT_EQ(ref->locatorD, r->language);
        // The value that record() puts into objectIdWord.
        EXPECT_EQ(ref->objectId, 7u);
        EXPECT_EQ(ref->anchor, anchor);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{200, 300, 100}));
}

TEST_F(OwnMapQueryTest, TheRingStrategyGivesTheWantedObjectsNearestFirst)
{
    build();
    m_index.types = 50;
    ObjectTypeSet commonOnly;
    commonOnly.add(0, common);
    // One type of each kind: the rare points, the single line and the parallelogram, whose family
    // 3 is asked for as kind 2.
    ObjectTypeSet withShapes;
    withShapes.add(0, rare);
    withShapes.add(1, common);
    withShapes.add(2, 0x60);
    const ObjectTypeSet* sets[] = {&pointTypes(), &commonOnly, &withShapes};
    const gfx::Point anchors[] = {{0, 0}, {40000, -30000}, {-70000, 70000}};
    for (const ObjectTypeSet* types : sets) {
        for (const gfx::Point& anchor : anchors) {
            std::unique_ptr<MapQuery> query(m_map->createQuery(record(*types, nullptr, anchor)));
            ASSERT_TRUE(query);
            ASSERT_EQ(query->queryRecord().strategy, 2u);
            expectNearestFirst(query.get(), expected(*types, anchor), anchor);
        }
    }
    // With a name fragment only the matching names come.
    const CharPattern pattern{os::String(u"r")};
    // One character at a share of 50 is not selective, so the rings stay in use.
    m_index.match = 50;
    // The record holds only its address, so it is declared before the query and lives longer.
    QueryCollector collector;
    QueryRecord named = record(pointTypes(), &pattern, {5000, 5000});
    named.fragmentCollector = &collector;
    std::unique_ptr<MapQuery> query(m_map->createQuery(named));
    ASSERT_TRUE(query);
    ASSERT_EQ(query->queryRecord().strategy, 2u);
    // The map ignores case, so r also finds High Road. expected() with a fragment would not, so
    // the names are compared here: Main Street, High Road and Bridge match, Lake and nameless
    // points do not.
    std::vector<std::pair<float, uint32_t>> want;
    for (const auto& w : expected(pointTypes(), {5000, 5000}))
        for (const Placed& o : m_objects)
            if (o.position == w.second &&
                (o.name.find(u'r') != std::u16string::npos || o.name.find(u'R') != std::u16string::npos))
                want.push_back(w);
    expectNearestFirst(query.get(), want, {5000, 5000});
    // Every match hands the collector the part of its name the pattern covers.
    EXPECT_EQ(collector.fragments.size(), want.size());
    for (const os::String& fragment : collector.fragments)
        EXPECT_TRUE(fragment == os::String(u"r") || fragment == os::String(u"R"));
}

TEST_F(OwnMapQueryTest, RingsGrowToTheNearestUnvisitedCellAndEndPastTheMap)
{
    build();
    // Levels count from 0, so this is the last grid level.
    const uint32_t level = map().gridLevelCount() - 1;
    QueryRecord r = record(pointTypes(), nullptr);
    // Cell distances as the source measures them.
    std::vector<float> distances;
    {
        std::unique_ptr<ObjectIterator> cells(map().createObjectIterator(level, map().rect()));
        for (; !cells->atEnd(); cells->next())
            distances.push_back(distanceTo(cells->header().mapRect(map().levelShift(level)), r.anchor));
    }
    std::sort(distances.begin(), distances.end());
    // With too few cells there might be nothing left beyond the first ring.
    ASSERT_GT(distances.size(), 3u);

    // The source is used in this order: setRecord(), then start() with the anchor, then expand()
    // once per ring.
    Qm2GridObjectSource source(map(), level);
    source.setRecord(r);
    source.start(0, 0);
    os::Vector<MapQuery*> out;
    // The first ring takes the cells at distance 0 and stops at the next cell beyond.
    const float step = 1.0f;
    // Makes sure that a cell lies farther out than the cells around the anchor; otherwise the next
    // check would have no distance to compare with.
    const auto beyond = std::upper_bound(distances.begin(), distances.end(), 0.5f);
    ASSERT_NE(beyond, distances.end());
    float inner = source.expand(step, out);
    // expand() returns where the next ring begins: the nearest cell at or beyond the step. With
    // cells at 0, 0 and 140 m it would return 140, so no ring is spent on the empty stretch
    // between.
    EXPECT_FLOAT_EQ(inner, *std::lower_bound(distances.begin(), distances.end(), step));
    EXPECT_FALSE(source.isExhausted());
    // A ring past the whole map ends the source; with no cell beyond, the next ring lies
    // 300 m further.
    const float huge = 1.0e8f;
    // A hundred million metres is more than twice round the earth, so no cell can lie outside this
    // ring.
    inner = source.expand(huge, out);
    EXPECT_TRUE(source.isExhausted() || !out.empty());
    // The source may hand out its last cells first and report the end only on the following call.
    if (!source.isExhausted())
        inner = source.expand(huge, out);
    EXPECT_TRUE(source.isExhausted());
    EXPECT_FLOAT_EQ(inner, source.outerRadius() + Qm2GridObjectSource::ringMargin);
    // A clamped anchor: a point beside the map starts at the map's edge.
    Qm2GridObjectSource beside(map(), level);
    beside.start(map().rect().maxX + 5000, map().rect().minY - 5000);
    // Each axis is clamped on its own: x comes down to maxX, y goes up to minY.
    EXPECT_EQ(beside.anchor(), (gfx::Point{map().rect().maxX, map().rect().minY}));
}

TEST_F(OwnMapQueryTest, CancellingARingReturnsItsRadiusAndKeepsTheQueries)
{
    build();
    const uint32_t level = map().gridLevelCount() - 1;
    std::atomic<uint8_t> cancel{0};
    QueryRecord r = record(pointTypes(), nullptr);
    // The record holds the address of the flag, so setting it later reaches the source without
    // another setRecord().
    r.cancelFlag = &cancel;
    Qm2GridObjectSource source(map(), level);
    source.setRecord(r);
    source.start(0, 0);
    os::Vector<MapQuery*> out;
    source.expand(1.0f, out);
    const uint32_t kept = source.queryCount();
    // The first ring must have produced queries, or an unchanged count would prove nothing.
    ASSERT_GT(kept, 0u);
    cancel = 1;
    // Called with the flag set: the answer is the radius reached so far, not the 5000 asked for,
    // and no queries are added or lost.
    const float radius = source.expand(5000.0f, out);
    EXPECT_FLOAT_EQ(radius, source.outerRadius());
    EXPECT_EQ(source.queryCount(), kept);
    // A cancelled ring query answers nothing.
    m_index.types = 50;
    std::unique_ptr<MapQuery> query(m_map->createQuery(r));
    ASSERT_TRUE(query);
    // The flag does not change the choice of strategy. The query exists, but it is empty from the
    // start.
    EXPECT_EQ(query->queryRecord().strategy, 2u);
    EXPECT_EQ(query->current(), nullptr);
}

TEST_F(OwnMapQueryTest, TheWholeMapMergesTheTypeTreesNearestFirst)
{
    build();
    // A share of 5 counts as rare, so strategy 3 is chosen even with the anchor on the map.
    m_index.types = 5;
    const gfx::Point anchors[] = {{0, 0}, {-60000, 20000}};
    ObjectTypeSet rareOnly;
    rareOnly.add(0, rare);
    for (const ObjectTypeSet* types : {&pointTypes(), &rareOnly}) {
        for (const gfx::Point& anchor : anchors) {
            std::unique_ptr<MapQuery> query(m_map->createQuery(record(*types, nullptr, anchor)));
            ASSERT_TRUE(query);
            ASSERT_EQ(query->queryRecord().strategy, 3u);
            auto* merge = dynamic_cast<Qm2TypeMergeQuery*>(query.get());
            ASSERT_TRUE(merge);
            expectNearestFirst(query.get(), expected(*types, anchor), anchor);
        }
    }
    // A name fragment keeps only the objects whose name holds it.
    const CharPattern pattern{os::String(u"Road")};
    QueryCollector collector;
    QueryRecord named = record(pointTypes(), &pattern, {0, 0});
    named.fragmentCollector = &collector;
    // Called directly, because createQuery() sends a selective or longer pattern to the search
    // index instead of the type trees.
    std::unique_ptr<MapQuery> merge(map().queryWholeMap(named));
    ASSERT_TRUE(merge);
    // Of the names that build() gives to points, only High Road holds the fragment.
    const auto want = expected(pointTypes(), {0, 0}, u"Road");
    expectNearestFirst(merge.get(), want, {0, 0});
    EXPECT_EQ(collector.fragments.size(), want.size());
    for (const os::String& fragment : collector.fragments)
        EXPECT_EQ(fragment.length(), 4u);
}

// Starting a query again rewinds it: after some or all of its objects, a start at another
// anchor gives every wanted object again, nearest first from there, and a start back at
// the first anchor the same once more.
TEST_F(OwnMapQueryTest, StartingAQueryAgainRewindsItToTheNewAnchor)
{
    build();
    const struct {
        const char* name;
        // The type share for the stub, which brings about the strategy in the next field.
        uint32_t types;
        uint32_t strategy;
    } strategies[] = {{"rings of grid cells", 50, 2}, {"the whole map's type trees", 5, 3}};
    const gfx::Point first{0, 0};
    const gfx::Point second{-60000, 20000};
    for (const auto& s : strategies) {
        // None, some and all: 1000 is more than the 120 points, so the loop below runs the query
        // to its end.
        for (size_t taken : {size_t(0), size_t(2), size_t(1000)}) {
            SCOPED_TRACE(std::string(s.name) + ", taken " + std::to_string(taken));
            m_index.types = s.types;
            std::unique_ptr<MapQuery> query(m_map->createQuery(record(pointTypes(), nullptr, first)));
            ASSERT_TRUE(query);
            ASSERT_EQ(query->queryRecord().strategy, s.strategy);
            MapObjectRef* ref = query->current();
            for (size_t i = 0; ref && i < taken; ++i)
                ref = query->next() ? query->current() : nullptr;
            // The query may be untouched, halfway or at its end here; the result must not depend
            // on which.
            query->start(second.x, second.y, record(pointTypes(), nullptr, second));
            EXPECT_EQ(query->anchor(), second);
            expectNearestFirst(query.get(), expected(pointTypes(), second), second);
            // By now the query has run to its end from the second anchor, so this also shows that
            // nothing of that run is left behind.
            query->start(first.x, first.y, record(pointTypes(), nullptr, first));
            expectNearestFirst(query.get(), expected(pointTypes(), first), first);
        }
    }
}

// The index strategy's list is measured again from the new anchor and handed out from its
// nearest.
TEST_F(OwnMapQueryTest, StartingAnIndexQueryAgainOrdersItsListFromTheNewAnchor)
{
    build();
    m_index.match = 0.2f;
    const uint32_t shift = uint8_t(map().header().scaleLimit);
    const struct {
        uint32_t x, y, offset;
    } results[] = {{10, 20, 200}, {500, 3, 300}, {900, 900, 100}};
    for (const auto& r : results) {
        SearchIndexResult hit;
        hit.x = r.x;
        hit.y = r.y;
        hit.recordOffset = r.offset;
        hit.kind = 0;
        hit.type = common;
        m_index.results.push_back(hit);
    }
    ObjectTypeSet types;
    types.add(0, common);
    const CharPattern pattern{os::String(u"mai")};
    const gfx::Point corner{map().rect().minX, map().rect().minY};
    std::unique_ptr<MapQuery> query(m_map->createQuery(record(types, &pattern, corner)));
    ASSERT_TRUE(query);
    ASSERT_EQ(query->queryRecord().strategy, 1u);
    // Runs the query to its end and takes the auxiliary word off the locators, which leaves the
    // offsets of the table.
    auto offsets = [&] {
        std::vector<uint32_t> out;
        for (uint32_t locator : positionsOf(query.get()))
            out.push_back(locator - map().auxiliaryWord());
        return out;
    };
    ASSERT_TRUE(query->current());
    // Moves off the first result, so the restart has to rewind and not only sort.
    ASSERT_TRUE(query->next());
    // The point of offset 100 itself, which is therefore at distance 0. Offset 300 is 400 and 897
    // steps away, offset 200 is 890 and 880, which is farther.
    const gfx::Point far{map().rect().minX + int32_t(900u << (31 - shift)),
        map().rect().minY + int32_t(900u << (31 - shift))};
    query->start(far.x, far.y, record(types, &pattern, far));
    EXPECT_EQ(query->current()->anchor, far);
    EXPECT_EQ(offsets(), (std::vector<uint32_t>{100, 300, 200}));
    query->start(corner.x, corner.y, record(types, &pattern, corner));
    EXPECT_EQ(offsets(), (std::vector<uint32_t>{200, 300, 100}));
}

TEST_F(OwnMapQueryTest, QueryBuildsTheRecordFromItsArguments)
{
    build();
    m_index.types = 50;
    QueryCollector collector;
    std::atomic<uint8_t> cancel{0};
    ObjectTypeSet named;
    std::unique_ptr<MapQuery> query(m_map->query(25, true, 1000, 2000, pointTypes(), named, nullptr, &collector, &cancel));
    ASSERT_TRUE(query);
    const QueryRecord& r = query->queryRecord();
    EXPECT_EQ(r.strategy, 2u);
    EXPECT_EQ(r.anchor, (gfx::Point{1000, 2000}));
    // query() leaves this at 0; the 7 seen elsewhere comes from record().
    EXPECT_EQ(r.objectIdWord, 0u);
    ASSERT_TRUE(r.namePattern);
    // The null pattern passed in has become an empty one, so the record has a pattern to point to.
    EXPECT_TRUE(r.namePattern->isEmpty());
    EXPECT_EQ(r.fragmentCollector, &collector);
    EXPECT_EQ(r.cancelFlag, &cancel);
    // Named-only types drop the objects without a name.
    ObjectTypeSet namedCommon;
    namedCommon.add(0, common);
    std::unique_ptr<MapQuery> namedQuery(m_map->query(25, true, 0, 0, pointTypes(), namedCommon, nullptr, nullptr, nullptr));
    ASSERT_TRUE(namedQuery);
    std::multiset<uint32_t> want;
    // Rare points stay even without a name, common ones need one. The line is of type common too,
    // but its kind 1 is not in pointTypes().
    for (const Placed& o : m_objects)
        if (o.kind == 0 && (o.type == rare || !o.name.empty()))
            want.insert(o.position);
    const std::vector<uint32_t> got = positionsOf(namedQuery.get());
    EXPECT_EQ(std::multiset<uint32_t>(got.begin(), got.end()), want);
}

namespace {

// Keeps what the map hands over.
class RecordingCollector : public IndexNameCollector {
public:
    struct Index {
        uint32_t typeTable, table, trees, search;
    };
    // Filled when the map has no name index of its own; otherwise the map fills indexes and leaves
    // this empty.
    std::vector<IndexNameRecord> names;
    std::vector<Index> indexes;
    // The finest shift that came with the last name; it stays 0 when no name comes.
    uint32_t shift = 0;

    // English, so the exported texts are the English ones of the fixture.
    uint16_t language() const override { return 1033; }
    void addName(const IndexNameRecord& record, const gfx::Rect&, uint32_t finestShift, uint32_t) override
    {
        names.push_back(record);
        shift = finestShift;
    }
    void addNameIndex(os::StreamSource&, uint32_t typeTable, uint32_t table, uint32_t trees, uint32_t search,
        uint16_t) override
    {
        indexes.push_back({typeTable, table, trees, search});
    }
    void addTypeCount(uint16_t, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t) override {}
};

}

TEST_F(OwnMapQueryTest, NameExportGivesOneRecordPerNamedObject)
{
    using mapwriter::SceneObject;
    // The second object has no name and must give no record, so six objects lead to five names.
    std::vector<SceneObject> objects = {
        sceneObject(0, 0x100, {{100, 200}}, 0),
        sceneObject(0, 0x101, {{300, 200}}, -1),
        sceneObject(1, 0x20, {{0, 0}, {100, 0}, {100, 300}}, 1),
        sceneObject(2, 0x50, {{1000, 1000}, {1400, 1000}, {1400, 1300}, {1000, 1300}}, 3),
        sceneObject(3, 0x60, {{0, 3000}, {400, 3000}, {400, 3400}}, 2),
        sceneObject(3, 0x61, {{5000, 3000}, {5400, 3000}, {5400, 3400}}, 0),
    };
    // The anchor filler after a point hands over nothing.
    objects[0].filler = true;
    objects[0].anchor = {120, 220};
    mapwriter::ObjectLayout layout;
    std::unique_ptr<Map> map = openBytes(mapwriter::buildOwnMap(objectScene(16, objects), &layout), drawingSections);
    ASSERT_TRUE(map);
    RecordingCollector collector;
    map->exportNames(collector);
    // This scene sets no type index, so the map hands over the names one by one.
    EXPECT_TRUE(collector.indexes.empty());
    EXPECT_EQ(collector.shift, 28u);
    struct Want {
        uint32_t kind;
        uint16_t type;
        std::u16string name;
        gfx::Point point;
    };
    auto at = [](int32_t x, int32_t y) { return gfx::Point{levelToMapUnits(x, 28), levelToMapUnits(y, 28)}; };
    auto lineMiddle = [](std::vector<gfx::Point> points) {
        gfx::Point out;
        lineMiddlePoint(points.data(), uint32_t(points.size()), out);
        return out;
    };
    // Exported names are in lower case: Main Street becomes main street. The four-cornered area
    // spans x 1000 to 1400 and y 1000 to 1300, which puts its point at (1200, 1150).
    // Parallelograms keep kind 3 here, and their point allows for the fourth corner: (0, 3000),
    // (400, 3000), (400, 3400) and (0, 3400) give (200, 3200).
    std::vector<Want> want = {
        {0, 0x100, u"main street", at(100, 200)},
        {1, 0x20, u"high road", lineMiddle({at(0, 0), at(100, 0), at(100, 300)})},
        {2, 0x50, u"lake", at(1200, 1150)},
        {3, 0x60, u"bridge", at(200, 3200)},
        {3, 0x61, u"main street", at(5200, 3200)},
    };
    // For each entry of want its index in objects; 1 is left out because that object has no name.
    const uint32_t indexOf[] = {0, 2, 3, 4, 5};
    ASSERT_EQ(collector.names.size(), want.size());
    for (const Want& w : want) {
        const size_t i = size_t(&w - want.data());
        // Looked up by written position, so the order in which the map exports the names does not
        // matter.
        const auto found = std::find_if(collector.names.begin(), collector.names.end(),
            [&](const IndexNameRecord& r) { return r.id == layout.positions[1][indexOf[i]]; });
        ASSERT_NE(found, collector.names.end()) << i;
        EXPECT_EQ(found->kind, w.kind) << i;
        EXPECT_EQ(found->type, w.type) << i;
        EXPECT_EQ(found->name, w.name) << i;
        EXPECT_EQ(found->point, w.point) << i;
    }
}

TEST_F(OwnMapQueryTest, AMapWithItsOwnNameIndexHandsOnlyThatOver)
{
    build(20);
    RecordingCollector collector;
    m_map->exportNames(collector);
    EXPECT_TRUE(collector.names.empty());
    ASSERT_EQ(collector.indexes.size(), 1u);
    // The extra table words count from the start of the extra tables, and the collector gets them
    // with that start added.
    const uint32_t base = map().header().extraTablesOffset;
    EXPECT_EQ(collector.indexes[0].typeTable, map().extraTableWord(12) + base);
    EXPECT_EQ(collector.indexes[0].table, map().extraTableWord(4) + base);
    EXPECT_EQ(collector.indexes[0].trees, map().extraTableWord(8) + base);
    EXPECT_EQ(collector.indexes[0].search, map().extraTableWord(0) + base);

    // Also when the search index word is 0.
    mapwriter::OwnMapScene scene = objectScene(15, {sceneObject(0, common, {{10, 10}}, 0)});
    scene.withTypeIndex = true;
    // The point at (10, 10), counted from the map's minimum of -1000000.
    scene.typeIndexRecords = {{1000010, 1000010, 0, common}};
    mapwriter::ObjectLayout layout;
    std::vector<uint8_t> bytes = mapwriter::buildOwnMap(scene, &layout);
    // Clears the first four bytes of the extra tables, the word that extraTableWord(0) reads. With
    // the table start added, 0 becomes layout.extraTables, which is what the last check expects.
    std::fill_n(bytes.begin() + layout.extraTables, 4, 0);
    std::unique_ptr<Map> withoutSearch = openBytes(bytes, drawingSections);
    ASSERT_TRUE(withoutSearch);
    RecordingCollector second;
    withoutSearch->exportNames(second);
    EXPECT_TRUE(second.names.empty());
    ASSERT_EQ(second.indexes.size(), 1u);
    EXPECT_EQ(second.indexes[0].search, layout.extraTables);
}

}
