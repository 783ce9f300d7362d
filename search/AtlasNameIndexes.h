#pragma once

#include "os/io/Path.h"

#include <cstdint>

namespace os {
class OutputStream;
}

class IndexBuilder;

// Where the atlas build's name indexes went, and the name builder's error code.
struct AtlasNameIndexes {
    uint32_t nameIndex = 0;
    uint32_t patternIndex = 0;
    int32_t errorCode = 0;
};

// The name indexes of an atlas, written after its map type index: a counting merge of the
// first builder into a scratch file "aindex.tmp" (followed by the first free number) in the
// folder sets the merge limit of the second builder's merge into the index, which fills the
// pattern index written after it. The process-wide merge limit is restored.
AtlasNameIndexes writeAtlasNameIndexes(IndexBuilder& counting, IndexBuilder& names, const os::Path& folder,
    os::OutputStream& out);
