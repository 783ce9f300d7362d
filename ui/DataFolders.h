#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"

#include <cstdint>

// The count of bytes as plain digits.
os::String plainByteSizeText(uint64_t bytes);

// The program's own data folders as the layers below the application find them; the
// application answers from its content folders.
class DataFolders {
public:
    virtual ~DataFolders() = default;
    // The GPS data folder, created when missing.
    virtual os::Path gpsDataFolder() = 0;
    // The folder the user puts maps into; named by the missing-maps question.
    virtual os::Path mapsFolder() = 0;
    // The folder for recorded track files, created when missing.
    virtual os::Path tracksFolder() = 0;
    // The user's content folder of that name ("Routes", "Waypoints"), created when missing.
    virtual os::Path contentFolder(const os::String& name) = 0;
    // A file size as the interface shows it.
    virtual os::String byteSizeText(uint64_t bytes) = 0;
};
