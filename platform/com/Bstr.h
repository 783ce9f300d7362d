#pragma once

#include <cstdint>

// A string handed across component interfaces: UTF-16 code units preceded by their length
// in bytes as a 32-bit word and followed by a 0 code unit. The pointer addresses the first
// code unit; a null BSTR is the empty string. The text may hold 0 code units of its own.
using BSTR = char16_t*;

// A copy of a 0-terminated text; null for a null text or when memory runs out.
BSTR SysAllocString(const char16_t* text);
// A string of length code units copied from text, or zeros when text is null; null when
// memory runs out or the length cannot be represented.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// Frees a string made by the functions above; null is allowed.
void SysFreeString(BSTR string);
// The length in code units, embedded 0 code units included; 0 for null.
uint32_t SysStringLen(BSTR string);
