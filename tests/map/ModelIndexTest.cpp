/*
 * Checks that ModelIndex gathers the models of .q3o files into one index file, rebuilds it only
 * when needed and refuses damaged input. Each test writes model files below a temporary root,
 * calls build with a list of folders and reads the outcome through list, tree and records. Whether
 * the file was written anew is judged by its inode, since build replaces it by renaming. A second
 * ModelIndex on the same folder opens what the first one wrote.
 */
#include "map/ModelIndex.h"

#include "SpatialIndexWriter.h"
#include "os/TempDeviceRoot.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace model_index_test {

using mapwriter::IndexRect;
using mapwriter::ModelEntry;

// The test framework makes a new fixture object for each test, so each begins with its own root
// and no index from an earlier one.
class ModelIndexTest : public ::testing::Test {
protected:
    // Takes a path with forward slashes below the root and creates the folders it needs. The
    // stream is a temporary and closes at the end of its statement, so the bytes are on disk when
    // put returns.
    void put(const std::string& relative, const std::vector<uint8_t>& bytes)
    {
        const std::string path = root.data(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Gives the same file as seen by the code under test: "m/a.q3o" becomes "m\a.q3o" below the
    // data folder. The argument is taken by value because it is changed in place.
    os::Path device(std::string relative) const
    {
        for (char& c : relative)
            if (c == '/')
                c = '\\';
        return os::Path(os::FileSystem::dataFolder(), wide(relative));
    }
    os::Vector<os::Path> folders(std::initializer_list<const char*> names) const
    {
        os::Vector<os::Path> out;
        for (const char* name : names)
            out.push_back(device(name));
        return out;
    }
    std::string indexFile() const { return root.data("models.qmi"); }
    // Changes whenever the index is written anew (it is renamed into place).
    uint64_t indexInode() const
    {
        struct stat info;
        // Without an index file the answer is 0.
        return ::stat(indexFile().c_str(), &info) == 0 ? uint64_t(info.st_ino) : 0;
    }
    std::vector<ModelRecord> records(ModelIndex& index)
    {
        std::vector<ModelRecord> out;
        ModelRecord record;
        // Relies on readModel answering false past the last model; with no open list the result is
        // empty.
        for (uint32_t i = 0; index.list() && index.list()->readModel(i, record, true); ++i)
            out.push_back(record);
        return out;
    }

    TempDeviceRoot root;
};

TEST_F(ModelIndexTest, NoFilesAndNoIndexWritesAnEmptyIndexWhoseCrcMatchesZlib)
{
    ModelIndex index(os::FileSystem::dataFolder());
    EXPECT_FALSE(index.isOpen());
    std::filesystem::create_directories(root.data("empty"));
    // Neither a folder that does not exist nor one without files makes the build fail; the index
    // is still written, with no models in it.
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"missing", "empty"})));
    ASSERT_TRUE(index.isOpen());
    EXPECT_EQ(index.list()->count(), 0u);
    EXPECT_TRUE(index.list()->loadFileTable());
    EXPECT_EQ(index.list()->files().size(), 0u);
    EXPECT_EQ(index.tree()->itemCount(), 0u);
    ModelRecord record;
    EXPECT_FALSE(index.list()->readModel(0, record, false));

    const std::string bytes = TempDeviceRoot::readFile(indexFile());
    // Makes sure that the 8 bytes of the tag and the last 4 bytes read below exist; with a shorter
    // file the size calculations would wrap around.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("CRC2QMI3"));
    // The checksum covers everything before itself, the tag included, and fills the last 4 bytes
    // of the file.
    const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size() - 4)));
    uint32_t stored = 0;
    // Put together with the lowest byte first, so the check does not depend on the byte order of
    // the machine.
    for (int i = 0; i < 4; ++i)
        stored |= uint32_t(uint8_t(bytes[bytes.size() - 4 + i])) << (8 * i);
    EXPECT_EQ(crc, stored);
    EXPECT_FALSE(std::filesystem::exists(indexFile() + ".tmp"));
}

