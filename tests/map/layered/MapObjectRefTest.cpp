#include "../MapFixtures.h"
#include "support/Text.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"
#include "map/layered/QueryRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// An item that the pool keeps and frees; its parts are not read here.
class PartlessItem final : public MapObjectItem {
public:
    const ObjectTextList* detailTexts() const override { return nullptr; }
    const MapObjectPointList* points() const override { return nullptr; }
    const MapObjectPointList* labelledPoints() const override { return nullptr; }
};

// Starts every test from an empty pool without users, and leaves none behind.
class MapObjectRefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pool().users(), 0u);
        ASSERT_TRUE(pool().clear());
    }
    void TearDown() override
    {
        EXPECT_EQ(pool().outstanding(), 0u);
        pool().clear();
    }
    static MapObjectRefPool& pool() { return MapObjectRefPool::instance(); }
};

// A map that resolves references as the test says: counting calls, filling a record or not.
class ResolvingMap : public maptest::StubMap {
public:
    ResolvingMap()
        : maptest::StubMap(MapLocation(u"r.qm2", 0, nullptr))
    {
    }
    void resolveObject(MapObjectRef& ref) override
    {
        ++calls;
        maskSeen = ref.detailMask;
        if (!fills)
            return;
        FoundObject record;
        record.name = u"Mill";
        record.objectId = 999;
        record.locator = locator;
        ref.setInfo(record);
        if (ref.detailMask & MapObjectRef::pointsBit)
            ref.setItem(new PartlessItem);
    }
    int calls = 0;
    uint32_t maskSeen = 0;
    bool fills = true;
    uint32_t locator = 0;
};

// Runs work(mark) on that many threads at once, mark 0 on this one.
template <typename Work>
void onThreads(uint32_t threads, Work& work)
{
    std::vector<std::thread> workers;
    for (uint32_t t = 1; t < threads; ++t)
        workers.emplace_back(work, t);
    work(0);
    for (std::thread& w : workers)
        w.join();
}

}

TEST_F(MapObjectRefTest, PoolGrowsByBlocksOf1024AndHandsOutTheLastFirst)
{
    std::vector<MapObjectRef*> refs;
    refs.push_back(pool().acquire());
    EXPECT_EQ(pool().blockCount(), 1u);
    EXPECT_EQ(pool().freeCount(), 1023u);
    for (int i = 0; i < 1023; ++i)
        refs.push_back(pool().acquire());
    EXPECT_EQ(pool().blockCount(), 1u);
    EXPECT_EQ(pool().freeCount(), 0u);
    // The 1,024th further acquire takes the second block.
    refs.push_back(pool().acquire());
    EXPECT_EQ(pool().blockCount(), 2u);
    EXPECT_EQ(pool().freeCount(), 1023u);
    // Inside a block references come out from the last to the first.
    EXPECT_EQ(refs[1] + 1, refs[0]);
    EXPECT_EQ(refs[2] + 1, refs[1]);
    EXPECT_EQ(std::set<MapObjectRef*>(refs.begin(), refs.end()).size(), refs.size());
    EXPECT_EQ(pool().outstanding(), 1025u);
    for (MapObjectRef* ref : refs)
        ref->release();
    EXPECT_EQ(pool().freeCount(), 2048u);
}

TEST_F(MapObjectRefTest, NewReferenceHasItsStartValues)
{
    MapObjectRef* ref = pool().acquire();
    EXPECT_EQ(ref->getTag(), 0u);
    EXPECT_EQ(ref->detailMask, 0x67FFu);
    EXPECT_FALSE(ref->isResolved());
    EXPECT_FALSE(ref->hasInfo());
    EXPECT_FALSE(ref->hasItem());
    EXPECT_EQ(ref->position, gfx::Point());
    EXPECT_EQ(ref->anchor, gfx::Point());
    EXPECT_EQ(ref->objectId, 0u);
    EXPECT_EQ(ref->locator, 0u);
    EXPECT_EQ(ref->locatorB, 0u);
    EXPECT_EQ(ref->locatorC, 0u);
    EXPECT_EQ(ref->locatorD, 65535u);
    ref->release();
}

