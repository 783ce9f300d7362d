#include "os/TempDeviceRoot.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"
#include "skin/SkinArchive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(os::InputStream* stream)
{
    os::OwnedPtr<os::InputStream> owned(stream);
    std::string bytes;
    if (!stream)
        return bytes;
    bytes.resize(size_t(stream->size()));
    bytes.resize(stream->read(bytes.data(), uint32_t(bytes.size())));
    return bytes;
}

}

// A stored package made by zip, read whole, then damaged in its second directory record.
TEST(SkinArchiveTest, ADirectoryRefusedPartWayLeavesNoEntries)
{
    TempDeviceRoot root;
    root.makeFolder(root.native("files"));
    writeFile(root.native("files/Layout.INI"), "[Layout]\nWidth=480\n");
    writeFile(root.native("files/menu.png"), std::string("PNG\0\1\2", 6));
    std::string command = "cd '" + root.native("files") + "' && zip -q -0 -X ../good.skin Layout.INI menu.png";
    ASSERT_EQ(std::system(command.c_str()), 0);

    SkinArchive archive;
    os::Vector<SkinArchive::Entry> entries;
    ASSERT_TRUE(archive.open(os::Path(os::String(u"\\good.skin")), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, os::String(u"layout.ini"));
    EXPECT_EQ(contents(archive.openEntry(entries[0])), "[Layout]\nWidth=480\n");
    EXPECT_EQ(contents(archive.openEntry(entries[1])), std::string("PNG\0\1\2", 6));

    // The second entry claims to be deflated: the package is refused as a whole.
    std::string bytes = readFile(root.native("good.skin"));
    size_t first = bytes.find("PK\1\2");
    size_t second = bytes.find("PK\1\2", first + 4);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 10] = 8;
    writeFile(root.native("damaged.skin"), bytes);

    EXPECT_FALSE(archive.open(os::Path(os::String(u"\\damaged.skin")), entries));
    EXPECT_EQ(entries.size(), 0u);
    EXPECT_TRUE(archive.path().text().isEmpty());
    SkinArchive fresh;
    os::Vector<SkinArchive::Entry> freshEntries;
    EXPECT_FALSE(fresh.open(os::Path(os::String(u"\\damaged.skin")), freshEntries));
    EXPECT_EQ(freshEntries.size(), 0u);
}
