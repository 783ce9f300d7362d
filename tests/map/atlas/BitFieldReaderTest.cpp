#include "map/atlas/BitFieldReader.h"
#include "os/io/BitReader.h"
#include "os/io/BufferedInputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The field bit by bit from the bytes, low bits first; bits past the end are zero.
uint32_t fieldByBits(const std::vector<uint8_t>& bytes, uint64_t bit, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t k = 0; k < width && k < 32; ++k) {
        const uint64_t at = bit + k;
        if (at / 8 < bytes.size() && (bytes[at / 8] >> (at % 8) & 1))
            value |= 1u << k;
    }
    return value;
}

// Every field of every width at every bit of 37 random bytes, read from a stream that lies
// in memory and through a small read buffer (its bytes in memory are not the whole stream),
// against the bit-by-bit answer and, for fields inside the stream, os::BitReader.
TEST(BitFieldReaderTest, FieldsEqualBitReaderInMemoryAndThroughABuffer)
{
    std::mt19937 random(58);
    std::vector<uint8_t> bytes(37);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    os::MemoryInputStream memory(bytes.data(), uint32_t(bytes.size()));
    BitFieldReader inMemory(memory);
    os::BufferedInputStream buffered(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())), 4);
    buffered.readByte();
    BitFieldReader throughBuffer(buffered);
    os::MemoryInputStream oracleStream(bytes.data(), uint32_t(bytes.size()));
    const uint64_t totalBits = bytes.size() * 8;
    for (uint64_t bit = 0; bit <= totalBits + 9; ++bit) {
        for (uint32_t width = 0; width <= 32; ++width) {
            const uint32_t expected = fieldByBits(bytes, bit, width);
            ASSERT_EQ(inMemory.read(bit, width), expected) << bit << " " << width;
            ASSERT_EQ(throughBuffer.read(bit, width), expected) << bit << " " << width;
            if (bit + width <= totalBits) {
                os::BitReader reader(oracleStream, uint32_t(bit / 8), uint32_t(bit % 8));
                ASSERT_EQ(reader.read(width), expected) << bit << " " << width;
            }
        }
    }
}

}
