#include "map/own/DrawnNameMemo.h"
#include "map/own/GeometryCache.h"
#include "map/own/NameCache.h"
#include "map/own/OwnMapMemoryHandler.h"
#include "map/own/RecordCache.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

os::String text(const char16_t* s)
{
    return os::String(s);
}

TEST(NameCacheTest, FindsWhatWasInsertedOnlyOnceBucketsExist)
{
    NameCache cache;
    cache.insert(7, text(u"Elm Street"));
    os::String out;
    EXPECT_FALSE(cache.find(7, out)) << "no buckets before the names are requested";
    cache.create();
    cache.insert(7, text(u"Elm Street"));
    // Same bucket (7 and 7 + 1024), different ids.
    cache.insert(7 + 1024, text(u"Oak Lane"));
    ASSERT_TRUE(cache.find(7, out));
    EXPECT_EQ(out, text(u"Elm Street"));
    ASSERT_TRUE(cache.find(7 + 1024, out));
    EXPECT_EQ(out, text(u"Oak Lane"));
    EXPECT_FALSE(cache.find(8, out));
}

TEST(NameCacheTest, TheInsertAfterTheLimitStartsOver)
{
    NameCache cache;
    cache.create();
    for (uint32_t id = 0; id < NameCache::limit; ++id)
        cache.insert(id, text(u"n"));
    EXPECT_EQ(cache.size(), NameCache::limit);
    cache.insert(5000, text(u"last"));
    EXPECT_EQ(cache.size(), 1u);
    os::String out;
    EXPECT_TRUE(cache.find(5000, out));
    EXPECT_FALSE(cache.find(0, out));
}

