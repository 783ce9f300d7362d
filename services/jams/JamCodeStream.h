#pragma once

#include <atomic>
#include <cstdint>

namespace cache {
class DataCacheStore;
}

namespace os {
class BitReader;
}

namespace jams {

// The number of significant bits of v: 0 for 0, 1 for 1, 2 for 2 and 3, 3 for 4 to 7 ...
uint32_t bitLength(uint32_t v);

// Decodes one jam codes chunk into the store's items: for each item named by its index,
// an optional header (thresholds, maxCode, idWidth and the table of id delta widths), then
// code groups of delta-coded element ids until the code maxCode + 1. Each id gets the
// group's code, or loses its code when the group's code is maxCode. Stops quietly when
// the bits run out, at an index that names no item, at a table that does not load or
// decode, and when cancel is set; what was decoded stays.
void decodeJamCodes(os::BitReader& reader, cache::DataCacheStore& store, const std::atomic<bool>& cancel);

}
