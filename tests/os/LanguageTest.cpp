/*
 * Checks the table of languages by reading rows by index, by numeric id and by locale code, and
 * comparing them with literal rows and with rules that tie the fields of a row together. Real rows
 * are numbered from 1; row 0 is empty and stands for no language, and it is what a failed lookup
 * is expected to give. The index loops run up to Language::tableSize, so an added row meets the
 * same rules, while literal places and counts have to be changed along with the table. The tests
 * only read the table, so they can run in any order.
 */
#include "os/text/Language.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using os::Language;

TEST(LanguageTest, RowZeroIsEmpty)
{
    const Language row = Language::row(0);
    EXPECT_EQ(row.id(), 0);
    EXPECT_TRUE(row.localeCode().isEmpty());
    EXPECT_TRUE(row.languageCode().isEmpty());
    EXPECT_TRUE(row.upperCode().isEmpty());
    EXPECT_TRUE(row.nativeName().isEmpty());
    EXPECT_TRUE(row.englishName().isEmpty());
    // An index at or past the end must give the empty row; tableSize is the first such index and
    // 0xFFFFFFFF the last.
    EXPECT_EQ(Language::row(Language::tableSize).id(), 0);
    EXPECT_EQ(Language::row(0xFFFFFFFFu).id(), 0);
}

TEST(LanguageTest, EveryRowIsConsistent)
{
    // Both sets live across the whole loop, so a repeated id or code is reported at the second row
    // that carries it, where insert().second is false.
    std::set<uint16_t> ids;
    std::set<std::u16string> codes;
    for (uint32_t i = 1; i < Language::tableSize; ++i) {
        const Language row = Language::row(i);
        const std::u16string code = text(row.localeCode());
        SCOPED_TRACE(utf8(row.localeCode()));
        EXPECT_NE(row.id(), 0);
        EXPECT_TRUE(ids.insert(row.id()).second) << "duplicate id " << row.id();
        EXPECT_TRUE(codes.insert(code).second) << "duplicate code";
        EXPECT_EQ(text(row.languageCode()), code.substr(0, code.find(u'_')));
        EXPECT_FALSE(row.nativeName().isEmpty());
        EXPECT_FALSE(row.englishName().isEmpty());

        // The upper code is what follows the last underscore, so a script in the middle is
        // skipped: az_Latn_AZ gives AZ. The four codes below do not follow the rule and are set by
        // hand.
        std::u16string upper = code.substr(code.rfind(u'_') + 1);
        if (code == u"en_US")
            upper = u"EN";
        else if (code == u"sr_Cyrl_SP" || code == u"sr_Latn_SP")
            upper = u"RS";
        else if (code == u"en_029")
            upper = u"CV";
        EXPECT_EQ(text(row.upperCode()), upper);

        // Right-to-left marks end exactly the Arabic, Hebrew and Urdu names of these rows.
        const std::u16string native = text(row.nativeName());
        // These rows are named by index, so a row inserted before them shifts the numbers and they
        // must be moved with it.
        const bool rtlRow = (i >= 62 && i <= 76) || i == 121 || i == 167 || i == 168;
        EXPECT_EQ(native.back() == u'\u200F', rtlRow) << "row " << i;
        // The space at the end of these two names is part of the data; trimming the names would
        // fail here.
        EXPECT_EQ(native.back() == u' ', code == u"el_GR" || code == u"ps_AF") << "row " << i;
    }
    // The ids are distinct and not zero, so 181 of them means rows 1 to 181, with row 0 on top.
    EXPECT_EQ(ids.size(), 181u);
}

TEST(LanguageTest, LaterRowsHaveBareEnglishNames)
{
    // The names that may keep their brackets from row 61 on. Earlier rows are free to have them,
    // such as Azeri (Latin) at row 22.
    const std::set<std::u16string> qualified = {u"Azeri (Cyrillic)", u"Swahili (Kiswahili)", u"Uzbek (Cyrillic)",
                                                u"Uzbek (Latin)", u"Tajik (Cyrillic)"};
    for (uint32_t i = 61; i < Language::tableSize; ++i) {
        const std::u16string english = text(Language::row(i).englishName());
        if (qualified.count(english) == 0) {
            EXPECT_EQ(english.find(u'('), std::u16string::npos) << "row " << i;
        }
    }
}

