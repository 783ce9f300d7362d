#pragma once

#include "os/core/Types.h"

#include <cstdint>
#include <ctime>

namespace os {

// strftime-style formatting of a broken-down time into buffer (size in code units).
// Conversions: %a %A %b %B (day and month names in the user's language), %c %d %H %I %j
// %m %M %p %S %U %w %W %x %X %y %Y and %%; any other conversion is copied with its '%'.
// Returns the code units written, or 0 when the output does not fit in size - 1 code
// units, the buffer then holding the cut text. The buffer is always terminated (a size
// of 0 writes nothing).
uint32_t formatTime(Char* buffer, uint32_t size, const Char* pattern, const std::tm& tm);

}
