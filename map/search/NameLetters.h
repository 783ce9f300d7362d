#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The letter statistics of names that an atlas of several component files keeps in place
// of one name index: the distinct code units of the names, and the letter triples, the
// first three code units of every word of a name (words start where patterns match: at
// the name's start and after a word separator).
using LetterTriple = std::array<uint16_t, 3>;

// Appends the triples of the name's words of three or more code units.
void appendWordTriples(const std::u16string& name, std::vector<LetterTriple>& out);