TEST_F(MapObjectRefTest, ReleasedReferenceComesBackResetButKeepsItsRecord)
{
    Map* const maps = nullptr;
    MapObjectRef* ref = pool().acquire();
    FoundObject record;
    record.name = u"Old mill";
    ref->setInfo(record);
    const FoundObject* storage = &ref->info(maps);
    ref->setItem(new PartlessItem);
    ref->detailMask = 0xFFFF;
    ref->locator = 77;
    ref->setTag(5);
    EXPECT_TRUE(ref->isResolved());
    ref->release();
    // A second release does not put it into the free list twice.
    ref->release();
    EXPECT_EQ(pool().freeCount(), 1024u);

    MapObjectRef* again = pool().acquire();
    EXPECT_EQ(again, ref);
    EXPECT_EQ(again->detailMask, 0x67FFu);
    EXPECT_FALSE(again->hasItem());
    EXPECT_FALSE(again->isResolved());
    // The record's storage is kept, but not the previous object's description.
    EXPECT_FALSE(again->hasInfo());
    EXPECT_TRUE(again->info(maps).name.isEmpty());
    FoundObject next;
    next.name = u"New mill";
    again->setInfo(next);
    EXPECT_EQ(&again->info(maps), storage);
    EXPECT_EQ(text(again->info(maps).name), u"New mill");
    // Fields the release does not reset stay stale; creators overwrite them.
    EXPECT_EQ(again->locator, 77u);
    EXPECT_EQ(again->getTag(), 5u);
    MapObjectRef* second = pool().acquire();
    EXPECT_NE(second, again);
    EXPECT_EQ(pool().outstanding(), 2u);
    // An explicit clear waits for both.
    EXPECT_FALSE(pool().clear());
    again->release();
    EXPECT_EQ(pool().blockCount(), 1u);
    second->release();
    EXPECT_EQ(pool().blockCount(), 0u);
}

TEST_F(MapObjectRefTest, InfoResolvesThroughTheGivenMapsOnce)
{
    ResolvingMap map;
    Map* maps = &map;

    struct Case {
        const char* name;
        bool fills;
        uint32_t locator;
        bool presetInfo;
        int callsAfterTwo;
        bool resolved;
        const char16_t* name16;
    };
    const Case cases[] = {
        // The map fills a record: resolved after the first call.
        {"map fills", true, 0, false, 1, true, u"Mill"},
        // A record with a locator is still resolved by info's own step.
        {"map fills with locator", true, 5, false, 1, true, u"Mill"},
        // The map fills nothing: the shared empty record, asked every time.
        {"map fills nothing", false, 0, false, 2, false, u""},
    };
    for (const Case& c : cases) {
        map.calls = 0;
        map.fills = c.fills;
        map.locator = c.locator;
        MapObjectRef* ref = pool().acquire();
        ref->objectId = 4242;
        const FoundObject& first = ref->info(maps);
        const FoundObject& second = ref->info(maps);
        EXPECT_EQ(&first, &second) << c.name;
        EXPECT_EQ(map.calls, c.callsAfterTwo) << c.name;
        EXPECT_EQ(ref->isResolved(), c.resolved) << c.name;
        EXPECT_EQ(std::u16string(first.name.c_str() ? first.name.c_str() : u""), c.name16) << c.name;
        if (c.fills)
            EXPECT_EQ(first.objectId, 4242u) << c.name; // the reference's objectId, not the map's
        else
            EXPECT_FALSE(ref->hasInfo()) << c.name;
        ref->release();
    }

    // setInfo with a locator leaves the reference unresolved: the map is asked once.
    map.fills = true;
    map.locator = 0;
    map.calls = 0;
    MapObjectRef* ref = pool().acquire();
    FoundObject located;
    located.locator = 31;
    located.name = u"Kept";
    ref->setInfo(located);
    EXPECT_FALSE(ref->isResolved());
    EXPECT_EQ(text(ref->info(maps).name), u"Mill");
    EXPECT_EQ(text(ref->info(maps).name), u"Mill");
    EXPECT_EQ(map.calls, 1);
    ref->release();

    // Without maps nothing is asked and nothing resolved.
    maps = nullptr;
    MapObjectRef* lone = pool().acquire();
    EXPECT_FALSE(lone->hasInfo());
    EXPECT_TRUE(lone->info(maps).name.isEmpty());
    EXPECT_FALSE(lone->isResolved());
    lone->release();
}

TEST_F(MapObjectRefTest, ItemAsksTheMapForEveryPartAndFallsBackToTheSharedItem)
{
    ResolvingMap map;
    Map* maps = &map;
    MapObjectRef* ref = pool().acquire();
    ref->info(maps);
    EXPECT_EQ(map.maskSeen, 0x67FFu);
    EXPECT_FALSE(ref->hasItem());
    // item re-resolves with every part asked, and the map attaches one.
    const MapObjectItem& item = ref->item(maps);
    EXPECT_EQ(map.calls, 2);
    EXPECT_EQ(map.maskSeen, 0xFFFFu);
    EXPECT_TRUE(ref->hasItem());
    EXPECT_NE(&item, &MapObjectItem::none());
    EXPECT_EQ(&ref->item(maps), &item);
    EXPECT_EQ(map.calls, 2);
    ref->release();

    map.fills = false;
    MapObjectRef* bare = pool().acquire();
    EXPECT_EQ(&bare->item(maps), &MapObjectItem::none());
    EXPECT_EQ(bare->item(maps).detailTexts(), nullptr);
    EXPECT_EQ(bare->item(maps).points(), nullptr);
    EXPECT_EQ(bare->item(maps).labelledPoints(), nullptr);
    bare->release();
}

