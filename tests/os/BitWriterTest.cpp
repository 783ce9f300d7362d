/*
 * Checks a writer that packs fields of chosen widths into bytes, lowest bit first, and hands them
 * to an output stream. The helper written sends a list of (width, value) pairs through a fresh
 * writer and returns the stream's bytes, with or without a final flush. The table test compares
 * those bytes, while the other tests drive a writer directly to see when a word leaves it, what a
 * second flush adds and how the stream's exception comes through.
 */
#include "os/io/BitWriter.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/core/Exception.h"
#include "os/io/MemoryOutputStream.h"
#include "os/core/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<uint8_t> bytesOf(os::ByteBufferOutputStream& stream)
{
    os::Vector<uint8_t> taken;
    stream.takeBytes(taken);
    return std::vector<uint8_t>(taken.begin(), taken.end());
}

std::vector<uint8_t> written(const Fields& fields, bool flush = true)
{
    os::ByteBufferOutputStream stream(16);
    os::BitWriter writer(stream);
    for (const auto& [n, value] : fields)
        EXPECT_TRUE(writer.write(n, value));
    if (flush) {
        EXPECT_TRUE(writer.flush());
    }
    return bytesOf(stream);
}

}

TEST(BitWriterTest, PacksFieldsLeastSignificantBitFirst)
{
    struct Case {
        const char* name;
        Fields fields;
        std::vector<uint8_t> bytes;
    };
    // Expected bytes follow from stacking fields upwards from bit 0. In the first case 5 | 0x1F <<
    // 3 = 0xFD. In the crossing case the low 12 bits of 0x12345 top up the word to 0x345ABCDE, and
    // the remaining 0x12 goes out as one byte at the flush.
    const Case cases[] = {
        {"3 and 5 bits fill one byte", {{3, 5}, {5, 0x1F}}, {0xFD}},
        {"a whole word goes out low byte first", {{32, 0x11223344}}, {0x44, 0x33, 0x22, 0x11}},
        {"high bits of a value are dropped", {{4, 0x1F}}, {0x0F}},
        {"a field crosses the word boundary", {{20, 0xABCDE}, {20, 0x12345}},
         {0xDE, 0xBC, 0x5A, 0x34, 0x12}},
        {"mixed widths",
         {{1, 1}, {7, 0}, {9, 0x1FF}, {15, 0x1234}, {32, 0xDEADBEEF}, {5, 0x15}, {3, 0}},
         {0x01, 0xFF, 0x69, 0x24, 0xEF, 0xBE, 0xAD, 0xDE, 0x15}},
        {"zero-width fields write nothing", {{0, 0xFFFFFFFF}, {8, 0xA5}, {0, 7}}, {0xA5}},
        {"twelve bits flush as two bytes", {{12, 0xABC}}, {0xBC, 0x0A}},
        {"a wider field is the value and zero bits", {{40, 0x89ABCDEF}, {8, 0x77}},
         {0xEF, 0xCD, 0xAB, 0x89, 0x00, 0x77}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(written(test.fields), test.bytes) << test.name;
}

TEST(BitWriterTest, WordsGoOutAsSoonAsTheyAreFull)
{
    EXPECT_EQ(written({{32, 0x11223344}}, false), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(written({{31, 0}}, false), std::vector<uint8_t>{});
    // The first bit of the second field lands in bit 31 and completes the word, hence 0x80 in its
    // last byte. The other bit is still pending and is missing here because nothing flushes it.
    EXPECT_EQ(written({{31, 0}, {2, 3}}, false), (std::vector<uint8_t>{0, 0, 0, 0x80}));

    os::ByteBufferOutputStream stream(16);
    os::BitWriter writer(stream);
    writer.write(30, 0);
    // Two of the six bits complete the 32-bit word, so four bytes are out and four bits wait.
    writer.write(6, 0x3F);
    EXPECT_EQ(writer.bitCount(), 4u);
    EXPECT_EQ(stream.position(), 4u);
}

TEST(BitWriterTest, SecondFlushWritesNothingMore)
{
    os::ByteBufferOutputStream stream(16);
    os::BitWriter writer(stream);
    writer.write(12, 0xABC);
    writer.flush();
    writer.flush();
    EXPECT_EQ(writer.bitCount(), 0u);
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0xBC, 0x0A}));
}

TEST(BitWriterTest, StreamErrorsReachTheCaller)
{
    uint8_t buffer[2];
    os::MemoryOutputStream stream(buffer, sizeof(buffer));
    os::BitWriter writer(stream);
    // The full word needs four bytes and the buffer has two, so the write itself throws, without
    // waiting for a flush.
    EXPECT_THROW(writer.write(32, 1), os::IOException);
}
