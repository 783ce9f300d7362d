/*
 * Checks the scan of a map folder, the listing of its files and the choice of its index path
 * against small folders that the tests write for themselves. A test puts containers in place with
 * the builders below, runs the code on the folder's device path and compares file counts, map
 * stamps and resolved products. The files must exist before a scan is made, because its
 * constructor reads the folder and resolves the products. The lister tests take the system's find
 * as their reference, so both answers are first turned into normalised native paths.
 */
#include "../AtlasFixture.h"
#include "map/AtlasIndex.h"
#include "map/CannotResolveException.h"
#include "map/MapFolderScan.h"
#include "map/atlas/indexer/FolderFileLister.h"
#include "os/io/FileBlockCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace scantest {

using atlastest::AtlasFolder;

// A container of the test maps k..., its index from the atlas scene, the record after the
// offset table.
std::vector<uint8_t> container(const std::vector<uint32_t>& ks, const std::vector<uint8_t>& record = {},
    uint32_t version = 2)
{
    // The index is built for as many maps as ks has entries, so index and map list agree: {0, 1}
    // gives an index for two maps, followed by the fake maps 0 and 1. An empty record leaves the
    // trailer empty, and a scan then finds no product in the container.
    mapwriter::ContainerScene scene;
    scene.version = version;
    scene.index = mapwriter::buildIndex(atlastest::atlasScene(uint32_t(ks.size())));
    for (uint32_t k : ks)
        scene.maps.push_back(mapwriter::buildFakeMap(atlastest::fakeMap(k)));
    scene.trailer = record;
    return mapwriter::buildContainer(scene);
}

// The same as a "*.qm7" container (version 3).
std::vector<uint8_t> container7(const std::vector<uint32_t>& ks, const std::vector<uint8_t>& record = {})
{
    return container(ks, record, 3);
}

// Builds the bytes of a product record with one title, filed under language 1033, such as
// "kestrun.alps 3.1". Tests hand the result to container() as the trailer, or shorten it first to
// get a broken one.
std::vector<uint8_t> record(const std::string& name, uint32_t major, uint32_t minor,
    std::vector<mapwriter::ProductRequirementScene> replaces = {})
{
    mapwriter::ProductRecordScene scene;
    scene.name = name;
    scene.major = major;
    scene.minor = minor;
    scene.titles = {{1033, name + " " + std::to_string(major) + "." + std::to_string(minor)}};
    scene.replaces = std::move(replaces);
    return mapwriter::buildProductRecord(scene);
}

// The file x is not created: it only gives parentPath() a last component to take off, which leaves
// the folder's device path.
os::Path scanFolderOf(const AtlasFolder& folder)
{
    return os::Path(folder.devicePath("x")).parentPath();
}

// Asks the system's find for the names that match the pattern, ignoring case. The quotes keep the
// shell from expanding the pattern itself. If the command cannot be started the set stays empty,
// so a comparison with a lister that found something fails.
std::set<std::string> findSet(const AtlasFolder& folder, const char* pattern)
{
    std::set<std::string> out;
    const std::string command = "find '" + folder.nativePath("") + "' -iname '" + pattern + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string path(line);
        while (!path.empty() && path.back() == '\n')
            path.pop_back();
        // Normalising works on the text alone and resolves no link, so a link keeps its own name
        // here. It also evens out doubled separators, without which equal files could compare as
        // different strings.
        out.insert(std::filesystem::path(path).lexically_normal().string());
    }
    if (pipe)
        pclose(pipe);
    return out;
}

// Brings the lister's device paths into the form findSet() returns: the scan folder's length is
// cut from the front, the separators are turned round and the native root is put before the rest.
// A found "\sub\c.qm3" below the scan folder becomes "/sub/c.qm3" below the native one. The lister
// is passed in so that a test can put several questions to the same one.
std::set<std::string> listerSet(const AtlasFolder& folder, const char16_t* pattern, FolderFileLister& lister)
{
    os::Vector<os::Path> found;
    EXPECT_TRUE(lister.listFiles(os::String(pattern), found));
    std::set<std::string> out;
    const std::string root = folder.nativePath("");
    const std::u16string device(scanFolderOf(folder).text().c_str());
    for (const os::Path& path : found) {
        std::u16string text(path.text().c_str());
        // Each 16-bit unit is narrowed to a char, which keeps the text intact for the plain ASCII
        // names used in these tests.
        std::string rest(text.begin() + device.size(), text.end());
        std::replace(rest.begin(), rest.end(), '\\', '/');
        out.insert(std::filesystem::path(root + rest).lexically_normal().string());
    }
    return out;
}

