/*
 * Runs os::wildcardMatch over tables of pattern, text and flags and compares its int result, where
 * 0 is a match and 1 a miss. The table tests hand their rows to checkAll, which widens both
 * strings before the call, so non-ASCII rows can be written as plain literals. The flags are bits
 * that add up: 2 keeps wildcards off the backslash, 4 guards a leading period, 8 lets a match end
 * at a separator and 16 folds case. Null pointers bypass the tables and are passed directly.
 */
#include "os/text/TextConversion.h"
#include "os/text/Wildcard.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    uint32_t flags;
    int expected; // 0 match, 1 no match
};

void checkAll(const MatchCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const MatchCase& c = cases[i];
        // EXPECT rather than ASSERT lets the rows after a failure run. All rows fail on this one
        // line, so the message has to name the row.
        EXPECT_EQ(os::wildcardMatch(wide(c.pattern).c_str(), wide(c.text).c_str(), c.flags), c.expected)
            << "pattern '" << c.pattern << "' text '" << c.text << "' flags " << c.flags;
    }
}

}

TEST(WildcardTest, LiteralsQuestionMarksAndStars)
{
    const MatchCase cases[] = {
        {"", "", 0, 0},
        {"", "a", 0, 1},
        {"abc", "abc", 0, 0},
        {"abc", "abd", 0, 1},
        {"abc", "ab", 0, 1},
        {"a?c", "abc", 0, 0},
        {"?", "", 0, 1},
        {"*", "", 0, 0},
        {"**x", "yyx", 0, 0},
        {"a*b*c", "a-b-b-c", 0, 0},
        {"a*b*c", "a-b-b-", 0, 1},
        {"*.img", "europe.img", 0, 0},
        {"*.img", "europe.img.bak", 0, 1},
        // Repeated stars over a long miss must still finish.
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, 1},
    };
    checkAll(cases, std::size(cases));
}

// Folding reaches into sets as well: Д lies outside [а-я], yet matches under 16 and misses under
// 0.
TEST(WildcardTest, CaseFoldingUnderFlag16)
{
    const MatchCase cases[] = {
        {"*.IMG", "europe.img", 16, 0},
        {"*.IMG", "europe.img", 0, 1},
        {"EUROPE.img", "europe.IMG", 16, 0},
        {"ÄRGER", "ärger", 16, 0},
        {"[а-я]", "Д", 16, 0},
        {"[а-я]", "Д", 0, 1},
        {"[Ω]", "ω", 16, 0},
        {"[A-Z]", "q", 16, 0},
        {"[a-z]", "Q", 0, 1},
    };
    checkAll(cases, std::size(cases));
}

// 18 is 16 + 2 and 10 is 8 + 2. With 10 the star stops at the backslash after "maps", and bit 8
// accepts that as the end, so the result is 0.
TEST(WildcardTest, PathModeKeepsWildcardsOffSeparators)
{
    const MatchCase cases[] = {
        {"*", "maps\\x.img", 18, 1},
        {"*", "maps\\x.img", 16, 0},
        {"*", "maps", 18, 0},
        {"*\\*.img", "maps\\x.img", 18, 0},
        {"*\\*.img", "maps\\sub\\x.img", 18, 1},
        {"*\\x", "maps", 2, 1},
        {"a*b", "a\\b", 2, 1},
        {"a*b", "axxb", 2, 0},
        {"a?b", "a\\b", 2, 1},
        {"a?b", "a\\b", 0, 0},
        {"a[\\]b", "a\\b", 2, 1},
        {"a[x\\]b", "a\\b", 0, 0},
        // Flag 8: a match may end at a separator.
        {"maps", "maps\\x.img", 8, 0},
        {"maps", "maps\\x.img", 0, 1},
        {"*", "maps\\x.img", 10, 0},
    };
    checkAll(cases, std::size(cases));
}

// With 6 (4 + 2) a period right after a backslash also counts as leading, so "home\*" misses
// "home\.profile". In "a.b" the period is not leading and the star takes it.
TEST(WildcardTest, LeadingPeriodNeedsALiteralPeriodUnderFlag4)
{
    const MatchCase cases[] = {
        {"*", ".profile", 4, 1},
        {"*", ".profile", 0, 0},
        {".*", ".profile", 4, 0},
        {"?profile", ".profile", 4, 1},
        {"[.]profile", ".profile", 4, 1},
        {"*", "a.b", 4, 0},
        {"home\\*", "home\\.profile", 6, 1},
        {"home\\*", "home\\.profile", 2, 0},
        {"home\\.*", "home\\.profile", 6, 0},
    };
    checkAll(cases, std::size(cases));
}

// A "]" right after "[" or "[!" is a member of the set, and a "-" just before the closing bracket
// is a plain character.
TEST(WildcardTest, BracketSets)
{
    const MatchCase cases[] = {
        {"[b-d]", "b", 0, 0},
        {"[b-d]", "c", 0, 0},
        {"[b-d]", "d", 0, 0},
        {"[b-d]", "a", 0, 1},
        {"[b-d]", "e", 0, 1},
        {"[!b-d]", "a", 0, 0},
        {"[!b-d]", "c", 0, 1},
        {"[^b]", "b", 0, 1},
        {"[^b]", "x", 0, 0},
        {"[]]", "]", 0, 0},
        {"[]a]", "a", 0, 0},
        {"[!]]", "]", 0, 1},
        {"[a-]", "-", 0, 0},
        {"[a-]", "b", 0, 1},
        {"[", "", 0, 1},
        {"x[y]z", "xyz", 0, 0},
        // An unclosed bracket stands for itself.
        {"[abc", "[abc", 0, 0},
        {"[abc", "a", 0, 1},
        {"x[", "x[", 0, 0},
        {"[!", "[!", 0, 0},
    };
    checkAll(cases, std::size(cases));
}

// Either pointer being null gives 1, the same result as an ordinary miss.
TEST(WildcardTest, NullArgumentsDoNotMatch)
{
    EXPECT_EQ(os::wildcardMatch(nullptr, u"a", 0), 1);
    EXPECT_EQ(os::wildcardMatch(u"a", nullptr, 0), 1);
}
