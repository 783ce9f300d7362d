/*
 * Follows component maps through their life in an atlas: opened on first use, kept open while
 * pinned or in use, and closed when idle and asked for, stale, or in the way. Most tests write an
 * atlas into a temporary folder, fetch maps through use, and then look at the ComponentMapState
 * that holds the open flag, pin count and use count. FakeMap records how it was opened and counts
 * openings, so tests can tell a reused map from a new one. Live object counts and file descriptors
 * show that closing really frees the map.
 */
#include "AtlasFixture.h"

#include "map/UnknownMapFormatException.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/ComponentMapCache.h"
#include "map/atlas/IndexOutOfDateException.h"
#include "map/atlas/StaleMapPredicate.h"
#include "os/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <filesystem>

using atlastest::AtlasFolder;

namespace {

constexpr uint32_t pinDrawing = ComponentMapState::pinDrawing;
constexpr uint32_t pinSecond = ComponentMapState::pinSecond;
// Counted pins add up in pinCount in steps of 2, so five of them read as 10.
constexpr uint32_t pinCounted = ComponentMapState::pinCounted;

// Without pins the map is idle as soon as the call returns, and a later cleanup may destroy it.
// The pointer may be used only while the map is still open.
Map* use(Atlas& atlas, uint32_t k, uint32_t pins = 0, uint32_t mask = 0xFFFF, bool mayOpen = true)
{
    return atlas.mapAt(k, pins, mayOpen, false, nullptr, mask);
}

// Counts the open flags one by one, independently of the cache's own openCount.
uint32_t openMaps(Atlas& atlas)
{
    uint32_t n = 0;
    for (uint32_t k = 0; k < atlas.maps().count(); ++k)
        n += atlas.maps().state(k)->isOpen.load() ? 1 : 0;
    return n;
}

}

TEST(ComponentMapCacheTest, OpeningTheAtlasOpensNoMapAndMapAtOpensOnlyThatOne)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(62));
    // The counter is shared by all fake maps in the process, so openings from earlier tests must
    // not be carried into this one.
    FakeMap::openings() = 0;
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->mapCount(), 62u);
    EXPECT_EQ(FakeMap::openings(), 0);
    EXPECT_EQ(atlas->maps().openCount(), 0u);

    bool openedNow = false;
    Map* m = atlas->mapAt(37, 0, true, false, &openedNow, 0xFFFF);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(openedNow);
    EXPECT_EQ(FakeMap::openings(), 1);
    EXPECT_EQ(openMaps(*atlas), 1u);
    EXPECT_TRUE(atlas->maps().state(37)->isOpen.load());
    EXPECT_EQ(m->dataStamp(), atlastest::stampOf(37));
    EXPECT_EQ(m->path(), folder.devicePath("map37.qm2"));
    // Unpinned: idle once the call returns; asked again it is the same object.
    EXPECT_TRUE(atlas->maps().isIdle(37));
    // openedNow is still true from the first call, so the check below proves that the call writes
    // false for a map already open.
    EXPECT_EQ(atlas->mapAt(37, 0, true, false, &openedNow, 0xFFFF), m);
    EXPECT_FALSE(openedNow);
    EXPECT_EQ(FakeMap::openings(), 1);

    // Out of range, and closed maps that may not be opened.
    EXPECT_EQ(use(*atlas, 62), nullptr);
    EXPECT_EQ(use(*atlas, 0xFFFFFFFF), nullptr);
    EXPECT_EQ(use(*atlas, 3, 0, 0xFFFF, false), nullptr);
    // Forbidding an opening does not hide an open map: map 37 is returned, while the closed map 3
    // gave null.
    EXPECT_EQ(use(*atlas, 37, 0, 0xFFFF, false), m);
    EXPECT_EQ(FakeMap::openings(), 1);
}

TEST(ComponentMapCacheTest, StampMismatchThrowsOnEveryUseAndNeverStaysOpen)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(3));
    // Map 1 is replaced by one whose stamp is 1 higher than the stamp the atlas was written with.
    mapwriter::FakeMapScene rebuilt = atlastest::fakeMap(1);
    rebuilt.dataStamp += 1;
    folder.writeFile("map01.qm2", mapwriter::buildFakeMap(rebuilt));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    const int32_t live = Map::liveCount();
    // Repeated because a failed opening must leave nothing behind: if the map stayed open, the
    // second use would find it and return it without comparing stamps. The live count shows that
    // the rejected object is destroyed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_THROW(use(*atlas, 1), IndexOutOfDateException) << attempt;
        EXPECT_FALSE(atlas->maps().state(1)->isOpen.load());
        EXPECT_EQ(atlas->maps().openCount(), 0u);
        EXPECT_EQ(Map::liveCount(), live);
    }
    // The exception is a map format exception with its message.
    try {
        use(*atlas, 1);
    } catch (const MapFormatException& e) {
        EXPECT_EQ(e.message(), os::String(u"Format exception"));
    }
    // One outdated map does not block its neighbours.
    EXPECT_NE(use(*atlas, 2), nullptr);
}

