#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// One UTF-16 code unit of program text. Literals are written u"...".
using Char = char16_t;

// The all-ones index or length: "not found" as a result, "to the end" as an argument.
inline constexpr uint32_t npos = 0xFFFFFFFFu;

// Wait for ever, in milliseconds.
inline constexpr uint32_t infinite = 0xFFFFFFFFu;

}
