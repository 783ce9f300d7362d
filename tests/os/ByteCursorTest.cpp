/*
 * Checks a bounds-checked reader over bytes in memory. Its calls come in two forms: the try forms
 * return false when too few bytes are left, and the plain forms throw. What a plain form throws
 * can be chosen by passing a handler, and cursors cut from another one inherit it. Throughout, the
 * tests also check the position, because a failed call must leave the cursor where it was. All
 * cursors but the null and default ones look at the same constant table.
 */
#include "os/io/ByteCursor.h"

#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

using os::ByteCursor;

// The rising bytes make each byte order recognisable. The last two have their top bit set, so
// signed reads that end on them come out negative.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFE, 0xFF};

// A type of its own lets the tests tell the caller's exception from the default EOFException.
class CorruptFileException : public os::FormatException {};

void throwCorrupt()
{
    throw CorruptFileException();
}

// A handler that breaks the expectation by returning instead of throwing.
void doNothing() {}

}

TEST(ByteCursorTest, ReadsEachWidthInItsByteOrder)
{
    struct Case {
        const char* name;
        size_t start;
        std::function<uint64_t(ByteCursor&)> read;
        uint64_t expected;
        size_t width;
    };
    // Signed results are widened through int64_t so that a lost sign shows. At offset 8 the bytes
    // FE FF form 0xFFFE, which is -2 as an int16_t.
    const Case cases[] = {
        {"u8", 0, [](ByteCursor& c) { return c.u8(); }, 0x01, 1},
        {"u16", 0, [](ByteCursor& c) { return c.u16(); }, 0x0201, 2},
        {"u32", 0, [](ByteCursor& c) { return c.u32(); }, 0x04030201, 4},
        {"u64", 0, [](ByteCursor& c) { return c.u64(); }, 0x0807060504030201, 8},
        {"u16BE", 0, [](ByteCursor& c) { return c.u16BE(); }, 0x0102, 2},
        {"u32BE", 0, [](ByteCursor& c) { return c.u32BE(); }, 0x01020304, 4},
        // Unaligned: the data needs no alignment.
        {"u32 at 1", 1, [](ByteCursor& c) { return c.u32(); }, 0x05040302, 4},
        {"u64 at 1", 1, [](ByteCursor& c) { return c.u64(); }, 0xFE08070605040302, 8},
        {"i8", 9, [](ByteCursor& c) { return uint64_t(int64_t(c.i8())); }, uint64_t(-1), 1},
        {"i16", 8, [](ByteCursor& c) { return uint64_t(int64_t(c.i16())); }, uint64_t(-2), 2},
        {"i32", 6, [](ByteCursor& c) { return uint64_t(int64_t(c.i32())); },
         uint64_t(int64_t(int32_t(0xFFFE0807))), 4},
        {"i64", 2, [](ByteCursor& c) { return uint64_t(c.i64()); }, 0xFFFE080706050403, 8},
    };
    for (const Case& test : cases) {
        ByteCursor cursor(kBytes, sizeof(kBytes));
        cursor.seek(test.start);
        EXPECT_EQ(test.read(cursor), test.expected) << test.name;
        EXPECT_EQ(cursor.position(), test.start + test.width) << test.name;
    }
}

TEST(ByteCursorTest, TryFormsReportOverrunWithoutMoving)
{
    // The cursor is given only 3 of the table's bytes, and after the skip 2 are left. Requests for
    // 3 or more must fail even though the memory behind them exists.
    ByteCursor cursor(kBytes, 3);
    cursor.skip(1);
    uint8_t u8 = 0x55;
    uint16_t u16 = 0x5555;
    uint32_t u32 = 0x55555555;
    uint64_t u64 = 0x5555555555555555;
    uint8_t out[4] = {};
    const uint8_t* taken = nullptr;
    ByteCursor sub;

    EXPECT_FALSE(cursor.tryU32(u32));
    EXPECT_FALSE(cursor.tryU64(u64));
    EXPECT_FALSE(cursor.tryU32BE(u32));
    EXPECT_FALSE(cursor.tryBytes(out, 3));
    EXPECT_FALSE(cursor.tryTake(taken, 3));
    EXPECT_FALSE(cursor.trySub(sub, 3));
    EXPECT_FALSE(cursor.trySkip(3));
    EXPECT_EQ(cursor.position(), 1u);
    // The 0x55 patterns set beforehand show that a failed read does not touch its output.
    EXPECT_EQ(u32, 0x55555555u);
    EXPECT_EQ(u64, 0x5555555555555555u);

    // What is left can still be read after the failures.
    EXPECT_TRUE(cursor.tryU16(u16));
    EXPECT_EQ(u16, 0x0302);
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_FALSE(cursor.tryU8(u8));
    EXPECT_EQ(u8, 0x55);
}

