#pragma once

#include "gps/TrackReader.h"
#include "os/core/OwnedPtr.h"
#include "os/io/Path.h"

// The demo track's opener: the exchange formats' track list recognises the file by its
// first bytes; null for a missing or unreadable file or an unknown format (nothing shown).
os::OwnedPtr<TrackReader> openTrackFile(const os::Path& path);
