/*
 * Checks the buffering stream wrappers through targets and sources that record the calls they
 * receive. The output tests place a RecordingOutput behind a small buffer and read its TargetLog
 * to see which bytes were sent on, in what portions and whether a commit was asked for. The input
 * tests do the same with CountingInput, whose list of reads shows when the buffer was loaded and
 * when it was enough. The wrappers delete the stream they are given, so logs and read lists are
 * declared before them and live longer. The last test runs both wrappers over a real file in a
 * temporary device root.
 */
#include "os/io/BufferedInputStream.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/OutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a recording target saw; it outlives the target, which the buffered stream deletes.
struct TargetLog {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> writes; // the count of each write call, writeByte as 1
    int flushes = 0;
    bool deleted = false;
    // Makes write and flush of the target throw. Tests may set it midway, after bytes have already
    // been buffered.
    bool failWrites = false;
    uint32_t maxTake = UINT32_MAX; // takes at most this many bytes per write
    std::vector<std::pair<int64_t, int>> seeks;
};

// The byte call goes through write, so failures and the maxTake limit apply to it as well. It
// keeps a reference to the log, which therefore has to outlive it.
class RecordingOutput : public os::OutputStream {
public:
    explicit RecordingOutput(TargetLog& log) : m_log(log) {}
    ~RecordingOutput() override { m_log.deleted = true; }

    void close() override {}
    void flush() override
    {
        if (m_log.failWrites)
            throw os::IOException(u"target failed");
        ++m_log.flushes;
    }
    void writeByte(uint8_t byte) override { write(&byte, 1); }
    uint32_t write(const void* buffer, uint32_t count) override
    {
        if (m_log.failWrites)
            throw os::IOException(u"target failed");
        // With maxTake 3, a call for 10 bytes takes 3 and returns 3. With maxTake 0 it takes
        // nothing and returns 0, without throwing.
        uint32_t n = std::min(count, m_log.maxTake);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        m_log.bytes.insert(m_log.bytes.end(), bytes, bytes + n);
        m_log.writes.push_back(n);
        return n;
    }
    uint64_t position() override { return m_log.bytes.size(); }
    // Only records the request. The position stays the number of bytes recorded, and a negative
    // offset is refused whatever the origin.
    bool seek(int64_t offset, int origin) override
    {
        m_log.seeks.emplace_back(offset, origin);
        return offset >= 0;
    }

private:
    TargetLog& m_log;
};

// The division by 251 breaks the 256-byte period that the factor 7 alone would have. Index 0 gives
// 0, index 256 gives 1 and index 4096 gives 16, so reading the wrong block shows up as wrong
// bytes.
std::vector<uint8_t> pattern(uint32_t count, uint32_t from = 0)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = uint8_t((from + i) * 7 + (from + i) / 251);
    return bytes;
}

// A memory source that records the (position, count) of every read it serves.
class CountingInput : public os::MemoryInputStream {
public:
    CountingInput(const std::vector<uint8_t>& bytes, std::vector<std::pair<uint64_t, uint32_t>>& reads)
        : os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), m_reads(reads)
    {
    }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // The position has to be noted before the base class reads, because that read moves it.
        m_reads.emplace_back(position(), count);
        return os::MemoryInputStream::read(buffer, count);
    }

private:
    std::vector<std::pair<uint64_t, uint32_t>>& m_reads;
};

using Reads = std::vector<std::pair<uint64_t, uint32_t>>;

}

TEST(WriteAllTest, RepeatsWritesUntilEverythingIsTaken)
{
    TargetLog log;
    // Ten bytes therefore leave in four calls, 3 + 3 + 3 + 1.
    log.maxTake = 3;
    RecordingOutput out(log);
    const std::vector<uint8_t> data = pattern(10);
    os::writeAll(out, data.data(), 10);
    EXPECT_EQ(log.bytes, data);
    EXPECT_EQ(log.writes, (std::vector<uint32_t>{3, 3, 3, 1}));

    // A count of zero makes no call on the target, so the null pointer is harmless and the log
    // stays at four writes.
    os::writeAll(out, nullptr, 0);
    EXPECT_EQ(log.writes.size(), 4u);
}

TEST(WriteAllTest, StreamThatTakesNothingThrowsInsteadOfLooping)
{
    TargetLog log;
    log.maxTake = 0;
    RecordingOutput out(log);
    EXPECT_THROW(os::writeAll(out, "abc", 3), os::IOException);
}

