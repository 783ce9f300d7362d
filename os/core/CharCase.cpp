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

Char upperCaseOf(Char c)
{
    if (locale_t locale = characterLocale())
        return withinPlane(towupper_l(c, locale), c);
    return c >= u'a' && c <= u'z' ? Char(c - 0x20) : c;
}

Char lowerCaseOf(Char c)
{
    if (locale_t locale = characterLocale())
        return withinPlane(towlower_l(c, locale), c);
    return c >= u'A' && c <= u'Z' ? Char(c + 0x20) : c;
}

}
