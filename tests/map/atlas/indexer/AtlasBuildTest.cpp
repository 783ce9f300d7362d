/*
 * Builds atlas indexes over temporary folders of generated maps and checks the file written, the
 * return value, the rejected list and what happens to an index that was there before. A test fills
 * an AtlasFolder, runs a MapFolderScan over it into createAtlas, then reads Index.059.qti back
 * through Atlas, as raw bytes or through a Python tool. The currency tests ask a new scan whether
 * the index still fits its folder, after touching files, adding maps or patching index bytes at
 * fixed offsets. The nested tests build a sub-folder first and then its parent, and tell takeover
 * from a normal build by the global FakeMap::openings() counter. That counter has to be set to
 * zero just before the build it measures.
 */
#include "../AtlasFixture.h"
#include "../../OwnMapFixture.h"
#include "map/MapFolderScan.h"
#include "map/atlas/AtlasTextTable.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/atlas/MapObjectId.h"
#include "map/RoadGraphTypes.h"
#include "support/FixMapFixture.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <sys/resource.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace buildtest {

using atlastest::AtlasFolder;

// Reads through the native path with a plain stream, so the comparison sees the bytes on disk and
// not blocks held by the program's file cache. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readNative(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Widens char by char without decoding, which is right for ASCII only. The tests pass it file
// names and decimal numbers.
std::u16string widened(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// count FakeMaps "mapNN.qm2" in the folder.
void writeMaps(const AtlasFolder& folder, uint32_t count, uint32_t first = 0)
{
    // The number k picks both the file name and the fake map's content, so a second call with a
    // higher first adds maps with other facts. For example, first = 7 and count = 1 writes just
    // map07.qm2.
    for (uint32_t k = first; k < first + count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "map%02u.qm2", k);
        folder.writeFile(name, mapwriter::buildFakeMap(atlastest::fakeMap(k)));
    }
}

// Goes through a child path because the fixture's devicePath takes a file name. The file "x" need
// not exist, as only its parent is used.
os::Path folderOf(const AtlasFolder& folder)
{
    return os::Path(folder.devicePath("x")).parentPath();
}

// Searches below sub-folders too, so a scratch file left beside a nested index is found as well.
// Entries are matched by the extension .tmp alone.
std::vector<std::string> scratchFiles(const AtlasFolder& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.nativePath("")))
        if (entry.path().extension() == ".tmp")
            found.push_back(entry.path().string());
    return found;
}

// Runs one complete scan and build of the top folder. The result is the number of maps written, 0
// for an empty folder and -1 after a cancel; with nested containers it can be another count, as
// the container test shows. The cancel byte is passed by pointer and must outlive the call.
int32_t build(const AtlasFolder& folder, std::vector<os::String>* rejected = nullptr, uint8_t* cancel = nullptr)
{
    MapFolderScan scan(folderOf(folder));
    os::Progress progress(os::String(), os::String(), 0, 100, cancel);
    return createAtlas(scan, progress, rejected, false);
}

// Tells whether a new scan would want the index rebuilt. The cached blocks of the index are
// dropped first, because tests rewrite the file behind the cache and old blocks could hide the
// change.
bool stale(const AtlasFolder& folder)
{
    os::FileBlockCache::forgetFile(folder.devicePath("Index.059.qti"));
    MapFolderScan scan(folderOf(folder));
    return scan.needsRebuild();
}

}

using namespace buildtest;
using atlastest::AtlasFolder;

TEST(CreateAtlasTest, BuildsAnIndexTheAtlasOpensWithTheMapsFacts)
{
    AtlasFolder folder("built");
    writeMaps(folder, 3);
    std::vector<os::String> rejected;
    EXPECT_EQ(build(folder, &rejected), 3);
    EXPECT_TRUE(rejected.empty());
    EXPECT_TRUE(scratchFiles(folder).empty());
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    ASSERT_EQ(atlas->mapCount(), 3u);
    // Bit 4 of the flags is the completion bit. The currency test below clears it in byte 32 of
    // the file and expects a rebuild.
    EXPECT_EQ(atlas->indexHeader().u32(AtlasIndexHeader::flags) & 4, 4u);
    for (uint32_t k = 0; k < 3; ++k) {
        const mapwriter::FakeMapScene f = atlastest::fakeMap(k);
        const IndexMapEntry* entry = atlas->entry(k);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->u32(IndexMapEntry::dataStamp), f.dataStamp);
        EXPECT_EQ(entry->u16(IndexMapEntry::year), f.year);
        // The entry keeps the scene's maxX2 undivided. The dump test further down halves the same
        // number, because the Python tool prints it that way.
        EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::maxX)), f.maxX2);
        os::String name;
        ASSERT_TRUE(atlas->componentName(k, name));
        char expected[32];
        std::snprintf(expected, sizeof expected, "map%02u.qm2", k);
        EXPECT_EQ(std::u16string(name.c_str()), widened(expected));
        LocalizedText title;
        // The entry holds only a row number; the title itself lies in the atlas's localized texts.
        // 1033 is the language id of US English, under which the fake titles are stored.
        atlas->localizedTexts().row(int32_t(entry->u32(IndexMapEntry::titleRow)), title);
        ASSERT_TRUE(title.find(1033));
        EXPECT_EQ(std::u16string(title.find(1033)->c_str()), u"Map " + widened(std::to_string(k)));
    }
}

