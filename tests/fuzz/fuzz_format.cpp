#include "FuzzSupport.h"

#include "os/core/String.h"
#include "os/text/Format.h"
#include "os/core/FormatArg.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Outputs up to this size are checked in full; String::format gives up on longer ones.
constexpr int maxChecked = 65535;

// Argument values, taken in turn from the bytes after the format; zeros once used up.
class Values {
public:
    Values(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t next(int bytes)
    {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | (m_at < m_size ? m_data[m_at++] : 0);
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Texts the arguments point at; they outlive the formatting calls and never move.
struct Texts {
    std::deque<std::u16string> wide;
    std::deque<std::string> narrow;
    std::deque<os::String> strings;
};

template <typename CharT>
bool inSet(const char* set, CharT c)
{
    return c != 0 && uint32_t(c) < 0x80 && std::strchr(set, int(c)) != nullptr;
}

// An argument of the type the conversion character asks for, or with mismatch set of
// some other type: a message catalogue's translation may change its conversions.
os::FormatArg argumentFor(char16_t conversion, char length, bool mismatch, Values& values, Texts& texts)
{
    static const char16_t kinds[] = u"dxcspfq";
    if (mismatch)
        conversion = kinds[values.next(1) % 7];
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'b':
    case 'B':
    case 'c':
        if (length == 'l' || length == 'L' || length == 'q')
            return os::FormatArg((long long)(values.next(8)));
        if (values.next(1) & 1)
            return os::FormatArg(unsigned(values.next(4)));
        return os::FormatArg(int(uint32_t(values.next(4))));
    case 'p':
        return os::FormatArg(reinterpret_cast<const void*>(uintptr_t(values.next(8))));
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        uint64_t bits = values.next(8);
        double real;
        std::memcpy(&real, &bits, sizeof real);
        return os::FormatArg(real);
    }
    case 's': {
        size_t length = size_t(values.next(1) % 24);
        uint64_t seed = values.next(2);
        switch (seed % 4) {
        case 0: {
            std::u16string& text = texts.wide.emplace_back();
            for (size_t i = 0; i < length; ++i)
                text.push_back(char16_t(values.next(2) | 1));
            return os::FormatArg(text.c_str());
        }
        case 1: {
            std::string& text = texts.narrow.emplace_back();
            for (size_t i = 0; i < length; ++i)
                text.push_back(char(values.next(1) | 1));
            return os::FormatArg(text.c_str());
        }
        case 2: {
            os::String& text = texts.strings.emplace_back();
            for (size_t i = 0; i < length; ++i)
                text.append(os::Char(values.next(2)));
            return os::FormatArg(text);
        }
        default:
            return os::FormatArg(static_cast<const os::Char*>(nullptr));
        }
    }
    default:
        return os::FormatArg();
    }
}

// The arguments a printf-style format takes, in order: a '*' width or precision takes an
// int before its conversion's own argument.
template <typename CharT>
std::vector<os::FormatArg> argumentsFor(const CharT* format, uint8_t mode, Values& values, Texts& texts)
{
    std::vector<os::FormatArg> args;
    for (const CharT* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        while (inSet(" #'+-0", *p))
            ++p;
        auto number = [&] {
            if (*p == '*') {
                args.emplace_back(int(uint32_t(values.next(4))));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    ++p;
            }
        };
        number();
        if (*p == '.') {
            ++p;
            number();
        }
        char length = 0;
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q')
            length = char(*p++);
        if (*p == 0)
            break;
        if (!inSet("diuoxXbBpcseEfgG", *p))
            continue;
        args.push_back(argumentFor(char16_t(*p), length, (mode & 0x40) && (values.next(1) & 3) == 0, values, texts));
    }
    // A translation may also use more conversions than the call gives arguments.
    if ((mode & 0x80) && !args.empty())
        args.resize(args.size() - 1 - values.next(1) % args.size());
    args.shrink_to_fit();
    return args;
}

os::FormatArgs view(const std::vector<os::FormatArg>& args)
{
    return os::FormatArgs(args.empty() ? nullptr : args.data(), uint32_t(args.size()));
}

void checkWide(const std::u16string& format, os::FormatArgs args, uint8_t mode)
{
    const os::Char* f = format.c_str();
    int needed = 0;
    int measured = os::vformatWide(nullptr, 0, &needed, f, args);
    if (needed < 1 || (measured != -1 && !(measured == 0 && needed == 1)))
        fuzz::fail("measuring gave no size");
    if (needed > maxChecked)
        return;
    const size_t length = size_t(needed) - 1;

    // Exactly the size needed: the text and its terminator.
    std::vector<os::Char> exact(static_cast<size_t>(needed));
    if (os::vformatWide(exact.data(), uint32_t(needed), nullptr, f, args) != int(length) || exact[length] != 0)
        fuzz::fail("the output does not fit the size it needs");
    std::vector<os::Char> again(static_cast<size_t>(needed));
    int again2 = 0;
    if (os::vformatWide(again.data(), uint32_t(needed), &again2, f, args) != int(length) || again2 != needed ||
        again != exact)
        fuzz::fail("formatting the same call twice gave another text");
    if (length > 0) {
        // One unit short: no terminator with needed given, nothing without.
        std::vector<os::Char> full(length);
        int fullNeeded = 0;
        if (os::vformatWide(full.data(), uint32_t(length), &fullNeeded, f, args) != int(length) ||
            std::memcmp(full.data(), exact.data(), length * sizeof(os::Char)) != 0)
            fuzz::fail("an exactly full buffer does not hold the output");
        std::vector<os::Char> shorter(length);
        if (os::vformatWide(shorter.data(), uint32_t(length), nullptr, f, args) != -1 || shorter[0] != 0)
            fuzz::fail("output that does not fit did not give -1 and the empty text");
    }
    // Any smaller buffer holds a prefix.
    size_t room = size_t(mode & 7) + 1;
    if (room < length) {
        std::vector<os::Char> cut(room);
        int cutNeeded = 0;
        if (os::vformatWide(cut.data(), uint32_t(room), &cutNeeded, f, args) != -1 || cutNeeded != needed ||
            std::memcmp(cut.data(), exact.data(), room * sizeof(os::Char)) != 0)
            fuzz::fail("a short buffer does not hold the output's start");
    }
    os::String formatted = os::String::format(f, args);
    if (formatted.length() != length ||
        (length && std::memcmp(formatted.c_str(), exact.data(), length * sizeof(os::Char)) != 0))
        fuzz::fail("String::format differs from the engine");
}

void checkNarrow(const std::string& format, os::FormatArgs args, uint8_t mode)
{
    const uint32_t size = 1 + uint32_t(mode & 0x3F) * 16;
    std::vector<char> buffer(size);
    int written = os::vformatNarrow(buffer.data(), size, format.c_str(), args);
    if (written < -1 || written >= int(size) || buffer[written < 0 ? 0 : size_t(written)] != 0)
        fuzz::fail("narrow output not terminated within its buffer");
}

}

