#pragma once

#include "os/core/String.h"
#include "os/core/Types.h"

// A constant user-visible text in English with an optional translation context, kept in
// tables of names and captions and translated when shown.
struct StaticText {
    const os::Char* text = nullptr;
    const os::Char* context = nullptr;

    // Sets out to the record's text in the current language (through the translator's
    // catalogues, the English text where they have none) and returns it.
    static os::String& translate(const StaticText& record, os::String& out);
};
