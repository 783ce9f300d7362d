/*
 * Checks the device file system layer against real files in a temporary directory. A test sets up
 * native files through the fixture's root, calls the os classes with backslash device paths, and
 * then looks at the result natively, so the layer's answers are not checked only against
 * themselves. Look-ups ignore case while native names keep theirs, which is why many paths are
 * spelled differently on the two sides. The later tests plant symbolic links where files are
 * written and compare bytes and modes before and after. One test needs a process with no
 * remembered state and runs in a child.
 */
#include "TempDeviceRoot.h"

#include "os/formats/SettingsFile.h"
#include "os/formats/ZipArchive.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/DeviceRoot.h"
#include "os/io/DirectoryIterator.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/io/OutputStream.h"
#include "os/io/Path.h"
#include "os/io/RecursiveFileSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    // A path inside the data folder.
    static os::Path data(const char* relative)
    {
        // Only the spelling is taken from the argument: nothing is looked up here, so missing or
        // oddly cased names can be passed on purpose.
        return os::Path(os::FileSystem::dataFolder(), wide(relative));
    }
    // What a listing gives, as paths relative to the data folder, with "/" after folders.
    static std::vector<std::string> drain(os::FileIterator& listing)
    {
        std::vector<std::string> entries;
        // An invalid path marks the end of a listing. isDirectory() speaks of the entry that
        // next() returned last, so it has to be asked before the loop steps on.
        for (os::Path entry = listing.next(); entry.isValid(); entry = listing.next()) {
            std::string name = utf8(entry.relativeTo(os::FileSystem::dataFolder()).text());
            entries.push_back(listing.isDirectory() ? name + "/" : name);
        }
        return entries;
    }

    // gtest constructs a new fixture for each test, so every test starts with its own root and
    // nothing carries over from the one before.
    TempDeviceRoot root;
};

using Entries = std::vector<std::string>;

// A settings registry with no settings: the store then only copies and replaces files.
class NoSettings : public os::SettingsEntryList {
public:
    os::SettingsEntry* find(const os::String&) override { return nullptr; }
    uint32_t entryCount() const override { return 0; }
    os::SettingsEntry* entryAt(uint32_t) const override { return nullptr; }
    void remove(os::SettingsEntry*) override {}
    int32_t batchDepth() const override { return 0; }
};

// Contents and mode as one value, so that a single comparison shows whether a file was touched.
// The mode holds the file type bits as well as the permissions.
struct NativeFile {
    std::string bytes;
    mode_t mode;
    bool operator==(const NativeFile& other) const { return bytes == other.bytes && mode == other.mode; }
};

NativeFile nativeFile(const std::string& path)
{
    // lstat describes the path itself and not what a link leads to, so a regular file replaced by
    // a link would compare as different even with equal bytes.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {TempDeviceRoot::readFile(path), info.st_mode};
}

}

TEST_F(FileSystemTest, AttributesComeFromTheNativeFile)
{
    root.writeFile(root.data("maps/europe.img"), "12345");
    root.writeFile(root.data("locked.txt"));
    ::chmod(root.data("locked.txt").c_str(), 0444);

    EXPECT_TRUE(os::FileSystem::exists(data("MAPS")));
    EXPECT_TRUE(os::FileSystem::isDirectory(data("maps")));
    EXPECT_FALSE(os::FileSystem::isFile(data("maps")));
    // Folder and file are both spelled in another case than on disk, so each step of the path has
    // to be matched without regard to case.
    EXPECT_TRUE(os::FileSystem::isFile(data("Maps\\Europe.img")));
    EXPECT_FALSE(os::FileSystem::isDirectory(data("maps\\europe.img")));
    EXPECT_EQ(os::FileSystem::fileSize(data("maps\\europe.img")), 5u);
    EXPECT_TRUE(os::FileSystem::isReadOnly(data("locked.txt")));
    EXPECT_FALSE(os::FileSystem::isWritable(data("locked.txt")));
    EXPECT_TRUE(os::FileSystem::isWritable(data("maps\\europe.img")));

    // A missing path gives the neutral answers.
    os::Path missing = data("maps\\missing.img");
    EXPECT_FALSE(os::FileSystem::exists(missing));
    EXPECT_FALSE(os::FileSystem::isFile(missing));
    EXPECT_FALSE(os::FileSystem::isDirectory(missing));
    EXPECT_FALSE(os::FileSystem::isReadOnly(missing));
    // Writable means no more than not read-only, so a missing path counts as writable. The answer
    // cannot stand in for an existence check.
    EXPECT_TRUE(os::FileSystem::isWritable(missing));
    EXPECT_EQ(os::FileSystem::fileSize(missing), os::FileSystem::fileSizeError);
    EXPECT_FALSE(os::FileSystem::lastWriteTime(missing).isValid());
    EXPECT_FALSE(os::FileSystem::exists(os::Path()));
    // A path that climbs above the device root finds nothing, whatever the host has at that place.
    EXPECT_FALSE(os::FileSystem::exists(os::Path(u"\\..\\etc")));
}

