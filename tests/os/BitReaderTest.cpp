#include "os/io/BitReader.h"

#include "BitReaderAgreement.h"
#include "os/io/BitWriter.h"
#include "os/io/BufferedInputStream.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

const uint8_t kEight[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// A memory stream that counts the calls the reader makes, so that tests can tell a
// refill from a seek.
class CountingStream : public os::InputStream {
public:
    CountingStream(const void* bytes, uint32_t size) : m_inner(bytes, size) {}

    void close() override { m_inner.close(); }
    uint64_t size() override { return m_inner.size(); }
    bool isEOF() override { return m_inner.isEOF(); }
    uint32_t read(void* buffer, uint32_t count) override { return m_inner.read(buffer, count); }
    int32_t readByte() override { return m_inner.readByte(); }
    uint32_t readUInt32() override
    {
        ++words;
        return m_inner.readUInt32();
    }
    int32_t peekByte() override { return m_inner.peekByte(); }
    bool seek(int64_t offset, int origin) override
    {
        ++seeks;
        return m_inner.seek(offset, origin);
    }
    uint64_t position() override { return m_inner.position(); }

    int words = 0;
    int seeks = 0;

private:
    os::MemoryInputStream m_inner;
};

// Bit i of the data is bit (i mod 32) of the little-endian word at byte 4 * (i div 32),
// which for whole words is bit (i mod 8) of byte (i div 8); missing bytes are zero.
uint32_t referenceField(const std::vector<uint8_t>& bytes, uint64_t bit, uint32_t n)
{
    uint32_t value = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t at = bit + k;
        const uint64_t byte = at / 8;
        const uint32_t set = byte < bytes.size() ? (bytes[byte] >> (at % 8)) & 1 : 0;
        value |= set << k;
    }
    return value;
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

}

TEST(BitReaderTest, ReadsLeastSignificantBitFirstFromLittleEndianWords)
{
    os::MemoryInputStream stream(kEight, sizeof(kEight));
    os::BitReader bytes(stream, 0, 0);
    EXPECT_EQ(bytes.read(8), 1u);
    EXPECT_EQ(bytes.read(8), 2u);
    EXPECT_EQ(bytes.read(8), 3u);
    EXPECT_EQ(bytes.read(8), 4u);

    os::BitReader word(stream, 0, 0);
    EXPECT_EQ(word.read(32), 0x04030201u);

    // The high four bits of 01 in the low half, the low four bits of 02 in the high half.
    os::BitReader nibbles(stream, 0, 4);
    EXPECT_EQ(nibbles.read(8), 0x20u);
}

TEST(BitReaderTest, StartsOnTheAlignedWordThatHoldsTheBit)
{
    struct Case {
        uint32_t byteOffset;
        uint32_t bitOffset;
        int64_t wordPosition;
        uint32_t bitIndex;
        uint32_t n;
        uint32_t expected;
    };
    const Case cases[] = {
        {6, 0, 4, 16, 16, 0x0807},
        {0, 12, 0, 12, 8, 0x30},
        {3, 9, 4, 1, 7, 0x02},
        {1, 30, 4, 6, 4, 0x8},
        {5, 1, 4, 9, 5, 0x03},
    };
    for (const Case& test : cases) {
        os::MemoryInputStream stream(kEight, sizeof(kEight));
        os::BitReader reader(stream, test.byteOffset, test.bitOffset);
        EXPECT_EQ(reader.wordPosition(), test.wordPosition) << test.byteOffset << "," << test.bitOffset;
        EXPECT_EQ(reader.bitIndex(), test.bitIndex) << test.byteOffset << "," << test.bitOffset;
        // The stream stands just behind the cached word.
        EXPECT_EQ(stream.position(), uint64_t(reader.wordPosition()) + 4);
        EXPECT_EQ(reader.read(test.n), test.expected) << test.byteOffset << "," << test.bitOffset;
    }
}

