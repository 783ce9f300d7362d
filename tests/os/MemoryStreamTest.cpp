/*
 * Checks three in-memory byte streams through their public calls: a reader over a caller's array,
 * a writer into a caller's fixed array, and a writer that grows its own storage and hands it over
 * through takeBytes. The first two share one seek behaviour, in which an out-of-range target is
 * reported as false yet becomes the position, so later reads come back empty or throw and writes
 * throw. The growing writer instead refuses such a seek and stays where it was. Its position also
 * decides how much takeBytes delivers, so tests that move it must return to the end to get
 * everything.
 */
#include "os/io/ByteBufferOutputStream.h"
#include "os/core/Exception.h"
#include "os/core/Heap.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/MemoryOutputStream.h"
#include "os/core/Vector.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies into a standard vector so that gtest can compare the content with a literal list and
// print both sides on a mismatch.
std::vector<uint8_t> bytesOf(const os::Vector<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}

TEST(MemoryStreamTest, InputReadsCallersBytes)
{
    const uint8_t data[] = {1, 2, 3, 4, 5};
    os::MemoryInputStream in(data, 5);
    EXPECT_EQ(in.size(), 5u);
    EXPECT_EQ(in.readByte(), 1);
    EXPECT_EQ(in.peekByte(), 2);
    EXPECT_EQ(in.position(), 1u);
    uint8_t out[8] = {};
    // One byte was consumed by readByte and none by peekByte, so of the 8 requested bytes 4
    // remain. A short read returns the count it got; at the end that count is 0, with no
    // exception.
    EXPECT_EQ(in.read(out, 8), 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{2, 3, 4, 5}));
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.read(out, 8), 0u);
}

TEST(MemoryStreamTest, InputThrowsEOFFromReadByteAndPeekByteOnly)
{
    const uint8_t data[] = {0x01, 0x02, 0xF3};
    os::MemoryInputStream in(data, 3);
    // Three bytes are enough for a result: 0x01 | 0x02 << 8 | 0xF3 << 16 gives 0x00F30201, with
    // the missing top byte zero. A caller therefore can't tell a short word from a full one by the
    // value alone.
    EXPECT_EQ(in.readUInt32(), 0x00F30201u);
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.readUInt32(), 0u);
    try {
        in.readByte();
        // Reached when readByte returns normally. The try block is used in place of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE() << "no EOF";
    } catch (const os::EOFException& e) {
        EXPECT_EQ(text(e.message()), u"EOF IO exception");
    }
    EXPECT_THROW(in.peekByte(), os::EOFException);
    EXPECT_EQ(in.position(), 3u);
}