TEST(CreateAtlasTest, AtlasTitleJoinsTheDistinctPiecesOfTheMapTitles)
{
    AtlasFolder folder("titles");
    mapwriter::FakeMapScene a = atlastest::fakeMap(0);
    // Titles are split at '|', and a piece seen before is dropped. "A|B" followed by "B|C" gives
    // A, B, C in order of first appearance, joined by line feeds.
    a.titles = {{1033, u"A|B"}};
    mapwriter::FakeMapScene b = atlastest::fakeMap(1);
    b.titles = {{1033, u"B|C"}};
    folder.writeFile("a.qm2", mapwriter::buildFakeMap(a));
    folder.writeFile("b.qm2", mapwriter::buildFakeMap(b));
    ASSERT_EQ(build(folder), 2);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    LocalizedText title;
    atlas->localizedTexts().row(int32_t(atlas->indexHeader().u32(AtlasIndexHeader::titleRow)), title);
    ASSERT_TRUE(title.find(1033));
    EXPECT_EQ(std::u16string(title.find(1033)->c_str()), u"A\nB\nC");
}

TEST(CreateAtlasTest, EmptyScanWritesNothingAndBrokenMapsAreRejected)
{
    AtlasFolder empty("empty");
    // With no map found the build returns 0 and does not create an index file, so a folder without
    // maps stays as it was.
    EXPECT_EQ(build(empty), 0);
    EXPECT_FALSE(std::filesystem::exists(empty.nativePath("Index.059.qti")));

    AtlasFolder folder("broken");
    writeMaps(folder, 2);
    // The test map's detector takes it, but its payload is cut: the map does not open.
    std::vector<uint8_t> broken = mapwriter::buildFakeMap(atlastest::fakeMap(5));
    broken.resize(502);
    folder.writeFile("map01b.qm2", broken);
    // A map that fails to open does not stop the build. The two whole maps are indexed, and the
    // broken one is reported by its full device path, not by its bare name.
    std::vector<os::String> rejected;
    EXPECT_EQ(build(folder, &rejected), 2);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0], folder.devicePath("map01b.qm2"));
}

TEST(CreateAtlasTest, CancelKeepsTheOldIndexByteForByte)
{
    AtlasFolder folder("cancel");
    writeMaps(folder, 2);
    ASSERT_EQ(build(folder), 2);
    const std::vector<uint8_t> before = readNative(folder.nativePath("Index.059.qti"));
    // Adds a map so that a finished build would give a different index. Without it, equal bytes
    // would not show that the cancelled build left the file alone.
    writeMaps(folder, 1, 7);
    // The byte is already set when the build starts, so this covers a cancel that is pending from
    // the outset. It must give -1, which keeps it apart from the 0 of an empty folder.
    uint8_t cancel = 1;
    EXPECT_EQ(build(folder, nullptr, &cancel), -1);
    EXPECT_EQ(readNative(folder.nativePath("Index.059.qti")), before);
    EXPECT_TRUE(scratchFiles(folder).empty());
}

