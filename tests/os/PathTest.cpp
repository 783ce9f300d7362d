/*
 * Checks how paths are normalised, split, joined, compared and anchored, and how the file system
 * names its data and install folders. Most tests are tables of cases whose texts hold
 * placeholders. The fixture expands these with the folder strings reported at run time, then runs
 * input and expected text through the same expansion. The data folder is the recurring special
 * case, because its normal form ends in a separator while other folders lose theirs.
 */
#include "TempDeviceRoot.h"

#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests write "<D>" for the data folder with its separator, "<B>" for it without and
// "<I>" for the install folder.
class PathTest : public ::testing::Test {
protected:
    // Turns a case text into a device path by putting the current folder strings in place of the
    // placeholders. Text without placeholders comes back unchanged.
    std::string expand(const char* text) const
    {
        std::string result = text;
        replaceAll(result, "<D>", utf8(os::FileSystem::dataFolderString()));
        replaceAll(result, "<B>", utf8(os::FileSystem::dataFolderBare()));
        replaceAll(result, "<I>", utf8(os::FileSystem::installFolderString()));
        return result;
    }
    os::String device(const char* text) const { return wide(expand(text).c_str()); }
    static std::string str(const os::String& text) { return utf8(text); }
    static std::string str(const os::Path& path) { return str(path.text()); }

    static void replaceAll(std::string& text, const std::string& from, const std::string& to)
    {
        // The search goes on behind the inserted text, so a replacement that contained the
        // placeholder itself would not be expanded again without end.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    // Being a fixture member, it exists before the test body starts and until after it ends;
    // googletest builds a new fixture for each test.
    TempDeviceRoot root;
};

}

TEST_F(PathTest, DataFolderIsFoundAndFormatted)
{
    std::string id = str(os::FileSystem::applicationId());
    EXPECT_EQ(id, str(os::FileSystem::builtInApplicationId(0)));
    EXPECT_EQ(id.size(), 36u);
    // The three strings differ at the end: only dataFolderString has a closing separator. Code
    // that appends a name to the other two has to supply one.
    EXPECT_EQ(str(os::FileSystem::dataFolderString()), "\\Applications\\Data\\" + id + "\\Data\\IsolatedStore\\");
    EXPECT_EQ(str(os::FileSystem::dataFolderBare()), "\\Applications\\Data\\" + id + "\\Data\\IsolatedStore");
    EXPECT_EQ(str(os::FileSystem::installFolderString()), "\\Applications\\Install\\" + id + "\\Install");
    EXPECT_EQ(os::FileSystem::dataFolder().text(), os::FileSystem::dataFolderString());
}

TEST_F(PathTest, ConstructionBringsTextIntoNormalForm)
{
    // One or more closing separators are dropped, with two exceptions: the root stays a single
    // separator, and the data folder ends in exactly one, even when given without it. Doubled
    // separators inside, dots, slashes, spaces and letter case are left alone.
    struct Case {
        const char* text;
        const char* normal;
    } cases[] = {
        {"", ""},
        {"\\", "\\"},
        {"\\\\", "\\"},
        {"abc\\\\", "abc"},
        {"\\a\\b\\", "\\a\\b"},
        {"<B>", "<D>"},
        {"<D>", "<D>"},
        {"<D>\\", "<D>"},
        {"<D>\\\\\\", "<D>"},
        // Nothing else changes.
        {" \\A/b\\\\.\\..\\c ", " \\A/b\\\\.\\..\\c "},
    };
    for (const Case& c : cases) {
        os::Path path(device(c.text));
        EXPECT_EQ(str(path), expand(c.normal)) << c.text;
        // Only the empty path is invalid, so the first character of the normal form decides.
        EXPECT_EQ(path.isValid(), *c.normal != 0) << c.text;
        // Normalising is idempotent: text taken out of a path and put into a new one gives an
        // equal path.
        EXPECT_EQ(os::Path(path.text()), path) << c.text;
    }
    // Slashes are converted first and the closing one is then trimmed, while the doubled one
    // inside survives.
    EXPECT_EQ(str(os::Path::fromSlashes(u"/a/b//c/")), "\\a\\b\\\\c");
}

TEST_F(PathTest, SplitsIntoFolderAndNameParts)
{
    // The extension starts after the last dot of the file name, so "europe.tar.gz" gives "gz" and
    // ".profile" has an empty stem. A dot in a folder name, as in "a.b\\c", does not count. The
    // data folder is not split: it is its own file name and its own parent.
    struct Case {
        const char* path;
        const char* fileName;
        const char* parent;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"\\Maps\\europe.tar.gz", "europe.tar.gz", "\\Maps", "gz", "europe.tar"},
        {"\\name", "name", "\\", "", "name"},
        {"bare", "bare", "", "", "bare"},
        {"a\\.profile", ".profile", "a", "profile", ""},
        {"a.b\\c", "c", "a.b", "", "c"},
        {"<D>", "<D>", "<D>", "", "<D>"},
        {"<D>track.gpx", "track.gpx", "<B>", "gpx", "track"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        os::Path path(device(c.path));
        EXPECT_EQ(str(path.fileName()), expand(c.fileName)) << c.path;
        EXPECT_EQ(str(path.parent()), expand(c.parent)) << c.path;
        EXPECT_EQ(str(path.extension()), expand(c.extension)) << c.path;
        EXPECT_EQ(str(path.stem()), expand(c.stem)) << c.path;
    }
    // The parent of an entry of the data folder, as a path, is the data folder itself.
    EXPECT_EQ(os::Path(device("<D>track.gpx")).parentPath(), os::FileSystem::dataFolder());
}

