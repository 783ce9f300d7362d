/*
 * Holds the C++ cache classes to the file layouts by comparing them with an independent Python
 * script. For each peer test the fixture has the script write its files into "py", while the C++
 * side writes into "ours"; one test compares the bytes, the other lets each side read what the
 * other wrote. Several stores save under a fixed file name, so the order of saving, comparing and
 * renaming within a test matters. The last test is separate and checks where the cache folder is
 * created.
 */
#include "services/cache/CacheFileStore.h"
#include "services/cache/CacheFolder.h"
#include "services/cache/DataCacheStore.h"
#include "services/cache/HashFile.h"
#include "services/cache/RoadEventStore.h"
#include "services/cache/RouteDataStore.h"
#include "services/cache/SessionClock.h"
#include "services/cache/SessionFile.h"
#include "services/cache/StoreCounter.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include "os/TempDeviceRoot.h"
#include "support/CommandOutput.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Both clocks stand still, so a session's tick count converts to one fixed UTC time and the saved
// file can be compared byte by byte.
class FixedCacheClock : public cache::SessionClock {
public:
    int64_t utcSeconds() const override { return 1700000100; }
    uint32_t tickCount() const override { return 500000; }
};

// The cache files of the Python writer (tests/services/cache_files.py, from the layouts,
// with struct) against ours, both ways: the same contents give the same bytes, each side
// reads the other's files.
class CacheFilesPeerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder(native("py"));
        root.makeFolder(native("ours"));
        commandOutput("python3 '" + script() + "' write '" + native("py") + "'");
        // The existence of this file is taken as the sign that the script ran. A fatal failure in
        // SetUp keeps the test body from running, so a missing python3 gives this message rather
        // than a row of mismatches.
        ASSERT_TRUE(std::filesystem::exists(native("py/route-memory.data"))) << "python3 could not write the goldens";
    }
    static std::string script() { return std::string(KESTRUN_SOURCE_DIR) + "/tests/services/cache_files.py"; }
    std::string native(const std::string& name) const { return root.data("cache/" + name); }
    // Gives the device path for the same place that native() gives to std::filesystem; name may
    // hold further parts separated by backslashes.
    os::Path folder(const os::Char* name) const
    {
        return os::Path(os::Path(os::FileSystem::dataFolder(), u"cache"), name);
    }
    std::string py(const std::string& name) const { return TempDeviceRoot::readFile(native("py/" + name)); }
    std::string ours(const std::string& name) const { return TempDeviceRoot::readFile(native("ours/" + name)); }
    // Returns all that the script prints for one file, so the expected texts include the closing
    // line break.
    std::string pythonReads(const std::string& kind, const std::string& name) const
    {
        return commandOutput("python3 '" + script() + "' read " + kind + " '" + native(name) + "'");
    }

    TempDeviceRoot root;
};

