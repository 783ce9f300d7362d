#pragma once

#include "os/io/Path.h"
#include "os/core/Types.h"

#include <cstdint>

// The index file's format number in its numbered name.
constexpr int32_t atlasIndexVersion = 59;

// The index file of a map folder: the path itself when it names a file (true); else the
// folder joined with "Index.059.qti" (numbered) or "Index.qti" (false).
bool atlasIndexPath(const os::Path& folder, os::Path& indexPath, bool numbered);

// True exactly for "qm3" and "qm7" in any letter case.
bool isAtlasMapExtension(const os::Char* extension);