TEST_F(PathTest, JoinsFolderAndName)
{
    // A leading "." is swallowed, but ".." is kept as text and not resolved. Exactly one separator
    // ends up between the parts, whether or not the folder brought one, and an empty folder adds
    // none.
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"\\a", ".", "\\a"},
        {"\\a", ".\\", "\\a"},
        {"\\a", ".\\x", "\\a\\x"},
        {"\\a", "..\\x", "\\a\\..\\x"},
        {"\\a", "x\\", "\\a\\x"},
        {"\\a\\", "x", "\\a\\x"},
        {"", "x", "x"},
        {"", ".", ""},
        {"\\", "x", "\\x"},
        {"<D>", "x", "<D>x"},
        {"<B>", "x", "<D>x"},
        {"<D>", "", "<D>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(os::Path(os::Path(device(c.folder)), device(c.name))), expand(c.joined))
            << c.folder << " + " << c.name;
        // The static join has to agree with the joining constructor in all these cases.
        EXPECT_EQ(os::Path::join(device(c.folder), device(c.name)),
                  os::Path(os::Path(device(c.folder)), device(c.name)));
    }
    // Raw joining of the bare data folder still puts one separator in.
    EXPECT_EQ(str(os::Path::joinRaw(device("<B>"), u"x")), expand("<D>x"));
}

TEST_F(PathTest, InsideAndRelativeIgnoreCase)
{
    // A base matches whole folder names only: "\\MapsOld\\x.img" begins with "\\Maps" but is not
    // inside it. A path counts as inside itself. The relative path is empty both there and for a
    // path outside, so only isInside tells the two apart.
    struct Case {
        const char* path;
        const char* base;
        bool inside;
        const char* relative;
    } cases[] = {
        {"\\Maps\\Europe\\west.img", "\\maps", true, "Europe\\west.img"},
        {"\\Maps", "\\MAPS", true, ""},
        {"\\MapsOld\\x.img", "\\Maps", false, ""},
        {"\\Ma", "\\Maps", false, ""},
        {"\\Other\\Maps\\x", "\\Maps", false, ""},
        {"<D>Maps\\x.img", "<D>", true, "Maps\\x.img"},
        {"<D>", "<D>", true, ""},
        {"\\x\\y", "\\", true, "x\\y"},
    };
    for (const Case& c : cases) {
        os::Path path(device(c.path));
        os::Path base(device(c.base));
        EXPECT_EQ(path.isInside(base), c.inside) << c.path << " in " << c.base;
        EXPECT_EQ(str(path.relativeTo(base)), expand(c.relative)) << c.path << " in " << c.base;
    }
}

TEST_F(PathTest, AbsoluteAnchorsRelativePaths)
{
    // A relative path is anchored at the data folder, whose string already ends in a separator.
    // The install folder has none, so absoluteToInstall has to insert it. Paths with a leading
    // backslash pass through unchanged.
    EXPECT_EQ(str(os::Path(u"Maps\\x.img").absolute()), expand("<D>Maps\\x.img"));
    EXPECT_EQ(str(os::Path(u"\\Maps\\x.img").absolute()), "\\Maps\\x.img");
    EXPECT_EQ(str(os::Path(u"skin\\main.png").absoluteToInstall()), expand("<I>\\skin\\main.png"));
    EXPECT_EQ(str(os::Path(u"\\skin").absoluteToInstall()), "\\skin");
    EXPECT_FALSE(os::Path(u"Maps").isAbsolute());
    EXPECT_FALSE(os::Path().isAbsolute());
    EXPECT_TRUE(os::Path(u"\\").isAbsolute());
}

TEST_F(PathTest, StorageRootIsTheDataFolderInEitherForm)
{
    EXPECT_TRUE(os::FileSystem::isStorageRoot(os::FileSystem::dataFolder()));
    EXPECT_TRUE(os::FileSystem::isStorageRoot(os::Path(os::FileSystem::dataFolderBare())));
    EXPECT_FALSE(os::FileSystem::isStorageRoot(os::Path(u"\\")));
    // Unlike isInside, this comparison respects case, so the lowered data folder is not
    // recognised.
    EXPECT_FALSE(os::FileSystem::isStorageRoot(os::Path(os::FileSystem::dataFolderBare().lowered())));
    EXPECT_FALSE(os::FileSystem::isStorageRoot(os::Path()));

    os::Vector<os::Path> roots;
    // The old entry shows the difference between the two calls: addStorageRoots appends and leaves
    // it in place, giving two entries, while storageRoots replaces the content and leaves one.
    roots.push_back(os::Path(u"\\old"));
    EXPECT_TRUE(os::FileSystem::addStorageRoots(roots));
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1], os::FileSystem::dataFolder());
    EXPECT_TRUE(os::FileSystem::storageRoots(roots));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0], os::FileSystem::dataFolder());
}

TEST_F(PathTest, FileNameMatchesIgnoresCase)
{
    EXPECT_TRUE(os::Path(u"\\Maps\\Europe.IMG").fileNameMatches(u"*.img"));
    EXPECT_FALSE(os::Path(u"\\Maps\\Europe.IMG").fileNameMatches(u"*.gpx"));
    // With true as the last argument the pattern has to account for the folder as well, so "*.img"
    // alone fails on "Maps\\a.img"; with false it matches. Case is ignored in both modes.
    EXPECT_TRUE(os::Path::matches(u"maps\\*.img", u"Maps\\a.img", true));
    EXPECT_FALSE(os::Path::matches(u"*.img", u"Maps\\a.img", true));
    EXPECT_TRUE(os::Path::matches(u"*.img", u"Maps\\a.img", false));
}
