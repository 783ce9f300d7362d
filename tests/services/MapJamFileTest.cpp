/*
 * Checks how jam codes turn into levels and how the codes of one map are kept on disk. The
 * threshold tests are plain arithmetic on fixed limits. The file tests work in a temporary device
 * folder: codes are set, become readable on commit, which also switches the generation in the file
 * names, and a written record lets a second object attach to the same files. Loading needs both a
 * whole record and its files.
 */
#include "services/cache/JamThresholds.h"
#include "services/cache/MapJamFile.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <vector>

namespace {

TEST(JamThresholdsTest, FactorsAndLevelsOfCodes)
{
    cache::JamThresholds levels;
    levels.threshold1 = 10;
    levels.threshold2 = 20;
    levels.threshold3 = 30;
    struct Case {
        uint8_t code;
        uint32_t factor;
        uint8_t level;
    };
    // A limit belongs to the lower level: code 10 is still level 0 and 11 is level 1. Code 0
    // stands apart with level 4. The sampled codes from 1 to 30 have four times the code as
    // factor.
    const Case cases[] = {
        {0, 1, 4}, {1, 4, 0}, {10, 40, 0}, {11, 44, 1}, {20, 80, 1}, {21, 84, 2},
        {30, 120, 2}, {31, 128, 3}, {32, 142, 3}, {33, 0, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(int(test.code));
        EXPECT_EQ(cache::JamThresholds::factor(test.code), test.factor);
        EXPECT_EQ(levels.level(test.code), test.level);
    }
}

TEST(JamThresholdsTest, LevelForRatio)
{
    cache::JamThresholds levels;
    levels.threshold1 = 10;
    levels.threshold2 = 20;
    levels.threshold3 = 30;
    // With a = 100, b = 111 gives (14,208 + 50) / 100 = 142, the factor of code 32, while b = 112
    // gives 143 and finds no code. A zero a has no ratio, and 128 times INT_MAX does not fit 32
    // bits.
    struct Case {
        int32_t a;
        int32_t b;
        bool found;
        uint8_t level;
    };
    // a = 100, b = 50: r = (6,400 + 50) / 100 = 64 = F(16), level of code 16.
    const Case cases[] = {
        {100, 50, true, 1}, {100, 0, true, 4}, {128, 1, true, 4}, {100, 111, true, 3},
        {100, 112, false, 0}, {0, 50, false, 0}, {-100, 50, true, 4}, {1, INT_MAX, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.a << " " << test.b);
        // 99 is no level, so a call that reports success without setting the level fails the
        // check.
        uint8_t level = 99;
        EXPECT_EQ(levels.levelForRatio(test.a, test.b, level), test.found);
        if (test.found) {
            EXPECT_EQ(level, test.level);
        }
    }
}

class MapJamFileFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(root.data("cache/store_jam_0")); }
    // The device path of the folder that has() looks into through the host's file system.
    os::Path folder() const { return os::Path(os::FileSystem::dataFolder(), u"cache\\store_jam_0"); }
    bool has(const char* name) const { return std::filesystem::exists(root.data(std::string("cache/store_jam_0/") + name)); }

    TempDeviceRoot root;
};

TEST_F(MapJamFileFixture, CommitSwitchesGenerationAndARecordReattaches)
{
    cache::MapJamFile map(folder());
    map.mapIndex = 3;
    map.year = 2026;
    map.month = 12;
    map.day = 16;
    map.dataStamp = 0xA1B2C3D4;
    map.thresholds.threshold1 = 10;
    map.setCode(1000, 11);
    map.setCode(2000, 0);
    // A set code stays pending until the commit; until then the reader answers absent.
    EXPECT_EQ(map.code(1000), cache::JamThresholds::absent);
    map.commit();
    EXPECT_TRUE(map.generation());
    EXPECT_TRUE(has("map_3_1.t"));
    EXPECT_FALSE(has("map_3_0.t"));
    EXPECT_EQ(map.code(1000), 11);
    // Code 0 is a stored value and must stay distinct from absent.
    EXPECT_EQ(map.code(2000), 0);
    EXPECT_FALSE(map.isEmpty());

    std::vector<uint8_t> record;
    map.writeRecord(record);
    ASSERT_EQ(record.size(), cache::MapJamFile::recordSize);
    // The low byte comes first: 2026 is 0x07EA, stored as EA 07, and the stamp at byte 4 begins
    // with D4.
    EXPECT_EQ(record[0], 0xEA);
    EXPECT_EQ(record[1], 0x07);
    EXPECT_EQ(record[4], 0xD4);
    EXPECT_EQ(record[24], 3);
    EXPECT_EQ(record[28], 10);

    // The "_0." files are missing: the reloaded item attaches "_1." and keeps that flag.
    cache::MapJamFile reloaded(folder());
    os::ByteCursor cursor(record.data(), record.size());
    reloaded.readRecord(cursor);
    EXPECT_TRUE(reloaded.generation());
    EXPECT_EQ(reloaded.code(1000), 11);
    EXPECT_EQ(reloaded.dataStamp, 0xA1B2C3D4u);

    // The second commit switches back from generation 1 to 0 and removes the file of the
    // generation it leaves.
    reloaded.removeCode(1000);
    reloaded.commit();
    EXPECT_FALSE(reloaded.generation());
    EXPECT_EQ(reloaded.code(1000), cache::JamThresholds::absent);
    EXPECT_FALSE(has("map_3_1.t"));
}

TEST_F(MapJamFileFixture, ARecordWithoutFilesOrCutShortFailsToLoad)
{
    cache::MapJamFile map(folder());
    map.mapIndex = 9;
    std::vector<uint8_t> record;
    // Nothing was committed, so even the full record names files that do not exist.
    map.writeRecord(record);
    for (size_t size : {record.size(), size_t(32), size_t(0)}) {
        cache::MapJamFile reloaded(folder());
        os::ByteCursor cursor(record.data(), size);
        EXPECT_THROW(reloaded.readRecord(cursor), os::IOException);
    }
}

}