// The input is a mode byte, a format up to the first NUL (for the wide and the 8-bit
// engine) and the bytes the argument values are taken from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* rest = data + 1;
    size_t formatLength = 0;
    while (formatLength < size - 1 && rest[formatLength] != 0)
        ++formatLength;
    const uint8_t* valueBytes = rest + formatLength + (formatLength < size - 1 ? 1 : 0);
    const size_t valueCount = size_t(data + size - valueBytes);

    std::string narrow(reinterpret_cast<const char*>(rest), formatLength);
    // The wide format: the bytes widened, or with mode bit 5 decoded as UTF-8.
    std::u16string wide;
    if (mode & 0x20) {
        os::String decoded = fuzz::text(rest, formatLength);
        wide.assign(decoded.c_str(), decoded.length());
    } else {
        wide.assign(rest, rest + formatLength);
    }
    {
        Values values(valueBytes, valueCount);
        Texts texts;
        std::vector<os::FormatArg> args = argumentsFor(wide.c_str(), mode, values, texts);
        checkWide(wide, view(args), mode);
    }
    {
        Values values(valueBytes, valueCount);
        Texts texts;
        std::vector<os::FormatArg> args = argumentsFor(narrow.c_str(), mode, values, texts);
        checkNarrow(narrow, view(args), mode);
    }
    return 0;
}
