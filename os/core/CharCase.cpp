#include "os/core/CharCase.h"

#include <cwctype>

namespace os {

namespace {

Char withinPlane(wint_t result, Char original)
{
    return result <= 0xFFFF ? Char(result) : original;
}

}

locale_t characterLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

// Both case maps keep to the C.UTF-8 tables, where ASCII letters map by 0x20 and every
// other ASCII unit to itself: those are answered without the locale's look-up.
Char upperCaseOf(Char c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? Char(c - 0x20) : c;
    if (locale_t locale = characterLocale())
        return withinPlane(towupper_l(c, locale), c);
    return c >= u'a' && c <= u'z' ? Char(c - 0x20) : c;
}

Char lowerCaseOf(Char c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? Char(c + 0x20) : c;
    if (locale_t locale = characterLocale())
        return withinPlane(towlower_l(c, locale), c);
    return c >= u'A' && c <= u'Z' ? Char(c + 0x20) : c;
}

}