TEST_F(FileSystemTest, FileSizeIsSixtyFourBits)
{
    std::string native = root.data("big.bin");
    root.writeFile(native, "");
    // The size is 5368709123 bytes. Cut to 32 bits it would read as 1073741827, so a narrowed
    // result cannot pass by chance.
    constexpr uint64_t size = 5ull * 1024 * 1024 * 1024 + 3;
    // truncate lengthens the file without writing its bytes, which keeps the test quick and, where
    // the file system supports holes, nearly free of disk use.
    ASSERT_EQ(::truncate(native.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(os::FileSystem::fileSize(data("big.bin")), size);
}

TEST_F(FileSystemTest, LastWriteTimeIsUtcWithMilliseconds)
{
    std::string native = root.data("stamp.txt");
    root.writeFile(native);
    // The first element is the access time, left as it is by UTIME_OMIT, and the second is the
    // modification time. Its 250000000 nanoseconds must come back as 250 milliseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 250000000}}; // 2011-03-13 07:06:40.250
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, 0), 0);
    os::DateTime time = os::FileSystem::lastWriteTime(data("stamp.txt"));
    EXPECT_TRUE(time.isUtc);
    EXPECT_EQ(time.year, 2011);
    EXPECT_EQ(time.month, 3);
    EXPECT_EQ(time.day, 13);
    EXPECT_EQ(time.hour, 7);
    EXPECT_EQ(time.minute, 6);
    EXPECT_EQ(time.second, 40);
    EXPECT_EQ(time.milliseconds, 250);
}

// The listing's own sizes and times are those the path look-ups give: a link's those of
// its target, a folder's its own; past the end, the neutral answers.
TEST_F(FileSystemTest, ListingGivesTheSizesAndTimesOfItsEntries)
{
    root.writeFile(root.data("dir/real.txt"), "1234567");
    root.writeFile(root.data("dir/empty.gpx"), "");
    fs::create_directory(root.data("dir/sub"));
    fs::create_symlink(root.data("dir/real.txt"), root.data("dir/alias.txt"));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 250000000}};
    // The old stamp on the target tells it apart from the link made just now: if the listing
    // reported the link's own time, alias.txt would differ from the path look-up.
    ASSERT_EQ(::utimensat(AT_FDCWD, root.data("dir/real.txt").c_str(), times, 0), 0);

    os::RefPtr<os::DirectoryIterator> listing = os::DirectoryIterator::list(data("dir\\*"), false);
    ASSERT_TRUE(listing);
    int entries = 0;
    for (os::Path entry = listing->next(); entry.isValid(); entry = listing->next(), ++entries) {
        SCOPED_TRACE(utf8(entry.text()));
        EXPECT_EQ(listing->size(), os::FileSystem::fileSize(entry));
        const os::DateTime listed = listing->lastWriteTime(), looked = os::FileSystem::lastWriteTime(entry);
        EXPECT_TRUE(listed.isValid());
        // fieldsToTimeT() gives whole seconds, so the milliseconds need their own comparison.
        EXPECT_EQ(listed.fieldsToTimeT(), looked.fieldsToTimeT());
        EXPECT_EQ(listed.milliseconds, looked.milliseconds);
    }
    // The four are real.txt, empty.gpx, sub and alias.txt. Without this count an empty listing
    // would pass, as the loop body would not run at all.
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(listing->size(), os::FileSystem::fileSizeError);
    EXPECT_FALSE(listing->lastWriteTime().isValid());
}

