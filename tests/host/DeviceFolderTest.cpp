/*
 * Checks how the phone's backslash paths are resolved and listed inside a host folder, and how
 * default content is copied into such a folder. The fixture builds a small tree in a TempDir and
 * each test opens a DeviceFolder on it. DirectoryListerService hands out the entries of a listing
 * one at a time through COM-style calls. Links and paths that climb out of the root must be
 * refused.
 */
#include "host/DeviceFolder.h"
#include "host/DirectoryListerService.h"
#include "host/Utf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using host::DeviceFolder;

std::vector<std::string> names(const std::vector<DeviceFolder::Entry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.name + (entry.isFile ? "" : "/"));
    return result;
}

TEST(WildcardTest, MatchesLikeThePhone)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Case is ignored outside ASCII too, so the two-byte Cyrillic letters have to be compared as
    // characters. *.* accepts a name without a dot, ? needs exactly one character, and the pattern
    // must cover the whole name.
    const Case cases[] = {
        {"*", "anything.txt", true},   {"*.*", "no-dot", true},        {"*.mo", "ru.MO", true},
        {"*.mo", "ru.mo.bak", false},  {"a?c", "abc", true},           {"a?c", "ac", false},
        {"*a*b", "xxaxxb", true},      {"*a*b", "xxbxxa", false},      {"Map*.qm2", "map01.QM2", true},
        {"", "x", false},              {"\xD0\x9A*", "\xD0\xBA\xD0\xB0", true},  // Cyrillic capital and small ka
        {"abc", "abcd", false},        {"**", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

class DeviceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.write("Applications/Data/Skins/Day.qs2", "s");
        m_dir.write("Applications/Data/Skins/night.QS2", "s");
        m_dir.write("Applications/Data/Skins/readme.txt", "t");
        // A folder with the skins' extension, so that a *.qs2 listing has to tell files from
        // folders.
        m_dir.makeFolder("Applications/Data/Skins/Extra.qs2");
        m_dir.makeFolder("Applications/Data/Maps");
        m_dir.write("outside.txt", "x");
    }

    TempDir m_dir;
};

TEST_F(DeviceFolderTest, PathsResolveIgnoringCaseInsideTheRootOnly)
{
    DeviceFolder device(m_dir.path());
    std::string native;
    ASSERT_TRUE(device.resolveFolder("\\APPLICATIONS\\data\\skins", native));
    EXPECT_EQ(native, m_dir / "Applications/Data/Skins");
    // Dots are worked out within the path, a trailing backslash is allowed, and the result has the
    // spelling on disk.
    ASSERT_TRUE(device.resolveFolder("\\Applications\\.\\Data\\Maps\\..\\Skins\\", native));
    EXPECT_EQ(native, m_dir / "Applications/Data/Skins");
    ASSERT_TRUE(device.resolveFolder("", native));
    EXPECT_EQ(native, m_dir.path());
    EXPECT_FALSE(device.resolveFolder("\\..\\", native));
    // One step down and two up ends above the root, which is refused whether or not the host has
    // such a folder.
    EXPECT_FALSE(device.resolveFolder("\\Applications\\..\\..\\tmp", native));
    EXPECT_FALSE(device.resolveFolder("\\Applications\\Missing", native));
    EXPECT_FALSE(device.resolveFolder("\\outside.txt", native));
    // A forward slash is no separator in a device path, so this does not reach the Data folder.
    EXPECT_FALSE(device.resolveFolder("\\Applications/Data", native));
}

TEST_F(DeviceFolderTest, LinksAreNotFollowed)
{
    // The link points at the host's root, where etc would be found if links were followed; the
    // listing leaves the link out as well.
    ASSERT_EQ(::symlink("/", (m_dir / "Applications/escape").c_str()), 0);
    DeviceFolder device(m_dir.path());
    std::string native;
    EXPECT_FALSE(device.resolveFolder("\\Applications\\escape\\etc", native));
    EXPECT_EQ(names(device.list("\\Applications\\*", false)), (std::vector<std::string>{"Data/"}));
}