// Makes a new lister for each call, so no earlier pattern can influence the answer.
std::set<std::string> listerSet(const AtlasFolder& folder, const char16_t* pattern)
{
    FolderFileLister lister(scanFolderOf(folder));
    return listerSet(folder, pattern, lister);
}

}

using namespace scantest;

// Both files are counted and both packages are read, but maps come from the loaded package alone:
// map 1 of version 3.2 is there, map 0 of version 3.1 is not.
TEST(MapFolderScanTest, TwoVersionsOfAProductLoadTheNewerAndListTheOlderFile)
{
    AtlasFolder folder("versions");
    folder.writeFile("old/alps.qm7", container7({0}, record("kestrun.alps", 3, 1)));
    folder.writeFile("new/alps.qm3", container({1}, record("kestrun.alps", 3, 2, {{"kestrun.alps", 4, 3, 2}})));
    MapFolderScan scan(scanFolderOf(folder));
    EXPECT_FALSE(scan.indexPathIsFile);
    EXPECT_EQ(scan.mapFileCount, 2u);
    ASSERT_EQ(scan.packages.size(), 2u);
    // The "*.qm7" file is scanned first.
    EXPECT_EQ(scan.packages[0].versionMinor, 1u);
    ASSERT_EQ(scan.conflicts.size(), 1u);
    // A conflict points into scan.packages, the kept package first and the dropped one second. The
    // addresses are compared, so an equal copy of a package would not pass.
    EXPECT_EQ(scan.conflicts[0].first, &scan.packages[1]);
    EXPECT_EQ(scan.conflicts[0].second, &scan.packages[0]);
    EXPECT_EQ(scan.loadedPackages, std::vector<uint32_t>{1});
    EXPECT_EQ(scan.supersededPackages, std::vector<uint32_t>{0});
    ASSERT_EQ(scan.maps.size(), 1u);
    EXPECT_EQ(scan.maps[0].dataStamp(), atlastest::stampOf(1));
    std::vector<os::String> files;
    scan.conflictedFiles(files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], folder.devicePath("old/alps.qm7"));
}

// With a single container anywhere below the folder, that container serves as the index. Its two
// maps are then read through the index, so mapFileCount stays 0 although maps has two entries.
TEST(MapFolderScanTest, OneContainerIsItsOwnIndexAndIsCurrentWhenItHoldsMaps)
{
    AtlasFolder folder("single");
    folder.writeFile("deep/er/world.qm3", container({0, 1}));
    MapFolderScan scan(scanFolderOf(folder));
    EXPECT_TRUE(scan.indexPathIsFile);
    EXPECT_EQ(scan.indexPath.text(), folder.devicePath("deep/er/world.qm3"));
    EXPECT_EQ(scan.mapFileCount, 0u);
    EXPECT_EQ(scan.maps.size(), 2u);
    EXPECT_TRUE(scan.packages.empty());
    uint32_t count = 0;
    EXPECT_FALSE(scan.needsRebuild(&count));
    EXPECT_EQ(count, 1u);
}

// Of the six files only a.qm7 and b.qm7 are accepted. Map 1 is in both, so b.qm7 still counts as a
// file but adds no map: two files, two maps.
TEST(MapFolderScanTest, BadContainersAreSkippedAndTheSameMapIsKeptOnce)
{
    AtlasFolder folder("bad");
    folder.writeFile("a.qm7", container7({0, 1}));
    folder.writeFile("b.qm7", container7({1}));
    std::vector<uint8_t> foreign = container7({2});
    foreign[0] = 'X';
    folder.writeFile("c.qm7", foreign);
    // The builders write versions 2 and 3; byte 4 is overwritten to give a version outside these.
    std::vector<uint8_t> version4 = container({3});
    version4[4] = 4;
    folder.writeFile("d.qm3", version4);
    std::vector<uint8_t> pastEnd = container({4});
    // Raises a value in the container's head far beyond the size of this small file.
    pastEnd[12] = 0xFF;
    pastEnd[13] = 0xFF;
    pastEnd[14] = 0xFF;
    folder.writeFile("e.qm3", pastEnd);
    // A record cut short drops the whole container.
    std::vector<uint8_t> cut = record("kestrun.cut", 1, 0);
    cut.resize(6);
    folder.writeFile("f.qm3", container({5}, cut));
    MapFolderScan scan(scanFolderOf(folder));
    EXPECT_EQ(scan.mapFileCount, 2u);
    std::vector<uint32_t> stamps;
    for (const MapDescriptor& map : scan.maps)
        stamps.push_back(map.dataStamp());
    // Sorted because the order in which the scan keeps the maps is not what is checked here.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(stamps, (std::vector<uint32_t>{atlastest::stampOf(0), atlastest::stampOf(1)}));
}

