#pragma once

#include "os/core/Types.h"

#include <cstdint>

namespace os {

// Flags of wildcardMatch.
inline constexpr uint32_t wildcardPathMode = 2;      // no wildcard or set matches '\'
inline constexpr uint32_t wildcardLeadingPeriod = 4; // a leading '.' must be literal
inline constexpr uint32_t wildcardLeadingDir = 8;    // a match may end at a '\'
inline constexpr uint32_t wildcardCaseFold = 16;     // compare after lower-case folding

// Matches text against pattern (both terminated): '?' one character, '*' any run, "[...]"
// a set with ranges and "!" or "^" negation. There is no escape character: '\' is the
// separator. Returns 0 on a match and 1 otherwise.
int wildcardMatch(const Char* pattern, const Char* text, uint32_t flags);

}