TEST(BitReaderTest, EveryWidthAtEveryOffsetMatchesTheBitOrder)
{
    const std::vector<uint8_t> bytes = randomBytes(24, 5);
    for (uint32_t start = 0; start < 64; ++start) {
        for (uint32_t n = 1; n <= 32; ++n) {
            os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
            os::BitReader reader(stream, start / 8, start % 8);
            const uint32_t first = reader.read(n);
            const uint32_t second = reader.read(n);
            ASSERT_EQ(first, referenceField(bytes, start, n)) << "start " << start << " n " << n;
            ASSERT_EQ(second, referenceField(bytes, start + n, n)) << "start " << start << " n " << n;
            ASSERT_EQ(reader.bytePosition(), (start + 2 * n + 7) / 8);
        }
    }
}

// Up to 64 bits in one call: the same bits as reading them one by one, at every start
// within two words, from bytes in place and through stream calls, up to and past the end.
TEST(BitReaderTest, LongReadsGiveTheBitsOfEveryWidthAtEveryOffset)
{
    const std::vector<uint8_t> bytes = randomBytes(21, 9);
    for (bool calls : {false, true}) {
        for (uint32_t start = 0; start < 64; ++start) {
            for (uint32_t n = 0; n <= 64; ++n) {
                os::MemoryInputStream memory(bytes.data(), uint32_t(bytes.size()));
                CountingStream counted(bytes.data(), uint32_t(bytes.size()));
                os::InputStream& stream = calls ? static_cast<os::InputStream&>(counted) : memory;
                os::BitReader reader(stream, start / 8, start % 8);
                uint64_t expected = 0;
                for (uint32_t k = 0; k < n; ++k)
                    expected |= uint64_t(referenceField(bytes, start + k, 1)) << k;
                const uint64_t second = uint64_t(referenceField(bytes, start + n, 32)) |
                    uint64_t(referenceField(bytes, start + n + 32, 32)) << 32;
                ASSERT_EQ(reader.readLong(n), expected) << "start " << start << " n " << n << " calls " << calls;
                ASSERT_EQ(reader.bitPosition(), start + n);
                if (calls && n > 32) {
                    // As many words loaded, and the stream left where it stands, as after a
                    // read of the low 32 bits and one of the rest.
                    CountingStream split(bytes.data(), uint32_t(bytes.size()));
                    os::BitReader twice(split, start / 8, start % 8);
                    twice.read(32);
                    twice.read(n - 32);
                    ASSERT_EQ(counted.words, split.words) << "start " << start << " n " << n;
                    ASSERT_EQ(counted.position(), split.position()) << "start " << start << " n " << n;
                    ASSERT_EQ(reader.word(), twice.word());
                    ASSERT_EQ(reader.bitIndex(), twice.bitIndex());
                }
                ASSERT_EQ(reader.readLong(64), second) << "start " << start << " n " << n;
            }
        }
    }
}

TEST(BitReaderTest, ReadOfZeroBitsChangesNothing)
{
    CountingStream stream(kEight, sizeof(kEight));
    os::BitReader reader(stream, 0, 3);
    const int words = stream.words;
    EXPECT_EQ(reader.read(0), 0u);
    EXPECT_EQ(reader.bitIndex(), 3u);
    EXPECT_EQ(stream.words, words);
}

TEST(BitReaderTest, FieldEndingOnWordBoundaryLoadsNextWordAtOnce)
{
    CountingStream stream(kEight, sizeof(kEight));
    os::BitReader reader(stream, 0, 0);
    ASSERT_EQ(stream.words, 1);
    EXPECT_EQ(reader.read(32), 0x04030201u);
    EXPECT_EQ(stream.words, 2);
    EXPECT_EQ(reader.wordPosition(), 4);
    EXPECT_EQ(reader.bitIndex(), 0u);
    EXPECT_EQ(reader.word(), 0x08070605u);

    // A field that straddles two words costs exactly one refill.
    os::BitReader straddle(stream, 0, 24);
    const int before = stream.words;
    EXPECT_EQ(straddle.read(16), 0x0504u);
    EXPECT_EQ(stream.words, before + 1);
}

