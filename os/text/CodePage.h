#pragma once

#include "os/core/Types.h"

#include <cstdint>

namespace os {

// A single-byte ANSI code page: bytes 00-7F are ASCII, 80-FF come from the page's table.
// Bytes the page leaves undefined stand for the C1 control of the same value, so every
// byte converts and converts back unchanged.
class CodePage {
public:
    // The code page with the number (1251 Cyrillic, 1254 Turkish), or null when it is not
    // supported.
    static const CodePage* find(uint32_t number);

    uint32_t number() const { return m_number; }
    Char toChar(uint8_t byte) const;
    // The byte for the character; false when the page has none.
    bool toByte(Char c, uint8_t& byte) const;

    constexpr CodePage(uint32_t number, const Char* upperHalf) : m_number(number), m_upperHalf(upperHalf) {}

private:
    uint32_t m_number;
    // The characters of bytes 80-FF.
    const Char* m_upperHalf;
};

}
