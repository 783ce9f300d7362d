/*
 * Checks how backslash-separated device paths are turned into native paths below a host folder,
 * the device root. The fixture creates a temporary root for each test, and its map helper
 * condenses a result into one string, either the path relative to the root or the errno name, so
 * that most tests are tables of paths and expected strings. Covered are lookup without regard to
 * case, the refusal of paths and links that leave the root, relative paths, and the separately
 * mapped install folder. The root and the install folder are shared settings of the os library, so
 * tests that change them depend on the order of the calls.
 */
#include "TempDeviceRoot.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/core/String.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

class DeviceRootTest : public ::testing::Test {
protected:
    // Maps the path; returns the native path relative to the root, or "!" and errno's name.
    std::string map(const os::String& path, bool creating = false)
    {
        // Starts filled so that the check in the failure branch proves the function clears its
        // output and does not merely leave it alone.
        std::string native = "stale";
        errno = 0;
        if (!os::toNativePath(path, native, creating)) {
            EXPECT_TRUE(native.empty());
            return "!" + errnoName(errno);
        }
        if (native == root.root())
            return "";
        // The slash is part of the comparison; without it a sibling such as /tmp/root2 would pass
        // as lying inside /tmp/root.
        EXPECT_EQ(native.compare(0, root.root().size() + 1, root.root() + "/"), 0) << native;
        return native.substr(root.root().size() + 1);
    }
    static std::string errnoName(int code)
    {
        switch (code) {
        case ENOENT: return "ENOENT";
        case EACCES: return "EACCES";
        case EINVAL: return "EINVAL";
        case ENODEV: return "ENODEV";
        default: return std::to_string(code);
        }
    }

    TempDeviceRoot root;
};

// expected is a path relative to the root, empty for the root itself, or "!" and an errno name.
// With creating set, the last component may be missing, as for a file about to be made.
struct MappingCase {
    const char* path;
    bool creating;
    const char* expected;
};

}