TEST(CreateAtlasTest, ReadOnlyFolderThrowsNamingThePathAndWritesNothing)
{
    // Permission bits do not hold back the superuser, so as root the build would succeed and the
    // expected exception would not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    AtlasFolder folder("readonly");
    writeMaps(folder, 1);
    // Read and execute let the scan list the folder and open its map, while creating a file in it
    // is refused. The failure therefore comes from writing.
    std::filesystem::permissions(folder.nativePath(""), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    bool thrown = false;
    try {
        build(folder);
    } catch (const os::IOException& e) {
        thrown = true;
        EXPECT_NE(std::u16string(e.message().c_str()).find(u"readonly"), std::u16string::npos);
    }
    // Write permission comes back before the expectations, so the folder can be removed again
    // whatever they find.
    std::filesystem::permissions(folder.nativePath(""), std::filesystem::perms::owner_all);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(scratchFiles(folder).empty());
    EXPECT_FALSE(std::filesystem::exists(folder.nativePath("Index.059.qti")));
}

TEST(IndexCurrencyTest, BuiltIndexStaysCurrentUntilTheFolderChanges)
{
    AtlasFolder folder("currency");
    writeMaps(folder, 2);
    // A folder that has maps but no index yet counts as stale.
    EXPECT_TRUE(stale(folder));
    ASSERT_EQ(build(folder), 2);
    EXPECT_FALSE(stale(folder));
    uint32_t count = 0;
    {
        // The scan also reports the number of maps through the optional argument, here while it
        // finds the index current.
        MapFolderScan scan(folderOf(folder));
        EXPECT_FALSE(scan.needsRebuild(&count));
    }
    EXPECT_EQ(count, 2u);
    // A new time on the same bytes: the stamp still matches.
    ASSERT_EQ(std::system(("touch -d @1000000000 '" + folder.nativePath("map00.qm2") + "'").c_str()), 0);
    EXPECT_FALSE(stale(folder));
    // One more map.
    writeMaps(folder, 1, 4);
    EXPECT_TRUE(stale(folder));
    ASSERT_EQ(build(folder), 3);
    EXPECT_FALSE(stale(folder));
    // An index without its completion bit.
    std::vector<uint8_t> index = readNative(folder.nativePath("Index.059.qti"));
    // Byte 32 is the low byte of the little-endian flags word, so the mask ~4 clears the
    // completion bit and leaves the other flags as they were.
    index[32] &= uint8_t(~4);
    folder.writeFile("Index.059.qti", index);
    EXPECT_TRUE(stale(folder));
}

TEST(IndexCurrencyTest, TooManyRoutingMapsThrowBeforeTheFileIsTouched)
{
    AtlasFolder folder("routing");
    // 63 is one more than the 62 maps that MapsBeyondTheTableAreRejected sees kept. Surplus plain
    // maps are only rejected there, while too many routing maps abort the build with an exception.
    for (uint32_t k = 0; k < 63; ++k) {
        std::vector<uint8_t> bytes = mapwriter::buildFakeMap(atlastest::fakeMap(k));
        // The flags word starts at byte 68 and is little-endian: byte 2 of it covers bits 16 to
        // 23, and 0x20 is bit 5 of that byte, so 16 + 5 = 21.
        bytes[68 + 2] |= 0x20;  // flag bit 21: a road graph
        bytes[4] = 19;          // a layered version
        bytes[92] = 1;
        char name[32];
        std::snprintf(name, sizeof name, "r%02u.qm2", k);
        folder.writeFile(name, bytes);
    }
    try {
        build(folder);
        FAIL() << "no exception";
    } catch (const TooManyRoutingMapsException& e) {
        // The exception carries the folder's path as its message, not that of a single map, since
        // the number of maps in the folder is at fault.
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.message(), folderOf(folder).text());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.nativePath("Index.059.qti")));
    EXPECT_TRUE(scratchFiles(folder).empty());
}

namespace buildtest {

// Builds the index of one sub-folder by itself, which is the first step for a nested atlas. The
// parent is built afterwards with build(), which can then find the finished sub-index.
int32_t buildAt(const AtlasFolder& folder, const std::string& sub)
{
    MapFolderScan scan{os::Path(folder.devicePath(sub + "/x")).parentPath()};
    os::Progress progress(os::String(), os::String(), 0, 100);
    return createAtlas(scan, progress, nullptr, false);
}

// Like writeMaps, but below sub; "." stands for the top folder. The map numbers must differ
// between folders where a test tells the maps apart by their stamps.
void writeMapsIn(const AtlasFolder& folder, const std::string& sub, uint32_t first, uint32_t count)
{
    for (uint32_t k = first; k < first + count; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/map%02u.qm2", sub.c_str(), k);
        folder.writeFile(name, mapwriter::buildFakeMap(atlastest::fakeMap(k)));
    }
}

}

TEST(NestedAtlasBuildTest, CurrentSubAtlasIsTakenOverWithoutOpeningItsMaps)
{
    AtlasFolder folder("nesting");
    writeMapsIn(folder, "sub", 0, 3);
    ASSERT_EQ(buildAt(folder, "sub"), 3);
    writeMapsIn(folder, ".", 5, 1);
    // The counter is shared by the whole process and the sub-folder's build has already raised it.
    // Zeroing it here leaves only the openings of the outer build.
    FakeMap::openings().store(0);
    ASSERT_EQ(build(folder), 4);
    // Only the map beside the sub-folder was opened.
    EXPECT_EQ(FakeMap::openings().load(), 1);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->mapCount(), 4u);
    // A non-zero word here records that the index has nested atlases. Four maps alone would not
    // prove it, as a build that opened each map would count four too.
    EXPECT_NE(atlas->indexHeader().u32(AtlasIndexHeader::nestedAtlases), 0u);
    std::vector<uint32_t> stamps;
    for (uint32_t k = 0; k < 4; ++k)
        stamps.push_back(atlas->entry(k)->u32(IndexMapEntry::dataStamp));
    // Sorting takes the order of the entries out of the comparison: the test asks which maps are
    // present, not where the taken-over ones are placed.
    std::sort(stamps.begin(), stamps.end());
    EXPECT_EQ(stamps, (std::vector<uint32_t>{atlastest::stampOf(0), atlastest::stampOf(1), atlastest::stampOf(2),
                          atlastest::stampOf(5)}));
    // The whole is current until the sub-folder gains a map.
    EXPECT_FALSE(stale(folder));
    // The new map goes in without rebuilding the sub-index. The outer index must notice a change
    // one level down, not just among its own direct files.
    writeMapsIn(folder, "sub", 9, 1);
    EXPECT_TRUE(stale(folder));
}