TEST(BitReaderTest, SkipSeeksOnlyOverWholeWords)
{
    CountingStream stream(kEight, sizeof(kEight));
    os::BitReader near(stream, 0, 0);
    int seeks = stream.seeks;
    near.skip(40);
    EXPECT_EQ(stream.seeks, seeks);
    EXPECT_EQ(near.wordPosition(), 4);
    EXPECT_EQ(near.bitIndex(), 8u);
    EXPECT_EQ(near.read(8), 0x06u);

    std::vector<uint8_t> twelve(kEight, kEight + 8);
    twelve.insert(twelve.end(), {0x09, 0x0A, 0x0B, 0x0C});
    CountingStream longer(twelve.data(), uint32_t(twelve.size()));
    os::BitReader far(longer, 0, 0);
    seeks = longer.seeks;
    const int words = longer.words;
    far.skip(72);
    EXPECT_EQ(longer.seeks, seeks + 1);
    EXPECT_EQ(longer.words, words + 1);
    EXPECT_EQ(far.wordPosition(), 8);
    EXPECT_EQ(far.bitIndex(), 8u);
    EXPECT_EQ(far.read(8), 0x0Au);

    // Within the word nothing is read at all.
    os::BitReader inside(stream, 0, 0);
    const int insideWords = stream.words;
    inside.skip(31);
    EXPECT_EQ(stream.words, insideWords);
    EXPECT_EQ(inside.read(1), 0u);
}

TEST(BitReaderTest, SkipAgreesWithReadingTheSameBits)
{
    const std::vector<uint8_t> bytes = randomBytes(64, 9);
    const uint32_t skips[] = {0, 1, 7, 31, 32, 33, 63, 64, 65, 100, 200, 255};
    for (uint32_t start : {0u, 5u, 31u}) {
        for (uint32_t n : skips) {
            os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
            os::BitReader reader(stream, 0, start);
            reader.skip(n);
            EXPECT_EQ(reader.read(17), referenceField(bytes, start + n, 17)) << start << "+" << n;
            EXPECT_EQ(stream.position(), uint64_t(reader.wordPosition()) + 4);
        }
    }
}

TEST(BitReaderTest, RelativeReaderAlignsOnTheStreamsWords)
{
    const std::vector<uint8_t> bytes = randomBytes(32, 3);
    for (uint32_t origin = 0; origin < 8; ++origin) {
        for (uint32_t bit : {0u, 3u, 8u, 17u, 40u}) {
            os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
            stream.seek(origin, os::seekStart);
            os::BitReader reader(stream, bit);
            // The cached word lies on an absolute multiple of 4.
            EXPECT_EQ((origin + reader.wordPosition()) % 4, 0) << origin << "/" << bit;
            EXPECT_EQ(reader.bytePosition(), (bit + 7) / 8) << origin << "/" << bit;
            EXPECT_EQ(reader.read(20), referenceField(bytes, origin * 8 + bit, 20)) << origin << "/" << bit;
            EXPECT_EQ(reader.bytePosition(), (bit + 20 + 7) / 8) << origin << "/" << bit;
        }
    }
}

TEST(BitReaderTest, BytePositionRoundsUpToWholeBytes)
{
    struct Case {
        uint32_t consumed;
        uint64_t bytes;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {8, 1}, {22, 3}, {24, 3}, {25, 4}, {32, 4}, {33, 5}};
    for (const Case& test : cases) {
        os::MemoryInputStream stream(kEight, sizeof(kEight));
        os::BitReader reader(stream, 0, 0);
        reader.skip(test.consumed);
        EXPECT_EQ(reader.bytePosition(), test.bytes) << test.consumed;
    }
}

