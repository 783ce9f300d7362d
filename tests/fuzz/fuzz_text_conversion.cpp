/*
 * Checks the text conversions against each other on the same bytes. convertInSteps drives a
 * converter through a small target again and again, and its output must equal that of one large
 * target. Input that converts without error must also survive the way back unchanged. The lenient
 * modes, the string helpers and the code pages are run on the same data, with looser checks where
 * damaged input may be altered.
 */
#include "FuzzSupport.h"

#include "os/core/ByteBuffer.h"
#include "os/core/String.h"
#include "os/text/CodePage.h"
#include "os/text/TextConversion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Converts in steps through a target of room units (a block of exactly that size, so a
// write past it is caught), resuming after each targetExhausted; returns the last result.
template <typename From, typename To, typename Convert>
os::UtfResult convertInSteps(const From* source, size_t count, size_t room, std::vector<To>& out,
                             Convert convert)
{
    // The room must be at least 1, or no call could make progress.
    std::vector<To> block(room);
    const From* position = source;
    const From* end = source + count;
    for (;;) {
        // Just the target starts over in each round; position keeps its place in the source, which
        // is what makes the next call a resumption.
        To* target = block.data();
        os::UtfResult result = convert(&position, end, &target, block.data() + room);
        out.insert(out.end(), block.data(), target);
        if (result != os::UtfResult::targetExhausted)
            return result;
        // A target of one unit cannot take a surrogate pair or a multi-byte sequence.
        if (target == block.data())
            return result;
    }
}

