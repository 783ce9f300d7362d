#pragma once

#include "os/io/Path.h"

class DataFolders;

namespace cache {

// The online cache's folder: "cache" in the GPS data folder, created when missing (not
// recursively). Throws os::IOException ("Couldn't create directory: <path>") when it
// cannot be had.
os::Path cacheFolder(DataFolders& folders);

}
