/*
 * Checks file reading through a shared block cache, against files whose contents can be computed
 * from a seed and an offset. A fixture makes a temporary device root and limits the cache's
 * memory. Tests then create files natively, read them through CachedFileInputStream, CachedFile or
 * StreamRange and compare the bytes. Some change, shrink or replace the file while streams are
 * open, or make memory allocation fail; others read from many threads. The last two compare bit
 * readers that use the stream's in-place view with readers that go through its calls. Each test
 * must release its streams before teardown, which expects the cache to be gone.
 */
#include "os/io/CachedFile.h"

#include "BitReaderAgreement.h"

#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileOutputStream.h"
#include "os/core/Heap.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/io/StreamRange.h"
#include "os/sys/TickCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using os::CachedFile;
using os::CachedFileInputStream;
using os::FileBlockCache;
using os::InputStream;
using Bytes = std::vector<uint8_t>;

// Several tests write 4095, 4096 and nearby offsets out as numbers, so they depend on this being
// 4096.
constexpr uint32_t blockSize = FileBlockCache::blockSize;

// Depends on nothing but seed and offset, so any byte can be checked alone, without a copy of the
// file. The shift and the multiplications mix the offset's bits, and the result is the top byte of
// the product.
uint8_t contentByte(uint32_t seed, uint64_t offset)
{
    uint64_t x = (offset + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t(seed) << 32);
    x ^= x >> 29;
    return uint8_t(x * 0xBF58476D1CE4E5B9ull >> 56);
}

Bytes content(uint32_t seed, size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = contentByte(seed, i);
    return bytes;
}

Bytes readAll(InputStream& stream)
{
    Bytes bytes;
    // 3000 does not divide the block size, so reads of a longer file cross block edges at varying
    // places.
    uint8_t buffer[3000];
    while (uint32_t got = stream.read(buffer, sizeof buffer))
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

// A device root in a temporary folder and a fresh cache of 8 MiB (2,048 blocks).
class CachedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Passing false only asks for an existing cache. One left over would keep its former
        // memory setting and its blocks, so the test stops here.
        ASSERT_EQ(FileBlockCache::instance(false), nullptr) << "a cache outlived its test";
        // Has to be set before the test opens its first stream, as the cache is sized from it: 16
        // MiB of available memory gives the 8 MiB cache.
        FileBlockCache::setAvailableMemoryForTesting(16ull << 20);
        char folder[] = "/tmp/kestrun-cache-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_root = folder;
        ASSERT_TRUE(os::setDeviceRoot(m_root));
    }
    void TearDown() override
    {
        // The heap, clock, memory and root settings are process-wide. They are put back here
        // because a test that stops at a failed assertion skips its own resets.
        os::failNextHeapAttempts(0);
        os::setTickCountOffset(0);
        FileBlockCache::setAvailableMemoryForTesting(0);
        // The test's own streams and files are destroyed by now, so a cache that still exists
        // means something kept hold of it.
        EXPECT_EQ(FileBlockCache::instance(false), nullptr);
        os::setDeviceRoot("");
        std::filesystem::remove_all(m_root);
    }

    std::string native(const char* name) const { return m_root + "/" + name; }
    // Turns a plain name into a device path at the root, for example data.bin into \data.bin,
    // widening one character at a time. It is meant for ASCII names.
    static os::String device(const char* name)
    {
        os::String path(u"\\");
        for (const char* c = name; *c; ++c)
            path.append(os::Char(*c));
        return path;
    }
    // Writes the bytes at the start of the file without truncating it (the inode stays).
    // Each write dates the file a second after the one before, as writes apart in time
    // would, whatever the file system's clock granularity.
    void writeNative(const char* name, const Bytes& bytes, bool truncate = true)
    {
        int fd = ::open(native(name).c_str(), O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0), 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        // The first entry is the access time, which is left alone; the second is the modification
        // time, which the counter moves on with each call.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(1600000000 + ++m_writes), 0}};
        EXPECT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    Bytes makeFile(const char* name, size_t size, uint32_t seed = 1)
    {
        Bytes bytes = content(seed, size);
        writeNative(name, bytes);
        return bytes;
    }
    // Opens a new stream for each call, so it stands for the next reader after a change.
    Bytes readCached(const char* name)
    {
        CachedFileInputStream stream(device(name));
        return readAll(stream);
    }

    std::string m_root;
    // Shared by all files of a test, so a later write gets a later time than an earlier one,
    // whichever file it goes to.
    uint32_t m_writes = 0;
};

