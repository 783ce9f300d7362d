#pragma once

#include "os/core/String.h"

#include <cstdint>
#include <vector>

// What may follow a typed text: the characters that continue a matching name (0 where a
// name ends at the typed text), sorted and distinct; the matched texts; and the flag that
// the search pages raise while a search runs.
struct NextCharacters {
    std::vector<char16_t> characters;
    std::vector<os::String> texts;
    uint8_t searching = 0;
};