TEST_F(CacheFilesPeerFixture, SameContentsGiveTheSameBytes)
{
    cache::HashFile three(cache::HashFile::KeyKind::u32);
    three.add(cache::HashKey::of(1), 10);
    three.add(cache::HashKey::of(5), 50);
    three.add(cache::HashKey::of(2), 20);
    // The argument is a prefix ending in a dot; save adds the letters "t" and "d" to get its two
    // files.
    three.save(folder(u"ours\\three.").text());
    EXPECT_EQ(ours("three.t"), py("three.t"));
    EXPECT_EQ(ours("three.d"), py("three.d"));

    cache::RoadEventStore events(folder(u"ours"));
    cache::RoadEventInfo empty;
    empty.kind = 3;
    empty.lanes = 5;
    empty.time = 0x11223344;
    // lanes is left at its default, which the reading test below sees as 0.
    cache::RoadEventInfo works;
    works.kind = 2;
    works.time = 7;
    works.description = u"Baustelle \u00fcber 2 km";
    events.addEvent(10, 20, empty);
    events.addEvent(30, 40, works);
    events.commit();  // a new store's first generation is "event0."
    // The script calls its generation event1. The number is part of the file name alone, so the
    // contents must still agree.
    for (const char* letter : {"t", "d", "r"})
        EXPECT_EQ(ours(std::string("event0.") + letter), py(std::string("event1.") + letter)) << letter;

    {
        cache::DataCacheStore jams(folder(u"ours"), false, false);
        jams.positionX = -7;
        jams.positionY = 9;
        jams.useDistance = false;
        cache::MapJamData* map = jams.addItem(2);
        map->year = 2024;
        map->month = 5;
        map->day = 17;
        map->dataStamp = 0xA1B2C3D4;
        for (int i = 0; i < 4; ++i)
            map->rect[i] = i + 1;
        map->setThresholds(10, 20, 30);
        // No codes are added to this map, so maxCode and idWidth are set by hand to reach the
        // expected bytes.
        map->maxCode = 31;
        map->idWidth = 20;
        cache::MapJamData* second = jams.addItem(5);
        second->year = 2023;
        second->month = 1;
        second->day = 2;
        second->dataStamp = 7;
        jams.save();
    }
    EXPECT_EQ(ours("jams.data"), py("jams.data"));

    cache::DataCacheStore memory(cache::DataCacheStore::InMemory(), folder(u"ours"), true, true);
    memory.useDistance = true;
    cache::MapJamData* table = memory.addItem(1);
    table->setThresholds(2, 4, 6);
    // The four bytes of the element id all differ, so a wrong byte order would show in the
    // comparison.
    table->setCode(0x01020304, 31);
    table->setCode(8, 0);
    memory.save();
    // The in-memory store also saves as jams.data and has just replaced the file compared above;
    // the rename gives this version the script's name for it.
    std::filesystem::rename(native("ours/jams.data"), native("ours/jams-memory.data"));
    EXPECT_EQ(ours("jams-memory.data"), py("jams-memory.data"));

    {
        cache::RouteDataStore route(folder(u"ours"), false, false);
        route.setValue(5, 1, 2);
        route.save();
    }
    EXPECT_EQ(ours("route.data"), py("route.data"));
    cache::RouteDataStore routeMemory(cache::RouteDataStore::InMemory(), folder(u"ours"), true, true);
    // A character outside ASCII shows how text is encoded in the file, which plain letters might
    // hide.
    routeMemory.setText(1, 5, u"\u00e9x");
    routeMemory.setValue(1, 6, 0x01020304);
    // This replaces the route.data of the block above, so that file had to be compared first.
    routeMemory.save();
    EXPECT_EQ(ours("route.data"), py("route-memory.data"));

    FixedCacheClock clock;
    cache::SessionFile session(folder(u"ours\\jam.session"), clock);
    session.sessionId = 0x01020304;
    session.lastActivity = 500000 - 100000;  // 100 s before the clock's 1,700,000,100
    session.save();
    EXPECT_EQ(ours("jam.session"), py("jam.session"));
    // 16909060 is 0x01020304 in decimal. The time is 1700000100 less (500000 - 400000) / 1000 =
    // 100 seconds, and the mode lets just the owner read and write.
    EXPECT_EQ(pythonReads("session", "ours/jam.session"), "{\"id\": 16909060, \"time\": 1700000000, \"mode\": \"0o600\"}\n");
}

