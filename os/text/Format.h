#pragma once

#include "os/core/FormatArg.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class String;

// The program's own printf-style engines, for UTF-16 and for 8-bit text. The output is
// the same on every device: integers, floating point, infinities and NaN follow fixed
// rules of this engine rather than those of the C library.
//
// Conversions: d i u o x X b B p c s e E f g G m %, with the flags ' ', '#', '\'', '+',
// '-', '0', a width and a precision (each a number or '*'), and the length modifiers
// hh, h (narrow the value to 8 or 16 bits), l (no change), ll, L, q (widen a 32-bit
// value to 64 bits). Without a modifier an argument is formatted at its own width, so a
// 64-bit value is never cut. Any other conversion character is copied unchanged with its
// '%' and takes no argument; positional conversions ("%1$s") are not supported and are
// copied the same way.
//
// An argument that is missing, or whose type does not suit the conversion, formats as
// the conversion's zero: 0 for integers and characters (a pointer serves as its address),
// 0.0 for floating point (an integer is converted), "(nil)" for texts.

// Wide engine. With needed null the output must fit with its terminator: otherwise the
// result is -1 and the buffer holds the empty text. With needed given, *needed receives
// the code units the whole output needs including the terminator, and the result is the
// number of code units written: terminated when below size, size when the output exactly
// fills the buffer (no terminator), -1 when it did not fit (the buffer then holds the
// first size code units).
int vformatWide(Char* buffer, uint32_t size, int* needed, const Char* format, FormatArgs args);

// 8-bit engine: the bytes written without the terminator, or -1 (and the empty text)
// when the output and its terminator do not fit. A null format gives the empty text.
// Wide text arguments are written one byte per code unit, '?' for code units above 0x7F.
int vformatNarrow(char* buffer, uint32_t size, const char* format, FormatArgs args);

template <typename... Args>
int formatWide(Char* buffer, uint32_t size, const Char* format, const Args&... args)
{
    // The trailing empty record keeps the array non-empty for a call without arguments.
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatWide(buffer, size, nullptr, format, FormatArgs(list, sizeof...(Args)));
}

// Formats into a caller's buffer of 4,096 code units.
template <typename... Args>
int formatWideBuffer4096(Char* buffer, const Char* format, const Args&... args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatWide(buffer, 4096, nullptr, format, FormatArgs(list, sizeof...(Args)));
}

template <typename... Args>
int formatNarrow(char* buffer, uint32_t size, const char* format, const Args&... args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return vformatNarrow(buffer, size, format, FormatArgs(list, sizeof...(Args)));
}

// Two lower-case hexadecimal digits per byte, high nibble first.
String hexString(const void* bytes, uint32_t count);

}