TEST_F(MapObjectRefTest, LastUserClearsThePoolButNotWhileReferencesAreOut)
{
    {
        MapObjectRefPool::User first;
        MapObjectRefPool::User second;
        for (int i = 0; i < 3; ++i)
            pool().acquire()->release();
        EXPECT_EQ(pool().blockCount(), 1u);
    }
    // The last user freed every block; a new set of users starts from an empty pool.
    EXPECT_EQ(pool().blockCount(), 0u);
    EXPECT_EQ(pool().freeCount(), 0u);

    MapObjectRef* held = nullptr;
    {
        MapObjectRefPool::User user;
        held = pool().acquire();
        held->locator = 12;
        EXPECT_EQ(pool().blockCount(), 1u);
    }
    // Still out: the block stays and the reference is valid.
    EXPECT_EQ(pool().blockCount(), 1u);
    EXPECT_EQ(held->locator, 12u);
    // Its return completes the pending clear.
    held->release();
    EXPECT_EQ(pool().blockCount(), 0u);

    // A user arriving before the return cancels the pending clear.
    {
        MapObjectRefPool::User user;
        held = pool().acquire();
    }
    MapObjectRefPool::User later;
    held->release();
    EXPECT_EQ(pool().blockCount(), 1u);
    EXPECT_EQ(pool().freeCount(), 1024u);
}

TEST_F(MapObjectRefTest, WorkerAndApplicationThreadShareThePool)
{
    MapObjectRefPool::User user;
    constexpr int rounds = 20000;
    std::atomic<bool> clash{false};
    auto work = [&](uint32_t mark) {
        std::vector<MapObjectRef*> mine;
        for (int i = 0; i < rounds; ++i) {
            MapObjectRef* ref = pool().acquire();
            ref->locator = mark;
            mine.push_back(ref);
            if (mine.size() == 700) {
                for (MapObjectRef* r : mine)
                    if (r->locator != mark)
                        clash = true;
                for (MapObjectRef* r : mine)
                    r->release();
                mine.clear();
            }
        }
        for (MapObjectRef* r : mine)
            r->release();
    };
    std::thread worker(work, 1u);
    work(2u);
    worker.join();
    EXPECT_FALSE(clash);
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), pool().blockCount() * MapObjectRefPool::blockSize);
}

TEST_F(MapObjectRefTest, BatchesAcrossBlocksComeOutDistinctAndGoBackTogether)
{
    MapObjectRefPool::User user;
    MapObjectRef* single = pool().acquire();
    std::vector<MapObjectRef*> refs{single};
    // Appended after what the list holds, over the end of the first block.
    pool().acquire(1500, refs);
    ASSERT_EQ(refs.size(), 1501u);
    EXPECT_EQ(refs[0], single);
    EXPECT_EQ(pool().blockCount(), 2u);
    EXPECT_EQ(pool().outstanding(), 1501u);
    EXPECT_EQ(std::set<MapObjectRef*>(refs.begin(), refs.end()).size(), refs.size());
    pool().acquire(0, refs);
    EXPECT_EQ(refs.size(), 1501u);
    // Released references in a batch are skipped, as a second single release is.
    refs[7]->release();
    refs.push_back(refs[7]);
    pool().release(refs.data(), refs.size());
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), 2048u);
}

TEST_F(MapObjectRefTest, ABatchOffTheFreeListComesInTheOrderOfSingleAcquisitions)
{
    MapObjectRefPool::User user;
    std::vector<MapObjectRef*> singles;
    for (int i = 0; i < 5; ++i)
        singles.push_back(pool().acquire());
    singles[2]->setInfo(FoundObject());
    // Given back last to first, so that single acquisitions would take them first to last.
    for (size_t i = singles.size(); i-- > 0;)
        singles[i]->release();
    const uint32_t freeBefore = pool().freeCount();
    std::vector<MapObjectRef*> batch;
    pool().acquire(5, batch);
    EXPECT_EQ(batch, singles);
    EXPECT_EQ(pool().outstanding(), 5u);
    EXPECT_EQ(pool().freeCount(), freeBefore - 5);
    EXPECT_FALSE(batch[2]->hasInfo());
    // Each is out again: a release gives it back once, a second one is skipped.
    batch[0]->release();
    batch[0]->release();
    EXPECT_EQ(pool().outstanding(), 4u);
    pool().release(batch.data() + 1, batch.size() - 1);
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), freeBefore);
}

