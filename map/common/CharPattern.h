#pragma once

#include "os/core/Vector.h"

#include <cstdint>

// A search pattern typed on a keypad: one set of accepted characters per position.
class CharPattern {
public:
    // The empty pattern, which every name matches.
    CharPattern() = default;

    uint32_t length() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.empty(); }

private:
    // Offsets of each position's characters in m_characters.
    os::Vector<uint32_t> m_positions;
    os::Vector<char16_t> m_characters;
};