TEST(NestedAtlasBuildTest, SubAtlasWithNestedAtlasesOfItsOwnIsNotTakenOver)
{
    AtlasFolder folder("twolevels");
    writeMapsIn(folder, "outer/inner", 0, 2);
    ASSERT_EQ(buildAt(folder, "outer/inner"), 2);
    writeMapsIn(folder, "outer", 3, 1);
    FakeMap::openings().store(0);
    // "inner" is a plain atlas, so it is taken over: of the three maps only map03 is opened. This
    // makes "outer" an atlas that has a nested one itself, which the last step needs.
    ASSERT_EQ(buildAt(folder, "outer"), 3);
    EXPECT_EQ(FakeMap::openings().load(), 1);
    writeMapsIn(folder, ".", 6, 1);
    FakeMap::openings().store(0);
    ASSERT_EQ(build(folder), 4);
    // "outer" holds a nested atlas: its maps are opened like the others.
    EXPECT_EQ(FakeMap::openings().load(), 4);
}

namespace buildtest {

// Runs a shell command and returns its standard output without trailing line feeds. The exit
// status is not looked at and a pipe that cannot be opened gives an empty string, so a failed
// command shows as a mismatch in the caller's comparison.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n = 0;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (pipe)
        pclose(pipe);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string python() { return KESTRUN_SYSTEM_PYTHON; }

// The scan of the folder with one more file of no map format, which the file list then
// records by its checksum.
struct ScanWithNotes {
    explicit ScanWithNotes(const AtlasFolder& folder)
        : scan(folderOf(folder))
    {
        // The entry is added to the scan by hand after the folder was read. A check must repeat
        // this, or its scan would not hold the file that the index was built with.
        scan.maps.push_back(MapDescriptor(folder.devicePath("notes.txt"), 0));
    }
    MapFolderScan scan;
};

// Sets the file's time to whole seconds since the epoch and then drops its cached state, so the
// next scan sees the new time and content. The ASSERT leaves only this helper; the calling test
// goes on after a failure.
void setTime(const AtlasFolder& folder, const std::string& name, int64_t seconds)
{
    const std::string command = "touch -d @" + std::to_string(seconds) + " '" + folder.nativePath(name) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    os::FileBlockCache::forgetFile(folder.devicePath(name));
}

}

TEST(IndexCurrencyTest, ChecksummedFileIsJudgedByTimeThenByItsChecksum)
{
    AtlasFolder folder("checksum");
    writeMaps(folder, 2);
    folder.writeFile("notes.txt", {'a', 'b', 'c', 'd', 'e'});
    const int64_t t = 1600000000;
    setTime(folder, "notes.txt", t);
    {
        ScanWithNotes built(folder);
        os::Progress progress(os::String(), os::String(), 0, 100);
        // The result is 2 although the scan holds three files: the notes file goes into the file
        // list but is not counted as a map.
        ASSERT_EQ(createAtlas(built.scan, progress, nullptr, false), 2);
    }
    // Plays the part of stale() with the answer reversed, and uses the extended scan because
    // stale() would leave notes.txt out.
    auto current = [&] {
        os::FileBlockCache::forgetFile(folder.devicePath("Index.059.qti"));
        ScanWithNotes check(folder);
        return !check.scan.needsRebuild();
    };
    EXPECT_TRUE(current());
    struct Step {
        char byte;
        int64_t shift;
        bool current;
    };
    // One changed byte: within 2 s the time decides, from 3 s on the checksum does.
    const Step steps[] = {{'X', 2, true}, {'X', -2, true}, {'X', 3, false}, {'X', -3, false}, {'a', 3, true}};
    for (const Step& s : steps) {
        // The length stays at five bytes in each step, so the size cannot give the change away and
        // only the time and the checksum are left to decide.
        folder.writeFile("notes.txt", {uint8_t(s.byte), 'b', 'c', 'd', 'e'});
        setTime(folder, "notes.txt", t + s.shift);
        EXPECT_EQ(current(), s.current) << s.byte << " " << s.shift;
    }
}