TEST_F(FileSystemTest, CreateDirectory)
{
    EXPECT_FALSE(os::FileSystem::createDirectory(os::Path(), false));
    // A folder that exists already is a failure, even when missing parents may be made. Callers
    // cannot read false as "the folder is not there".
    EXPECT_FALSE(os::FileSystem::createDirectory(os::FileSystem::dataFolder(), true));
    EXPECT_FALSE(os::FileSystem::createDirectory(os::Path(os::FileSystem::dataFolderBare()), true));

    // With false as second argument only the last folder may be missing. Here a and a\b are
    // missing too, and the call must not leave a part of the chain behind.
    EXPECT_FALSE(os::FileSystem::createDirectory(data("a\\b\\c"), false));
    EXPECT_FALSE(fs::exists(root.data("a")));
    EXPECT_TRUE(os::FileSystem::createDirectory(data("a\\b\\c"), true));
    EXPECT_TRUE(fs::is_directory(root.data("a/b/c")));
    EXPECT_FALSE(os::FileSystem::createDirectory(data("A\\B"), false));
    EXPECT_FALSE(os::FileSystem::createDirectory(data("a\\b\\c"), true));
    // A missing folder keeps its case; existing ones are found regardless of case.
    EXPECT_TRUE(os::FileSystem::createDirectory(data("A\\B\\New"), false));
    EXPECT_TRUE(fs::is_directory(root.data("a/b/New")));
}

TEST_F(FileSystemTest, RemoveFilesAndFolders)
{
    root.writeFile(root.data("tree/one.txt"));
    root.writeFile(root.data("tree/sub/two.txt"));
    // A hidden file matters to the recursive removal: if the walk passed over it, its folder would
    // not be empty and could not be removed.
    root.writeFile(root.data("tree/sub/.hidden"));
    root.writeFile(root.data("keep/kept.txt"));
    fs::create_directory_symlink(root.data("keep"), root.data("tree/sub/link"));

    EXPECT_FALSE(os::FileSystem::remove(data("nothing"), true));
    // Without the recursive flag a folder with contents is refused, and the next check shows that
    // nothing in it was removed before the refusal.
    EXPECT_FALSE(os::FileSystem::remove(data("tree"), false));
    EXPECT_TRUE(fs::exists(root.data("tree/one.txt")));

    EXPECT_TRUE(os::FileSystem::remove(data("TREE\\ONE.txt"), false));
    EXPECT_FALSE(fs::exists(root.data("tree/one.txt")));

    EXPECT_TRUE(os::FileSystem::remove(data("tree"), true));
    EXPECT_FALSE(fs::exists(root.data("tree")));
    // The link was removed, not followed.
    EXPECT_TRUE(fs::exists(root.data("keep/kept.txt")));

    // An empty folder needs no recursive flag.
    root.makeFolder(root.data("empty"));
    EXPECT_TRUE(os::FileSystem::remove(data("empty"), false));
    EXPECT_FALSE(fs::exists(root.data("empty")));
}

TEST_F(FileSystemTest, MoveRenamesAndReplacesFiles)
{
    root.writeFile(root.data("a.txt"), "a");
    root.writeFile(root.data("b.txt"), "b");
    root.makeFolder(root.data("folder"));

    EXPECT_TRUE(os::FileSystem::move(data("a.txt"), data("folder\\moved.txt")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("folder/moved.txt")), "a");
    EXPECT_FALSE(fs::exists(root.data("a.txt")));

    // The target exists under another case. It has to be found and replaced, and not joined by a
    // second file B.TXT, so b.txt now holds "a".
    EXPECT_TRUE(os::FileSystem::move(data("folder\\moved.txt"), data("B.TXT")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("b.txt")), "a");

    // Only the case changes: the file takes the new spelling.
    EXPECT_TRUE(os::FileSystem::move(data("b.txt"), data("Final.TXT")));
    // Source and target both match the one file Final.TXT. Treating the target as an existing file
    // to clear away first would destroy the source, so this has to end as a plain rename.
    EXPECT_TRUE(os::FileSystem::move(data("final.txt"), data("FINAL.txt")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("FINAL.txt")), "a");
    EXPECT_FALSE(fs::exists(root.data("Final.TXT")));

    EXPECT_FALSE(os::FileSystem::move(data("missing.txt"), data("x.txt")));
    // The target's folder has to exist, as a move makes no folders. The source is there, so the
    // folder is the only reason for the failure.
    EXPECT_FALSE(os::FileSystem::move(data("FINAL.txt"), data("nowhere\\x.txt")));
}

