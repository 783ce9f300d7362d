/*
 * Checks os::SwapStream, which keeps written bytes in memory up to a limit and then moves them to
 * a file of its own, and os::TempFile, which writes and reads back a numbered file. The fixture
 * supplies a fresh device root with an empty scratch folder; tests pass that folder to the os
 * classes and list it through std::filesystem, so what is left on disk is judged independently of
 * the os layer. Several tests end an inner scope before the last checks, because removal of the
 * files is tied to destruction.
 */
#include "os/io/SwapStream.h"

#include "os/io/CachedFile.h"
#include "os/io/DataReader.h"
#include "os/io/DataWriter.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/core/OwnedPtr.h"
#include "os/io/TempFile.h"

#include "TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Drains from the stream's current position until read returns 0, so a partly read stream yields
// just its remainder.
std::string readAll(os::InputStream& stream)
{
    std::string out;
    char buffer[777];
    while (uint32_t got = stream.read(buffer, sizeof buffer))
        out.append(buffer, got);
    return out;
}

class ScratchTest : public ::testing::Test {
protected:
    // The root member is constructed before this body runs, so the device root and its data folder
    // already exist here.
    ScratchTest() { root.makeFolder(root.data("scratch")); }

    os::Path folder() const { return os::Path::join(os::FileSystem::dataFolder(), u"scratch"); }
    // Directory order is unspecified, so tests compare this list only when at most one name is
    // expected.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root.data("scratch")))
            names.push_back(item.path().filename().string());
        return names;
    }
    static void put(os::OutputStream& stream, const std::string& text)
    {
        os::writeAll(stream, text.data(), uint32_t(text.size()));
    }

    TempDeviceRoot root;
};

}

TEST_F(ScratchTest, SwapStreamStaysInMemoryUpToItsLimit)
{
    os::SwapStream swap(folder(), 10);
    // Ten bytes against a limit of 10: the limit itself still fits, and no file is created yet.
    put(swap, "0123456789");
    EXPECT_TRUE(swap.isInMemory());
    EXPECT_EQ(swap.position(), 10u);
    EXPECT_TRUE(files().empty());
    {
        os::OwnedPtr<os::InputStream> reader(swap.reader());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->size(), 10u);
        EXPECT_EQ(readAll(*reader), "0123456789");
    }
    // Reading in memory changes nothing: the next byte still spills everything.
    swap.writeByte('A');
    EXPECT_FALSE(swap.isInMemory());
    EXPECT_EQ(swap.position(), 11u);
    std::string swapName = utf8(swap.swapPath().fileName());
    EXPECT_EQ(files(), std::vector<std::string>{swapName});
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(swapName.rfind("swap", 0), 0u);
    EXPECT_EQ(swapName.substr(swapName.size() - 4), ".tmp");
}

TEST_F(ScratchTest, ReaderTakenInMemoryOutlivesASpill)
{
    os::SwapStream swap(folder(), 16);
    put(swap, "in memory");
    os::OwnedPtr<os::InputStream> early(swap.reader());
    ASSERT_TRUE(early);
    char first[3];
    // Leaves the reader at offset 3 of 9, which is why the first full read after the spill returns
    // just "memory".
    ASSERT_EQ(early->read(first, 3), 3u);
    EXPECT_EQ(std::string(first, 3), "in ");

    // Further writes pass the limit and move everything to the file.
    put(swap, " and then much more than the limit");
    EXPECT_FALSE(swap.isInMemory());
    // The early reader goes on over the bytes it was made over.
    EXPECT_EQ(early->size(), 9u);
    EXPECT_EQ(readAll(*early), "memory");
    ASSERT_TRUE(early->seek(0, os::seekStart));
    EXPECT_EQ(readAll(*early), "in memory");

    // A reader made after the spill starts at the first byte and sees both writes, 9 + 34 = 43
    // bytes.
    os::OwnedPtr<os::InputStream> late(swap.reader());
    ASSERT_TRUE(late);
    EXPECT_EQ(readAll(*late), "in memory and then much more than the limit");
    early.reset();
    late.reset();
}

