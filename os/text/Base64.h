#pragma once

#include <cstddef>
#include <cstdint>

#include "os/core/Types.h"

namespace os {

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), written
// without "=" padding and read with or without it.
namespace TextRange {

// Classes that base64NextValue reports beside the values 0 to 63.
inline constexpr uint8_t base64EndMark = 64; // "="
inline constexpr uint8_t base64Invalid = 0xFF; // a foreign character or the end of the text

// Encodes count bytes as 16-bit characters followed by a terminator. characters needs
// room for 4 characters per started group of 3 bytes plus the terminator; a last group
// of 1 or 2 bytes gives 2 or 3 characters.
void base64Encode(const uint8_t* bytes, size_t count, os::Char* characters);

// Decodes up to capacity bytes from length characters and returns the number written.
// Tab, line feed, vertical tab, carriage return and space are skipped; decoding stops at
// the first foreign character, after the group that holds "=" padding, and when the
// capacity is reached. An incomplete or malformed group is dropped whole.
size_t base64Decode(const os::Char* text, size_t length, uint8_t* bytes, size_t capacity);

// The class of the next character at position that is not skipped: 0 to 63,
// base64EndMark or base64Invalid (also at the end). Advances position past it.
uint8_t base64NextValue(const os::Char*& position, const os::Char* end);

}

}  // namespace os