TEST(LanguageTest, RowsKeepTheirPlacesAndNames)
{
    const struct {
        uint32_t index;
        uint16_t id;
        const char16_t* code;
        const char16_t* native;
        const char16_t* english;
    } cases[] = {
        {1, 1033, u"en_US", u"English", u"English"},
        {2, 1049, u"ru_RU", u"Русский", u"Russian"},
        {22, 1068, u"az_Latn_AZ", u"Azərbaycan", u"Azeri (Latin)"},
        {31, 1032, u"el_GR", u"Ελληνικά ", u"Greek"},
        {46, 1044, u"nb_NO", u"Norsk (bokmål)", u"Norsk (bokmal)"},
        {55, 2055, u"de_CH", u"Deutsch (Schweiz)", u"German(Switzerland)"},
        {57, 1047, u"rm_CH", u"Română (Elveţia)", u"Romanian (Switzerland)"},
        {60, 1078, u"af_ZA", u"Afrikaans", u"Afrikaans"},
        {65, 3073, u"ar_EG", u"العربية (مصر)\u200F", u"Arabic"},
        {84, 9225, u"en_029", u"English (Caribbean)", u"English"},
        {85, 3081, u"en_AU", u"English (Australia)", u"English"},
        {96, 11274, u"es_AR", u"Español (Argentina)", u"Spanish"},
        {144, 1046, u"pt_BR", u"Português (Brasil)", u"Portuguese"},
        {175, 2052, u"zh_CN", u"中文(中华人民共和国)", u"Chinese"},
        {181, 1064, u"tg_Cyrl_TJ", u"Тоҷикӣ", u"Tajik (Cyrillic)"},
    };
    for (const auto& c : cases) {
        const Language row = Language::row(c.index);
        EXPECT_EQ(row.id(), c.id) << c.index;
        EXPECT_EQ(text(row.localeCode()), c.code) << c.index;
        EXPECT_EQ(text(row.nativeName()), c.native) << c.index;
        EXPECT_EQ(text(row.englishName()), c.english) << c.index;
    }
}

TEST(LanguageTest, ByIdFallsBackToTheEarliestRowOfTheLanguage)
{
    // The low 10 bits of an id name the language. An unknown variant gives the earliest row with
    // the same low bits: 0x2C07 & 0x3FF is 7, as is that of 1031, so de_DE is found. 0x0400 has
    // low bits of 0 and finds nothing.
    const struct {
        uint32_t id;
        const char16_t* code;
    } cases[] = {
        {1033, u"en_US"},  {3081, u"en_AU"},  {3079, u"de_AT"},  {0x4009, u"en_US"},
        {0x2C07, u"de_DE"}, {0x580A, u"es_ES"}, {0x4401, u"ar_SA"}, {0x0C16, u"pt_PT"},
        {0x7C04, u"zh_CN"}, {0x303B, u"se_FI"}, {0x0400, u""},      {0, u""},
        {0x03FF, u""},      {0x10419, u"ru_RU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(Language::byId(c.id).localeCode()), c.code) << std::hex << c.id;
    EXPECT_EQ(Language::byId(0x0400).id(), 0);
}

TEST(LanguageTest, ByCodeIsExactAndCaseSensitive)
{
    Language row;
    ASSERT_TRUE(Language::byCode(os::String(u"ru_RU"), row));
    EXPECT_EQ(row.id(), 1049);
    EXPECT_EQ(text(row.languageCode()), u"ru");
    EXPECT_EQ(text(row.upperCode()), u"RU");
    EXPECT_EQ(text(row.englishName()), u"Russian");

    // The empty code is among the misses because row 0 has an empty locale code and must not count
    // as a match.
    for (const char16_t* code : {u"ru_ru", u"ru", u"RU_RU", u"ru_RU ", u"ru-RU", u""}) {
        Language miss;
        // Filled with German first, so the checks below show that a failed lookup clears the row
        // instead of leaving the old one in it.
        ASSERT_TRUE(Language::byCode(os::String(u"de_DE"), miss));
        EXPECT_FALSE(Language::byCode(os::String(code), miss));
        EXPECT_EQ(miss.id(), 0);
        EXPECT_TRUE(miss.localeCode().isEmpty());
        EXPECT_TRUE(miss.nativeName().isEmpty());
    }
}

TEST(LanguageTest, UpperCodes)
{
    // The upper code belongs to the row, not the language: 3098, 2074 and 5146 share the low bits
    // 0x01A, yet the last gives BA.
    const struct {
        uint32_t id;
        const char16_t* upper;
    } cases[] = {{1033, u"EN"}, {3079, u"AT"}, {3098, u"RS"}, {2074, u"RS"}, {9225, u"CV"}, {5146, u"BA"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(Language::byId(c.id).upperCode()), c.upper) << c.id;
}

TEST(LanguageTest, RowsHandedOutShareNothingWithTheTable)
{
    Language first = Language::byId(1049);
    const Language second = Language::byId(1049);
    EXPECT_EQ(first.localeCode().referenceCount(), 1u);
    EXPECT_EQ(second.nativeName().referenceCount(), 1u);

    Language copy;
    copy.assign(first);
    EXPECT_EQ(copy.id(), 1049);
    EXPECT_EQ(text(copy.nativeName()), u"Русский");
    // Assigning a row to itself must keep its text, which would be lost if the old strings were
    // released before the new ones were taken.
    copy.assign(copy);
    EXPECT_EQ(text(copy.localeCode()), u"ru_RU");
    // Changing the copy leaves the table alone.
    first = Language();
    EXPECT_EQ(text(Language::byId(1049).localeCode()), u"ru_RU");
}

}