// Access patterns whose every result is checked against the file's bytes.
struct Pattern {
    const char* name;
    // Returns void because the fatal ASSERT checks inside need it. Such a failure ends the pattern
    // only, not the test that called it.
    void (*run)(InputStream& stream, const Bytes& expected);
};

void sequentialOddReads(InputStream& stream, const Bytes& expected)
{
    // The sizes lie on both sides of one block and go beyond two. In a file of 12411 bytes the
    // first four reads reach 8200, and the fifth asks for 10000 and gets the last 4211.
    const uint32_t sizes[] = {1, 7, 4095, 4097, 10000, 3, 8192};
    Bytes got;
    for (size_t i = 0; got.size() < expected.size(); ++i) {
        Bytes part(sizes[i % std::size(sizes)]);
        uint32_t n = stream.read(part.data(), uint32_t(part.size()));
        // Ends the pattern if the stream stops early; otherwise the loop would never finish.
        ASSERT_GT(n, 0u) << "at " << got.size();
        ASSERT_EQ(stream.position(), got.size() + n);
        got.insert(got.end(), part.begin(), part.begin() + n);
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(stream.isEOF());
    uint8_t byte;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
}

void byteByByte(InputStream& stream, const Bytes& expected)
{
    for (size_t i = 0; i < expected.size(); ++i) {
        // Peeking before each read checks that it returns the same byte and does not move, on
        // block edges too.
        ASSERT_EQ(stream.peekByte(), expected[i]) << "at " << i;
        ASSERT_EQ(stream.readByte(), expected[i]) << "at " << i;
    }
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_TRUE(stream.isEOF());
}

void wordsAlignedAndNot(InputStream& stream, const Bytes& expected)
{
    // Builds the expected little-endian word. Bytes beyond the end stay zero, so a word that
    // starts at the end is 0.
    auto word = [&](uint64_t at) {
        uint32_t value = 0;
        for (uint64_t i = 0; i < 4 && at + i < expected.size(); ++i)
            value |= uint32_t(expected[at + i]) << (8 * i);
        return value;
    };
    // Aligned words, words across a block boundary, and the short words at the end.
    const uint64_t starts[] = {0, 4, 4092, 4093, 4094, 4095, 8190, expected.size() - 4,
                               expected.size() - 3, expected.size() - 1, expected.size()};
    // The seek before each word makes it independent of the previous one. A short word moves the
    // position only to the end, not by four.
    for (uint64_t at : starts) {
        ASSERT_TRUE(stream.seek(int64_t(at), os::seekStart));
        ASSERT_EQ(stream.readUInt32(), word(at)) << "at " << at;
        ASSERT_EQ(stream.position(), std::min<uint64_t>(at + 4, expected.size())) << "at " << at;
    }
    ASSERT_TRUE(stream.seek(0, os::seekStart));
    // Reads on without seeking, so the stream itself has to step from block to block. Up to three
    // bytes at the end are left out.
    for (uint64_t at = 0; at + 4 <= expected.size(); at += 4)
        ASSERT_EQ(stream.readUInt32(), word(at)) << "at " << at;
}

void randomSeeks(InputStream& stream, const Bytes& expected)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    const int64_t size = int64_t(expected.size());
    int64_t position = 0;
    for (int i = 0; i < 400; ++i) {
        int origin = int(random() % 3);
        int64_t target = int64_t(random() % uint32_t(size + 1));
        // Expresses the same target in the form its origin needs. With 12411 bytes and target
        // 12000, the offset is 12000 from the start, -411 from the end, or the distance from the
        // current position.
        int64_t offset = origin == os::seekStart ? target : origin == os::seekEnd ? target - size : target - position;
        ASSERT_TRUE(stream.seek(offset, origin));
        ASSERT_EQ(stream.position(), uint64_t(target));
        uint32_t count = random() % 9000;
        Bytes part(count);
        uint32_t n = stream.read(part.data(), count);
        // A read near the end is cut to what is left, and at the end itself to 0.
        uint32_t want = uint32_t(std::min<int64_t>(count, size - target));
        ASSERT_EQ(n, want) << "read " << count << " at " << target;
        ASSERT_TRUE(std::equal(part.begin(), part.begin() + n, expected.begin() + target));
        // Must follow the stream exactly, since the next relative offset is worked out from it.
        position = target + n;
    }
}

const Pattern patterns[] = {
    {"sequential odd reads", sequentialOddReads},
    {"byte by byte", byteByByte},
    {"words", wordsAlignedAndNot},
    {"random seeks", randomSeeks},
};

