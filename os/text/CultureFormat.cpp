/*
 * Turns the fields of a DateTime into localized text by interpreting small format pictures. A
 * language id first selects a row of constant data, by exact id and then by primary language. The
 * formatting methods check the fields they need, split the chosen picture into items in a Picture,
 * edit those items for the time flags and pass them to render. Render walks the items in order and
 * collects characters in an Output, which yields the whole text or an empty string. The validity
 * checks must come first, because render indexes the name tables by month and weekday without
 * testing.
 */
#include "os/text/CultureFormat.h"

#include "os/text/DateTime.h"
#include "os/text/Locale.h"

namespace os {

namespace {

// The pictures follow the usual conventions of each language: en-US "h:mm:ss tt",
// "M/d/yyyy", "dddd, MMMM d, yyyy"; other English "HH:mm:ss", "dd/MM/yyyy"; Russian
// "H:mm:ss", "dd.MM.yyyy", "d MMMM yyyy 'г.'" and so on. Rows with a full id come before
// the row of their primary language.
constexpr CultureFormat formats[] = {
    {1033, u"h:mm:ss tt", u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"MMMM yyyy", u"AM", u"PM",
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
      u"September", u"October", u"November", u"December"},
     {},
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}},
    {0x09, u"HH:mm:ss", u"dd/MM/yyyy", u"dd MMMM yyyy", u"MMMM yyyy", u"AM", u"PM",
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
      u"September", u"October", u"November", u"December"},
     {},
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}},
    {0x19, u"H:mm:ss", u"dd.MM.yyyy", u"d MMMM yyyy 'г.'", u"MMMM yyyy", u"", u"",
     {u"январь", u"февраль", u"март", u"апрель", u"май", u"июнь", u"июль", u"август",
      u"сентябрь", u"октябрь", u"ноябрь", u"декабрь"},
     {u"января", u"февраля", u"марта", u"апреля", u"мая", u"июня", u"июля", u"августа",
      u"сентября", u"октября", u"ноября", u"декабря"},
     {u"воскресенье", u"понедельник", u"вторник", u"среда", u"четверг", u"пятница", u"суббота"}},
    {0x22, u"H:mm:ss", u"dd.MM.yyyy", u"d MMMM yyyy' р.'", u"MMMM yyyy", u"", u"",
     {u"січень", u"лютий", u"березень", u"квітень", u"травень", u"червень", u"липень",
      u"серпень", u"вересень", u"жовтень", u"листопад", u"грудень"},
     {u"січня", u"лютого", u"березня", u"квітня", u"травня", u"червня", u"липня", u"серпня",
      u"вересня", u"жовтня", u"листопада", u"грудня"},
     {u"неділя", u"понеділок", u"вівторок", u"середа", u"четвер", u"п'ятниця", u"субота"}},
    {0x07, u"HH:mm:ss", u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"MMMM yyyy", u"", u"",
     {u"Januar", u"Februar", u"März", u"April", u"Mai", u"Juni", u"Juli", u"August",
      u"September", u"Oktober", u"November", u"Dezember"},
     {},
     {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"}},
    {0x0C, u"HH:mm:ss", u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"MMMM yyyy", u"", u"",
     {u"janvier", u"février", u"mars", u"avril", u"mai", u"juin", u"juillet", u"août",
      u"septembre", u"octobre", u"novembre", u"décembre"},
     {},
     {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"}},
    {0x0A, u"H:mm:ss", u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"MMMM' de 'yyyy", u"", u"",
     {u"enero", u"febrero", u"marzo", u"abril", u"mayo", u"junio", u"julio", u"agosto",
      u"septiembre", u"octubre", u"noviembre", u"diciembre"},
     {},
     {u"domingo", u"lunes", u"martes", u"miércoles", u"jueves", u"viernes", u"sábado"}},
    {1046, u"HH:mm:ss", u"dd/MM/yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"MMMM' de 'yyyy", u"", u"",
     {u"janeiro", u"fevereiro", u"março", u"abril", u"maio", u"junho", u"julho", u"agosto",
      u"setembro", u"outubro", u"novembro", u"dezembro"},
     {},
     {u"domingo", u"segunda-feira", u"terça-feira", u"quarta-feira", u"quinta-feira",
      u"sexta-feira", u"sábado"}},
    {0x16, u"HH:mm:ss", u"dd-MM-yyyy", u"dddd, d' de 'MMMM' de 'yyyy", u"MMMM' de 'yyyy", u"", u"",
     {u"janeiro", u"fevereiro", u"março", u"abril", u"maio", u"junho", u"julho", u"agosto",
      u"setembro", u"outubro", u"novembro", u"dezembro"},
     {},
     {u"domingo", u"segunda-feira", u"terça-feira", u"quarta-feira", u"quinta-feira",
      u"sexta-feira", u"sábado"}},
    {0x10, u"HH:mm:ss", u"dd/MM/yyyy", u"dddd d MMMM yyyy", u"MMMM yyyy", u"", u"",
     {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto",
      u"settembre", u"ottobre", u"novembre", u"dicembre"},
     {},
     {u"domenica", u"lunedì", u"martedì", u"mercoledì", u"giovedì", u"venerdì", u"sabato"}},
    {0x13, u"HH:mm:ss", u"d-M-yyyy", u"dddd d MMMM yyyy", u"MMMM yyyy", u"", u"",
     {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus",
      u"september", u"oktober", u"november", u"december"},
     {},
     {u"zondag", u"maandag", u"dinsdag", u"woensdag", u"donderdag", u"vrijdag", u"zaterdag"}},
    {0x1F, u"HH:mm:ss", u"dd.MM.yyyy", u"dd MMMM yyyy dddd", u"MMMM yyyy", u"", u"",
     {u"Ocak", u"Şubat", u"Mart", u"Nisan", u"Mayıs", u"Haziran", u"Temmuz", u"Ağustos",
      u"Eylül", u"Ekim", u"Kasım", u"Aralık"},
     {},
     {u"Pazar", u"Pazartesi", u"Salı", u"Çarşamba", u"Perşembe", u"Cuma", u"Cumartesi"}},
    {0x15, u"HH:mm:ss", u"yyyy-MM-dd", u"d MMMM yyyy", u"MMMM yyyy", u"", u"",
     {u"styczeń", u"luty", u"marzec", u"kwiecień", u"maj", u"czerwiec", u"lipiec", u"sierpień",
      u"wrzesień", u"październik", u"listopad", u"grudzień"},
     {u"stycznia", u"lutego", u"marca", u"kwietnia", u"maja", u"czerwca", u"lipca", u"sierpnia",
      u"września", u"października", u"listopada", u"grudnia"},
     {u"niedziela", u"poniedziałek", u"wtorek", u"środa", u"czwartek", u"piątek", u"sobota"}},
    {0x05, u"H:mm:ss", u"d.M.yyyy", u"d. MMMM yyyy", u"MMMM yyyy", u"dop.", u"odp.",
     {u"leden", u"únor", u"březen", u"duben", u"květen", u"červen", u"červenec", u"srpen",
      u"září", u"říjen", u"listopad", u"prosinec"},
     {u"ledna", u"února", u"března", u"dubna", u"května", u"června", u"července", u"srpna",
      u"září", u"října", u"listopadu", u"prosince"},
     {u"neděle", u"pondělí", u"úterý", u"středa", u"čtvrtek", u"pátek", u"sobota"}},
};

// Serves ids that match no row, among them 0, since no row of the table carries that id.
constexpr CultureFormat invariantFormat = {
    0, u"HH:mm:ss", u"MM/dd/yyyy", u"dddd, dd MMMM yyyy", u"yyyy MMMM", u"AM", u"PM",
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August",
     u"September", u"October", u"November", u"December"},
    {},
    {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}};

// Decides where literal text ends: a letter outside this set is copied as it stands, while one
// inside it has to be quoted to appear as text. Each letter listed here has its own case in
// render.
bool isFieldLetter(Char c)
{
    switch (c) {
    case u'd': case u'M': case u'y': case u'h': case u'H': case u'm': case u's': case u't':
        return true;
    default:
        return false;
    }
}

// A picture split into fields (a letter repeated count times) and literal runs.
class Picture {
public:
    // Makes one pass without copying, so the picture string has to outlive the object. For
    // example, "h:mm:ss tt" becomes seven items: h, ":", mm, ":", ss, " " and tt. Each round adds
    // at most one item, so testing m_count in the loop condition is enough to keep add within the
    // array.
    explicit Picture(const Char* picture)
    {
        const Char* p = picture;
        while (*p != 0 && m_count < maxItems) {
            if (*p == u'\'') {
                // Steps past the opening quote, so that the quotes stay out of the item; d' de
                // 'MMMM gives d, " de " and MMMM.
                const Char* start = ++p;
                while (*p != 0 && *p != u'\'')
                    ++p;
                add(0, uint32_t(p - start), start);
                // An unclosed quote runs to the terminator, which must not be stepped over.
                if (*p != 0)
                    ++p;
            } else if (isFieldLetter(*p)) {
                const Char* start = p;
                // Needs no test for the end of the string: the start character is a field letter,
                // so the terminator differs from it.
                while (*p == *start)
                    ++p;
                add(*start, uint32_t(p - start), start);
            } else {
                const Char* start = p;
                while (*p != 0 && *p != u'\'' && !isFieldLetter(*p))
                    ++p;
                add(0, uint32_t(p - start), start);
            }
        }
    }

    // Drops the fields of the letter with the separator that leads to each (or, for a
    // field at the start, the one that follows it).
    void remove(Char letter)
    {
        // Removing s from "H:mm:ss" marks ss and the colon before it, leaving "H:mm"; removing m
        // afterwards leaves "H". Items are marked rather than erased, so indexes stay stable
        // during the loop.
        for (uint32_t i = 0; i < m_count; ++i) {
            Item& item = m_items[i];
            if (item.removed || item.letter != letter)
                continue;
            item.removed = true;
            // At most one literal goes with each field, the one before it by preference, so that
            // the text between the remaining fields survives. Taking both would turn "h:mm:ss tt"
            // without s into "h:mmtt".
            if (Item* before = neighbour(i, -1); before != nullptr && before->letter == 0)
                before->removed = true;
            else if (Item* after = neighbour(i, +1); after != nullptr && after->letter == 0)
                after->removed = true;
        }
    }

    // The repeat count stays, so h becomes H and hh becomes HH, and the padding of the hour does
    // not change.
    void replaceLetter(Char from, Char to)
    {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_items[i].letter == from)
                m_items[i].letter = to;
        }
    }

    // Tells render which form of the month name to use. Counts of three or more are weekday names
    // and do not make the date show a day number.
    bool showsDayNumber() const
    {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (!m_items[i].removed && m_items[i].letter == u'd' && m_items[i].count <= 2)
                return true;
        }
        return false;
    }

    // One run of the picture. Text points into the picture string and is not terminated at the end
    // of the run, so count must limit any copy of it.
    struct Item {
        Char letter; // 0 for literal text
        // Repetitions of the letter for a field, number of characters for literal text.
        uint32_t count;
        const Char* text;
        bool removed;
    };

    uint32_t count() const { return m_count; }
    const Item& item(uint32_t i) const { return m_items[i]; }

