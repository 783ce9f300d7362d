#pragma once

#include <cstdint>

namespace os {
class InputStream;
}

// The format version of the search index at a byte position: the kind byte after the
// "QTIS" magic, 0 when the index has no magic.
uint32_t searchIndexFormatVersion(os::InputStream& stream, uint64_t position);
