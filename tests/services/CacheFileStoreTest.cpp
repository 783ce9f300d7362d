/*
 * Checks how a store picks its current generation folder when it opens, what it writes to the
 * index and which folders it deletes. Apart from the last test, the tests open a CacheFileStore
 * through device paths and then look at the same folder through native ones. The constructor does
 * most of the work: it reads the index, takes a number from the StoreCounter when the line is
 * unusable, and clears the other generations. A second program run is played by a new counter over
 * the same folder.
 */
#include "services/cache/CacheFileStore.h"
#include "services/cache/StoreCounter.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// A device root with an existing "cache" folder and the store counter of one program run.
class CacheStoreFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(native("")); }
    std::string native(const std::string& name) const { return root.data("cache/" + name); }
    os::Path cache() const { return os::Path(os::FileSystem::dataFolder(), u"cache"); }
    bool has(const std::string& name) const { return std::filesystem::exists(native(name)); }

    TempDeviceRoot root;
    // Numbers are handed out from here, so stores sharing it behave as within one run; a test that
    // needs numbering from 0 again makes its own counter.
    cache::StoreCounter counter;
};

TEST_F(CacheStoreFixture, FirstStartCreatesGenerationZeroAndItsIndex)
{
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_0"));
    EXPECT_TRUE(std::filesystem::is_directory(native("store_jam_0")));
    EXPECT_EQ(TempDeviceRoot::readFile(native("jam.index")), "store_jam_0\r\n");
    EXPECT_FALSE(has("jam.index.tmp"));
}

TEST_F(CacheStoreFixture, MissingCacheFolderIsCreatedButNotItsParents)
{
    // Undoes SetUp, so the constructor has to make the cache folder itself before it can make
    // store_jam_0 in it.
    std::filesystem::remove_all(native(""));
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_TRUE(has("store_jam_0"));

    // Two levels are missing here and the store makes one at most, so opening must fail with the
    // full path in the message.
    os::Path deep(os::FileSystem::dataFolder(), u"missing\\cache");
    try {
        cache::CacheFileStore failing(deep, u"jam", counter);
        FAIL() << "a folder whose parent is missing was created";
    } catch (const os::IOException& error) {
        EXPECT_EQ(error.message(), os::String::concat(u"Couldn't create directory: ", deep.text()));
    }
}

// A folder in the index's place cannot be read or replaced: the store still opens, over a
// fresh generation that the index does not name, and the folder is left alone.
TEST_F(CacheStoreFixture, AFolderInTheIndexPlaceOpensAFreshUnnamedGeneration)
{
    root.writeFile(native("store_jam_2/jams.data"));
    // Writing a file below jam.index makes jam.index itself a folder, and one that is not empty.
    root.writeFile(native("jam.index/keep"));
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_0"));
    EXPECT_TRUE(std::filesystem::is_directory(native("store_jam_0")));
    EXPECT_FALSE(has("store_jam_2"));
    EXPECT_TRUE(has("jam.index/keep"));
    EXPECT_FALSE(has("jam.index.tmp"));
    // The constructor gets past an index it cannot write, but an explicit writeIndex reports the
    // failure to its caller.
    EXPECT_THROW(store.writeIndex(), os::IOException);
}

TEST_F(CacheStoreFixture, IndexNamesTheCurrentGenerationAndTheOthersGo)
{
    // store_route_2 belongs to another data set: the cleanup for "jam" must go by the whole
    // prefix, not by "store_" alone.
    for (const char* name : {"store_jam_3", "store_jam_7", "store_jam_9", "store_route_2"})
        root.writeFile(native(std::string(name) + "/jams.data"));
    root.writeFile(native("jam.index"), "store_jam_7\r\n");
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_7"));
    EXPECT_TRUE(has("store_jam_7/jams.data"));
    EXPECT_FALSE(has("store_jam_3"));
    EXPECT_FALSE(has("store_jam_9"));
    EXPECT_TRUE(has("store_route_2/jams.data"));
    // A generation taken from the index uses up no number.
    EXPECT_EQ(counter.peek(), 0u);
}

TEST_F(CacheStoreFixture, IndexNamingAMissingFolderIsKeptAsIt)
{
    root.makeFolder(native("store_jam_1"));
    // The line ends in a bare \n here, while the store writes \r\n; both are accepted.
    root.writeFile(native("jam.index"), "store_jam_5\n");
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_5"));
    EXPECT_FALSE(has("store_jam_5"));
    EXPECT_FALSE(has("store_jam_1"));
}