TEST_F(DeviceFolderTest, ListingsApplyTheWildcardAndTheFoldersOnlyFlag)
{
    DeviceFolder device(m_dir.path());
    EXPECT_EQ(names(device.list("\\Applications\\Data\\Skins\\*.qs2", false)),
              (std::vector<std::string>{"Day.qs2", "Extra.qs2/", "night.QS2"}));
    EXPECT_EQ(names(device.list("\\applications\\DATA\\skins\\*", true)), (std::vector<std::string>{"Extra.qs2/"}));
    EXPECT_EQ(names(device.list("\\Applications\\Data\\*.*", false)), (std::vector<std::string>{"Maps/", "Skins/"}));
    EXPECT_TRUE(device.list("\\Applications\\Data\\Maps\\*", false).empty());
    EXPECT_TRUE(device.list("\\Applications\\Nowhere\\*", false).empty());
    // Nothing follows the last backslash, so the wildcard is empty and matches no name. A missing
    // folder also gives an empty list.
    EXPECT_TRUE(device.list("\\Applications\\Data\\", false).empty());
}

TEST_F(DeviceFolderTest, TheListerDeliversNamesThenClearsTheName)
{
    DeviceFolder device(m_dir.path());
    auto* lister = new host::DirectoryListerService(device);
    BSTR pattern = host::newBstr("\\Applications\\Data\\Skins\\*.qs2");
    ASSERT_EQ(lister->begin(pattern, 0), S_OK);
    SysFreeString(pattern);
    std::vector<std::pair<std::string, BOOL>> seen;
    for (;;) {
        BOOL found = 7;
        // name is left pointing at a freed string, so next must treat it as output alone:
        // overwrite it without reading or freeing it, and set it to null at the end.
        BSTR name = host::newBstr("stale");
        SysFreeString(name);
        ASSERT_EQ(lister->next(&found, &name), S_OK);
        if (!found) {
            EXPECT_EQ(name, nullptr);
            break;
        }
        // 7 is neither expected value, so a result that was not written would show in seen. isFile
        // answers for the entry that next returned last.
        BOOL file = 7;
        ASSERT_EQ(lister->isFile(&file), S_OK);
        seen.emplace_back(host::bstrToUtf8(name), file);
        SysFreeString(name);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, BOOL>>{{"Day.qs2", 1}, {"Extra.qs2", 0}, {"night.QS2", 1}}));
    EXPECT_EQ(lister->next(nullptr, nullptr), E_POINTER);
    lister->Release();
}

TEST(DeviceContentTest, ContentIsCopiedIntoAnEmptyRoot)
{
    TempDir content;
    content.write("Applications/Data/Skins/Kestrun.qs2", "skin");
    content.write("top.txt", "top");
    // The link must not be copied. lstat below looks at the link itself, so even a dangling copy
    // would be found.
    ASSERT_EQ(::symlink("/etc/passwd", (content / "link").c_str()), 0);
    TempDir target;
    // The parents a and b do not exist yet: isEmptyFolder counts a missing folder as empty, and
    // makeFolders creates the whole chain.
    std::string root = target / "a/b/device";
    std::string error;
    EXPECT_TRUE(host::isEmptyFolder(root));
    ASSERT_TRUE(host::makeFolders(root, error)) << error;
    EXPECT_TRUE(host::isEmptyFolder(root));
    ASSERT_TRUE(host::copyFolderTree(content.path(), root, error)) << error;
    EXPECT_FALSE(host::isEmptyFolder(root));
    EXPECT_EQ(readWholeFile(root + "/Applications/Data/Skins/Kestrun.qs2"), "skin");
    EXPECT_EQ(readWholeFile(root + "/top.txt"), "top");
    struct stat info;
    EXPECT_NE(::lstat((root + "/link").c_str(), &info), 0);
    // A second copy never overwrites what is there.
    EXPECT_FALSE(host::copyFolderTree(content.path(), root, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);

    target.write("file", "x");
    EXPECT_FALSE(host::makeFolders(target / "file", error));
    EXPECT_FALSE(host::makeFolders(target / "file/below", error));
}

}
