#pragma once

#include "os/io/Path.h"

// The program's own data folders as the layers below the application find them; the
// application answers from its content folders.
class DataFolders {
public:
    virtual ~DataFolders() = default;
    // The GPS data folder, created when missing.
    virtual os::Path gpsDataFolder() = 0;
};
