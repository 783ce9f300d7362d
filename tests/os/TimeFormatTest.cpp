/*
 * Checks the expansion of strftime-like patterns into UTF-16 text, through os::formatTime and
 * through DateTime::format. The table tests go through the format helper, which widens the
 * pattern, formats into a roomy buffer and hands back UTF-8 for comparison. The tests of cutting
 * and null arguments call os::formatTime directly, because there the buffer size and the raw
 * return value matter.
 */
#include "os/text/DateTime.h"
#include "os/text/FormatTime.h"
#include "os/core/String.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// Widens byte by byte, which is correct for ASCII patterns only.
std::u16string utf16Of(const char* text)
{
    std::u16string result;
    for (const char* p = text; *p; ++p)
        result += static_cast<os::Char>(*p);
    return result;
}

// Going through DateTime also fills in the weekday and the day of the year, which %a, %j, %U and
// %W depend on.
std::tm at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return os::DateTime(year, month, day, hour, minute, second, 0, true).toTm();
}

std::string format(const char* pattern, const std::tm& tm)
{
    os::Char buffer[256];
    const std::u16string p = utf16Of(pattern);
    const uint32_t written = os::formatTime(buffer, 256, p.c_str(), tm);
    // The return value counts UTF-16 units and size() counts bytes; they agree because the
    // expected output is ASCII.
    EXPECT_EQ(written, utf8(buffer).size()) << pattern;
    return utf8(buffer);
}

}

TEST(TimeFormatTest, Conversions)
{
    struct Case {
        const char* pattern;
        std::tm tm;
        const char* expected;
    };
    const std::tm friday = at(2010, 3, 5, 7, 8, 9);
    // %U counts weeks from the year's first Sunday and %W from its first Monday; earlier days are
    // in week 00. An unknown conversion such as %Q and a lone % at the end are copied unchanged.
    const Case cases[] = {
        {"%Y-%m-%dT%H:%M:%S", friday, "2010-03-05T07:08:09"},
        {"%d %B %Y - %H:%M:%S", friday, "05 March 2010 - 07:08:09"},
        {"%a, %d %b %Y %H-%M-%S", friday, "Fri, 05 Mar 2010 07-08-09"},
        {"%A %w", friday, "Friday 5"},
        {"%c", friday, "Fri Mar 05 07:08:09 2010"},
        {"%x", friday, "03/05/2010"},
        {"%X", friday, "07:08:09"},
        {"%I:%M %p", at(2010, 3, 5, 0, 15), "12:15 AM"},
        {"%I:%M %p", at(2010, 3, 5, 11, 59), "11:59 AM"},
        {"%I:%M %p", at(2010, 3, 5, 12, 15), "12:15 PM"},
        {"%I:%M %p", at(2010, 3, 5, 13, 5), "01:05 PM"},
        {"%j", at(2010, 1, 1), "001"},
        {"%j", at(2004, 12, 31), "366"},
        {"%y", at(2009, 6, 1), "09"},
        {"%y", at(2000, 6, 1), "00"},
        {"%Y", at(5, 6, 1), "0005"},
        {"%U", at(2006, 1, 1), "01"}, // the year begins on a Sunday
        {"%W", at(2006, 1, 1), "00"},
        {"%U", at(2007, 1, 1), "00"}, // the year begins on a Monday
        {"%W", at(2007, 1, 1), "01"},
        {"%U %W", at(2010, 12, 31), "52 52"},
        {"100%% %Q", friday, "100% %Q"},
        {"100%", friday, "100%"},
        {"", friday, ""},
        {"plain", friday, "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.pattern, c.tm), c.expected) << c.pattern;
}

// %c and %x are absent from the pattern because they differ here: the C locale gives a two-digit
// year for %x and pads the day in %c with a space.
TEST(TimeFormatTest, AgreesWithTheCLibrary)
{
    // The conversions whose output the C library's "C" locale shares.
    const char* pattern = "%a %A %b %B %d %H %I %j %m %M %p %S %U %w %W %X %y %Y";
    // The step is three days plus 3671 seconds, so the time of day shifts along with the date.
    for (int64_t seconds = 631152000; seconds < 1893456000; seconds += 86400 * 3 + 3671) {
        const std::tm tm = os::DateTime(seconds).toTm();
        char expected[256];
        ASSERT_GT(strftime(expected, sizeof expected, pattern, &tm), 0u);
        ASSERT_EQ(format(pattern, tm), expected) << seconds;
    }
}

TEST(TimeFormatTest, OutputThatDoesNotFitIsCutAndTerminated)
{
    const std::tm tm = at(2010, 3, 5, 7, 8, 9);
    os::Char buffer[16];

    // Exactly size - 1 code units fit.
    EXPECT_EQ(os::formatTime(buffer, 5, u"%Y", tm), 4u);
    EXPECT_EQ(utf8(buffer), "2010");
    // Four units hold three digits and the terminator. The result is 0 although "201" was stored,
    // so 0 means that the text did not fit, not that the buffer is empty.
    EXPECT_EQ(os::formatTime(buffer, 4, u"%Y", tm), 0u);
    EXPECT_EQ(utf8(buffer), "201");
    EXPECT_EQ(os::formatTime(buffer, 10, u"%Y-%m-%dT%H", tm), 0u);
    EXPECT_EQ(utf8(buffer), "2010-03-0");
    EXPECT_EQ(os::formatTime(buffer, 3, u"abc", tm), 0u);
    EXPECT_EQ(utf8(buffer), "ab");
    EXPECT_EQ(os::formatTime(buffer, 1, u"%Y", tm), 0u);
    EXPECT_EQ(buffer[0], 0);

    // Nothing at all is written without room for the terminator.
    buffer[0] = u'x';
    EXPECT_EQ(os::formatTime(buffer, 0, u"%Y", tm), 0u);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(os::formatTime(nullptr, 16, u"%Y", tm), 0u);

    // A null pattern still leaves an empty, terminated string.
    EXPECT_EQ(os::formatTime(buffer, 16, nullptr, tm), 0u);
    EXPECT_EQ(buffer[0], 0);
}

TEST(TimeFormatTest, FieldsOutOfRangeGiveNoNames)
{
    std::tm tm = at(2010, 3, 5);
    // Valid weekdays are 0 to 6 and valid months 0 to 11; values on either side must give empty
    // text and not index past the names.
    tm.tm_wday = 9;
    tm.tm_mon = -1;
    EXPECT_EQ(format("[%a|%A|%b|%B]", tm), "[|||]");
    tm.tm_wday = -3;
    tm.tm_mon = 12;
    EXPECT_EQ(format("[%a|%A|%b|%B]", tm), "[|||]");
}

TEST(TimeFormatTest, DateTimeFormat)
{
    const os::DateTime value(2010, 6, 15, 8, 30, 0, 0, true);
    EXPECT_EQ(utf8(value.format(u"%d %b %Y, %H:%M").c_str()), "15 Jun 2010, 08:30");

    // 30 times "June " is 150 code units; the result keeps the first 127.
    std::u16string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += u"%B ";
    const os::String text = value.format(pattern.c_str());
    EXPECT_EQ(text.length(), 127u);
    std::string expected;
    for (int i = 0; i < 30; ++i)
        expected += "June ";
    // The 127 units are 25 whole copies of "June ", which make 125, and then "Ju". Unlike
    // os::formatTime, which reports 0, this call returns the shortened text.
    EXPECT_EQ(utf8(text.c_str()), expected.substr(0, 127));
}