TEST(MemoryStreamTest, InputReadUInt32AtAnyOffset)
{
    const uint8_t data[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    os::MemoryInputStream in(data, 6);
    ASSERT_TRUE(in.seek(1, 1));
    EXPECT_EQ(in.readUInt32(), 0x50403020u);
    EXPECT_EQ(in.position(), 5u);
}

// A word read from every offset of buffers of 0 to 6 bytes, from before their start to
// behind their end: the bytes there, low first, the missing ones zero, and the position
// moved over those read; nothing read and the position kept outside the bytes, also just
// before their start, where a bound worked out in unsigned arithmetic wraps.
TEST(MemoryStreamTest, InputReadUInt32TakesWhatLiesThereAtEveryOffset)
{
    const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    for (uint32_t size = 0; size <= 6; ++size) {
        for (int64_t offset = -6; offset <= int64_t(size) + 2; ++offset) {
            SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
            uint32_t want = 0;
            int64_t wantPosition = offset;
            // Works out the expected word byte by byte in signed arithmetic. With size 6 and
            // offset 4 it takes 0x55 and 0x66, giving 0x6655 and position 6. With offset -1 the
            // loop ends at once, so the word is 0 and the position stays -1, although bytes 0 to 2
            // would fall inside the four-byte span.
            for (int64_t at = offset; at >= 0 && at < int64_t(size) && at < offset + 4; ++at) {
                want |= uint32_t(data[at]) << (8 * (at - offset));
                wantPosition = at + 1;
            }
            os::MemoryInputStream in(data, size);
            // The result is ignored because seek returns false for the offsets outside the bytes;
            // the position is moved there all the same, which is what the read needs.
            in.seek(offset, 1);
            EXPECT_EQ(in.readUInt32(), want);
            // A negative expected position is compared in its wrapped unsigned form, so -1 becomes
            // the largest uint64_t.
            EXPECT_EQ(in.position(), uint64_t(wantPosition));
        }
    }
    os::MemoryInputStream closed(data, 6);
    closed.close();
    EXPECT_EQ(closed.readUInt32(), 0u);
    EXPECT_EQ(closed.position(), 0u);
}

TEST(MemoryStreamTest, SeekOfBothMemoryStreams)
{
    // Origin 1 counts from the start, 0 from the current position and 2 from the end. The rows
    // depend on their order: {-1, 0} gives 4 because the row before left the position at 5, and
    // the INT64_MAX row overflows because it is added to 2.
    struct Case {
        int64_t offset;
        int origin;
        bool result;
        uint64_t position;
    };
    // Each seek starts from the position the previous one left; size 4.
    const Case cases[] = {
        {2, 1, true, 2},
        {1, 0, true, 3},
        {0, 2, true, 4},
        {5, 1, false, 5}, // the new position is kept even when invalid
        {-1, 0, true, 4},
        {-4, 2, true, 0},
        {3, 7, true, 0}, // an unknown origin leaves the position
        {-1, 1, false, uint64_t(-1)},
        {2, 1, true, 2},
        {INT64_MAX, 0, false, 2}, // overflow keeps the position
    };
    uint8_t data[4] = {9, 8, 7, 6};
    os::MemoryInputStream in(data, 4);
    // Both streams can share one array here since the loop only seeks and never touches the bytes.
    os::MemoryOutputStream out(data, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seek " << c.offset << " from " << c.origin);
        EXPECT_EQ(in.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(in.position(), c.position);
        EXPECT_EQ(out.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(out.position(), c.position);
    }
}

TEST(MemoryStreamTest, OutOfRangePositionReadsAndWritesNothing)
{
    uint8_t data[3] = {1, 2, 3};
    uint8_t out[4] = {};
    // Position 3 is the end and still a valid target for three bytes, so 4 is the first invalid
    // one above it.
    for (int64_t offset : {-1, 4, 100}) {
        SCOPED_TRACE(offset);
        os::MemoryInputStream in(data, 3);
        EXPECT_FALSE(in.seek(offset, 1));
        EXPECT_EQ(in.read(out, 4), 0u);
        EXPECT_EQ(in.readUInt32(), 0u);
        EXPECT_THROW(in.readByte(), os::EOFException);

        os::MemoryOutputStream writer(data, 3);
        EXPECT_FALSE(writer.seek(offset, 1));
        EXPECT_THROW(writer.writeByte(7), os::IOException);
        EXPECT_THROW(writer.write(out, 4), os::IOException);
    }
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MemoryStreamTest, InputCloseDetachesButKeepsSize)
{
    const uint8_t data[] = {1, 2};
    os::MemoryInputStream in(data, 2);
    in.close();
    EXPECT_EQ(in.size(), 2u);
    EXPECT_TRUE(in.isEOF());
    EXPECT_EQ(in.position(), 0u);
    // Left uninitialised because the read must return 0 and the content is never looked at.
    uint8_t out[2];
    EXPECT_EQ(in.read(out, 2), 0u);
    EXPECT_THROW(in.readByte(), os::EOFException);
}

TEST(MemoryStreamTest, OutputWritesWhatFitsThenThrows)
{
    // The stream is told of 4 bytes; the two 0xEE bytes behind them reveal a write that runs over
    // the capacity.
    uint8_t buffer[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    os::MemoryOutputStream out(buffer, 4);
    const uint8_t data[] = {1, 2, 3, 4, 5, 6};
    // A write that fits in part stores that part and returns its length. It throws once there is
    // no room at all, except for a zero-length write, which returns 0 even when full.
    EXPECT_EQ(out.write(data, 6), 4u);
    EXPECT_EQ(out.position(), 4u);
    try {
        out.writeByte(9);
        ADD_FAILURE() << "byte past the capacity";
    } catch (const os::IOException& e) {
        EXPECT_EQ(text(e.message()), u"IO exception");
    }
    EXPECT_THROW(out.write(data, 1), os::IOException);
    EXPECT_EQ(out.write(data, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE}));

    ASSERT_TRUE(out.seek(1, 1));
    out.writeByte(0x20);
    // After the byte at index 1 the position is 2, so two of the six bytes fit, at indexes 2 and
    // 3.
    EXPECT_EQ(out.write(data, 6), 2u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 0x20, 1, 2, 0xEE, 0xEE}));
}

TEST(MemoryStreamTest, OutputCloseDetachesFromBuffer)
{
    uint8_t buffer[2] = {5, 5};
    {
        os::MemoryOutputStream out(buffer, 2);
        out.writeByte(1);
        out.flush();
        out.close();
        EXPECT_EQ(out.position(), 0u);
        EXPECT_THROW(out.writeByte(2), os::IOException);
    }
    EXPECT_EQ(buffer[0], 1);
    // Still the initial 5, so the write attempted after close did not reach the buffer.
    EXPECT_EQ(buffer[1], 5);
}

TEST(MemoryStreamTest, ByteBufferCollectsWritesInOrder)
{
    // The constructor argument does not limit the content: given 0, the stream still takes nine
    // bytes.
    os::ByteBufferOutputStream out(0);
    EXPECT_EQ(out.write("abc", 3), 3u);
    EXPECT_EQ(out.write("defgh", 5), 5u);
    EXPECT_EQ(out.position(), 8u);
    out.writeByte('i');
    EXPECT_EQ(out.position(), 9u);

    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    EXPECT_EQ(bytesOf(bytes), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}));
    EXPECT_EQ(out.position(), 0u);
}