TEST(BufferedOutputStreamTest, LargeWriteSendsWholeBuffersAndKeepsTheRest)
{
    TargetLog log;
    os::BufferedOutputStream out(new RecordingOutput(log), 4);
    const std::vector<uint8_t> data = pattern(10);
    // Two whole buffers of 4 go out and 2 bytes stay behind, yet the result and the position count
    // all 10. Sending full buffers does not flush the target.
    EXPECT_EQ(out.write(data.data(), 10), 10u);
    EXPECT_EQ(log.writes, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(out.position(), 10u);
    EXPECT_EQ(log.flushes, 0);

    out.flush();
    EXPECT_EQ(log.bytes, data);
    EXPECT_EQ(log.writes, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_EQ(log.flushes, 1);
}

TEST(BufferedOutputStreamTest, WriteTopsUpAPartlyFilledBuffer)
{
    TargetLog log;
    os::BufferedOutputStream out(new RecordingOutput(log), 4);
    const std::vector<uint8_t> data = pattern(13);
    out.write(data.data(), 3);
    EXPECT_TRUE(log.writes.empty());
    out.write(data.data() + 3, 10);
    // 1 byte tops the buffer up, then two whole buffers go straight through, 1 byte stays.
    EXPECT_EQ(log.writes, (std::vector<uint32_t>{4, 4, 4}));
    EXPECT_EQ(out.position(), 13u);
    // Closing sends the thirteenth byte but leaves the target alive; deleting it is left to the
    // destructor.
    out.close();
    EXPECT_EQ(log.bytes, data);
    EXPECT_FALSE(log.deleted);
}

TEST(BufferedOutputStreamTest, BufferFilledByWriteWaitsForTheNextOperation)
{
    TargetLog log;
    os::BufferedOutputStream out(new RecordingOutput(log), 4);
    out.write("abcd", 4);
    // A write that fills the buffer exactly leaves it full. The next byte needs room, so the four
    // waiting bytes go out first.
    EXPECT_TRUE(log.writes.empty());
    out.writeByte('e');
    EXPECT_EQ(log.writes, (std::vector<uint32_t>{4}));
    EXPECT_EQ(out.position(), 5u);
}

TEST(BufferedOutputStreamTest, WriteByteSendsTheBufferAsSoonAsItIsFull)
{
    TargetLog log;
    os::BufferedOutputStream out(new RecordingOutput(log), 3);
    // Unlike a block write, the third writeByte empties the full buffer at once. Only the 4 is
    // left waiting, and the position still counts it.
    for (uint8_t b : {1, 2, 3, 4})
        out.writeByte(b);
    EXPECT_EQ(log.bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(out.position(), 4u);
}

TEST(BufferedOutputStreamTest, SeekWritesTheBufferThenSeeksTheTargetWithoutCommitting)
{
    TargetLog log;
    os::BufferedOutputStream out(new RecordingOutput(log), 8);
    out.write("ab", 2);
    // The two buffered bytes must reach the target before it seeks, or they would land at the new
    // place.
    EXPECT_TRUE(out.seek(5, 1));
    EXPECT_EQ(log.bytes.size(), 2u);
    // A file rewritten in place at every fix commits once, at its flush, not at every seek.
    EXPECT_EQ(log.flushes, 0);
    out.flush();
    EXPECT_EQ(log.flushes, 1);
    EXPECT_EQ(log.seeks, (std::vector<std::pair<int64_t, int>>{{5, 1}}));
    EXPECT_FALSE(out.seek(-1, 0));
}

TEST(BufferedOutputStreamTest, DestructorWritesBufferAndDeletesTarget)
{
    TargetLog log;
    {
        // The inner block makes the destructor run before the log is checked. It has to send the
        // bytes, flush the target once and delete it.
        os::BufferedOutputStream out(new RecordingOutput(log), 16);
        out.write("xyz", 3);
    }
    EXPECT_EQ(log.bytes, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(log.flushes, 1);
    EXPECT_TRUE(log.deleted);
}

TEST(BufferedOutputStreamTest, TargetErrorsSurfaceEverywhereButTheDestructor)
{
    TargetLog log;
    {
        os::BufferedOutputStream out(new RecordingOutput(log), 4);
        out.write("ab", 2);
        // The buffer already holds two bytes, so each call below has something to pass on and
        // meets the failure. At the end of the block the destructor meets it too. It must swallow
        // the exception, since one leaving a destructor would end the program, and still delete
        // the target.
        log.failWrites = true;
        EXPECT_THROW(out.flush(), os::IOException);
        EXPECT_THROW(out.close(), os::IOException);
        EXPECT_THROW(out.seek(0, 1), os::IOException);
        EXPECT_THROW(out.write("cdefgh", 6), os::IOException);
    }
    EXPECT_TRUE(log.deleted);
}

TEST(BufferedOutputStreamTest, NullTargetIsRefused)
{
    EXPECT_THROW(os::BufferedOutputStream(nullptr, 16), os::IOException);
}

TEST(BufferedInputStreamTest, FirstLoadEndsOnABlockBoundary)
{
    const std::vector<uint8_t> data = pattern(10000);
    Reads reads;
    auto* source = new CountingInput(data, reads);
    // Seek origins in these tests are 1 for the start, 0 for the current position and 2 for the
    // end.
    ASSERT_TRUE(source->seek(100, 1));
    os::BufferedInputStream in(source, 4096);
    EXPECT_EQ(in.position(), 100u);
    EXPECT_EQ(in.readByte(), data[100]);
    // The first load is 4096 - 100 = 3996 bytes, just enough to reach the block boundary, so that
    // later loads start on one.
    EXPECT_EQ(reads, (Reads{{100, 3996}}));

    // The next load reads a whole aligned block.
    ASSERT_TRUE(in.seek(4095, 1));
    // Byte 4095 is the last one of the first load and needs no new read. The byte after it does.
    EXPECT_EQ(in.readByte(), data[4095]);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(in.readByte(), data[4096]);
    EXPECT_EQ(reads, (Reads{{100, 3996}, {4096, 4096}}));
}

TEST(BufferedInputStreamTest, LargeReadPassesWholeBlocksStraightThrough)
{
    const std::vector<uint8_t> data = pattern(20000);
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 4096);
    std::vector<uint8_t> out(9000);
    EXPECT_EQ(in.read(out.data(), 9000), 9000u);
    EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 9000));
    // Of the last block only 9000 - 8192 = 808 bytes are wanted, but the whole block is loaded.
    // The readByte below is then served without a fourth read.
    EXPECT_EQ(reads, (Reads{{0, 4096}, {4096, 4096}, {8192, 4096}}));
    EXPECT_EQ(in.position(), 9000u);
    EXPECT_EQ(in.readByte(), data[9000]);
    EXPECT_EQ(reads.size(), 3u);
}

TEST(BufferedInputStreamTest, ReadsEveryByteAcrossBlocksAndStopsAtTheEnd)
{
    const std::vector<uint8_t> data = pattern(1000);
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 64);
    std::vector<uint8_t> seen;
    // Mixed sizes cross block boundaries at every phase.
    uint32_t sizes[] = {1, 7, 64, 3, 130, 0, 65};
    // One round of the sizes asks for 270 bytes, which is 14 more than four blocks of 64, so each
    // round begins at another place within a block.
    for (uint32_t i = 0; seen.size() < data.size(); ++i) {
        std::vector<uint8_t> chunk(sizes[i % 7]);
        uint32_t got = in.read(chunk.data(), uint32_t(chunk.size()));
        // The zero-sized request rightly returns 0 and must not reach the check below.
        if (chunk.empty())
            continue;
        // Without this stop, a stream that ended early would keep the loop running for ever.
        ASSERT_GT(got, 0u);
        seen.insert(seen.end(), chunk.begin(), chunk.begin() + got);
    }
    EXPECT_EQ(seen, data);
    EXPECT_TRUE(in.isEOF());
    uint8_t byte;
    EXPECT_EQ(in.read(&byte, 1), 0u);
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_EQ(in.position(), 1000u);
}