TEST(BitReaderTest, BitsLeftCountsToTheEndOfTheStream)
{
    os::MemoryInputStream stream(kEight, sizeof(kEight));
    os::BitReader reader(stream, 0, 0);
    EXPECT_EQ(reader.bitsLeft(), 64);
    reader.read(12);
    EXPECT_EQ(reader.bitsLeft(), 52);
    reader.skip(52);
    EXPECT_EQ(reader.bitsLeft(), 0);
    reader.skip(40);
    EXPECT_EQ(reader.bitsLeft(), 0);

    // A relative reader counts from its origin.
    stream.seek(2, os::seekStart);
    os::BitReader relative(stream, 4);
    EXPECT_EQ(relative.bitsLeft(), 6 * 8 - 4);
}

TEST(BitReaderTest, BitsBeyondTheEndReadAsZero)
{
    const uint8_t three[] = {0xFF, 0xFF, 0xFF};
    os::MemoryInputStream stream(three, sizeof(three));
    os::BitReader reader(stream, 0, 16);
    EXPECT_EQ(reader.read(16), 0x00FFu);
    EXPECT_EQ(reader.read(32), 0u);
    reader.skip(1000);
    EXPECT_EQ(reader.read(7), 0u);
}

TEST(BitReaderTest, FieldWiderThan32BitsIsConsumedWhole)
{
    os::MemoryInputStream stream(kEight, sizeof(kEight));
    os::BitReader reader(stream, 0, 0);
    EXPECT_EQ(reader.read(40), 0x04030201u);
    EXPECT_EQ(reader.read(8), 0x06u);
}

TEST(BitReaderTest, ReadsBackWhatBitWriterWrote)
{
    std::mt19937 random(17);
    std::vector<std::pair<uint32_t, uint32_t>> fields;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t n = random() % 33;
        const uint32_t value = n == 0 ? 0 : uint32_t(random()) & (0xFFFFFFFFu >> (32 - n));
        fields.emplace_back(n, value);
    }
    os::ByteBufferOutputStream out(64);
    os::BitWriter writer(out);
    for (const auto& [n, value] : fields)
        writer.write(n, value);
    writer.flush();
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);

    os::MemoryInputStream in(bytes.data(), bytes.size());
    os::BitReader reader(in, 0, 0);
    for (size_t i = 0; i < fields.size(); ++i)
        ASSERT_EQ(reader.read(fields[i].first), fields[i].second) << "field " << i;
}

// Words taken in place from a memory stream and from a read buffer match the words the
// stream itself gives, over random widths and data sizes that end mid-word.
TEST(BitReaderTest, InPlaceWordsMatchTheStreamsOwnWords)
{
    for (uint32_t round = 0; round < 24; ++round) {
        const uint32_t size = round == 0 ? 0 : 1 + (round * 37) % 301;
        const std::vector<uint8_t> bytes = randomBytes(size, 100 + round);
        const bool relative = round % 2 == 1;
        const uint32_t lead = relative ? round % 7 : 0;
        SCOPED_TRACE(testing::Message() << "size " << size << " relative " << relative);

        os::MemoryInputStream memory(bytes.data(), size);
        os::MemoryInputStream reference(bytes.data(), size);
        bitcheck::CallsOnly plain(reference);
        memory.seek(lead, os::seekStart);
        plain.seek(lead, os::seekStart);
        ASSERT_FALSE(memory.inPlaceView().isEmpty());
        bitcheck::expectSameBitReads(memory, plain, round, relative, true, 400);

        // A small odd block size puts the buffer's edges off the word grid.
        os::BufferedInputStream buffered(new os::MemoryInputStream(bytes.data(), size), 7 + round % 5);
        os::BufferedInputStream reference2(new os::MemoryInputStream(bytes.data(), size), 7 + round % 5);
        bitcheck::CallsOnly plain2(reference2);
        buffered.seek(lead, os::seekStart);
        plain2.seek(lead, os::seekStart);
        bitcheck::expectSameBitReads(buffered, plain2, round + 1000, relative, false, 400);
    }
}

