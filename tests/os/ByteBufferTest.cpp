/*
 * Checks a byte container that owns one block of memory, or none when it is empty. The helpers
 * bufferOf and bytesOf convert to and from vectors so that contents can be compared as lists. The
 * tests look at the returned bytes and also at the address of the block, which shows whether
 * memory was shared, kept or given up. Several of them pass a buffer to itself, where source and
 * destination are the same memory.
 */
#include "os/core/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// For an empty buffer this is the range from null to null, which gives an empty vector.
std::vector<uint8_t> bytesOf(const os::ByteBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

os::ByteBuffer bufferOf(std::vector<uint8_t> bytes)
{
    // The vector dies on return, so the result is only valid because the buffer copies the bytes.
    return os::ByteBuffer(uint32_t(bytes.size()), bytes.data());
}

}

TEST(ByteBufferTest, EmptyBufferHasNoBlock)
{
    os::ByteBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(ByteBufferTest, AssignCopiesSourceOrFillsZeros)
{
    const uint8_t source[] = {1, 2, 3};
    os::ByteBuffer buffer(3, source);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_NE(buffer.data(), source);

    // A null source with a count asks for that many zeros and must not leave the earlier 1, 2, 3
    // in place.
    buffer.assign(3, nullptr);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{0, 0, 0}));

    // A count of zero gives up the block even though a source is passed.
    buffer.assign(0, source);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ByteBufferTest, AssignFromInsideItself)
{
    os::ByteBuffer buffer = bufferOf({10, 20, 30, 40, 50});
    // The source points into the block being replaced, so the bytes from index 2 must be taken
    // before that block is freed or overwritten.
    buffer.assign(3, buffer.data() + 2);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{30, 40, 50}));
}

TEST(ByteBufferTest, ResizeKeepsBytesAndZeroesGrowth)
{
    os::ByteBuffer buffer = bufferOf({0xAA, 0xBB, 0xCC, 0xDD});
    buffer.resize(8);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0}));

    buffer.resize(2);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{0xAA, 0xBB}));

    // Growing again after a shrink must not bring back the old bytes.
    buffer.resize(4);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{0xAA, 0xBB, 0, 0}));

    buffer.resize(0);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ByteBufferTest, AppendOtherAndItself)
{
    os::ByteBuffer buffer = bufferOf({1, 2});
    buffer.append(bufferOf({3}));
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{1, 2, 3}));

    // The argument is the buffer being grown. Exactly its three old bytes must be added, although
    // its size and possibly its block change during the call.
    buffer.append(buffer);
    EXPECT_EQ(bytesOf(buffer), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));

    buffer.append(os::ByteBuffer());
    EXPECT_EQ(buffer.size(), 6u);

    os::ByteBuffer empty;
    empty.append(empty);
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(ByteBufferTest, CopiesOwnTheirBytes)
{
    os::ByteBuffer original = bufferOf({7, 8, 9});
    os::ByteBuffer copy(original);
    os::ByteBuffer assigned;
    assigned = original;
    // Changing the original shows that neither copy shares its block.
    original.data()[0] = 0;

    EXPECT_EQ(bytesOf(copy), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(bytesOf(assigned), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_NE(copy.data(), original.data());

    const uint8_t* block = assigned.data();
    os::ByteBuffer& self = assigned;
    assigned = self;
    // Assigning a buffer to itself keeps the same block; freeing it first would lose the bytes to
    // be copied.
    EXPECT_EQ(assigned.data(), block);
    EXPECT_EQ(bytesOf(assigned), (std::vector<uint8_t>{7, 8, 9}));

    os::ByteBuffer moved(std::move(copy));
    EXPECT_EQ(bytesOf(moved), (std::vector<uint8_t>{7, 8, 9}));
    // The class leaves a moved-from buffer empty, and this test holds it to that.
    EXPECT_TRUE(copy.isEmpty());
}

TEST(ByteBufferTest, ClearFreesTheBlock)
{
    os::ByteBuffer buffer = bufferOf({1});
    buffer.clear();
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(ByteBufferTest, Equality)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> a, b;
        bool equal;
    };
    const Case cases[] = {
        {"both empty", {}, {}, true},
        {"same bytes", {1, 2, 3}, {1, 2, 3}, true},
        {"last byte differs", {1, 2, 3}, {1, 2, 4}, false},
        {"prefix is shorter", {1, 2}, {1, 2, 3}, false},
        {"empty against zero byte", {}, {0}, false},
    };
    for (const Case& c : cases) {
        os::ByteBuffer a = bufferOf(c.a), b = bufferOf(c.b);
        // Compared both ways round, because a check that looks only at one side's length would
        // pass a prefix in one direction.
        EXPECT_EQ(a.equals(b), c.equal) << c.name;
        EXPECT_EQ(b.equals(a), c.equal) << c.name;
    }
}

TEST(ByteBufferTest, ByteAtOutsideTheBufferReadsZero)
{
    os::ByteBuffer buffer = bufferOf({5, 6});
    EXPECT_EQ(buffer.byteAt(1), 6);
    // Index 2 is the first one outside a buffer of two bytes. It reads as 0 instead of throwing.
    EXPECT_EQ(buffer.byteAt(2), 0);
    EXPECT_EQ(os::ByteBuffer().byteAt(0), 0);
}