// Each product requires the other. The resolver runs inside the constructor, so the exception
// leaves the caller without a scan object to look at.
TEST(MapFolderScanTest, RequirementLoopLeavesTheConstructor)
{
    AtlasFolder folder("loop");
    mapwriter::ProductRecordScene a;
    a.name = "kestrun.a";
    a.requirements = {{"kestrun.b", 0, 0, 0}};
    mapwriter::ProductRecordScene b;
    b.name = "kestrun.b";
    b.requirements = {{"kestrun.a", 0, 0, 0}};
    folder.writeFile("a.qm7", container7({0}, mapwriter::buildProductRecord(a)));
    folder.writeFile("b.qm7", container7({1}, mapwriter::buildProductRecord(b)));
    EXPECT_THROW({ MapFolderScan scan(scanFolderOf(folder)); }, CannotResolveException);
}

TEST(AtlasIndexPathTest, SingleContainerRuleAndIndexNames)
{
    AtlasFolder folder("paths");
    os::Path index;
    // The path is filled in even when the answer is false: it then names the index file that would
    // belong to the folder, here for a folder that does not exist.
    EXPECT_FALSE(atlasIndexPath(os::Path(folder.devicePath("missing")), index, true));
    EXPECT_EQ(index.text(), folder.devicePath("missing/Index.059.qti"));
    folder.writeFile("one/a.qm3", container({0}));
    EXPECT_TRUE(atlasIndexPath(os::Path(folder.devicePath("one")), index, true));
    EXPECT_EQ(index.text(), folder.devicePath("one/a.qm3"));
    // A file is taken as it is.
    EXPECT_TRUE(atlasIndexPath(os::Path(folder.devicePath("one/a.qm3")), index, false));
    // A second container ends the single-container rule, even with the other extension, and the
    // path goes back to the folder's own index name.
    folder.writeFile("one/b.qm7", container7({1}));
    EXPECT_FALSE(atlasIndexPath(os::Path(folder.devicePath("one")), index, true));
    EXPECT_EQ(index.text(), folder.devicePath("one/Index.059.qti"));
    // Files whose contents no format takes do not count.
    folder.writeFile("two/x.qm7", {1, 2, 3});
    folder.writeFile("two/y.qm7", container7({2}));
    os::Path only;
    EXPECT_TRUE(singleContainerOf(os::Path(folder.devicePath("two")), only));
    EXPECT_EQ(only.text(), folder.devicePath("two/y.qm7"));
    folder.writeFile("two/z.qm7", container7({3}));
    os::Path first;
    // Three files match the pattern, but the three-byte x.qm7 is not counted, which leaves y and
    // z.
    EXPECT_EQ(countMatchingMapFiles(os::Path(folder.devicePath("two")), os::String(u"*.qm7"), first), 2u);
    // No index file has been written to this folder, so the answer does not depend on the file
    // being there. Two names are accepted, and upper and lower case must match, as the last line
    // shows.
    EXPECT_TRUE(isAtlasIndexFile(os::Path(folder.devicePath("two/Index.059.qti")), os::Path(folder.devicePath("two"))));
    EXPECT_TRUE(isAtlasIndexFile(os::Path(folder.devicePath("two/Index.qti")), os::Path(folder.devicePath("two"))));
    EXPECT_FALSE(isAtlasIndexFile(os::Path(folder.devicePath("two/index.059.qti")), os::Path(folder.devicePath("two"))));
}

TEST(FolderFileListerTest, ListsWhatFindListsAndFollowsNoLink)
{
    AtlasFolder folder("listing");
    folder.writeFile("a.qm7", {1});
    folder.writeFile("B.QM7", {1});
    folder.writeFile("sub/c.qm3", {1});
    folder.writeFile("sub/deeper/d.Qm3", {1});
    folder.writeFile("sub/e.txt", {1});
    // Links: a loop, a folder and a file elsewhere in the device root.
    folder.writeFile("../outside/far.qm7", {1});
    // This link leads from a subfolder back to the top. A lister that followed it would find the
    // same files again under longer paths.
    std::filesystem::create_directory_symlink(folder.nativePath(""), folder.nativePath("sub/loop"));
    std::filesystem::create_directory_symlink(folder.nativePath("../outside"), folder.nativePath("away"));
    std::filesystem::create_symlink(folder.nativePath("../outside/far.qm7"), folder.nativePath("linked.qm7"));
    for (const char* pattern : {"*.qm7", "*.qm3"}) {
        const std::u16string wide(pattern, pattern + std::strlen(pattern));
        // find follows no link by default: the same set.
        std::set<std::string> expected = findSet(folder, pattern);
        // find does not follow the link, yet it prints the link itself because its name matches.
        // The lister leaves links out, so the name is taken from the reference; for "*.qm3" there
        // is nothing to take away.
        expected.erase(std::filesystem::path(folder.nativePath("linked.qm7")).lexically_normal().string());
        EXPECT_EQ(listerSet(folder, wide.c_str()), expected) << pattern;
    }
}

