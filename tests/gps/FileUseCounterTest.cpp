/*
 * Checks SHA-1 digests of files and stream ranges against the sha1sum tool, then the counter that
 * decides when a file may go. Paths are counted by acquire and release; the release that brings a
 * count to zero deletes the file or moves it to its target. A sweep clears files with a given
 * ending. Files are created by native path under a temporary root and handed to the tested code as
 * device paths.
 */
#include "gps/FileUseCounter.h"

#include "os/TempDeviceRoot.h"
#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace fileusecountertest {

std::string narrow(const os::String& text)
{
    // Cutting each unit to one char is enough for hex digits, which are ASCII.
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += char(text.c_str()[i]);
    return out;
}

os::String device(const char* relative)
{
    // A device path starts at the root with a backslash, so "f/a.part" becomes "\f\a.part".
    std::u16string s = u"\\";
    for (const char* p = relative; *p; ++p)
        s += char16_t(*p == '/' ? '\\' : *p);
    return os::String(s.c_str());
}

std::string sha1sumOf(const std::string& nativePath)
{
    // sha1sum prints 40 hex digits and then the file name; only the digits are kept.
    return commandOutput("sha1sum '" + nativePath + "'").substr(0, 40);
}

TEST(FileDigestTest, FileAndRangeDigestsEqualSha1sum)
{
    TempDeviceRoot root;
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(8192), size_t(100001)}) {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = char(random());
        const std::string name = "d" + std::to_string(size) + ".bin";
        root.writeFile(root.native(name), bytes);
        EXPECT_EQ(narrow(fileSha1Hex(device(name.c_str()), nullptr, nullptr)), sha1sumOf(root.native(name))) << size;
        // A range in the middle, digested from a memory stream, against sha1sum of the same bytes.
        if (size >= 8192) {
            // The range covers bytes 100 to 4195, so it neither starts nor ends on a multiple of
            // 4096.
            const uint32_t offset = 100;
            const uint32_t length = 4096;
            root.writeFile(root.native("range.bin"), bytes.substr(offset, length));
            os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
            EXPECT_EQ(narrow(streamSha1Hex(stream, offset, length, nullptr)), sha1sumOf(root.native("range.bin")));
        }
    }
    // A file that can't be opened yields an empty digest, not the digest of empty data.
    EXPECT_EQ(narrow(fileSha1Hex(device("missing.bin"), nullptr, nullptr)), "");
}

TEST(FileUseCounterTest, TheLastReleaseDeletesOrMovesAndSweepsKeepHeldFiles)
{
    TempDeviceRoot root;
    FileUseCounter counter;
    root.writeFile(root.native("f/a.part"));
    root.writeFile(root.native("f/b.part"));
    root.writeFile(root.native("f/sub/c.part"));
    root.writeFile(root.native("f/keep.zip"));
    root.writeFile(root.native("f/target.zip"), "old");

    counter.acquire(device("f/a.part"));
    FileUseCounter::Entry& twice = counter.acquire(device("f/a.part"));
    EXPECT_EQ(twice.count, 2u);
    // The count falls from 2 to 1 here and the file stays; the next release brings it to 0 and
    // deletes it.
    counter.release(device("f/a.part"));
    EXPECT_TRUE(std::filesystem::exists(root.native("f/a.part")));
    EXPECT_TRUE(counter.isUsed(device("f/a.part")));
    counter.release(device("f/a.part"));
    EXPECT_FALSE(std::filesystem::exists(root.native("f/a.part")));
    EXPECT_FALSE(counter.isUsed(device("f/a.part")));
    counter.release(device("f/a.part"));  // unknown now: nothing happens

    // Onto an existing target the source goes and the target stays.
    counter.acquire(device("f/b.part"));
    counter.releaseAndMove(device("f/b.part"), device("f/target.zip"));
    EXPECT_FALSE(std::filesystem::exists(root.native("f/b.part")));
    EXPECT_EQ(TempDeviceRoot::readFile(root.native("f/target.zip")), "old");
    // The source was removed by the move above, so it is written again, this time for a target
    // that doesn't exist yet.
    root.writeFile(root.native("f/b.part"), "new");
    counter.acquire(device("f/b.part"));
    counter.releaseAndMove(device("f/b.part"), device("f/moved.zip"));
    EXPECT_EQ(TempDeviceRoot::readFile(root.native("f/moved.zip")), "new");

    counter.acquire(device("f/sub/c.part"));
    root.writeFile(root.native("f/d.part"));
    counter.sweep(device("f"), os::String(u".part"));
    EXPECT_TRUE(std::filesystem::exists(root.native("f/sub/c.part")));
    EXPECT_FALSE(std::filesystem::exists(root.native("f/d.part")));
    EXPECT_TRUE(std::filesystem::exists(root.native("f/keep.zip")));
}

}  // namespace fileusecountertest
