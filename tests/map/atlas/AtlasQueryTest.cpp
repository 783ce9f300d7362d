/*
 * Checks how an atlas answers object queries by combining its index with the maps it opens. A test
 * describes a few maps, has the fixture write and open them, runs a query and compares the objects
 * found with the expected ones. Counters in the fake maps and the installed name indexes show
 * which source was asked, and pin counts show which maps a cursor or result list still holds. Two
 * parts need no atlas: the merged result list and the cursor that drops repeated values are fed
 * with lists made in memory.
 */
#include "AtlasDrawFixture.h"
#include "AtlasQueryFixture.h"
#include "IndexNameRecords.h"

#include "map/atlas/AtlasQuery.h"
#include "map/layered/AtlasResultList.h"
#include "map/layered/DistinctValueCursor.h"
#include "map/layered/NearestObjectCursor.h"
#include "map/layered/ObjectTypeSet.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

using atlasquery::QueryAtlasOptions;
using atlasquery::QueryMap;

namespace {

// An object of kind 0 unless given.
FakeObject queryObject(uint32_t id, int32_t x, int32_t y, uint16_t type, std::u16string name = u"", uint32_t kind = 0)
{
    return pointObject(id, x, y, kind, type, std::move(name));
}

// Pins of map k as the cache counts them (2 per counted pin).
uint32_t countedPins(Atlas& atlas, uint32_t k)
{
    // The close-pending flag shares the word with the count. Without the mask, a map that only
    // waits to be closed would look pinned.
    return atlas.maps().state(k)->pinCount & ~uint32_t(ComponentMapState::closePending);
}

// The open FakeMap k, or null when it is not open.
FakeMap* openFake(Atlas& atlas, uint32_t k)
{
    Map* map = atlas.mapAt(k, 0, false, false, nullptr, 0);
    return dynamic_cast<FakeMap*>(map);
}

// Map contents are registered globally under stamps that repeat from test to test, starting at
// 0x2000. TearDown clears them so that no test sees the objects of the one before.
class AtlasQueryTest : public ::testing::Test {
protected:
    void TearDown() override { FakeMap::clearContents(); }

    std::unique_ptr<Atlas> open(const std::vector<QueryMap>& maps, const QueryAtlasOptions& options = {})
    {
        // The file names are the same each time, so a test that opens several atlases writes them
        // over one another in its folder.
        atlasquery::writeQueryAtlas(folder, maps, options);
        return folder.openAtlas();
    }

