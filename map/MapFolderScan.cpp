#include "map/MapFolderScan.h"

#include "map/AtlasIndex.h"
#include "os/text/DateTime.h"
#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"

MapFolderScan::MapFolderScan(const os::Path& path, uint32_t flags, const os::Path& base)
    : m_folder(path)
    , m_base(base)
    , m_flags(flags)
{
    if (atlasIndexPath(path, m_indexPath, true)) {
        m_single = true;
        m_maps.push_back(path);
        return;
    }
    if (!os::FileSystem::isFile(m_indexPath))
        atlasIndexPath(path, m_indexPath, false);
    if (!os::FileSystem::isDirectory(path))
        return;
    scanMaps(os::String(u"*.qm3"));
    scanMaps(os::String(u"*.qm7"));
}

MapFolderScan::~MapFolderScan() = default;

void MapFolderScan::scanMaps(const os::String& pattern)
{
    os::RefPtr<os::FileIterator> files = os::FileSystem::listDirectory(m_folder, pattern, false);
    if (!files)
        return;
    for (os::Path entry = files->next(); entry.isValid(); entry = files->next()) {
        if (files->isFile())
            m_maps.push_back(entry);
    }
}

bool MapFolderScan::needsIndex(uint32_t& mapCount, int32_t, int32_t) const
{
    mapCount = 0;
    if (m_single) {
        mapCount = 1;
        return false;
    }
    if (!os::FileSystem::isFile(m_indexPath))
        return true;
    os::DateTime indexTime = os::FileSystem::lastWriteTime(m_indexPath);
    for (const os::Path& map : m_maps) {
        if (os::DateTime::compare(os::FileSystem::lastWriteTime(map), indexTime) > 0)
            return true;
    }
    mapCount = m_maps.size();
    return false;
}