TEST_F(FileSystemTest, CopyNeverOverwrites)
{
    std::string big(200 * 1024, '\0');
    // The term i * 7 alone repeats every 256 bytes; i / 251 shifts it as it goes. Byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 in a char. Blocks copied twice or in the wrong order
    // therefore show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    root.writeFile(root.data("big.bin"), big);
    root.writeFile(root.data("other.bin"), "other");

    EXPECT_TRUE(os::FileSystem::copy(data("BIG.bin"), data("copy.bin")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("copy.bin")), big);

    // OTHER.BIN names the existing other.bin, so the refusal to overwrite holds across case as
    // well.
    EXPECT_FALSE(os::FileSystem::copy(data("big.bin"), data("OTHER.BIN")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("other.bin")), "other");

    EXPECT_FALSE(os::FileSystem::copy(data("missing.bin"), data("x.bin")));
    EXPECT_FALSE(fs::exists(root.data("x.bin")));
    root.makeFolder(root.data("folder"));
    // A folder is no source for a file copy, and the failed call must not leave an empty target
    // behind.
    EXPECT_FALSE(os::FileSystem::copy(data("folder"), data("x.bin")));
    EXPECT_FALSE(fs::exists(root.data("x.bin")));
}

namespace {

// Fills a block with one byte of its own and reads no file, so a block can be cached even for a
// path that does not exist.
class FillLoader : public os::FileBlockCache::Loader {
public:
    bool load(os::FileBlockCache::Block& block) override
    {
        block.data()[0] = 1;
        block.setValidBytes(1);
        return true;
    }
};

bool isCached(os::FileBlockCache& cache, const os::Path& path)
{
    // findBlock takes no loader, so asking does not itself fill the cache. The unpin below gives
    // back the hold on a block that was found.
    os::FileBlockCache::Block* block = cache.findBlock(cache.fileId(path.text()), 0);
    bool cached = block != nullptr;
    cache.unpin(block);
    return cached;
}

void cache(os::FileBlockCache& cache, const os::Path& path)
{
    FillLoader loader;
    // Block 0 stands for the whole file in these tests. It is unpinned at once, so the test keeps
    // no hold on it when the file system drops the file's blocks.
    os::FileBlockCache::Block* block = cache.loadBlock(cache.fileId(path.text()), 0, loader);
    ASSERT_NE(block, nullptr);
    cache.unpin(block);
}

}

TEST_F(FileSystemTest, ChangesDropTheCachedBlocksOfTheFilesInvolved)
{
    // The reference is held for the whole test and given back by dropReference() at the end. It
    // must stay in place while the helpers use the cache.
    os::FileBlockCache* blocks = os::FileBlockCache::addReference();
    root.writeFile(root.data("source.txt"));
    root.writeFile(root.data("target.txt"));
    os::Path source = data("source.txt");
    os::Path target = data("target.txt");
    os::Path copied = data("copied.txt");
    // copied.txt does not exist yet but gets a block all the same: the copy that creates it later
    // has to drop what was cached for that name.
    for (const os::Path& path : {source, target, copied})
        cache(*blocks, path);

    // A move changes what both names stand for: the source is gone and the target has other
    // contents, so the blocks of both have to go.
    EXPECT_TRUE(os::FileSystem::move(source, target));
    EXPECT_FALSE(isCached(*blocks, source));
    EXPECT_FALSE(isCached(*blocks, target));

    EXPECT_TRUE(os::FileSystem::copy(target, copied));
    EXPECT_FALSE(isCached(*blocks, copied));

    // Each step before removed the block, so it is cached again; otherwise the next check would
    // pass without the call having done anything.
    cache(*blocks, copied);
    EXPECT_TRUE(os::FileSystem::createEmptyFile(copied, false));
    EXPECT_FALSE(isCached(*blocks, copied));

    cache(*blocks, copied);
    EXPECT_TRUE(os::FileSystem::remove(copied, false));
    EXPECT_FALSE(isCached(*blocks, copied));
    blocks->dropReference();
}

