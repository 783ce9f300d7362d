/*
 * Gives the path of the cache folder and creates the folder on demand, so that callers can put
 * files in it.
 */
#include "services/cache/CacheFolder.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "ui/DataFolders.h"

namespace cache {

os::Path cacheFolder(DataFolders& folders)
{
    const os::Path folder(folders.gpsDataFolder(), u"cache");
    if (!os::FileSystem::isDirectory(folder) && !os::FileSystem::createDirectory(folder, false))
        throw os::IOException(os::String::concat(u"Couldn't create directory: ", folder.text()));
    return folder;
}

}
