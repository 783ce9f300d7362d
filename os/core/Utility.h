#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

// Gives its argument back: the do-nothing body of callbacks and virtual slots.
template <typename T>
constexpr T identity(T value)
{
    return value;
}

// The null state of a class whose only field is one pointer.
template <typename T>
void constructNull(T*& pointer)
{
    pointer = nullptr;
}

String emptyString();

// Whether the code unit separates words for search and line breaking: blank and
// , : - & . \ / ; " ' ( )
bool isWordSeparator(Char c);

// The processor load in percent. The platform cannot measure it, so this is always 50.
uint32_t cpuLoad();

}
