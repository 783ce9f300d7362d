/*
 * Turns a printf-style format and a list of tagged arguments into wide or 8-bit text. The entry
 * points place a sink over the caller's buffer and run an engine that copies literal text and
 * parses each conversion into a small record. A handler chosen by the conversion letter then
 * computes its full length before writing, since padding may have to come first. Arguments are
 * consumed strictly in order, a '*' taking its number ahead of the value. The sink goes on
 * counting units it cannot store, which is how callers detect an overflow or report the size
 * needed.
 */
#include "os/text/Format.h"

#include "os/core/String.h"
#include "os/core/StringBuffer.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace os {

namespace {

// Output window of one formatting call: writes what fits, counts everything.
template <typename CharT>
class FormatSink {
public:
    FormatSink(CharT* cursor, uint32_t room) : m_cursor(cursor), m_room(room) {}

    // n is in code units, not bytes. It may exceed the room: the surplus is dropped but still
    // counted, so the count shows afterwards that the output was cut.
    void append(const CharT* text, uint64_t n)
    {
        uint64_t stored = n < m_room ? n : m_room;
        if (stored > 0) {
            // Skipped when nothing fits, so a null cursor with no room is not passed on. memmove
            // also tolerates a source that overlaps the output.
            std::memmove(m_cursor, text, stored * sizeof(CharT));
            m_cursor += stored;
            m_room -= uint32_t(stored);
        }
        m_count += n;
    }

    void put(CharT c)
    {
        if (m_room > 0) {
            *m_cursor++ = c;
            --m_room;
        }
        ++m_count;
    }

    void fill(CharT c, uint64_t n)
    {
        // The loop below is bounded by the room and not by n. A width of 2147483647 with 99 units
        // left costs 99 writes, while the count still grows by the full amount.
        uint64_t stored = n < m_room ? n : m_room;
        for (uint64_t i = 0; i < stored; ++i)
            m_cursor[i] = c;
        m_cursor += stored;
        m_room -= uint32_t(stored);
        m_count += n;
    }

    // Units produced so far, including those that did not fit, so it can exceed the buffer size
    // and must be checked before it is used as an index.
    uint64_t count() const { return m_count; }

private:
    CharT* m_cursor;
    uint32_t m_room;
    uint64_t m_count = 0;
};

// Bits of Conversion::flags. The first two record a '*', those up to Grouping come from flag
// characters, and emit adds the last three according to the conversion letter.
enum Flag : uint32_t {
    WidthFromArgs = 1,
    PrecisionFromArgs = 2,
    LeftJustify = 4,
    AlwaysSign = 8,
    BlankSign = 16,
    Alternate = 32,
    ZeroPad = 64,
    Grouping = 128,
    UpperCase = 0x100,
    ExponentStyle = 0x200,
    ShortestStyle = 0x400,
};

enum class Length : uint8_t { None, Char, Short, Long, LongLong };

// One parsed conversion.
struct Conversion {
    // The conversion character itself, or 0 when the format ends in the middle of a conversion.
    uint32_t conversion = 0;
    Length length = Length::None;
    int32_t width = 0;
    // -1 means that no precision was given. That differs from 0, which "%.f" and "%.0f" both
    // produce.
    int32_t precision = -1;
    uint32_t base = 10;
    uint32_t flags = 0;

    bool left() const { return flags & LeftJustify; }
};

// Width and precision digits saturate here; any padding beyond the output limit only
// counts.
constexpr int32_t maxFieldSize = INT32_MAX;

const char lowerDigits[] = "0123456789abcdef";
const char upperDigits[] = "0123456789ABCDEF";

// Takes a 32-bit value so that both character types can use it; a negative char converts to a huge
// number and fails the range test.
bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// Reads the arguments in order; past the end every request gets the conversion's zero.
class ArgumentCursor {
public:
    explicit ArgumentCursor(FormatArgs args) : m_args(args) {}

