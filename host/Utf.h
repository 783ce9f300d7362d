#pragma once

#include "platform/com/Bstr.h"

#include <string>
#include <string_view>

namespace host {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// A new BSTR holding the UTF-8 text; null when memory runs out.
BSTR newBstr(std::string_view utf8);
// The text of a BSTR (null is empty) as UTF-8; the string stays the caller's.
std::string bstrToUtf8(BSTR text);

}