TEST(BufferedInputStreamTest, PeekAtTheEndChangesNothing)
{
    const std::vector<uint8_t> data = pattern(5);
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 4);
    EXPECT_EQ(in.peekByte(), data[0]);
    EXPECT_EQ(in.peekByte(), data[0]);
    EXPECT_EQ(in.position(), 0u);
    ASSERT_TRUE(in.seek(0, 2));
    EXPECT_TRUE(in.isEOF());
    // A peek that finds no byte must leave both the position and the end state as they were.
    EXPECT_EQ(in.peekByte(), -1);
    EXPECT_EQ(in.position(), 5u);
    EXPECT_TRUE(in.isEOF());
    // Stepping back from 5 to 4 ends the end-of-file state, so the last byte can be read again.
    ASSERT_TRUE(in.seek(-1, 0));
    EXPECT_FALSE(in.isEOF());
    EXPECT_EQ(in.peekByte(), data[4]);
    EXPECT_EQ(in.position(), 4u);
}

TEST(BufferedInputStreamTest, SeekInsideTheBufferReadsNothingAgain)
{
    const std::vector<uint8_t> data = pattern(100);
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 16);
    ASSERT_TRUE(in.seek(20, 1));
    EXPECT_EQ(in.readByte(), data[20]);
    // The load runs from 20 to the block boundary at 32.
    ASSERT_EQ(reads, (Reads{{20, 12}}));

    // These are the last, the first and a middle byte of the loaded range 20 to 31. After reading
    // byte 25 the position is 26, from which the relative seeks below count.
    for (int64_t target : {31, 20, 25}) {
        EXPECT_TRUE(in.seek(target, 1));
        EXPECT_EQ(in.position(), uint64_t(target));
        EXPECT_EQ(in.readByte(), data[target]);
    }
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(in.seek(-6, 0)); // to 20 from 26
    EXPECT_EQ(in.readByte(), data[20]);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(in.seek(-2, 0)); // to 19, just before the buffer
    EXPECT_EQ(in.readByte(), data[19]);
    // Byte 19 lies outside the buffer, so a new load runs from 19 to the boundary at 32, which is
    // 13 bytes.
    EXPECT_EQ(reads, (Reads{{20, 12}, {19, 13}}));

    EXPECT_TRUE(in.seek(-4, 2));
    EXPECT_EQ(in.readByte(), data[96]);
    EXPECT_EQ(reads.size(), 3u);
    EXPECT_TRUE(in.seek(200, 1)); // not checked against the size
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_FALSE(in.seek(-1, 1));
    // The refused seek leaves the position where the seek past the end had put it.
    EXPECT_EQ(in.position(), 200u);
}

