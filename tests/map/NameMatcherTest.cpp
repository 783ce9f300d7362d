#include "support/Text.h"

#include "map/LocalizedText.h"
#include "map/MapTypes.h"
#include "map/common/CharPattern.h"
#include "map/own/NameMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool acceptsAt(const CharPattern& pattern, uint32_t position, char16_t c)
{
    const os::String& accepted = pattern.at(position);
    for (uint32_t i = 0; i < accepted.length(); ++i)
        if (*accepted.charAt(i) == c)
            return true;
    return false;
}

bool separatorChar(char16_t c)
{
    return std::u16string(u" ,:-&.").find(c) != std::u16string::npos;
}

// The first word start at which every pattern position accepts the name's character.
int32_t bruteFind(const CharPattern& pattern, const std::u16string& name)
{
    for (size_t at = 0; at + pattern.length() <= name.size(); ++at) {
        if (at > 0 && !separatorChar(name[at - 1]))
            continue;
        bool ok = true;
        for (uint32_t p = 0; p < pattern.length() && ok; ++p)
            ok = acceptsAt(pattern, p, name[at + p]);
        if (ok)
            return int32_t(at);
    }
    return -1;
}

struct Collected {
    std::u16string next;
    std::vector<std::u16string> words;
    std::u16string seen;
};

Collected collected(const SearchResultInfo& info)
{
    Collected c;
    c.next.assign(info.nextCharacters.begin(), info.nextCharacters.end());
    for (const os::String& word : info.fragments)
        c.words.push_back(::text(word));
    c.seen.assign(info.seenCharacters.begin(), info.seenCharacters.end());
    return c;
}

void addSeen(std::u16string& seen, const std::u16string& text)
{
    for (char16_t c : text)
        if (seen.find(c) == std::u16string::npos)
            seen.push_back(c);
}

const std::vector<std::u16string>& matcherNames()
{
    static const std::vector<std::u16string> names = {u"Abbey Road", u"Abbey Road", u"Old Abbey", u"Cab", u"Abbey Road",
        u"High-Street", u"Main Street", u"Mainz", u"Bahnhofstra\u00DFe", u"St. Abb's", u"Ab", u"", u"Z\u00FCrich"};
    return names;
}

}

TEST(NameMatcherTest, SingleNamesInFindModeEqualAScanOfTheNames)
{
    const char16_t* patterns[] = {u"", u"a", u"ab", u"abbey", u"st", u"road", u"z\u00FC", u"x", u"street"};
    for (const char16_t* typed : patterns) {
        const CharPattern pattern{os::String(typed)};
        SearchResultInfo info;
        std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
        NameMatcher matcher(pattern, info, seen.data(), NameMatcher::singleName, false, 1033, 1031);
        Collected expected;
        std::u16string last;
        for (const std::u16string& name : matcherNames()) {
            NameCandidate candidate;
            candidate.displayName = os::String::concat(u"display ", os::String(name.c_str(), uint32_t(name.size())));
            candidate.matchText = os::String(name.c_str(), uint32_t(name.size()));
            int32_t want = -1;
            if (name != last) {
                want = bruteFind(pattern, name);
                if (want >= 0) {
                    const size_t after = size_t(want) + pattern.length();
                    if (after < name.size())
                        expected.next.push_back(name[after]);
                    expected.words.push_back(name.substr(size_t(want), pattern.length()));
                    addSeen(expected.seen, name);
                    last = name;
                }
            }
            EXPECT_EQ(matcher.match(candidate), want) << utf8(os::String(typed)) << " / " << utf8(candidate.matchText);
        }
        const Collected got = collected(info);
        EXPECT_EQ(got.next, expected.next) << utf8(os::String(typed));
        EXPECT_EQ(got.words, expected.words) << utf8(os::String(typed));
        EXPECT_EQ(got.seen, expected.seen) << utf8(os::String(typed));
    }
}