TEST_F(FileSystemTest, CreateEmptyFileTruncatesAndMakesParents)
{
    root.writeFile(root.data("full.txt"), "contents");
    EXPECT_TRUE(os::FileSystem::createEmptyFile(data("FULL.txt"), false));
    EXPECT_EQ(fs::file_size(root.data("full.txt")), 0u);

    // The parents x and x\y are missing, so the same call fails with false and succeeds with true.
    EXPECT_FALSE(os::FileSystem::createEmptyFile(data("x\\y\\z.txt"), false));
    EXPECT_TRUE(os::FileSystem::createEmptyFile(data("x\\y\\z.txt"), true));
    EXPECT_TRUE(fs::is_regular_file(root.data("x/y/z.txt")));
}

TEST_F(FileSystemTest, UniqueNameTakesTheFirstFreeNumber)
{
    root.writeFile(root.data("logs/track0"));
    // A folder in another case takes the number 1 just as a file would.
    root.makeFolder(root.data("logs/TRACK1"));
    root.writeFile(root.data("logs/track3"));

    // Numbers are tried from 0: track0 is a file, TRACK1 a folder, track2 is free. The call also
    // creates the empty file, which reserves the name, so the second call below passes over 2 and
    // 3 and gives track4.
    os::Path name = os::FileSystem::uniqueName(data("logs"), u"track");
    EXPECT_EQ(name, data("logs\\track2"));
    EXPECT_TRUE(fs::is_regular_file(root.data("logs/track2")));
    EXPECT_EQ(fs::file_size(root.data("logs/track2")), 0u);
    EXPECT_EQ(os::FileSystem::uniqueName(data("logs"), u"track"), data("logs\\track4"));

    // An invalid path is the failure result, both for a missing folder and for a file given in
    // place of a folder.
    EXPECT_FALSE(os::FileSystem::uniqueName(data("missing"), u"track").isValid());
    EXPECT_FALSE(os::FileSystem::uniqueName(data("logs\\track0"), u"track").isValid());
}

TEST_F(FileSystemTest, CopyDirectory)
{
    root.writeFile(root.data("src/a.txt"), "a");
    root.writeFile(root.data("src/sub/b.txt"), "b");
    root.writeFile(root.data("src/sub/deeper/c.txt"), "c");
    root.makeFolder(root.data("flat"));
    root.makeFolder(root.data("deep"));

    // Without recursion the files directly in src are copied and its subfolders are left out, so
    // flat gets a.txt but no sub.
    EXPECT_TRUE(os::FileSystem::copyDirectory(data("src"), data("flat"), false));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("flat/a.txt")), "a");
    EXPECT_FALSE(fs::exists(root.data("flat/sub")));

    EXPECT_TRUE(os::FileSystem::copyDirectory(data("src"), data("deep"), true));
    EXPECT_EQ(TempDeviceRoot::readFile(root.data("deep/sub/deeper/c.txt")), "c");

    // A file that exists in the target, or a target subfolder that exists, ends it.
    EXPECT_FALSE(os::FileSystem::copyDirectory(data("src"), data("flat"), false));
    EXPECT_FALSE(os::FileSystem::copyDirectory(data("src"), data("deep"), true));
    // The target folder has to exist beforehand, as flat and deep do above; it is not made on the
    // way.
    EXPECT_FALSE(os::FileSystem::copyDirectory(data("src"), data("missing"), true));
    EXPECT_FALSE(os::FileSystem::copyDirectory(data("src\\a.txt"), data("deep"), true));
}

TEST_F(FileSystemTest, ListingIsReadAtOnceInNameOrder)
{
    root.writeFile(root.data("maps/b.IMG"));
    root.writeFile(root.data("maps/A.img"));
    root.writeFile(root.data("maps/c.gpx"));
    root.makeFolder(root.data("maps/D.img"));
    root.makeFolder(root.data("maps/europe"));
    root.makeFolder(root.data("maps/empty"));

    os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(data("MAPS"), u"*.img", false);
    ASSERT_TRUE(listing);
    // Entries made after the listing do not show.
    root.writeFile(root.data("maps/late.img"));
    EXPECT_FALSE(listing->atEnd());
    // The folder part keeps the caller's spelling MAPS, while entry names are those on disk. Order
    // ignores case: by byte value D.img would come before b.IMG. A folder whose name matches the
    // pattern is listed too.
    EXPECT_EQ(drain(*listing), (Entries{"MAPS\\A.img", "MAPS\\b.IMG", "MAPS\\D.img/"}));
    EXPECT_FALSE(listing->next().isValid());

    // With true only folders are listed, so A.img, b.IMG, c.gpx and late.img are left out although
    // the pattern matches everything.
    listing = os::FileSystem::listDirectory(data("maps"), u"*", true);
    EXPECT_EQ(drain(*listing), (Entries{"maps\\D.img/", "maps\\empty/", "maps\\europe/"}));

    listing = os::FileSystem::listDirectory(data("maps\\empty"), u"*", false);
    EXPECT_FALSE(listing->next().isValid());
    listing = os::FileSystem::listDirectory(data("missing"), u"*", false);
    EXPECT_FALSE(listing->next().isValid());
}

