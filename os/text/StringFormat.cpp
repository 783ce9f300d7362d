#include "os/text/Format.h"
#include "os/core/FormatArg.h"
#include "os/core/String.h"

#include <cstdint>
#include <utility>

namespace os {

namespace {

// Outputs of this many code units or more give the empty string.
constexpr int maxFormattedSize = 65536;

uint32_t formatLength(const Char* format)
{
    uint32_t length = 0;
    if (format != nullptr) {
        while (format[length] != 0)
            ++length;
    }
    return length;
}

}

String String::format(const Char* format, FormatArgs args)
{
    String result;
    result.vformat(format, args);
    return result;
}

String& String::vformat(const Char* format, FormatArgs args)
{
    // The text is built in a block of its own and replaces this string's only at the
    // end, so an argument may be this string or point into it.
    uint32_t length = formatLength(format);
    uint32_t firstSize = length > 63 ? length + 1 : 64;
    String result;
    result.makeUnique(firstSize);
    int needed = 0;
    int written = vformatWide(result.m_chars, firstSize, &needed, format, args);
    if (needed < maxFormattedSize && uint32_t(needed) > firstSize) {
        result.makeUnique(uint32_t(needed));
        written = vformatWide(result.m_chars, uint32_t(needed), &needed, format, args);
    }
    result.setLength(written < 0 ? 0 : uint32_t(written));
    *this = std::move(result);
    return *this;
}

String String::fromInt(int32_t value)
{
    return format(u"%d", value);
}

String String::fromUInt(uint32_t value)
{
    return format(u"%u", value);
}

String String::fromDouble(double value)
{
    return format(u"%.16g", value);
}

}
