#pragma once

#include "os/core/Types.h"

#include <locale.h>

namespace os {

// Character classes and case mapping use a fixed UTF-8 locale of their own, so the result
// never depends on the process's C locale or the interface language. Null when the system
// has no C.UTF-8: then only ASCII is classified and mapped.
locale_t characterLocale();

// The upper and lower case of one UTF-16 unit; a unit whose other case lies beyond the
// basic plane is kept.
Char upperCaseOf(Char c);
Char lowerCaseOf(Char c);

}
