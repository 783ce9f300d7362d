#pragma once

#include "os/core/String.h"

#include <cstdint>

struct CompoundRecord;

namespace os {
class ByteCursor;
}

// The texts of a product record are stored scrambled. Byte k of a text is stored as
// (plain byte + mask(k)) mod 256, with
//   mask(k) = 0xA5 + 31 k + (number >> 8 (k mod 4)) + major byte + minor byte,
// where the major byte is byte (k mod w0) of versionMajor and the minor byte byte
// (k mod w1) of versionMinor, w0 and w1 being the record's versionWidths. It hides the
// texts from casual reading only; it is no protection.
uint8_t productTextMask(const CompoundRecord& record, uint32_t k);
void scrambleProductBytes(const CompoundRecord& record, uint8_t* bytes, uint32_t count);
void unscrambleProductBytes(const CompoundRecord& record, uint8_t* bytes, uint32_t count);

// Sets the record's versionWidths to the bytes that versionMajor and versionMinor need.
void setVersionWidths(CompoundRecord& record);

// Reads a u16 byte count and that many scrambled bytes of UTF-8 text; throws the
// cursor's exception when the bytes run out.
os::String unscrambleProductText(const CompoundRecord& record, os::ByteCursor& cursor);
