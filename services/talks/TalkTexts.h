#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace talks {

// The translation of a format pattern, used only when its conversions ("%d", "%ls", ...)
// are those of the pattern itself in the same order; otherwise the pattern. A catalogue
// cannot make a text's arguments come out wrong.
os::String translatedPattern(const os::Char* pattern);
// The same for a counted pattern, singular or plural by the absolute value of n.
os::String translatedPluralPattern(const os::Char* singular, const os::Char* plural, int32_t n);
// Whether the two formats take the same conversions in the same order.
bool sameConversions(const os::String& a, const os::String& b);

}
