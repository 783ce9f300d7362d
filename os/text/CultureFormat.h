#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class DateTime;

// The date and time pictures of one language and the names they use: the program's own,
// host-independent stand-in for locale-aware date and time formatting. A picture is
// built from the fields d, dd (day), ddd, dddd (weekday name), M, MM (month), MMM, MMMM
// (month name; the genitive form where the language has one and the picture shows the
// day), y, yy, yyyy (year), h, hh (12-hour), H, HH (24-hour), m, mm, s, ss, t, tt
// (AM/PM); anything else, and text in single quotes, is copied.
struct CultureFormat {
    // A full language id, or a primary language (id & 0x3FF) that stands for all its
    // regions.
    uint16_t languageId;
    const Char* timePicture;
    const Char* shortDatePicture;
    const Char* longDatePicture;
    const Char* yearMonthPicture;
    const Char* am;
    const Char* pm;
    const Char* months[12];
    // Null entries: the nominative names serve.
    const Char* genitiveMonths[12];
    // Sunday first.
    const Char* weekdays[7];

    // The formats of the language id: the row of that exact id, else the row of its
    // primary language, else the invariant formats (24-hour clock, MM/dd/yyyy, English
    // names).
    static const CultureFormat& forLanguage(uint32_t languageId);

    // The time or date of value; the flags are Locale's time and date flags. Values out
    // of range and conflicting date flags give the empty string.
    String formatTime(const DateTime& value, uint32_t flags) const;
    String formatDate(const DateTime& value, uint32_t flags) const;
};

}