    // Each call uses up one position, so the order of the calls decides which argument serves as
    // width, precision or value.
    const FormatArg* next() { return m_args.at(m_next++); }

private:
    FormatArgs m_args;
    uint32_t m_next = 0;
};

// The bits of an integer argument, extended to 64 bits by its own signedness, and its
// own width.
struct IntegerBits {
    uint64_t bits = 0;
    uint32_t width = 32;
};

IntegerBits integerBits(const FormatArg* arg)
{
    if (arg == nullptr)
        return {};
    switch (arg->kind()) {
    case FormatArg::Kind::Int32:
        // Going through int64_t extends the sign: -1 becomes 64 one bits, so "%lld" still prints
        // -1. The unsigned kinds below are extended with zeros, so 4294967295 stays positive under
        // the same conversion.
        return {uint64_t(int64_t(arg->int32())), 32};
    case FormatArg::Kind::UInt32:
    case FormatArg::Kind::Char:
        return {arg->uint32(), 32};
    case FormatArg::Kind::Int64:
        return {uint64_t(arg->int64()), 64};
    case FormatArg::Kind::UInt64:
        return {arg->uint64(), 64};
    case FormatArg::Kind::Pointer:
        return {uint64_t(reinterpret_cast<uintptr_t>(arg->pointer())), 64};
    default:
        // Floating-point and text kinds have no integer form here and yield a 32-bit zero.
        return {};
    }
}

// Reads the number behind a '*'. A 32-bit argument is taken as signed whatever its kind, so an
// unsigned 0xFFFFFFFF means -1; a 64-bit one keeps its value until it is clamped.
int32_t intArgument(const FormatArg* arg)
{
    IntegerBits value = integerBits(arg);
    int64_t n = value.width == 32 ? int64_t(int32_t(uint32_t(value.bits))) : int64_t(value.bits);
    if (n > INT32_MAX)
        return INT32_MAX;
    // The lower bound is -INT32_MAX rather than INT32_MIN, so the caller can negate the result
    // without overflow.
    if (n < -INT32_MAX)
        return -INT32_MAX;
    return int32_t(n);
}

// Lets integers serve floating-point conversions. 64-bit integers above 2^53 may be rounded to the
// nearest double.
double doubleArgument(const FormatArg* arg)
{
    if (arg == nullptr)
        return 0.0;
    switch (arg->kind()) {
    case FormatArg::Kind::Double:
        return arg->real();
    case FormatArg::Kind::Int32:
        return arg->int32();
    case FormatArg::Kind::UInt32:
    case FormatArg::Kind::Char:
        return arg->uint32();
    case FormatArg::Kind::Int64:
        return double(arg->int64());
    case FormatArg::Kind::UInt64:
        return double(arg->uint64());
    default:
        return 0.0;
    }
}

// 10 to the power e as the nearest double: infinity above the range, 0 below it.
double powerOf10(int64_t e)
{
    // Powers up to 10^22 are exactly representable as doubles, so the table avoids any error from
    // pow in the common range.
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static const double inverse[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                     1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                     1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
    if (e >= 0 && e <= 22)
        return exact[e];
    if (e < 0 && e >= -22)
        return inverse[-e];
    if (e > 308)
        return HUGE_VAL;
    // The smallest positive double is about 4.9e-324, so powers this low are zero anyway.
    if (e < -330)
        return 0.0;
    return std::pow(10.0, double(e));
}

// value * 10^e without overflowing the intermediate power for large e.
double scaleByPowerOf10(double value, int64_t e)
{
    // Multiplying in two steps keeps each factor finite. For 1e-310 and e = 310, a single 10^310
    // would be infinite, while 1e-310 * 1e300 * 1e10 gives about 1.
    if (e > 300)
        return value * 1e300 * powerOf10(e - 300);
    return value * powerOf10(e);
}

// value / 10^e without underflowing the intermediate power for small e.
double divideByPowerOf10(double value, int64_t e)
{
    // Lifts tiny values before dividing. For 5e-324 and e = -324 the divisor becomes 1e-24 instead
    // of a power that a double can hold only with very few bits.
    if (e < -300)
        return value * 1e300 / powerOf10(e + 300);
    return value / powerOf10(e);
}

// Decimal digits of a non-negative value, most significant first, without leading zeros;
// digits[0] stands for 10^leadPower. No digits means the value is 0.
struct DecimalDigits {
    // Large enough for both producers: an integer below 2^53 has at most 16 digits, and
    // significantDigits stores at most 17.
    char digits[24];
    int length = 0;
    int64_t leadPower = 0;
};

// Digits of a scaled integer (below 2^53) whose last digit stands for 10^-fraction.
void digitsOfScaled(DecimalDigits& out, uint64_t scaled, int64_t fraction)
{
    char reversed[24];
    int n = 0;
    // Division yields the last digit first, hence the reversal below. A scaled value of 0 runs no
    // iteration and leaves the record empty, which stands for zero.
    while (scaled > 0) {
        reversed[n++] = char('0' + scaled % 10);
        scaled /= 10;
    }
    out.length = n;
    for (int i = 0; i < n; ++i)
        out.digits[i] = reversed[n - 1 - i];
    // Uses n, the digit count before trimming. For scaled 1250 and fraction 2 the lead power is 4
    // - 1 - 2 = 1, and the trimmed digits 125 then read as 12.5.
    out.leadPower = int64_t(n) - 1 - fraction;
    // Trimming changes no value, because missing positions print as zeros, and it lets the
    // shortest style find the last digit that matters.
    while (out.length > 0 && out.digits[out.length - 1] == '0')
        --out.length;
}

// Up to 17 significant digits of a positive value, correctly rounded; beyond those the
// value has no precision left, and the missing positions print as zeros.
void significantDigits(DecimalDigits& out, double value, int significant)
{
    if (significant > 17)
        significant = 17;
    if (significant < 1)
        significant = 1;
    char text[40];
    // Scientific form puts one digit before the point, so the precision passed is one less than
    // the number of significant digits.
    std::to_chars_result result = std::to_chars(text, text + sizeof(text), value,
                                                std::chars_format::scientific, significant - 1);
    const char* end = result.ptr;
    const char* p = text;
    out.length = 0;
    // Collects the mantissa digits and steps over the decimal point, stopping at the exponent
    // mark.
    while (p < end && *p != 'e') {
        if (isDigit(uint8_t(*p)))
            out.digits[out.length++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is left in place for
    // it to read. "e+20" gives 20 and "e-07" gives -7.
    if (p < end)
        std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
    out.leadPower = exponent;
    while (out.length > 0 && out.digits[out.length - 1] == '0')
        --out.length;
}

// Runs one format over one argument list. It keeps a reference to the sink, which must therefore
// outlive it, and its argument position only moves forward, so a second run would continue with
// the remaining arguments.
template <typename CharT>
class Engine {
public:
    Engine(FormatSink<CharT>& sink, FormatArgs args) : m_sink(sink), m_args(args) {}

    // Walks the format; returns false when stopped because the output no longer fits
    // within limit (a limit of UINT64_MAX never stops).
    bool run(const CharT* format, uint64_t limit)
    {
        const CharT* p = format;
        while (*p != 0) {
            // Checked between pieces only. One long piece may push the count past the limit, but
            // the sink stores nothing beyond its room, and the check at the end covers the last
            // piece.
            if (m_sink.count() > limit)
                return false;
            if (*p != '%') {
                const CharT* start = p;
                while (*p != 0 && *p != '%')
                    ++p;
                m_sink.append(start, uint64_t(p - start));
                continue;
            }
            p = conversion(p);
        }
        return m_sink.count() <= limit;
    }

private:
    // Parses and emits the conversion at start ('%'); returns the position after it.
    const CharT* conversion(const CharT* start)
    {
        const CharT* p = start + 1;
        Conversion c;
        // Flags may come in any order and may repeat. A leading 0 is consumed here as a flag, so
        // "%05d" means zero padding with width 5.
        for (;; ++p) {
            uint32_t flag = flagOf(*p);
            if (flag == 0)
                break;
            c.flags |= flag;
        }
        if (*p == '*') {
            c.flags |= WidthFromArgs;
            ++p;
        } else {
            p = readNumber(p, c.width);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                c.flags |= PrecisionFromArgs;
                ++p;
            } else {
                // Must be reset from -1 before the digits are read, because readNumber continues
                // from the value it is given. A point without digits leaves 0.
                c.precision = 0;
                p = readNumber(p, c.precision);
            }
        }
        p = readLength(p, c.length);
        c.conversion = uint32_t(*p);
        // The terminator is not stepped over, so run finds it and stops. A format ending in "%5"
        // reaches emit with character 0 and is copied as "%5".
        if (*p != 0)
            ++p;

        // Width comes first, then precision, and emit takes the value last: "%*.*f" with 8, 2 and
        // 3.14159 prints four blanks and 3.14.
        if (c.flags & WidthFromArgs) {
            int32_t width = intArgument(m_args.next());
            if (width < 0) {
                c.flags |= LeftJustify;
                // The most negative width has no positive counterpart: it saturates as
                // digits do.
                width = width == INT32_MIN ? maxFieldSize : -width;
            }
            c.width = width;
        }
        if (c.flags & PrecisionFromArgs) {
            int32_t precision = intArgument(m_args.next());
            // A negative precision argument counts as no precision at all, so the conversion's
            // default applies.
            c.precision = precision < 0 ? -1 : precision;
        }
        emit(c, start, p);
        return p;
    }

    static uint32_t flagOf(CharT ch)
    {
        switch (ch) {
        case ' ':
            return BlankSign;
        case '#':
            return Alternate;
        case '\'':
            return Grouping;
        case '+':
            return AlwaysSign;
        case '-':
            return LeftJustify;
        case '0':
            return ZeroPad;
        default:
            return 0;
        }
    }

    // Continues from the number already in value, which callers set to 0. Clamping after every
    // digit keeps the 64-bit sum far from overflow however many digits follow.
    static const CharT* readNumber(const CharT* p, int32_t& value)
    {
        int64_t n = value;
        while (isDigit(uint32_t(*p))) {
            n = n * 10 + (*p - '0');
            if (n > maxFieldSize)
                n = maxFieldSize;
            ++p;
        }
        value = int32_t(n);
        return p;
    }

    // Looking at p[1] stays within the format, since p[0] is not the terminator at that point.
    // With no modifier, neither the position nor the length changes.
    static const CharT* readLength(const CharT* p, Length& length)
    {
        switch (*p) {
        case 'h':
            if (p[1] == 'h') {
                length = Length::Char;
                return p + 2;
            }
            length = Length::Short;
            return p + 1;
        case 'l':
            if (p[1] == 'l') {
                length = Length::LongLong;
                return p + 2;
            }
            length = Length::Long;
            return p + 1;
        case 'L':
        case 'q':
            length = Length::LongLong;
            return p + 1;
        default:
            return p;
        }
    }

    // Dispatches on the conversion letter. Each value conversion takes one argument, while 'm',
    // '%' and unknown letters take none, which keeps later conversions aligned with their
    // arguments.
    void emit(Conversion& c, const CharT* start, const CharT* end)
    {
        switch (c.conversion) {
        case 'd':
        case 'i':
            integer(c, m_args.next(), true);
            return;
        case 'u':
            integer(c, m_args.next(), false);
            return;
        case 'o':
            c.base = 8;
            integer(c, m_args.next(), false);
            return;
        case 'X':
            c.flags |= UpperCase;
            [[fallthrough]];
        case 'x':
            c.base = 16;
            integer(c, m_args.next(), false);
            return;
        case 'B':
            c.flags |= UpperCase;
            [[fallthrough]];
        case 'b':
            c.base = 2;
            integer(c, m_args.next(), false);
            return;
        case 'p':
            c.base = 16;
            // The address always gets its 0x prefix. The sign flags are cleared because integer
            // applies them to unsigned conversions as well.
            c.flags = (c.flags | Alternate) & ~(AlwaysSign | BlankSign);
            integer(c, m_args.next(), false);
            return;
        case 'c':
            character(c, m_args.next());
            return;
        case 's':
            text(c, m_args.next());
            return;
        case 'E':
            c.flags |= UpperCase;
            [[fallthrough]];
        case 'e':
            c.flags |= ExponentStyle;
            floating(c, doubleArgument(m_args.next()));
            return;
        case 'f':
            floating(c, doubleArgument(m_args.next()));
            return;
        case 'G':
            c.flags |= UpperCase;
            [[fallthrough]];
        case 'g':
            c.flags |= ShortestStyle;
            floating(c, doubleArgument(m_args.next()));
            return;
        case 'm': {
            static const char nil[] = "nil";
            padded(c, nil, 3);
            return;
        }
        case '%':
            m_sink.put('%');
            return;
        default:
            // Unknown (or missing) conversion character: copied as it stands.
            m_sink.append(start, uint64_t(end - start));
            return;
        }
    }

    void blanks(uint64_t n) { m_sink.fill(' ', n); }

    // Narrows the value to the chosen width, splits it into sign and magnitude, then lays out
    // blanks, sign, prefix, zeros and digits in that order.
    void integer(const Conversion& c, const FormatArg* arg, bool isSigned)
    {
        IntegerBits value = integerBits(arg);
        uint32_t width = value.width;
        switch (c.length) {
        case Length::Char:
            width = 8;
            break;
        case Length::Short:
            width = 16;
            break;
        case Length::LongLong:
            width = 64;
            break;
        default:
            break;
        }
        // Shifting a 64-bit value by 64 is undefined, so the full mask is a separate case.
        uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
        uint64_t bits = value.bits & mask;
        // The sign is the top bit of the chosen width, not of the argument. "%hhd" of 200 keeps
        // 0xC8, finds bit 7 set, and negates within 8 bits to 56, printing -56.
        bool negative = isSigned && (bits >> (width - 1)) != 0;
        // Negating in unsigned arithmetic also handles the most negative value, whose magnitude
        // has no signed counterpart.
        uint64_t magnitude = negative ? (~bits + 1) & mask : bits;

        const char* digitSet = (c.flags & UpperCase) ? upperDigits : lowerDigits;
        // 64 characters hold the longest case, a 64-bit value in base 2. The digits are counted,
        // so no terminator is needed.
        char work[64];
        char* const workEnd = work + sizeof(work);
        const char* digits = workEnd;
        // A precision drops the lone 0 digit: "%.0d" of 0 prints nothing.
        if (magnitude != 0 || c.precision < 0)
            digits = writeDigits(workEnd, magnitude, c.base, digitSet);
        uint32_t count = uint32_t(workEnd - digits);

        char sign = 0;
        if (negative)
            sign = '-';
        else if (c.flags & AlwaysSign)
            sign = '+';
        else if (c.flags & BlankSign)
            sign = ' ';

        char prefix[2];
        uint32_t prefixLength = 0;
        // The prefix depends on the flag and the base but not on the value, so "%#x" of 0 prints
        // 0x0.
        if (c.flags & Alternate) {
            if (c.base == 16 || c.base == 2) {
                prefix[0] = '0';
                char letter = c.base == 16 ? 'x' : 'b';
                prefix[1] = (c.flags & UpperCase) ? char(letter - 0x20) : letter;
                prefixLength = 2;
            } else if (c.base == 8) {
                prefix[0] = '0';
                prefixLength = 1;
            }
        }

        uint64_t head = (sign ? 1 : 0) + prefixLength;
        uint64_t zeros = 0;
        // An explicit precision sets the minimum digit count and switches zero padding off:
        // "%08.3d" of 5 gives five blanks and 005. Without one, the zeros go between prefix and
        // digits, so "%#08x" of 255 gives 0x0000ff.
        if (c.precision >= 0) {
            if (uint64_t(c.precision) > count)
                zeros = uint64_t(c.precision) - count;
        } else if ((c.flags & ZeroPad) && !c.left()) {
            if (uint64_t(c.width) > head + count)
                zeros = uint64_t(c.width) - head - count;
        }
        // Summed in 64 bits, because a saturated precision plus the prefix would overflow 32 bits.
        uint64_t total = head + zeros + count;
        uint64_t padding = uint64_t(c.width) > total ? uint64_t(c.width) - total : 0;

        if (!c.left())
            blanks(padding);
        if (sign)
            m_sink.put(CharT(sign));
        for (uint32_t i = 0; i < prefixLength; ++i)
            m_sink.put(CharT(prefix[i]));
        m_sink.fill('0', zeros);
        for (uint32_t i = 0; i < count; ++i)
            m_sink.put(CharT(digits[i]));
        if (c.left())
            blanks(padding);
    }

    // Writes the digits of value backwards ending at end; returns the first digit. A
    // constant divisor per base keeps the divisions cheap.
    static char* writeDigits(char* end, uint64_t value, uint32_t base, const char* digitSet)
    {
        char* p = end;
        // Each loop tests at its end, so a value of 0 still yields one digit. The default case
        // serves base 2.
        switch (base) {
        case 10:
            do {
                *--p = char('0' + value % 10);
                value /= 10;
            } while (value != 0);
            break;
        case 16:
            do {
                *--p = digitSet[value & 15];
                value >>= 4;
            } while (value != 0);
            break;
        case 8:
            do {
                *--p = char('0' + (value & 7));
                value >>= 3;
            } while (value != 0);
            break;
        default:
            do {
                *--p = char('0' + (value & 1));
                value >>= 1;
            } while (value != 0);
            break;
        }
        return p;
    }

    void character(const Conversion& c, const FormatArg* arg)
    {
        // The low 16 bits (wide) or 8 bits (narrow) of an integer argument; a code unit
        // beyond 8 bits becomes '?' in 8-bit text, as in texts.
        uint64_t bits = integerBits(arg).bits;
        CharT ch = CharT(bits);
        if constexpr (sizeof(CharT) == 1) {
            // Only a character argument is replaced; other integers are simply cut. In 8-bit text
            // a character 0x20AC becomes '?', while an integer 0x141 becomes 'A'.
            if (arg != nullptr && arg->kind() == FormatArg::Kind::Char && bits > 0xFF)
                ch = '?';
        }
        uint64_t padding = c.width > 1 ? uint64_t(c.width) - 1 : 0;
        if (!c.left())
            blanks(padding);
        m_sink.put(ch);
        if (c.left())
            blanks(padding);
    }

    void text(const Conversion& c, const FormatArg* arg)
    {
        static const char nilText[] = "(nil)";
        if (arg == nullptr) {
            padded(c, nilText, UINT64_MAX);
            return;
        }
        switch (arg->kind()) {
        case FormatArg::Kind::WideText:
            // A null text pointer leaves the switch and prints the same "(nil)" as an unsuitable
            // argument.
            if (arg->wideText() != nullptr) {
                padded(c, arg->wideText(), UINT64_MAX);
                return;
            }
            break;
        case FormatArg::Kind::NarrowText:
            if (arg->narrowText() != nullptr) {
                padded(c, arg->narrowText(), UINT64_MAX);
                return;
            }
            break;
        case FormatArg::Kind::String:
            // The string's own length is used, so a zero unit inside it does not end the output.
            padded(c, arg->string()->c_str(), arg->string()->length());
            return;
        default:
            break;
        }
        padded(c, nilText, UINT64_MAX);
    }

    // A text conversion: the text (length UINT64_MAX = up to its terminator) cut to a
    // precision above 0, blanks filling the width. Never reads beyond the precision.
    template <typename From>
    void padded(const Conversion& c, const From* text, uint64_t length)
    {
        uint64_t limit = c.precision > 0 ? uint64_t(c.precision) : UINT64_MAX;
        uint64_t n = 0;
        if (length == UINT64_MAX) {
            // The limit is tested before the unit is read, so an array without a terminator can be
            // printed when the precision covers no more than its size.
            while (n < limit && text[n] != 0)
                ++n;
        } else {
            n = length < limit ? length : limit;
        }
        uint64_t padding = uint64_t(c.width) > n ? uint64_t(c.width) - n : 0;
        if (!c.left())
            blanks(padding);
        appendText(text, n);
        if (c.left())
            blanks(padding);
    }

    // Chosen over the template below when the text already has the output's character type, so it
    // is copied as one block.
    void appendText(const CharT* text, uint64_t n) { m_sink.append(text, n); }

    // Text of the other width: bytes widen one to one; code units narrow to themselves
    // below 0x80 and to '?' otherwise.
    template <typename From>
    void appendText(const From* text, uint64_t n)
    {
        for (uint64_t i = 0; i < n; ++i) {
            // Going through the unsigned type prevents sign extension: a signed byte 0xE9 would
            // otherwise widen to 0xFFE9 instead of 0x00E9.
            auto unit = uint32_t(std::make_unsigned_t<From>(text[i]));
            if constexpr (sizeof(CharT) == 1)
                m_sink.put(CharT(unit < 0x80 ? unit : '?'));
            else
                m_sink.put(CharT(unit));
        }
    }

    void floating(const Conversion& c, double value);

    FormatSink<CharT>& m_sink;
    ArgumentCursor m_args;
};

// Handles NaN and infinity as texts, fixes the sign and style, and reduces the value to a
// DecimalDigits record. The layout is then computed from that record alone, so rounding is
// finished before the first character is written.
template <typename CharT>
void Engine<CharT>::floating(const Conversion& c, double value)
{
    bool upper = c.flags & UpperCase;
    if (std::isnan(value)) {
        Conversion textual = c;
        textual.precision = -1;
        padded(textual, upper ? "NAN" : "nan", 3);
        return;
    }
    if (std::isinf(value)) {
        Conversion textual = c;
        // Dropping the precision keeps padded from cutting the word: with "%.2f" an infinity would
        // otherwise print as its first two characters.
        textual.precision = -1;
        if (value < 0)
            padded(textual, upper ? "-INF" : "-inf", 4);
        else
            padded(textual, upper ? "+INF" : "+inf", 4);
        return;
    }

    int64_t precision = c.precision < 0 ? 6 : c.precision;
    char sign = 0;
    // signbit also catches negative zero, which a comparison with 0 would miss, so "%f" of -0.0
    // prints -0.000000.
    if (std::signbit(value)) {
        sign = '-';
        value = -value;
    } else if (c.flags & AlwaysSign) {
        sign = '+';
    } else if (c.flags & BlankSign) {
        sign = ' ';
    }

    const double original = value;
    bool shortest = c.flags & ShortestStyle;
    bool exponentStyle = c.flags & ExponentStyle;
    if (shortest) {
        // With the default precision of 6, 999999 stays in fixed style and 1000000 switches to
        // 1e+06.
        if (value != 0 && (value < 0.0001 || value >= powerOf10(precision)))
            exponentStyle = true;
        if (precision == 0)
            precision = 1;
    }

    int64_t exponent = 0;
    // Zero has no logarithm, so it is left out and prints with exponent +00. Otherwise the value
    // is reduced to one integer digit: 12345 becomes 1.2345 with exponent 4.
    if (exponentStyle && value != 0) {
        exponent = int64_t(std::floor(std::log10(value)));
        value = divideByPowerOf10(value, exponent);
    }
    int64_t integerDigits = value > 1 ? int64_t(std::floor(std::log10(value))) + 1 : 1;
    // In shortest style the precision counts significant digits, so integer digits use part of it:
    // 123.456 at precision 6 leaves three for the fraction.
    int64_t fraction = shortest ? precision - integerDigits : precision;
    if (fraction < 0)
        fraction = 0;

    DecimalDigits digits;
    if (value != 0) {
        // Round half up at the last fraction digit; exact while the scaled value has an
        // exact integer representation.
        double scaled = std::floor(scaleByPowerOf10(value, fraction) + 0.5);
        // Below 2^53 the scaled integer is used directly: "%.2f" of 3.14159 gives 314, and "%.0f"
        // of 2.5 gives 3. Larger or infinite results take the branches below, which start again
        // from the unscaled value.
        if (scaled < 9007199254740992.0) {
            digitsOfScaled(digits, uint64_t(scaled), fraction);
        } else if (exponentStyle) {
            significantDigits(digits, original, int(fraction < 16 ? fraction + 1 : 17));
            // The exponent is taken from the rounded digits, since rounding can carry into a new
            // power of ten. The lead power becomes 0 because the exponent text now carries the
            // scale.
            exponent = digits.leadPower;
            digits.leadPower = 0;
        } else {
            significantDigits(digits, original, 17);
            // The first pass finds the lead power, which tells how many digits reach the last
            // fraction position. For 9100000000.5 with "%.6f" that is 9 + 6 + 1 = 16, so a second
            // pass rounds there; emitPowers would only cut the 17th digit off.
            int64_t wanted = digits.leadPower + fraction + 1;
            if (wanted < 17)
                significantDigits(digits, original, int(wanted));
        }
    }

    // Integer digits run from the lead digit (or 10^0 for values below 1) down to 10^0.
    int64_t highPower = digits.length > 0 && digits.leadPower > 0 ? digits.leadPower : 0;
    uint64_t integerCount = uint64_t(highPower) + 1;
    uint64_t fractionShown = uint64_t(fraction);
    if (shortest) {
        // Shows the fraction only down to the last nonzero digit. For 0.5 the record holds a
        // single 5 at power -1, so one digit is shown; for 100 the last power is 2 and no fraction
        // appears.
        int64_t lastPower = digits.length > 0 ? digits.leadPower - (digits.length - 1) : 0;
        fractionShown = lastPower < 0 ? uint64_t(-lastPower) : 0;
        if (fractionShown > uint64_t(fraction))
            fractionShown = uint64_t(fraction);
    }
    bool point = fractionShown > 0 || (c.flags & Alternate);

    char exponentText[8];
    uint32_t exponentLength = 0;
    if (exponentStyle) {
        exponentText[exponentLength++] = upper ? 'E' : 'e';
        exponentText[exponentLength++] = exponent < 0 ? '-' : '+';
        uint64_t magnitude = uint64_t(exponent < 0 ? -exponent : exponent);
        char reversed[8];
        uint32_t n = 0;
        do {
            reversed[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // The exponent has at least two digits: 5 prints as 05, while 308 keeps its three.
        if (n < 2)
            reversed[n++] = '0';
        while (n > 0)
            exponentText[exponentLength++] = reversed[--n];
    }

    uint64_t total = (sign ? 1 : 0) + integerCount + (point ? 1 : 0) + fractionShown +
                     exponentLength;
    uint64_t padding = uint64_t(c.width) > total ? uint64_t(c.width) - total : 0;
    // Blanks go before the sign but zeros after it: "%08.2f" of -3.14159 has a total of 5 and
    // prints -0003.14.
    if (!c.left() && !(c.flags & ZeroPad))
        blanks(padding);
    if (sign)
        m_sink.put(CharT(sign));
    if (!c.left() && (c.flags & ZeroPad))
        m_sink.fill('0', padding);

    // Emits the digits for the powers hi down to lo; positions the digits do not cover
    // are zeros.
    auto emitPowers = [&](int64_t hi, int64_t lo) {
        // An empty range is normal: without fraction digits the second call runs from -1 to 0.
        if (hi < lo)
            return;
        if (digits.length == 0) {
            m_sink.fill('0', uint64_t(hi - lo + 1));
            return;
        }
        int64_t leadPower = digits.leadPower;
        int64_t lastPower = leadPower - (digits.length - 1);
        int64_t p = hi;
        // Fills the positions above the lead digit. For 0.05 with "%.3f" the record is a 5 at
        // power -2: the integer call emits 0, the fraction call emits a 0 here, then the 5, then a
        // closing 0, giving 0.050.
        if (p > leadPower) {
            int64_t stop = leadPower + 1 > lo ? leadPower + 1 : lo;
            m_sink.fill('0', uint64_t(p - stop + 1));
            p = stop - 1;
        }
        for (; p >= lo && p >= lastPower; --p)
            m_sink.put(CharT(digits.digits[leadPower - p]));
        if (p >= lo)
            m_sink.fill('0', uint64_t(p - lo + 1));
    };
    emitPowers(highPower, 0);
    if (point)
        m_sink.put('.');
    emitPowers(-1, -int64_t(fractionShown));
    for (uint32_t i = 0; i < exponentLength; ++i)
        m_sink.put(CharT(exponentText[i]));
    if (c.left())
        blanks(padding);
}

}

namespace {

// Formats into size units (at least 1) that must hold the output and its terminator;
// otherwise the buffer holds the empty text and the result is -1.
template <typename CharT>
int formatTerminated(CharT* buffer, uint32_t size, const CharT* format, FormatArgs args)
{
    buffer[0] = 0;
    // One unit is kept back for the terminator, and the cap makes any accepted count fit the int
    // result. The same number serves as run's limit, so buffer[count] below stays inside the
    // buffer.
    uint32_t room = size - 1 < uint32_t(INT32_MAX) ? size - 1 : uint32_t(INT32_MAX);
    FormatSink<CharT> sink(buffer, room);
    Engine<CharT> engine(sink, args);
    if (!engine.run(format, room)) {
        buffer[0] = 0;
        return -1;
    }
    uint64_t count = sink.count();
    buffer[count] = 0;
    return int(count);
}

}

int vformatWide(Char* buffer, uint32_t size, int* needed, const Char* format, FormatArgs args)
{
    // A null buffer is treated as size 0, so a call with needed given can still measure the
    // output.
    if (buffer == nullptr)
        size = 0;
    static const Char emptyFormat[1] = {0};
    if (format == nullptr)
        format = emptyFormat;
    if (needed == nullptr)
        return size == 0 ? -1 : formatTerminated(buffer, size, format, args);

    if (size > 0)
        buffer[0] = 0;
    // The sink gets the whole buffer here, with no unit reserved for a terminator, unlike in
    // formatTerminated.
    FormatSink<Char> sink(buffer, size);
    Engine<Char> engine(sink, args);
    // Without a limit the walk continues past a full buffer, which makes the count the true length
    // of the output.
    engine.run(format, UINT64_MAX);
    uint64_t count = sink.count();
    // The size reported is count + 1, which must fit an int; from here on it saturates and the
    // call fails.
    if (count >= uint64_t(INT32_MAX)) {
        *needed = INT32_MAX;
        return -1;
    }
    *needed = int(count + 1);
    // With size 4, "abc" returns 3 and needs 4, "abcd" returns 4 without a terminator and needs 5,
    // and "abcde" returns -1 and needs 6.
    if (count < size) {
        buffer[count] = 0;
        return int(count);
    }
    // Exactly full: no room for the terminator.
    if (count == size)
        return int(count);
    return -1;
}

int vformatNarrow(char* buffer, uint32_t size, const char* format, FormatArgs args)
{
    // Checked before the format, because even the empty text needs one byte for its terminator.
    if (buffer == nullptr || size == 0)
        return -1;
    if (format == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    return formatTerminated(buffer, size, format, args);
}

String hexString(const void* bytes, uint32_t count)
{
    String result;
    // The bound keeps count * 2 below npos and free of overflow. Null, empty or oversized input
    // gives an empty string.
    if (bytes == nullptr || count == 0 || count > (npos - 1) / 2)
        return result;
    const auto* data = static_cast<const uint8_t*>(bytes);
    StringBuffer window(result, count * 2, count * 2);
    Char* out = window.buffer();
    for (uint32_t i = 0; i < count; ++i) {
        // Byte i fills units 2i and 2i + 1, so the loop writes exactly count * 2 units: the bytes
        // 0x0A and 0xFF become 0aff.
        out[2 * i] = Char(lowerDigits[data[i] >> 4]);
        out[2 * i + 1] = Char(lowerDigits[data[i] & 0x0F]);
    }
    window.release();
    return result;
}

}
