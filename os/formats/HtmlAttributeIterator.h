#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

// Walks the name=value pairs of a tag's attribute text, separated by blanks. A value in
// double quotation marks may hold blanks; a name without '=' has an empty value.
class HtmlAttributeIterator {
public:
    explicit HtmlAttributeIterator(const String& text);
    bool next(String& name, String& value);

private:
    String m_text;
    uint32_t m_position = 0;
};

}
