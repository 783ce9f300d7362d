#include "map/AtlasIndex.h"

#include "map/atlas/indexer/FolderFileLister.h"
#include "map/atlas/indexer/MapDescriptor.h"
#include "os/core/String.h"
#include "os/io/FileSystem.h"

bool atlasIndexPath(const os::Path& path, os::Path& indexPath, bool numbered)
{
    indexPath = os::Path(path.text());
    if (os::FileSystem::isFile(indexPath))
        return true;
    os::Path container;
    if (singleContainerOf(path, container)) {
        indexPath = container;
        return true;
    }
    os::String name = numbered ? os::String::format(u"Index.%03d.qti", atlasIndexVersion) : os::String(u"Index.qti");
    indexPath = os::Path(path, name);
    return false;
}

namespace {

// The known map files among the lister's files that match the pattern: 0, 1 (out names
// it) or 2 for two and more.
uint32_t countMatching(FolderFileLister& lister, const os::String& pattern, os::Path& out)
{
    os::Vector<os::Path> files;
    if (!lister.listFiles(pattern, files))
        return 0;
    for (const os::Path& found : files) {
        if (!isKnownMapFile(found.text()))
            continue;
        if (out.isValid())
            return 2;
        out = found;
    }
    return out.isValid() ? 1 : 0;
}

}

bool singleContainerOf(const os::Path& folder, os::Path& out)
{
    out = os::Path();
    if (!os::FileSystem::isDirectory(folder))
        return false;
    // One reading of the folder for both extensions.
    FolderFileLister lister(folder);
    os::Path qm7;
    os::Path qm3;
    const uint32_t sevens = countMatching(lister, os::String(u"*.qm7"), qm7);
    // Two already decide; the second count would not change the answer.
    if (sevens > 1)
        return false;
    const uint32_t threes = countMatching(lister, os::String(u"*.qm3"), qm3);
    if (sevens + threes != 1)
        return false;
    out = sevens == 1 ? qm7 : qm3;
    return true;
}

uint32_t countMatchingMapFiles(const os::Path& folder, const os::String& pattern, os::Path& out)
{
    if (!os::FileSystem::isDirectory(folder))
        return 0;
    // The folder's own listing: no link is followed, so a loop cannot hold the search.
    FolderFileLister lister(folder);
    return countMatching(lister, pattern, out);
}

bool isAtlasIndexFile(const os::Path& path, const os::Path& folder)
{
    os::Path index;
    atlasIndexPath(folder, index, true);
    if (path.text() == index.text())
        return true;
    atlasIndexPath(folder, index, false);
    return path.text() == index.text();
}

bool isAtlasMapExtension(const os::Char* extension)
{
    if (!extension || extension[0] == 0 || extension[1] == 0 || extension[2] == 0 || extension[3] != 0)
        return false;
    return (extension[0] == u'q' || extension[0] == u'Q') && (extension[1] == u'm' || extension[1] == u'M') &&
           (extension[2] == u'3' || extension[2] == u'7');
}
