/*
 * Converts between UTF-8 and UTF-16 one code point at a time, replacing malformed input instead of
 * failing. The BSTR functions wrap the two conversions.
 */
#include "host/Utf.h"

#include <cstdint>

namespace host {

namespace {

constexpr char32_t replacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
        return;
    }
    // Code points above U+FFFF need two units: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D
    // and 0xDE00. The caller has already ruled out values above U+10FFFF.
    c -= 0x10000;
    out += char16_t(0xD800 | (c >> 10));
    out += char16_t(0xDC00 | (c & 0x3FF));
}

}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t lead = uint8_t(text[i]);
        size_t count = 0;
        char32_t c = 0;
        // The smallest code point that needs the sequence's length. A smaller result is an
        // overlong form, such as C0 80 for zero, and is replaced below.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out += char16_t(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            // A continuation byte without a lead, or a byte from F8 up, is replaced by itself.
            out += char16_t(replacement);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= count && i + k < text.size(); ++k) {
            uint8_t next = uint8_t(text[i + k]);
            if ((next & 0xC0) != 0x80)
                break;
            c = (c << 6) | (next & 0x3F);
        }
        // k ends at count + 1 only when the sequence is whole. A bad one becomes a single
        // replacement, and decoding resumes at the byte that broke it: E2 82 41 gives U+FFFD and
        // then "A".
        if (k <= count || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += char16_t(replacement);
            i += k;
            continue;
        }
        appendUtf16(out, c);
        i += k;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate directly followed by a low one is joined, and the low one is then
        // skipped. After a lone surrogate the next unit is still read by itself.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

BSTR newBstr(std::string_view utf8)
{
    std::u16string wide = utf8ToUtf16(utf8);
    // Keeps the length in bytes, two per unit, within 32 bits.
    if (wide.size() > UINT32_MAX / 2)
        return nullptr;
    return SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

std::string bstrToUtf8(BSTR text)
{
    if (!text)
        return std::string();
    // The stored length is used, so null characters inside the text are kept.
    return utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

}