// A scan asks one lister for several patterns in turn, and the lister reads the folder once:
// each answer, whatever came before it, is what a fresh lister and find give.
TEST(FolderFileListerTest, OneListerAnswersEachPatternAsAFreshOne)
{
    AtlasFolder folder("patterns");
    folder.writeFile("a.qm7", {1});
    folder.writeFile("B.QM3", {1});
    folder.writeFile("sub/c.qm3", {1});
    folder.writeFile("sub/deeper/d.Qm7", {1});
    folder.writeFile("sub/e.txt", {1});
    // A folder whose name looks like a container: it must not be listed for "*.qm7", but the file
    // inside it must be found for "*.qm3".
    folder.writeFile("sub/f.qm7/g.qm3", {1});
    folder.writeFile("../away/far.qm7", {1});
    std::filesystem::create_symlink(folder.nativePath("../away/far.qm7"), folder.nativePath("linked.qm7"));
    std::filesystem::create_directory_symlink(folder.nativePath(""), folder.nativePath("sub/loop"));
    FolderFileLister shared(scanFolderOf(folder));
    // The first pattern comes again at the end, after wider, narrower and empty answers, to show
    // that none of them changed what the shared lister remembers.
    for (const char* pattern : {"*.qm7", "*", "*.qm3", "*.QM?", "nothing.*", "*.qm7"}) {
        const std::u16string wide(pattern, pattern + std::strlen(pattern));
        // Regular files only: no folder that "*" names, no link.
        std::set<std::string> expected;
        for (const std::string& path : findSet(folder, pattern)) {
            // symlink_status looks at the entry itself; plain status would follow linked.qm7 to
            // its target and let the link through as a regular file.
            if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
                expected.insert(path);
        }
        EXPECT_EQ(listerSet(folder, wide.c_str(), shared), expected) << pattern;
        EXPECT_EQ(listerSet(folder, wide.c_str()), expected) << pattern;
    }
}

// The packages and conflicts are filled in by hand after the scan, so only the filtering in
// conflictedFiles() is tested. Of the three dropped files one is regular and inside, one is a link
// and one lies outside the folder.
TEST(MapFolderScanTest, ConflictedFilesAreRegularFilesInsideTheFolderOnly)
{
    AtlasFolder folder("conflicted");
    folder.writeFile("old.qm7", {1});
    folder.writeFile("../elsewhere/far.qm7", {1});
    std::filesystem::create_symlink(folder.nativePath("../elsewhere/far.qm7"), folder.nativePath("link.qm7"));
    MapFolderScan scan(scanFolderOf(folder));
    const char* names[] = {"old.qm7", "link.qm7", "../elsewhere/far.qm7"};
    // The size is set before any conflict is added: conflicts hold pointers to the packages, and a
    // later growth of the list could leave them dangling. Package 0 plays the kept side and has no
    // maps; 1 to 3 are dropped.
    scan.packages.resize(4);
    for (uint32_t i = 0; i < 3; ++i)
        scan.packages[i + 1].maps.push_back(MapDescriptor(os::Path(folder.devicePath(names[i])).text(), 24));
    for (uint32_t i = 1; i < 4; ++i)
        scan.conflicts.push_back({&scan.packages[0], &scan.packages[i]});
    std::vector<os::String> files;
    scan.conflictedFiles(files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], folder.devicePath("old.qm7"));
}

// Beside a.qm3 there are a link to the folder itself and a link to the file. If either were
// followed, the container would count more than once and the answer would be Index.059.qti instead
// of a.qm3.
TEST(AtlasIndexPathTest, LinkLoopsAndLinkedContainersDoNotCount)
{
    AtlasFolder folder("linkedpaths");
    folder.writeFile("one/a.qm3", container({0}));
    std::filesystem::create_directory_symlink(folder.nativePath("one"), folder.nativePath("one/loop"));
    std::filesystem::create_symlink(folder.nativePath("one/a.qm3"), folder.nativePath("one/b.qm3"));
    os::Path index;
    EXPECT_TRUE(atlasIndexPath(os::Path(folder.devicePath("one")), index, true));
    EXPECT_EQ(index.text(), folder.devicePath("one/a.qm3"));
}
