#pragma once

#include "os/io/Path.h"

// The program's own data folders as the layers below the application find them; the
// application answers from its content folders.
class DataFolders {
public:
    virtual ~DataFolders() = default;
    // The GPS data folder, created when missing.
    virtual os::Path gpsDataFolder() = 0;
    // The folder the user puts maps into; named by the missing-maps question. None by
    // default.
    virtual os::Path mapsFolder() { return os::Path(); }
    // The folder for recorded track files, created when missing. None by default.
    virtual os::Path tracksFolder() { return os::Path(); }
};