TEST(BitReaderTest, ClosedMemoryStreamGivesZeroWordsInPlaceToo)
{
    const std::vector<uint8_t> bytes = randomBytes(64, 5);
    os::MemoryInputStream memory(bytes.data(), 64);
    os::BitReader reader(memory, 0, 0);
    EXPECT_EQ(reader.read(32), referenceField(bytes, 0, 32));
    memory.close();
    // The cached word is still read; the words after it come from the closed stream,
    // which has none.
    EXPECT_EQ(reader.read(32), referenceField(bytes, 32, 32));
    EXPECT_EQ(reader.read(32), 0u);
    EXPECT_EQ(reader.read(17), 0u);
}

// A reader moved from place to place, after reads that leave it anywhere, stands and reads
// exactly as a reader made at each place through the stream's own calls: in memory (where
// the words are taken in place), through a read buffer whose edges are off the word grid,
// and past the end of the data. Every place near the end of the bytes (words wholly inside,
// across the end, behind it) is visited, some after the stream was moved by someone else
// or closed.
TEST(BitReaderTest, MovedReaderMatchesAReaderMadeThere)
{
    for (const uint32_t size : {203u, 204u, 3u}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const std::vector<uint8_t> bytes = randomBytes(size, 9 + size);
        os::MemoryInputStream memory(bytes.data(), size);
        os::MemoryInputStream memoryFresh(bytes.data(), size);
        testkit::CallsOnly memoryCalls(memoryFresh);
        os::BufferedInputStream buffered(new os::MemoryInputStream(bytes.data(), size), 11);
        os::BufferedInputStream bufferedFresh(new os::MemoryInputStream(bytes.data(), size), 11);
        testkit::CallsOnly bufferedCalls(bufferedFresh);
        ASSERT_FALSE(memory.inPlaceView().isEmpty());
        ASSERT_TRUE(memoryCalls.inPlaceView().isEmpty());
        struct Pair {
            os::InputStream& kept;
            os::InputStream& fresh;
            bool memory;
        };
        for (Pair streams : {Pair{memory, memoryCalls, true}, Pair{buffered, bufferedCalls, false}}) {
            SCOPED_TRACE(streams.memory ? "in memory" : "buffered");
            std::mt19937 random(3);
            os::BitReader kept(streams.kept, 17, 3);
            kept.read(29);
            for (int step = 0; step < 400; ++step) {
                // Every other place lies within eight bytes of the end.
                const uint32_t byte = step % 2 == 0 ? random() % (size + 17) : size + random() % 16 - std::min(size, 8u);
                const uint32_t bit = random() % 40;
                if (step % 7 == 3) {
                    // Someone else moves the shared stream in between.
                    const int64_t to = int64_t(random() % (size + 9));
                    ASSERT_EQ(streams.kept.seek(to, os::seekStart), streams.fresh.seek(to, os::seekStart));
                }
                kept.moveTo(byte, bit);
                os::BitReader fresh(streams.fresh, byte, bit);
                bitcheck::expectSameState(kept, streams.kept, fresh, streams.fresh, step);
                uint64_t at = uint64_t(byte) * 8 + bit;
                for (int field = 0; field < 3; ++field) {
                    const uint32_t n = random() % 33;
                    const uint32_t value = kept.read(n);
                    ASSERT_EQ(value, fresh.read(n)) << "step " << step;
                    // Past the end the streams differ (zero words, or all ones through the
                    // read buffer); both readers always agree.
                    if (streams.memory || at + n <= uint64_t(size) * 8) {
                        ASSERT_EQ(value, referenceField(bytes, at, n)) << "step " << step;
                    }
                    at += n;
                }
                bitcheck::expectSameState(kept, streams.kept, fresh, streams.fresh, step);
            }
        }
        // A closed memory stream has no bytes: a moved reader reads zeros, as one made there.
        memory.close();
        memoryFresh.close();
        os::BitReader kept(memory, 0, 0);
        for (const uint32_t byte : {0u, size / 2, size}) {
            kept.moveTo(byte, 5);
            os::BitReader fresh(memoryCalls, byte, 5);
            bitcheck::expectSameState(kept, memory, fresh, memoryCalls, -1);
            EXPECT_EQ(kept.read(32), 0u);
            EXPECT_EQ(fresh.read(32), 0u);
        }
    }
}
