/*
 * Matches text against a pattern in which a position accepts a set of characters, held as a
 * string. addTo builds such a set, accepts tests one character against it, and matchesPrefix and
 * find step through positions and text side by side. toText and parse turn the pattern into
 * blank-separated numbers and back, with PatternNumbers splitting the text.
 */
#include "map/common/CharPattern.h"

#include "os/core/Utility.h"
#include "os/text/Locale.h"

namespace {

bool isPatternSeparator(char16_t c)
{
    return c == u' ' || c == u',' || c == u';';
}

// Signed decimal numbers split at blanks, commas and semicolons; text that is no number
// reads as 0.
class PatternNumbers {
public:
    // The reader keeps a reference, so the text must outlive it.
    explicit PatternNumbers(const os::String& text) : m_text(text) {}

    bool next(int32_t& value)
    {
        const uint32_t n = m_text.length();
        const char16_t* s = m_text.c_str();
        while (m_at < n && isPatternSeparator(s[m_at]))
            ++m_at;
        if (m_at >= n)
            return false;
        uint32_t end = m_at;
        while (end < n && !isPatternSeparator(s[end]))
            ++end;
        uint32_t i = m_at;
        while (i < end && (s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r'))
            ++i;
        bool negative = false;
        if (i < end && (s[i] == u'-' || s[i] == u'+'))
            negative = s[i++] == u'-';
        int64_t v = 0;
        // Digits are taken until the value reaches 2^31, which keeps the 64-bit sum from
        // overflowing: 99999999999 stops at 9999999999 and is then cut to 2147483647. What is left
        // of the token is passed over, since the next read starts at its end.
        while (i < end && s[i] >= u'0' && s[i] <= u'9' && v < 0x80000000ll)
            v = v * 10 + (s[i++] - u'0');
        if (v > 0x7FFFFFFFll)
            v = 0x7FFFFFFFll;
        value = int32_t(negative ? -v : v);
        m_at = end;
        return true;
    }

private:
    const os::String& m_text;
    uint32_t m_at = 0;
};

}

// The case flag has to be set before assign runs, because addTo reads it while the positions are
// built.
CharPattern::CharPattern(const os::String& text, bool caseSensitive)
    : m_caseSensitive(caseSensitive ? 1 : 0)
{
    assign(text);
}

CharPattern& CharPattern::operator=(const CharPattern& other)
{
    if (this != &other) {
        m_positions = other.m_positions;
        m_caseSensitive = other.m_caseSensitive;
    }
    return *this;
}

// With a locale at hand 'a' becomes "aA", while a digit stays alone; without a locale just the
// character itself is added.
void CharPattern::addTo(os::String& position, char16_t c) const
{
    position.append(c);
    if (m_caseSensitive)
        return;
    const os::Locale* locale = os::Locale::instance();
    if (!locale || !locale->isAlpha(c))
        return;
    const char16_t other = locale->isLower(c) ? locale->toUpper(c) : locale->toLower(c);
    if (other != c)
        position.append(other);
}

// Replaces the positions but keeps the case flag, which addCharacter then applies.
void CharPattern::assign(const os::String& text)
{
    m_positions.resize(0);
    for (uint32_t i = 0; i < text.length(); ++i)
        addCharacter(text.c_str()[i]);
}

void CharPattern::addCharacter(char16_t c)
{
    os::String position;
    addTo(position, c);
    m_positions.push_back(position);
}

// An empty text still adds a position, one that accepts nothing, so the pattern can no longer
// match a text that reaches it.
void CharPattern::addAlternatives(const os::String& text)
{
    os::String position;
    for (uint32_t i = 0; i < text.length(); ++i)
        addTo(position, text.c_str()[i]);
    m_positions.push_back(position);
}

// An index past the end answers a shared static empty string, so the returned reference does not
// dangle.
const os::String& CharPattern::at(uint32_t i) const
{
    static const os::String none;
    return i < m_positions.size() ? m_positions[i] : none;
}

os::String CharPattern::firstLetters() const
{
    os::String out;
    for (const os::String& p : m_positions)
        out.append(p.isEmpty() ? u' ' : p.c_str()[0]);
    return out;
}

// The position is not checked here; callers keep it below the pattern's length.
bool CharPattern::accepts(uint32_t position, char16_t c) const
{
    const os::String& p = m_positions[position];
    for (uint32_t i = 0; i < p.length(); ++i)
        if (p.c_str()[i] == c)
            return true;
    return false;
}

bool CharPattern::matchesPrefix(const os::String& text, int32_t n) const
{
    uint32_t count = 0;
    if (n == -1) {
        if (text.length() != m_positions.size())
            return false;
        count = text.length();
    } else {
        if (n < 0 || text.length() < uint32_t(n) || m_positions.size() < uint32_t(n))
            return false;
        count = uint32_t(n);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!accepts(i, text.c_str()[i]))
            return false;
    return true;
}

bool CharPattern::find(const os::String& text, uint32_t& offset, bool wordStart) const
{
    const uint32_t n = m_positions.size();
    if (text.length() < n)
        return false;
    const char16_t* s = text.c_str();
    // An empty pattern matches at offset 0, even in an empty text. The offset is written on a
    // match and otherwise left alone.
    for (uint32_t at = 0; at + n <= text.length(); ++at) {
        if (wordStart && at > 0 && !os::isWordSeparator(s[at - 1]))
            continue;
        uint32_t i = 0;
        while (i < n && accepts(i, s[at + i]))
            ++i;
        if (i == n) {
            offset = at;
            return true;
        }
    }
    return false;
}

// List order decides, not the lowest offset: the first entry with a match gives both key and
// offset.
bool CharPattern::findInList(const os::Vector<Entry>& list, uint16_t& key, uint32_t& offset, bool wordStart) const
{
    for (const Entry& e : list) {
        if (find(e.text, offset, wordStart)) {
            key = e.key;
            return true;
        }
    }
    return false;
}

// Positions are compared as whole texts, and the two case flags play no part.
bool CharPattern::isPrefixOf(const CharPattern& other) const
{
    if (m_positions.empty())
        return true;
    if (m_positions.size() > other.m_positions.size())
        return false;
    for (uint32_t i = 0; i < m_positions.size(); ++i)
        if (m_positions[i] != other.m_positions[i])
            return false;
    return true;
}

// A case-insensitive "a" that also took its capital is written as "0 1 2 97 65 ": flag, one
// position, two codes.
void CharPattern::toText(os::String& out) const
{
    out = os::String();
    auto number = [&out](uint32_t v) {
        out.append(os::String::format(u"%u", v));
        out.append(u' ');
    };
    number(m_caseSensitive ? 1 : 0);
    number(m_positions.size());
    for (const os::String& p : m_positions) {
        number(p.length());
        for (uint32_t i = 0; i < p.length(); ++i)
            number(p.c_str()[i]);
    }
}

bool CharPattern::parse(const os::String& text)
{
    PatternNumbers numbers(text);
    int32_t flag = 0;
    int32_t count = 0;
    if (!numbers.next(flag) || !numbers.next(count))
        return false;
    // Positions collect in a local list that is taken over after the last number is read, so a
    // failure leaves the pattern as it was.
    os::Vector<os::String> positions;
    for (int32_t p = 0; p < count; ++p) {
        int32_t k = 0;
        if (!numbers.next(k))
            return false;
        // A count of 0 ends the list early; the positions read before it are kept and the parse
        // succeeds.
        if (k == 0)
            break;
        if (k < 0 || uint32_t(k) > maxCodesPerPosition)
            return false;
        os::String position;
        for (int32_t i = 0; i < k; ++i) {
            int32_t code = 0;
            if (!numbers.next(code))
                return false;
            position.append(char16_t(code));
        }
        positions.push_back(position);
    }
    m_positions = positions;
    m_caseSensitive = flag != 0 ? 1 : 0;
    return true;
}
