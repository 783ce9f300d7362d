#include "map/AtlasIndex.h"

#include "os/io/FileSystem.h"
#include "os/core/String.h"

bool atlasIndexPath(const os::Path& folder, os::Path& indexPath, bool numbered)
{
    if (os::FileSystem::isFile(folder)) {
        indexPath = folder;
        return true;
    }
    os::String name = numbered ? os::String::format(u"Index.%03d.qti", atlasIndexVersion) : os::String(u"Index.qti");
    indexPath = os::Path(folder, name);
    return false;
}

bool isAtlasMapExtension(const os::Char* extension)
{
    if (!extension || extension[0] == 0 || extension[1] == 0 || extension[2] == 0 || extension[3] != 0)
        return false;
    return (extension[0] == u'q' || extension[0] == u'Q') && (extension[1] == u'm' || extension[1] == u'M') &&
           (extension[2] == u'3' || extension[2] == u'7');
}