TEST(IndexCurrencyTest, DataStampIsTheCrcPythonComputesAndTheDumpShowsTheMaps)
{
    AtlasFolder folder("stamp");
    writeMaps(folder, 3);
    ASSERT_EQ(build(folder), 3);
    const std::string index = folder.nativePath("Index.059.qti");
    // Recomputes the stamp at byte 8 of the index independently. The list position and count are
    // read at 52 and 56, and each record has 27 bytes with the map's stamp at 12 and its date at
    // 20. The CRC-32 runs over the format number 59 and then, per record, the stamp and the packed
    // date: 16 December 2026 would be 2026 << 16 | 12 << 8 | 16 = 0x07EA0C10.
    const std::string crc = commandOutput(python() + " -c 'import struct, sys, zlib\n"
        "d = open(sys.argv[1], \"rb\").read()\n"
        "stamp, at, n = struct.unpack_from(\"<I\", d, 8)[0], *struct.unpack_from(\"<II\", d, 52)\n"
        "body = struct.pack(\"<I\", 59)\n"
        "for i in range(n):\n"
        "  r = d[at + 27 * i: at + 27 * i + 27]\n"
        "  y, mo, dy = struct.unpack_from(\"<HBB\", r, 20)\n"
        "  body += struct.pack(\"<II\", struct.unpack_from(\"<I\", r, 12)[0], y << 16 | mo << 8 | dy)\n"
        "print(n, zlib.crc32(body) == stamp)' '" + index + "'");
    EXPECT_EQ(crc, "3 True");

    // Pipes the dump tool's JSON into a second Python process, which prints one line per map and
    // then the atlas title. Titles are looked up by titleRow in the dumped text pool, so the row
    // numbers are tested along with the texts.
    const std::string dumped = commandOutput(python() + " " + KESTRUN_SOURCE_DIR + "/tools/atlas_dump.py '" + index +
        "' --sections header,maps,textPool | " + python() + " -c 'import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "rows = d[\"textPool\"][\"rows\"]\n"
        "for m in d[\"maps\"]:\n"
        "  print(m[\"name\"], m[\"dataStamp\"], *m[\"date\"], *m[\"rect\"], rows[m[\"titleRow\"]])\n"
        "print(rows[d[\"header\"][\"titleRow\"]])'");
    std::string expected;
    for (uint32_t k = 0; k < 3; ++k) {
        const mapwriter::FakeMapScene f = atlastest::fakeMap(k);
        char line[200];
        // The text must match Python's print character by character: fields parted by one space,
        // and the title row in Python's own list notation. The rectangle is halved here because
        // the tool prints half of the stored values.
        std::snprintf(line, sizeof line, "map%02u.qm2 %u %u %u %u %d %d %d %d [[1033, 'Map %u']]\n", k, f.dataStamp,
            f.year, f.month, f.day, f.minX2 / 2, f.minY2 / 2, f.maxX2 / 2, f.maxY2 / 2, k);
        expected += line;
    }
    // Python shows a line feed inside a printed list as a backslash and an n, hence the doubled
    // backslash here.
    expected += "[[1033, 'Map 0\\nMap 1\\nMap 2']]";
    EXPECT_EQ(dumped, expected);
}

TEST(CreateAtlasTest, MapsBeyondTheTableAreRejected)
{
    AtlasFolder folder("many");
    writeMaps(folder, 64);
    std::vector<os::String> rejected;
    // The index takes 62 maps. Of the 64 in the folder the last two are handed back as rejected,
    // and the build still succeeds.
    EXPECT_EQ(build(folder, &rejected), 62);
    EXPECT_EQ(rejected.size(), 2u);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->mapCount(), 62u);
}

TEST(NestedAtlasBuildTest, ContainersAreTakenOverThroughTheirEmbeddedIndexes)
{
    AtlasFolder folder("nestedcontainers");
    auto container = [](uint32_t version, uint32_t first) {
        mapwriter::ContainerScene scene;
        scene.version = version;
        // Makes a scene of first + 2 maps and cuts off the first ones, so that the container
        // describes just maps first and first + 1. With first = 2, four are made and maps 2 and 3
        // remain. The two language lists run parallel to the maps and must be cut by the same
        // number.
        mapwriter::IndexScene index = atlastest::atlasScene(first + 2);
        index.maps.erase(index.maps.begin(), index.maps.begin() + first);
        index.mapLanguages.erase(index.mapLanguages.begin(), index.mapLanguages.begin() + first);
        index.defaultLanguages.erase(index.defaultLanguages.begin(), index.defaultLanguages.begin() + first);
        scene.index = mapwriter::buildIndex(index);
        for (uint32_t k = first; k < first + 2; ++k)
            scene.maps.push_back(mapwriter::buildFakeMap(atlastest::fakeMap(k)));
        return mapwriter::buildContainer(scene);
    };
    // Two containers: the folder has an index of its own (one alone would be the atlas).
    folder.writeFile("sub/world.qm3", container(2, 0));
    folder.writeFile("east.qm7", container(3, 2));
    FakeMap::openings().store(0);
    // The first nested atlas lies in a container: the answer is the count of nested atlases.
    EXPECT_EQ(build(folder), 2);
    // No map is opened at all: the facts for the entries come from the indexes embedded in the
    // containers.
    EXPECT_EQ(FakeMap::openings().load(), 0);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->mapCount(), 4u);
    EXPECT_FALSE(stale(folder));
}

