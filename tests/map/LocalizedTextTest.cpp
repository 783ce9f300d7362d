/*
 * Pins down how a table of texts by language picks the text to show, compares names, merges with
 * another table and replaces entries. The tables come from tableOf, which can make lists with
 * repeated languages and empty texts, since those decide most of the edge cases. Languages are
 * Windows language identifiers, such as 1033 for English and 1049 for Russian.
 */
#include "map/LocalizedText.h"
#include "os/text/Locale.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace localizedtexttest {

// Writes to the list behind texts() because set would replace an earlier entry of the same
// language. The cast is valid since t itself is not const.
LocalizedText tableOf(const std::vector<std::pair<uint16_t, std::u16string>>& entries)
{
    LocalizedText t;
    for (const auto& [language, text] : entries) {
        LanguageText e;
        e.language = language;
        e.text = os::String(text.data(), uint32_t(text.size()));
        // Appended as listed, so that a language may come twice.
        const_cast<LanguageTextList&>(t.texts()).push_back(e);
    }
    return t;
}

TEST(LocalizedTextTest, ShowsTheInterfaceLanguageThenEnglishThenTheFirstEntry)
{
    const LocalizedText both = tableOf({{1049, u"Москва"}, {1033, u"Moscow"}});
    // With no English entry, a request for 1033 falls to the first entry and shows its empty text,
    // even though the 1058 entry has one.
    const LocalizedText emptyFirst = tableOf({{1049, u""}, {1058, u"Москва укр"}});
    const LocalizedText allEmpty = tableOf({{1049, u""}, {1033, u""}});
    struct Case {
        const LocalizedText* table;
        uint16_t language;
        std::u16string shown;
    };
    const std::vector<Case> cases = {
        {&both, 1033, u"Moscow"},
        {&both, 1031, u"Moscow"},
        {&both, 1049, u"Москва"},
        {&emptyFirst, 1033, u""},
        {&emptyFirst, 1058, u"Москва укр"},
        {&allEmpty, 1049, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.table->text(c.language)), c.shown) << c.language;
    EXPECT_EQ(text(LocalizedText().text(1033)), u"");
    // The process's interface language.
    os::Locale* locale = os::Locale::instance();
    // The locale is shared by the whole process, so its language is put back for the tests that
    // follow.
    const uint16_t before = locale->languageId();
    locale->setLanguage(1049);
    EXPECT_EQ(text(both.text()), u"Москва");
    locale->setLanguage(before);
}

TEST(LocalizedTextTest, ComparesByTheFirstSharedLanguageWithTexts)
{
    struct Case {
        LocalizedText a;
        LocalizedText b;
        int result;
    };
    // Results: 0 for equal names ignoring case, 1 when a sorts before b, 2 when it sorts after, 3
    // when no language has a text in both. In the fourth case the empty 1033 entry is passed over
    // for the second one, so Gamma meets beta and gives 2.
    const std::vector<Case> cases = {
        {tableOf({{1049, u"Москва"}}), tableOf({{1033, u"Moscow"}}), 3},
        {tableOf({{1033, u"Main Street"}}), tableOf({{1049, u"Главная"}, {1033, u"MAIN street"}}), 0},
        // An empty text never decides.
        {tableOf({{1031, u""}, {1033, u"Alpha"}}), tableOf({{1031, u"Zeta"}, {1033, u"beta"}}), 1},
        {tableOf({{1033, u"Gamma"}}), tableOf({{1033, u""}, {1033, u"beta"}}), 2},
        {tableOf({{1033, u""}}), tableOf({{1033, u""}}), 3},
        {LocalizedText(), tableOf({{1033, u"x"}}), 3},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(LocalizedText::compareNames(cases[i].a, cases[i].b), cases[i].result) << i;
}

TEST(LocalizedTextTest, MergesOnlyATableThatNamesTheSameThing)
{
    LocalizedText english = tableOf({{1033, u"Red Square"}});
    EXPECT_TRUE(english.mergeIfSameName(tableOf({{1049, u"Красная площадь"}, {1033, u"red square"}})));
    ASSERT_EQ(english.texts().size(), 2u);
    EXPECT_EQ(english.texts()[1].language, 1049);
    EXPECT_EQ(text(english.texts()[0].text), u"Red Square");
    LocalizedText alone = tableOf({{1033, u"Red Square"}});
    EXPECT_FALSE(alone.mergeIfSameName(tableOf({{1049, u"Красная площадь"}})));
    EXPECT_EQ(alone.texts().size(), 1u);
    EXPECT_FALSE(LocalizedText().mergeIfSameName(english));
    // A language present with an empty text takes the other's text as a further entry.
    LocalizedText gap = tableOf({{1033, u"Kremlin"}, {1049, u""}});
    // The names match by 1033, which is not added again. The entries for 1049 and 1031 are
    // appended to the two present, giving four, with 1049 listed twice.
    EXPECT_TRUE(gap.mergeIfSameName(tableOf({{1049, u"Кремль"}, {1033, u"KREMLIN"}, {1031, u"Kreml"}})));
    ASSERT_EQ(gap.texts().size(), 4u);
    EXPECT_EQ(text(gap.textOf(1031)), u"Kreml");
}

TEST(LocalizedTextTest, SetReplacesTheFirstEntryOfTheLanguageAndKeepsTheOrder)
{
    LocalizedText t = tableOf({{1049, u"a"}, {1033, u"b"}, {1049, u"c"}});
    // Only index 0 changes, from a to d; the later 1049 entry keeps c. 1031 is new and goes to the
    // end.
    t.set(1049, os::String(u"d"));
    t.set(1031, os::String(u"e"));
    ASSERT_EQ(t.texts().size(), 4u);
    EXPECT_EQ(text(t.texts()[0].text), u"d");
    EXPECT_EQ(text(t.texts()[2].text), u"c");
    EXPECT_EQ(t.texts()[3].language, 1031);
    EXPECT_EQ(text(t.textOf(2052)), u"");
    EXPECT_EQ(t.find(2052), nullptr);
}

}