TEST_F(FileSystemTest, ListingLeavesOutLinksThatLeaveTheRoot)
{
    TempDeviceRoot outside;
    // A second temporary root exists now, so the device layer is pointed at the fixture's root
    // explicitly before any data() path is used.
    os::setDeviceRoot(root.root());
    root.writeFile(root.data("dir/real.txt"));
    // A link that leads out of the root is not listed at all, while the one that stays inside is
    // listed under its own name.
    fs::create_symlink(outside.root(), root.data("dir/escape"));
    fs::create_symlink(root.data("dir/real.txt"), root.data("dir/alias.txt"));

    os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(data("dir"), u"*", false);
    EXPECT_EQ(drain(*listing), (Entries{"dir\\alias.txt", "dir\\real.txt"}));
}

TEST_F(FileSystemTest, MatchesAndCounts)
{
    root.writeFile(root.data("v/one.spx"));
    root.writeFile(root.data("v/two.SPX"));
    root.makeFolder(root.data("v/three.spx"));
    root.makeFolder(root.data("v/other"));

    EXPECT_TRUE(os::FileSystem::hasMatch(data("v\\*.spx")));
    EXPECT_FALSE(os::FileSystem::hasMatch(data("v\\*.ogg")));
    // three.spx matches the pattern but is a folder, so it counts below and not here. Together the
    // two calls account for all three matches.
    EXPECT_EQ(os::FileSystem::countFiles(data("v\\*.spx")), 2u);
    EXPECT_EQ(os::FileSystem::countDirectories(data("v\\*.spx")), 1u);
    EXPECT_EQ(os::FileSystem::countDirectories(data("v\\*")), 2u);
    EXPECT_EQ(os::FileSystem::countFiles(data("nothing\\*")), 0u);
}

TEST_F(FileSystemTest, RecursiveSearchGoesDepthFirst)
{
    for (const char* file : {"top/b.txt", "top/a.txt", "top/skip.dat", "top/one/c.txt", "top/one/deep/d.txt",
                             "top/one/deep/e.dat", "top/two/f.txt", "top/empty.txt/g.txt"})
        root.writeFile(root.data(file));

    os::RefPtr<os::FileIterator> search = os::RecursiveFileSearch::create(data("top"), u"*.TXT");
    ASSERT_TRUE(search);
    // In each folder the matching files come first, in name order, and then its subfolders in name
    // order. The folder empty.txt matches the pattern but is not returned itself; the search only
    // goes into it and finds g.txt.
    EXPECT_EQ(drain(*search), (Entries{"top\\a.txt", "top\\b.txt", "top\\empty.txt\\g.txt", "top\\one\\c.txt",
                                       "top\\one\\deep\\d.txt", "top\\two\\f.txt"}));
    EXPECT_FALSE(search->next().isValid());
    // Asking again after the end must keep giving an invalid path and not start over.
    EXPECT_FALSE(search->next().isValid());

    search = os::RecursiveFileSearch::create(data("missing"), u"*");
    // A missing start folder still gives a search object, one that ends at once, so callers need
    // no separate null case for it.
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->next().isValid());
}

TEST_F(FileSystemTest, FreeSpaceFallsBackToTheRootsFileSystem)
{
    uint64_t bytes = 0;
    EXPECT_TRUE(os::freeStorageSpace(data("x"), bytes));
    EXPECT_GT(bytes, 0u);
    os::setDeviceRoot(std::string());
    EXPECT_FALSE(os::freeStorageSpace(data("x"), bytes));
}