TEST(BufferedInputStreamTest, ReadUInt32)
{
    const std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 8);
    EXPECT_EQ(in.readByte(), 0x01);
    // Words are little-endian: after the first byte, 02 03 04 05 gives 0x05040302. A word cut off
    // by the end has zeros for its missing bytes, while a read with no byte left gives all ones.
    EXPECT_EQ(in.readUInt32(), 0x05040302u); // unaligned
    EXPECT_EQ(in.readUInt32(), 0x09080706u); // across the block boundary
    EXPECT_EQ(in.readUInt32(), 0x0000000Au); // short at the end
    EXPECT_EQ(in.readUInt32(), 0xFFFFFFFFu); // nothing left
    ASSERT_TRUE(in.seek(4, 1));
    EXPECT_EQ(in.readUInt32(), 0x08070605u); // aligned in the buffer
    EXPECT_EQ(in.position(), 8u);
}

TEST(BufferedInputStreamTest, SizeCloseAndNullSource)
{
    const std::vector<uint8_t> data = pattern(10);
    Reads reads;
    os::BufferedInputStream in(new CountingInput(data, reads), 4);
    EXPECT_EQ(in.size(), 10u);
    in.close();
    // Nothing was loaded before the close, so the read finds no buffered byte and reports the end.
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_THROW(os::BufferedInputStream(nullptr, 4), os::IOException);
}

namespace {

class BufferedFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The name must be a writable array because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kestrun-buffered-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_TRUE(os::setDeviceRoot(m_root));
    }
    void TearDown() override
    {
        // The root is process-wide, so it is reset here rather than left pointing at a folder that
        // is about to vanish.
        os::setDeviceRoot("");
        std::filesystem::remove_all(m_root);
    }
    std::string m_root;
};

}

TEST_F(BufferedFileTest, BufferedChainRoundTripsThroughAFile)
{
    const std::vector<uint8_t> data = pattern(10000);
    {
        // The chain is filled by 100 single bytes, one write larger than the buffer and one
        // smaller, 100 + 9000 + 900 = 10000. The end of the block destroys it, which sends the
        // rest to the file before the file is read back.
        os::BufferedOutputStream out(new os::FileOutputStream(u"\\data.bin", true), 4096);
        for (uint32_t i = 0; i < 100; ++i)
            out.writeByte(data[i]);
        out.write(data.data() + 100, 9000);
        out.write(data.data() + 9100, 900);
        EXPECT_EQ(out.position(), 10000u);
    }
    std::ifstream file(m_root + "/data.bin", std::ios::binary);
    // The iterators cannot convert to uint8_t, so the braces select the vector's range constructor
    // and not a list of two elements.
    std::vector<uint8_t> stored{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored, data);

    os::BufferedInputStream in(new os::FileInputStream(u"\\data.bin"), 4096);
    EXPECT_EQ(in.size(), 10000u);
    std::vector<uint8_t> back(10000);
    // Starting with a single byte puts the large read below off the block boundary.
    back[0] = uint8_t(in.readByte());
    EXPECT_EQ(in.read(back.data() + 1, 9999), 9999u);
    EXPECT_EQ(back, data);
    EXPECT_TRUE(in.isEOF());
}