    atlastest::AtlasFolder folder{"query"};
};

// One map of three points of type 7 near (0, 0).
std::vector<QueryMap> threePointMap()
{
    std::vector<QueryMap> maps(1);
    maps[0].rect = {-1000, -1000, 1000, 1000};
    // The distances from (0, 0) are 10, 20 and 30, so a query from there must give 11, 12 and 13
    // in this order.
    maps[0].content.objects = {queryObject(11, 10, 0, 7), queryObject(12, 20, 0, 7), queryObject(13, 30, 0, 7)};
    return maps;
}

// Runs a single query object through a list of actions. The state carries over from row to row, so
// the rows can't be reordered or removed one by one.
TEST_F(AtlasQueryTest, WrappingQueryStatesFollowStartResetAndCancel)
{
    std::unique_ptr<Atlas> atlas = open(threePointMap());
    ASSERT_TRUE(atlas);
    ObjectTypeSet types;
    types.add(0, 7);
    std::atomic<uint8_t> cancel{0};
    QueryRecord record;
    record.reset();
    record.types = &types;
    // A point that start() is not given, so the check at the end can tell which of the two anchors
    // was kept.
    record.anchor = {555, 555};

    // Each step and what the query answers after it: the current object id (0 = null)
    // and the started flag.
    struct Step {
        const char* action;
        uint32_t current;
        bool started;
    };
    // After a reset, next() does not start the query again. While the flag is set, current()
    // answers null and next() does not advance: after "uncancel" the query is still at 11. Started
    // without a flag, it ignores the same variable, so "cancel" leaves 11 and "next" goes on to
    // 12.
    const Step steps[] = {
        {"current", 0, false},
        {"start", 11, true},
        {"next", 12, true},
        {"reset", 0, false},
        {"next", 0, false},
        {"start", 11, true},
        {"cancel", 0, true},
        {"next", 0, true},
        {"uncancel", 11, true},
        {"startNoCancel", 11, true},
        {"cancel", 11, true},
        {"next", 12, true},
    };
    AtlasQuery query(*atlas, 0, atlas->entry(0)->rect());
    for (const Step& step : steps) {
        const std::string action = step.action;
        if (action == "start") {
            record.cancelFlag = &cancel;
            EXPECT_TRUE(query.start(0, 0, record));
        } else if (action == "startNoCancel") {
            record.cancelFlag = nullptr;
            EXPECT_TRUE(query.start(0, 0, record));
        } else if (action == "next") {
            query.next();
        } else if (action == "reset") {
            query.reset();
        } else if (action == "cancel") {
            cancel = 1;
        } else if (action == "uncancel") {
            cancel = 0;
        }
        MapObjectRef* ref = query.current();
        // No object here has the id 0, so 0 can stand for a null reference.
        EXPECT_EQ(ref ? ref->locator : 0, step.current) << action;
        EXPECT_EQ(query.isStarted(), step.started) << action;
    }
    // The record inside holds the anchor of the start and the map's reference, whatever the
    // caller's record held.
    EXPECT_EQ(query.queryRecord().anchor, (gfx::Point{0, 0}));
    // The map number 0 stands here, as the query was made for map 0.
    EXPECT_EQ(query.queryRecord().objectIdWord, 0u);
    query.reset();
}

// The pin has to last as long as a cursor reads from the map. A query that failed, or whose cursor
// does not need the map, must not keep it pinned.
TEST_F(AtlasQueryTest, OneMapQueriesRetryOnceAndHoldTheirPinUntilReset)
{
    struct Row {
        const char* name;
        uint32_t status;
        bool needsSections;
        bool neverLoads;
        bool cursor;
        int32_t queryCalls;
        bool pinnedWhileStarted;
    };
    // The fourth row makes two calls, not more: the sections are loaded once, and a second failure
    // ends the start. That row has no cursor and so no pin either.
    const Row rows[] = {
        {"a cursor keeps the pin", 0, false, false, true, 1, true},
        {"a self-contained cursor gives it back", 1, false, false, true, 1, false},
        {"status 2 is retried after loading sections", 0, true, false, true, 2, true},
        {"a second failure gives the pin back", 0, true, true, false, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QueryMap> maps = threePointMap();
        maps[0].content.queryStatus = row.status;
        maps[0].content.needsSections = row.needsSections;
        maps[0].content.sectionsNeverLoad = row.neverLoads;
        std::unique_ptr<Atlas> atlas = open(maps);
        ASSERT_TRUE(atlas);
        ObjectTypeSet types;
        types.add(0, 7);
        QueryRecord record;
        record.reset();
        record.types = &types;
        AtlasQuery query(*atlas, 0, atlas->entry(0)->rect());
        EXPECT_EQ(query.start(5, 5, record), row.cursor);
        // The map is still open in the rows that have given the pin back, so its call count can be
        // read in all four.
        FakeMap* fake = openFake(*atlas, 0);
        ASSERT_TRUE(fake);
        EXPECT_EQ(fake->queryCalls, row.queryCalls);
        EXPECT_EQ(countedPins(*atlas, 0) != 0, row.pinnedWhileStarted);
        query.reset();
        // Holds for the failed start too, where reset() has no cursor to drop.
        EXPECT_EQ(countedPins(*atlas, 0), 0u);
        FakeMap::clearContents();
    }
}

// Opening a map is the costly step, so the index has to rule out maps without the wanted type
// first.
TEST_F(AtlasQueryTest, OneMapQueriesAskTheTypeIndexBeforeOpeningTheMap)
{
    std::vector<QueryMap> maps = threePointMap();
    // Map 1 has the rectangle of map 0 but only type 9, so the rows for map 1 differ by the type
    // asked for and nothing else.
    maps.push_back(maps[0]);
    maps[1].content.objects = {queryObject(21, 15, 0, 9)};
    struct Row {
        const char* name;
        bool typeIndex;
        uint32_t map;
        uint16_t type;
        bool opens;
    };
    // Without a type index there is no cursor, although map 0 does hold type 7. The atlas has two
    // maps, so number 5 lies past the table and must be turned down without an opening.
    const Row rows[] = {
        {"no type index", false, 0, 7, false},
        {"the map lacks the type", true, 1, 7, false},
        {"the map holds the type", true, 1, 9, true},
        {"a map past the table", true, 5, 7, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QueryAtlasOptions options;
        options.typeIndex = row.typeIndex;
        std::unique_ptr<Atlas> atlas = open(maps, options);
        ASSERT_TRUE(atlas);
        ObjectTypeSet types;
        types.add(0, row.type);
        QueryCollector collector;
        QueryRecord record;
        record.reset();
        record.types = &types;
        // In a query record this word selects the map to search.
        record.objectIdWord = row.map;
        record.fragmentCollector = &collector;
        // The counter runs on across rows and tests, so only the difference tells what this query
        // opened.
        const int32_t before = FakeMap::openings().load();
        std::unique_ptr<MapQuery> cursor(atlas->createQuery(record));
        EXPECT_EQ(cursor != nullptr, row.opens);
        EXPECT_EQ(FakeMap::openings().load() - before, row.opens ? 1 : 0);
        // A separator goes into the letters once the type index is there.
        EXPECT_EQ(collector.letters.size(), row.typeIndex ? 1u : 0u);
        cursor.reset();
        atlas->unpinAll(ComponentMapState::pinCounted);
    }
}

TEST_F(AtlasQueryTest, TypePresenceAndAddressQuestionsComeFromTheIndex)
{
    std::vector<QueryMap> maps = threePointMap();
    // A type above 255 with kind 2 shows that types are not cut to a byte and that the kind
    // counts: type 7 is there for kind 0 but not for kind 1.
    maps[0].content.objects.push_back(queryObject(14, 40, 0, 300, u"", 2));
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    EXPECT_TRUE(atlas->hasPoiType(0, 7));
    EXPECT_TRUE(atlas->hasPoiType(2, 300));
    EXPECT_FALSE(atlas->hasPoiType(1, 7));
    EXPECT_FALSE(atlas->hasPoiType(0, 65535));
    EXPECT_TRUE(atlas->hasTypeIndex());
    // The questions above must leave map 0 closed. The total of openings may come from earlier
    // tests, so a total above zero is accepted as long as this map is not open.
    EXPECT_EQ(FakeMap::openings().load() == 0 || !openFake(*atlas, 0), true);

    // The options still ask for a type index, but one built from maps without objects has to count
    // as none.
    std::vector<QueryMap> empty(1);
    empty[0].rect = {0, 0, 10, 10};
    std::unique_ptr<Atlas> noObjects = open(empty);
    ASSERT_TRUE(noObjects);
    EXPECT_FALSE(noObjects->hasTypeIndex());
    EXPECT_FALSE(noObjects->hasPoiType(0, 7));

    struct Row {
        const char* name;
        uint32_t flags;
        bool searchHead;
        uint32_t searchWord;
        bool expected;
    };
    // The flags 4 and 5 differ in bit 0. The answer is yes only with that bit, the search head and
    // a search word other than zero together, and the three questions agree in each row.
    const Row rows[] = {
        {"no search flag", 4, true, 9, false},
        {"flag without a section", 5, false, 0, false},
        {"an empty section", 5, true, 0, false},
        {"a section with data", 5, true, 9, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QueryAtlasOptions options;
        options.flags = row.flags;
        options.withSearchHead = row.searchHead;
        options.searchWord = row.searchWord;
        std::unique_ptr<Atlas> a = open(empty, options);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->hasSearchTableA(), row.expected);
        EXPECT_EQ(a->hasSearchTableB(), row.expected);
        EXPECT_EQ(a->hasAddressIndex(), row.expected);
    }
}

// In mode 2 the maps are asked in groups of equal priority, from the highest down, and the search
// ends after the first group with a hit.
TEST_F(AtlasQueryTest, ObjectsNearSearchOnlyTheHighestPriorityThatFinds)
{
    // Maps 0 and 1 of priority 18, map 2 of priority 12, all over the point.
    struct Row {
        const char* name;
        uint32_t mode;
        bool first;
        bool second;
        std::vector<int32_t> asked;
        std::vector<uint32_t> partMaps;
    };
    // Both maps of priority 18 are asked even when the first has already found something. The map
    // of priority 12 is asked only when neither has, as the third row shows. Maps that find
    // nothing do not become parts.
    const Row rows[] = {
        {"the first 18 finds", 2, true, false, {1, 1, 0}, {0}},
        {"the second 18 finds", 2, false, true, {1, 1, 0}, {1}},
        {"neither 18 finds", 2, false, false, {1, 1, 1}, {2}},
        {"mode 1 asks every map", 1, true, true, {1, 1, 1}, {0, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QueryMap> maps(3);
        const uint8_t priorities[] = {18, 18, 12};
        for (uint32_t k = 0; k < 3; ++k) {
            maps[k].rect = {-5000, -5000, 5000, 5000};
            maps[k].priority = priorities[k];
        }
        if (row.first)
            maps[0].content.objects = {queryObject(1, 0, 0, 7)};
        if (row.second)
            maps[1].content.objects = {queryObject(2, 1, 1, 7), queryObject(3, 2, 2, 7)};
        maps[2].content.objects = {queryObject(4, 3, 3, 7)};
        std::unique_ptr<Atlas> atlas = open(maps);
        ASSERT_TRUE(atlas);
        ObjectTypeSet types;
        types.add(0, 7);
        std::unique_ptr<ObjectHitList> hits(atlas->findObjectsNearInMode(3, row.mode, 0, 0, 100.0f, types, nullptr, nullptr));
        ASSERT_TRUE(hits);
        // The cast gives access to the parts, which record the map each came from.
        auto* merged = dynamic_cast<AtlasResultList*>(hits.get());
        ASSERT_TRUE(merged);
        std::vector<uint32_t> partMaps;
        for (const AtlasResultList::Part& p : merged->parts())
            partMaps.push_back(p.mapIndex);
        EXPECT_EQ(partMaps, row.partMaps);
        for (uint32_t k = 0; k < 3; ++k) {
            FakeMap* fake = openFake(*atlas, k);
            // A map that was never opened has no fake to ask and counts as zero calls.
            EXPECT_EQ(fake ? fake->nearCalls : 0, row.asked[k]) << "map " << k;
        }
        // Only the parts keep a pin; the list gives them back.
        for (uint32_t k = 0; k < 3; ++k) {
            const bool part = std::find(row.partMaps.begin(), row.partMaps.end(), k) != row.partMaps.end();
            // One counted pin reads as 2. A map that was asked but found nothing must have given
            // its pin back by now.
            EXPECT_EQ(countedPins(*atlas, k), part ? 2u : 0u) << "map " << k;
        }
        // The parts' pins belong to the list, so deleting it has to bring the counts back to zero.
        hits.reset();
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(countedPins(*atlas, k), 0u);
        FakeMap::clearContents();
    }
}

// Mode zero depends on the last draw pass, so a pass has to run before the search.
TEST_F(AtlasQueryTest, ObjectsNearInModeZeroAskTheMapsDrawnInDetail)
{
    // Map 0 draws at scale 10, map 1 only from scale 30 on; both hold an object at the
    // point, the overview-only map 2 too.
    std::vector<QueryMap> maps(3);
    for (QueryMap& m : maps) {
        m.rect = {-1500, -1500, 1500, 1500};
        m.priority = 20;
        // The id is the map's position plus one, worked out from its address in the vector: map 0
        // holds object 1.
        m.content.objects = {queryObject(uint32_t(&m - maps.data()) + 1, 0, 0, 7)};
    }
    // Scale 10 is below 30, so the draw pass leaves this map out. The upper limit is raised along
    // with it, because a range from 30 to 20 would be empty.
    maps[1].scaleMin = 30;
    maps[1].priority = 40;
    maps[2].flags = IndexMapEntry::flagOverviewOnly;
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    atlasdraw::DrawPainter painter(10);
    atlas->drawPass(painter, nullptr, 0);
    // The counts below rest on this list, so the test stops here if the pass drew something else.
    ASSERT_EQ(atlas->detailDrawList(), std::vector<uint32_t>{0});
    ObjectTypeSet types;
    types.add(0, 7);
    // With false only the drawn map 0 is searched, which gives one hit. With true map 1 joins in
    // and makes two, while the overview-only map 2 stays out and is not even opened.
    std::unique_ptr<ObjectHitList> drawn(atlas->findObjectsNear(3, false, 0, 0, 50.0f, types, nullptr, nullptr));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->count(), 1u);
    std::unique_ptr<ObjectHitList> every(atlas->findObjectsNear(3, true, 0, 0, 50.0f, types, nullptr, nullptr));
    ASSERT_TRUE(every);
    EXPECT_EQ(every->count(), 2u);
    EXPECT_EQ(openFake(*atlas, 2), nullptr);
    // Nothing near a point away from every map.
    EXPECT_EQ(atlas->findObjectsNear(3, true, 90000, 90000, 50.0f, types, nullptr, nullptr), nullptr);
}

// The merged list writes the map number into an item's locator and later uses it to find the part
// that can answer for the item.
TEST_F(AtlasQueryTest, MergedItemsNameTheirMapAndReachItsList)
{
    std::vector<QueryMap> maps(2);
    for (QueryMap& m : maps) {
        m.rect = {-5000, -5000, 5000, 5000};
        m.content.offersCharacters = true;
    }
    maps[0].content.objects = {queryObject(1, 0, 0, 7, u"a"), queryObject(2, 5, 5, 7, u"b")};
    // The two maps share the letter a, and the first gives its letters unsorted. The merged
    // letters must be sorted and free of repeats, so r, a and a, z become "arz".
    maps[0].content.nextCharacters = {u'r', u'a'};
    maps[1].content.objects = {queryObject(3, 9, 9, 7, u"c")};
    maps[1].content.nextCharacters = {u'a', u'z'};
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    ObjectTypeSet types;
    types.add(0, 7);
    std::unique_ptr<ObjectHitList> hits(atlas->findObjectsNearInMode(3, 1, 0, 0, 100.0f, types, nullptr, nullptr));
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->count(), 3u);
    const uint32_t expectedIds[] = {1, 2, 3};
    // Items come part by part: the two hits of map 0 take the indexes 0 and 1, the hit of map 1
    // takes 2.
    const uint32_t expectedMaps[] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        FoundObject item;
        ASSERT_TRUE(hits->item(i, item, 0));
        EXPECT_EQ(item.objectId, expectedIds[i]);
        EXPECT_EQ(item.locator, expectedMaps[i]);
        gfx::Point p;
        // This works only if the locator still leads to the right part, since the merged list has
        // no points of its own.
        EXPECT_EQ(hits->itemPoints(item, &p, 1), 1u);
    }
    FoundObject past;
    EXPECT_FALSE(hits->item(3, past, 0));
    // The object id exists in map 0, but map 7 is not a part. The locator decides, so there are no
    // points and no texts.
    FoundObject stranger;
    stranger.objectId = 1;
    stranger.locator = 7;
    gfx::Point p;
    EXPECT_EQ(hits->itemPoints(stranger, &p, 1), 0u);
    EXPECT_EQ(hits->itemTexts(stranger), nullptr);
    ASSERT_TRUE(hits->nextCharacters());
    EXPECT_EQ(std::u16string(hits->nextCharacters()->begin(), hits->nextCharacters()->end()), u"arz");
}

// An index into the merged list is turned into a part and an index within it by taking off the
// counts of the parts before.
TEST(AtlasResultListTest, PartsOfThreeNoneAndFiveMakeEight)
{
    auto objects = [](uint32_t n, uint32_t base) {
        std::vector<FakeObject> out;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(queryObject(base + i, int32_t(i), 0, 7));
        return out;
    };
    FakeMapContent content;
    AtlasResultListWithInfo list(nullptr, 3);
    list.addPart(nullptr, 4, new FakeHitList(objects(3, 100), content));
    // Neither this empty list nor the null one below becomes a part, which leaves two parts with 3
    // + 5 = 8 items.
    list.addPart(nullptr, 6, new FakeHitList(objects(0, 200), content));
    list.addPart(nullptr, 9, new FakeHitList(objects(5, 300), content));
    list.addPart(nullptr, 10, nullptr);
    EXPECT_EQ(list.count(), 8u);
    ASSERT_EQ(list.parts().size(), 2u);

    struct Row {
        uint32_t index;
        bool read;
        uint32_t id;
        uint32_t map;
    };
    // Index 3 is the first one past the part of three, so it becomes item 0 of the next part, with
    // id 300 and map 9. Index 7 becomes item 4 there, and 8 equals the count and fails. The
    // largest 32-bit value must fail too, without wrapping round to a valid item.
    const Row rows[] = {{0, true, 100, 4}, {2, true, 102, 4}, {3, true, 300, 9}, {4, true, 301, 9},
        {7, true, 304, 9}, {8, false, 0, 0}, {0xFFFFFFFF, false, 0, 0}};
    for (const Row& row : rows) {
        FoundObject item;
        EXPECT_EQ(list.item(row.index, item, 0), row.read) << row.index;
        if (!row.read)
            continue;
        EXPECT_EQ(item.objectId, row.id) << row.index;
        EXPECT_EQ(item.locator, row.map) << row.index;
    }
    // The point has to be handed on to the parts, as their own lists work with it.
    list.setReferencePoint({123, 456});
    for (const AtlasResultList::Part& part : list.parts())
        EXPECT_EQ(static_cast<FakeHitList*>(part.list)->reference, (gfx::Point{123, 456}));
    EXPECT_EQ(list.nextCharacters(), nullptr);
}

// A reader that yields its values once started, and records the order of the calls.
class ListValueReader : public SpatialTreeIndexReader {
public:
    // The log is kept as a plain pointer and has to outlive the reader.
    explicit ListValueReader(std::vector<uint32_t> values, std::string* log)
        : m_values(std::move(values))
        , m_log(log)
    {
    }
    void reset() override { *m_log += "reset "; }
    void query(uint32_t selector, const gfx::Rect&) override { *m_log += "query" + std::to_string(selector) + " "; }
    void start() override { *m_log += "start"; }
    bool nextValue(uint32_t& value) override
    {
        // At the end the value is left untouched, and further calls keep answering false.
        if (m_next >= m_values.size())
            return false;
        value = m_values[m_next++];
        return true;
    }

private:
    std::vector<uint32_t> m_values;
    size_t m_next = 0;
    std::string* m_log;
};

// Only neighbours are compared, so a value that comes back after another one is given again.
// Removing repeats altogether would need sorted input or a set.
TEST(DistinctValueCursorTest, RepeatsInARowAreGivenOnce)
{
    struct Row {
        std::vector<uint32_t> read;
        std::vector<uint32_t> given;
    };
    // In the first row the run of three 7s gives one, and the 7 after the 9 is given once more.
    const Row rows[] = {
        {{7, 7, 7, 9, 7}, {7, 9, 7}},
        {{}, {}},
        {{5}, {5}},
        {{1, 1, 2, 2, 1, 1, 3}, {1, 2, 1, 3}},
    };
    for (const Row& row : rows) {
        std::string log;
        DistinctValueCursor cursor(std::make_unique<ListValueReader>(row.read, &log), 3, gfx::Rect{0, 0, 1, 1});
        // The constructor alone makes these calls, in this order and with its selector 3, before a
        // value is asked for.
        EXPECT_EQ(log, "reset query3 start");
        std::vector<uint32_t> given;
        uint32_t value = 0;
        if (cursor.current(value)) {
            given.push_back(value);
            uint32_t again = 0;
            // Reading the current value twice must not advance the cursor.
            EXPECT_TRUE(cursor.current(again));
            EXPECT_EQ(again, value);
            while (cursor.next(value))
                given.push_back(value);
        }
        EXPECT_EQ(given, row.given);
        // Once the values have run out, next() stays false. This holds for the empty row as well,
        // where current() failed from the start.
        EXPECT_FALSE(cursor.next(value));
    }
}

// Mode 1 gives one query for the whole atlas, mode 2 one for each map that is not overview-only,
// and modes 0 and 3 give no list.
TEST_F(AtlasQueryTest, MapQueryListsByMode)
{
    std::vector<QueryMap> maps(4);
    // The rectangles are 50 wide and start 100 apart, so no two are equal and a query's rectangle
    // identifies its map.
    for (uint32_t k = 0; k < 4; ++k)
        maps[k].rect = {int32_t(k) * 100, 0, int32_t(k) * 100 + 50, 50};
    maps[1].flags = IndexMapEntry::flagOverviewOnly;
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->createMapQueries(0), nullptr);
    EXPECT_EQ(atlas->createMapQueries(3), nullptr);

    std::unique_ptr<MapQueryList> whole(atlas->createMapQueries(1));
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_EQ(static_cast<AtlasQuery*>(whole->current())->mapIndex(), AtlasQuery::wholeAtlas);
    // The list does not delete the queries it hands out, so the test has to.
    delete whole->current();

    std::unique_ptr<MapQueryList> perMap(atlas->createMapQueries(2));
    ASSERT_TRUE(perMap);
    std::vector<int32_t> indices;
    for (MapQuery* q = perMap->current(); q; q = perMap->next()) {
        indices.push_back(static_cast<AtlasQuery*>(q)->mapIndex());
        gfx::Rect r;
        q->rectangle(r);
        EXPECT_EQ(r, atlas->entry(uint32_t(indices.back()))->rect());
        // The query is deleted before the loop calls next(), so the list must not go back to a
        // query it has already given out.
        delete q;
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(perMap->next(), nullptr);
}

// Both maps hold an object 12 under different names, so the name read back shows which map was
// asked.
TEST_F(AtlasQueryTest, ResolvingGoesToTheNamedMapAndGivesItsPinBack)
{
    std::vector<QueryMap> maps = threePointMap();
    maps.push_back(maps[0]);
    maps[1].content.objects = {queryObject(12, 1, 1, 7, u"second")};
    maps[0].content.objects[1].name = u"first";
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    for (uint32_t k : {0u, 1u}) {
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        // In a reference to be resolved, objectId holds the map number and locator the object's id
        // within that map.
        ref->objectId = k;
        ref->locator = 12;
        atlas->resolveObject(*ref);
        EXPECT_EQ(text(ref->info(nullptr).name), k == 0 ? u"first" : u"second");
        EXPECT_EQ(countedPins(*atlas, k), 0u);
        // References from the pool are counted, so the test must release each one it acquires.
        ref->release();
    }
    MapObjectRef* stray = MapObjectRefPool::instance().acquire();
    // There is no map 9. The reference has to come back without info instead of reaching past the
    // table.
    stray->objectId = 9;
    atlas->resolveObject(*stray);
    EXPECT_FALSE(stray->hasInfo());
    stray->release();
}

// A whole-atlas query by name returns every matching record of the files' name indexes
// whose map exists, placed by its map's shift byte, minimum corner and object base.
TEST_F(AtlasQueryTest, WholeAtlasQueryEqualsTheBruteForceMatches)
{
    // The fixed seed makes the run repeatable. The standard lays down the output of mt19937, so
    // the records are the same on all platforms.
    std::mt19937 random(25);
    // Coordinates are shifted left by 31 minus this byte, which gives 0 for 31, 5 for 26 and 31
    // for 0. For 40 the unsigned difference wraps to a huge number, which has to count as a shift
    // that leaves nothing.
    const uint8_t shifts[] = {31, 26, 40, 0};
    std::vector<QueryMap> maps(4);
    for (uint32_t k = 0; k < 4; ++k) {
        maps[k].rect = {int32_t(k) * 10000 - 7, -3000 + int32_t(k), int32_t(k) * 10000 + 9000, 9000};
        maps[k].priority = shifts[k];
        maps[k].indexWord = 1000 * k + 5;
    }
    // The nested file's local maps 0, 1 and 2 are atlas maps 3, 1 and 9 (past the table).
    mapwriter::NestedFileScene nested;
    nested.path = "sub/Index.qti";
    nested.mapIndices = {3, 1, 9};
    nested.nameIndex = 2000;
    nested.fileListCount = 1;
    mapwriter::IndexScene nestedIndex;
    // The nested index is a real file, because the atlas opens it as a second component beside the
    // main one. Its scene is left at the defaults, and the name records come from memory.
    folder.writeFile("sub/Index.qti", mapwriter::buildIndex(nestedIndex));
    QueryAtlasOptions options;
    options.nameIndex = 1000;
    options.nested = {nested};
    std::unique_ptr<Atlas> atlas = open(maps, options);
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->components().size(), 2u);

    // With "ros" matched at word starts, rose, rosebay and old rose are hits, while oak and
    // primrose are not.
    const std::u16string words[] = {u"rose", u"rosebay", u"oak", u"old rose", u"primrose"};
    std::map<uint64_t, atlasquery::MemoryNameIndex> indexes;
    using Expected = std::tuple<uint32_t, uint32_t, int32_t, int32_t>;
    // A multiset, so that records that end up equal must be returned as often as they were stored.
    std::multiset<Expected> expected;
    CharPattern pattern(os::String(u"ros"));
    ObjectTypeSet types;
    types.add(0, 7);
    types.add(2, 9);
    for (uint32_t i = 0; i < 400; ++i) {
        const bool inNested = random() % 3 == 0;
        atlasquery::NameRecord r;
        r.name = words[random() % 5];
        // In the main file the numbers run from 0 to 4 although the atlas has only four maps, so
        // some records point past the table and must be dropped.
        r.result.mapNumber = uint16_t(random() % (inNested ? 3 : 5));
        r.result.recordOffset = random() % 100000;
        r.result.x = random() % 2000;
        r.result.y = random() % 2000;
        r.result.kind = uint8_t((random() % 2) * 2);
        // Type 8 of kind 2 is not among the wanted types, so the filter has something to reject.
        r.result.type = r.result.kind == 0 ? 7 : (random() % 2 ? 9 : 8);
        r.result.language = uint16_t(random() % 3);
        indexes[inNested ? 2000 : 1000].records.push_back(r);
        // A record names its map by the number local to its file. In the nested file local 0 means
        // atlas map 3, and local 2 means 9, which does not exist.
        const uint32_t k = inNested ? nested.mapIndices[r.result.mapNumber] : r.result.mapNumber;
        const bool wordMatch = r.name.rfind(u"ros", 0) == 0 || r.name.find(u" ros") != std::u16string::npos;
        if (k >= 4 || !wordMatch || !types.contains(r.result.kind, uint16_t(r.result.type)))
            continue;
        const uint32_t shift = 31u - shifts[k];
        // On map 1 the shift is 5 and the corner 9993, so x = 100 lands at 3200 + 9993 = 13193. A
        // shift of 32 or more is undefined in C++, so it is replaced by 0, which leaves just the
        // corner.
        const int64_t x = (shift >= 32 ? 0 : int64_t(r.result.x) << shift) + maps[k].rect.minX;
        const int64_t y = (shift >= 32 ? 0 : int64_t(r.result.y) << shift) + maps[k].rect.minY;
        // The sums are cut to 32 bits. On map 3, with shift 31, x = 2 becomes 2^32 + 29993, which
        // wraps to 29993. The record offset is raised by the map's object base: offset 10 on map 2
        // becomes 2015.
        expected.insert({k, r.result.recordOffset + maps[k].indexWord, int32_t(uint32_t(x)), int32_t(uint32_t(y))});
    }
    atlasquery::InstalledNameIndexes installed(indexes);
    QueryRecord record;
    record.reset();
    // The highest value, used in place of a map number, asks for the whole atlas.
    record.objectIdWord = 0xFFFFFFFF;
    record.types = &types;
    record.namePattern = &pattern;
    record.anchor = {10, 10};
    std::unique_ptr<MapQuery> cursor(atlas->createQuery(record));
    ASSERT_TRUE(cursor);
    std::multiset<Expected> got;
    // The reference is read before next() is called, and the loop ends when there is no further
    // record.
    for (MapObjectRef* ref = cursor->current(); ref; ref = cursor->next() ? cursor->current() : nullptr) {
        got.insert({ref->objectId, ref->locator, ref->position.x, ref->position.y});
        EXPECT_EQ(ref->anchor, (gfx::Point{10, 10}));
    }
    // Guards against a pass in which both sides are empty.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
    // One query for each of the two files, so neither index is searched twice.
    EXPECT_EQ(installed.queries(), 2u);
}

TEST_F(AtlasQueryTest, WholeAtlasQueryWithoutValidRecords)
{
    std::vector<QueryMap> maps(2);
    maps[0].rect = {0, 0, 100, 100};
    maps[1].rect = {0, 0, 100, 100};
    QueryAtlasOptions options;
    options.nameIndex = 1000;
    std::unique_ptr<Atlas> atlas = open(maps, options);
    ASSERT_TRUE(atlas);
    QueryRecord record;
    record.reset();
    record.objectIdWord = 0xFFFFFFFF;

    std::map<uint64_t, atlasquery::MemoryNameIndex> none;
    // The access alone creates an empty index at the header's position, so the index can be opened
    // but holds no record.
    none[1000];
    {
        // The block ends this installation before the next one, because both use the same static
        // state.
        atlasquery::InstalledNameIndexes installed(none);
        EXPECT_EQ(atlas->createQuery(record), nullptr);
    }
    // A record of local map 2 of an atlas of two maps: found, but no reference.
    std::map<uint64_t, atlasquery::MemoryNameIndex> stray;
    atlasquery::NameRecord r;
    r.result.mapNumber = 2;
    stray[1000].records = {r};
    stray[1000].typeShare = 50;
    atlasquery::InstalledNameIndexes installed(stray);
    ObjectTypeSet types;
    // The record's kind and type are left at their defaults, and this pair lets them through the
    // filter.
    types.add(0, 0);
    record.types = &types;
    std::unique_ptr<MapQuery> cursor(atlas->createQuery(record));
    // A cursor exists because the index gave a match, yet its current object is null because the
    // match has no map.
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->current(), nullptr);
    // A type share below 90 searches through the pattern index (none stored here).
    EXPECT_EQ(installed.lastPatternPosition(), 0u);
}