TEST_F(MapObjectRefTest, BatchReleaseEndsAPendingClearAfterItsLastReference)
{
    std::vector<MapObjectRef*> refs;
    {
        MapObjectRefPool::User user;
        pool().acquire(3, refs);
        refs[0]->release();
    }
    EXPECT_EQ(pool().blockCount(), 1u);
    // The batch's last entry was released before: the clear that its second entry
    // completes must not free the block the last one lies in before it is looked at.
    std::vector<MapObjectRef*> batch{refs[1], refs[2], refs[0]};
    pool().release(batch.data(), batch.size());
    EXPECT_EQ(pool().blockCount(), 0u);
    EXPECT_EQ(pool().outstanding(), 0u);
}

TEST_F(MapObjectRefTest, ThreadsTakingAndGivingBackBatchesAndSinglesShareThePool)
{
    MapObjectRefPool::User user;
    constexpr uint32_t threads = 4;
    constexpr int rounds = 3000;
    std::atomic<bool> clash{false};
    auto work = [&](uint32_t mark) {
        std::vector<MapObjectRef*> mine;
        for (int i = 0; i < rounds; ++i) {
            const uint32_t count = 1 + (uint32_t(i) * 37 + mark) % 90;
            const size_t had = mine.size();
            if (i % 3 == 0) {
                for (uint32_t k = 0; k < count; ++k)
                    mine.push_back(pool().acquire());
            } else {
                pool().acquire(count, mine);
            }
            for (size_t k = had; k < mine.size(); ++k)
                mine[k]->locator = mark;
            if (mine.size() < 600)
                continue;
            for (MapObjectRef* r : mine)
                if (r->locator != mark)
                    clash = true;
            if (i % 2 == 0) {
                pool().release(mine.data(), mine.size());
            } else {
                for (MapObjectRef* r : mine)
                    r->release();
            }
            mine.clear();
        }
        pool().release(mine.data(), mine.size());
    };
    onThreads(threads, work);
    EXPECT_FALSE(clash);
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), pool().blockCount() * MapObjectRefPool::blockSize);
}

TEST_F(MapObjectRefTest, AReserveTakesGrowingBatchesAndGivesEveryReferenceBackWhenItGoes)
{
    MapObjectRefPool::User user;
    std::vector<MapObjectRef*> handed;
    {
        MapObjectRefReserve reserve;
        handed.push_back(reserve.take());
        // One batch under one lock serves the first references.
        EXPECT_EQ(reserve.taken(), 32u);
        EXPECT_EQ(pool().outstanding(), 32u);
        for (int i = 1; i < 32; ++i)
            handed.push_back(reserve.take());
        EXPECT_EQ(reserve.taken(), 32u);
        // The next batch is as large as all taken before, or as large as asked for.
        handed.push_back(reserve.take());
        EXPECT_EQ(reserve.taken(), 64u);
        for (int i = 33; i < 64; ++i)
            handed.push_back(reserve.take());
        handed.push_back(reserve.take(100));
        EXPECT_EQ(reserve.taken(), 164u);
        EXPECT_EQ(reserve.handedOut(), 65u);
        EXPECT_EQ(std::set<MapObjectRef*>(handed.begin(), handed.end()).size(), handed.size());
        // References handed out are the caller's until the reserve goes.
        for (MapObjectRef* ref : handed)
            ref->locator = 9;
        EXPECT_EQ(pool().outstanding(), 164u);
    }
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), MapObjectRefPool::blockSize);
    // A reserve that handed nothing out takes nothing.
    { MapObjectRefReserve idle; }
    EXPECT_EQ(pool().outstanding(), 0u);
}