// Run in a fresh process, where no application id is known yet.
TEST(FileSystemProbeTest, ApplicationIdIsTheFirstWhoseDataFolderTakesAFile)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The "threadsafe" style runs the test program anew for the child, so an id remembered by
    // earlier tests is not inherited. Results are gathered in ok and passed on as the exit code,
    // since a failed check in the child would not be counted in the parent. Only the folder of
    // candidate 1 is made, so candidate 0 has to be passed over. The empty result before that must
    // not be remembered, and the probe's dummy.txt must be gone afterwards. The empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/kestrun-probe-XXXXXX";
            std::string base = ::mkdtemp(pattern);
            std::string second = base + "/Applications/Data/" +
                                 utf8(os::FileSystem::builtInApplicationId(1)) +
                                 "/Data/IsolatedStore";
            bool ok = os::setDeviceRoot(base);
            // No data folder yet: no id, and nothing is remembered.
            ok = ok && os::FileSystem::applicationId().isEmpty();
            fs::create_directories(second);
            ok = ok && os::FileSystem::applicationId() == os::FileSystem::builtInApplicationId(1);
            ok = ok && !fs::exists(second + "/dummy.txt");
            ok = ok && os::FileSystem::dataFolder().isInside(os::Path(u"\\Applications\\Data"));
            fs::remove_all(base);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FileSystemTest, ReplacingAFileNeverFollowsALinkInTheScratchFilesPlace)
{
    TempDeviceRoot outside;
    os::setDeviceRoot(root.root());
    root.writeFile(root.data("other.dat"), "bytes of another file");
    ::chmod(root.data("other.dat").c_str(), 0644);
    outside.writeFile(outside.native("secret"), "outside the root");
    ::chmod(outside.native("secret").c_str(), 0644);
    root.writeFile(root.data("work/settings.001.ini"), "Skin = Day\r\n");
    root.makeFolder(root.data("out"));
    std::string archive = root.data("work/one.zip");
    // The zip tool may not be installed, so the archive is made only where the shell finds the
    // command.
    bool haveZip = std::system("command -v zip >/dev/null 2>&1") == 0;
    if (haveZip) {
        root.writeFile(root.data("work/entry.txt"), "from the archive\n");
        std::string command = "cd '" + root.data("work") + "' && zip -q one.zip entry.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // One way of replacing a file: write does the whole replacement, and expected is what the
    // target must hold afterwards, whichever link was planted.
    struct Writer {
        const char* what;
        const char* target;  // below the data folder
        std::function<void(const os::Path& target)> write;
        std::string expected;
    };
    const Writer writers[] = {
        {"file system replacement", "out/plain.dat",
         [](const os::Path& target) {
             os::Path temporary = os::FileSystem::temporaryFor(target);
             // The order matters: the scratch file is created and written, then closed and its
             // stream destroyed, and only then put in the target's place, so that the complete
             // contents are what gets moved.
             std::unique_ptr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary));
             os::writeAll(*stream, "new contents", 12);
             stream->close();
             stream.reset();
             os::FileSystem::replaceWithTemporary(temporary, target);
         },
         "new contents"},
        {"guarded data file", "out/route.dat",
         [](const os::Path& target) {
             // The target takes its new contents at commit(). The writer adds a tag in front and a
             // checksum behind, which is why four bytes of body give twelve in the expected
             // string.
             os::CrcFileWriter writer(target);
             os::writeAll(writer.stream(), "body", 4);
             writer.commit();
         },
         // Tag, body and the CRC-32 of both (zlib's), lowest byte first.
         "CRC2body\x73\xa5\xbb\xde"},
        {"settings backup", "work/settings.001.bck",
         [](const os::Path&) {
             // The registry is declared before the store that uses it, so it is destroyed after
             // it. The number 1 selects settings.001.ini, whose bytes the backup must repeat.
             NoSettings registry;
             std::unique_ptr<os::SettingsFile> store(os::SettingsFile::open(data("work"), 1, registry));
             EXPECT_TRUE(store->saveBackup());
         },
         "Skin = Day\r\n"},
        {"zip extraction", "out/entry.txt",
         [&](const os::Path& target) {
             if (!haveZip)
                 GTEST_SKIP() << "zip is needed";
             // The archive reads from this stream, so the stream is declared first and outlives
             // it.
             os::FileInputStream stream(data("work\\one.zip").text());
             os::ZipArchive zip(stream);
             EXPECT_TRUE(zip.extract(target, nullptr, nullptr));
         },
         "from the archive\n"},
    };
    struct Link {
        const char* what;
        std::string to;
    };
    // The last link leads to a name that does not exist. Opening it for writing would create a
    // file there, a case the other two cannot show.
    const Link links[] = {
        {"another file of the root", root.data("other.dat")},
        {"a file outside the root", outside.native("secret")},
        {"nowhere", root.data("missing")},
    };
    // Taken once before any writing. As all rounds compare with these same values, a change made
    // in one round cannot become the accepted state of the next.
    const NativeFile other = nativeFile(root.data("other.dat"));
    const NativeFile secret = nativeFile(outside.native("secret"));
    for (const Writer& writer : writers) {
        for (const Link& link : links) {
            SCOPED_TRACE(std::string(writer.what) + ", link to " + link.what);
            std::string target = root.data(writer.target);
            // Clears the result of the round before, so the checks below can only be met by a file
            // written in this round. The scratch name must be free as well, or create_symlink
            // would throw.
            fs::remove(target);
            fs::create_symlink(link.to, target + ".tmp");

            os::String device;
            os::fromUtf8(device, writer.target);
            writer.write(os::Path::fromSlashes(device));

            EXPECT_EQ(nativeFile(root.data("other.dat")), other);
            EXPECT_EQ(nativeFile(outside.native("secret")), secret);
            // symlink_status looks at the link itself. Plain fs::exists on the path would follow
            // it and report a leftover link to nowhere as absent.
            EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
            // Had the planted link itself been moved into place, the target would be a link here,
            // even if its contents read correctly.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(TempDeviceRoot::readFile(target), writer.expected);
        }
    }
}