TEST(ComponentMapCacheTest, MissingOrUnknownComponentFilesGiveNullOrTheRegistryException)
{
    AtlasFolder folder;
    // Map 2 has no file at first, so its use throws an IOException. Once four bytes stand in its
    // place the same call gets as far as recognising the format and throws the other exception,
    // which shows that the first failure is not remembered.
    folder.writeAtlas(atlastest::atlasScene(3), 2);
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_THROW(use(*atlas, 2), os::IOException);
    folder.writeFile("map02.qm2", {1, 2, 3, 4});
    EXPECT_THROW(use(*atlas, 2), UnknownMapFormatException);
    EXPECT_EQ(atlas->maps().openCount(), 0u);
}

TEST(ComponentMapCacheTest, CloseMapLeavesPinnedMapsAndDefersWhileInUse)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(2));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    ComponentMapState& s = *atlas->maps().state(0);

    // Each of the three pins alone must be enough to keep the map open. A close refused because of
    // a pin is not carried out later: after releasePin the map is idle, and it takes the new
    // closeMap below to close it.
    for (uint32_t pin : {pinDrawing, pinSecond, pinCounted}) {
        ASSERT_NE(use(*atlas, 0, pin), nullptr);
        EXPECT_TRUE(s.isBusy()) << pin;
        atlas->closeMap(0);
        EXPECT_TRUE(s.isOpen.load()) << pin;
        EXPECT_TRUE(atlas->maps().isActive(0)) << pin;
        s.releasePin(pin);
        EXPECT_TRUE(atlas->maps().isIdle(0)) << pin;
    }
    atlas->closeMap(0);
    EXPECT_FALSE(s.isOpen.load());
    EXPECT_EQ(atlas->maps().openCount(), 0u);

    // A running use: the close waits for its end.
    Map* m = use(*atlas, 0);
    ASSERT_NE(m, nullptr);
    // Plays the part of a call in progress: acquire takes the map out of the idle ones and the use
    // count is raised by hand. The endUse below must balance it.
    ASSERT_EQ(atlas->maps().acquire(0), m);
    ++s.useCount;
    atlas->closeMap(0);
    EXPECT_TRUE(s.isOpen.load());
    // Unlike a close refused by a pin, this one is noted in pinCount itself. endUse then closes
    // the map and brings the count back to 0.
    EXPECT_EQ(s.pinCount, ComponentMapState::closePending);
    s.endUse();
    EXPECT_FALSE(s.isOpen.load());
    EXPECT_EQ(s.pinCount, 0u);
    EXPECT_EQ(atlas->maps().openCount(), 0u);
}

TEST(ComponentMapCacheTest, CountedPinsComeOffOneAtATimeOrAllAtOnce)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(1));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    ComponentMapState& s = *atlas->maps().state(0);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(use(*atlas, 0, pinCounted), nullptr);
    EXPECT_EQ(s.pinCount, 10u);
    // releasePin takes back one counted pin, from 10 to 8, and the map stays active. unpin drops
    // the remaining four at once, and only then is the map idle.
    s.releasePin(pinCounted);
    EXPECT_EQ(s.pinCount, 8u);
    EXPECT_TRUE(atlas->maps().isActive(0));
    s.unpin(pinCounted);
    EXPECT_EQ(s.pinCount, 0u);
    EXPECT_TRUE(atlas->maps().isIdle(0));
    // Nothing to give back: stays at 0.
    s.releasePin(pinCounted);
    EXPECT_EQ(s.pinCount, 0u);

    // busyMapCount is not updated by pinning or unpinning in this test's steps; it is refreshed by
    // countBusyMaps, which therefore runs before each reading.
    atlas->countBusyMaps();
    EXPECT_EQ(busyMapCount.load(), 0);
    ASSERT_NE(use(*atlas, 0, pinDrawing), nullptr);
    atlas->countBusyMaps();
    EXPECT_EQ(busyMapCount.load(), 1);
    atlas->unpinAll(pinDrawing);
    atlas->countBusyMaps();
    EXPECT_EQ(busyMapCount.load(), 0);
}

