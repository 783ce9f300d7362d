#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

// A map file that cannot be used: thrown from opening or reading a map. A reader that
// knows what is wrong names its format and the fault ("IMG: the TRE level table runs past
// the end of the file"); without them the text is "Format exception".
class MapFormatException : public os::FormatException {
public:
    MapFormatException() = default;
    MapFormatException(const char16_t* format, const char16_t* fault);
    os::String message() const override;
    // The reader's "format: fault" text; empty when the reader named none.
    const os::String& fault() const { return m_text; }

private:
    os::String m_text;
};
