#pragma once

#include "os/core/String.h"

namespace os {
class DataWriter;
}

// One byte with the UTF-8 byte count of the text, then those bytes. A text of more than
// 255 bytes is cut before the character that would pass that.
void writeShortUtf8(os::DataWriter& writer, const os::String& text);