void checkUtf8(const uint8_t* data, size_t size, uint8_t room)
{
    auto decode = [](os::UtfFlags flags) {
        return [flags](const uint8_t** s, const uint8_t* e, os::Char** t, os::Char* te) {
            return os::utf8ToUtf16(s, e, t, te, flags);
        };
    };
    auto encode = [](os::UtfFlags flags) {
        return [flags](const os::Char** s, const os::Char* e, uint8_t** t, uint8_t* te) {
            return os::utf16ToUtf8(s, e, t, te, flags);
        };
    };
    std::vector<os::Char> whole;
    // UTF-8 never gives more units than bytes: up to three bytes make one unit and four make two.
    // The extra unit keeps the block from being empty for empty input.
    os::UtfResult result = convertInSteps(data, size, size + 1, whole, decode(os::UtfFlags::strict));
    std::vector<os::Char> stepped;
    // A room of 2 to 9 units: a step byte of 13 gives 7. Two is the least that holds a surrogate
    // pair, so a smaller one could stall on valid text.
    os::UtfResult steppedResult = convertInSteps(data, size, 2 + room % 8, stepped, decode(os::UtfFlags::strict));
    if (steppedResult != result || stepped != whole)
        fuzz::fail("UTF-8 decoded in steps differs from decoding at once");
    if (result == os::UtfResult::ok) {
        std::vector<uint8_t> back;
        // At least 4 bytes, the longest UTF-8 sequence. The size test keeps memcmp away from the
        // null pointers that empty vectors may give.
        if (convertInSteps(whole.data(), whole.size(), 4 + room % 8, back, encode(os::UtfFlags::strict)) !=
                os::UtfResult::ok ||
            back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
            fuzz::fail("well-formed UTF-8 does not come back from UTF-16 unchanged");
    }
    // Malformed input has no expected lenient result, so the comparison is made only when strict
    // decoding succeeded.
    std::vector<os::Char> lenient;
    convertInSteps(data, size, size + 1, lenient, decode(os::UtfFlags::lenient));
    if (result == os::UtfResult::ok && lenient != whole)
        fuzz::fail("lenient decoding changed well-formed UTF-8");

    os::String text;
    os::fromUtf8(text, reinterpret_cast<const char*>(data), uint32_t(size));
    if (text.length() > size)
        fuzz::fail("fromUtf8 gave more units than bytes");
    os::ByteBuffer buffer;
    int32_t written = os::toUtf8Buffer(text, buffer);
    // One UTF-16 unit takes at most 3 bytes and a pair takes 4 for two units, so 10 units need no
    // more than 30, plus one for the terminating zero.
    std::vector<char> fixed(size_t(text.length()) * 3 + 1);
    uint32_t fixedWritten = os::toUtf8(text, fixed.data(), uint32_t(fixed.size()));
    // Both counts include the terminator, so even the empty text gives 1.
    if (written < 1 || uint32_t(written) != fixedWritten || std::memcmp(buffer.data(), fixed.data(), fixedWritten) != 0)
        fuzz::fail("toUtf8 and toUtf8Buffer disagree");
    // A buffer one byte short gets the empty text.
    if (fixedWritten > 1 && os::toUtf8(text, fixed.data(), fixedWritten - 1) != 1)
        fuzz::fail("toUtf8 into a short buffer did not give the empty text");
}

void checkUtf16(const uint8_t* data, size_t size, uint8_t room)
{
    // An odd last byte is dropped: 7 bytes make 3 units. Copying avoids reading 16-bit units from
    // an address that may not be aligned for them.
    std::vector<os::Char> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    auto encode = [](const os::Char** s, const os::Char* e, uint8_t** t, uint8_t* te) {
        return os::utf16ToUtf8(s, e, t, te, os::UtfFlags::strict);
    };
    std::vector<uint8_t> whole;
    os::UtfResult result = convertInSteps(units.data(), units.size(), units.size() * 3 + 1, whole, encode);
    std::vector<uint8_t> stepped;
    if (convertInSteps(units.data(), units.size(), 4 + room % 8, stepped, encode) != result || stepped != whole)
        fuzz::fail("UTF-16 encoded in steps differs from encoding at once");
    // Lone surrogates make strict encoding fail, so just well-formed text has to return to the
    // same units.
    if (result == os::UtfResult::ok) {
        std::vector<os::Char> back;
        auto decode = [](const uint8_t** s, const uint8_t* e, os::Char** t, os::Char* te) {
            return os::utf8ToUtf16(s, e, t, te, os::UtfFlags::strict);
        };
        if (convertInSteps(whole.data(), whole.size(), 2 + room % 8, back, decode) != os::UtfResult::ok || back != units)
            fuzz::fail("well-formed UTF-16 does not come back from UTF-8 unchanged");
    }
    std::vector<uint8_t> lenient;
    // The result is not compared; the call shows that replacing bad units stays within three bytes
    // each.
    convertInSteps(units.data(), units.size(), units.size() * 3 + 1, lenient,
                   [](const os::Char** s, const os::Char* e, uint8_t** t, uint8_t* te) {
                       return os::utf16ToUtf8(s, e, t, te, os::UtfFlags::lenient);
                   });

    os::String copied;
    os::fromUtf16Bytes(copied, data, uint32_t(size));
    // The copy may be shorter than the input, but what it holds must match the units from the
    // start.
    if (copied.length() > units.size() ||
        (copied.length() && std::memcmp(copied.c_str(), units.data(), copied.length() * 2) != 0))
        fuzz::fail("fromUtf16Bytes changed the units");
}

void checkCodePages(const uint8_t* data, size_t size)
{
    for (uint32_t number = 1250; number <= 1258; ++number) {
        const os::CodePage* page = os::CodePage::find(number);
        if (!page)
            continue;
        for (size_t i = 0; i < size; ++i) {
            uint8_t byte = 0;
            // All bytes must make the round trip, so no two bytes of a page may share a character.
            if (!page->toByte(page->toChar(data[i]), byte) || byte != data[i])
                fuzz::fail("a code page byte does not convert back to itself");
        }
    }
    os::String latin;
    os::fromLatin1(latin, reinterpret_cast<const char*>(data), int32_t(size));
    for (uint32_t i = 0; i < latin.length(); ++i) {
        // Latin-1 bytes equal their code points, so 0xE9 becomes U+00E9. The data is unsigned, so
        // high bytes compare without sign extension.
        if (latin.c_str()[i] != data[i])
            fuzz::fail("fromLatin1 changed a byte");
    }
}

}

// The first byte picks the step size of the resumed conversions; the rest is read as
// UTF-8, as UTF-16 units and as 8-bit text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly the remaining bytes, so that a read past the end leaves the block. One
    // input byte gives an empty vector, which the checks have to accept.
    std::vector<uint8_t> bytes(data + 1, data + size);
    checkUtf8(bytes.data(), bytes.size(), data[0]);
    checkUtf16(bytes.data(), bytes.size(), data[0]);
    checkCodePages(bytes.data(), bytes.size());
    return 0;
}
