#pragma once

#include <cstdint>

struct CompoundRecord;

namespace os {
class ByteCursor;
class InputStream;
}

// Reads one product record (the block after a container's component offset table): the
// number and version, the scrambled texts, the conflict, requirement and replacement
// lists. A requirement list is present only when more than 4 bytes remain. False, with
// the record partly filled, when the bytes run out.
bool readProductRecord(CompoundRecord& record, os::ByteCursor& cursor);
// The same from the stream's position to its end (at most maxProductRecordBytes).
bool readProductRecord(CompoundRecord& record, os::InputStream& stream);

constexpr uint32_t maxProductRecordBytes = 16u << 20;
