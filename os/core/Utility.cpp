/*
 * Stateless helpers: an empty text, a separator test that looks at one code unit alone, and a
 * fixed load figure.
 */
#include "os/core/Utility.h"

namespace os {

String emptyString()
{
    return String(u"");
}

bool isWordSeparator(Char c)
{
    switch (c) {
    case u' ':
    case u',':
    case u':':
    case u'-':
    case u'&':
    case u'.':
    case u'\\':
    case u'/':
    case u';':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
        return true;
    default:
        return false;
    }
}

uint32_t cpuLoad()
{
    return 50;
}

}
