#pragma once

#include "map/atlas/indexer/MapDescriptor.h"
#include "map/atlas/indexer/MapPackage.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstdint>
#include <vector>

class FolderFileLister;

// The stock-taking of a map folder (or of one container file): the component maps of its
// containers, sorted, with the products the containers carry and what the dependency
// resolver decided about them. Built, used and destroyed on one thread.
class MapFolderScan {
public:
    struct PackageConflict {
        const MapPackage* first = nullptr;
        const MapPackage* second = nullptr;
    };

    // Takes the folder's index path (numbered) and, unless the path names a file that is
    // no known map file, scans. CannotResolveException from the resolver passes on.
    explicit MapFolderScan(const os::Path& path);
    ~MapFolderScan();
    MapFolderScan(const MapFolderScan&) = delete;
    MapFolderScan& operator=(const MapFolderScan&) = delete;

    // Lists and reads the containers (or, when none gave maps, the own map files); true
    // when maps were found.
    bool scan(FolderFileLister& lister);
    // Adds the maps of one container, as a package when it carries a product record.
    bool addContainer(const os::String& path);
    void resolvePackages();
    // Sorts maps stably by the descriptor order.
    void sortMaps();
    // Appends, per conflict pair, the file of the first map of the second package; only
    // regular files inside the folder, never through a symbolic link.
    void conflictedFiles(std::vector<os::String>& out) const;

    // True when the index must be (re)built; false when it is current. mapCount (when
    // given) gets the number of maps the current index opens, indexPathOut its path.
    bool needsRebuild(uint32_t* mapCount = nullptr, os::Path* indexPathOut = nullptr) const;

    std::vector<MapDescriptor> maps;
    // The map files and containers of the folder whose headers could not be read: they
    // hold no map of the scan, and their owner is told.
    std::vector<os::String> unreadable;
    uint32_t mapFileCount = 0;
    os::Path folder;
    os::Path indexPath;
    uint8_t indexPathIsFile = 0;
    uint8_t failed = 0;
    std::vector<MapPackage> packages;
    std::vector<PackageConflict> conflicts;
    std::vector<uint32_t> supersededPackages;
    std::vector<uint32_t> loadedPackages;

private:
    bool hasSameMap(const MapDescriptor& descriptor) const;
};