TEST(NameMatcherTest, SingleNamesInTestModeMatchWholeNamesAndAnswerMinusOne)
{
    const CharPattern pattern{os::String(u"cab")};
    SearchResultInfo info;
    std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
    NameMatcher matcher(pattern, info, seen.data(), NameMatcher::singleName, true, 1033, 1031);
    struct Case {
        const char16_t* display;
        const char16_t* match;
    };
    const Case cases[] = {
        {u"Cab (taxi)", u"Cab"}, // exact: collected under its display name
        {u"Cab (taxi)", u"CAB"}, // same display name as the last one: skipped
        {u"", u"cab"}, // no display name: the matching text is compared and collected
        {u"Cabin", u"Cabin"}, // not the whole name
        {u"Old Cab", u"Old Cab"},
    };
    for (const Case& c : cases) {
        NameCandidate candidate;
        candidate.displayName = os::String(c.display);
        candidate.matchText = os::String(c.match);
        EXPECT_EQ(matcher.match(candidate), -1);
    }
    EXPECT_TRUE(info.nextCharacters.empty());
    EXPECT_TRUE(info.fragments.empty());
    EXPECT_EQ(collected(info).seen, u"Cab (txi)c");

    // Kinds other than 0 and 1 answer -1 and collect nothing.
    NameMatcher other(pattern, info, seen.data(), 2, false, 1033, 1031);
    NameCandidate candidate;
    candidate.matchText = u"Cab";
    EXPECT_EQ(other.match(candidate), -1);
    EXPECT_EQ(collected(info).seen, u"Cab (txi)c");
}

namespace {

// One name per language, each starting with its own letter.
LocalizedText multilingual()
{
    LocalizedText names;
    names.set(3082, u"Spain Street");
    names.set(1031, u"Deutsch Weg");
    names.set(1033, u"English Road");
    names.set(1036, u"France Rue");
    names.set(1040, u"Italia Via");
    return names;
}

}

TEST(NameMatcherTest, MultilingualNamesAreTriedInLanguageOrder)
{
    const LocalizedText names = multilingual();
    struct Case {
        const char* name;
        uint16_t language;
        uint16_t second;
        // First letters of every word of the tried names, in their order.
        const char16_t* order;
    };
    const Case cases[] = {
        // German user, French map: German first, English after it, French, then the first
        // name (Spanish); Italian is left out.
        {"user first", 1031, 1036, u"DWERFRSS"},
        // English user: English in front, then the first name.
        {"english user", 1033, 1036, u"ERFRSS"},
        // A user language no name has: English to the front, French after it.
        {"no user name", 1049, 1036, u"ERFRSS"},
        // Italian user: Italian first, English second.
        {"italian", 1040, 3082, u"IVERSS"},
    };
    for (const Case& c : cases) {
        const CharPattern empty;
        SearchResultInfo info;
        std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
        NameMatcher matcher(empty, info, seen.data(), NameMatcher::multilingualName, false, c.language, c.second);
        NameCandidate candidate;
        candidate.names = &names;
        EXPECT_EQ(matcher.match(candidate), 0) << c.name;
        EXPECT_EQ(collected(info).next, c.order) << c.name;
        // Characters of left-out names are never seen.
        const std::u16string seenChars = collected(info).seen;
        if (c.language != 1040) {
            EXPECT_EQ(seenChars.find(u'V'), std::u16string::npos) << c.name;
        }
    }
}

TEST(NameMatcherTest, MultilingualFindKeepsTheFirstMatchAndCollectsEveryTriedName)
{
    const LocalizedText names = multilingual();
    const CharPattern pattern{os::String(u"r")};
    SearchResultInfo info;
    std::vector<uint8_t> seen(NameMatcher::seenBytes, 0);
    NameMatcher matcher(pattern, info, seen.data(), NameMatcher::multilingualName, false, 1031, 1036);
    NameCandidate candidate;
    candidate.names = &names;
    // Deutsch Weg: none; English Road: 8; France Rue: 7; Spain Street: none.
    EXPECT_EQ(matcher.match(candidate), 8);
    const Collected got = collected(info);
    EXPECT_EQ(got.next, u"ou");
    EXPECT_EQ(got.words, (std::vector<std::u16string>{u"R", u"R"}));
    std::u16string expectedSeen;
    for (const char16_t* text : {u"Deutsch Weg", u"English Road", u"France Rue", u"Spain Street"})
        addSeen(expectedSeen, text);
    EXPECT_EQ(got.seen, expectedSeen);
    // The same names again: multilingual candidates are not skipped as repeats.
    EXPECT_EQ(matcher.match(candidate), 8);

    // Test mode answers -1 and collects nothing, match or not.
    SearchResultInfo quiet;
    std::vector<uint8_t> quietSeen(NameMatcher::seenBytes, 0);
    const CharPattern whole{os::String(u"english road")};
    NameMatcher tester(whole, quiet, quietSeen.data(), NameMatcher::multilingualName, true, 1031, 1036);
    EXPECT_EQ(tester.match(candidate), -1);
    EXPECT_TRUE(quiet.seenCharacters.empty());
    EXPECT_TRUE(quiet.nextCharacters.empty());
    EXPECT_TRUE(quiet.fragments.empty());

    // No names at all.
    LocalizedText nothing;
    candidate.names = &nothing;
    EXPECT_EQ(matcher.match(candidate), -1);
}
