#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class ByteBuffer;

// Result of the UTF converters.
enum class UtfResult : int {
    ok = 0,
    // An incomplete sequence at the end of the source.
    sourceExhausted = 1,
    // No room in the target for the next character.
    targetExhausted = 2,
    sourceIllegal = 3,
};

enum class UtfFlags : int {
    strict = 0,
    // Unpaired surrogates and out-of-range values are passed on or replaced instead of
    // failing the conversion.
    lenient = 1,
};

// UTF-16 to UTF-8. Both start pointers are advanced past what was converted; on an error
// they stay before the character that caused it. A high surrogate at the end of the
// source gives sourceExhausted; an unpaired surrogate is sourceIllegal in strict mode and
// its own 3-byte sequence in lenient mode.
UtfResult utf16ToUtf8(const Char** sourceStart, const Char* sourceEnd, uint8_t** targetStart,
                      uint8_t* targetEnd, UtfFlags flags);
// UTF-8 to UTF-16. A sequence running past the source end gives sourceExhausted; one that
// isLegalUtf8 rejects gives sourceIllegal. Values above U+FFFF become surrogate pairs;
// surrogate values and values above U+10FFFF are sourceIllegal in strict mode and U+FFFD
// in lenient mode.
UtfResult utf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, Char** targetStart,
                      Char* targetEnd, UtfFlags flags);
// The number of bytes after a UTF-8 lead byte, as the lead byte announces it: 0 for 00-BF
// (a continuation byte as lead stands for itself), up to 5 for the obsolete long forms.
uint32_t utf8TrailingBytes(uint8_t lead);
// Whether the bytes are one well-formed UTF-8 sequence: 1 to 4 bytes, as many as the lead
// byte announces, no overlong form, no surrogate and nothing above U+10FFFF.
bool isLegalUtf8(const uint8_t* bytes, uint32_t length);

// The bytes up to count or the first NUL (count npos: up to the NUL), converted leniently.
// Any conversion error leaves the empty string.
void fromUtf8(String& out, const char* bytes, uint32_t count = npos);
// The string as UTF-8 (lenient) in at most size - 1 bytes and a NUL; returns the bytes
// written including the NUL. When the text does not fit or cannot be converted the buffer
// holds the empty string and 1 is returned; size 0 writes nothing and returns 0.
uint32_t toUtf8(const String& text, char* buffer, uint32_t size);
// The string as NUL-terminated UTF-8 at the start of a buffer that grows as needed (and
// never shrinks); returns the bytes including the NUL, -1 on a conversion error.
int32_t toUtf8Buffer(const String& text, ByteBuffer& buffer);

// 8-bit text in the ANSI code page of the interface language (Locale::toWide and
// Locale::toMultiByte).
void fromAnsi(String& out, const char* text, uint32_t length = npos);
uint32_t toAnsi(const String& text, char* buffer, uint32_t size);

// The 16-bit units up to byteCount (an odd last byte is ignored) or the first zero unit,
// copied as they are. The buffer needs no alignment.
void fromUtf16Bytes(String& out, const void* buffer, uint32_t byteCount);
// Each byte widened to one character, up to a NUL or length bytes (negative: up to the
// NUL). A null text or length 0 gives the empty string.
void fromLatin1(String& out, const char* text, int32_t length = -1);

}