TEST_F(CachedFileTest, EveryAccessPatternGivesTheFilesBytesColdAndWarm)
{
    // Three blocks and 123 bytes, 12411 in all, so the file ends in a partly filled block.
    Bytes expected = makeFile("data.bin", 3 * blockSize + 123);
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        for (int pass = 0; pass < 2; ++pass) {
            CachedFileInputStream stream(device("data.bin"));
            EXPECT_EQ(stream.size(), expected.size());
            pattern.run(stream, expected);
        }
        FileBlockCache::forgetFile(device("data.bin"));
    }
}

TEST_F(CachedFileTest, ReadAcrossABlockBoundaryTakesOneByteFromEach)
{
    Bytes expected = makeFile("data.bin", 2 * blockSize);
    CachedFileInputStream stream(device("data.bin"));
    // Offset 4095 is the last byte of the first block, so the two bytes come from different blocks
    // within one call.
    ASSERT_TRUE(stream.seek(4095, os::seekStart));
    uint8_t two[2];
    ASSERT_EQ(stream.read(two, 2), 2u);
    EXPECT_EQ(two[0], expected[4095]);
    EXPECT_EQ(two[1], expected[4096]);
    EXPECT_EQ(stream.position(), 4097u);
}

TEST_F(CachedFileTest, EmptyFileReadsNothing)
{
    makeFile("empty.bin", 0);
    CachedFileInputStream stream(device("empty.bin"));
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_EQ(stream.peekByte(), -1);
    // At the end this stream gives 0 for a word, whereas BufferedInputStream gives all ones.
    EXPECT_EQ(stream.readUInt32(), 0u);
    uint8_t byte;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
}

TEST_F(CachedFileTest, PeekAtTheEndKeepsPositionAndEndState)
{
    Bytes expected = makeFile("data.bin", 5000);
    CachedFileInputStream stream(device("data.bin"));
    ASSERT_TRUE(stream.seek(0, os::seekEnd));
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(stream.peekByte(), -1);
    EXPECT_EQ(stream.position(), 5000u);
    EXPECT_TRUE(stream.isEOF());

    // Just before the end, on a block boundary: the peek loads the next block.
    ASSERT_TRUE(stream.seek(4096, os::seekStart));
    EXPECT_EQ(stream.peekByte(), expected[4096]);
    EXPECT_EQ(stream.peekByte(), expected[4096]);
    EXPECT_EQ(stream.position(), 4096u);
    EXPECT_EQ(stream.readByte(), expected[4096]);
}

TEST_F(CachedFileTest, SeekPastTheEndAndBeforeTheStart)
{
    Bytes expected = makeFile("data.bin", 5000);
    CachedFileInputStream stream(device("data.bin"));
    ASSERT_EQ(stream.readByte(), expected[0]);
    // Going past the end is allowed: 5000 + 100 = 5100. Reads there return nothing and must not
    // move the position.
    EXPECT_TRUE(stream.seek(100, os::seekEnd));
    EXPECT_EQ(stream.position(), 5100u);
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_EQ(stream.readUInt32(), 0u);
    EXPECT_EQ(stream.position(), 5100u);

    // 5100 - 5101 is -1, so the seek is refused and the position stays.
    EXPECT_FALSE(stream.seek(-5101, os::seekCurrent));
    EXPECT_FALSE(stream.seek(-1, os::seekStart));
    EXPECT_EQ(stream.position(), 5100u);
    // Coming back from behind the end, 5100 - 5000 = 100, makes the stream readable again.
    EXPECT_TRUE(stream.seek(-5000, os::seekCurrent));
    EXPECT_EQ(stream.readByte(), expected[100]);
}

TEST_F(CachedFileTest, ClosedStreamKeepsItsPositionAndReadsOnDirectly)
{
    Bytes expected = makeFile("data.bin", 5000);
    CachedFileInputStream stream(device("data.bin"));
    ASSERT_TRUE(stream.seek(10, os::seekStart));
    ASSERT_EQ(stream.readByte(), expected[10]);
    stream.close();
    // Closing does not reset the position, and the next byte follows on from it.
    EXPECT_EQ(stream.position(), 11u);
    EXPECT_EQ(stream.readByte(), expected[11]);
}

