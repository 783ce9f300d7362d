#pragma once

#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>

namespace os {

// What keeps a user's file from being taken as it stands, in the three cases a message to
// the user tells apart: no file of that name, a file that cannot be opened or read (a
// folder in its place, no permission, a failing storage), and one whose content is wrong.
enum class FileFault : uint8_t { none, missing, unreadable, damaged };

// Whether path opens for reading as a file: none when it does, missing when nothing has
// its name, else unreadable with the cause (the system's text, or that a folder holds the
// name) in cause when one is given.
FileFault probeReadable(const Path& path, String* cause = nullptr);

// Copies a damaged file to "<path>.bad" beside it, replacing an older copy, so that what
// the user had is kept before the file is read again or replaced. The copy's path, or the
// empty path when no copy could be made.
Path keepDamagedCopy(const Path& path);

}  // namespace os
