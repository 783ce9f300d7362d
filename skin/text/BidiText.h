#pragma once

#include "os/core/Types.h"

#include <cstdint>

// Right-to-left order of a text in a simple scheme of two strong directions: the Arabic
// block and the Arabic letters run right to left, everything else that is not neutral
// (Latin, digits, tabs, other scripts) left to right. A 0 unit ends a text within its
// length.
namespace BidiText {

bool isRightToLeft(const os::Char* character);
// opens becomes 1 for ( [ { and 0 for ) ] }.
bool isBracket(os::Char c, uint8_t* opens = nullptr);
bool isNeutralSign(os::Char c);
bool isNeutral(os::Char c);
void mirrorBracket(os::Char& c);
// The displayed form: the contextual form of a right-to-left character within
// first..last, the character itself otherwise.
void shapeChar(const os::Char* first, const os::Char* last, const os::Char* current, os::Char& out);
// The direction of the next strong character outside brackets (1 left to right); the flag
// keeps its value when there is none. neutrals gets the neutral characters before it.
void scanToStrong(const os::Char* text, uint32_t length, uint8_t& leftToRight, uint32_t* neutrals = nullptr);
// The length of the run that starts at text, at least 1.
uint32_t runLength(const os::Char* text, uint32_t length, uint32_t neutrals, uint8_t leftToRight);
// The visual order of a right-to-left text, shaped; writes only out[0, length).
void toVisualOrder(const os::Char* text, uint32_t length, os::Char* out);

}