TEST_F(CachedFileTest, MissingFileOrFolderIsNotFound)
{
    // A folder exists under its name but cannot be read as a file, so it has to be reported like a
    // missing one.
    std::filesystem::create_directory(native("folder"));
    for (const char* name : {"missing.bin", "folder"}) {
        SCOPED_TRACE(name);
        try {
            CachedFileInputStream stream(device(name));
            ADD_FAILURE() << "no exception";
        } catch (const os::FileNotFoundException& e) {
            // The exception names the device path that was asked for, not the native path under
            // the temporary root.
            EXPECT_EQ(e.fileName(), device(name));
        }
        // The cached file itself opens the file only when first needed.
        CachedFile file(device(name));
        EXPECT_THROW(file.size(), os::FileNotFoundException);
        // The delete takes care of the stream should the call return one instead of throwing.
        EXPECT_THROW(delete file.openStream(0, 0), os::FileNotFoundException);
        EXPECT_THROW(delete file.openStream(10, 5), os::FileNotFoundException);
    }
}

TEST_F(CachedFileTest, OpenStreamGivesWindowsOntoTheFile)
{
    Bytes expected = makeFile("data.bin", 1000);
    CachedFile file(device("data.bin"));
    EXPECT_EQ(file.size(), 1000u);
    struct Case {
        uint64_t offset;
        uint32_t length;
        uint64_t size;
    };
    // A length of 0 means up to the end of the file. A start at or behind the end gives an empty
    // stream, not an error.
    const Case cases[] = {{0, 0, 1000}, {100, 0, 900}, {100, 50, 50}, {0, 1000, 1000}, {999, 0, 1}, {1000, 0, 0}, {2000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::unique_ptr<InputStream> stream(file.openStream(c.offset, c.length));
        EXPECT_EQ(stream->size(), c.size);
        Bytes got = readAll(*stream);
        ASSERT_EQ(got.size(), c.size);
        // The start is capped at 1000, because an iterator at begin() + 2000 would be invalid even
        // when no byte is compared.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + std::min<uint64_t>(c.offset, 1000)));
    }
    std::unique_ptr<InputStream> window(file.openStream(100, 0));
    EXPECT_EQ(window->readByte(), expected[100]);
}

TEST_F(CachedFileTest, ReadersOfOneFileAreIndependent)
{
    Bytes expected = makeFile("data.bin", 3 * blockSize);
    CachedFile file(device("data.bin"));
    std::unique_ptr<InputStream> first(file.openStream(0, 0));
    std::unique_ptr<InputStream> second(file.openStream(0, 0));
    // Each stream has a position of its own, so moving the first must leave the second at the
    // start.
    ASSERT_TRUE(first->seek(5000, os::seekStart));
    EXPECT_EQ(second->readByte(), expected[0]);
    EXPECT_EQ(first->readByte(), expected[5000]);
    EXPECT_EQ(second->position(), 1u);

    // The clone is a separate source that the caller has to delete.
    std::unique_ptr<os::StreamSource> copy(file.clone());
    EXPECT_EQ(copy->size(), expected.size());
    std::unique_ptr<InputStream> third(copy->openStream(0, 0));
    EXPECT_EQ(readAll(*third), expected);
}

// A file changed or replaced behind the cache's back (by another program, or copied over by
// the driver) is read as it is now by the next reader; a reader that opened the former
// file keeps reading that one.
TEST_F(CachedFileTest, AFileChangedBehindTheCachesBackIsReadAsItIsNow)
{
    Bytes original = makeFile("data.bin", 3 * blockSize + 10);
    // Keeps the cache alive between the readers.
    CachedFile keeper(device("other.bin"));
    EXPECT_EQ(readCached("data.bin"), original);

    Bytes changed = content(2, original.size());
    // Same file and same length, so only the contents and the modification time tell the change.
    writeNative("data.bin", changed, false);
    EXPECT_EQ(readCached("data.bin"), changed);

    // Opened on the present file before it is replaced. It has to go on reading those bytes after
    // the name leads elsewhere.
    CachedFileInputStream before(device("data.bin"));
    ASSERT_EQ(before.readByte(), changed[0]);
    Bytes replaced = content(3, original.size() + 7);
    writeNative("data.new", replaced, false);
    // The rename puts another inode under the name. The old one has no name any more but lives on
    // while a reader has it open.
    std::filesystem::rename(native("data.new"), native("data.bin"));
    EXPECT_EQ(readCached("data.bin"), replaced);
    Bytes rest(changed.size() - 1);
    // One byte was read before the replacement, so all the others are still to come, from the
    // former file.
    ASSERT_EQ(before.read(rest.data(), uint32_t(rest.size())), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), changed.begin() + 1));

    // Dropping the file's blocks must not change what a new reader gets.
    FileBlockCache::forgetFile(device("data.bin"));
    EXPECT_EQ(readCached("data.bin"), replaced);
}

