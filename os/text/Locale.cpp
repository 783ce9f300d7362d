/*
 * Holds the current language and answers what depends on it or on characters: code page
 * conversion, date and time text, case-blind search and comparison, and character classes. The
 * choice lives in a Record, normally reached through a shared instance created on first use. Its
 * languageId selects the row of the language table, its full lcid the code page and the culture
 * format. Case mapping takes no account of the language. systemLanguageId only reports the host's
 * language; it takes a call to setLanguage to make it current.
 */
#include "os/text/Locale.h"

#include "os/core/CharCase.h"
#include "os/sys/HostBridge.h"
#include "os/text/CodePage.h"
#include "os/text/CultureFormat.h"
#include "os/text/DateTime.h"
#include "os/text/Language.h"
#include "os/core/StringBuffer.h"

#include <cwctype>
#include <locale.h>

namespace os {

namespace {

Locale* theLocale = nullptr;

// ANSI code pages by lcid; any other lcid takes the first row's.
constexpr struct {
    uint32_t lcid;
    uint32_t codePage;
} ansiCodePages[] = {
    {1033, 1251},
    {1049, 1251},
    {1055, 1254},
    {1058, 1251},
};

// Character class bits.
constexpr uint32_t classUpper = 0x001;
constexpr uint32_t classLower = 0x002;
constexpr uint32_t classDigit = 0x004;
constexpr uint32_t classSpace = 0x008;
constexpr uint32_t classPunct = 0x010;
constexpr uint32_t classControl = 0x020;
constexpr uint32_t classBlank = 0x040;
constexpr uint32_t classHexDigit = 0x080;
constexpr uint32_t classAlpha = 0x100;

constexpr uint32_t alnumMask = classAlpha | classUpper | classLower | classDigit;                   // 0x107
constexpr uint32_t alphaMask = classAlpha | classUpper | classLower;                                // 0x103
// classBlank is what lets the space through, since no other bit of this mask covers it.
constexpr uint32_t printMask = classAlpha | classBlank | classPunct | classDigit | classUpper | classLower; // 0x157

// Expects exactly one bit; a combined mask falls to the default and gives false, which is why
// hasClass splits masks first.
bool asciiHasClass(Char c, uint32_t bit)
{
    switch (bit) {
    case classUpper:
        return c >= u'A' && c <= u'Z';
    case classLower:
        return c >= u'a' && c <= u'z';
    case classDigit:
        return c >= u'0' && c <= u'9';
    case classSpace:
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    case classPunct:
        // c | 0x20 maps A-Z onto a-z, 0x41 becoming 0x61, so one range test covers both cases,
        // here and in the cases below.
        return c > 0x20 && c < 0x7F && !((c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'));
    case classControl:
        return c < 0x20 || c == 0x7F;
    case classBlank:
        return c == u' ' || c == u'\t';
    case classHexDigit:
        return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f');
    case classAlpha:
        return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
    default:
        return false;
    }
}

bool libraryHasClass(Char c, uint32_t bit, locale_t locale)
{
    const wint_t w = c;
    switch (bit) {
    case classUpper:
        return iswupper_l(w, locale);
    case classLower:
        return iswlower_l(w, locale);
    case classDigit:
        return iswdigit_l(w, locale);
    case classSpace:
        return iswspace_l(w, locale);
    case classPunct:
        return iswpunct_l(w, locale);
    case classControl:
        return iswcntrl_l(w, locale);
    case classBlank:
        return iswblank_l(w, locale);
    case classHexDigit:
        return iswxdigit_l(w, locale);
    case classAlpha:
        return iswalpha_l(w, locale);
    default:
        return false;
    }
}

// Upper case, then the Cyrillic capitals from U+0416 one place up so that U+0400 can sort
// between U+0415 and U+0416.
uint32_t sortKey(const Locale& locale, Char c)
{
    // Case goes first, so both cases of a letter get the same key. Then 0x0416 becomes 0x0417,
    // which leaves 0x0416 free for 0x0400.
    const uint32_t upper = locale.toUpper(c);
    if (upper >= 0x0416 && upper <= 0x042F)
        return upper + 1;
    if (upper == 0x0400)
        return 0x0416;
    return upper;
}

uint32_t localeTextLength(const Char* text)
{
    uint32_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool isHighSurrogate(Char c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(Char c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

}

// Starts as 1033, en_US in the language table, until setLanguage is called; the host is not asked.
Locale::Locale() : m_record(new Record{1033, 1033})
{
}

Locale::~Locale()
{
    delete m_record;
}

// Creation takes no lock, so the first call has to be over before other threads use it. The object
// stays owned here, and destroyInstance frees it.
Locale* Locale::instance()
{
    if (theLocale == nullptr)
        theLocale = new Locale;
    return theLocale;
}

// Pointers obtained earlier become invalid. The next instance() makes a new object with 1033, so
// an earlier setLanguage is forgotten.
void Locale::destroyInstance()
{
    delete theLocale;
    theLocale = nullptr;
}

uint16_t Locale::languageId() const
{
    return m_record->languageId;
}

void Locale::setLanguage(uint32_t id)
{
    // Allocated before the old record is deleted, so a throwing new leaves the current language in
    // place. languageId keeps the low 16 bits and lcid the whole value: 66567 gives 1031 and
    // 66567.
    Record* record = new Record{uint16_t(id), id};
    delete m_record;
    m_record = record;
}

bool Locale::isRightToLeft() const
{
    return m_record->languageId == 1025 || m_record->languageId == 1065;
}

uint32_t Locale::ansiCodePage() const
{
    for (const auto& row : ansiCodePages) {
        if (row.lcid == m_record->lcid)
            return row.codePage;
    }
    return ansiCodePages[0].codePage;
}

// Returns the number of characters, one per byte; length is an upper bound, and a 0 byte ends the
// text sooner. For a null or empty text, out keeps its old content.
uint32_t Locale::toWide(const char* text, uint32_t length, String& out) const
{
    if (text == nullptr)
        return 0;
    uint32_t count = 0;
    while (count < length && text[count] != 0)
        ++count;
    if (count == 0)
        return 0;
    const CodePage* page = CodePage::find(ansiCodePage());
    String result;
    StringBuffer window(result, count, count);
    Char* chars = window.buffer();
    // The cast keeps bytes from 0x80 up positive where char is signed.
    for (uint32_t i = 0; i < count; ++i)
        chars[i] = page->toChar(uint8_t(text[i]));
    window.release();
    out = result;
    return count;
}

uint32_t Locale::toMultiByte(const String& text, char* buffer, uint32_t size) const
{
    if (buffer == nullptr || size == 0)
        return 0;
    const CodePage* page = CodePage::find(ansiCodePage());
    const Char* chars = text.c_str();
    const uint32_t length = text.length();
    uint32_t written = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = '?';
        // A surrogate pair is one character, which no single-byte page has.
        if (isHighSurrogate(chars[i]) && i + 1 < length && isLowSurrogate(chars[i + 1]))
            ++i;
        else if (!page->toByte(chars[i], byte))
            byte = '?';
        // The last position is reserved for the terminator, which the returned count includes:
        // "ab" gives 3. A text that does not fit is dropped whole, not cut, so "ab" with size 2
        // leaves an empty buffer and returns 1, the same as an empty text.
        if (written == size - 1) {
            buffer[0] = 0;
            return 1;
        }
        buffer[written++] = char(byte);
    }
    buffer[written] = 0;
    return written + 1;
}

void Locale::formatTime(const DateTime& value, String& out, uint32_t flags) const
{
    out = CultureFormat::forLanguage(m_record->lcid).formatTime(value, flags);
}

void Locale::formatDate(const DateTime& value, String& out, uint32_t flags) const
{
    out = CultureFormat::forLanguage(m_record->lcid).formatDate(value, flags);
}

void Locale::formatTimeString(const DateTime& value, String& out, uint32_t flags)
{
    instance()->formatTime(value, out, flags);
}

void Locale::formatDateString(const DateTime& value, String& out, uint32_t flags)
{
    instance()->formatDate(value, out, flags);
}

const Char* Locale::findNoCase(const Char* text, const Char* part) const
{
    if (text == nullptr)
        return nullptr;
    const uint32_t partLength = part != nullptr ? localeTextLength(part) : 0;
    const uint32_t length = localeTextLength(text);
    // Stops where the rest of text is shorter than part, so no comparison reads past the end. An
    // empty or null part matches at offset 0 and returns text itself.
    for (uint32_t offset = 0; offset + partLength <= length; ++offset) {
        uint32_t i = 0;
        while (i < partLength && toUpper(text[offset + i]) == toUpper(part[i]))
            ++i;
        if (i == partLength)
            return text + offset;
    }
    return nullptr;
}

bool Locale::containsNoCase(const Char* text, const Char* part) const
{
    return findNoCase(text, part) != nullptr;
}

int Locale::compareNoCase(const Char* text1, int32_t length1, const Char* text2, int32_t length2) const
{
    static const Char empty = 0;
    if (text1 == nullptr)
        text1 = &empty;
    if (text2 == nullptr)
        text2 = &empty;
    // A negative length means up to the terminator. Keys, not raw characters, decide the order: a
    // (0x61) comes before B (0x42) because its key is A (0x41). Different characters with equal
    // keys let the walk go on.
    for (uint32_t i = 0;; ++i) {
        // Past a text's length its character counts as 0, and no text is read beyond its
        // terminator: the walk ends at the first 0 of either text.
        const Char c1 = length1 >= 0 && i >= uint32_t(length1) ? 0 : text1[i];
        const Char c2 = length2 >= 0 && i >= uint32_t(length2) ? 0 : text2[i];
        if (c1 != c2) {
            const uint32_t k1 = sortKey(*this, c1);
            const uint32_t k2 = sortKey(*this, c2);
            if (k1 != k2)
                return k1 < k2 ? -1 : 1;
        }
        if (c1 == 0 || c2 == 0)
            return 0;
    }
}

bool Locale::hasClass(Char c, uint32_t mask) const
{
    const locale_t locale = characterLocale();
    // Tests the bits of mask one by one from 0x001 to 0x100, and a single hit is enough. Without a
    // character locale only ASCII characters can match, so U+0416 is not alphabetic then.
    for (uint32_t bit = 1; bit <= classAlpha; bit <<= 1) {
        if ((mask & bit) == 0)
            continue;
        if (locale != locale_t(0) ? libraryHasClass(c, bit, locale) : asciiHasClass(c, bit))
            return true;
    }
    return false;
}

bool Locale::isAlnum(Char c) const
{
    return hasClass(c, alnumMask);
}

bool Locale::isAlpha(Char c) const
{
    return hasClass(c, alphaMask);
}

bool Locale::isDigit(Char c) const
{
    return hasClass(c, classDigit);
}

bool Locale::isLower(Char c) const
{
    return hasClass(c, classLower);
}

bool Locale::isPrint(Char c) const
{
    return hasClass(c, printMask);
}

bool Locale::isSpace(Char c) const
{
    return hasClass(c, classSpace);
}

bool Locale::isUpper(Char c) const
{
    return hasClass(c, classUpper);
}

Char Locale::toUpper(Char c) const
{
    return upperCaseOf(c);
}

Char Locale::toLower(Char c) const
{
    return lowerCaseOf(c);
}

Language Locale::languageInfo() const
{
    return Language::byId(m_record->languageId);
}

String Locale::languageCode() const
{
    // Gives the whole locale code, such as de_DE, not the shorter languageCode of the row.
    return languageInfo().localeCode();
}

// The lengths of -1 make both texts run to their terminators; a null text compares as an empty
// one.
int compareNoCase(const Char* text1, const Char* text2)
{
    return Locale::instance()->compareNoCase(text1, -1, text2, -1);
}

uint32_t systemLanguageId()
{
    // The host may join language and region with hyphens; the table uses underscores.
    String name = HostBridge::current().cultureName();
    for (uint32_t i = 0; i < name.length(); ++i) {
        if (*name.charAt(i) == u'-')
            *name.at(i) = u'_';
    }
    Language row;
    // "de-DE" has become de_DE by now and gives 1031. A name without an exact row, such as plain
    // "de", gives 1033, because byCode has no fallback by language.
    if (!Language::byCode(name, row))
        return 1033;
    return row.id();
}

}
