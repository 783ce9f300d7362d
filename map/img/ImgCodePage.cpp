#include "map/img/ImgCodePage.h"

#include "os/text/TextConversion.h"

#include <iconv.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace imgtext {

namespace {

constexpr uint32_t firstWindowsPage = 1250;
constexpr uint32_t lastWindowsPage = 1258;
constexpr uint32_t utf8Page = 65001;

// The characters of bytes 80-FF of one Windows page, built once from the system's
// converter tables.
struct UpperHalf {
    std::once_flag built;
    char16_t chars[128];
};

UpperHalf upperHalves[lastWindowsPage - firstWindowsPage + 1];

void buildUpperHalf(uint32_t codePage, UpperHalf& half)
{
    for (uint32_t i = 0; i < 128; ++i)
        half.chars[i] = char16_t(0x80 + i);
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    iconv_t converter = iconv_open("UTF-16LE", name);
    if (converter == iconv_t(-1))
        return;
    for (uint32_t i = 0; i < 128; ++i) {
        char in = char(0x80 + i);
        unsigned char out[8];
        char* inPos = &in;
        size_t inLeft = 1;
        char* outPos = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // Pages that hold a base letter back for a combining mark give it at the flush.
        const bool converted = iconv(converter, &inPos, &inLeft, &outPos, &outLeft) != size_t(-1) &&
            iconv(converter, nullptr, nullptr, &outPos, &outLeft) != size_t(-1);
        if (converted && sizeof out - outLeft == 2)
            half.chars[i] = char16_t(out[0] | out[1] << 8);
    }
    iconv_close(converter);
}

const char16_t* upperHalfOf(uint32_t codePage)
{
    UpperHalf& half = upperHalves[codePage - firstWindowsPage];
    std::call_once(half.built, buildUpperHalf, codePage, std::ref(half));
    return half.chars;
}

// The length of the bytes without a UTF-8 sequence that the end cuts.
uint32_t wholeUtf8Length(const uint8_t* bytes, uint32_t count)
{
    uint32_t start = count;
    // Step back over at most three continuation bytes to the lead byte of the last sequence.
    while (start > 0 && count - start < 3 && (bytes[start - 1] & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return count;
    const uint32_t lead = start - 1;
    if (bytes[lead] < 0xC0)
        return count;
    return lead + 1 + os::utf8TrailingBytes(bytes[lead]) <= count ? count : lead;
}

}

bool isWindowsCodePage(uint32_t codePage)
{
    return codePage >= firstWindowsPage && codePage <= lastWindowsPage;
}

void decode(os::String& out, uint32_t codePage, const uint8_t* bytes, uint32_t count)
{
    if (codePage == utf8Page) {
        os::fromUtf8(out, reinterpret_cast<const char*>(bytes), wholeUtf8Length(bytes, count));
        return;
    }
    if (!isWindowsCodePage(codePage)) {
        os::fromAnsi(out, reinterpret_cast<const char*>(bytes), count);
        return;
    }
    const char16_t* upper = upperHalfOf(codePage);
    std::u16string chars(count, u'\0');
    for (uint32_t i = 0; i < count; ++i)
        chars[i] = bytes[i] < 0x80 ? char16_t(bytes[i]) : upper[bytes[i] - 0x80];
    out = os::String(chars.data(), count);
}

}