private:
    static constexpr uint32_t maxItems = 48;

    void add(Char letter, uint32_t count, const Char* text)
    {
        // Drops empty runs, such as the one between two adjacent quotes.
        if (count > 0)
            m_items[m_count++] = Item{letter, count, text, false};
    }

    // Finds the nearest item still shown in the given direction, passing over those removed
    // earlier, or null at either end.
    Item* neighbour(uint32_t index, int direction)
    {
        // The signed 64-bit index lets the downward walk reach -1 and stop; an unsigned one would
        // wrap around.
        for (int64_t i = int64_t(index) + direction; i >= 0 && i < int64_t(m_count); i += direction) {
            if (!m_items[i].removed)
                return &m_items[i];
        }
        return nullptr;
    }

    // Left uninitialized; entries from m_count on hold no value and must not be read.
    Item m_items[maxItems];
    uint32_t m_count = 0;
};

// The text being built, at most 255 characters as the platform's buffer allowed.
class Output {
public:
    // Stops at the length or at the terminator, whichever comes first, so a name shorter than the
    // requested length is copied whole.
    void append(const Char* text, uint32_t length = npos)
    {
        for (uint32_t i = 0; i < length && text[i] != 0; ++i)
            append(text[i]);
    }

    void append(Char c)
    {
        // The flag stays set once a character has been refused, and result then gives an empty
        // string instead of a truncated text.
        if (m_length == capacity) {
            m_overflow = true;
            return;
        }
        m_text[m_length++] = c;
    }

