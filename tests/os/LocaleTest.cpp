/*
 * Checks the process-wide Locale: choosing a language, converting between wide strings and the
 * code page that goes with it, comparing and searching without regard to case, classifying
 * characters, and formatting dates and times. The tests work on one shared object, so the fixture
 * sets language 1033 before and after each of them, and a test that needs another language sets it
 * before the call it checks. Larger sets of inputs are tables run through one loop. The last test
 * installs a host with a fixed culture name to show how the system language id is derived from it.
 */
#include "os/text/Locale.h"

#include "os/text/DateTime.h"
#include "os/text/Language.h"
#include "os/sys/HostBridge.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <iterator>
#include <memory>
#include <string>

namespace {

using os::Locale;

// Every test starts and ends with the default language.
class LocaleTest : public testing::Test {
protected:
    void SetUp() override { locale()->setLanguage(1033); }
    void TearDown() override { locale()->setLanguage(1033); }

    // The instance is fetched on each call and not kept, because a test may destroy it, and the
    // next call then has to reach the new one.
    static Locale* locale() { return Locale::instance(); }
};

TEST_F(LocaleTest, StartsAsEnglishWithTheCyrillicCodePage)
{
    // SetUp has already chosen a language, so the instance is destroyed to see the state a new one
    // starts in.
    Locale::destroyInstance();
    EXPECT_EQ(locale()->languageId(), 1033);
    EXPECT_EQ(locale()->ansiCodePage(), 1251u);
    EXPECT_FALSE(locale()->isRightToLeft());
    EXPECT_EQ(locale(), Locale::instance());
}

TEST_F(LocaleTest, LanguageDecidesCodePageAndDirection)
{
    // Only 1055 moves the code page to 1254 here, and only 1025 and 1065 switch the direction. The
    // id is kept as it was given even when no row has it, while the code comes from the row that
    // was found: 0x4009 stays 0x4009 but reads as en_US, and 0x0400 reads as empty.
    const struct {
        uint32_t id;
        uint32_t codePage;
        bool rightToLeft;
        const char16_t* code;
    } cases[] = {
        {1033, 1251, false, u"en_US"}, {1049, 1251, false, u"ru_RU"}, {1055, 1254, false, u"tr_TR"},
        {1058, 1251, false, u"uk_UA"}, {1031, 1251, false, u"de_DE"}, {1025, 1251, true, u"ar_SA"},
        {1065, 1251, true, u"fa_IR"},  {1037, 1251, false, u"he_IL"}, {0x4009, 1251, false, u"en_US"},
        {0x0400, 1251, false, u""},    {0xFFFF, 1251, false, u""},
    };
    for (const auto& c : cases) {
        locale()->setLanguage(c.id);
        EXPECT_EQ(locale()->languageId(), c.id);
        EXPECT_EQ(locale()->ansiCodePage(), c.codePage) << c.id;
        EXPECT_EQ(locale()->isRightToLeft(), c.rightToLeft) << c.id;
        EXPECT_EQ(text(locale()->languageCode()), c.code) << c.id;
        EXPECT_EQ(text(locale()->languageInfo().localeCode()), c.code) << c.id;
    }
}

TEST_F(LocaleTest, ToWideStopsAtTheNulOrTheLength)
{
    locale()->setLanguage(1049);
    // No terminator after the bytes: nothing past the length may be read.
    auto bytes = std::make_unique<char[]>(3);
    // In code page 1251 the byte C0 is U+0410 and FF is U+044F, while ASCII keeps its values. Both
    // high bytes are negative where char is signed, so they also catch a table index that was not
    // made unsigned.
    bytes[0] = '\xC0';
    bytes[1] = 'b';
    bytes[2] = '\xFF';
    os::String out;
    EXPECT_EQ(locale()->toWide(bytes.get(), 3, out), 3u);
    EXPECT_EQ(text(out), u"\u0410b\u044F");
    // The NUL at index 2 ends the text although 5 bytes are allowed, and the result counts the 2
    // characters before it.
    EXPECT_EQ(locale()->toWide("ab\0cd", 5, out), 2u);
    EXPECT_EQ(text(out), u"ab");
    // A length of npos means up to the NUL.
    EXPECT_EQ(locale()->toWide("abc", os::npos, out), 3u);

    // Nothing to convert leaves the string as it was.
    out = os::String(u"keep");
    EXPECT_EQ(locale()->toWide("", 5, out), 0u);
    EXPECT_EQ(locale()->toWide("abc", 0, out), 0u);
    EXPECT_EQ(locale()->toWide(nullptr, 5, out), 0u);
    EXPECT_EQ(text(out), u"keep");
}

TEST_F(LocaleTest, ToMultiByte)
{
    locale()->setLanguage(1049);
    // Two letters and the NUL need 3 bytes. A smaller buffer gets no partial text, only the NUL,
    // and the result is then 1; from 3 bytes on the result is 3, as it counts the NUL too.
    const os::String russian(u"Ёж");
    for (uint32_t size : {1u, 2u, 3u, 4u}) {
        auto buffer = std::make_unique<char[]>(size);
        const uint32_t written = locale()->toMultiByte(russian, buffer.get(), size);
        if (size < 3) {
            EXPECT_EQ(written, 1u) << size;
            EXPECT_EQ(buffer[0], 0) << size;
        } else {
            EXPECT_EQ(written, 3u) << size;
            // A8 and E6 are the two letters in code page 1251.
            EXPECT_EQ(std::string(buffer.get()), "\xA8\xE6") << size;
        }
    }
    // A size of 0 has no room even for the NUL, so nothing may be written.
    char untouched = 'x';
    EXPECT_EQ(locale()->toMultiByte(russian, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');

    char buffer[16];
    EXPECT_EQ(locale()->toMultiByte(os::String(), buffer, sizeof buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
    // Characters the page lacks become '?', a surrogate pair one '?'.
    EXPECT_EQ(locale()->toMultiByte(os::String(u"a\u00E9\xD83D\xDE00\xDC00z"), buffer, sizeof buffer), 6u);
    // The three question marks stand for U+00E9, the pair D83D DE00 and the lone DC00. Five
    // characters and the NUL make the 6 expected above.
    EXPECT_EQ(std::string(buffer), "a???z");
}

TEST_F(LocaleTest, CompareNoCase)
{
    // A length of -1 means up to the NUL, and any other ends that side early: abcX and ABCY are
    // equal over 3 characters. The result is exactly -1, 0 or 1. The last case shows that case is
    // removed before ordering: U+042F is the smaller code unit, but its letter sorts after that of
    // U+0430.
    const struct {
        const char16_t* a;
        int32_t lengthA;
        const char16_t* b;
        int32_t lengthB;
        int result;
    } cases[] = {
        {u"abc", -1, u"ABC", -1, 0},
        {u"ab", -1, u"abc", -1, -1},
        {u"abc", -1, u"ab", -1, 1},
        {u"abd", -1, u"ABC", -1, 1},
        {u"", -1, u"", -1, 0},
        {u"abcX", 3, u"ABCY", 3, 0},
        {u"abcX", 3, u"ABC", -1, 0},
        {u"abc", 2, u"AB", -1, 0},
        {u"abc", 2, u"abc", -1, -1},
        {u"Ёлка", -1, u"ёЛКА", -1, 0},
        // U+0400 sorts between U+0415 and U+0416, in either case.
        {u"\u0415", -1, u"\u0400", -1, -1},
        {u"\u0400", -1, u"\u0416", -1, -1},
        {u"\u0450", -1, u"\u0436", -1, -1},
        {u"\u0435", -1, u"\u0450", -1, -1},
        {u"\u042F", -1, u"\u0430", -1, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(locale()->compareNoCase(c.a, c.lengthA, c.b, c.lengthB), c.result) << "case " << i;
        // Swapping the sides must turn the sign around, which also tries each length on the other
        // side.
        EXPECT_EQ(locale()->compareNoCase(c.b, c.lengthB, c.a, c.lengthA), -c.result) << "case " << i;
    }
    EXPECT_EQ(os::compareNoCase(u"abc", u"ABC"), 0);
    EXPECT_EQ(os::compareNoCase(u"ab", u"abc"), -1);
    // A null pointer compares like an empty string, so it equals one and comes before u"a".
    EXPECT_EQ(os::compareNoCase(nullptr, u""), 0);
    EXPECT_EQ(os::compareNoCase(nullptr, u"a"), -1);
}

TEST_F(LocaleTest, CompareNoCaseReadsNoFurtherThanTheLengths)
{
    // Neither block has a NUL at its end, so a comparison that looked for one would leave the
    // block.
    auto a = std::make_unique<char16_t[]>(3);
    auto b = std::make_unique<char16_t[]>(3);
    std::char_traits<char16_t>::copy(a.get(), u"xyz", 3);
    std::char_traits<char16_t>::copy(b.get(), u"XYZ", 3);
    EXPECT_EQ(locale()->compareNoCase(a.get(), 3, b.get(), 3), 0);
    // Only the first side has a length here; xyz is a prefix of XYZW and so comes first.
    EXPECT_EQ(locale()->compareNoCase(a.get(), 3, u"XYZW", -1), -1);
}

TEST_F(LocaleTest, FindNoCase)
{
    const char16_t* haystack = u"xxaB";
    // The result points into the haystack itself, here at index 2. An empty or null needle is
    // found at the start.
    EXPECT_EQ(locale()->findNoCase(haystack, u"Ab"), haystack + 2);
    EXPECT_EQ(locale()->findNoCase(haystack, u"XX"), haystack);
    EXPECT_EQ(locale()->findNoCase(haystack, u""), haystack);
    EXPECT_EQ(locale()->findNoCase(haystack, nullptr), haystack);
    // The haystack ends after aB, so the match breaks off at the NUL with the c still to come and
    // must not read on.
    EXPECT_EQ(locale()->findNoCase(haystack, u"abc"), nullptr);
    EXPECT_EQ(locale()->findNoCase(haystack, u"xxaBx"), nullptr);
    EXPECT_EQ(locale()->findNoCase(nullptr, u"a"), nullptr);
    const char16_t* empty = u"";
    // Even an empty haystack contains the empty needle, so its own address is returned and not
    // null.
    EXPECT_EQ(locale()->findNoCase(empty, u""), empty);
    EXPECT_EQ(locale()->findNoCase(empty, u"a"), nullptr);
    const char16_t* russian = u"Привет, МИР";
    // Six letters, a comma and a space come first, so the match is at index 8.
    EXPECT_EQ(locale()->findNoCase(russian, u"мир"), russian + 8);
    EXPECT_TRUE(locale()->containsNoCase(russian, u"ПРИВЕТ"));
    EXPECT_FALSE(locale()->containsNoCase(russian, u"мирр"));
    // A null haystack contains nothing, not even the empty needle.
    EXPECT_FALSE(locale()->containsNoCase(nullptr, u""));
}

TEST_F(LocaleTest, CharacterClassesIgnoreTheCLocale)
{
    // The newline is a space but not printable, and the blank is both. The last entry is half of a
    // surrogate pair, which is no character by itself and belongs to no class.
    const struct {
        char16_t c;
        bool alnum, alpha, digit, lower, print, space, upper;
    } cases[] = {
        {u'A', true, true, false, false, true, false, true},
        {u'z', true, true, false, true, true, false, false},
        {u'7', true, false, true, false, true, false, false},
        {u' ', false, false, false, false, true, true, false},
        {u'!', false, false, false, false, true, false, false},
        {u'\n', false, false, false, false, false, true, false},
        {u'\x07', false, false, false, false, false, false, false},
        {u'\u0416', true, true, false, false, true, false, true},
        {u'\u0436', true, true, false, true, true, false, false},
        {u'\u00E9', true, true, false, true, true, false, false},
        {u'\xD800', false, false, false, false, false, false, false},
    };
    // The name is copied into a string because a later setlocale call may overwrite the storage it
    // was returned in, and it is needed at the end to put the locale back.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* cLocale : {"C", "C.UTF-8"}) {
        // On a system without C.UTF-8 this call fails and leaves the C locale in force, so the
        // second round then repeats the first.
        std::setlocale(LC_ALL, cLocale);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << cLocale << " U+" << std::hex << int(c.c));
            EXPECT_EQ(locale()->isAlnum(c.c), c.alnum);
            EXPECT_EQ(locale()->isAlpha(c.c), c.alpha);
            EXPECT_EQ(locale()->isDigit(c.c), c.digit);
            EXPECT_EQ(locale()->isLower(c.c), c.lower);
            EXPECT_EQ(locale()->isPrint(c.c), c.print);
            EXPECT_EQ(locale()->isSpace(c.c), c.space);
            EXPECT_EQ(locale()->isUpper(c.c), c.upper);
        }
        // Both pairs lie outside ASCII, where the C library's own mapping in the C locale would
        // leave them unchanged.
        EXPECT_EQ(locale()->toUpper(u'\u0436'), u'\u0416');
        EXPECT_EQ(locale()->toLower(u'\u00C9'), u'\u00E9');
    }
    std::setlocale(LC_ALL, previous.c_str());
}

// Only the six fields passed in are set. The weekday keeps what the constructor gave it, so a
// formatter that trusted that field would print the wrong day.
os::DateTime moment(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    os::DateTime value;
    value.year = year;
    value.month = month;
    value.day = day;
    value.hour = hour;
    value.minute = minute;
    value.second = second;
    return value;
}

TEST_F(LocaleTest, FormatTime)
{
    const os::DateTime afternoon = moment(2024, 3, 5, 14, 7, 9);
    const os::DateTime midnight = moment(2024, 3, 5, 0, 5, 0);
    // Hour 14 is 14 - 12 = 2 PM on a 12-hour clock, and hour 0 is written as 12 AM. With both
    // shortening flags set the stronger one wins and the hour stands alone. The leading zero
    // depends on the language: midnight is 0:05:00 in 1049 but 00:05:00 in 1031.
    const struct {
        uint32_t language;
        // Refers to one of the two values above, which outlive the table.
        const os::DateTime& value;
        uint32_t flags;
        const char16_t* text;
    } cases[] = {
        {1033, afternoon, 0, u"2:07:09 PM"},
        {1033, afternoon, Locale::timeNoSeconds, u"2:07 PM"},
        {1033, afternoon, Locale::timeNoMinutesOrSeconds, u"2 PM"},
        {1033, afternoon, Locale::timeNoSeconds | Locale::timeNoMinutesOrSeconds, u"2 PM"},
        {1033, afternoon, Locale::timeForce24Hour, u"14:07:09"},
        {1033, afternoon, Locale::timeForce24Hour | Locale::timeNoSeconds, u"14:07"},
        {1033, midnight, 0, u"12:05:00 AM"},
        {1033, midnight, Locale::timeForce24Hour, u"0:05:00"},
        {1049, afternoon, 0, u"14:07:09"},
        {1049, midnight, Locale::timeNoSeconds, u"0:05"},
        {1031, midnight, 0, u"00:05:00"},
        {2057, afternoon, 0, u"14:07:09"},
        {1041, midnight, 0, u"00:05:00"},
    };
    for (const auto& c : cases) {
        locale()->setLanguage(c.language);
        // The old text makes a formatter fail that appends to the string or leaves it alone.
        os::String out(u"old");
        locale()->formatTime(c.value, out, c.flags);
        EXPECT_EQ(text(out), c.text) << c.language << " flags " << c.flags;
    }
}

TEST_F(LocaleTest, FormatDate)
{
    // The weekday comes from the date, not from the value's own field.
    const os::DateTime tuesday = moment(2024, 3, 5, 14, 7, 9);
    // No flag gives the same text as dateShort. Variants of one language have formats of their
    // own: 1033 puts the month first, 2057 the day. Russian uses two forms of the month name, one
    // after a day number and another in the month and year form.
    const struct {
        uint32_t language;
        uint32_t flags;
        const char16_t* text;
    } cases[] = {
        {1033, 0, u"3/5/2024"},
        {1033, Locale::dateShort, u"3/5/2024"},
        {1033, Locale::dateLong, u"Tuesday, March 5, 2024"},
        {1033, Locale::dateYearMonth, u"March 2024"},
        {2057, Locale::dateShort, u"05/03/2024"},
        {3081, Locale::dateLong, u"05 March 2024"},
        {1049, Locale::dateShort, u"05.03.2024"},
        {1049, Locale::dateLong, u"5 марта 2024 г."},
        {1049, Locale::dateYearMonth, u"март 2024"},
        {1031, Locale::dateLong, u"Dienstag, 5. März 2024"},
        {3079, Locale::dateShort, u"05.03.2024"},
        {1034, Locale::dateLong, u"martes, 5 de marzo de 2024"},
        {1046, Locale::dateShort, u"05/03/2024"},
        {2070, Locale::dateShort, u"05-03-2024"},
        {1055, Locale::dateLong, u"05 Mart 2024 Salı"},
        {1045, Locale::dateLong, u"5 marca 2024"},
        {1029, Locale::dateShort, u"5.3.2024"},
        {1058, Locale::dateLong, u"5 березня 2024 р."},
        // No formats of its own: the invariant ones.
        {1041, Locale::dateShort, u"03/05/2024"},
        {1041, Locale::dateLong, u"Tuesday, 05 March 2024"},
        // Conflicting flags fail.
        {1033, Locale::dateLong | Locale::dateShort, u""},
        {1033, Locale::dateShort | Locale::dateYearMonth, u""},
    };
    for (const auto& c : cases) {
        locale()->setLanguage(c.language);
        // For the conflicting flags the old text must be gone as well, since a failed call leaves
        // the string empty.
        os::String out(u"old");
        locale()->formatDate(tuesday, out, c.flags);
        EXPECT_EQ(text(out), c.text) << c.language << " flags " << c.flags;
    }
}

TEST_F(LocaleTest, FormattingRejectsValuesOutOfRange)
{
    // Each value breaks one limit of the date: 29 February in a common year, month 13, month 0, 31
    // April, year 0 and day 0.
    const os::DateTime bad[] = {
        moment(2023, 2, 29, 0, 0, 0), moment(2024, 13, 1, 0, 0, 0), moment(2024, 0, 1, 0, 0, 0),
        moment(2024, 4, 31, 0, 0, 0), moment(0, 1, 1, 0, 0, 0),     moment(2024, 1, 0, 0, 0, 0),
    };
    for (const auto& value : bad) {
        os::String out(u"old");
        locale()->formatDate(value, out, Locale::dateLong);
        EXPECT_TRUE(out.isEmpty()) << value.year << "-" << value.month << "-" << value.day;
    }
    // The date is valid in all four; the hour, minute or second lies one step outside its range.
    const os::DateTime badTimes[] = {moment(2024, 1, 1, 24, 0, 0), moment(2024, 1, 1, -1, 0, 0),
                                     moment(2024, 1, 1, 0, 60, 0), moment(2024, 1, 1, 0, 0, 60)};
    for (const auto& value : badTimes) {
        os::String out(u"old");
        locale()->formatTime(value, out, 0);
        EXPECT_TRUE(out.isEmpty()) << value.hour << ":" << value.minute << ":" << value.second;
    }
    os::String out;
    // 2024 is a leap year, so the day that failed for 2023 is accepted here.
    locale()->formatDate(moment(2024, 2, 29, 0, 0, 0), out, Locale::dateShort);
    EXPECT_EQ(text(out), u"2/29/2024");
}

TEST_F(LocaleTest, StaticFormattersUseTheProcessWideLocale)
{
    locale()->setLanguage(1049);
    os::String out;
    // No Locale is passed, so the language set on the shared instance above decides the format.
    Locale::formatDateString(moment(2010, 12, 31, 23, 59, 58), out, Locale::dateShort);
    EXPECT_EQ(text(out), u"31.12.2010");
    Locale::formatTimeString(moment(2010, 12, 31, 23, 59, 58), out, 0);
    EXPECT_EQ(text(out), u"23:59:58");
}

// A host that reports a fixed culture name.
class FixedCultureHost : public os::HostBridge {
public:
    // Only the pointer is kept, so the name has to outlive the host. The literals used below do.
    explicit FixedCultureHost(const char16_t* name) : m_name(name) {}
    os::String cultureName() override { return os::String(m_name); }

private:
    const char16_t* m_name;
};

TEST_F(LocaleTest, SystemLanguageIdComesFromTheHostCulture)
{
    // Hyphens count as underscores, so az-Latn-AZ finds az_Latn_AZ. Beyond that the match is
    // exact: ru lacks the country, ru_ru has the wrong case, and a name that is not found gives
    // 1033.
    const struct {
        const char16_t* culture;
        uint32_t id;
    } cases[] = {
        {u"ru_RU", 1049}, {u"ru-RU", 1049}, {u"az-Latn-AZ", 1068}, {u"en_029", 9225},
        {u"xx_YY", 1033}, {u"ru", 1033},    {u"ru_ru", 1033},      {u"", 1033},
    };
    for (const auto& c : cases) {
        FixedCultureHost host(c.culture);
        os::HostBridge::install(&host);
        EXPECT_EQ(os::systemLanguageId(), c.id);
        // The host lives on the stack for one round, so it is taken out before it goes out of
        // scope. The check above is an EXPECT for that reason: an ASSERT would return from the
        // test with the host still installed.
        os::HostBridge::install(nullptr);
    }
    EXPECT_EQ(os::systemLanguageId(), 1033u);
}

}