TEST_F(CachedFileTest, WritingThroughAFileStreamForgetsTheCachedBlocks)
{
    Bytes original = makeFile("data.bin", 2 * blockSize);
    // Stays open across the write, so the cache and its old blocks are still there when the next
    // reader comes.
    CachedFileInputStream reader(device("data.bin"));
    EXPECT_EQ(readAll(reader), original);

    Bytes changed = content(3, 2 * blockSize + 7);
    {
        // The inner block closes the writer before the file is read again.
        os::FileOutputStream writer(device("data.bin"), true);
        os::writeAll(writer, changed.data(), uint32_t(changed.size()));
    }
    EXPECT_EQ(readCached("data.bin"), changed);
}

TEST_F(CachedFileTest, ShrunkFileEndsReadsAtItsNewEnd)
{
    Bytes original = makeFile("data.bin", 10000);
    CachedFileInputStream stream(device("data.bin"));
    Bytes head(100);
    ASSERT_EQ(stream.read(head.data(), 100), 100u);
    // Shrinks the file while the stream is open, after its first read. The stream was opened when
    // there were 10000 bytes.
    ASSERT_EQ(::truncate(native("data.bin").c_str(), 5000), 0);

    // Block 0 is cached; the rest is read anew and ends at 5,000.
    Bytes rest(20000);
    // The first 100 bytes are gone already, so 5000 - 100 = 4900 remain, whatever larger count is
    // asked for.
    EXPECT_EQ(stream.read(rest.data(), uint32_t(rest.size())), 4900u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 4900, original.begin() + 100));
    EXPECT_TRUE(stream.isEOF());
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_EQ(stream.read(rest.data(), 10), 0u);
}

TEST_F(CachedFileTest, ShrunkFileLeavesNoByteBehindTheNewEnd)
{
    Bytes original = makeFile("data.bin", 10000);
    // Every reading slot, positioned behind the new end inside the block that holds it.
    struct Case {
        const char* name;
        // One result type serves all four calls. With nothing to read the byte calls give -1 and
        // the other two give 0, so both count as correct below.
        int32_t (*read)(InputStream& stream);
    };
    const Case cases[] = {
        {"readByte", [](InputStream& s) { return s.readByte(); }},
        {"peekByte", [](InputStream& s) { return s.peekByte(); }},
        {"readUInt32", [](InputStream& s) { return int32_t(s.readUInt32()); }},
        {"read", [](InputStream& s) {
             uint8_t buffer[64];
             return int32_t(s.read(buffer, sizeof buffer));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the full 10000 bytes that the previous case cut off, and the call below drops
        // its blocks, so the cases do not affect one another.
        writeNative("data.bin", original);
        FileBlockCache::forgetFile(device("data.bin"));
        CachedFileInputStream stream(device("data.bin"));
        ASSERT_EQ(stream.size(), 10000u);
        // The new end, 4200, lies in the second block, which now holds only 104 bytes. Offset 4500
        // is in the same block but behind them, where stale or zero bytes could be mistaken for
        // data.
        ASSERT_EQ(::truncate(native("data.bin").c_str(), 4200), 0);
        ASSERT_TRUE(stream.seek(4500, os::seekStart));
        int32_t result = c.read(stream);
        EXPECT_TRUE(result == -1 || result == 0) << result;
        EXPECT_EQ(stream.position(), 4500u);
        // The end is judged by the shrunken file, although the stream reported 10000 bytes before.
        EXPECT_TRUE(stream.isEOF());
        // Bytes before the new end are still there.
        ASSERT_TRUE(stream.seek(4100, os::seekStart));
        EXPECT_EQ(stream.readByte(), original[4100]);
    }
}

TEST_F(CachedFileTest, ReaderWithoutChunkMemoryReadsTheFileDirectly)
{
    Bytes original = makeFile("data.bin", 5 * blockSize + 1);
    // Keeps the cache, and its memory of the failure, alive between the readers.
    CachedFile keeper(device("other.bin"));
    {
        CachedFileInputStream stream(device("data.bin"));
        // The first block needs the first chunk, which cannot be had.
        os::failNextHeapAttempts(1);
        Bytes got = readAll(stream);
        // Takes back the failure in case it was not used up, so that it cannot hit a later
        // allocation.
        os::failNextHeapAttempts(0);
        EXPECT_EQ(got, original);
    }
    // Nothing was cached, and within thirty seconds nothing is: reads see the file as it is.
    Bytes changed = content(4, original.size());
    writeNative("data.bin", changed, false);
    EXPECT_EQ(readCached("data.bin"), changed);
    {
        CachedFileInputStream stream(device("data.bin"));
        // Reads a little from the first block, so the file then changes under a stream that is
        // already in use.
        for (size_t i = 0; i < 100; ++i)
            ASSERT_EQ(stream.readByte(), changed[i]);
        Bytes changedAgain = content(5, original.size());
        writeNative("data.bin", changedAgain, false);
        Bytes got(blockSize);
        ASSERT_TRUE(stream.seek(2 * blockSize, os::seekStart));
        // The third block has to come from the file as it is now, with the second change in it.
        ASSERT_EQ(stream.read(got.data(), blockSize), blockSize);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), changedAgain.begin() + 2 * blockSize));
        // Keeps the variable equal to the file's present contents for the check after the delay.
        changed = changedAgain;
    }

    // Later the cache allocates again and keeps what it reads.
    os::setTickCountOffset(FileBlockCache::chunkRetryDelay + 1);
    // The clock now stands just past the retry delay, so the cache may try to get memory again.
    // The write that follows must still be noticed by the next reader.
    EXPECT_EQ(readCached("data.bin"), changed);
    writeNative("data.bin", original, false);
    EXPECT_EQ(readCached("data.bin"), original);
}