// The strategy of a version-58 index: which source the query's cursor pulls from.
TEST_F(AtlasQueryTest, VersionFiftyEightChoosesTheStrategyByNameShare)
{
    struct Row {
        const char* name;
        uint16_t version;
        const char16_t* words;
        float share;
        uint32_t sampled;
        bool null;
        bool indexDriven;
        uint8_t flagAfter;
    };
    // Version 59 and empty words go map by map whatever the share. In version 58 a share of 0
    // means no cursor, 0.05 favours the index and 0.5 the maps. With three letters a rare name
    // also depends on the sample: 5 letters of 100 characters keep the index, 20 send the query to
    // the maps.
    const Row rows[] = {
        {"version 59 is per map", 59, u"ab", 0.0f, 0, false, false, 7},
        {"no words is per map", 58, u"", 0.0f, 0, false, false, 7},
        {"no matches with two words", 58, u"ab", 0.0f, 0, true, false, 0},
        {"rare names with two words", 58, u"ab", 0.05f, 0, false, true, 7},
        {"rare names, few letters follow", 58, u"abc", 0.05f, 5, false, true, 0},
        {"rare names, many letters follow", 58, u"abc", 0.05f, 20, false, false, 0},
        {"common names", 58, u"abc", 0.5f, 0, false, false, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QueryMap> maps = threePointMap();
        // The rows that go map by map need a match in the map itself, just as the others need one
        // in the name index.
        maps[0].content.objects[0].name = u"abc";
        QueryAtlasOptions options;
        options.version = row.version;
        options.nameIndex = 1000;
        std::unique_ptr<Atlas> atlas = open(maps, options);
        ASSERT_TRUE(atlas);
        std::map<uint64_t, atlasquery::MemoryNameIndex> indexes;
        atlasquery::MemoryNameIndex& index = indexes[1000];
        index.matchShare = row.share;
        index.characters = 100;
        index.sample.assign(row.sampled, u'x');
        atlasquery::NameRecord r;
        r.name = u"abc";
        r.result.type = 7;
        index.records = {r};
        atlasquery::InstalledNameIndexes installed(indexes);
        ObjectTypeSet types;
        types.add(0, 7);
        ObjectTypeSet named;
        CharPattern pattern{os::String(row.words)};
        QueryCollector collector;
        // Starts at a value other than 0, so a flag that was cleared can be told from one left
        // alone.
        collector.flag = 7;
        std::unique_ptr<MapQuery> cursor(
            atlas->query(3, false, 0, 0, types, named, &pattern, &collector, nullptr));
        EXPECT_EQ(cursor == nullptr, row.null);
        EXPECT_EQ(collector.flag, row.flagAfter);
        if (!cursor)
            continue;
        // An object is asked for before the counters are read, so by then the cursor must have
        // gone to its source.
        EXPECT_TRUE(cursor->current());
        EXPECT_EQ(installed.queries() != 0, row.indexDriven);
        FakeMap* fake = openFake(*atlas, 0);
        // The counterpart of the line above: exactly one of the two sources may have been asked. A
        // map that is not open counts as not asked.
        EXPECT_EQ(fake && fake->queryCalls != 0, !row.indexDriven);
        cursor.reset();
        FakeMap::clearContents();
    }
}

// A query of the atlas pulls the maps nearest first, and a new one ends the previous one's
// pins.
TEST_F(AtlasQueryTest, PerMapQueriesGiveObjectsNearestFirstAcrossMaps)
{
    std::vector<QueryMap> maps(3);
    maps[0].rect = {0, 0, 1000, 1000};
    // Stored with the farther object first, so the expected order can't come from the storage
    // order.
    maps[0].content.objects = {queryObject(1, 900, 0, 7), queryObject(2, 100, 0, 7)};
    maps[1].rect = {2000, 0, 3000, 1000};
    maps[1].content.objects = {queryObject(3, 2000, 0, 7)};
    maps[2].rect = {0, 0, 3000, 1000};
    maps[2].flags = IndexMapEntry::flagOverviewOnly;
    // This object lies exactly at the query point and would come first if overview-only maps were
    // searched.
    maps[2].content.objects = {queryObject(4, 0, 0, 7)};
    std::unique_ptr<Atlas> atlas = open(maps);
    ASSERT_TRUE(atlas);
    ObjectTypeSet types;
    types.add(0, 7);
    ObjectTypeSet named;
    std::vector<std::pair<uint32_t, uint32_t>> order;
    {
        std::unique_ptr<MapQuery> cursor(
            atlas->query(3, false, 0, 0, types, named, nullptr, nullptr, nullptr));
        ASSERT_TRUE(cursor);
        for (MapObjectRef* ref = cursor->current(); ref; ref = cursor->next() ? cursor->current() : nullptr)
            order.push_back({ref->objectId, ref->locator});
    }
    // Pairs of map number and object id. Map 0 contains the point, so its objects come first at
    // distances 100 and 900, then the one of map 1 at 2000.
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {0, 1}, {1, 3}}));
    // Stands for a pin left over from an earlier query. Starting a new query must remove it, and
    // the new cursor has not yet gone as far as map 1.
    atlas->maps().state(1)->pin(ComponentMapState::pinCounted);
    std::unique_ptr<MapQuery> next(atlas->query(3, false, 0, 0, types, named, nullptr, nullptr, nullptr));
    EXPECT_EQ(countedPins(*atlas, 1), 0u);
}

}
