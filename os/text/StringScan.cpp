#include "os/core/String.h"

#include "os/core/Heap.h"
#include "os/core/ScanTarget.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace os {

namespace {

enum class Modifier : uint8_t { None, Byte, Short, Long, Wide };

// One conversion of a format together with the literal text before it. The literal is
// the format's own text: plain characters, white space (one blank's worth per run) and
// "%%" pairs standing for '%'. The set is the format text between '[' (and '^') and the
// closing ']'.
struct ScanItem {
    const Char* literalBegin = nullptr;
    const Char* literalEnd = nullptr;
    const Char* setBegin = nullptr;
    const Char* setEnd = nullptr;
    bool negated = false;
    int32_t width = -1;
    // The n of an "n$" position, -1 for the next target in order, 0 when suppressed.
    int32_t position = -1;
    Modifier modifier = Modifier::None;
    Char conversion = 0;
    // A '[' conversion whose set does not close properly: the format ends there.
    bool malformed = false;

    bool suppressed() const { return position == 0; }
    bool positional() const { return position > 0; }
};

bool isFormatBlank(Char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isDigit(Char c)
{
    return c >= '0' && c <= '9';
}

// White space of the text: the C blanks and the Unicode space separators.
bool isSpace(Char c)
{
    if (c <= 0x20)
        return c == ' ' || (c >= 9 && c <= 13);
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A decimal number of the format, clamped to the largest i32.
int32_t readFormatNumber(const Char*& p)
{
    int64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// Checks the set that starts at '[' and returns the position after its closing ']', or
// null when it is malformed. A ']' right after "[^" is a member, right after '[' it
// closes an empty set; "x-y" adds x+1 to y after x; '-' before ']' is a member.
const Char* parseScanSet(const Char* bracket, ScanItem& item)
{
    const Char* p = bracket + 1;
    item.negated = false;
    if (*p == '^') {
        item.negated = true;
        ++p;
    }
    item.setBegin = p;
    bool haveStart = false;
    Char start = 0;
    if (item.negated && *p == ']') {
        start = ']';
        haveStart = true;
        ++p;
    }
    for (;;) {
        Char c = *p;
        if (c == 0)
            return nullptr;
        if (c == ']') {
            item.setEnd = p;
            return p + 1;
        }
        if (c != '-') {
            start = c;
            haveStart = true;
            ++p;
            continue;
        }
        Char last = p[1];
        if (last == ']') {
            item.setEnd = p + 1;
            return p + 2;
        }
        if (last == 0 || !haveStart || last < start)
            return nullptr;
        haveStart = false;
        p += 2;
    }
}

// Whether c belongs to a set that parseScanSet accepted.
bool inScanSet(Char c, const ScanItem& item)
{
    bool member = false;
    Char previous = 0;
    for (const Char* p = item.setBegin; p < item.setEnd && !member;) {
        if (*p == '-' && p + 1 < item.setEnd) {
            member = c > previous && c <= p[1];
            p += 2;
            continue;
        }
        member = *p == c;
        previous = *p++;
    }
    return member != item.negated;
}

// Walks a format one conversion at a time.
class FormatReader {
public:
    explicit FormatReader(const Char* format) : m_p(format) {}

    // The next conversion, false at the end of the format. A malformed set is returned
    // once (so that its kind still counts) and ends the format.
    bool next(ScanItem& item)
    {
        if (m_ended)
            return false;
        item = ScanItem();
        item.literalBegin = m_p;
        for (;;) {
            if (*m_p == 0)
                return end();
            if (*m_p != '%') {
                ++m_p;
                continue;
            }
            if (m_p[1] == '%') {
                m_p += 2;
                continue;
            }
            item.literalEnd = m_p;
            return readConversion(m_p + 1, item);
        }
    }

private:
    bool end()
    {
        m_ended = true;
        return false;
    }

    bool readConversion(const Char* p, ScanItem& item)
    {
        bool suppressed = false;
        if (*p == '*') {
            suppressed = true;
            ++p;
        }
        if (isDigit(*p)) {
            int32_t number = readFormatNumber(p);
            if (*p == '$') {
                ++p;
                item.position = number >= 1 ? number : -1;
                if (isDigit(*p))
                    item.width = readFormatNumber(p);
            } else {
                item.width = number;
            }
        }
        switch (*p) {
        case 'h':
            ++p;
            item.modifier = Modifier::Short;
            if (*p == 'h') {
                ++p;
                item.modifier = Modifier::Byte;
            }
            break;
        case 'l':
            ++p;
            item.modifier = Modifier::Long;
            if (*p == 'l') {
                ++p;
                item.modifier = Modifier::Wide;
            }
            break;
        case 'q':
        case 'L':
        case 'j':
            ++p;
            item.modifier = Modifier::Wide;
            break;
        case 't':
        case 'z':
            ++p;
            break;
        default:
            break;
        }
        if (*p == 0)
            return end();
        item.conversion = *p++;
        if (suppressed)
            item.position = 0;
        if (item.conversion == '[') {
            const Char* after = parseScanSet(p - 1, item);
            if (!after) {
                item.malformed = true;
                m_ended = true;
                return true;
            }
            p = after;
        }
        m_p = p;
        return true;
    }

    const Char* m_p;
    bool m_ended = false;
};

// Matches the literal text of an item: a blank skips any run of white space, every
// other character must equal the next one of the text.
bool matchLiteral(const ScanItem& item, const Char*& pos, const Char* end)
{
    for (const Char* p = item.literalBegin; p < item.literalEnd;) {
        if (isFormatBlank(*p)) {
            while (pos < end && isSpace(*pos))
                ++pos;
            ++p;
            continue;
        }
        Char wanted = *p;
        p += wanted == '%' ? 2 : 1;
        if (pos == end || *pos != wanted)
            return false;
        ++pos;
    }
    return true;
}

size_t modifierBytes(Modifier modifier)
{
    switch (modifier) {
    case Modifier::Byte:
        return 1;
    case Modifier::Short:
        return 2;
    case Modifier::Wide:
        return 8;
    default:
        return 4;
    }
}

size_t integerBytes(ScanTarget::Kind kind)
{
    using Kind = ScanTarget::Kind;
    switch (kind) {
    case Kind::Int8:
    case Kind::UInt8:
        return 1;
    case Kind::Int16:
    case Kind::UInt16:
        return 2;
    case Kind::Int32:
    case Kind::UInt32:
        return 4;
    case Kind::Int64:
    case Kind::UInt64:
        return 8;
    default:
        return 0;
    }
}

// Stores the low bytes of a two's complement value, as wide as the modifier says; the
// target must be exactly that wide.
bool storeInteger(const ScanTarget* target, Modifier modifier, uint64_t bits)
{
    if (!target)
        return true;
    size_t bytes = modifierBytes(modifier);
    if (integerBytes(target->kind()) != bytes)
        return false;
    switch (bytes) {
    case 1: {
        uint8_t value = static_cast<uint8_t>(bits);
        std::memcpy(target->pointer(), &value, 1);
        break;
    }
    case 2: {
        uint16_t value = static_cast<uint16_t>(bits);
        std::memcpy(target->pointer(), &value, 2);
        break;
    }
    case 4: {
        uint32_t value = static_cast<uint32_t>(bits);
        std::memcpy(target->pointer(), &value, 4);
        break;
    }
    default:
        std::memcpy(target->pointer(), &bits, 8);
        break;
    }
    return true;
}

bool storeText(const ScanTarget* target, const Char* text, size_t length, bool terminate)
{
    if (!target)
        return true;
    if (target->kind() == ScanTarget::Kind::String) {
        static_cast<String*>(target->pointer())->assign(text, static_cast<uint32_t>(length));
        return true;
    }
    if (target->kind() != ScanTarget::Kind::Chars)
        return false;
    size_t needed = length + (terminate ? 1 : 0);
    if (needed > target->capacity())
        return false;
    Char* buffer = static_cast<Char*>(target->pointer());
    if (length > 0)
        std::memcpy(buffer, text, length * sizeof(Char));
    if (terminate)
        buffer[length] = 0;
    return true;
}

int digitValue(Char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Reads an integer like the C library's strtol family, with a long of 32 bits: an
// optional sign, for base 16 (and base 0) an optional "0x" prefix, base 0 choosing 16,
// 8 or 10 from the prefix. Out-of-range values are clamped to the type's limits. The
// result is the bit pattern of the value; null when no digit was read.
const Char* convertInteger(const Char* p, const Char* limit, int base, bool isSigned, bool wide,
                           uint64_t& bits)
{
    bool negative = false;
    if (p < limit && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    bool hexPrefix = limit - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     digitValue(p[2]) < 16;
    if ((base == 0 || base == 16) && hexPrefix) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p < limit && *p == '0' ? 8 : 10;
    }

    const Char* digits = p;
    uint64_t magnitude = 0;
    bool overflow = false;
    const uint64_t ubase = static_cast<uint64_t>(base);
    for (; p < limit; ++p) {
        int digit = digitValue(*p);
        if (digit >= base)
            break;
        if (magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / ubase)
            overflow = true;
        else
            magnitude = magnitude * ubase + static_cast<uint64_t>(digit);
    }
    if (p == digits)
        return nullptr;

    if (isSigned) {
        const uint64_t max = wide ? uint64_t(INT64_MAX) : uint64_t(INT32_MAX);
        if (negative) {
            // The magnitude of the most negative value is max + 1.
            if (overflow || magnitude > max + 1)
                magnitude = max + 1;
            bits = ~magnitude + 1;
        } else {
            bits = overflow || magnitude > max ? max : magnitude;
        }
        if (!wide)
            bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
    } else {
        const uint64_t max = wide ? UINT64_MAX : uint64_t(UINT32_MAX);
        if (overflow || magnitude > max)
            bits = max;
        else
            bits = negative ? (~magnitude + 1) & max : magnitude;
    }
    return p;
}

locale_t numericLocale()
{
    static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isRealChar(Char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '+' || c == '-' || c == '.' || c == '(' || c == ')' || c == '_';
}

// Reads a floating-point number like the C library's strtod (or strtof), independent of
// the process's locale. Null when nothing was read or the value underflowed to 0.
const Char* convertReal(const Char* p, const Char* limit, bool isDouble, double& result)
{
    size_t length = 0;
    while (p + length < limit && isRealChar(p[length]))
        ++length;
    if (length == 0)
        return nullptr;

    char local[64];
    char* text = length < sizeof(local) ? local : static_cast<char*>(os::allocate(length + 1));
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(p[i]);
    text[length] = 0;

    char* stop = text;
    errno = 0;
    if (isDouble)
        result = strtod_l(text, &stop, numericLocale());
    else
        result = strtof_l(text, &stop, numericLocale());
    bool underflow = errno == ERANGE && result == 0;
    size_t consumed = static_cast<size_t>(stop - text);
    if (text != local)
        os::free(text);
    if (consumed == 0 || underflow)
        return nullptr;
    return p + consumed;
}

// Converts one item at pos and stores it through target (none for a suppressed item).
// Returns the position after the consumed characters, or null when the conversion fails.
const Char* scanOne(const Char* pos, const Char* end, const ScanTarget* target,
                    const ScanItem& item)
{
    Char conversion = item.conversion;
    if (conversion != 'c' && conversion != '[') {
        while (pos < end && isSpace(*pos))
            ++pos;
    }
    const Char* limit = end;
    if (item.width >= 0 && static_cast<size_t>(item.width) < static_cast<size_t>(end - pos))
        limit = pos + item.width;

    switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        bool isSigned = conversion == 'd' || conversion == 'i';
        if (!isSigned && pos < limit && *pos == '-')
            return nullptr;
        int base = 16;
        if (conversion == 'd' || conversion == 'u')
            base = 10;
        else if (conversion == 'i')
            base = 0;
        else if (conversion == 'o')
            base = 8;
        uint64_t bits = 0;
        const Char* after =
            convertInteger(pos, limit, base, isSigned, item.modifier == Modifier::Wide, bits);
        if (!after || !storeInteger(target, item.modifier, bits))
            return nullptr;
        return after;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'a': {
        bool isDouble = item.modifier == Modifier::Long || item.modifier == Modifier::Wide;
        double value = 0;
        const Char* after = convertReal(pos, limit, isDouble, value);
        if (!after)
            return nullptr;
        if (target) {
            ScanTarget::Kind wanted = isDouble ? ScanTarget::Kind::Double : ScanTarget::Kind::Float;
            if (target->kind() != wanted)
                return nullptr;
            if (isDouble)
                *static_cast<double*>(target->pointer()) = value;
            else
                *static_cast<float*>(target->pointer()) = static_cast<float>(value);
        }
        return after;
    }
    case 's': {
        const Char* run = pos;
        while (run < limit && !isSpace(*run))
            ++run;
        if (run == pos || !storeText(target, pos, static_cast<size_t>(run - pos), true))
            return nullptr;
        return run;
    }
    case '[': {
        const Char* run = pos;
        while (run < limit && inScanSet(*run, item))
            ++run;
        if (!storeText(target, pos, static_cast<size_t>(run - pos), true))
            return nullptr;
        return run;
    }
    case 'c': {
        size_t count = item.width >= 0 ? static_cast<size_t>(item.width) : 1;
        if (static_cast<size_t>(limit - pos) < count)
            return nullptr;
        if (!storeText(target, pos, count, false))
            return nullptr;
        return pos + count;
    }
    default:
        return nullptr;
    }
}

}

uint32_t String::vscanf(const Char* format, ScanTargets targets) const
{
    if (isEmpty() || !format)
        return 0;

    // First pass: the kind of the format and the number of targets it takes. Mixing
    // positional and sequential conversions gives 0 before anything is read.
    FormatReader reader(format);
    ScanItem item;
    bool positional = false;
    bool kindKnown = false;
    uint32_t taken = 0;
    while (reader.next(item)) {
        if (!kindKnown) {
            positional = item.positional();
            kindKnown = true;
        } else if (positional != item.positional()) {
            return 0;
        }
        if (item.malformed)
            break;
        if (!item.suppressed())
            ++taken;
    }
    uint32_t available = taken < targets.count() ? taken : targets.count();

    // A string target may be this very string: the copy keeps the scanned text alive.
    const String keep(*this);
    const Char* text = keep.c_str();
    const Char* end = text + keep.length();
    const Char* pos = text;
    uint32_t stored = 0;
    uint32_t nextTarget = 0;
    FormatReader scanner(format);
    while (scanner.next(item) && !item.malformed) {
        if (!matchLiteral(item, pos, end) || pos == end)
            break;
        const ScanTarget* target = nullptr;
        if (!item.suppressed()) {
            uint32_t index = positional ? static_cast<uint32_t>(item.position - 1) : nextTarget++;
            if (index >= available)
                break;
            target = targets.at(index);
        }
        if (item.conversion == 'n' && target) {
            uint64_t consumed = static_cast<uint64_t>(pos - text);
            if (!storeInteger(target, item.modifier, consumed))
                break;
            continue;
        }
        const Char* after = scanOne(pos, end, target, item);
        if (!after)
            break;
        pos = after;
        if (target)
            ++stored;
    }
    return stored;
}

int32_t String::toInt(bool* failed) const
{
    int32_t value = 0;
    bool ok = scanf(u"%d", &value) == 1;
    if (failed)
        *failed = !ok;
    return ok ? value : 0;
}

uint32_t String::toUInt(bool* failed) const
{
    uint32_t value = 0;
    bool ok = scanf(u"%u", &value) == 1;
    if (failed)
        *failed = !ok;
    return ok ? value : 0;
}

double String::toDouble(bool* failed) const
{
    double value = 0;
    bool ok = scanf(u"%lf", &value) == 1;
    if (failed)
        *failed = !ok;
    return ok ? value : 0;
}

}
