#pragma once

#include "os/io/Path.h"
#include "os/core/Types.h"

#include <cstdint>

// The index file's format number in its numbered name.
constexpr int32_t atlasIndexVersion = 59;

// The file an atlas opens from. A path that names an existing file is taken unchanged
// (true); a folder holding exactly one container file, at any depth, is opened through
// that container (true); any other folder through the index file beside its maps,
// "Index.059.qti" when numbered, else "Index.qti" (false).
bool atlasIndexPath(const os::Path& path, os::Path& indexPath, bool numbered);

// The one container ("*.qm7" or "*.qm3") of the folder and its sub-folders; false, and
// out empty, when there are none or several.
bool singleContainerOf(const os::Path& folder, os::Path& out);

// Known map files matching the pattern below the folder: 0, 1 (stored in out) or 2 (two
// or more; the search stops at the second).
uint32_t countMatchingMapFiles(const os::Path& folder, const os::String& pattern, os::Path& out);

// Whether the path is, spelled exactly, the numbered or plain index path of the folder.
bool isAtlasIndexFile(const os::Path& path, const os::Path& folder);

// True exactly for "qm3" and "qm7" in any letter case.
bool isAtlasMapExtension(const os::Char* extension);