TEST_F(CacheFilesPeerFixture, EachSideReadsTheOthersFiles)
{
    // Ours reads the Python writer's files.
    cache::DataCacheStore jams(folder(u"py"), true, false);
    ASSERT_EQ(jams.itemCount(), 2u);
    EXPECT_EQ(jams.positionX, -7);
    EXPECT_EQ(jams.itemFor(2)->rect[3], 4);
    uint8_t level = 0;
    uint32_t numerator = 0, denominator = 0;
    // The result tells which outputs count: 0 is a level alone, 2 a level with a ratio, and 1 no
    // value. Map 5 is in the store but has no codes, hence the 1 below.
    EXPECT_EQ(jams.elementLevel(2, 100, level, numerator, denominator), 0);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(jams.elementLevel(2, 102, level, numerator, denominator), 2);
    EXPECT_EQ(numerator, 142u);
    EXPECT_EQ(jams.elementLevel(5, 100, level, numerator, denominator), 1);

    cache::RoadEventStore events(folder(u"py"));
    ASSERT_TRUE(events.openExisting());
    std::vector<std::string> seen;
    // The rectangle from 0 to 100 takes in both events, at (10, 20) and (30, 40).
    events.eventsInRect(gfx::Rect {0, 0, 100, 100}, [&](int32_t x, int32_t, const cache::RoadEventInfo& event) {
        seen.push_back(std::to_string(x) + ":" + utf8(event.description) + ":" + std::to_string(event.lanes));
    });
    // The literal is split after \xbc because a hex escape runs on through every hex digit: the
    // "be" of "ber" would become part of it.
    EXPECT_EQ(seen, (std::vector<std::string> {"10::5", "30:Baustelle \xc3\xbc" "ber 2 km:0"}));

    // The store reads route.data by its fixed name, so the script's in-memory version is copied
    // under that name into the other folder.
    std::filesystem::copy(native("py/route-memory.data"), native("ours/route.data"));
    cache::RouteDataStore route(cache::RouteDataStore::InMemory(), folder(u"ours"), true, false);
    os::String text;
    ASSERT_TRUE(route.text(1, 5, text));
    EXPECT_EQ(text, os::String(u"\u00e9x"));

    FixedCacheClock clock;
    cache::SessionFile session(folder(u"py\\jam.session"), clock);
    session.load();
    EXPECT_EQ(session.sessionId, 0x01020304u);
    // The reverse of the saving conversion: 100 seconds before the fixed UTC time becomes 100,000
    // ticks before 500000.
    EXPECT_EQ(session.lastActivity, 500000u - 100000u);

    root.makeFolder(native("py/store_jam_7"));
    cache::StoreCounter counter;
    // The counter starts at 0, so a current generation of 7 can come only from the script's index.
    cache::CacheFileStore index(folder(u"py"), u"jam", counter);
    EXPECT_EQ(index.current(), folder(u"py\\store_jam_7"));

    // The Python reader reads ours.
    cache::HashFile three(cache::HashFile::KeyKind::u32);
    three.add(cache::HashKey::of(7), 70);
    three.add(cache::HashKey::of(3), 30);
    three.save(folder(u"ours\\mine.").text());
    EXPECT_EQ(pythonReads("hash", "ours/mine.t"), "{\"buckets\": 2, \"count\": 2, \"entries\": [[7, 70], [3, 30]]}\n");
    cache::RouteDataStore routes(folder(u"ours"), false, true);
    routes.setValue(2, 1, 1);
    // commitMaps writes the map's own file and save writes route.data; the two reads below check
    // one each. The value was set for map 2, so slots 0 and 1 stay 0.
    routes.commitMaps();
    routes.save();
    EXPECT_EQ(pythonReads("route", "ours/route.data"), "{\"slots\": [0, 0, 1]}\n");
    EXPECT_EQ(pythonReads("hash", "ours/map_2_0.st"), "{\"buckets\": 1, \"count\": 1, \"entries\": [[1, 1]]}\n");
}

}

namespace {

// Replaces a single folder of the null implementation, the one cacheFolder builds on.
class FixedDataFolders : public NullDataFolders {
public:
    explicit FixedDataFolders(const os::Path& folder)
        : m_folder(folder)
    {
    }
    os::Path gpsDataFolder() override { return m_folder; }

private:
    os::Path m_folder;
};

TEST(CacheFolderTest, CacheLivesInTheGpsDataFolder)
{
    TempDeviceRoot root;
    root.makeFolder(root.data("GPS Tracks and Waypoints"));
    FixedDataFolders folders(os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints"));
    const os::Path cache = cache::cacheFolder(folders);
    EXPECT_EQ(cache, os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints\\cache"));
    EXPECT_TRUE(std::filesystem::is_directory(root.data("GPS Tracks and Waypoints/cache")));
    // A second call finds the folder in place and returns the same path instead of failing.
    EXPECT_EQ(cache::cacheFolder(folders), cache);
    FixedDataFolders missing(os::Path(os::FileSystem::dataFolder(), u"nowhere"));
    // Just the last level is created, so a missing GPS folder is an error and is not made on the
    // way.
    EXPECT_THROW(cache::cacheFolder(missing), os::IOException);
}

}
