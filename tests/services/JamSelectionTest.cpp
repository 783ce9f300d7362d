/*
 * Checks which maps a store of jam codes picks from a map source, and how its codes fare through
 * clearing, copying, saving and loading. The selection tests drive syncWithAtlas with a scripted
 * source that reports fixed distances and notes the limits it was asked with; the result tells
 * whether the choice changed. The other tests add items directly. A store working on its folder
 * gets its codes through commit, while an in-memory store shows them at once and writes them out
 * on save if it is persistent. Both work under a temporary data folder.
 */
#include "services/cache/DataCacheStore.h"
#include "services/cache/MapJamTable.h"

#include "map/MapTypes.h"
#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Maps with a fixed distance each from any point (metres, -1 beyond the limit the store
// asks with), flags and a date; a map may refuse to describe itself.
class FixedDistanceMaps : public MapInfoSource {
public:
    // The defaults let a row name just what differs: {50000.0f} is a routable, unlisted map that
    // describes itself.
    struct Map {
        float metres;
        uint8_t routable = 1;
        uint8_t listed = 0;
        bool describes = true;
    };
    std::vector<Map> maps;
    // The limit of each distanceTo call, which shows both what was asked and whether anything was
    // asked.
    std::vector<float> limits;

    // Returns false with the record untouched for an index past the list or a map set not to
    // describe itself. Otherwise date and stamp follow from the index, so map 3 is recognised by
    // day 4 and stamp 0xA003.
    bool fillInfo(uint32_t kind, MapInfoRecord& record, uint32_t) override
    {
        if (kind >= maps.size() || !maps[kind].describes)
            return false;
        record.year = uint16_t(2000 + kind);
        record.month = 3;
        record.day = uint8_t(kind + 1);
        record.dataStamp = 0xA000 + kind;
        record.routable = maps[kind].routable;
        record.filled = maps[kind].listed;
        return true;
    }
    float distanceTo(uint32_t kind, const gfx::Point&, float limit) override
    {
        limits.push_back(limit);
        return maps[kind].metres <= limit ? maps[kind].metres : -1.0f;
    }
};

class JamSelectionFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(root.data("cache/store_jam_3")); }
    os::Path folder() const { return os::Path(os::FileSystem::dataFolder(), u"cache\\store_jam_3"); }
    // Keeps the store's order, so a comparison checks the order of the items as well as which maps
    // were chosen.
    std::vector<uint32_t> indexes(const cache::DataCacheStore& store) const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < store.itemCount(); ++i)
            out.push_back(store.itemAt(i)->mapIndex);
        return out;
    }

    TempDeviceRoot root;
};

