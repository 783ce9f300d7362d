// The folder listing on real temporary trees, checked against Python's case-less sort and
// the attributes stat(1) reports.

#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "skin/images/ImageCache.h"
#include "ui/files/FileBrowser.h"
#include "ui/files/FolderListModel.h"
#include "ui/settings/Settings.h"

#include "support/SettingsFileTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using files::FolderEntry;
using files::FolderListModel;

// Runs the command through the shell and returns what it writes to standard output. A pipe that
// can't be opened gives an empty string, and the exit status is not looked at, so the tests
// compare the full text, including the newline the tool prints last.
std::string listingCommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        // A read may fill only part of the buffer and adds no terminator, so exactly n bytes are
        // appended. Zero ends the loop at end of output and on a read error.
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Names in row order, converted to UTF-8, so one comparison checks content, order and number of
// rows.
std::vector<std::string> listingRowNames(const FolderListModel& model)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < model.itemCount(); ++i)
        names.push_back(utf8(model.entry(i)->name));
    return names;
}

// Each folder has two spellings here: folder() and file() make it under its host path with forward
// slashes, while device() names it for the model with backslashes. A test has to use the same
// relative name in both, as in "Up/Inner" and "Up\\Inner".
class FolderListModelTest : public SettingsFileTest {
protected:
    // Makes missing parents too and accepts a folder that already exists. The host path is
    // returned for calls such as chmod.
    std::string folder(const std::string& relative)
    {
        const std::string path = root.data(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    void file(const std::string& relative, const std::string& contents = "x")
    {
        // An output stream doesn't create folders, so the parent has to exist first.
        std::filesystem::create_directories(std::filesystem::path(root.data(relative)).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a model lists the folder. The default content is one byte, which keeps ordinary files
        // from counting as empty.
        std::ofstream(root.data(relative), std::ios::binary) << contents;
    }
    // The device path of a folder below the data folder.
    static os::Path device(const std::u16string& relative)
    {
        return relative.empty() ? os::FileSystem::dataFolder()
                                : os::Path(os::FileSystem::dataFolder(), os::String(relative.c_str()));
    }
    // Gives a listing that is ready to read, with a single filter. The filters go in after
    // construction, so the refresh has to come after setFilters for the rows to follow the
    // pattern.
    std::unique_ptr<FolderListModel> model(const os::Path& start, bool foldersOnly = false,
                                           const char16_t* pattern = u"*.gpx")
    {
        auto listing = std::make_unique<FolderListModel>(cache, os::String(u"Test"), start.text(), foldersOnly, true);
        os::Vector<files::FileFilter> filters;
        filters.push_back(files::FileFilter(os::String(u"GPX"), os::String(pattern), os::String(u"gpx")));
        listing->setFilters(filters);
        listing->refresh();
        return listing;
    }

    // The models are built on this cache. As a fixture member it outlives the listings that are
    // local to a test body.
    ImageCache cache;
};

// The expected order is _x, a, B, Zeta, then a b.GPX, X.gpx, y.gpx, Ä.gpx. The underscore sorts
// before lower-case letters but after upper-case ones, so _x in front shows that the comparison
// folds to lower case. The name a b.GPX must match *.gpx, and notes.txt must not.
TEST_F(FolderListModelTest, FoldersComeFirstThenFilesEachInCaselessOrder)
{
    for (const char* name : {"B", "a", "Zeta", "_x"})
        folder(std::string("Tree/") + name);
    for (const char* name : {"y.gpx", "X.gpx", "Ä.gpx", "a b.GPX", "notes.txt"})
        file(std::string("Tree/") + name);

    auto listing = model(device(u"Tree"));
    // Folders and files are sorted separately and then joined, because one sort over both would
    // mix them. The list leaves out notes.txt, which the filter drops, and print ends the line,
    // hence the newline added to our side below.
    const std::string python = listingCommandOutput(
        "python3 -c \"import sys; f=['B','a','Zeta','_x']; g=['y.gpx','X.gpx','Ä.gpx','a b.GPX'];"
        " print('|'.join(sorted(f,key=str.casefold)+sorted(g,key=str.casefold)))\"");
    std::string ours;
    for (const std::string& name : listingRowNames(*listing))
        ours += (ours.empty() ? "" : "|") + name;
    EXPECT_EQ(ours + "\n", python);
    // The comparison above lets the test go on after a failure, so this stops it before an empty
    // list is indexed.
    ASSERT_GE(listing->itemCount(), 4);
    EXPECT_EQ(listingRowNames(*listing)[0], "_x");
    EXPECT_TRUE(listing->entry(0)->isFolder);
    EXPECT_FALSE(listing->entry(listing->itemCount() - 1)->isFolder);
}

// Plain code order would put B (0x42) before a (0x61), so this fails if case counts in the
// comparison.
TEST_F(FolderListModelTest, TheIssueExampleListsFoldersThenFiles)
{
    folder("Ex/B");
    folder("Ex/a");
    file("Ex/y.gpx");
    file("Ex/X.gpx");
    auto listing = model(device(u"Ex"));
    EXPECT_EQ(listingRowNames(*listing), (std::vector<std::string>{"a", "B", "X.gpx", "y.gpx"}));
}

TEST_F(FolderListModelTest, SizesAndDatesAreThoseStatReportsAlsoForFilesOver4GiB)
{
    file("Sizes/empty.gpx", "");
    file("Sizes/small.gpx", std::string(1234, 'x'));
    const std::string big = root.data("Sizes/big.gpx");
    std::ofstream(big).close();
    // The file must exist before truncate can extend it. 5 GiB is 5368709120 bytes, and a size cut
    // to 32 bits would read 1073741824, which the comparison with stat would catch.
    ASSERT_EQ(::truncate(big.c_str(), 5LL * 1024 * 1024 * 1024), 0);

    auto listing = model(device(u"Sizes"));
    ASSERT_EQ(listing->itemCount(), 3);
    for (int32_t i = 0; i < listing->itemCount(); ++i) {
        const FolderEntry& entry = *listing->entry(i);
        // stat prints the size in bytes and the modification time in whole seconds, then a
        // newline. The entry's date is turned back into seconds to match, so time zone and date
        // format play no part.
        const std::string expected =
            listingCommandOutput("stat -c '%s %Y' '" + root.data("Sizes/" + utf8(entry.name)) + "'");
        EXPECT_EQ(std::to_string(entry.size) + " " + std::to_string(entry.lastWrite.fieldsToTimeT()) + "\n", expected)
            << utf8(entry.name);
        EXPECT_FALSE(entry.dateText.isEmpty()) << utf8(entry.name);
        // An empty file shows no size.
        EXPECT_EQ(entry.sizeText.isEmpty(), entry.size == 0) << utf8(entry.name);
    }
    // The rows are big, empty and small, so row 0 is the 5 GiB file.
    EXPECT_EQ(listing->entry(0)->size, 5ULL * 1024 * 1024 * 1024);
}

// Two steps up lead from Up\Inner to the data folder, and from there the attempts to get out
// begin.
TEST_F(FolderListModelTest, NavigationNeverLeavesTheDataFolder)
{
    folder("Up/Inner");
    auto listing = model(device(u"Up\\Inner"));
    listing->navigate(os::String(u".."));
    EXPECT_EQ(listing->currentFolder(), device(u"Up"));
    listing->navigate(os::String(u".."));
    EXPECT_EQ(listing->currentFolder(), os::FileSystem::dataFolder());
    struct Case {
        const char* name;
        const char16_t* target;
    };
    const Case cases[] = {
        {"up from the root", u".."},
        {"empty path", u""},
        {"climbing names", u"..\\..\\.."},
        {"absolute climb", u"\\..\\.."},
        {"outside path", u"\\Applications"},
        {"slash path", u"/etc"},
    };
    for (const Case& c : cases) {
        // One step up before each target undoes a folder that the previous case may have entered.
        // At the data folder itself this step must change nothing.
        listing->navigate(os::String(u".."));
        listing->navigate(os::String(c.target));
        EXPECT_TRUE(listing->currentFolder().isInside(os::FileSystem::dataFolder())) << c.name;
        // A path can start with the data folder and still climb out of it further along, so the
        // text must hold no ".." either.
        EXPECT_FALSE(listing->currentFolder().text().find(os::String(u"..")) != os::npos) << c.name;
    }
    listing->navigate(os::String(u""));
    EXPECT_EQ(listing->currentFolder(), os::FileSystem::dataFolder());
    // Software is there without this test making it. Going to the empty path must also have listed
    // the rows of the data folder again.
    EXPECT_EQ(listingRowNames(*listing), std::vector<std::string>({"Software", "Up"}));
}

// The remembered folder is stored under "Test", the same name the models below are given. It
// counts only when the start path leads to no folder inside the data folder.
TEST_F(FolderListModelTest, StartFolderFallsBackToAncestorThenRememberedThenDataFolder)
{
    folder("Start/Here");
    folder("Remembered");
    Settings::instance().BrowserPaths.set(os::String(u"Test"), device(u"Remembered").text());
    struct Case {
        const char* name;
        os::String start;
        os::Path expected;
    };
    // In the first two cases the nearest existing ancestor wins: Start\Gone\Deeper\x.gpx climbs
    // past Deeper and Gone to Start. A bare file name has no folder to climb to, and the outside
    // path isn't accepted, so both take the remembered folder.
    const Case cases[] = {
        {"missing file in a folder", device(u"Start\\Here\\missing.gpx").text(), device(u"Start\\Here")},
        {"missing folders", device(u"Start\\Gone\\Deeper\\x.gpx").text(), device(u"Start")},
        {"relative save name", os::String(u"Track.gpx"), device(u"Remembered")},
        {"empty", os::String(), device(u"Remembered")},
        {"outside the data folder", os::String(u"\\Applications\\Install"), device(u"Remembered")},
    };
    for (const Case& c : cases) {
        // Built directly, without filters or a refresh, because the constructor alone has to
        // choose the folder.
        FolderListModel listing(cache, os::String(u"Test"), c.start, false, true);
        EXPECT_EQ(text(listing.currentFolder().text()), text(c.expected.text())) << c.name;
    }
}

// The same bad values are stored under two names: "Other" falls back to the data folder, while
// "RteExportFormat" falls back to its own folder, Routes.
TEST_F(FolderListModelTest, RememberedFolderOutsideTheDataFolderFallsBack)
{
    folder("Routes");
    const char16_t* remembered[] = {u"/etc", u"\\..\\..", u"\\Applications", u"", u"\\nowhere\\at all"};
    for (const char16_t* value : remembered) {
        Settings::instance().BrowserPaths.set(os::String(u"Other"), os::String(value));
        EXPECT_EQ(files::lastFolderFor(os::String(u"Other")), os::FileSystem::dataFolder()) << utf8(value);
        Settings::instance().BrowserPaths.set(os::String(u"RteExportFormat"), os::String(value));
        EXPECT_EQ(files::lastFolderFor(os::String(u"RteExportFormat"), nullptr), device(u"Routes")) << utf8(value);
    }
    // The data folder itself is a valid place, yet for this name it still gives way to Routes.
    Settings::instance().BrowserPaths.set(os::String(u"RteExportFormat"), os::FileSystem::dataFolder().text());
    EXPECT_EQ(files::lastFolderFor(os::String(u"RteExportFormat"), nullptr), device(u"Routes"));
    // A missing own folder is made.
    EXPECT_EQ(files::lastFolderFor(os::String(u"WptImportFormat"), nullptr), device(u"Waypoints"));
    EXPECT_TRUE(std::filesystem::is_directory(root.data("Waypoints")));
}

// peek reports whether a name is stored and leaves the map at its size, while set adds an entry.
TEST_F(FolderListModelTest, PeekingAtARememberedValueMakesNoEntry)
{
    restartSettingsFile(root, "BrowserFilters = [Stored] 3\r\n");
    SettingsIntMap& filters = Settings::instance().BrowserFilters;
    // Measured rather than assumed, so the checks below depend only on the change in size.
    const uint32_t held = filters.size();
    int32_t value = -1;
    EXPECT_TRUE(filters.peek(os::String(u"Stored"), value));
    EXPECT_EQ(value, 3);
    // Set back to -1 so that a write by the failing peek would show.
    value = -1;
    EXPECT_FALSE(filters.peek(os::String(u"Absent"), value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(filters.size(), held);
    filters.set(os::String(u"Held"), 5);
    EXPECT_TRUE(filters.peek(os::String(u"Held"), value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(filters.size(), held + 1);
}

// Maps holds a matching file and a subfolder, Plain holds nothing, and Tracks holds only a file,
// so the two flags are seen both together and apart.
TEST_F(FolderListModelTest, FolderFlagsAndTheSecondTypeSet)
{
    folder("Flags/Maps/Sub");
    file("Flags/Maps/a.gpx");
    folder("Flags/Plain");
    file("Flags/Tracks/t.gpx");
    file("Flags/atlas.qm3");
    file("Flags/x.gpx");
    // Files get no rows in this mode, but they still count for hasMatchingFiles.
    auto foldersOnly = model(device(u"Flags"), true);
    EXPECT_EQ(listingRowNames(*foldersOnly), (std::vector<std::string>{"Maps", "Plain", "Tracks"}));
    EXPECT_TRUE(foldersOnly->entry(0)->hasMatchingFiles);
    EXPECT_TRUE(foldersOnly->entry(0)->hasSubfolders);
    EXPECT_FALSE(foldersOnly->entry(1)->hasMatchingFiles || foldersOnly->entry(1)->hasSubfolders);
    EXPECT_TRUE(foldersOnly->entry(2)->hasMatchingFiles);
    EXPECT_FALSE(foldersOnly->entry(2)->hasSubfolders);

    auto atlas = model(device(u"Flags"));
    os::Vector<files::FileFilter> second;
    second.push_back(files::FileFilter(os::String(u"Atlas"), os::String(u"*.qm3"), os::String(u"qm3")));
    // For the rows the second set takes the place of the first: atlas.qm3 appears and x.gpx goes.
    atlas->setSecondTypes(second);
    atlas->refresh();
    EXPECT_EQ(listingRowNames(*atlas), (std::vector<std::string>{"Maps", "Plain", "Tracks", "atlas.qm3"}));
    // Maps contains a.gpx and no .qm3 file, so this flag still follows the first set of filters.
    EXPECT_TRUE(atlas->entry(0)->hasMatchingFiles);
}

// Matching ignores case, so a.gpx fits all three patterns and must still give one row. The row
// order comes from the names, not from the order of the patterns.
TEST_F(FolderListModelTest, AFileMatchingSeveralPatternsIsOneRow)
{
    file("Twice/a.gpx");
    file("Twice/b.txt");
    file("Twice/c.GPX");
    auto listing = model(device(u"Twice"));
    os::Vector<files::FileFilter> filters;
    for (const char16_t* pattern : {u"*.gpx", u"*", u"*.GPX"})
        filters.push_back(files::FileFilter(os::String(), os::String(pattern), os::String()));
    listing->setFilters(filters);
    listing->refresh();
    EXPECT_EQ(listingRowNames(*listing), (std::vector<std::string>{"a.gpx", "b.txt", "c.GPX"}));
}

TEST_F(FolderListModelTest, CurrentRowQueriesAreNeutralWithoutARow)
{
    file("Q/noext");
    file("Q/a.b.gpx");
    auto listing = model(device(u"Q"), false, u"*");
    ASSERT_EQ(listing->itemCount(), 2);
    listing->selectByName(os::String(u"noext"));
    EXPECT_EQ(utf8(listing->currentName()), "noext");
    // Without a dot there is no base name. With several dots the last one splits, so a.b.gpx gives
    // a.b below.
    EXPECT_TRUE(listing->currentBaseName().isEmpty());
    listing->selectByName(os::String(u"a.b.gpx"));
    EXPECT_EQ(utf8(listing->currentBaseName()), "a.b");
    listing->selectByName(os::String(u"absent"));
    EXPECT_EQ(listing->selectedIndex(), 0);
    // Index 5 lies past the two rows. The queries must then answer empty or false instead of
    // reading a row.
    listing->setSelectedIndex(5);
    EXPECT_TRUE(listing->currentName().isEmpty());
    EXPECT_FALSE(listing->currentIsFolder() || listing->currentHasMatchingFiles() || listing->currentHasSubfolders());
}

// The names hold a control character, a byte that is not valid UTF-8, and a backslash, which the
// host allows in a name but device paths use as separator. How these three are listed is left
// open; only ok.gpx must appear and the link to /etc must not.
TEST_F(FolderListModelTest, HostileEntriesOnDiskListWithoutFault)
{
    folder("Bad");
    file("Bad/ctl\x01name.gpx");
    file(std::string("Bad/latin\xE9.gpx"));
    file("Bad/back\\slash.gpx");
    std::filesystem::create_directory_symlink(".", root.data("Bad/loop"));
    std::filesystem::create_directory_symlink("/etc", root.data("Bad/outside"));
    file("Bad/ok.gpx");
    auto listing = model(device(u"Bad"));
    std::vector<std::string> names = listingRowNames(*listing);
    EXPECT_NE(std::find(names.begin(), names.end(), "ok.gpx"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "outside"), names.end());
    // The loop is one more folder to enter, and entering it lists the same folder again.
    listing->navigate(os::String(u"loop"));
    EXPECT_GE(listing->itemCount(), 1);

    // A file, a dangling link or a missing name entered as a folder lists nothing.
    listing->navigate(device(u"Bad").text());
    std::filesystem::create_symlink(root.data("Bad/nowhere"), root.data("Bad/dangling"));
    for (const char16_t* name : {u"ok.gpx", u"dangling", u"missing"}) {
        // Each name is relative to the current folder, so every round first returns to Bad by its
        // full path.
        listing->navigate(device(u"Bad").text());
        listing->navigate(os::String(name));
        EXPECT_EQ(listing->itemCount(), 0) << utf8(name);
    }

    // A folder that vanishes before a refresh lists as empty.
    listing->navigate(device(u"Bad").text());
    // Links are removed without being followed, so /etc is not touched.
    std::filesystem::remove_all(root.data("Bad"));
    listing->refresh();
    EXPECT_EQ(listing->itemCount(), 0);
    EXPECT_TRUE(listing->currentName().isEmpty());
}

// Root may write in spite of the mode, so trying a write would call Locked writable. Mode 0555 has
// no write bit and must be enough for a refusal. A missing folder is not writable either.
TEST_F(FolderListModelTest, ReadOnlyFoldersAreToldByModeBitsEvenForRoot)
{
    const std::string locked = folder("Locked");
    folder("Open");
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    EXPECT_FALSE(files::isWritableFolder(device(u"Locked")));
    EXPECT_TRUE(files::isWritableFolder(device(u"Open")));
    EXPECT_FALSE(files::isWritableFolder(device(u"Missing")));
    // The test write leaves nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(root.data("Open")));
    ::chmod(locked.c_str(), 0755);
}

// A null reason means the name is accepted. The length limit is 255 bytes in UTF-8, not 255
// characters.
TEST(FileNameCheckTest, RefusesWhatTheKeyboardWouldHaveRefused)
{
    struct Case {
        std::u16string name;
        bool valid;
    };
    const Case cases[] = {
        {u"Track", true},
        {u"Track.gpx", true},
        {u"My route 2", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"a/b", false},
        {u"a\\b", false},
        {u"a:b", false},
        {u"a*b", false},
        {u"a?b", false},
        {u"a\"b", false},
        {u"a<b", false},
        {u"a>b", false},
        {u"a|b", false},
        {std::u16string(u"a\u0001b"), false},
        {std::u16string(1, u'\0') + u"x", false},
        {std::u16string(255, u'n'), true},
        {std::u16string(256, u'n'), false},
        // 128 two-byte characters are 256 bytes.
        {std::u16string(128, u'\u00E9'), false},
    };
    for (const Case& c : cases) {
        // The length is passed explicitly because one name starts with a zero character and would
        // otherwise arrive empty.
        const os::String name(c.name.data(), uint32_t(c.name.size()));
        EXPECT_EQ(files::invalidNameReason(name) == nullptr, c.valid) << utf8(name) << " " << c.name.size();
    }
}

}  // namespace