TEST_F(ScratchTest, SpilledSwapStreamReadsBackWholeAndIsRemovedOnClose)
{
    std::string expected;
    std::string native;
    {
        os::SwapStream swap(folder(), 100);
        for (int i = 0; i < 500; ++i) {
            std::string piece = "piece " + std::to_string(i) + ";";
            put(swap, piece);
            expected += piece;
            // The position counts all bytes written, whether they are in memory or already in the
            // file, so it must not jump at the spill.
            ASSERT_EQ(swap.position(), expected.size());
        }
        EXPECT_FALSE(swap.isInMemory());
        // Taken while the stream is alive, so that the file can still be looked for by its native
        // path after the stream is gone.
        native = root.data("scratch/" + utf8(swap.swapPath().fileName()));
        os::OwnedPtr<os::InputStream> reader(swap.reader());
        ASSERT_TRUE(reader);
        EXPECT_EQ(readAll(*reader), expected);
        EXPECT_EQ(swap.position(), expected.size());
        // The file is closed for writing once read.
        EXPECT_EQ(swap.write("x", 1), 0u);
        // A second reader works while the first is still open, and starts from the beginning
        // again.
        os::OwnedPtr<os::InputStream> again(swap.reader());
        ASSERT_TRUE(again);
        EXPECT_EQ(readAll(*again), expected);
        EXPECT_TRUE(fs::exists(native));
    }
    // Leaving the block destroyed both readers first and then the stream, in reverse order of
    // declaration.
    EXPECT_FALSE(fs::exists(native));
    EXPECT_TRUE(files().empty());
}

TEST_F(ScratchTest, SwapStreamsOfOneFolderUseTheirOwnFiles)
{
    os::SwapStream first(folder(), 4);
    os::SwapStream second(folder(), 4);
    put(first, "first stream");
    put(second, "second stream");
    EXPECT_NE(first.swapPath(), second.swapPath());
    os::OwnedPtr<os::InputStream> a(first.reader());
    os::OwnedPtr<os::InputStream> b(second.reader());
    EXPECT_EQ(readAll(*a), "first stream");
    EXPECT_EQ(readAll(*b), "second stream");
    // The reader is released before its stream is closed; b stays open, so the one file left
    // belongs to second.
    a.reset();
    first.close();
    EXPECT_EQ(files().size(), 1u);
    EXPECT_EQ(first.reader(), nullptr);
}

TEST_F(ScratchTest, SwapStreamIntoAMissingFolderRaisesOnSpill)
{
    os::SwapStream swap(os::Path::join(folder(), u"missing"), 2);
    // Two bytes fit the limit of 2, so the missing folder goes unnoticed until the third byte
    // needs a file.
    put(swap, "ab");
    EXPECT_THROW(put(swap, "c"), os::IOException);
}

TEST_F(ScratchTest, TempFileWritesReadsAndRewrites)
{
    os::Path path;
    {
        // Construction already creates the file and appends a number to the name; a second object
        // with the same name gets the next number while the first lives.
        os::TempFile scratch(folder(), u"aindex.tmp");
        path = scratch.path();
        EXPECT_EQ(utf8(path.fileName()), "aindex.tmp0");
        EXPECT_TRUE(os::FileSystem::exists(path));

        os::TempFile next(folder(), u"aindex.tmp");
        EXPECT_EQ(utf8(next.path().fileName()), "aindex.tmp1");

        os::DataWriter& writer = scratch.writer(true);
        EXPECT_EQ(&scratch.writer(true), &writer);
        writer.writeInt32(0x01020304);
        writer.writeUtf16(u"ab");
        {
            // The reader sees the bytes without an explicit flush: four of the integer, low byte
            // first, then two per UTF-16 unit, with no length or terminator. The literal is split
            // because "\x01a" would be read as one hex escape.
            os::OwnedPtr<os::InputStream> stream(scratch.reader().openStream(0, 0));
            EXPECT_EQ(readAll(*stream), std::string("\x04\x03\x02\x01" "a\0b\0", 8));
        }

        // Without truncate the new bytes overwrite the old ones from the start.
        scratch.writer(false).writeInt16(0x7777);
        {
            os::OwnedPtr<os::InputStream> stream(scratch.reader().openStream(0, 0));
            EXPECT_EQ(readAll(*stream), std::string("\x77\x77\x02\x01" "a\0b\0", 8));
        }
        // With truncate it starts empty.
        scratch.writer(true).writeInt16(0x0102);
        {
            os::OwnedPtr<os::InputStream> stream(scratch.reader().openStream(0, 0));
            EXPECT_EQ(readAll(*stream), std::string("\x02\x01", 2));
        }
        scratch.closeReader();
    }
    // Both temporary files, scratch and next, are gone once the block ends.
    EXPECT_FALSE(os::FileSystem::exists(path));
    EXPECT_TRUE(files().empty());
}

TEST_F(ScratchTest, TempFileInAMissingFolderCannotBeWritten)
{
    // Construction in a missing folder does not throw; it leaves an invalid path, and the error
    // comes when a writer is requested.
    os::TempFile scratch(os::Path::join(folder(), u"missing"), u"x");
    EXPECT_FALSE(scratch.path().isValid());
    EXPECT_THROW(scratch.writer(true), os::IOException);
}
