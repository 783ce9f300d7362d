#include "FuzzSupport.h"

#include "os/core/Types.h"
#include "os/text/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool samePrefix(const std::vector<uint8_t>& a, const uint8_t* b, size_t count)
{
    return count == 0 || std::memcmp(a.data(), b, count) == 0;
}

// Decodes into a block of exactly capacity bytes, so a write past it is caught.
std::vector<uint8_t> decode(const std::vector<os::Char>& text, size_t capacity)
{
    std::vector<uint8_t> out(capacity);
    size_t written = os::TextRange::base64Decode(text.data(), text.size(), out.data(), capacity);
    if (written > capacity)
        fuzz::fail("base64Decode wrote past its capacity");
    out.resize(written);
    return out;
}

}

// The first byte picks how the rest becomes text (bytes widened or 16-bit units) and the
// capacity of a second, cut decode. The rest is also encoded and must decode back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* rest = data + 1;
    const size_t count = size - 1;

    std::vector<os::Char> text;
    if (mode & 1) {
        text.resize(count / 2);
        if (!text.empty())
            std::memcpy(text.data(), rest, text.size() * sizeof(os::Char));
    } else {
        text.assign(rest, rest + count);
    }
    std::vector<uint8_t> whole = decode(text, text.size());
    if (whole.size() > text.size() / 4 * 3)
        fuzz::fail("more bytes than four characters per three");
    std::vector<uint8_t> cut = decode(text, mode >> 1);
    if (cut.size() > whole.size() || !samePrefix(cut, whole.data(), cut.size()))
        fuzz::fail("a decode cut by its capacity is no prefix of the whole");
    if (cut.size() < whole.size() && cut.size() != size_t(mode >> 1))
        fuzz::fail("a decode stopped before its capacity");

    // Room for 4 characters per started group of 3 and the terminator.
    std::vector<os::Char> encoded((count + 2) / 3 * 4 + 1, os::Char(0xFFFF));
    os::TextRange::base64Encode(rest, count, encoded.data());
    size_t length = count / 3 * 4 + (count % 3 ? count % 3 + 1 : 0);
    if (encoded[length] != 0)
        fuzz::fail("the encoded text is not terminated where its length ends");
    encoded.resize(length);
    const std::vector<os::Char> plain = encoded;
    while (encoded.size() % 4)
        encoded.push_back(u'=');
    std::vector<uint8_t> back = decode(encoded, count);
    if (back.size() != count || !samePrefix(back, rest, count))
        fuzz::fail("encoded bytes do not decode back");
    // Without padding the last group is incomplete and dropped.
    std::vector<uint8_t> unpadded = decode(plain, count);
    if (unpadded.size() != count / 3 * 3 || !samePrefix(unpadded, rest, unpadded.size()))
        fuzz::fail("unpadded text does not decode to its whole groups");
    return 0;
}
