/*
 * Checks the base64 functions of os::TextRange against fixed texts and then against each other.
 * The tests go through local helpers that own the buffers and turn raw pointers and counts into
 * values that can be compared. The encoder leaves out padding while the decoder drops an
 * incomplete last group, so a round trip has to add the padding in between. The last test calls
 * the character scanner directly, since it moves the caller's position.
 */
#include "os/text/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string encode(const std::vector<uint8_t>& bytes)
{
    // Exactly the room the encoder may use, so that ASan sees any write past it; the
    // input is a heap block of exactly count bytes for the same reason.
    std::vector<os::Char> out((bytes.size() + 2) / 3 * 4 + 1, u'#');
    auto input = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), input.get());
    // Empty input goes in as a null pointer with count 0; the encoder must still write the
    // terminator into the single element of out.
    os::TextRange::base64Encode(bytes.empty() ? nullptr : input.get(), bytes.size(), out.data());
    // The string ends at the first zero, so this relies on the encoder's terminator; a position
    // left unwritten would show up as '#'.
    return std::u16string(out.data());
}

// Stops at the first zero byte, so data containing zeros has to be given as a byte list instead.
std::vector<uint8_t> bytesOf(const char* text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// Decodes into a buffer of exactly capacity bytes and returns what was written.
std::vector<uint8_t> decode(const std::u16string& text, size_t capacity = 64)
{
    std::vector<uint8_t> out(capacity);
    size_t written = os::TextRange::base64Decode(text.data(), text.size(), out.data(), capacity);
    EXPECT_LE(written, capacity);
    out.resize(written);
    return out;
}

TEST(Base64Test, EncodeWritesNoPadding)
{
    struct Case {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"", u""},
        {"f", u"Zg"},
        {"fo", u"Zm8"},
        {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg"},
        {"fooba", u"Zm9vYmE"},
        {"foobar", u"Zm9vYmFy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(bytesOf(c.bytes)), c.text) << c.bytes;

    // The bits regroup as 62, 63, 62, 63, which covers both symbols outside the letters and
    // digits.
    EXPECT_EQ(encode({0xFB, 0xFF, 0xBF}), u"+/+/");
    EXPECT_EQ(encode({0x00, 0x00}), u"AAA");
}

TEST(Base64Test, DecodeReadsTextWithAndWithoutPadding)
{
    struct Case {
        const char* name;
        std::u16string text;
        const char* bytes;
    } cases[] = {
        {"Plain", u"Zm9vYmFy", "foobar"},
        {"TwoPadMarks", u"Zm9vYg==", "foob"},
        {"OnePadMark", u"Zm9vYmE=", "fooba"},
        {"BlankInside", u"Zm9v YmFy", "foobar"},
        {"AllSkippedBlanks", u" \tZm\r\n9v\vYm Fy\n", "foobar"},
        {"StopsAtInvalidCharacter", u"Zm9v!YmFy", "foo"},
        {"InvalidInsideGroupDropsIt", u"Zm9vYm-y", "foo"},
        {"IncompleteLastGroupDropped", u"Zm9vYm", "foo"},
        {"StopsAfterPadding", u"Zg==Zm9v", "f"},
        {"FormFeedIsNotSkipped", u"Zm9v\fYmFy", "foo"},
        {"Empty", u"", ""},
        {"BlanksOnly", u"  \n", ""},
    };
    // An invalid character or a missing one costs the whole group of four it falls in, while
    // groups completed earlier keep their bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.text), bytesOf(c.bytes));
    }
}

TEST(Base64Test, DecodeRejectsMisplacedPadding)
{
    struct Case {
        const char* name;
        std::u16string text;
        const char* bytes;
    } cases[] = {
        {"PadFirst", u"=AAA", ""},
        {"PadSecond", u"Z===", ""},
        {"PadThirdThenData", u"Zm=v", ""},
        {"PadThirdThenDataAfterGood", u"Zm9vZ=8=", "foo"},
        {"PadOnlyGroup", u"====", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.text), bytesOf(c.bytes));
    }
}

TEST(Base64Test, DecodeTreatsCharactersAboveLatin1AsInvalid)
{
    // U+0141 and U+4E5A have the low bytes of "A" and "Z".
    EXPECT_EQ(decode(u"Zm9v\u0141AAA"), bytesOf("foo"));
    // Cut to its low byte, the first character would make this "Zm9v" and yield "foo".
    EXPECT_EQ(decode(u"\u4E5Am9v"), bytesOf(""));
}

TEST(Base64Test, DecodeStopsAtCapacity)
{
    // The limit may fall inside a group: three bytes come from the first group and one from the
    // second.
    EXPECT_EQ(decode(u"Zm9vYmFy", 4), bytesOf("foob"));
    EXPECT_EQ(decode(u"Zm9vYmFy", 5), bytesOf("fooba"));
    EXPECT_EQ(decode(u"Zm9vYmFy", 1), bytesOf("f"));
    EXPECT_EQ(decode(u"Zm9vYmFy", 0), bytesOf(""));
    EXPECT_EQ(decode(u"Zm9vYg==", 2), bytesOf("fo"));

    std::vector<uint8_t> none;
    EXPECT_EQ(os::TextRange::base64Decode(nullptr, 0, none.data(), 0), 0u);
}

TEST(Base64Test, EncodeThenDecodeGivesTheBytesBack)
{
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(255 - i);
    for (size_t length = 0; length <= 12; ++length) {
        std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<long>(length));
        std::u16string text = encode(bytes);
        // The decoder takes whole groups of four only; the encoder writes no padding.
        std::u16string padded = text + std::u16string((4 - text.size() % 4) % 4, u'=');
        EXPECT_EQ(decode(padded), bytes) << length;
        // Without padding only full groups survive: 5 bytes encode to 7 characters, of which the
        // first 4 give back 3 bytes.
        std::vector<uint8_t> whole(bytes.begin(), bytes.begin() + static_cast<long>(length / 3 * 3));
        EXPECT_EQ(decode(text), whole) << length;
    }
    // 256 bytes are 85 groups of three plus one byte, hence two pad marks; the default capacity of
    // 64 would cut the result short.
    EXPECT_EQ(decode(encode(all) + u"==", 256), all);
}

TEST(Base64Test, NextValueClassifiesAndSkips)
{
    std::u16string text = u" A\t/\n= ?";
    const os::Char* position = text.data();
    const os::Char* end = position + text.size();
    EXPECT_EQ(os::TextRange::base64NextValue(position, end), 0);
    EXPECT_EQ(os::TextRange::base64NextValue(position, end), 63);
    EXPECT_EQ(os::TextRange::base64NextValue(position, end), os::TextRange::base64EndMark);
    EXPECT_EQ(os::TextRange::base64NextValue(position, end), os::TextRange::base64Invalid);
    // The invalid '?' has been consumed as well; at the end the result is again base64Invalid, but
    // the position stays put.
    EXPECT_EQ(position, end);
    EXPECT_EQ(os::TextRange::base64NextValue(position, end), os::TextRange::base64Invalid);
    EXPECT_EQ(position, end);
}

}
