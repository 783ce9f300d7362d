#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t prefixSize = sizeof(uint32_t);
// The byte length must fit the 32-bit prefix.
constexpr uint32_t maxLength = UINT32_MAX / sizeof(char16_t);

uint8_t* blockOf(BSTR string)
{
    return reinterpret_cast<uint8_t*>(string) - prefixSize;
}

}

// The block comes from the C heap so that the program and its host, whichever allocated a
// string, can free it.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    if (length > maxLength)
        return nullptr;
    uint32_t byteLength = length * uint32_t(sizeof(char16_t));
    auto* block = static_cast<uint8_t*>(std::malloc(prefixSize + size_t(byteLength) + sizeof(char16_t)));
    if (!block)
        return nullptr;
    std::memcpy(block, &byteLength, prefixSize);
    auto* chars = reinterpret_cast<char16_t*>(block + prefixSize);
    if (text)
        std::memcpy(chars, text, byteLength);
    else
        std::memset(chars, 0, byteLength);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text)
{
    if (!text)
        return nullptr;
    size_t length = std::char_traits<char16_t>::length(text);
    if (length > maxLength)
        return nullptr;
    return SysAllocStringLen(text, uint32_t(length));
}

void SysFreeString(BSTR string)
{
    if (string)
        std::free(blockOf(string));
}

uint32_t SysStringLen(BSTR string)
{
    if (!string)
        return 0;
    uint32_t byteLength;
    std::memcpy(&byteLength, blockOf(string), prefixSize);
    return byteLength / uint32_t(sizeof(char16_t));
}
