#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {
class DataReader;
class DataWriter;
}

namespace session {

// The longest short string in bytes.
inline constexpr uint32_t shortStringLimit = 65535;

// A u16 byte count, then the text's UTF-8 bytes; no terminator. A text of more than 65,535
// bytes is cut before the character that would pass that. (The one-byte form is
// writeShortUtf8 of services/ShortUtf8.h.)
void writeShortString(os::DataWriter& writer, const os::String& text);

// A u16 byte count (0 to 65,535), that many bytes, decoded leniently as UTF-8 up to the
// first zero byte. Over a PacketInputStream a string cut short raises
// PacketParsingException.
os::String readShortString(os::DataReader& reader);

}
