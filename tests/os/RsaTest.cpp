/*
 * Checks os::Rsa against Python's big-number arithmetic on a key made for the run. Test data goes
 * through signedBlocks(), which raises each padded block to the private exponent in Python;
 * os::Rsa then has to undo that with the modulus alone. Results are mostly compared as hex, so a
 * mismatch prints readably. The fixture's helpers forward to the one TestKey of the program, and
 * tests are skipped when that key could not be made.
 */
#include "os/net/Rsa.h"

#include "os/RsaTestKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using rsatest::Bytes;
using rsatest::hex;
using rsatest::TestKey;

namespace {

class RsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!key().made())
            GTEST_SKIP() << "openssl or python3 could not make the test key";
    }
    static const TestKey& key() { return TestKey::instance(); }
    static Bytes pythonPow(const Bytes& base, const std::string& exponent) { return key().pow(base, exponent); }
    static Bytes signedBlocks(const Bytes& data, int announcedTotal = -1)
    {
        return key().signedBlocks(data, announcedTotal);
    }
    static Bytes publicOp(const Bytes& input)
    {
        // The 0xEE fill makes a byte that publicOp leaves unwritten show up in the comparison.
        Bytes output(128, 0xEE);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value, which a
        // function returning Bytes cannot do.
        EXPECT_TRUE(os::Rsa::publicOp(key().modulus().data(), input.data(), output.data()));
        return output;
    }
};

Bytes patterned(size_t count, uint8_t seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(seed + i * 37 + (i >> 3));
    return bytes;
}

TEST_F(RsaTest, PublicOpMatchesPythonPow)
{
    Bytes belowModulus = key().modulus();
    // An RSA modulus is odd, so its last byte is at least 1 and the subtraction needs no borrow.
    // The result, n - 1, is the largest reduced input.
    belowModulus[127] -= 1;
    Bytes small(128, 0);
    small[127] = 2;
    Bytes leadingZeros = patterned(128, 9);
    leadingZeros[0] = leadingZeros[1] = leadingZeros[2] = 0;
    Bytes topBitClear = patterned(128, 200);
    // The first byte is 200, 0xC8, and becomes 0x48. The input is then below the modulus, whose
    // top bit is set.
    topBitClear[0] &= 0x7F;
    for (const Bytes& input : {Bytes(128, 0), small, leadingZeros, topBitClear, belowModulus}) {
        SCOPED_TRACE(hex(input));
        EXPECT_EQ(hex(publicOp(input)), hex(pythonPow(input, "e")));
    }
}

TEST_F(RsaTest, PublicOpWritesLeadingZerosOfResult)
{
    // The input whose result is 5: 127 zero bytes, then 5.
    Bytes five(128, 0);
    five[127] = 5;
    // Raising 5 to the private exponent gives the one input that the public operation turns back
    // into 5.
    const Bytes input = pythonPow(five, "d");
    EXPECT_EQ(hex(publicOp(input)), hex(five));
}

TEST_F(RsaTest, PublicOpTakesAnyExponent)
{
    // The exponent is big-endian, and its leading zero bytes must not change the result.
    const uint8_t three[] = {0x00, 0x00, 0x03};
    const Bytes input = patterned(128, 1);
    Bytes output(128);
    ASSERT_TRUE(os::Rsa::publicOp(key().modulus().data(), 128, three, 3, input.data(), output.data()));
    EXPECT_EQ(hex(output), hex(pythonPow(input, "3")));
}

TEST_F(RsaTest, PublicOpRefusesZeroModulus)
{
    const Bytes zero(128, 0);
    const Bytes input = patterned(128, 1);
    Bytes output(128, 0xEE);
    EXPECT_FALSE(os::Rsa::publicOp(zero.data(), input.data(), output.data()));
    // A refusal still clears the output: none of the 0xEE fill remains.
    EXPECT_EQ(output, Bytes(128, 0));
}

TEST_F(RsaTest, RecoverSignedDeliversTheDataOfEveryBlock)
{
    // The first block holds 123 data bytes after a zero byte and a 4-byte length, later ones 127
    // after a zero byte. So 123 fills one block, 124 starts a second, 250 (123 + 127) fills two
    // and 300 needs three.
    for (size_t length : {0, 50, 123, 124, 250, 300}) {
        SCOPED_TRACE(length);
        const Bytes data = patterned(length, uint8_t(length));
        const Bytes blocks = signedBlocks(data);
        Bytes out(512, 0xEE);
        uint32_t total = 0;
        ASSERT_TRUE(os::Rsa::recoverSigned(key().modulus().data(), 128, blocks.data(), uint32_t(blocks.size()),
                                           out.data(), uint32_t(out.size()), total));
        EXPECT_EQ(total, length);
        EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + long(length))), hex(data));
        // Nothing is written past the total.
        EXPECT_EQ(out[length], 0xEE);
    }
}

TEST_F(RsaTest, RecoverSignedRefusesMalformedInput)
{
    const Bytes oneBlock = signedBlocks(patterned(60, 3));
    const Bytes twoBlocks = signedBlocks(patterned(200, 3));
    Bytes out(512);
    // The 77 is checked after the refused calls, which must leave the total alone.
    uint32_t total = 77;
    struct Case {
        const char* name;
        Bytes data;
        uint32_t size;
        uint32_t capacity;
    };
    // Each case breaks one limit: sizes must be whole 128-byte blocks, two blocks carry at most
    // 250 bytes (251 is refused), and 200 bytes do not fit a capacity of 199.
    const Case cases[] = {
        {"size 0", oneBlock, 0, 512},
        {"size 100", oneBlock, 100, 512},
        {"size 130", twoBlocks, 130, 512},
        {"total equal to size", signedBlocks(patterned(60, 3), 128), 128, 512},
        {"total beyond two blocks", signedBlocks(patterned(200, 3), 251), 256, 512},
        {"total beyond out", twoBlocks, 256, 199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(os::Rsa::recoverSigned(key().modulus().data(), 128, c.data.data(), c.size, out.data(),
                                            c.capacity, total));
    }
    // A modulus length of 64 is refused even though the data is one full 128-byte block.
    EXPECT_FALSE(os::Rsa::recoverSigned(key().modulus().data(), 64, oneBlock.data(), 128, out.data(), 512, total));
    EXPECT_EQ(total, 77u);
}

TEST_F(RsaTest, BuiltInKeyRecoversOnlyOnceSet)
{
    const Bytes data = patterned(140, 5);
    const Bytes blocks = signedBlocks(data);
    Bytes out(256);
    uint32_t total = 0;
    // The built-in key outlives a test, so it is cleared first to get a known state and again at
    // the end for the tests that follow.
    os::Rsa::setBuiltInKey(nullptr);
    EXPECT_FALSE(os::Rsa::recoverWithBuiltInKey(blocks.data(), 256, out.data(), 256, total));
    os::Rsa::setBuiltInKey(key().modulus().data());
    ASSERT_TRUE(os::Rsa::recoverWithBuiltInKey(blocks.data(), 256, out.data(), 256, total));
    EXPECT_EQ(total, 140u);
    EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + 140)), hex(data));
    os::Rsa::setBuiltInKey(nullptr);
}

}