TEST(ByteCursorTest, OverrunThrowsEofExceptionByDefault)
{
    ByteCursor cursor(kBytes, 3);
    EXPECT_THROW(cursor.u32(), os::EOFException);
    // The failed read consumed nothing, so the skip below can still use all three bytes.
    EXPECT_EQ(cursor.position(), 0u);
    cursor.skip(3);
    EXPECT_THROW(cursor.u8(), os::EOFException);
    EXPECT_THROW(cursor.skip(1), os::EOFException);
    EXPECT_THROW(cursor.seek(4), os::EOFException);
    EXPECT_THROW(cursor.take(1), os::EOFException);
    EXPECT_EQ(cursor.position(), 3u);
}

TEST(ByteCursorTest, OverrunThrowsTheCallersException)
{
    ByteCursor cursor(kBytes, 2, throwCorrupt);
    EXPECT_THROW(cursor.u32(), CorruptFileException);

    // Cursors cut from it report overruns the same way.
    ByteCursor part = cursor.sub(1);
    // The part holds a single byte, so reading two overruns it although its parent has another
    // byte after it.
    EXPECT_THROW(part.u16(), CorruptFileException);
    EXPECT_THROW(cursor.range(1, 5), CorruptFileException);

    // A handler that returns is not trusted to have stopped the read.
    ByteCursor careless(kBytes, 2, doNothing);
    // The handler returns, and the cursor then throws its own EOFException rather than reading on.
    EXPECT_THROW(careless.u32(), os::EOFException);
}

TEST(ByteCursorTest, HugeCountsDoNotWrapAround)
{
    constexpr size_t huge = std::numeric_limits<size_t>::max();
    ByteCursor cursor(kBytes, sizeof(kBytes));
    // From position 4 a check that adds the count to the position would wrap: 4 + huge is 3, and 4
    // + (huge - 3) is 0, both inside the data. Counts therefore have to be compared with what is
    // left.
    cursor.skip(4);
    ByteCursor out;
    EXPECT_FALSE(cursor.trySkip(huge));
    EXPECT_FALSE(cursor.trySkip(huge - 2));
    EXPECT_FALSE(cursor.tryRange(out, 2, huge));
    EXPECT_FALSE(cursor.tryRange(out, huge, 2));
    EXPECT_FALSE(cursor.trySub(out, huge - 3));
    EXPECT_FALSE(cursor.trySeek(huge));
    EXPECT_EQ(cursor.position(), 4u);
}

TEST(ByteCursorTest, SubAndRangeSeeOnlyTheirBytes)
{
    ByteCursor cursor(kBytes, sizeof(kBytes));
    cursor.skip(2);
    ByteCursor part = cursor.sub(4);
    // Cutting a sub-cursor moves the parent past its bytes, from 2 to 6.
    EXPECT_EQ(cursor.position(), 6u);
    EXPECT_EQ(part.size(), 4u);
    EXPECT_EQ(part.u32(), 0x06050403u);
    EXPECT_TRUE(part.atEnd());
    EXPECT_THROW(part.u8(), os::EOFException);

    // A range is measured from the start of the whole data and leaves the cursor alone.
    ByteCursor window = cursor.range(8, 2);
    EXPECT_EQ(cursor.position(), 6u);
    EXPECT_EQ(window.u16(), 0xFFFE);
    // An empty range that starts exactly at the end is valid.
    ByteCursor empty = cursor.range(sizeof(kBytes), 0);
    EXPECT_TRUE(empty.atEnd());
}

TEST(ByteCursorTest, SeekAcceptsTheEndButNotBeyond)
{
    ByteCursor cursor(kBytes, sizeof(kBytes));
    // The offset equal to the size is a legal position with nothing left; one more is refused.
    EXPECT_TRUE(cursor.trySeek(sizeof(kBytes)));
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.remaining(), 0u);
    EXPECT_FALSE(cursor.trySeek(sizeof(kBytes) + 1));
    EXPECT_TRUE(cursor.trySeek(0));
    EXPECT_EQ(cursor.remaining(), sizeof(kBytes));
}

TEST(ByteCursorTest, TakeAndBytesGiveTheDataInPlaceAndCopied)
{
    ByteCursor cursor(kBytes, sizeof(kBytes));
    const uint8_t* taken = cursor.take(3);
    // The pointer leads straight into the data, so it is usable only as long as the data is.
    EXPECT_EQ(taken, kBytes);
    uint8_t copy[3] = {};
    cursor.bytes(copy, 3);
    EXPECT_EQ(copy[0], 0x04);
    EXPECT_EQ(copy[2], 0x06);
    EXPECT_EQ(cursor.position(), 6u);
}

TEST(ByteCursorTest, NullDataIsAnEmptyRange)
{
    ByteCursor cursor(nullptr, 100);
    // The stated length of 100 is ignored when there is no data.
    EXPECT_EQ(cursor.size(), 0u);
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_THROW(cursor.u8(), os::EOFException);
    // Starts out non-null, so the null below shows that taking zero bytes did set it.
    const uint8_t* taken = kBytes;
    EXPECT_TRUE(cursor.tryTake(taken, 0));
    EXPECT_EQ(taken, nullptr);

    ByteCursor defaulted;
    EXPECT_FALSE(defaulted.has(1));
    EXPECT_TRUE(defaulted.trySkip(0));
}