// Uses the cache without an atlas. A map that was added counts as active until it is released, so
// maps 0 and 1 survive although nothing pins them.
TEST(ComponentMapCacheTest, The129thOpeningClosesEveryIdleMap)
{
    ComponentMapCache cache;
    ASSERT_TRUE(cache.allocate(200));
    const int32_t live = Map::liveCount();
    for (uint32_t k = 0; k < 128; ++k) {
        cache.add(k, new FakeMap(MapLocation()));
    }
    EXPECT_EQ(cache.openCount(), 128u);
    // All idle but two.
    for (uint32_t k = 2; k < 128; ++k)
        cache.release(k);
    // 128 maps are open at this point. Adding one more closes the 126 idle ones, which leaves 0, 1
    // and the new map: 3 open.
    cache.add(128, new FakeMap(MapLocation()));
    EXPECT_EQ(cache.openCount(), 3u);
    // The cache owns the maps it is given: closing them deletes the objects.
    EXPECT_EQ(Map::liveCount(), live + 3);
    EXPECT_TRUE(cache.isActive(0));
    EXPECT_TRUE(cache.isActive(1));
    EXPECT_TRUE(cache.isActive(128));
    for (uint32_t k = 2; k < 128; ++k)
        ASSERT_FALSE(cache.state(k)->isOpen.load()) << k;
}

TEST(ComponentMapCacheTest, LowMemoryClosesIdleMapsAndForgetsTheLastDrawnOne)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(3));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    Map* drawn = use(*atlas, 0);
    ASSERT_NE(use(*atlas, 1, pinDrawing), nullptr);
    ASSERT_NE(use(*atlas, 2), nullptr);
    // dataDate takes its answer from the last drawn map, so map 0 is set as that map before memory
    // runs low.
    atlas->setLastDrawnMap(0, drawn);
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    atlas->dataDate(year, month, day);
    EXPECT_EQ(year, atlastest::fakeMap(0).year);

    // The request goes to the process-wide memory manager, not to the atlas, and must reach it
    // from there. Map 1 is pinned and stays. Map 0 is destroyed, so the atlas has to drop its last
    // drawn map or it would keep a dangling pointer; drawn must not be used after this either.
    os::MemoryManager::instance().releaseMemory(1 << 20);
    EXPECT_EQ(atlas->maps().openCount(), 1u);
    EXPECT_FALSE(atlas->maps().state(0)->isOpen.load());
    EXPECT_TRUE(atlas->maps().state(1)->isOpen.load());
    EXPECT_FALSE(atlas->maps().state(2)->isOpen.load());
    EXPECT_EQ(atlas->lastDrawnMap(), nullptr);
    atlas->dataDate(year, month, day);
    EXPECT_EQ(year, 0);
    EXPECT_EQ(month, 0);
    EXPECT_EQ(day, 0);
    // Closed maps open again on their next use.
    EXPECT_NE(use(*atlas, 0), nullptr);
}

TEST(ComponentMapCacheTest, LanguageGoesToOpenMapsAtOnceAndToLaterOnesAtOpening)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(2));
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.qti", 1033);
    ASSERT_NE(atlas, nullptr);
    auto* first = dynamic_cast<FakeMap*>(use(*atlas, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->language(), 1033);
    atlas->setLanguage(1049);
    EXPECT_EQ(atlas->language(), 1049);
    EXPECT_EQ(first->language(), 1049);
    // Exactly one call, the one from setLanguage: receiving 1033 at opening is not counted here.
    EXPECT_EQ(first->languageCalls, 1);
    // Map 1 was closed during the change, so it can know 1049 only from the atlas, at its opening.
    auto* second = dynamic_cast<FakeMap*>(use(*atlas, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->language(), 1049);
}

TEST(ComponentMapCacheTest, RoadGraphModeTurnsMaskThreeIntoTheRoadGraphMask)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(2));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // No road-graph copy in the index: the map file itself opens, with mask 1.
    auto* graph = dynamic_cast<FakeMap*>(use(*atlas, 0, 0, 3));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->openedMask, 1u);
    EXPECT_TRUE(graph->usesSecondaryGraph());
    // Mask 15 is passed on unchanged, in contrast to mask 3 above.
    auto* full = dynamic_cast<FakeMap*>(use(*atlas, 1, 0, 15));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->openedMask, 15u);
    // The mode survives a close through closeMap.
    full->useSecondaryGraph(false);
    // Closing keeps the map's choice in its state, and the object behind full is gone afterwards.
    // With the mode now off, the next use with mask 3 opens with 3 instead of 1.
    atlas->closeMap(1);
    EXPECT_FALSE(atlas->maps().state(1)->roadGraphMode());
    auto* reopened = dynamic_cast<FakeMap*>(use(*atlas, 1, 0, 3));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->openedMask, 3u);
    EXPECT_FALSE(reopened->usesSecondaryGraph());
}