TEST_F(ModelIndexTest, RebuiltOnlyWhenAModelFileIsAddedRemovedOrTouched)
{
    put("models/a.q3o", mapwriter::writeModelFileKind1({0, 0, 100, 100}));
    // Lies in a subfolder and has its extension in capitals, yet must be found. Its two models and
    // the one in a.q3o make 3; the .txt file is not counted.
    put("models/sub/B.Q3O", mapwriter::writeModelFileKind2({{{10, 10, 20, 20}, 0, 30, 64}, {{200, 200, 300000, 250000}, 5, 1000, 128}}));
    put("models/notes.txt", {1, 2, 3});
    ModelIndex index(os::FileSystem::dataFolder());
    const os::Vector<os::Path> list = folders({"models"});
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    ASSERT_EQ(index.list()->count(), 3u);
    EXPECT_EQ(index.tree()->itemCount(), 3u);
    const std::vector<ModelRecord> built = records(index);
    EXPECT_EQ(text(built[0].file.nameText()), text(device("models/a.q3o").text()));
    // Models are numbered file by file: record 0 belongs to a.q3o, records 1 and 2 to B.Q3O, which
    // is file 1.
    EXPECT_EQ(built[1].fileIndex, 1u);
    EXPECT_EQ(built[2].dataOffset, 128u);
    EXPECT_EQ(built[2].low, 5);
    EXPECT_EQ(built[2].volume, ModelRecord::computeVolume({200, 200, 300000, 250000}, 5, 1000));
    EXPECT_GT(built[2].volume, 0u);
    // A kind 2 file is 16 bytes of header and 32 for each model, here 80.
    EXPECT_EQ(built[1].file.fileSize, 16u + 2 * 32);

    uint64_t inode = indexInode();
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    EXPECT_EQ(indexInode(), inode) << "unchanged files";
    EXPECT_EQ(index.list()->count(), 3u);

    // Touched: a new last-write date.
    ASSERT_EQ(run("touch -d '2020-05-06 07:08:09' " + quote(root.data("models/a.q3o"))), 0);
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    // The date set above is older than the one stored, so it is any difference that counts and not
    // only a newer date.
    EXPECT_NE(indexInode(), inode) << "touched";
    inode = indexInode();
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    EXPECT_EQ(indexInode(), inode);

    // Added.
    put("models/c.q3o", mapwriter::writeModelFileKind1({-50, -50, -10, -10}));
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    EXPECT_NE(indexInode(), inode) << "added";
    EXPECT_EQ(index.list()->count(), 4u);
    inode = indexInode();

    // A new file that is no model file changes nothing.
    put("models/junk.q3o", std::vector<uint8_t>(80, 7));
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    // The file ends in .q3o but does not parse, so it must not count as an added one; otherwise it
    // would set off a rebuild on every call.
    EXPECT_EQ(indexInode(), inode) << "not a model file";

    // Removed.
    std::filesystem::remove(root.data("models/sub/B.Q3O"));
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), list));
    EXPECT_NE(indexInode(), inode) << "removed";
    // Of the four models, the two in the removed file are gone.
    EXPECT_EQ(index.list()->count(), 2u);
}

TEST_F(ModelIndexTest, ModelFilesThatDoNotParseContributeNothing)
{
    const std::vector<ModelEntry> two = {{{1, 2, 3, 4}, 0, 10, 0}, {{5, 6, 7, 8}, 0, 10, 0}};
    std::vector<uint8_t> wrongMagic = mapwriter::writeModelFileKind1({0, 0, 1, 1});
    wrongMagic[0] = 'X';
    std::vector<uint8_t> kind3 = mapwriter::writeModelFileKind1({0, 0, 1, 1});
    // Byte 4, right after the four letters of the magic, holds the kind; only 1 and 2 are
    // accepted.
    kind3[4] = 3;
    std::vector<uint8_t> kind0 = kind3;
    kind0[4] = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t models;
    } cases[] = {
        {"kind 1", mapwriter::writeModelFileKind1({0, 0, 1, 1}), 1},
        {"kind 2", mapwriter::writeModelFileKind2(two), 2},
        {"wrong magic", wrongMagic, 0},
        {"kind 3", kind3, 0},
        {"kind 0", kind0, 0},
        {"size one too large", mapwriter::writeModelFileKind2(two, 1), 0},
        {"size one too small", mapwriter::writeModelFileKind2(two, -1), 0},
        {"count 0", mapwriter::writeModelFileKind2({}), 0},
        {"count past the file", [] {
             std::vector<uint8_t> b = mapwriter::writeModelFileKind2({{{1, 2, 3, 4}, 0, 0, 0}});
             // Byte 12 belongs to the model count. It now promises 200 models where the file has
             // room for one.
             b[12] = 200;
             return b;
         }(), 0},
        {"cut short", std::vector<uint8_t>{'Q', 'T', '3', 'D', 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(std::string("one/") + c.name + ".q3o", c.bytes);
        std::vector<ModelRecord> models;
        // The return value tells whether the file gave any models; a refused file must also leave
        // the vector empty.
        EXPECT_EQ(ModelIndex::parseModelFile(device(std::string("one/") + c.name + ".q3o"), models), c.models > 0);
        EXPECT_EQ(models.size(), c.models);
    }
    ModelIndex index(os::FileSystem::dataFolder());
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"one"})));
    // One model from the kind 1 file and two from the kind 2 file; the refused files do not appear
    // in the file table either.
    EXPECT_EQ(index.list()->count(), 3u);
    ASSERT_TRUE(index.list()->loadFileTable());
    EXPECT_EQ(index.list()->files().size(), 2u);
}

