/*
 * Looks up translated format patterns and checks them before use. The source pattern and its
 * translation are both reduced to a string of their conversions, and when the strings differ the
 * source pattern is returned. A text may then appear untranslated, but its arguments still match
 * its format.
 */
#include "services/talks/TalkTexts.h"

#include "os/text/Translator.h"

#include <string>

namespace talks {

namespace {

bool isConversion(os::Char c)
{
    return std::u16string_view(u"diuoxXbBpcseEfgGm").find(c) != std::u16string_view::npos;
}

// The conversions of a format with their length modifiers, "%%" left out.
std::u16string conversionsOf(const os::String& format)
{
    std::u16string out;
    const os::Char* c = format.c_str();
    const os::Char* end = c + format.length();
    while (c < end) {
        if (*c++ != u'%')
            continue;
        if (c < end && *c == u'%') {
            ++c;
            continue;
        }
        // Flags, width and precision are free; modifiers and the conversion count.
        while (c < end && std::u16string_view(u" #'+-0123456789.*").find(*c) != std::u16string_view::npos)
            ++c;
        while (c < end && std::u16string_view(u"hlLq").find(*c) != std::u16string_view::npos)
            out.push_back(*c++);
        if (c < end && isConversion(*c))
            out.push_back(*c++);
        // The bar closes a conversion, so neighbours cannot run together: "%5d of %ls" gives
        // "d|ls|". A lone "%" adds a bar too and so makes a difference.
        out.push_back(u'|');
    }
    return out;
}

}  // namespace

bool sameConversions(const os::String& a, const os::String& b)
{
    return conversionsOf(a) == conversionsOf(b);
}

os::String translatedPattern(const os::Char* pattern)
{
    const os::String key(pattern);
    const os::String translated = os::Translator::instance().translate(pattern);
    return sameConversions(key, translated) ? translated : key;
}

os::String translatedPluralPattern(const os::Char* singular, const os::Char* plural, int32_t n)
{
    const os::String translated = os::Translator::instance().translatePluralAbs(singular, plural, n);
    // Widened before the sign is turned, since the negation of the lowest int32_t does not fit in
    // 32 bits. With n = -1 the magnitude is 1 and the singular is the key.
    const int64_t magnitude = n < 0 ? -int64_t(n) : int64_t(n);
    const os::String key(magnitude == 1 ? singular : plural);
    return sameConversions(key, translated) ? translated : key;
}

}
