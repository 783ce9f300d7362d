#pragma once

// Conversions between os::String and the standard strings that test expectations use.

#include "os/core/ByteBuffer.h"
#include "os/core/String.h"
#include "os/text/TextConversion.h"

#include <string>

inline std::u16string text(const os::String& string)
{
    return string.c_str() ? std::u16string(string.c_str(), string.length()) : std::u16string();
}

// The text as UTF-8; unpaired surrogates are converted leniently.
inline std::string utf8(const os::String& string)
{
    os::ByteBuffer bytes;
    int32_t length = os::toUtf8Buffer(string, bytes);
    if (length <= 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(length - 1));
}

inline std::string utf8(const os::Char* chars)
{
    return chars ? utf8(os::String(chars)) : std::string();
}

inline os::String wide(const std::string& utf8Text)
{
    os::String out;
    os::fromUtf8(out, utf8Text.c_str(), uint32_t(utf8Text.size()));
    return out;
}