TEST(CreateAtlasTest, FailedWriteKeepsTheOldIndexAndLeavesNoScratchFile)
{
    AtlasFolder folder("fullwrite");
    writeMaps(folder, 2);
    ASSERT_EQ(build(folder), 2);
    const std::vector<uint8_t> before = readNative(folder.nativePath("Index.059.qti"));
    writeMaps(folder, 3, 2);
    // Writes past 300 bytes fail, as on a full storage.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 300;
    // Crossing the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error instead, and the build can turn that into an
    // exception.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool thrown = false;
    try {
        build(folder);
    } catch (const os::IOException&) {
        thrown = true;
    }
    // The limit is lifted before the signal handler is put back. In the other order, a write
    // between the two calls could still kill the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(readNative(folder.nativePath("Index.059.qti")), before);
    EXPECT_TRUE(scratchFiles(folder).empty());
}

TEST(CreateAtlasTest, OwnMapFixtureBesideTestMapsTakesItsHeaderFacts)
{
    AtlasFolder folder("ownmap");
    mapwriter::OwnMapScene own = maptest::fullScene(16);
    // An unusual stamp, by which the loop below finds this map's entry without relying on the
    // order of the entries.
    own.header.dataStamp = 0xBEEF;
    own.header.year = 2026;
    own.header.month = 12;
    own.header.day = 16;
    folder.writeFile("own.qm2", mapwriter::buildOwnMap(own));
    writeMaps(folder, 1);
    std::vector<os::String> rejected;
    ASSERT_EQ(build(folder, &rejected), 2);
    EXPECT_TRUE(rejected.empty());
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    bool found = false;
    for (uint32_t k = 0; k < atlas->mapCount(); ++k) {
        const IndexMapEntry* entry = atlas->entry(k);
        if (entry->u32(IndexMapEntry::dataStamp) != 0xBEEF)
            continue;
        found = true;
        EXPECT_EQ(entry->u16(IndexMapEntry::year), 2026);
        EXPECT_EQ(entry->u8(IndexMapEntry::month), 12);
        EXPECT_EQ(int32_t(entry->u32(IndexMapEntry::maxX)), 2000000);
        os::String name;
        ASSERT_TRUE(atlas->componentName(k, name));
        EXPECT_EQ(std::u16string(name.c_str()), u"own.qm2");
    }
    // Guards the loop: had no entry carried the stamp, its expectations would not have run and the
    // test would have passed without checking anything.
    EXPECT_TRUE(found);
    // The own map is of version 16: the atlas's maps' format is the lowest.
    EXPECT_EQ(atlas->indexHeader().u32(AtlasIndexHeader::mapsFormat), 16u);
    EXPECT_FALSE(stale(folder));
}

