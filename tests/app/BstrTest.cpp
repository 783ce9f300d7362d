/*
 * Checks the counted string format used at the COM boundary: a 4-byte length in bytes in front of
 * the characters and a zero behind them. The early tests call the allocation functions directly
 * and free each string themselves. The last two go through BstrHolder, which builds such a string
 * from an os::String, turns it back and owns it in between.
 */
#include "app/BstrHolder.h"
#include "platform/com/Bstr.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Goes back four bytes from the character pointer, so the string must not be null. The copy avoids
// reading the count through a pointer of another type.
uint32_t bytePrefix(BSTR string)
{
    uint32_t length;
    std::memcpy(&length, reinterpret_cast<const uint8_t*>(string) - 4, 4);
    return length;
}

}

TEST(BstrTest, LayoutIsByteLengthThenCharactersThenTerminator)
{
    BSTR string = SysAllocString(u"Kestrun");
    ASSERT_NE(string, nullptr);
    // Seven characters of two bytes each make 14; the terminator is not counted.
    EXPECT_EQ(bytePrefix(string), 14u);
    EXPECT_EQ(SysStringLen(string), 7u);
    EXPECT_EQ(std::u16string(string), u"Kestrun");
    EXPECT_EQ(string[7], 0);
    SysFreeString(string);
}

TEST(BstrTest, LengthCountsEmbeddedZeros)
{
    const char16_t source[] = {u'a', 0, u'b', 0};
    BSTR string = SysAllocStringLen(source, 3);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(SysStringLen(string), 3u);
    EXPECT_EQ(bytePrefix(string), 6u);
    EXPECT_EQ(std::u16string(string, 3), std::u16string(source, 3));
    EXPECT_EQ(string[3], 0);
    SysFreeString(string);

    // Allocation from a terminated text stops at the first zero.
    string = SysAllocString(source);
    EXPECT_EQ(SysStringLen(string), 1u);
    SysFreeString(string);
}

TEST(BstrTest, EmptyNullAndZeroFilledStrings)
{
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    // Reads four characters from a string of length 3, so the terminator is checked together with
    // the fill.
    EXPECT_EQ(std::u16string(zeros, 4), std::u16string(4, u'\0'));
    SysFreeString(zeros);
}

TEST(BstrTest, LengthBeyondThePrefixIsRefused)
{
    const char16_t source[] = u"x";
    // 0x80000000 characters need 2^32 bytes, one more than a 32-bit prefix can express.
    EXPECT_EQ(SysAllocStringLen(source, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BstrTest, HolderConvertsStringsBothWays)
{
    const char16_t embedded[] = {u'p', 0, u'q'};
    struct Case {
        const char* name;
        std::u16string value;
    };
    const Case cases[] = {
        {"plain", u"ru_RU"},
        {"embedded zero", std::u16string(embedded, 3)},
        {"surrogate pair", u"\U0001F697"},
        {"empty", u""},
    };
    for (const Case& c : cases) {
        os::String source(c.value.data(), uint32_t(c.value.size()));
        BstrHolder holder(source);
        ASSERT_NE(holder.get(), nullptr) << c.name;
        EXPECT_EQ(SysStringLen(holder.get()), c.value.size()) << c.name;
        EXPECT_EQ(text(holder.toString()), c.value) << c.name;
        EXPECT_EQ(text(BstrHolder::checked(source).toString()), c.value) << c.name;
    }
    EXPECT_TRUE(stringFromBstr(nullptr).isEmpty());
}

TEST(BstrTest, HolderOutSlotFreesTheOldString)
{
    BstrHolder holder(os::String(u"old"));
    BSTR* slot = holder.out();
    // The slot must come back empty, since the assignment below overwrites whatever it holds
    // without freeing it.
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(u"new");
    EXPECT_EQ(text(holder.toString()), u"new");

    BstrHolder moved(std::move(holder));
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(text(moved.toString()), u"new");
}
