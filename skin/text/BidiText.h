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
// shapeChar past its fast path.
void shapeCharAtOrAboveArabic(const os::Char* first, const os::Char* last, const os::Char* current, os::Char& out);
// The displayed form: the contextual form of a right-to-left character within
// first..last, the character itself otherwise.
inline void shapeChar(const os::Char* first, const os::Char* last, const os::Char* current, os::Char& out)
{
    // Nothing below the Arabic block runs right to left.
    if (*current < 0x0600) {
        out = *current;
        return;
    }
    shapeCharAtOrAboveArabic(first, last, current, out);
}
// The direction of the next strong character outside brackets (1 left to right); the flag
// keeps its value when there is none. neutrals gets the neutral characters before it.
void scanToStrong(const os::Char* text, uint32_t length, uint8_t& leftToRight, uint32_t* neutrals = nullptr);
// The length of the run that starts at text, at least 1.
uint32_t runLength(const os::Char* text, uint32_t length, uint32_t neutrals, uint8_t leftToRight);
// The visual order of a right-to-left text, shaped; writes only out[0, length).
void toVisualOrder(const os::Char* text, uint32_t length, os::Char* out);

// The embedding level of each of the length characters of a text without explicit
// embedding marks (a 0 is taken as any other character: callers pass the length before
// it), in a paragraph of the given direction: levels are 0 to 2, odd ones right to left.
// Weak types, paired brackets and neutrals are resolved and trailing white space goes back
// to the paragraph level as the Unicode bidirectional algorithm does it, over the classes
// above: the Arabic characters of isRightToLeft are strong right to left, digits
// U+0660-U+0669 and the Arabic separators are Arabic numbers, and Hebrew, tabs and the
// other scripts stay left to right.
void resolveLevels(const os::Char* text, uint32_t length, uint8_t leftToRight, uint8_t* levels);
// The characters from left to right: order[k] is the index of the k-th one shown.
void visualOrder(const uint8_t* levels, uint32_t length, uint32_t* order);

}