TEST(IndexCurrencyTest, DamagedIndexesNeedARebuild)
{
    AtlasFolder folder("damaged");
    writeMaps(folder, 2);
    ASSERT_EQ(build(folder), 2);
    const std::vector<uint8_t> good = readNative(folder.nativePath("Index.059.qti"));
    // Overwrites four bytes in little-endian order. The position must lie inside the vector, as it
    // is not checked.
    auto word = [](std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
    };
    // Reads from the intact index, not from the copy being damaged. That lets a case find the file
    // list through the word at 52 and patch its first record.
    auto u32 = [&](uint32_t at) { return os::loadU32(good.data() + at); };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"file list past the end", [&](std::vector<uint8_t>& b) { word(b, 56, 0xFFFF); }},
        {"list position past the end", [&](std::vector<uint8_t>& b) { word(b, 52, 0x7FFFFFF0); }},
        {"name id outside the names", [&](std::vector<uint8_t>& b) { word(b, u32(52), 0x7FFFFFF); }},
        {"name id of no name", [&](std::vector<uint8_t>& b) { word(b, u32(52), 0xFFFFFFFF); }},
        {"dictionary past the end", [&](std::vector<uint8_t>& b) { word(b, 36, uint32_t(b.size())); }},
        {"version 57", [&](std::vector<uint8_t>& b) { b[4] = 57; }},
        {"maps format 13", [&](std::vector<uint8_t>& b) { word(b, 116, 13); }},
        {"cut header", [&](std::vector<uint8_t>& b) { b.resize(100); }},
        {"foreign magic", [&](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        // Search data written before the indexes were search sections.
        {"search data of the earlier layout", [&](std::vector<uint8_t>& b) {
             // Sets bit 1 of the flags while taking flagSearchSections away, which marks search
             // data in the layout used before.
             word(b, 32, (u32(32) | 1) & ~AtlasIndexHeader::flagSearchSections);
         }},
        // A name index of the earlier record layout: its tag at the header's position.
        {"old name index", [&](std::vector<uint8_t>& b) {
             // The header word must be set before the insert, because the size at this moment is
             // the offset at which the appended tag will start.
             word(b, 88, uint32_t(b.size()));
             b.insert(b.end(), {'Q', 'N', 'I', 'X', 1, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"old pattern index", [&](std::vector<uint8_t>& b) {
             word(b, 92, uint32_t(b.size()));
             b.insert(b.end(), {'Q', 'N', 'I', 'X', 1, 0, 0, 0, 0, 0, 0, 0});
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy of the good index, so that the damages do not add up
        // and a failure points to one cause.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        folder.writeFile("Index.059.qti", bytes);
        EXPECT_TRUE(stale(folder)) << c.name;
    }
    // Putting the good bytes back must make the index current again. This shows that the damage
    // caused the rebuilds above, not the rewriting of the file.
    folder.writeFile("Index.059.qti", good);
    EXPECT_FALSE(stale(folder));
    // A name index position at anything else is not the rebuild's business.
    std::vector<uint8_t> other = good;
    // The position again points to appended bytes at the end, but these carry a different tag from
    // the two earlier-layout cases. Only the old tag asks for a rebuild.
    word(other, 88, uint32_t(other.size()));
    other.insert(other.end(), {'Q', 'T', 'I', 'S', 8, 0, 0, 0, 0, 0, 0, 0});
    folder.writeFile("Index.059.qti", other);
    EXPECT_FALSE(stale(folder));
}

TEST(IndexCurrencyTest, RunawayFileNameNeedsARebuild)
{
    AtlasFolder folder("longnames");
    writeMaps(folder, 1);
    ASSERT_EQ(build(folder), 1);
    std::vector<uint8_t> bytes = readNative(folder.nativePath("Index.059.qti"));
    // A dictionary {'a', 0} at the end, and names of zero bits after it: index 0 is 'a',
    // so the first name runs on for 800 characters.
    const auto at = uint32_t(bytes.size());
    const uint8_t dictionary[10] = {2, 0, 'a', 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), dictionary, dictionary + 10);
    // One hundred zero bytes are 800 bits, and each zero bit decodes to one 'a'. The terminating 0
    // of the dictionary is not reached within them.
    bytes.insert(bytes.end(), 100, 0);
    for (int i = 0; i < 4; ++i) {
        // Points the header at the appended data: the dictionary position at byte 36, and the
        // names position at byte 40, ten bytes further on, behind the dictionary.
        bytes[36 + i] = uint8_t(at >> (8 * i));
        bytes[40 + i] = uint8_t((at + 10) >> (8 * i));
    }
    // The first word of the first list record is the file's name id. Zero makes that name start at
    // the first bit of the new names.
    const uint32_t list = os::loadU32(bytes.data() + 52);
    for (int i = 0; i < 4; ++i)
        bytes[list + i] = 0;
    folder.writeFile("Index.059.qti", bytes);
    EXPECT_TRUE(stale(folder));
}

TEST(NestedAtlasBuildTest, TakenOverMapWithoutRoadGraphGetsAClearedCoverageDescriptor)
{
    AtlasFolder folder("nestedcoverage");
    writeMapsIn(folder, "sub", 0, 2);
    ASSERT_EQ(buildAt(folder, "sub"), 2);
    // Coverage positions into the sub-index would mean nothing in the new index.
    std::vector<uint8_t> sub = readNative(folder.nativePath("sub/Index.059.qti"));
    // Map entries are 68 bytes each, and the coverage descriptor fills an entry's tail. The loop
    // marks that tail in both entries with 0x5A, a pattern that would be seen in the new index if
    // the bytes were copied over.
    const uint32_t table = os::loadU32(sub.data() + AtlasIndexHeader::mapTable);
    for (uint32_t k = 0; k < 2; ++k)
        std::fill(sub.begin() + table + 68 * k + IndexMapEntry::coverage, sub.begin() + table + 68 * (k + 1), 0x5A);
    folder.writeFile("sub/Index.059.qti", sub);
    writeMapsIn(folder, ".", 4, 1);
    FakeMap::openings().store(0);
    ASSERT_EQ(build(folder), 3);
    // Taken over: only the map beside the sub-folder was opened.
    EXPECT_EQ(FakeMap::openings().load(), 1);
    std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(atlas);
    for (uint32_t k = 0; k < 3; ++k) {
        const IndexMapEntry* entry = atlas->entry(k);
        // Checks the entry of the directly opened map too, so it does not matter at which index
        // the taken-over ones lie.
        EXPECT_TRUE(std::all_of(entry->bytes + IndexMapEntry::coverage, entry->bytes + IndexMapEntry::size,
            [](uint8_t b) { return b == 0; }))
            << k;
    }
}

TEST(CreateAtlasTest, IndexThatCannotBeCreatedThrowsNamingItAndKeepsTheOldOne)
{
    AtlasFolder folder("blocked");
    writeMaps(folder, 1);
    ASSERT_EQ(build(folder), 1);
    const std::vector<uint8_t> before = readNative(folder.nativePath("Index.059.qti"));
    // A folder where the scratch file must go: it cannot be created (as root too).
    folder.writeFile("Index.059.qti.tmp/keep", {1});
    writeMaps(folder, 1, 3);
    try {
        build(folder);
        FAIL() << "no exception";
    } catch (const os::IOException& e) {
        // The message must name the scratch file, which is the path that could not be created, and
        // not just the index. The narrowing below is only for printing it on failure.
        EXPECT_NE(std::u16string(e.message().c_str()).find(u"Index.059.qti.tmp"), std::u16string::npos)
            << std::string(e.message().c_str(), e.message().c_str() + e.message().length());
    }
    EXPECT_EQ(readNative(folder.nativePath("Index.059.qti")), before);
}

// Every reader of an atlas's nodes hands in room for maxNodeLinks links. A routable map that
// writes no road-graph copy is still routed through by the atlas, which then reads the map's
// own nodes: its count belongs in the total. And an index whose total is short (an older or
// damaged file) must not let the map write past the room it promised.
TEST(CreateAtlasTest, TheLinkTotalHoldsEveryNodeOfTheMapsTheAtlasRoutesThrough)
{
    AtlasFolder folder("linktotal");
    const fixmap::Grid grid = fixmap::makeGrid(4, 84);
    folder.writeFile("grid.qm2", *grid.bytes);
    std::unique_ptr<Map> own = grid.open();
    ASSERT_TRUE(own && own->isRoutable());
    const uint32_t perNode = own->maxNodeLinks();
    // Makes sure the grid has nodes with several links. Otherwise the shortened total of 1 at the
    // end of the test would cut nothing off.
    ASSERT_GE(perNode, 3u);
    ASSERT_EQ(build(folder), 1);

    // Asks the atlas for the links of each road node of the map and returns the counts. It works
    // with any opened atlas whose map 0 is the grid, so the same walk serves the correct index and
    // the shortened one.
    const auto linksOfEveryNode = [&](Atlas& atlas) {
        std::vector<uint32_t> counts;
        const uint32_t room = atlas.maxNodeLinks();
        for (uint32_t node = 0; node < own->roadNodeCount(); ++node) {
            // Exactly the promised room: the sanitizer build sees any write past it.
            std::vector<RoadLink> links(std::max<uint32_t>(room, 1));
            const uint32_t count = atlas.roadElementLinks(0, MapObjectId::make(0, node), nullptr, links.data(), nullptr);
            EXPECT_LE(count, std::max<uint32_t>(room, 1));
            counts.push_back(count);
        }
        return counts;
    };
    // The reference comes from the map itself, with a buffer sized by the map's own maximum. The
    // atlas must give the same counts node by node, not merely stay within its room.
    std::vector<uint32_t> expected;
    for (uint32_t node = 0; node < own->roadNodeCount(); ++node) {
        std::vector<RoadLink> links(perNode);
        expected.push_back(own->roadElementLinks(0, node, nullptr, links.data(), nullptr));
    }
    {
        std::unique_ptr<Atlas> atlas = folder.openAtlas("Index.059.qti");
        ASSERT_TRUE(atlas);
        // The atlas may promise more room than this map needs, but not less, because callers size
        // their buffers by the atlas's number alone.
        EXPECT_GE(atlas->maxNodeLinks(), perNode);
        EXPECT_EQ(linksOfEveryNode(*atlas), expected);
    }
    // The same index with a total of 1: every node answers at most one link.
    std::vector<uint8_t> index = readNative(folder.nativePath("Index.059.qti"));
    ASSERT_GT(index.size(), 80u);
    // Bytes 76 to 79 hold the link total in little-endian order, so this writes the value 1.
    index[76] = 1, index[77] = 0, index[78] = 0, index[79] = 0;
    folder.writeFile("Index.059.qti", index);
    // The index was opened earlier in this test, so its old blocks have to be dropped before the
    // patched file is opened.
    os::FileBlockCache::forgetFile(folder.devicePath("Index.059.qti"));
    std::unique_ptr<Atlas> shortTotal = folder.openAtlas("Index.059.qti");
    ASSERT_TRUE(shortTotal);
    ASSERT_EQ(shortTotal->maxNodeLinks(), 1u);
    for (uint32_t count : linksOfEveryNode(*shortTotal))
        EXPECT_LE(count, 1u);
}