TEST_F(CachedFileTest, RangesStayInsideTheirBytes)
{
    Bytes expected = makeFile("data.bin", 1000);
    // The true hands the source over to the range, which deletes it. Length 0 takes the rest of
    // the file, 1000 - 200 = 800 bytes.
    os::StreamRange range(new CachedFile(device("data.bin")), 200, 0, true);
    EXPECT_EQ(range.size(), 800u);
    struct Case {
        uint64_t offset;
        uint32_t length;
        uint64_t size;
    };
    // Lengths past the range's end are cut there; at the end the stream is empty.
    const Case cases[] = {{0, 0, 800}, {100, 50, 50}, {790, 100, 10}, {790, 0, 10}, {800, 0, 0}, {900, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::unique_ptr<InputStream> stream(range.openStream(c.offset, c.length));
        Bytes got = readAll(*stream);
        ASSERT_EQ(got.size(), c.size);
        // Offsets count from the range's start, so 100 means byte 300 of the file. For offset 900
        // the sum 1100 is capped at the file's size to keep the iterator valid.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + std::min<uint64_t>(200 + c.offset, 1000)));
    }

    // A range of a range.
    os::StreamRange inner(&range, 100, 300, false);
    std::unique_ptr<InputStream> stream(inner.openStream(0, 0));
    EXPECT_EQ(stream->size(), 300u);
    // The starts add up: 200 for the outer range and 100 for the inner one. Here the inner range
    // only borrows the outer one, which must outlive it.
    EXPECT_EQ(stream->readByte(), expected[300]);
}

TEST_F(CachedFileTest, ClonedRangesOwnOrShareTheirSourceAsTheOriginal)
{
    Bytes expected = makeFile("data.bin", 1000);
    // A plain pointer, so that the original can be deleted before the copy is used.
    auto* owned = new os::StreamRange(new CachedFile(device("data.bin")), 10, 20, true);
    std::unique_ptr<os::StreamSource> ownedCopy(owned->clone());
    delete owned;
    // The copy has a source of its own and outlives the original.
    std::unique_ptr<InputStream> stream(ownedCopy->openStream(0, 0));
    EXPECT_EQ(ownedCopy->size(), 20u);
    Bytes got = readAll(*stream);
    EXPECT_EQ(got, Bytes(expected.begin() + 10, expected.begin() + 30));

    // Neither range over this file owns it, so it has to be declared before them and live longer.
    CachedFile file(device("data.bin"));
    std::unique_ptr<os::StreamRange> shared(new os::StreamRange(&file, 990, 0, false));
    std::unique_ptr<os::StreamSource> sharedCopy(shared->clone());
    // Deletes the original range but not the file, which the copy goes on using.
    shared.reset();
    EXPECT_EQ(sharedCopy->size(), 10u);
    // The range covers bytes 990 to 999, so offset 5 leads to byte 995 and the last five bytes of
    // the file.
    std::unique_ptr<InputStream> tail(sharedCopy->openStream(5, 0));
    EXPECT_EQ(readAll(*tail), Bytes(expected.begin() + 995, expected.end()));
}

TEST_F(CachedFileTest, RangeOverAMissingFileIsNotFound)
{
    // With length 0 the range needs the file's size, so the constructor already fails. With a
    // given length, as below, the missing file is noticed only when a stream is opened.
    EXPECT_THROW(os::StreamRange(new CachedFile(device("missing.bin")), 0, 0, true), os::FileNotFoundException);
    os::StreamRange range(new CachedFile(device("missing.bin")), 0, 10, true);
    EXPECT_THROW(delete range.openStream(0, 0), os::FileNotFoundException);
}

// Several threads read three files (more than the cache holds, so blocks are evicted
// under them), two threads per file, and one thread shares a cached file's readers.
TEST_F(CachedFileTest, ThreadsReadingTheSameAndOtherFilesGetTheirBytes)
{
    // Three files of this size come to a little over 12 MiB, against a cache of 8 MiB.
    constexpr uint32_t fileSize = 4 * 1024 * 1024 + 333;
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    for (uint32_t i = 0; i < 3; ++i)
        makeFile(names[i], fileSize, 10 + i);

    // The workers only count their failures and stop; the count is checked once all of them have
    // been joined.
    std::atomic<int> failures{0};
    auto reader = [&](uint32_t fileIndex, uint32_t seed) {
        std::mt19937 random(seed);
        // Each thread opens a stream of its own, so the threads share the cache but no stream
        // position.
        CachedFileInputStream stream(device(names[fileIndex]));
        Bytes part(20000);
        for (int i = 0; i < 300; ++i) {
            uint64_t at = random() % fileSize;
            uint32_t count = random() % uint32_t(part.size());
            if (!stream.seek(int64_t(at), os::seekStart)) {
                ++failures;
                return;
            }
            uint32_t n = stream.read(part.data(), count);
            // Near the end of the file the read is shorter than asked, and exactly this much
            // shorter.
            if (n != std::min<uint64_t>(count, fileSize - at)) {
                ++failures;
                return;
            }
            for (uint32_t k = 0; k < n; ++k) {
                // Computed from the seed 10 + fileIndex with which the file was made, so the
                // threads need no common copy of the contents.
                if (part[k] != contentByte(10 + fileIndex, at + k)) {
                    ++failures;
                    return;
                }
            }
        }
    };
    CachedFile shared(device("a.bin"));
    auto sharedReader = [&](uint32_t seed) {
        std::mt19937 random(seed);
        // The CachedFile is common to both threads, but each has its own stream from it.
        std::unique_ptr<InputStream> stream(shared.openStream(0, 0));
        for (int i = 0; i < 3000; ++i) {
            uint64_t at = random() % fileSize;
            stream->seek(int64_t(at), os::seekStart);
            if (stream->readByte() != contentByte(10, at)) {
                ++failures;
                return;
            }
        }
    };
    // Opened here, before the threads share it.
    delete shared.openStream(0, 0);
    std::vector<std::thread> threads;
    // The thread number modulo 3 puts two readers on each file, and their different seeds send
    // them to different places.
    for (uint32_t t = 0; t < 6; ++t)
        threads.emplace_back(reader, t % 3, 100 + t);
    threads.emplace_back(sharedReader, 7);
    threads.emplace_back(sharedReader, 8);
    // The workers hold references to local variables of this test, so they must finish before it
    // returns.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(CachedFileTest, CachedFilesComeAndGoOnManyThreads)
{
    Bytes expected = makeFile("data.bin", 2 * blockSize);
    std::atomic<int> failures{0};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            // Nothing keeps the cache alive in this test, so it may vanish and be made anew as the
            // last stream closes and another one opens.
            CachedFileInputStream stream(device("data.bin"));
            uint8_t byte = 0;
            // The largest offset is 199 * 37 = 7363, inside the two blocks, so the modulo changes
            // nothing at this size. From i = 111 on, offset 4107, the reads come from the second
            // block.
            stream.seek(i * 37 % int64_t(expected.size()), os::seekStart);
            if (stream.read(&byte, 1) != 1 || byte != expected[i * 37 % expected.size()])
                ++failures;
            // Four times per thread the file's blocks are dropped while other threads may be
            // reading them.
            if (i % 50 == 0)
                FileBlockCache::forgetFile(device("data.bin"));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}

// A bit reader over a cached file takes its words from the pinned blocks and crosses from
// block to block, to a file end in the middle of a word, like one that asks for each word.
TEST_F(CachedFileTest, BitReaderTakesWordsFromBlocksLikeFromTheStream)
{
    // The last block holds just three bytes, so the file ends inside a 32-bit word.
    makeFile("bits.bin", 3 * blockSize + 3, 9);
    for (uint32_t seed = 0; seed < 4; ++seed) {
        CachedFileInputStream fast(device("bits.bin"));
        CachedFileInputStream reference(device("bits.bin"));
        // Stands in front of the reference stream so that its reader goes through calls, while the
        // other reader can use the view.
        bitcheck::CallsOnly plain(reference);
        // Without a view both readers would work the same way and the comparison would prove
        // nothing.
        ASSERT_FALSE(fast.inPlaceView().isEmpty());
        // Start a little before the second block's end so that the crossing comes early.
        const int64_t lead = seed % 2 == 0 ? 0 : int64_t(2 * blockSize) - 40 - seed;
        // Both streams must start at the same place. Even seeds begin at 0, and odd ones at 8192 -
        // 40 - seed, which is 8151 for seed 1 and 8149 for seed 3.
        fast.seek(lead, os::seekStart);
        plain.seek(lead, os::seekStart);
        bitcheck::expectSameBitReads(fast, plain, seed, seed >= 2, true, 3000);
    }
}

// Readers made at a place through a view taken once, and one reader moved from place to
// place, take the words inside the pinned block from it: they stand and read exactly as a
// reader made there through the stream's own calls, at words on both sides of every block
// edge, across the file's end (mid-word) and behind it, also after someone else moved the
// stream to another block in between.
TEST_F(CachedFileTest, ReadersPlacedThroughAKeptViewMatchReadersMadeThere)
{
    // The last block holds a word and three bytes of the next.
    const uint32_t size = 3 * blockSize + 7;
    const Bytes bytes = makeFile("placed.bin", size, 4);
    CachedFileInputStream kept(device("placed.bin"));
    CachedFileInputStream reference(device("placed.bin"));
    bitcheck::CallsOnly plain(reference);
    // Taken once, before any read, and used for all the readers below, although the stream moves
    // between blocks in the meantime.
    const os::InPlaceView view = kept.inPlaceView();
    ASSERT_FALSE(view.isEmpty());
    std::mt19937 random(11);
    // The reader that odd steps move from place to place; it lives through the whole loop.
    os::BitReader moved(kept, view, 0, 0);
    for (int step = 0; step < 3000; ++step) {
        // Most places lie within eight bytes of a block edge or of the end.
        const uint32_t edge = (random() % 4) * blockSize + (random() % 4 == 0 ? 3 : 0);
        // Every third step picks any byte up to 15 behind the end. The others start up to 8 bytes
        // before an edge, so edge 4096 gives 4088 to 4103. For edge 0 nothing is subtracted, which
        // keeps the unsigned value from wrapping.
        const uint32_t byte = step % 3 == 0 ? random() % (size + 16) : edge + random() % 16 - std::min(edge, 8u);
        // May exceed 7 and even 31, so the place can lie whole bytes or a word beyond the byte
        // given.
        const uint32_t bit = random() % 40;
        // Moves the stream behind the reader's back, up to 8 bytes past the end. The reference
        // stream gets the same seek so that both stay comparable.
        if (step % 7 == 3) {
            const int64_t to = int64_t(random() % (size + 9));
            ASSERT_EQ(kept.seek(to, os::seekStart), plain.seek(to, os::seekStart));
        }
        // Filled on even steps with a newly made reader; left empty on odd ones, where the
        // long-lived reader is moved instead.
        std::optional<os::BitReader> fresh;
        if (step % 2 == 0)
            fresh.emplace(kept, view, byte, bit);
        else
            moved.moveTo(byte, bit);
        os::BitReader& placed = fresh ? *fresh : moved;
        // The reference is made anew at each step, directly at the place and through calls only.
        os::BitReader made(plain, byte, bit);
        bitcheck::expectSameState(placed, kept, made, plain, step);
        uint64_t at = uint64_t(byte) * 8 + bit;
        for (int field = 0; field < 3; ++field) {
            const uint32_t n = random() % 33;
            const uint32_t value = placed.read(n);
            ASSERT_EQ(value, made.read(n)) << "step " << step;
            // The file's own bits are compared only when the field lies wholly inside it. Past the
            // end the two readers just have to agree with each other.
            if (at + n <= uint64_t(size) * 8) {
                uint32_t expected = 0;
                // Collects the field bit by bit, lowest first. Bit 13 of the file, for example, is
                // bit 5 of byte 1.
                for (uint32_t i = 0; i < n; ++i)
                    expected |= uint32_t((bytes[(at + i) / 8] >> ((at + i) % 8)) & 1) << i;
                ASSERT_EQ(value, expected) << "step " << step;
            }
            at += n;
        }
        // Compared again after the reads, since equal values alone would not show a reader or
        // stream left at a different place.
        bitcheck::expectSameState(placed, kept, made, plain, step);
    }
}
