#pragma once

#include "map/MapFormatException.h"

// Refuses a damaged atlas index with what is wrong in the words the user reads after the
// file's name ("atlas index: the map table runs past the end of the file").
[[noreturn]] inline void refuseAtlasIndex(const char16_t* fault)
{
    throw MapFormatException(u"atlas index", fault);
}