TEST(MemoryStreamTest, ByteBufferGrowsFromEmptyThroughManyBytes)
{
    os::ByteBufferOutputStream out(4);
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 1000; ++i) {
        // The values wrap at 256 but differ between neighbours, so a byte lost or moved while
        // growing shows up in the comparison.
        out.writeByte(uint8_t(i * 7));
        expected.push_back(uint8_t(i * 7));
    }
    std::vector<uint8_t> block(3000, 0x5A);
    out.write(block.data(), uint32_t(block.size()));
    expected.insert(expected.end(), block.begin(), block.end());
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    EXPECT_EQ(bytesOf(bytes), expected);
}

TEST(MemoryStreamTest, ByteBufferSeekMovesPositionInsideTheBytes)
{
    os::ByteBufferOutputStream out(16);
    out.write("abcdef", 6);
    // With 6 bytes held, 7 from the start and 1 past the end name the same invalid target. Unlike
    // in the fixed-array streams, a refused seek leaves the position at 6.
    EXPECT_FALSE(out.seek(7, 1));
    EXPECT_FALSE(out.seek(-1, 1));
    EXPECT_FALSE(out.seek(1, 2));
    EXPECT_EQ(out.position(), 6u);
    EXPECT_TRUE(out.seek(-4, 2));
    EXPECT_EQ(out.position(), 2u);
    EXPECT_TRUE(out.seek(1, 0));
    EXPECT_EQ(out.position(), 3u);
}