TEST_F(ModelIndexTest, CoordinatesAreBroughtIntoRangeAndTheTreeFindsTheModels)
{
    put("m/far.q3o", mapwriter::writeModelFileKind1({0x40000001, -0x40000001, 0x40000000, 5}));
    ModelIndex index(os::FileSystem::dataFolder());
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"m"})));
    const std::vector<ModelRecord> built = records(index);
    ASSERT_EQ(built.size(), 1u);
    // Values beyond 0x40000000 in either direction wrap around by 0x80000000: 0x40000001 becomes
    // -0x3FFFFFFF, which is 0xC0000001, and -0x40000001 becomes 0x3FFFFFFF. The two limits
    // themselves stay as they are.
    EXPECT_EQ(uint32_t(built[0].minX), 0xC0000001u);
    EXPECT_EQ(uint32_t(built[0].minY), 0x3FFFFFFFu);
    EXPECT_EQ(built[0].maxX, 0x40000000);
    EXPECT_EQ(ModelIndex::normalizeCoordinate(-0x40000000), -0x40000000);

    // A reopened index loads the tree over the stored rectangles.
    ModelIndex reopened(os::FileSystem::dataFolder());
    // The constructor alone opens an index that already exists; build is not called here.
    ASSERT_TRUE(reopened.isOpen());
    EXPECT_EQ(reopened.tree()->itemCount(), 1u);
}

TEST_F(ModelIndexTest, TwoFoldersWithTheSameModelsGiveTwoFileEntries)
{
    const std::vector<uint8_t> file = mapwriter::writeModelFileKind2({{{1, 1, 9, 9}, 0, 3, 0}, {{20, 20, 29, 29}, 0, 3, 0}});
    put("first/same.q3o", file);
    put("second/same.q3o", file);
    ModelIndex index(os::FileSystem::dataFolder());
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"first", "second"})));
    ASSERT_TRUE(index.list()->loadFileTable());
    // Files are told apart by their path, not by their content.
    ASSERT_EQ(index.list()->files().size(), 2u);
    const std::vector<ModelRecord> built = records(index);
    ASSERT_EQ(built.size(), 4u);
    // Folders are taken in the order given, so records 0 and 1 come from "first" and 2 and 3 from
    // "second".
    EXPECT_EQ(built[0].fileIndex, 0u);
    EXPECT_EQ(built[2].fileIndex, 1u);
    EXPECT_EQ(built[0].rect(), built[2].rect());
    EXPECT_EQ(text(built[3].file.nameText()), text(device("second/same.q3o").text()));
}

TEST_F(ModelIndexTest, DamagedIndexIsRebuilt)
{
    put("m/a.q3o", mapwriter::writeModelFileKind1({0, 0, 10, 10}));
    ModelIndex index(os::FileSystem::dataFolder());
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"m"})));
    index.close();
    const std::string good = TempDeviceRoot::readFile(indexFile());
    std::string badCrc = good;
    // Byte 12 lies behind the tag, and the length does not change, so only the checksum can reveal
    // this damage.
    badCrc[12] ^= 1;
    for (const std::string& damaged : {good.substr(0, good.size() - 3), badCrc, good.substr(0, 10), std::string()}) {
        std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << damaged;
        // Opening must refuse each damaged file. The build after it has to write a new index
        // although no model file has changed.
        EXPECT_FALSE(index.open(os::FileSystem::dataFolder()));
        ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"m"})));
        EXPECT_EQ(index.list()->count(), 1u);
        EXPECT_EQ(TempDeviceRoot::readFile(indexFile()).size(), good.size());
    }
}

TEST_F(ModelIndexTest, LongPathsAreLeftOutAndLinkLoopsAreSearchedOnce)
{
    std::string deep = "m";
    // Each round adds 27 characters, until the device path is at least 270 long.
    while (utf8(device(deep).text()).size() < 270)
        deep += "/abcdefghijklmnopqrstuvwxyz";
    put(deep + "/long.q3o", mapwriter::writeModelFileKind1({0, 0, 1, 1}));
    put("m/short.q3o", mapwriter::writeModelFileKind1({0, 0, 2, 2}));
    // The link points to the folder above the one it lies in, which is "m" itself. A search that
    // followed it again and again would never end, or would count short.q3o more than once.
    std::filesystem::create_directory_symlink("..", root.data("m/abcdefghijklmnopqrstuvwxyz/up"));
    ModelIndex index(os::FileSystem::dataFolder());
    ASSERT_TRUE(index.build(os::FileSystem::dataFolder(), folders({"m"})));
    EXPECT_EQ(index.list()->count(), 1u);
    // A file that is left out is reported rather than dropped silently, and the build still
    // succeeds; a single entry also shows that the link did not lead to it twice.
    ASSERT_EQ(index.skippedFiles().size(), 1u);
    EXPECT_NE(utf8(index.skippedFiles()[0]).find("long.q3o"), std::string::npos);
}

}  // namespace model_index_test