TEST(DrawnNameMemoTest, KeepsNamesByIdAndLanguageAndCutsToTheCallersRoom)
{
    DrawnNameMemo memo;
    const std::u16string elm = u"Elm Street";
    memo.insert(7, 1033, elm.data(), uint32_t(elm.size()));
    memo.insert(7, 1031, u"Ulmenweg", 8);
    memo.insert(9, 1033, nullptr, 0);
    struct Case {
        uint32_t id;
        uint16_t language;
        uint32_t room;
        bool found;
        std::u16string text;
    };
    const Case cases[] = {
        {7, 1033, 64, true, u"Elm Street"},
        {7, 1031, 64, true, u"Ulmenweg"},
        {7, 1033, 4, true, u"Elm"},
        {7, 1033, 1, true, u""},
        // An empty name is kept as empty, not as missing.
        {9, 1033, 64, true, u""},
        {9, 1031, 64, false, u""},
        {8, 1033, 64, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.language << " " << c.room);
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        uint32_t length = c.room;
        ASSERT_EQ(memo.find(c.id, c.language, buffer, length), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(length, c.text.size());
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
}

// A frame of the dense test town reads about 16,300 names of 11 units on average, and a
// frame zoomed out a level more: all of them stay, so the next frame reads none again.
// Ids as an own map numbers them: dense runs of neighbours, visited scattered, in one
// language or split over two.
TEST(DrawnNameMemoTest, HoldsTheNamesOfADenseTownFrameZoomedOut)
{
    constexpr uint32_t names = 24000;
    struct Case {
        const char* name;
        uint32_t spacing;
        bool twoLanguages;
        uint32_t grain;
    };
    // Record positions are kept at a grain of 2: their cells hold one key each, or, for
    // ids closer than the grain, several that probe further.
    const Case cases[] = {{"dense", 1, false, 0},
                          {"spaced", 3, false, 0},
                          {"dense, two languages", 1, true, 0},
                          {"record positions", 8, false, 2},
                          {"record positions, two languages", 5, true, 2},
                          {"dense at a grain of 2", 1, false, 2},
                          {"spaced at the largest grain", 3, true, DrawnNameMemo::largestGrain}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnNameMemo memo(c.grain);
        auto textOf = [](uint32_t id) { return u"Street " + std::u16string(1 + id % 9, char16_t(u'a' + id % 26)); };
        auto idAt = [&](uint32_t i) { return (i * 7919u) % names * c.spacing; };
        auto languageAt = [&](uint32_t i) { return uint16_t(c.twoLanguages && i % 2 ? 1031 : 1033); };
        for (uint32_t i = 0; i < names; ++i) {
            const std::u16string text = textOf(idAt(i) + languageAt(i));
            memo.insert(idAt(i), languageAt(i), text.data(), uint32_t(text.size()));
        }
        ASSERT_EQ(memo.size(), names);
        for (uint32_t i = 0; i < names; ++i) {
            char16_t buffer[32];
            uint32_t length = 32;
            ASSERT_TRUE(memo.find(idAt(i), languageAt(i), buffer, length)) << idAt(i);
            ASSERT_EQ(std::u16string(buffer, length), textOf(idAt(i) + languageAt(i)));
            length = 32;
            ASSERT_FALSE(memo.find(idAt(i), 1036, buffer, length));
            // A key between kept ones, in the same cell at a coarser grain, is not kept.
            length = 32;
            if (c.spacing > 1) {
                ASSERT_FALSE(memo.find(idAt(i) + 1, languageAt(i), buffer, length)) << idAt(i) + 1;
            }
        }
    }
}

TEST(DrawnNameMemoTest, KeepsFifteenLanguagesAndStartsOverForTheSixteenth)
{
    DrawnNameMemo memo;
    char16_t buffer[8];
    uint32_t length = 8;
    for (uint16_t language = 1; language <= 15; ++language)
        memo.insert(language, language * 100, u"name", 4);
    EXPECT_EQ(memo.size(), 15u);
    for (uint16_t language = 1; language <= 15; ++language) {
        length = 8;
        EXPECT_TRUE(memo.find(language, language * 100, buffer, length)) << language;
        length = 8;
        EXPECT_FALSE(memo.find(language, language * 100 + 1, buffer, length)) << language;
    }
    memo.insert(16, 1600, u"new", 3);
    EXPECT_EQ(memo.size(), 1u);
    length = 8;
    EXPECT_FALSE(memo.find(1, 100, buffer, length));
    length = 8;
    ASSERT_TRUE(memo.find(16, 1600, buffer, length));
    EXPECT_EQ(std::u16string(buffer), u"new");
}

TEST(DrawnNameMemoTest, StartsOverWhenFullAndLeavesOutLongTexts)
{
    DrawnNameMemo memo;
    for (uint32_t id = 0; id < DrawnNameMemo::nameLimit; ++id)
        memo.insert(id, 1033, u"n", 1);
    EXPECT_EQ(memo.size(), DrawnNameMemo::nameLimit);
    char16_t buffer[8];
    uint32_t length = 8;
    EXPECT_TRUE(memo.find(DrawnNameMemo::nameLimit - 1, 1033, buffer, length));
    memo.insert(100000, 1033, u"last", 4);
    EXPECT_EQ(memo.size(), 1u);
    length = 8;
    EXPECT_FALSE(memo.find(0, 1033, buffer, length));
    length = 8;
    ASSERT_TRUE(memo.find(100000, 1033, buffer, length));
    EXPECT_EQ(std::u16string(buffer), u"last");

    // The character block starts over too: a few names of 255 units more than it holds.
    const std::u16string longest(DrawnNameMemo::longestText, u'a');
    const uint32_t pastBlock = DrawnNameMemo::charLimit / DrawnNameMemo::longestText + 4;
    for (uint32_t id = 0; id < pastBlock; ++id)
        memo.insert(id, 1033, longest.data(), uint32_t(longest.size()));
    EXPECT_LT(memo.size(), pastBlock);
    length = 8;
    EXPECT_TRUE(memo.find(pastBlock - 1, 1033, buffer, length));

    const std::u16string tooLong(DrawnNameMemo::longestText + 1, u'b');
    memo.insert(5, 1031, tooLong.data(), uint32_t(tooLong.size()));
    length = 8;
    EXPECT_FALSE(memo.find(5, 1031, buffer, length));

    memo.release();
    EXPECT_EQ(memo.size(), 0u);
    length = 8;
    EXPECT_FALSE(memo.find(1099, 1033, buffer, length));
    memo.insert(3, 1033, u"again", 5);
    length = 8;
    EXPECT_TRUE(memo.find(3, 1033, buffer, length));
}

TEST(GeometryCacheTest, FindCopiesAtMostTheCountAndReportsTheStoredOne)
{
    GeometryCache cache;
    const gfx::Point points[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const gfx::Rect rect{1, 2, 7, 8};
    cache.insert2D(42, 4, points, 99, rect);
    gfx::Point out[2] = {};
    uint32_t count = 2;
    uint32_t word = 0;
    gfx::Rect got;
    ASSERT_TRUE(cache.find2D(42, out, count, word, &got));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(word, 99u);
    EXPECT_EQ(got, rect);
    EXPECT_EQ(out[0], (gfx::Point{1, 2}));
    EXPECT_EQ(out[1], (gfx::Point{3, 4}));
    // The 3D form does not answer a 2D entry, nor the reverse.
    GeometryCache::Point3D out3[1];
    count = 1;
    EXPECT_FALSE(cache.find3D(42, out3, count, word, nullptr));
    const GeometryCache::Point3D p3[] = {{1, 1, 5}, {2, 2, 6}};
    cache.insert3D(43, 2, p3, 1, rect);
    count = 1;
    ASSERT_TRUE(cache.find3D(43, out3, count, word, nullptr));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out3[0].z, 5);
}

TEST(GeometryCacheTest, AnInsertBeyondTheBudgetEmptiesTheCacheFirst)
{
    GeometryCache cache;
    std::vector<gfx::Point> points(1000, gfx::Point{1, 1});
    // Each insert weighs 36 + 8,000 bytes; the thirteenth finds 104,448 > 102,400.
    for (uint32_t key = 0; key < 13; ++key)
        cache.insert2D(key, 1000, points.data(), key, {});
    EXPECT_EQ(cache.entryCount(), 13u);
    cache.insert2D(100, 1000, points.data(), 0, {});
    EXPECT_EQ(cache.entryCount(), 1u);
    uint32_t count = 0;
    uint32_t word = 0;
    EXPECT_FALSE(cache.find2D(0, nullptr, count, word, nullptr));
    EXPECT_TRUE(cache.find2D(100, nullptr, count, word, nullptr));
    cache.release();
    EXPECT_FALSE(cache.find2D(100, nullptr, count, word, nullptr));
    cache.insert2D(5, 1, points.data(), 0, {});
    EXPECT_TRUE(cache.find2D(5, nullptr, count, word, nullptr)) << "usable again after a release";
}

// Fills a record cache with n entries of two points each, the points holding the key.
void fillRecords(RecordCache& cache, uint32_t n)
{
    for (uint32_t key = 0; key < n; ++key) {
        gfx::Point* points = nullptr;
        ASSERT_TRUE(cache.allocate(key * 16, 2, points));
        points[0] = {int32_t(key), 0};
        points[1] = {int32_t(key), 1};
        cache.setFields(uint16_t(key), uint8_t(key % 4), key % 2 == 1, false, key, gfx::Rect{1, 2, 3, 4}, key);
    }
}

TEST(RecordCacheTest, SweepDropsTheUnusedWhenTheyAreMoreThanHalf)
{
    struct Case {
        uint32_t used;
        uint32_t kept;
    };
    for (const Case c : {Case{40, 40}, Case{60, 100}, Case{50, 100}}) {
        SCOPED_TRACE(c.used);
        RecordCache cache;
        cache.create();
        fillRecords(cache, 100);
        cache.sweep();  // clears the marks of the allocation
        RecordCache::Record r;
        // Use every other entry from the end, so the kept ones are not a prefix.
        std::vector<uint32_t> used;
        for (uint32_t i = 0; used.size() < c.used; ++i)
            used.push_back(i < 50 ? 99 - 2 * i : 2 * (i - 50));
        for (uint32_t key : used)
            ASSERT_TRUE(cache.find(key * 16, r));
        cache.sweep();
        EXPECT_EQ(cache.entryCount(), c.kept);
        EXPECT_EQ(cache.pointCount(), 2 * c.kept);
        for (uint32_t key : used) {
            ASSERT_TRUE(cache.find(key * 16, r));
            ASSERT_EQ(r.count, 2u);
            EXPECT_EQ(r.points[0], (gfx::Point{int32_t(key), 0}));
            EXPECT_EQ(r.points[1], (gfx::Point{int32_t(key), 1}));
            EXPECT_EQ(r.type, key);
            EXPECT_EQ(r.kind, key % 4);
            EXPECT_EQ(r.flagA, key % 2 == 1);
            EXPECT_EQ(r.value, key);
        }
        // Every mark was cleared: a sweep now (only the entries found above used) keeps
        // exactly those when the rest were dropped.
        if (c.kept == c.used) {
            cache.sweep();
            cache.sweep();
            EXPECT_EQ(cache.entryCount(), 0u);
        }
    }
}

TEST(RecordCacheTest, KeysNotHeldAreMissedAndHeldOnesFoundThroughEverySweepAndClear)
{
    // Record positions of a big map: many share a bucket and the filter's bits. Every held
    // key is found and every other missed, against a plain set of the keys kept.
    RecordCache cache;
    cache.create();
    std::set<uint32_t> held;
    gfx::Point* points = nullptr;
    for (uint32_t i = 0; i < 3000; ++i) {
        const uint32_t key = (i % 2 == 0) ? i * 8192 : 7 + i * 65536;
        ASSERT_TRUE(cache.allocate(key, 1, points));
        points[0] = {int32_t(i), 0};
        held.insert(key);
    }
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        RecordCache::Record r;
        for (uint32_t i = 0; i < 6000; ++i) {
            for (const uint32_t key : {i * 8192, 7 + i * 65536, i * 16 + 3}) {
                if (held.count(key) != 0) {
                    ASSERT_TRUE(cache.find(key, r)) << key;
                    EXPECT_EQ(r.points[0].x, int32_t((key % 8192 == 0) ? key / 8192 : (key - 7) / 65536)) << key;
                } else {
                    // A miss leaves nothing marked as used.
                    ASSERT_FALSE(cache.find(key, r)) << key;
                }
            }
        }
    };
    check("after filling");
    cache.sweep();
    // Only the first thousand even keys used: the sweep drops the rest.
    RecordCache::Record r;
    for (uint32_t i = 0; i < 2000; i += 2)
        ASSERT_TRUE(cache.find(i * 8192, r));
    cache.sweep();
    for (auto it = held.begin(); it != held.end();)
        it = (*it % 8192 == 0 && *it / 8192 < 2000) ? std::next(it) : held.erase(it);
    ASSERT_EQ(cache.entryCount(), held.size());
    check("after the sweep");
    cache.clear();
    held.clear();
    check("after clearing");
    ASSERT_TRUE(cache.allocate(65536 * 5 + 7, 1, points));
    points[0] = {5, 0};
    held.insert(65536 * 5 + 7);
    check("after a new entry");
}

TEST(RecordCacheTest, KeptEntriesStayInTheirOrder)
{
    RecordCache cache;
    cache.create();
    fillRecords(cache, 10);
    cache.sweep();
    RecordCache::Record r;
    for (uint32_t key : {7u, 2u, 5u})
        cache.find(key * 16, r);
    cache.sweep();
    ASSERT_EQ(cache.entryCount(), 3u);
    // Points are packed in entry order: 2, 5, 7.
    ASSERT_TRUE(cache.find(2 * 16, r));
    const gfx::Point* base = r.points;
    ASSERT_TRUE(cache.find(5 * 16, r));
    EXPECT_EQ(r.points, base + 2);
    ASSERT_TRUE(cache.find(7 * 16, r));
    EXPECT_EQ(r.points, base + 4);
}

TEST(RecordCacheTest, AllocateFailsWithoutAddingWhenTheBudgetIsSpent)
{
    RecordCache cache;
    gfx::Point* points = nullptr;
    EXPECT_FALSE(cache.allocate(1, 1, points)) << "no buckets yet";
    cache.create();
    EXPECT_EQ(cache.bucketCount(), 8192u);
    uint32_t key = 0;
    while (cache.allocate(key, 1000, points))
        ++key;
    EXPECT_GT(key, 50u);
    const uint32_t entries = cache.entryCount();
    const uint32_t pointsHeld = cache.pointCount();
    EXPECT_FALSE(cache.allocate(key + 1, 1000, points));
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(cache.entryCount(), entries);
    EXPECT_EQ(cache.pointCount(), pointsHeld);
    RecordCache::Record r;
    EXPECT_FALSE(cache.find(key + 1, r));
    // The capacity given out never goes far beyond the budget.
    EXPECT_LE(cache.weightedBytes(), RecordCache::budget + 8 * 1000 + 40 * 716);
}

struct Counter {
    std::atomic<int> releases{0};
    static void release(void* self) { ++static_cast<Counter*>(self)->releases; }
};

TEST(OwnMapMemoryHandlerTest, ABusyHandlerFreesNothingAndAnIdleOneFrees)
{
    Counter counter;
    auto* handler = new OwnMapMemoryHandler(&Counter::release, &counter);
    os::MemoryManager::instance().addHandler(handler);
    {
        OwnMapMemoryHandler::Guard guard(handler);
        // The owner's own allocation runs short while it uses the caches.
        os::MemoryManager::instance().releaseMemory(1000);
        EXPECT_EQ(counter.releases.load(), 0);
    }
    os::MemoryManager::instance().releaseMemory(1000);
    EXPECT_EQ(counter.releases.load(), 1);
    os::MemoryManager::instance().removeHandler(handler);
}

// A user whose own allocation runs short asks the memory manager for a release while it holds
// the handler. Had a release from another thread waited there for the handler's mutex while
// holding the manager's, the user's request would have waited for the manager's: both stuck.
TEST(OwnMapMemoryHandlerTest, TheManagerPassesOverAHandlerAnotherThreadUses)
{
    Counter counter;
    auto* handler = new OwnMapMemoryHandler(&Counter::release, &counter);
    os::MemoryManager::instance().addHandler(handler);
    std::promise<void> released;
    std::future<void> done = released.get_future();
    std::thread other;
    bool finished = false;
    {
        OwnMapMemoryHandler::Guard guard(handler);
        other = std::thread([&] {
            os::MemoryManager::instance().releaseMemory(1000);
            released.set_value();
        });
        // The deadline only bounds a failure: a walk that passes over ends at once.
        finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // The user's own request (made only once the other walk has ended: while it waits,
        // this one would wait for it for good).
        if (finished)
            os::MemoryManager::instance().releaseMemory(1000);
        EXPECT_EQ(counter.releases.load(), 0);
    }
    other.join();
    EXPECT_TRUE(finished) << "a release from another thread waited for the handler's user";
    EXPECT_EQ(counter.releases.load(), 0);
    os::MemoryManager::instance().releaseMemory(1000);
    EXPECT_EQ(counter.releases.load(), 1);
    os::MemoryManager::instance().removeHandler(handler);
}

TEST(OwnMapMemoryHandlerTest, AReleaseFromAnotherThreadWaitsForTheUser)
{
    Counter counter;
    auto* handler = new OwnMapMemoryHandler(&Counter::release, &counter);
    os::MemoryManager::instance().addHandler(handler);
    std::atomic<bool> started{false};
    std::thread other;
    {
        OwnMapMemoryHandler::Guard guard(handler);
        other = std::thread([&] {
            started = true;
            handler->release(1000);
        });
        while (!started)
            std::this_thread::yield();
        // The other thread cannot get in while the guard holds the mutex.
        EXPECT_EQ(counter.releases.load(), 0);
    }
    other.join();
    EXPECT_EQ(counter.releases.load(), 1);
    os::MemoryManager::instance().removeHandler(handler);
}

}