TEST_F(MapObjectRefTest, ReservesOfSeveralThreadsHandOutDistinctReferences)
{
    MapObjectRefPool::User user;
    constexpr uint32_t threads = 4;
    constexpr int rounds = 200;
    std::atomic<bool> clash{false};
    auto work = [&](uint32_t mark) {
        for (int i = 0; i < rounds; ++i) {
            // Each round is one search: its reserve lives as long as the references it made.
            MapObjectRefReserve reserve;
            std::vector<MapObjectRef*> mine;
            const uint32_t count = 1 + (uint32_t(i) * 53 + mark) % 150;
            for (uint32_t k = 0; k < count; ++k) {
                mine.push_back(reserve.take());
                mine.back()->locator = mark;
                mine.back()->objectId = k;
            }
            // Singles and batches of other threads meanwhile.
            if (i % 4 == 0) {
                std::vector<MapObjectRef*> batch;
                pool().acquire(10, batch);
                pool().release(batch.data(), batch.size());
            }
            for (uint32_t k = 0; k < count; ++k)
                if (mine[k]->locator != mark || mine[k]->objectId != k)
                    clash = true;
        }
    };
    onThreads(threads, work);
    EXPECT_FALSE(clash);
    EXPECT_EQ(pool().outstanding(), 0u);
    EXPECT_EQ(pool().freeCount(), pool().blockCount() * MapObjectRefPool::blockSize);
}

TEST(QueryRecordTest, ResetKeepsTheScaleAndFinestFlag)
{
    QueryRecord record;
    EXPECT_EQ(record.limit, -1);
    EXPECT_EQ(record.objectIdWord, 0xFFFFFFFFu);
    record.scaleLevel = 7;
    record.finestFlag = 1;
    record.limit = 30;
    record.objectIdWord = 4;
    record.anchor = {5, 6};
    record.strategy = 3;
    QueryCollector collector;
    record.fragmentCollector = &collector;
    std::atomic<uint8_t> cancel{0};
    record.cancelFlag = &cancel;
    EXPECT_FALSE(record.isCancelled());
    cancel = 1;
    EXPECT_TRUE(record.isCancelled());
    record.reset();
    EXPECT_EQ(record.scaleLevel, 7u);
    EXPECT_EQ(record.finestFlag, 1u);
    EXPECT_EQ(record.limit, -1);
    EXPECT_EQ(record.objectIdWord, 0xFFFFFFFFu);
    EXPECT_EQ(record.anchor, gfx::Point());
    EXPECT_EQ(record.strategy, 0u);
    EXPECT_EQ(record.fragmentCollector, nullptr);
    EXPECT_EQ(record.cancelFlag, nullptr);
    EXPECT_FALSE(record.isCancelled());
}

namespace {

class CountingQuery : public MapQuery {
public:
    MapObjectRef* current() override { return nullptr; }
    bool next() override { return false; }
    void rectangle(gfx::Rect& out) override { out = {}; }
    void reset() override { clearStarted(); }
    uint32_t kind() const override { return 0; }
};

}

TEST(QueryRecordTest, StartAnchorsTheQueryAndItsOwnCopy)
{
    CountingQuery query;
    QueryRecord record;
    record.scaleLevel = 3;
    record.anchor = {1, 1};
    record.limit = 12;
    EXPECT_FALSE(query.isStarted());
    EXPECT_TRUE(query.start(100, -200, record));
    EXPECT_TRUE(query.isStarted());
    EXPECT_EQ(query.anchor(), (gfx::Point{100, -200}));
    EXPECT_EQ(query.queryRecord().anchor, (gfx::Point{100, -200}));
    EXPECT_EQ(query.queryRecord().limit, 12);
    // The caller's record is untouched, and the query answers its own copy.
    EXPECT_EQ(record.anchor, (gfx::Point{1, 1}));
    EXPECT_EQ(&query.queryRecord(), &query.queryRecord());
    EXPECT_NE(&query.queryRecord(), &record);
    query.reset();
    EXPECT_FALSE(query.isStarted());
    EXPECT_EQ(query.queryRecord().limit, 12);
}

TEST(QueryRecordTest, DistanceToRectangleClampsCoordinateByCoordinate)
{
    const gfx::Rect rect{1000, 2000, 5000, 9000};
    struct Case {
        gfx::Point point;
        gfx::Point nearest;
    };
    const Case cases[] = {
        {{1000, 2000}, {1000, 2000}}, // a corner
        {{5000, 9000}, {5000, 9000}},
        {{3000, 4000}, {3000, 4000}}, // inside
        {{5000, 5000}, {5000, 5000}}, // on an edge
        {{-7000, 5000}, {1000, 5000}}, // left, between the y bounds: east-west only
        {{9000, 100}, {5000, 2000}}, // beyond a corner
        {{3000, 20000}, {3000, 9000}},
    };
    for (const Case& c : cases) {
        const float expected = c.point == c.nearest ? 0.0f : MapMetrics::distanceMetres(c.nearest, c.point);
        EXPECT_FLOAT_EQ(distanceTo(rect, c.point), expected) << c.point.x << "," << c.point.y;
    }
    EXPECT_EQ(distanceTo(rect, {1000, 2000}), 0.0f);
    EXPECT_GT(distanceTo(rect, {-7000, 5000}), 0.0f);
}