// Index lines that are not one store folder of this data set read as a missing index: a
// fresh generation is made and named, and nothing outside the cache folder is touched.
TEST_F(CacheStoreFixture, UnusableIndexLinesGiveAFreshGeneration)
{
    std::string many;
    // Each of these lines would be valid alone; together they make an index of about 159,000 bytes
    // that must not count as naming store_jam_0 or another generation.
    for (int i = 0; i < 10000; ++i)
        many += "store_jam_" + std::to_string(i) + "\r\n";
    // The explicit length 14 keeps the NUL inside the string: 11 characters of name, the NUL, \r
    // and \n. Without it the string would end at "store_jam_1", a valid name. 99999999999 has the
    // right form but does not fit in 32 bits.
    const std::string cases[] = {
        "..\\x\r\n", "/\r\n", "store_jam_\r\n", "store_jam_1x\r\n", std::string("store_jam_1\0\r\n", 14),
        "store_route_1\r\n", "STORE_JAM_1\r\n", "store_jam_99999999999\r\n", "\r\n", "", many,
        "..\\..\\victim\r\n",
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line.substr(0, 20));
        std::filesystem::remove_all(native(""));
        root.makeFolder(native("store_jam_1"));
        root.writeFile(root.data("victim/keep"));
        root.writeFile(native("jam.index"), line);
        // With the fixture's counter the second case would start at 1 instead of 0, and the
        // expected store_jam_0 would be wrong.
        cache::StoreCounter fresh;
        cache::CacheFileStore store(cache(), u"jam", fresh);
        EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_0"));
        EXPECT_EQ(TempDeviceRoot::readFile(native("jam.index")), "store_jam_0\r\n");
        EXPECT_FALSE(has("store_jam_1"));
        EXPECT_TRUE(std::filesystem::exists(root.data("victim/keep")));
    }
}

TEST_F(CacheStoreFixture, NewStoreFolderSkipsExistingNamesAndCountsEveryTry)
{
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_EQ(counter.peek(), 1u);
    // The call returns a free name and leaves making the folder to the caller.
    EXPECT_EQ(store.newStoreFolder(), os::Path(cache(), u"store_jam_1"));
    EXPECT_EQ(counter.peek(), 2u);

    cache::StoreCounter other;
    EXPECT_EQ(cache::CacheFileStore(cache(), u"route", other).current(), os::Path(cache(), u"store_route_0"));
    // A plain file takes the name too. Opening the store again leaves the counter at 1, as the
    // index names store_route_0; then 1 is tried and skipped, 2 is returned, and the counter ends
    // at 3.
    root.writeFile(native("store_route_1"));
    cache::CacheFileStore routes(cache(), u"route", other);
    EXPECT_EQ(routes.newStoreFolder(), os::Path(cache(), u"store_route_2"));
    EXPECT_EQ(other.peek(), 3u);
}

TEST_F(CacheStoreFixture, CommitRewritesTheIndexAndTheNextStartDropsTheOld)
{
    {
        cache::CacheFileStore store(cache(), u"jam", counter);
        os::Path next = store.newStoreFolder();
        ASSERT_TRUE(os::FileSystem::createDirectory(next, false));
        // setCurrent comes before writeIndex, because the index gets the name of the current
        // generation. The old folder stays until the next start.
        store.setCurrent(next);
        store.writeIndex();
        EXPECT_EQ(TempDeviceRoot::readFile(native("jam.index")), "store_jam_1\r\n");
        EXPECT_TRUE(has("store_jam_0"));
    }
    cache::StoreCounter restart;
    cache::CacheFileStore store(cache(), u"jam", restart);
    EXPECT_EQ(store.current(), os::Path(cache(), u"store_jam_1"));
    EXPECT_FALSE(has("store_jam_0"));
}

TEST_F(CacheStoreFixture, LinksAreNeverFollowedOrRemovedAsGenerations)
{
    root.writeFile(root.data("outside/store_jam_4/keep"));
    // The link's name fits the generation pattern, so the cleanup comes across it; a cleanup that
    // went through the link would delete the kept file outside the cache.
    std::filesystem::create_directory_symlink(root.data("outside/store_jam_4"), native("store_jam_4"));
    cache::CacheFileStore store(cache(), u"jam", counter);
    EXPECT_TRUE(std::filesystem::exists(root.data("outside/store_jam_4/keep")));
}

TEST_F(CacheStoreFixture, RemoveMatchingFilesLeavesFoldersAndOtherNames)
{
    root.writeFile(native("f/map1.data"));
    root.writeFile(native("f/map2.data"));
    root.writeFile(native("f/other"));
    root.writeFile(native("f/mapsub/inner"));
    // "map*" also fits the folder mapsub, which stays because it is not a file.
    cache::CacheFileStore::removeMatchingFiles(os::Path(cache(), u"f"), u"map*");
    EXPECT_FALSE(has("f/map1.data"));
    EXPECT_FALSE(has("f/map2.data"));
    EXPECT_TRUE(has("f/other"));
    EXPECT_TRUE(has("f/mapsub/inner"));
    // "*" would fit inner as well, so its survival shows that subfolders are not searched.
    cache::CacheFileStore::removeMatchingFiles(os::Path(cache(), u"f"), u"*");
    EXPECT_FALSE(has("f/other"));
    EXPECT_TRUE(has("f/mapsub/inner"));
}

}
