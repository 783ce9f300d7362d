#pragma once

#include "os/io/Path.h"
#include "os/core/Vector.h"

#include <cstdint>

// What a map folder holds: its index file and its map files ("*.qm3", "*.qm7"). A path
// that names a file stands for itself: it is its own index.
class MapFolderScan {
public:
    // Scans the folder (or takes the file); flags and base are kept for the indexing.
    MapFolderScan(const os::Path& path, uint32_t flags, const os::Path& base);
    ~MapFolderScan();
    MapFolderScan(const MapFolderScan&) = delete;
    MapFolderScan& operator=(const MapFolderScan&) = delete;

    // True when the index file is missing or older than a map file; false when it is
    // current, with the number of maps it covers in mapCount.
    bool needsIndex(uint32_t& mapCount, int32_t, int32_t) const;

    const os::Path& folder() const { return m_folder; }
    const os::Path& indexPath() const { return m_indexPath; }
    uint32_t flags() const { return m_flags; }
    const os::Vector<os::Path>& maps() const { return m_maps; }

private:
    void scanMaps(const os::String& pattern);

    os::Path m_folder;
    os::Path m_indexPath;
    os::Path m_base;
    uint32_t m_flags;
    bool m_single = false;
    os::Vector<os::Path> m_maps;
};
