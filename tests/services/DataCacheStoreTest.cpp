/*
 * Saves a small jam store, loads it again and checks both the answers it gives and its behaviour
 * on damaged files. saveTwoMaps is the common start: it commits two maps, saves the store and
 * returns the bytes of jams.data. One test reads that folder as it is; the other restores it for
 * each case with altered or shortened bytes and expects an empty store and deleted files.
 */
#include "services/cache/DataCacheStore.h"

#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class JamStoreFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(native("")); }
    os::Path folder() const { return os::Path(os::FileSystem::dataFolder(), u"cache\\store_jam_0"); }
    std::string native(const std::string& name) const { return root.data("cache/store_jam_0/" + name); }
    bool has(const std::string& name) const { return std::filesystem::exists(native(name)); }

    // A store with map 2 (codes 0, 31 and 32) and an empty map 5, committed and saved.
    std::string saveTwoMaps()
    {
        cache::DataCacheStore store(folder(), false, true);
        store.positionX = -7;
        store.positionY = 9;
        store.useDistance = false;
        cache::MapJamData* map = store.addItem(2);
        map->thresholds.threshold1 = 10;
        map->thresholds.threshold2 = 20;
        map->thresholds.threshold3 = 30;
        // The three codes cover the different answers of elementLevel: 0 gives a level alone, 31 a
        // ratio of exactly 1, and 32 the next ratio above it.
        map->setCode(100, 0);
        map->setCode(101, 31);
        map->setCode(102, 32);
        map->commit();
        // The data set commits every item before it saves the store.
        store.addItem(5)->commit();
        store.save();
        return TempDeviceRoot::readFile(native("jams.data"));
    }

    TempDeviceRoot root;
};

TEST_F(JamStoreFixture, SavedStoreLoadsAgainWithItsCodes)
{
    std::string bytes = saveTwoMaps();
    // An 18-byte header and 33 bytes for each of the two maps, 84 in all. The version is at offset
    // 4, the useDistance flag at 13 and the item count at 14.
    ASSERT_EQ(bytes.size(), 18u + 2 * 33u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("SJDS\x02", 5));
    EXPECT_EQ(bytes[13], 0);

    cache::DataCacheStore store(folder(), true, false);
    ASSERT_EQ(store.itemCount(), 2u);
    EXPECT_EQ(store.positionX, -7);
    EXPECT_FALSE(store.useDistance);
    EXPECT_TRUE(store.hasData());
    EXPECT_TRUE(store.hasDataFor(2));
    // Map 5 is listed as the second item but has no codes, so being in the store is not the same
    // as having data.
    EXPECT_FALSE(store.hasDataFor(5));
    EXPECT_EQ(store.itemFor(5), store.itemAt(1));
    EXPECT_EQ(store.itemFor(3), nullptr);

    struct Case {
        uint32_t map;
        uint32_t element;
        int result;
        uint8_t level;
        uint32_t numerator;
    };
    // Code 31 gives 128/128 and code 32 gives 142/128, about 1.11. An unknown element and an
    // unknown map both give 1.
    const Case cases[] = {
        {2, 100, 0, 4, 0}, {2, 101, 2, 3, 128}, {2, 102, 2, 3, 142}, {2, 999, 1, 0, 0}, {7, 100, 1, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.element);
        uint8_t level = 0;
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        EXPECT_EQ(store.elementLevel(test.map, test.element, level, numerator, denominator), test.result);
        // With result 1 there is no value, so the outputs are not compared.
        if (test.result != 1) {
            EXPECT_EQ(level, test.level);
        }
        if (test.result == 2) {
            EXPECT_EQ(numerator, test.numerator);
            EXPECT_EQ(denominator, 128u);
        }
    }
    uint8_t level = 0;
    EXPECT_TRUE(store.levelForRatio(2, 100, 50, level));
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(store.levelForRatio(3, 100, 50, level));
}

// Damaged store files fail the load quietly: jams.data and the per-map files go.
TEST_F(JamStoreFixture, DamagedStoreFilesAreDeletedWithTheMapFiles)
{
    std::string good = saveTwoMaps();
    std::vector<std::string> cases;
    std::string version1 = good;
    version1[4] = 1;
    cases.push_back(version1);
    std::string moreItems = good;
    moreItems[14] = 3;
    cases.push_back(moreItems);
    // Offset 24 within an item holds its map id. Making the first one 6 puts it before 5 and
    // breaks the ascending order.
    std::string outOfOrder = good;
    outOfOrder[18 + 24] = 6;
    cases.push_back(outOfOrder);
    // Map 1 keeps the order, but no files were saved for it.
    std::string unknownMap = good;
    unknownMap[18 + 24] = 1;
    cases.push_back(unknownMap);
    // Every shorter length from 0 to 83 bytes must be refused, including cuts that fall exactly
    // between two items.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back(good.substr(0, cut));
    // One saved folder restored by plain copies: saving it afresh for each of the ninety
    // cases would take seconds under the sanitizers.
    std::string saved = root.data("cache/saved");
    std::filesystem::copy(native(""), saved);
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        std::filesystem::remove_all(native(""));
        // A failed load deletes files, so the folder is restored for each case; otherwise the
        // checks below would pass with nothing there to delete.
        std::filesystem::copy(saved, native(""));
        root.writeFile(native("jams.data"), bytes);
        cache::DataCacheStore store(folder(), true, false);
        EXPECT_EQ(store.itemCount(), 0u);
        EXPECT_FALSE(has("jams.data"));
        EXPECT_FALSE(has("map_2_1.t"));
    }
}

}
