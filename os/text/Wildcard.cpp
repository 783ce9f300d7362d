/*
 * Compares a text with a wildcard pattern by walking both strings in step. wildcardMatch builds a
 * Matcher for one text and starts match, which consumes literals, '?' and sets in a loop and hands
 * over to matchStar at a '*'. matchStar in turn calls match on the rest of the pattern at
 * successive text positions, so backtracking lives in that mutual recursion. The flags travel as
 * an argument because matchStar changes them for the rest.
 */
#include "os/text/Wildcard.h"

#include "os/text/Locale.h"

namespace os {

namespace {

constexpr Char separatorChar = u'\\';

class Matcher {
public:
    Matcher(const Char* text, uint32_t flags)
        : m_start(text)
        , m_locale(flags & wildcardCaseFold ? Locale::instance() : nullptr)
    {
    }

    bool match(const Char* p, const Char* t, uint32_t flags) const;

private:
    bool pathMode(uint32_t flags) const { return (flags & wildcardPathMode) != 0; }
    Char fold(Char c) const { return m_locale ? m_locale->toLower(c) : c; }
    bool isLeadingPeriod(const Char* t, uint32_t flags) const
    {
        if (!(flags & wildcardLeadingPeriod) || *t != u'.')
            return false;
        // The start test comes first, so t[-1] is never read before the text.
        return t == m_start || (pathMode(flags) && t[-1] == separatorChar);
    }
    bool matchStar(const Char* p, const Char* t, uint32_t flags) const;
    // Matches the set that starts after '[' at p against c (already folded). Returns false
    // for a set without a closing bracket; otherwise sets matched and end (past the ']').
    bool matchSet(const Char* p, Char c, uint32_t flags, bool& matched, const Char*& end) const;

    // Recursive calls pass later positions, so the start is kept to recognise a leading period.
    const Char* m_start;
    const Locale* m_locale;
};

bool Matcher::match(const Char* p, const Char* t, uint32_t flags) const
{
    for (;;) {
        Char pc = *p;
        // With wildcardLeadingDir the pattern "a" also accepts "a\b", since the text then stands
        // at a separator.
        if (pc == 0)
            return *t == 0 || ((flags & wildcardLeadingDir) && *t == separatorChar);
        if (pc == u'*')
            return matchStar(p, t, flags);
        if (pc == u'?' || pc == u'[') {
            if (*t == 0 || (pathMode(flags) && *t == separatorChar) || isLeadingPeriod(t, flags))
                return false;
            if (pc == u'?') {
                ++p;
                ++t;
                continue;
            }
            bool matched = false;
            const Char* end = nullptr;
            bool closed = matchSet(p + 1, fold(*t), flags, matched, end);
            if (closed) {
                if (!matched)
                    return false;
                p = end;
                ++t;
                continue;
            }
            // An unclosed '[' stands for itself.
        }
        if (*t == 0)
            return false;
        if (pc != *t && !(m_locale && fold(pc) == fold(*t)))
            return false;
        ++p;
        ++t;
    }
}

bool Matcher::matchStar(const Char* p, const Char* t, uint32_t flags) const
{
    while (*p == u'*')
        ++p;
    // Even an empty run is refused here: with wildcardLeadingPeriod, "*.txt" does not match
    // ".txt".
    if (isLeadingPeriod(t, flags))
        return false;
    if (*p == 0) {
        if (pathMode(flags) && !(flags & wildcardLeadingDir)) {
            for (; *t; ++t) {
                if (*t == separatorChar)
                    return false;
            }
        }
        return true;
    }
    // The run cannot cross a separator, so the next one is the only position worth trying.
    if (pathMode(flags) && *p == separatorChar) {
        while (*t && *t != separatorChar)
            ++t;
        return *t != 0 && match(p, t, flags);
    }
    uint32_t inner = flags & ~wildcardLeadingPeriod;
    // Tries the shortest run first: for "*bc" on "bbc", the rest "bc" fails at 0 and matches at 1.
    for (;; ++t) {
        if (match(p, t, inner))
            return true;
        if (*t == 0 || (pathMode(flags) && *t == separatorChar))
            return false;
    }
}

bool Matcher::matchSet(const Char* p, Char c, uint32_t flags, bool& matched,
                       const Char*& end) const
{
    end = p;
    bool negate = *p == u'!' || *p == u'^';
    if (negate)
        ++p;
    bool found = false;
    for (bool first = true;; first = false) {
        Char low = *p;
        if (low == 0)
            return false;
        // A ']' in first place is a member, so "[]a]" holds ']' and 'a'.
        if (low == u']' && !first)
            break;
        Char high = low;
        ++p;
        if (*p == u'-' && p[1] != 0 && p[1] != u']') {
            high = p[1];
            p += 2;
        }
        if (pathMode(flags) && (low == separatorChar || high == separatorChar)) {
            // A separator in the set ends the match at once.
            end = nullptr;
            matched = false;
            // Reported as closed but unmatched, so match fails instead of taking the '['
            // literally.
            return true;
        }
        if (fold(low) <= c && c <= fold(high))
            found = true;
    }
    matched = found != negate;
    end = p + 1;
    return true;
}

}

int wildcardMatch(const Char* pattern, const Char* text, uint32_t flags)
{
    if (!pattern || !text)
        return 1;
    Matcher matcher(text, flags);
    return matcher.match(pattern, text, flags) ? 0 : 1;
}

}