TEST_F(FileSystemTest, WritingNeverFollowsALinkInTheFilesPlace)
{
    root.writeFile(root.data("other.dat"), "bytes of another file");
    ::chmod(root.data("other.dat").c_str(), 0644);
    fs::create_symlink(root.data("other.dat"), root.data("alias.dat"));
    const NativeFile before = nativeFile(root.data("other.dat"));

    // The flag makes no difference: both ways of opening must refuse a link, even one that stays
    // inside the root.
    EXPECT_THROW(os::FileOutputStream(data("alias.dat").text(), true), os::IOException);
    EXPECT_THROW(os::FileOutputStream(data("alias.dat").text(), false), os::IOException);
    EXPECT_FALSE(os::FileSystem::createEmptyFile(data("alias.dat"), false));
    EXPECT_EQ(nativeFile(root.data("other.dat")), before);
    // Reading through a link inside the root still works.
    os::FileInputStream in(data("alias.dat").text());
    // The size is that of other.dat, the link's target, and not the length of the link.
    EXPECT_EQ(in.size(), before.bytes.size());
}

TEST_F(FileSystemTest, ScratchFileStartsEmptyWithItsOwnPermissions)
{
    // The leftover is longer than "new" and has wider permissions. Writing over it would leave old
    // bytes at the end, and merely truncating it would keep mode 0666.
    root.writeFile(root.data("s.ini.tmp"), "stale and longer than the new contents");
    ::chmod(root.data("s.ini.tmp").c_str(), 0666);
    os::Path temporary = os::FileSystem::temporaryFor(data("s.ini"));
    std::unique_ptr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary, 0600));
    os::writeAll(*stream, "new", 3);
    stream->close();
    EXPECT_EQ(nativeFile(root.data("s.ini.tmp")), (NativeFile{"new", S_IFREG | 0600}));
    // The mode goes along with the file, so permissions chosen when the scratch file is created
    // are those the final file gets.
    os::FileSystem::replaceWithTemporary(temporary, data("s.ini"));
    EXPECT_EQ(nativeFile(root.data("s.ini")), (NativeFile{"new", S_IFREG | 0600}));
    EXPECT_FALSE(fs::exists(root.data("s.ini.tmp")));

    // A folder in the scratch file's place is left alone and fails the creation.
    root.makeFolder(root.data("d.tmp/inner"));
    // createTemporary hands over ownership of the stream. The delete frees it should the call
    // return, so that a failing test does not leak.
    EXPECT_THROW(delete os::FileSystem::createTemporary(data("d.tmp")), os::IOException);
    EXPECT_TRUE(fs::is_directory(root.data("d.tmp/inner")));
}
