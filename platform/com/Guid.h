#pragma once

#include <cstdint>

// A 16-byte interface or class identifier, compared byte by byte.
struct GUID {
    uint8_t bytes[16];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

namespace guid_detail {

consteval uint8_t hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    throw "not a hexadecimal digit";
}

}

// Builds an identifier at compile time from its text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
// the bytes are stored in the order the text reads. A malformed text does not compile.
consteval GUID makeGuid(const char (&text)[37])
{
    GUID guid{};
    int byte = 0;
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                throw "a dash is missing";
            ++i;
            continue;
        }
        guid.bytes[byte++] = uint8_t(guid_detail::hexDigit(text[i]) << 4 | guid_detail::hexDigit(text[i + 1]));
        i += 2;
    }
    return guid;
}
