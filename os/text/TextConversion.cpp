/*
 * Converts String text, held in UTF-16 code units, to and from UTF-8, the ANSI code page, Latin-1
 * and raw UTF-16 bytes. The two UTF converters work on cursors: they move the caller's source and
 * target pointers past whole characters and leave them at the first one not converted, so a caller
 * can enlarge the target and go on. toUtf8Buffer resumes in this way, while fromUtf8 and toUtf8
 * make a single lenient pass and give the empty string on any failure. The ANSI pair hands over to
 * the process-wide Locale, and the last two functions build their result aside before assigning
 * it.
 */
#include "os/text/TextConversion.h"

#include "os/core/ByteBuffer.h"
#include "os/core/Heap.h"
#include "os/text/Locale.h"
#include "os/core/StringBuffer.h"

#include <cstring>

namespace os {

namespace {

constexpr uint32_t replacementChar = 0xFFFD;
constexpr uint32_t maxBmp = 0xFFFF;
constexpr uint32_t maxUtf16 = 0x10FFFF;
// The largest byte buffer toUtf8Buffer builds: its result must fit an i32.
constexpr uint64_t maxUtf8Buffer = 0x7FFFFFFF;

bool isHighSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// A lone surrogate falls in the three-byte range, which is how lenient conversion encodes it.
uint32_t utf8Length(uint32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// Fills the bytes from the last to the first, six bits each, so that what is left of c fits beside
// the lead mark. U+20AC with length 3 gives AC, then 82, then E0 | 2 = E2. The length must be
// utf8Length(c).
void writeUtf8(uint32_t c, uint32_t length, uint8_t* target)
{
    static constexpr uint8_t leadMarks[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    for (uint32_t i = length - 1; i > 0; --i) {
        target[i] = uint8_t(0x80 | (c & 0x3F));
        c >>= 6;
    }
    target[0] = uint8_t(leadMarks[length] | c);
}

// Length of text up to its first NUL, but never beyond limit bytes.
uint32_t boundedLength(const char* text, uint32_t limit)
{
    if (text == nullptr)
        return 0;
    uint32_t length = 0;
    // The limit is tested before the byte is read, so the text needs no NUL within it.
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

}

// Both cursors are written back whatever the result; on a failure source is rewound to the start
// of the character that caused it. Lenient conversion encodes an unpaired surrogate by itself,
// strict conversion stops there with sourceIllegal.
UtfResult utf16ToUtf8(const Char** sourceStart, const Char* sourceEnd, uint8_t** targetStart,
                      uint8_t* targetEnd, UtfFlags flags)
{
    UtfResult result = UtfResult::ok;
    const Char* source = *sourceStart;
    uint8_t* target = *targetStart;
    while (source < sourceEnd) {
        const Char* start = source;
        uint32_t c = *source++;
        if (isHighSurrogate(c)) {
            // The other half of the pair could still follow in a later piece, so this is
            // sourceExhausted even in lenient mode.
            if (source == sourceEnd) {
                source = start;
                result = UtfResult::sourceExhausted;
                break;
            }
            const uint32_t low = *source;
            if (isLowSurrogate(low)) {
                // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = U+1F600.
                c = ((c - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                ++source;
            } else if (flags == UtfFlags::strict) {
                source = start;
                result = UtfResult::sourceIllegal;
                break;
            }
        } else if (flags == UtfFlags::strict && isLowSurrogate(c)) {
            source = start;
            result = UtfResult::sourceIllegal;
            break;
        }
        if (c > maxUtf16)
            c = replacementChar;
        const uint32_t length = utf8Length(c);
        // Room is checked for the whole character before its first byte is written, so the output
        // never ends inside a sequence.
        if (size_t(targetEnd - target) < length) {
            source = start;
            result = UtfResult::targetExhausted;
            break;
        }
        writeUtf8(c, length, target);
        target += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

// A stray continuation byte (80 to BF) also yields 0, and leads from F8 up yield 4 or 5;
// isLegalUtf8 is what refuses them.
uint32_t utf8TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

bool isLegalUtf8(const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr || length < 1 || length > 4)
        return false;
    const uint8_t lead = bytes[0];
    if (length != 1 + utf8TrailingBytes(lead))
        return false;
    for (uint32_t i = 1; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return false;
    }
    if (length >= 2) {
        // Overlong forms, surrogates and values above U+10FFFF show in the second byte.
        const uint8_t second = bytes[1];
        // For instance, E0 9F BF would be an overlong U+07FF, ED A0 80 is the surrogate U+D800 and
        // F4 90 80 80 is U+110000.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
    }
    // 80 to BF cannot lead, C0 and C1 could start only overlong forms, and leads above F4 lie
    // beyond U+10FFFF.
    return !(lead >= 0x80 && lead < 0xC2) && lead <= 0xF4;
}

// Malformed bytes stop the conversion with sourceIllegal in lenient mode too. Source moves on only
// after a sequence has been stored, so on a stop it points at the lead byte of the one that
// failed.
UtfResult utf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, Char** targetStart,
                      Char* targetEnd, UtfFlags flags)
{
    static constexpr uint8_t leadMasks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    UtfResult result = UtfResult::ok;
    const uint8_t* source = *sourceStart;
    Char* target = *targetStart;
    while (source < sourceEnd) {
        if (*source < 0x80) {
            // ASCII: one byte, one code unit, always legal.
            if (target == targetEnd) {
                result = UtfResult::targetExhausted;
                break;
            }
            *target++ = Char(*source++);
            continue;
        }
        const uint32_t length = 1 + utf8TrailingBytes(*source);
        // This test must precede isLegalUtf8, which reads length bytes. E2 82 at the end of the
        // source is therefore exhausted, not illegal.
        if (length > size_t(sourceEnd - source)) {
            result = UtfResult::sourceExhausted;
            break;
        }
        if (!isLegalUtf8(source, length)) {
            result = UtfResult::sourceIllegal;
            break;
        }
        // The mask strips the length mark from the lead, then each byte adds six bits: E2 82 AC
        // goes 0x2, 0x82, 0x20AC.
        uint32_t c = source[0] & leadMasks[length];
        for (uint32_t i = 1; i < length; ++i)
            c = (c << 6) | (source[i] & 0x3F);

        const size_t room = size_t(targetEnd - target);
        if (room == 0) {
            result = UtfResult::targetExhausted;
            break;
        }
        if (c <= maxBmp) {
            if (isHighSurrogate(c) || isLowSurrogate(c)) {
                if (flags == UtfFlags::strict) {
                    result = UtfResult::sourceIllegal;
                    break;
                }
                c = replacementChar;
            }
            *target++ = Char(c);
        } else if (c > maxUtf16) {
            if (flags == UtfFlags::strict) {
                result = UtfResult::sourceIllegal;
                break;
            }
            *target++ = Char(replacementChar);
        } else {
            if (room < 2) {
                result = UtfResult::targetExhausted;
                break;
            }
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            c -= 0x10000;
            *target++ = Char(0xD800 + (c >> 10));
            *target++ = Char(0xDC00 + (c & 0x3FF));
        }
        source += length;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

void fromUtf8(String& out, const char* bytes, uint32_t count)
{
    // Clearing first makes each early return, and a failed conversion, leave the empty string; no
    // partial text is kept.
    out.clear();
    const uint32_t length = boundedLength(bytes, count);
    if (length == 0)
        return;
    // Every byte gives at most one code unit.
    Char* block = static_cast<Char*>(os::allocate(size_t(length) * sizeof(Char)));
    const uint8_t* source = reinterpret_cast<const uint8_t*>(bytes);
    Char* target = block;
    const UtfResult result = utf8ToUtf16(&source, source + length, &target, block + length, UtfFlags::lenient);
    if (result == UtfResult::ok)
        out.assign(block, uint32_t(target - block));
    os::free(block);
}

// The count returned includes the NUL. U+00E9 needs size 3 and returns 3; with size 2 it does not
// fit and returns 1 with the empty string, the same as for an empty text.
uint32_t toUtf8(const String& text, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const Char* source = text.c_str();
    uint8_t* start = reinterpret_cast<uint8_t*>(buffer);
    uint8_t* target = start;
    const UtfResult result = utf16ToUtf8(&source, source + text.length(), &target, start + size - 1, UtfFlags::lenient);
    if (result != UtfResult::ok) {
        buffer[0] = 0;
        return 1;
    }
    *target = 0;
    return uint32_t(target - start) + 1;
}

// Returns the bytes written with their NUL, or -1. The buffer is never shrunk, so the length of
// the text is the result and not buffer.size(); after -1 its contents may be partial.
int32_t toUtf8Buffer(const String& text, ByteBuffer& buffer)
{
    const Char* source = text.c_str();
    const Char* sourceEnd = source + text.length();
    // Two bytes per unit hold anything below U+0800 and surrogate pairs, so only text with
    // three-byte characters can need the growth below. The 64-bit sum cannot wrap before the limit
    // check.
    const uint64_t initial = uint64_t(text.length()) * 2 + 1;
    if (initial > maxUtf8Buffer)
        return -1;
    if (buffer.size() < initial)
        buffer.resize(uint32_t(initial));

    uint32_t written = 0;
    UtfResult result;
    for (;;) {
        // Taken anew on each pass, since resize may move the block; the bytes already written must
        // survive it because source is not rewound.
        uint8_t* target = buffer.data() + written;
        // The last byte stays free for the NUL.
        result = utf16ToUtf8(&source, sourceEnd, &target, buffer.data() + buffer.size() - 1, UtfFlags::lenient);
        written = uint32_t(target - buffer.data());
        if (result != UtfResult::targetExhausted)
            break;
        // Three bytes per unit left is enough for whatever they hold, so one growth
        // finishes the conversion.
        const uint64_t grown = uint64_t(written) + 1 + uint64_t(sourceEnd - source) * 3;
        if (grown > maxUtf8Buffer)
            return -1;
        buffer.resize(uint32_t(grown));
    }
    // In lenient mode what remains here is a high surrogate as the last unit of the text.
    if (result != UtfResult::ok)
        return -1;
    buffer.data()[written] = 0;
    return int32_t(written + 1);
}

// By the contract of Locale::toWide, an empty text leaves out unchanged, unlike in fromUtf8 and
// fromLatin1.
void fromAnsi(String& out, const char* text, uint32_t length)
{
    Locale::instance()->toWide(text, length, out);
}

uint32_t toAnsi(const String& text, char* buffer, uint32_t size)
{
    return Locale::instance()->toMultiByte(text, buffer, size);
}

// Stops at the first zero unit or after byteCount / 2 units; an odd last byte is ignored, so 5
// bytes give at most 2 units.
void fromUtf16Bytes(String& out, const void* buffer, uint32_t byteCount)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t units = 0;
    if (bytes != nullptr) {
        while (units < byteCount / 2) {
            Char unit;
            // Copied bytewise because the buffer need not be aligned for Char.
            std::memcpy(&unit, bytes + size_t(units) * 2, sizeof unit);
            if (unit == 0)
                break;
            ++units;
        }
    }
    if (units == 0) {
        out.clear();
        return;
    }
    // Built aside: the bytes may lie in the block out holds.
    String result;
    StringBuffer window(result, units, units);
    std::memcpy(window.buffer(), bytes, size_t(units) * sizeof(Char));
    window.release();
    out = result;
}

void fromLatin1(String& out, const char* text, int32_t length)
{
    // A negative length puts npos in place of a limit, leaving the NUL to end the text.
    const uint32_t count = boundedLength(text, length < 0 ? npos : uint32_t(length));
    if (count == 0) {
        out.clear();
        return;
    }
    String result;
    StringBuffer window(result, count, count);
    Char* chars = window.buffer();
    // Latin-1 codes equal their Unicode code points. Without the uint8_t cast a signed char E9
    // would widen to FFE9 instead of 00E9.
    for (uint32_t i = 0; i < count; ++i)
        chars[i] = Char(uint8_t(text[i]));
    window.release();
    out = result;
}

}