// A writer that leaves room for a length and fills it in afterwards: the bytes after a seek
// go to the position, over what was there and on past the end.
TEST(MemoryStreamTest, ByteBufferWritesAtThePositionAfterASeek)
{
    struct Case {
        const char* name;
        int64_t seekTo;
        const char* written;
        const char* expected;
        uint32_t positionAfter;
    };
    const Case cases[] = {
        {"inside", 2, "XY", "abXYef", 4},
        {"at the start", 0, "Z", "Zbcdef", 1},
        {"over the end", 4, "PQRS", "abcdPQRS", 8},
        {"at the end", 6, "gh", "abcdefgh", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs each case through both write and writeByte, which must agree on overwriting and
        // extending. In "over the end", P and Q replace e and f, then R and S are appended, ending
        // at 8.
        for (bool byBytes : {false, true}) {
            os::ByteBufferOutputStream out(4);
            out.write("abcdef", 6);
            ASSERT_TRUE(out.seek(c.seekTo, 1));
            const uint32_t count = uint32_t(std::strlen(c.written));
            if (byBytes) {
                for (uint32_t i = 0; i < count; ++i)
                    out.writeByte(uint8_t(c.written[i]));
            } else {
                EXPECT_EQ(out.write(c.written, count), count);
            }
            EXPECT_EQ(out.position(), c.positionAfter);
            // takeBytes cuts at the position, so without this seek the "inside" case would deliver
            // abXY and lose ef.
            ASSERT_TRUE(out.seek(0, 2));
            os::Vector<uint8_t> bytes;
            out.takeBytes(bytes);
            const std::string expected = c.expected;
            EXPECT_EQ(bytesOf(bytes), std::vector<uint8_t>(expected.begin(), expected.end()));
        }
    }
}

TEST(MemoryStreamTest, ByteBufferTakeBytesCutsAtThePosition)
{
    os::ByteBufferOutputStream out(16);
    out.write("abcdef", 6);
    ASSERT_TRUE(out.seek(3, 1));
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    EXPECT_EQ(bytesOf(bytes), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(MemoryStreamTest, TakeBytesSwapsAndEmptiesTheCallersFormerVector)
{
    os::ByteBufferOutputStream out(8);
    out.write("xy", 2);
    os::Vector<uint8_t> bytes;
    const uint8_t old[] = {1, 2, 3};
    // Gives the caller's vector content of its own, so that bytes left in it after the swap would
    // appear in front of the q taken below.
    ASSERT_TRUE(bytes.append(old, 3));
    out.takeBytes(bytes);
    EXPECT_EQ(bytesOf(bytes), (std::vector<uint8_t>{'x', 'y'}));

    // The stream now holds the caller's former vector, emptied.
    out.write("q", 1);
    os::Vector<uint8_t> second;
    out.takeBytes(second);
    EXPECT_EQ(bytesOf(second), (std::vector<uint8_t>{'q'}));
}

TEST(MemoryStreamTest, ByteBufferCloseEmpties)
{
    os::ByteBufferOutputStream out(8);
    out.write("abc", 3);
    out.close();
    EXPECT_EQ(out.position(), 0u);
    // Closing drops the content, so even offset 1 now lies past the end.
    EXPECT_FALSE(out.seek(1, 1));
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    EXPECT_TRUE(bytes.empty());
}

TEST(MemoryStreamTest, ByteBufferFailedGrowthThrowsAndKeepsBytes)
{
    os::ByteBufferOutputStream out(0);
    out.write("ab", 2);
    std::vector<uint8_t> big(100, 1);
    // Resizing a block tries once and then once per release round of the heap: six in all.
    os::failNextHeapAttempts(6);
    EXPECT_THROW(out.write(big.data(), 100), os::IOException);
    // Ends the simulated failures before the writes that are meant to succeed.
    os::failNextHeapAttempts(0);
    EXPECT_EQ(out.position(), 2u);

    // Fill the block (exactly 16 bytes after growing from 2 by 14) so the next byte needs a new one.
    std::vector<uint8_t> fill(14, 2);
    out.write(fill.data(), 14);
    os::failNextHeapAttempts(6);
    EXPECT_THROW(out.writeByte(3), os::IOException);
    os::failNextHeapAttempts(0);
    EXPECT_EQ(out.position(), 16u);
    // The same byte goes in at index 16 once memory is available, which shows that the failed
    // attempt neither stored it nor moved the position.
    out.writeByte(3);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    // Must stop the test on a mismatch, since index 16 is read below.
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[16], 3);
}
