/*
 * Converts between bytes and Base64 text held in 16-bit characters. Encoding indexes the alphabet
 * with 6-bit pieces of each 3-byte group; decoding looks characters up in a 256-entry class table
 * built at compile time from the same alphabet. base64Decode draws four values at a time from
 * base64NextValue, which passes over white space, and checks the whole group before it writes a
 * byte.
 */
#include "os/text/Base64.h"

#include <array>

namespace os {

namespace TextRange {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Stays inside base64NextValue; it must differ from 0 to 63 and from both public marks.
constexpr uint8_t skipped = 0xFE;

constexpr std::array<uint8_t, 256> makeClasses()
{
    std::array<uint8_t, 256> classes{};
    for (auto& c : classes)
        c = base64Invalid;
    // Inverts the alphabet: 'A' gets 0, 'a' 26, '0' 52 and '/' 63.
    for (uint8_t value = 0; value < 64; ++value)
        classes[static_cast<uint8_t>(alphabet[value])] = value;
    for (uint8_t c : {uint8_t('\t'), uint8_t('\n'), uint8_t(11), uint8_t('\r'), uint8_t(' ')})
        classes[c] = skipped;
    classes['='] = base64EndMark;
    return classes;
}

constexpr std::array<uint8_t, 256> classes = makeClasses();

inline bool isData(uint8_t value)
{
    // Rules out both marks at once, as they are 64 and 0xFF.
    return value < 64;
}

}

void base64Encode(const uint8_t* bytes, size_t count, os::Char* characters)
{
    os::Char* out = characters;
    size_t i = 0;
    // i advances only when three bytes remain, so count - i cannot underflow.
    for (; count - i >= 3; i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        *out++ = os::Char(alphabet[group >> 18]);
        *out++ = os::Char(alphabet[(group >> 12) & 63]);
        *out++ = os::Char(alphabet[(group >> 6) & 63]);
        *out++ = os::Char(alphabet[group & 63]);
    }
    if (count - i == 1) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        *out++ = os::Char(alphabet[group >> 18]);
        *out++ = os::Char(alphabet[(group >> 12) & 63]);
    } else if (count - i == 2) {
        uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8;
        *out++ = os::Char(alphabet[group >> 18]);
        *out++ = os::Char(alphabet[(group >> 12) & 63]);
        *out++ = os::Char(alphabet[(group >> 6) & 63]);
    }
    *out = 0;
}

uint8_t base64NextValue(const os::Char*& position, const os::Char* end)
{
    // At the end position stays put, so the remaining calls for a group return base64Invalid
    // without reading further.
    while (position < end) {
        os::Char c = *position++;
        // Only Latin-1 code units are classified: a character above 0xFF whose low byte
        // happens to be an alphabet letter is foreign, not that letter.
        uint8_t value = c <= 0xFF ? classes[c] : base64Invalid;
        if (value != skipped)
            return value;
    }
    return base64Invalid;
}

size_t base64Decode(const os::Char* text, size_t length, uint8_t* bytes, size_t capacity)
{
    if (!text)
        return 0;
    const os::Char* position = text;
    const os::Char* end = text + length;
    size_t written = 0;
    while (written < capacity) {
        uint8_t v0 = base64NextValue(position, end);
        uint8_t v1 = base64NextValue(position, end);
        uint8_t v2 = base64NextValue(position, end);
        uint8_t v3 = base64NextValue(position, end);
        // Padding may stand only in the last two places, and "=" in the third place
        // must be followed by a second "=".
        bool valid = isData(v0) && isData(v1) && (isData(v2) || v2 == base64EndMark) &&
                     (isData(v3) || v3 == base64EndMark) &&
                     !(v2 == base64EndMark && v3 != base64EndMark);
        if (!valid)
            break;
        // "TWFu" has the values 19, 22, 5 and 46: 19 << 2 | 22 >> 4 is 77, then 6 << 4 | 5 >> 2 is
        // 97, then 1 << 6 | 46 is 110, the bytes of "Man".
        bytes[written++] = uint8_t(v0 << 2 | v1 >> 4);
        // A group is read and checked in full even when the capacity then cuts it short.
        if (v2 == base64EndMark || written == capacity)
            break;
        bytes[written++] = uint8_t((v1 & 15) << 4 | v2 >> 2);
        if (v3 == base64EndMark || written == capacity)
            break;
        bytes[written++] = uint8_t((v2 & 3) << 6 | v3);
    }
    return written;
}

}

}  // namespace os