TEST_F(DeviceRootTest, FindsComponentsRegardlessOfCase)
{
    root.makeFolder(root.native("KestrunContent/maps"));
    root.writeFile(root.native("KestrunContent/maps/Europe.img"));
    // Needs a host file system that tells case apart, otherwise the two folders are one. For
    // \twin\DATA neither name matches exactly, and Data wins because D (0x44) sorts before d
    // (0x64).
    root.makeFolder(root.native("Twin/Data"));
    root.makeFolder(root.native("Twin/data"));

    const MappingCase cases[] = {
        {"\\KESTRUNCONTENT\\Maps", false, "KestrunContent/maps"},
        {"\\kestruncontent\\MAPS\\europe.IMG", false, "KestrunContent/maps/Europe.img"},
        {"\\KestrunContent\\maps", false, "KestrunContent/maps"},
        {"\\", false, ""},
        // Two names that differ only by case: the exact one, else the first in byte order.
        {"\\Twin\\data", false, "Twin/data"},
        {"\\Twin\\Data", false, "Twin/Data"},
        {"\\twin\\DATA", false, "Twin/Data"},
        // Missing components: refused unless the last one is about to be created, which
        // then keeps the case it was given.
        {"\\KestrunContent\\Maps\\New.TXT", false, "!ENOENT"},
        {"\\KestrunContent\\Maps\\New.TXT", true, "KestrunContent/maps/New.TXT"},
        {"\\KESTRUNCONTENT\\Missing\\New.txt", true, "!ENOENT"},
        // Empty and "." components are skipped, ".." goes back one level.
        {"\\\\KestrunContent\\.\\maps\\..\\maps\\", false, "KestrunContent/maps"},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(map(wide(c.path), c.creating), c.expected) << c.path;
}

TEST_F(DeviceRootTest, FoldsLettersBeyondAscii)
{
    // These letters take several bytes in UTF-8, so folding has to work on characters; changing
    // ASCII bytes alone would not find the folder.
    root.makeFolder(root.native("Ärger/Карты"));
    EXPECT_EQ(map(wide("\\äRGER\\кАРТЫ")), "Ärger/Карты");
}

TEST_F(DeviceRootTest, RefusesPathsThatLeaveTheRoot)
{
    root.makeFolder(root.native("a/b"));
    // A path may use ".." freely as long as it does not climb above the root: \a\b\..\..\a is
    // fine. The relative case starts in the data folder, hence the long chain of "..". A forward
    // slash is refused because the host would read it as a separator inside what the device path
    // treats as one name.
    const MappingCase cases[] = {
        {"\\..\\..\\etc\\passwd", false, "!EACCES"},
        {"\\a\\..\\..\\etc", false, "!EACCES"},
        {"..\\..\\..\\..\\..\\..\\..\\etc", false, "!EACCES"},
        {"\\a\\b\\..\\..\\a", false, "a"},
        {"\\a/b", false, "!EINVAL"},
        {"\\a\\/etc", false, "!EINVAL"},
        {"", false, "!EINVAL"},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(map(wide(c.path), c.creating), c.expected) << c.path;

    // The length is passed explicitly to keep the zero inside the string. Host calls stop at a
    // zero, so without the refusal this path would be taken for \a, which exists here.
    const os::Char withNul[] = {u'\\', u'a', 0, u'b'};
    EXPECT_EQ(map(os::String(withNul, 4)), "!EINVAL");
}

TEST_F(DeviceRootTest, FollowsOnlyLinksThatStayInsideTheRoot)
{
    TempDeviceRoot outsideHolder; // another folder outside this root
    // Must follow the construction of the second holder, so that the paths below are mapped
    // against this fixture's root and the other folder counts as outside.
    os::setDeviceRoot(root.root());
    std::string outside = outsideHolder.native("secret");
    root.writeFile(outside, "secret");
    root.makeFolder(root.native("inside/real"));
    root.writeFile(root.native("inside/real/file.txt"));

    namespace fs = std::filesystem;
    fs::create_directory_symlink(outsideHolder.root(), root.native("out"));
    fs::create_symlink(outside, root.native("outfile"));
    // Resolved from the folder inside, the target is the parent of the root: one ".." reaches the
    // root and the second leaves it.
    fs::create_directory_symlink("../..", root.native("inside/up"));
    // Stays within the root and is followed, but the mapped path keeps the link's name: the result
    // is inside/alias/file.txt, not inside/real/file.txt.
    fs::create_directory_symlink("real", root.native("inside/alias"));
    // The target lies below the root but does not exist. Creating through such a link is refused,
    // although a plain missing name would be accepted.
    fs::create_symlink(root.native("nowhere"), root.native("dangling"));

    const MappingCase cases[] = {
        {"\\out", false, "!EACCES"},
        {"\\OUT\\secret", false, "!EACCES"},
        {"\\out\\new.txt", true, "!EACCES"},
        {"\\outfile", false, "!EACCES"},
        {"\\outfile", true, "!EACCES"},
        {"\\inside\\up\\etc", false, "!EACCES"},
        {"\\dangling", true, "!EACCES"},
        {"\\Inside\\Alias\\FILE.txt", false, "inside/alias/file.txt"},
    };
    for (const MappingCase& c : cases)
        EXPECT_EQ(map(wide(c.path), c.creating), c.expected) << c.path;
}

TEST_F(DeviceRootTest, RelativePathsLieInTheDataFolder)
{
    root.writeFile(root.data("Settings/one.ini"));
    std::string native;
    // A path without a leading backslash starts in the data folder, and its components are matched
    // without regard to case too.
    ASSERT_TRUE(os::toNativePath(u"settings\\ONE.ini", native));
    EXPECT_EQ(native, root.data("Settings/one.ini"));
}

TEST_F(DeviceRootTest, WithoutARootNothingMaps)
{
    // An empty string removes the root. Even "\" then fails, with ENODEV to set it apart from a
    // missing file.
    os::setDeviceRoot(std::string());
    std::string native = "stale";
    errno = 0;
    EXPECT_FALSE(os::toNativePath(u"\\", native));
    EXPECT_EQ(errno, ENODEV);
    EXPECT_TRUE(native.empty());
    EXPECT_TRUE(os::deviceRoot().empty());
}

TEST_F(DeviceRootTest, SettingAMissingFolderKeepsTheRoot)
{
    EXPECT_FALSE(os::setDeviceRoot(root.native("no/such/folder")));
    root.writeFile(root.native("plain"));
    // An existing plain file is no folder either. After both refusals the earlier root must still
    // be in force.
    EXPECT_FALSE(os::setDeviceRoot(root.native("plain")));
    EXPECT_EQ(os::deviceRoot(), root.root());
}

TEST_F(DeviceRootTest, InstallFolderMapsToTheHostsFolder)
{
    TempDeviceRoot installHolder;
    os::setDeviceRoot(root.root());
    installHolder.writeFile(installHolder.native("Skin/main.png"));
    // From here on device paths below the install folder lead to this host folder, which lies
    // outside the device root.
    ASSERT_TRUE(os::setInstallFolderNative(installHolder.root()));

    std::string install = utf8(os::FileSystem::installFolderString());
    std::string native;
    ASSERT_TRUE(os::toNativePath(wide((install + "\\skin\\MAIN.png").c_str()), native));
    EXPECT_EQ(native, installHolder.native("Skin/main.png"));

    // ".." works on the device path first, so it leads back under the device root.
    root.makeFolder(root.native("Applications/Install/elsewhere"));
    // The install folder lies two levels below \Applications\Install, so the path shortens to
    // \Applications\Install\elsewhere before the redirect is considered. Applying ".." on the host
    // side would climb out of the host's install folder instead.
    ASSERT_TRUE(os::toNativePath(wide((install + "\\..\\..\\elsewhere").c_str()), native));
    EXPECT_EQ(native, root.native("Applications/Install/elsewhere"));

    // An empty string ends the redirect. The same device path is then looked up below the device
    // root, where no such file exists, and the mapping does not carry over into later tests.
    os::setInstallFolderNative(std::string());
    EXPECT_FALSE(os::toNativePath(wide((install + "\\skin\\MAIN.png").c_str()), native));
}