TEST_F(JamSelectionFixture, MapsEnterWithinOneHundredKilometresAndLeaveBeyondOneHundredThirty)
{
    cache::DataCacheStore store(folder(), false, true);
    FixedDistanceMaps maps;
    // Map 3 gets in by its listed flag alone, as its routable flag is 0. Map 1 lies between the
    // two limits, where a map stays if it is already held but does not enter.
    maps.maps = {{50000.0f}, {120000.0f}, {0.0f, 0, 0}, {10.0f, 0, 1}, {10.0f, 1, 0, false}};
    EXPECT_TRUE(store.syncWithAtlas(&maps, uint32_t(maps.maps.size())));
    // Map 1 at 120 km is not chosen; 2 is neither routable nor listed; 4 cannot describe
    // itself.
    EXPECT_EQ(indexes(store), (std::vector<uint32_t> {0, 3}));
    EXPECT_EQ(store.itemAt(0)->year, 2000);
    EXPECT_EQ(store.itemAt(1)->day, 4);
    EXPECT_EQ(store.itemAt(1)->dataStamp, 0xA003u);
    // The wider limit is asked for newcomers too, so the store has to apply the 100 km rule
    // itself: for map 1 the source answered 120000 and not -1.
    for (float limit : maps.limits)
        EXPECT_EQ(limit, 130000.0f);
    // The same source gives the same choice; false means no change, not failure.
    EXPECT_FALSE(store.syncWithAtlas(&maps, uint32_t(maps.maps.size())));

    // Codes put in stay while nothing changes; a change makes every item anew.
    store.itemAt(0)->setCode(5, 7);
    store.itemAt(0)->commit();
    maps.maps[3].metres = 120000.0f;  // held: kept at 120 km
    EXPECT_FALSE(store.syncWithAtlas(&maps, uint32_t(maps.maps.size())));
    EXPECT_EQ(store.itemAt(0)->code(5), 7);
    maps.maps[3].metres = 131000.0f;  // beyond 130 km: dropped
    EXPECT_TRUE(store.syncWithAtlas(&maps, uint32_t(maps.maps.size())));
    EXPECT_EQ(indexes(store), (std::vector<uint32_t> {0}));
    // Map 0 stayed chosen, yet its code went with the old item. A pointer from itemAt must
    // therefore not be kept across a sync that returns true.
    EXPECT_EQ(store.itemAt(0)->code(5), cache::JamThresholds::absent);

    // No source and a count of 0 empty the store, and that counts as a change.
    EXPECT_TRUE(store.syncWithAtlas(static_cast<MapInfoSource*>(nullptr), 0));
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST_F(JamSelectionFixture, WithoutDistanceEveryEligibleMapIsChosenOnce)
{
    cache::DataCacheStore store(folder(), false, true);
    // With the switch off distanceTo is not called, so 900 km and -1 do not matter. The flags
    // still do: map 2 is neither routable nor listed and stays out.
    store.useDistance = false;
    FixedDistanceMaps maps;
    maps.maps = {{900000.0f}, {-1.0f}, {0.0f, 0, 0}};
    EXPECT_TRUE(store.syncWithAtlas(&maps, 3));
    EXPECT_EQ(indexes(store), (std::vector<uint32_t> {0, 1}));
    EXPECT_TRUE(maps.limits.empty());
    EXPECT_FALSE(store.syncWithAtlas(&maps, 3));
}

TEST_F(JamSelectionFixture, ClearEachItemKeepsTheItemsWithoutCodes)
{
    cache::DataCacheStore store(folder(), false, true);
    cache::MapJamData* map = store.addItem(4);
    map->setCode(1, 3);
    map->commit();
    ASSERT_TRUE(store.hasData());
    // The item is emptied in place, so the pointer taken before is still good for the last check,
    // unlike after a sync that changes the choice.
    store.clearEachItem();
    EXPECT_EQ(store.itemCount(), 1u);
    EXPECT_FALSE(store.hasData());
    EXPECT_EQ(map->code(1), cache::JamThresholds::absent);
}

// A copy for a new generation shares no files: its commits leave the source's untouched,
// and each store reads its own generation.
TEST_F(JamSelectionFixture, CopyInANewFolderKeepsItsOwnGeneration)
{
    cache::DataCacheStore source(folder(), false, true);
    source.positionX = 11;
    cache::MapJamData* map = source.addItem(2);
    map->setThresholds(1, 2, 3);
    map->setCode(10, 5);
    map->commit();
    source.save();
    // The fixture makes store_jam_3 alone; the folder of the new generation comes from the copying
    // store.
    os::Path next(os::FileSystem::dataFolder(), u"cache\\store_jam_4");
    {
        cache::DataCacheStore copy(next, source);
        ASSERT_EQ(copy.itemCount(), 1u);
        EXPECT_EQ(copy.positionX, 11);
        EXPECT_EQ(copy.itemAt(0)->thresholds.threshold3, 3);
        EXPECT_EQ(copy.itemAt(0)->code(10), 5);
        // From this commit on the two stores must differ, 9 in the copy and 5 in the source. A
        // shared map file would show 9 in both.
        copy.itemAt(0)->setCode(10, 9);
        copy.itemAt(0)->commit();
        EXPECT_EQ(copy.itemAt(0)->code(10), 9);
        EXPECT_EQ(source.itemAt(0)->code(10), 5);
        EXPECT_TRUE(std::filesystem::exists(root.data("cache/store_jam_4/map_2_0.t")));
        EXPECT_TRUE(std::filesystem::exists(root.data("cache/store_jam_3/map_2_1.t")));
        // The folder goes when the copy is destroyed, which is why the copy lives in a block of
        // its own. The source's folder has to survive that.
        copy.ownedFolder()->setDeleteOnDestruction(true);
    }
    EXPECT_FALSE(std::filesystem::exists(root.data("cache/store_jam_4")));
    EXPECT_TRUE(std::filesystem::exists(root.data("cache/store_jam_3/jams.data")));
}

// The road-events store keeps its codes in memory and writes them only when persistent.
TEST_F(JamSelectionFixture, MemoryStoreSavesItsCodesOnlyWhenPersistent)
{
    const std::string file = root.data("cache/store_jam_3/jams.data");
    {
        cache::DataCacheStore store(cache::DataCacheStore::InMemory(), folder(), false, false);
        store.addItem(1)->setCode(7, 2);
        EXPECT_EQ(store.itemAt(0)->code(7), 2);  // no commit needed in memory
        store.save();
        EXPECT_FALSE(std::filesystem::exists(file));
        // Without persistence load succeeds although there is no file, and the item added before
        // stays.
        EXPECT_TRUE(store.load());
        EXPECT_EQ(store.itemCount(), 1u);
    }
    {
        // The third argument makes the store persistent. The constructor then reads jams.data
        // itself, as the loaded store further down shows; here there is none yet.
        cache::DataCacheStore store(cache::DataCacheStore::InMemory(), folder(), true, false);
        EXPECT_EQ(store.itemCount(), 0u);
        cache::MapJamData* map = store.addItem(1);
        map->setThresholds(2, 4, 6);
        map->setCode(7, 2);
        map->setCode(0x01020304, 31);
        map->removeCode(7);
        // 0 is a real code and not a missing one: it is written out, and after loading it must
        // still differ from absent.
        map->setCode(8, 0);
        store.addItem(6);
        store.save();
    }
    const std::string bytes = TempDeviceRoot::readFile(file);
    // Header, map 1 with two codes in ascending element id, map 6 without.
    ASSERT_EQ(bytes.size(), 18u + (33 + 4 + 2 * 5) + (33 + 4));
    // The 14 bytes are the code count 2, id 8 with code 0, and id 0x01020304 with code 31; the
    // removed 7 is not among them. The length is passed because the literal contains NUL bytes, at
    // which a plain C string would end.
    EXPECT_EQ(bytes.substr(18 + 33, 14), std::string("\x02\0\0\0\x08\0\0\0\0\x04\x03\x02\x01\x1f", 14));
    cache::DataCacheStore loaded(cache::DataCacheStore::InMemory(), folder(), true, false);
    ASSERT_EQ(loaded.itemCount(), 2u);
    EXPECT_EQ(loaded.itemAt(0)->code(0x01020304), 31);
    EXPECT_EQ(loaded.itemAt(0)->code(8), 0);
    EXPECT_EQ(loaded.itemAt(0)->code(7), cache::JamThresholds::absent);
    EXPECT_EQ(loaded.itemAt(0)->thresholds.threshold2, 4);
    cache::DataCacheStore copy(cache::DataCacheStore::InMemory(), loaded);
    EXPECT_EQ(copy.itemAt(0)->code(8), 0);

    // Every cut and an entry count past the bytes fail quietly and delete the file.
    std::string counted = bytes;
    // Byte 51 is the low byte of map 1's code count. A count of 127 would need 635 bytes of codes,
    // and 47 are left in the file.
    counted[18 + 33] = '\x7f';
    std::vector<std::string> damaged = {counted};
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        damaged.push_back(bytes.substr(0, cut));
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad.size());
        // Written anew for each case, because the store of the case before deleted it.
        root.writeFile(file, bad);
        cache::DataCacheStore store(cache::DataCacheStore::InMemory(), folder(), true, false);
        EXPECT_EQ(store.itemCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    root.writeFile(file, bytes);
    // With true as the fourth argument the file is deleted although it is intact.
    cache::DataCacheStore cleared(cache::DataCacheStore::InMemory(), folder(), true, true);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}