    // Writes decimal digits padded with leading zeros: 5 with two digits gives "05", while 2024
    // with one digit still gives all four.
    void appendNumber(int64_t value, uint32_t minDigits)
    {
        if (value < 0) {
            append(u'-');
            value = -value;
        }
        Char digits[20];
        uint32_t n = 0;
        // The loop body runs at least once, so that 0 yields a digit. Digits come out lowest first
        // and are written back in reverse below.
        do {
            digits[n++] = Char(u'0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 20);
        for (uint32_t i = n; i < minDigits; ++i)
            append(u'0');
        while (n > 0)
            append(digits[--n]);
    }

    String result() const { return m_overflow ? String() : String(m_text, m_length); }

private:
    static constexpr uint32_t capacity = 255;
    Char m_text[capacity];
    uint32_t m_length = 0;
    bool m_overflow = false;
};

// The full Gregorian rule: 2000 is a leap year, 1900 and 2100 are not. The daysInMonth function of
// Calendar.h has no century rule and would allow 29 February 2100.
bool isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1-12, as it indexes the table directly.
int32_t gregorianDaysInMonth(int32_t year, int32_t month)
{
    static constexpr int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// 0 = Sunday, from the date itself rather than the value's own weekday field.
int32_t weekdayOf(int32_t year, int32_t month, int32_t day)
{
    static constexpr int32_t offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the previous year, so that a leap day takes effect from
    // March on. For 15 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 15 = 2532, and 2532 % 7 =
    // 5, a Friday.
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

bool isValidDate(const DateTime& value)
{
    // The month range is tested before the day, because gregorianDaysInMonth relies on it. The
    // years are the same range that gmtime converts.
    return value.year >= 1601 && value.year <= 30827 && value.month >= 1 && value.month <= 12 &&
           value.day >= 1 && value.day <= gregorianDaysInMonth(value.year, value.month);
}

// Second 60 is rejected, so a leap second formats as an empty string.
bool isValidTime(const DateTime& value)
{
    return value.hour >= 0 && value.hour <= 23 && value.minute >= 0 && value.minute <= 59 &&
           value.second >= 0 && value.second <= 59;
}

uint32_t textLength(const Char* text)
{
    uint32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// A count of four or more copies the full name: Wednesday gives "Wed" for ddd and "Wednesday" for
// dddd.
void appendName(Output& out, const Char* name, uint32_t count)
{
    // Three letters stand for the abbreviated name.
    out.append(name, count == 3 ? 3 : npos);
}

// Expects a checked value: formatDate has checked the date and formatTime the time. Each checks
// just its own half, which suffices because the time pictures hold no date fields and the date
// pictures no time fields.
String render(const Picture& picture, const CultureFormat& format, const DateTime& value)
{
    // Taken from the whole picture before the loop, since the day may stand after the month.
    const bool genitive = picture.showsDayNumber();
    Output out;
    for (uint32_t i = 0; i < picture.count(); ++i) {
        const Picture::Item& item = picture.item(i);
        if (item.removed)
            continue;
        const uint32_t n = item.count;
        // Maps 0 and 12 to 12, and 15 to 3.
        const int32_t hour12 = value.hour % 12 == 0 ? 12 : value.hour % 12;
        switch (item.letter) {
        case 0:
            out.append(item.text, n);
            break;
        case u'd':
            if (n <= 2)
                out.appendNumber(value.day, n);
            else
                appendName(out, format.weekdays[weekdayOf(value.year, value.month, value.day)], n);
            break;
        case u'M':
            if (n <= 2) {
                out.appendNumber(value.month, n);
            } else {
                const Char* name = format.months[value.month - 1];
                // Just the full name switches form: Russian "d MMMM yyyy" gives "5 марта 2024",
                // but "MMMM yyyy" gives "март 2024". A null entry keeps the nominative name.
                if (n > 3 && genitive && format.genitiveMonths[value.month - 1] != nullptr)
                    name = format.genitiveMonths[value.month - 1];
                appendName(out, name, n);
            }
            break;
        case u'y':
            // For 2005, yy gives "05" and y gives "5"; three or more letters give the full year.
            if (n <= 2)
                out.appendNumber(value.year % 100, n);
            else
                out.appendNumber(value.year, 4);
            break;
        case u'h':
            out.appendNumber(hour12, n >= 2 ? 2 : 1);
            break;
        case u'H':
            out.appendNumber(value.hour, n >= 2 ? 2 : 1);
            break;
        case u'm':
            out.appendNumber(value.minute, n >= 2 ? 2 : 1);
            break;
        case u's':
            out.appendNumber(value.second, n >= 2 ? 2 : 1);
            break;
        case u't': {
            // Midnight takes the am text and noon the pm text. Languages with empty designators
            // write nothing here.
            const Char* designator = value.hour < 12 ? format.am : format.pm;
            out.append(designator, n == 1 ? 1 : textLength(designator));
            break;
        }
        default:
            break;
        }
    }
    return out.result();
}

}

// Exact ids are searched over the whole table first, so 1033 finds its own row, while 2057 (0x809)
// matches none and falls to 0x09 through its low ten bits. The reference is to constant static
// data and stays valid.
const CultureFormat& CultureFormat::forLanguage(uint32_t languageId)
{
    for (const CultureFormat& format : formats) {
        if (format.languageId == languageId)
            return format;
    }
    const uint32_t primary = languageId & 0x3FF;
    for (const CultureFormat& format : formats) {
        if (format.languageId == primary)
            return format;
    }
    return invariantFormat;
}

// Formats the hour, minute and second as they stand, with no zone conversion. The flags edit a
// local Picture, so the shared row is not changed.
String CultureFormat::formatTime(const DateTime& value, uint32_t flags) const
{
    if (!isValidTime(value))
        return String();
    Picture picture(timePicture);
    // Leaving out minutes implies leaving out seconds, so both flags drop the s field.
    if (flags & (Locale::timeNoSeconds | Locale::timeNoMinutesOrSeconds))
        picture.remove(u's');
    if (flags & Locale::timeNoMinutesOrSeconds)
        picture.remove(u'm');
    // Without its designator and with H for h, "h:mm:ss tt" shows three in the afternoon as
    // "15:00:00" instead of "3:00:00 PM".
    if (flags & Locale::timeForce24Hour) {
        picture.remove(u't');
        picture.replaceLetter(u'h', u'H');
    }
    return render(picture, *this, value);
}

String CultureFormat::formatDate(const DateTime& value, uint32_t flags) const
{
    const uint32_t kind = flags & (Locale::dateLong | Locale::dateShort | Locale::dateYearMonth);
    // Clearing the lowest set bit leaves something when more than one bit is set, which is how
    // conflicting picture flags are found. With no such flag, kind is 0 and the short picture is
    // used.
    if (!isValidDate(value) || (kind & (kind - 1)) != 0)
        return String();
    const Char* text = shortDatePicture;
    if (kind == Locale::dateLong)
        text = longDatePicture;
    else if (kind == Locale::dateYearMonth)
        text = yearMonthPicture;
    return render(Picture(text), *this, value);
}

}