namespace {

// A map without a file, given just the rectangle that the predicate compares with the drawn area.
class PlacedMap : public FakeMap {
public:
    explicit PlacedMap(const gfx::Rect& rect)
        : FakeMap(MapLocation())
    {
        setRect(rect);
    }
};

}

// Ten seconds are enough exactly: 20000 - 10000 is stale, 19999 - 10000 is not. Rectangles that
// share a mere corner count as overlapping, however old the last use. Unsigned subtraction carries
// the age across the wrap: 1000 - 0xFFFFF060 is 5000, and 7000 - 0xFFFFE000 is 15192.
TEST(StaleMapPredicateTest, TenSecondsOutsideTheDrawnAreaAcrossTheTickWrap)
{
    const gfx::Rect drawn{0, 0, 100, 100};
    const PlacedMap touching(gfx::Rect{100, 100, 200, 200});
    const PlacedMap outside(gfx::Rect{101, 0, 200, 100});
    struct Case {
        const char* name;
        uint32_t now;
        uint32_t lastUse;
        const Map* map;
        bool stale;
    };
    const Case cases[] = {
        {"10 s, outside", 20000, 10000, &outside, true},
        {"9.999 s, outside", 19999, 10000, &outside, false},
        {"old, sharing a corner", 20000, 0, &touching, false},
        {"across the wrap, 4 s", 1000, 0xFFFFF060u, &outside, false},
        {"across the wrap, 11 s", 7000, 0xFFFFE000u, &outside, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StaleMapPredicate(drawn, c.now)(*c.map, c.lastUse), c.stale) << c.name;
}

TEST(StaleMapPredicateTest, CloseStaleMapsClosesOnlyIdleStaleMaps)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(3));
    std::unique_ptr<Atlas> atlas = folder.openAtlas();
    ASSERT_NE(atlas, nullptr);
    // Map 0 lies in the drawn area; map 1 is outside but pinned; map 2 outside and idle.
    ASSERT_NE(use(*atlas, 0), nullptr);
    ASSERT_NE(use(*atlas, 1, pinCounted), nullptr);
    ASSERT_NE(use(*atlas, 2), nullptr);
    // Map 2 was used last, so a minute after its last use all three maps are old enough. What
    // saves map 0 is its place, and what saves map 1 is its pin.
    const uint32_t later = atlas->maps().state(2)->lastUse + 60000;
    atlas->closeStaleMaps(StaleMapPredicate(gfx::Rect{0, 0, 600, 500}, later));
    EXPECT_TRUE(atlas->maps().state(0)->isOpen.load());
    EXPECT_TRUE(atlas->maps().state(1)->isOpen.load());
    EXPECT_FALSE(atlas->maps().state(2)->isOpen.load());
}

namespace {

// Linux lists the process's open descriptors here. The listing itself holds one while it runs;
// that one is in both counts and cancels out when they are subtracted.
uint32_t openDescriptors()
{
    uint32_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

}

TEST(ComponentMapCacheTest, OpenMapsHoldOneDescriptorEachWhateverTheirStreams)
{
    AtlasFolder folder;
    folder.writeAtlas(atlastest::atlasScene(62));
    const uint32_t before = openDescriptors();
    std::unique_ptr<Atlas> first = folder.openAtlas();
    std::unique_ptr<Atlas> second = folder.openAtlas();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Counted pins keep all maps open at once, 62 in each atlas, so that no cleanup can lower the
    // number of descriptors.
    for (uint32_t k = 0; k < 62; ++k) {
        ASSERT_NE(first->map(k, ComponentMapState::pinCounted), nullptr);
        ASSERT_NE(second->map(k, ComponentMapState::pinCounted), nullptr);
    }
    EXPECT_EQ(first->maps().openCount() + second->maps().openCount(), 124u);
    // The index files and one per map file at most: the maps' streams share their file.
    EXPECT_LE(openDescriptors() - before, 2u + 124u);
    // The pins were never given back, yet destroying the atlases must still close the maps and
    // their files.
    first.reset();
    second.reset();
    EXPECT_LE(openDescriptors(), before + 1);
}
