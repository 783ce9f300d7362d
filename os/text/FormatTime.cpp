/*
 * Expands a percent-style pattern over a std::tm into a buffer of fixed size. formatTime walks the
 * pattern once, copying plain characters and handing the character after each '%' to convert,
 * which renders that one conversion into a scratch array. The scratch text then passes the same
 * bounds check as plain characters, so a single place decides when the output is cut. Names go
 * through the Translator and numbers through formatWide.
 */
#include "os/text/FormatTime.h"

#include "os/text/Format.h"
#include "os/core/String.h"
#include "os/text/Translator.h"

namespace os {

namespace {

// Both day tables start at Sunday because tm_wday counts from Sunday as 0. The English text itself
// is what the Translator receives.
const Char* const abbreviatedDayNames[7] = {
    u"Sun", u"Mon", u"Tue", u"Wed",
    u"Thu", u"Fri", u"Sat",
};

const Char* const dayNames[7] = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday",
    u"Thursday", u"Friday", u"Saturday",
};

const Char* const abbreviatedMonthNames[12] = {
    u"Jan", u"Feb", u"Mar", u"Apr",
    u"May", u"Jun", u"Jul", u"Aug",
    u"Sep", u"Oct", u"Nov", u"Dec",
};

const Char* const monthNames[12] = {
    u"January", u"February", u"March", u"April",
    u"May", u"June", u"July", u"August",
    u"September", u"October", u"November", u"December",
};

// Names longer than this are cut.
constexpr uint32_t maxNameLength = 25;

// Room for any conversion: %c holds two names and 17 other code units.
constexpr uint32_t scratchSize = 2 * maxNameLength + 32;

// The translated name at index, or the empty string for an index outside the table.
String nameAt(const Char* const* table, int index, int count)
{
    // An out-of-range tm_wday or tm_mon reads no table entry and adds no text, so %a with tm_wday
    // 7 comes out empty.
    if (index < 0 || index >= count)
        return String();
    return Translator::instance().translate(table[index]).substr(0, maxNameLength);
}

void copyName(Char* scratch, const Char* const* table, int index, int count)
{
    nameAt(table, index, count).copyTo(scratch, scratchSize);
}

void number(Char* scratch, const Char* format, int64_t value)
{
    // On a negative result the conversion adds nothing, instead of whatever scratch held before.
    if (formatWide(scratch, scratchSize, format, static_cast<long long>(value)) < 0)
        scratch[0] = 0;
}

// Renders the conversion c into scratch as a terminated text; false when c is not one.
bool convert(Char* scratch, Char c, const std::tm& tm)
{
    // Widened before the addition so that a tm_year near the int limit cannot overflow; 124 gives
    // 2024.
    const int64_t year = int64_t(tm.tm_year) + 1900;
    const int64_t yday = tm.tm_yday;
    const int64_t wday = tm.tm_wday;
    switch (c) {
    case u'a':
        copyName(scratch, abbreviatedDayNames, tm.tm_wday, 7);
        return true;
    case u'A':
        copyName(scratch, dayNames, tm.tm_wday, 7);
        return true;
    case u'b':
        copyName(scratch, abbreviatedMonthNames, tm.tm_mon, 12);
        return true;
    case u'B':
        copyName(scratch, monthNames, tm.tm_mon, 12);
        return true;
    case u'c': {
        const String day = nameAt(abbreviatedDayNames, tm.tm_wday, 7);
        const String month = nameAt(abbreviatedMonthNames, tm.tm_mon, 12);
        if (formatWide(scratch, scratchSize, u"%s %s %2.2d %2.2d:%2.2d:%2.2d %4.4d", day, month,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(year)) < 0)
            scratch[0] = 0;
        return true;
    }
    case u'd':
        number(scratch, u"%2.2d", tm.tm_mday);
        return true;
    case u'H':
        number(scratch, u"%2.2d", tm.tm_hour);
        return true;
    case u'I': {
        // Hours 0 and 12 both leave 0, which is shown as 12; 13 becomes 01.
        const int64_t hour = tm.tm_hour % 12;
        number(scratch, u"%2.2d", hour == 0 ? 12 : hour);
        return true;
    }
    case u'j':
        number(scratch, u"%3.3d", yday + 1);
        return true;
    case u'm':
        number(scratch, u"%2.2d", int64_t(tm.tm_mon) + 1);
        return true;
    case u'M':
        number(scratch, u"%2.2d", tm.tm_min);
        return true;
    case u'p':
        String(tm.tm_hour > 11 ? u"PM" : u"AM").copyTo(scratch, scratchSize);
        return true;
    case u'S':
        number(scratch, u"%2.2d", tm.tm_sec);
        return true;
    case u'U':
        // Weeks start on Sunday and the days before the first Sunday are week 00: 1 January on a
        // Monday gives (0 + 7 - 1) / 7 = 0, on a Sunday (0 + 7 - 0) / 7 = 1.
        number(scratch, u"%2.2d", (yday + 7 - wday) / 7);
        return true;
    case u'w':
        number(scratch, u"%1.1d", wday);
        return true;
    case u'W':
        // (wday + 6) % 7 renumbers the days with Monday as 0, so weeks start on Monday: 1 January
        // on a Sunday gives (0 + 7 - 6) / 7 = 0.
        number(scratch, u"%2.2d", (yday + 7 - (wday + 6) % 7) / 7);
        return true;
    case u'x':
        if (formatWide(scratch, scratchSize, u"%2.2d/%2.2d/%2.2d", static_cast<long long>(tm.tm_mon) + 1,
                       tm.tm_mday, static_cast<long long>(year)) < 0)
            scratch[0] = 0;
        return true;
    case u'X':
        if (formatWide(scratch, scratchSize, u"%2.2d:%2.2d:%2.2d", tm.tm_hour, tm.tm_min, tm.tm_sec) < 0)
            scratch[0] = 0;
        return true;
    case u'y':
        number(scratch, u"%2.2d", year % 100);
        return true;
    case u'Y':
        number(scratch, u"%4.4d", year);
        return true;
    case u'%':
        scratch[0] = u'%';
        scratch[1] = 0;
        return true;
    default:
        return false;
    }
}

}

uint32_t formatTime(Char* buffer, uint32_t size, const Char* pattern, const std::tm& tm)
{
    if (!buffer || size == 0)
        return 0;
    // One position is kept for the terminator. With size 4 and %Y for 2024, put stores 202,
    // refuses the 4 and writes the terminator at index 3, and formatTime returns 0.
    const uint32_t limit = size - 1;
    uint32_t written = 0;
    // False when c would land in the last position: the text is then cut there.
    auto put = [&](Char c) {
        if (written >= limit) {
            buffer[limit] = 0;
            return false;
        }
        buffer[written++] = c;
        return true;
    };

    for (const Char* p = pattern; p && *p; ++p) {
        if (*p != u'%') {
            if (!put(*p))
                return 0;
            continue;
        }
        const Char c = p[1];
        // A lone '%' at the end is copied as it is. Leaving the loop here matters: the two
        // increments would otherwise carry p past the terminator.
        if (c == 0) {
            if (!put(u'%'))
                return 0;
            break;
        }
        ++p;
        Char scratch[scratchSize];
        if (!convert(scratch, c, tm)) {
            scratch[0] = u'%';
            scratch[1] = c;
            scratch[2] = 0;
        }
        for (const Char* s = scratch; *s; ++s) {
            if (!put(*s))
                return 0;
        }
    }
    buffer[written] = 0;
    return written;
}

}
