#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class DateTime;
class Language;

// The process-wide language setting: the interface language with its ANSI code page,
// date and time formatting, comparison without regard to case and the classes and case
// mapping of characters. Character classes and case mapping are the same whatever the C
// library's locale is.
//
// The object is created on first use, on the application thread during start-up, before
// other threads read it; the language changes only on the application thread.
class Locale {
public:
    // Flags of formatTime.
    static constexpr uint32_t timeNoSeconds = 1;
    static constexpr uint32_t timeNoMinutesOrSeconds = 2;
    static constexpr uint32_t timeForce24Hour = 4;
    // Flags of formatDate; at most one of them (none: the short date).
    static constexpr uint32_t dateLong = 1;
    static constexpr uint32_t dateShort = 2;
    static constexpr uint32_t dateYearMonth = 4;

    // The process-wide object, created on first use.
    static Locale* instance();
    // Deletes the process-wide object at shut-down; the next instance() makes a new one.
    static void destroyInstance();

    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // The Windows language identifier (1033 at first).
    uint16_t languageId() const;
    void setLanguage(uint32_t id);
    // True for Arabic (1025) and Farsi (1065).
    bool isRightToLeft() const;
    // 1254 for Turkish, else 1251.
    uint32_t ansiCodePage() const;

    // The 8-bit text up to its NUL or length bytes, whichever comes first, in the ANSI
    // code page into out; returns the characters written, 0 (out unchanged) when there is
    // nothing to convert.
    uint32_t toWide(const char* text, uint32_t length, String& out) const;
    // The text in the ANSI code page into at most size - 1 bytes of the buffer and a NUL;
    // returns the bytes + 1. Characters the code page lacks become '?'. Size 0 writes
    // nothing and returns 0; an empty text, or one that does not fit, leaves the empty
    // string and returns 1.
    uint32_t toMultiByte(const String& text, char* buffer, uint32_t size) const;

    // The time or date of value in the conventions of the language; the empty string for
    // a value out of range or conflicting date flags.
    void formatTime(const DateTime& value, String& out, uint32_t flags) const;
    void formatDate(const DateTime& value, String& out, uint32_t flags) const;
    static void formatTimeString(const DateTime& value, String& out, uint32_t flags);
    static void formatDateString(const DateTime& value, String& out, uint32_t flags);

    // Whether, and where first, part occurs in text regardless of case. A null text gives
    // false and null; an empty (or null) part matches at the start.
    bool containsNoCase(const Char* text, const Char* part) const;
    const Char* findNoCase(const Char* text, const Char* part) const;
    // -1, 0 or 1 by the first difference regardless of case; a length of -1 means up to
    // the terminator. Cyrillic capitals sort by their code with U+0400 between U+0415 and
    // U+0416.
    int compareNoCase(const Char* text1, int32_t length1, const Char* text2, int32_t length2) const;

    bool isAlnum(Char c) const;
    bool isAlpha(Char c) const;
    bool isDigit(Char c) const;
    bool isLower(Char c) const;
    bool isPrint(Char c) const;
    bool isSpace(Char c) const;
    bool isUpper(Char c) const;

    // Simple case mapping of one code unit.
    Char toUpper(Char c) const;
    Char toLower(Char c) const;

    // The language table's row of the language identifier, and its locale code.
    Language languageInfo() const;
    String languageCode() const;

private:
    struct Record {
        uint16_t languageId;
        uint32_t lcid;
    };

    Locale();
    ~Locale();

    // The bits of the character classes in mask; true when any of them applies.
    bool hasClass(Char c, uint32_t mask) const;

    Record* m_record;
};

// Locale::compareNoCase with the process-wide locale, both texts up to their terminators.
int compareNoCase(const Char* text1, const Char* text2);

// The language identifier of the host's interface culture ("ru_RU" or "ru-RU"); 1033 when
// the host has none or the language table does not know it.
uint32_t systemLanguageId();

}
