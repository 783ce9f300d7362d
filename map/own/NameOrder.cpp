/*
 * Provides two three-way orders for names and wraps each in a shared comparator object. The
 * natural order cuts both names into number and text tokens and compares them pair by pair until
 * one pair differs or a name runs out. The house-number order compares one leading number and then
 * the remaining code units, with no regard to locale. Both take numbers by value, so a result of 0
 * does not mean that the strings are identical.
 */
#include "map/own/NameOrder.h"

#include "os/text/Locale.h"

#include <cstdint>

namespace {

bool isDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }

// One token of the natural order: a number (its value) or a run of other characters.
struct NameToken {
    bool number = false;
    uint64_t value = 0;
    uint32_t start = 0;
    uint32_t length = 0;
};

// Splits a name into alternating tokens: "a10" gives the text "a", then the number 10. Only spaces
// at the start are dropped; later ones belong to the text runs. It keeps a reference, so the
// string must outlive it.
class NameTokenizer {
public:
    explicit NameTokenizer(const os::String& text)
        : m_text(text)
    {
        while (m_at < m_text.length() && *m_text.charAt(m_at) == u' ')
            ++m_at;
    }

    bool next(NameToken& out)
    {
        const uint32_t n = m_text.length();
        if (m_at >= n)
            return false;
        // Callers pass the same token again and again; without the reset a number would build on
        // the previous value.
        out = NameToken{};
        out.start = m_at;
        out.number = isDecimal(*m_text.charAt(m_at));
        while (m_at < n && isDecimal(*m_text.charAt(m_at)) == out.number) {
            // Values past 64 bits saturate rather than wrap.
            if (out.number) {
                const uint64_t digit = uint64_t(*m_text.charAt(m_at) - u'0');
                // The limit is tested before multiplying, so value * 10 + digit cannot wrap.
                // Numbers too large for 64 bits all become UINT64_MAX and compare equal.
                out.value = out.value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : out.value * 10 + digit;
            }
            ++m_at;
        }
        out.length = m_at - out.start;
        return true;
    }

private:
    const os::String& m_text;
    uint32_t m_at = 0;
};

// The number at the start of the text after any spaces; false when there is none.
bool leadingNumber(const os::String& text, uint64_t& value, uint32_t& restAt)
{
    // For " 12b" the value is 12 and restAt 3. On false both outputs are left untouched.
    uint32_t at = 0;
    while (at < text.length() && *text.charAt(at) == u' ')
        ++at;
    if (at >= text.length() || !isDecimal(*text.charAt(at)))
        return false;
    value = 0;
    while (at < text.length() && isDecimal(*text.charAt(at))) {
        const uint64_t digit = uint64_t(*text.charAt(at) - u'0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        ++at;
    }
    restAt = at;
    return true;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

class NaturalNameComparator : public NameComparator {
public:
    int compare(const os::String& a, const os::String& b) const override { return naturalNameCompare(a, b); }
};

class HouseNumberComparator : public NameComparator {
public:
    int compare(const os::String& a, const os::String& b) const override { return houseNumberCompare(a, b); }
};

}

// "a2" against "a10": the texts tie, then 2 < 10 gives -1.
int naturalNameCompare(const os::String& a, const os::String& b)
{
    NameTokenizer left(a);
    NameTokenizer right(b);
    NameToken x;
    NameToken y;
    for (;;) {
        const bool hasX = left.next(x);
        const bool hasY = right.next(y);
        // The name that runs out first sorts first, which puts "10" before "10a".
        if (!hasX || !hasY)
            return hasX == hasY ? 0 : (hasX ? 1 : -1);
        if (x.number != y.number)
            return x.number ? 1 : -1;
        if (x.number) {
            // Leading zeros do not count: "7" and "007" tie here and the next tokens decide.
            if (x.value != y.value)
                return x.value < y.value ? -1 : 1;
            continue;
        }
        // The runs lie inside longer strings and have no terminator of their own, hence the
        // explicit lengths.
        const int c = os::Locale::instance()->compareNoCase(a.c_str() + x.start, int32_t(x.length),
            b.c_str() + y.start, int32_t(y.length));
        if (c != 0)
            return sign(c);
    }
}

int houseNumberCompare(const os::String& a, const os::String& b)
{
    uint64_t x = 0;
    uint64_t y = 0;
    uint32_t restX = 0;
    uint32_t restY = 0;
    const bool hasX = leadingNumber(a, x, restX);
    const bool hasY = leadingNumber(b, y, restY);
    if (!hasX && !hasY)
        return a < b ? -1 : (b < a ? 1 : 0);
    if (hasX != hasY)
        return hasX ? 1 : -1;
    if (x != y)
        return x < y ? -1 : 1;
    // The numbers are equal from here on. "12" and "12a" leave rests of 0 and 1 units; no unit
    // differs, so the shorter rest puts "12" first.
    const uint32_t lengthX = a.length() - restX;
    const uint32_t lengthY = b.length() - restY;
    for (uint32_t i = 0; i < lengthX && i < lengthY; ++i) {
        const char16_t cx = *a.charAt(restX + i);
        const char16_t cy = *b.charAt(restY + i);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return lengthX == lengthY ? 0 : (lengthX < lengthY ? -1 : 1);
}

const NameComparator& naturalNameComparator()
{
    // Built on the first call and shared by all callers; it holds no state.
    static const NaturalNameComparator comparator;
    return comparator;
}

const NameComparator& houseNumberComparator()
{
    static const HouseNumberComparator comparator;
    return comparator;
}
