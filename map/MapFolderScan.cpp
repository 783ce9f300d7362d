/*
 * Takes stock of the maps in a folder or in one container file and decides whether the atlas index
 * for them must be built again. The constructor settles the index path and runs scan, which fills
 * the shared public vectors: addContainer reads a container into maps or packages, resolvePackages
 * adds the maps of the loaded packages to maps, and sortMaps orders the result. Own map files are
 * read only when the containers gave no map. conflictedFiles and needsRebuild then read this state
 * without changing it, so they depend on the scan having run.
 */
#include "map/MapFolderScan.h"

#include "map/AtlasIndex.h"
#include "map/MapFormatRegistry.h"
#include "map/Qm3Container.h"
#include "map/RenderStatistics.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/ProductTable.h"
#include "map/atlas/indexer/FolderFileLister.h"
#include "map/atlas/indexer/IndexFileList.h"
#include "map/atlas/indexer/MapDependencyResolver.h"
#include "map/atlas/indexer/ProductRecord.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/sys/TickCount.h"

namespace folderscan {

bool isContainerExtension(const os::Path& path)
{
    return isAtlasMapExtension(path.extension().c_str());
}

bool isOwnMapExtension(const os::Path& path)
{
    os::String extension = path.extension();
    extension.toLower();
    return MapFormatRegistry::instance().isOwnMap(extension.c_str());
}

// Reads the map header at the descriptor's offset of the file.
bool readMapHeader(MapDescriptor& descriptor)
{
    try {
        // The header is read through a stream of its own, so addContainer keeps its place in the
        // offset table while it calls this for each entry.
        os::CachedFileInputStream stream(descriptor.path);
        if (!stream.seek(descriptor.offset, os::seekStart) || stream.position() != descriptor.offset)
            return false;
        return descriptor.readHeader(stream);
    } catch (const os::Exception&) {
        // A file that cannot be opened or read counts as having no valid header, so the scan goes
        // on with the next one.
        return false;
    }
}

// A ".." component could lead out of the folder whatever the text's prefix says.
bool climbsUp(const os::String& path)
{
    const os::String up(u"..");
    uint32_t start = 0;
    // Whole components are compared: "a\..\b" splits into "a", ".." and "b" and is caught at the
    // second, while "a..b" passes as a single component.
    while (start <= path.length()) {
        uint32_t end = path.find(u'\\', start);
        if (end == os::npos)
            end = path.length();
        if (path.substr(start, end - start) == up)
            return true;
        start = end + 1;
    }
    return false;
}

// Measures the index check into the process-wide statistic.
class IndexCheckTimer {
public:
    IndexCheckTimer()
        : m_start(os::tickCount())
    {
    }
    // Runs on every way out of the check, exceptions included. The value is stored, not added, so
    // the statistic holds the latest check only.
    ~IndexCheckTimer() { RenderStatistics::indexCheckTime.store(os::tickCount() - m_start); }

private:
    uint32_t m_start;
};

}

using namespace folderscan;

MapFolderScan::MapFolderScan(const os::Path& path)
    : folder(path)
{
    indexPathIsFile = atlasIndexPath(path, indexPath, true) ? 1 : 0;
    // Nothing is scanned here, so maps stays empty and needsRebuild cannot answer false.
    if (indexPathIsFile && !isKnownMapFile(indexPath.text()))
        return;
    FolderFileLister lister(path);
    scan(lister);
}

MapFolderScan::~MapFolderScan() = default;

bool MapFolderScan::hasSameMap(const MapDescriptor& descriptor) const
{
    for (const MapDescriptor& map : maps) {
        if (map.sameData(descriptor))
            return true;
    }
    return false;
}

bool MapFolderScan::scan(FolderFileLister& lister)
{
    mapFileCount = 0;
    maps.clear();
    unreadable.clear();
    packages.clear();
    conflicts.clear();
    loadedPackages.clear();
    supersededPackages.clear();
    // When the index path is itself a container, it has to be readable; otherwise failed makes
    // needsRebuild answer true at once.
    if (isContainerExtension(indexPath) && !addContainer(indexPath.text())) {
        failed = 1;
        return false;
    }
    if (!indexPathIsFile) {
        os::Vector<os::Path> sevens;
        os::Vector<os::Path> threes;
        if (!lister.listFiles(os::String(u"*.qm7"), sevens) || !lister.listFiles(os::String(u"*.qm3"), threes))
            return false;
        // The qm7 files go first, so a map that they put into maps directly wins over the same
        // data in a qm3 file.
        for (const os::Vector<os::Path>* group : {&sevens, &threes}) {
            for (const os::Path& path : *group) {
                if (isKnownMapFile(path.text()) && addContainer(path.text()))
                    ++mapFileCount;
                else
                    unreadable.push_back(path.text());
            }
        }
    }
    // Must follow the last addContainer, because packages are resolved against each other, and
    // come before the test for empty maps, because package maps reach maps only here.
    resolvePackages();
    if (maps.empty()) {
        os::Vector<os::Path> files;
        if (!lister.listFiles(os::String(u"*"), files))
            return false;
        for (const os::Path& path : files) {
            if (!isOwnMapExtension(path))
                continue;
            MapDescriptor descriptor(path.text(), 0);
            if (!readMapHeader(descriptor))
                unreadable.push_back(path.text());
            else if (!hasSameMap(descriptor))
                maps.push_back(descriptor);
        }
    }
    sortMaps();
    return !maps.empty();
}

bool MapFolderScan::addContainer(const os::String& path)
{
    try {
        os::CachedFileInputStream stream(path);
        const Qm3Container container(stream);
        if (!container.accepts(Qm3Container::highestVersion))
            return false;
        const uint32_t headerSize = container.size();
        AtlasIndexHeader index;
        if (!stream.seek(headerSize, os::seekStart) || !index.read(stream))
            return false;
        const uint64_t size = stream.size();
        // The offset table's position depends on the container version. The sum is made in 64 bits
        // so that it cannot wrap: a word of 0xFFFFFFFF plus 12 stays above 4 GB and is compared
        // with the file size as such.
        const uint64_t table = container.version() == 0 ? uint64_t(container.word(2)) + 12 : uint64_t(container.word(3)) + 24;
        if (table > size || !stream.seek(int64_t(table), os::seekStart))
            return false;
        // Maps are gathered here first, so a container that fails halfway leaves nothing in maps
        // or packages.
        std::vector<MapDescriptor> local;
        const uint32_t count = index.u32(AtlasIndexHeader::mapCount);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t word[4];
            if (!os::readFully(stream, word, 4))
                return false;
            const uint32_t start = os::loadU32(word);
            if (start == 0)
                continue;
            // Table entries count from the end of the container header: with a header of 24 bytes,
            // an entry of 1000 means file offset 1024. Zero entries are empty, and sums beyond 32
            // bits are skipped because a descriptor's offset is 32 bits wide.
            const uint64_t at = uint64_t(headerSize) + start;
            if (at > 0xFFFFFFFFull)
                continue;
            MapDescriptor descriptor(path, uint32_t(at));
            if (readMapHeader(descriptor) && !hasSameMap(descriptor))
                local.push_back(descriptor);
        }
        const uint32_t stamp = index.u32(AtlasIndexHeader::dataStamp);
        // With nothing after the table, the container has no product record of its own, and the
        // product is looked up by file size and data stamp. The size is passed as low and high
        // halves: 0x100000010 becomes 0x10 and 1. An unknown product's maps go straight into maps,
        // without a package.
        if (stream.position() >= size) {
            const CompoundRecord* known = ProductTable::instance().find(uint32_t(size), uint32_t(size >> 32), stamp);
            if (!known) {
                maps.insert(maps.end(), local.begin(), local.end());
                return true;
            }
            MapPackage package;
            static_cast<CompoundRecord&>(package) = *known;
            package.maps = local;
            packages.push_back(package);
            return true;
        }
        MapPackage package;
        if (!readProductRecord(package, stream))
            return false;
        package.maps = local;
        packages.push_back(package);
        return true;
    } catch (const os::Exception&) {
        return false;
    }
}

void MapFolderScan::resolvePackages()
{
    if (packages.empty())
        return;
    std::vector<const CompoundRecord*> records;
    for (const MapPackage& package : packages)
        records.push_back(&package);
    MapDependencyResolver resolver(records);
    resolver.resolve();
    // The pairs point into packages, so that vector must not grow or be cleared while conflicts is
    // in use. The downcast holds because records contains only MapPackage elements.
    for (const MapDependencyResolver::ConflictPair& pair : resolver.conflictPairs())
        conflicts.push_back({static_cast<const MapPackage*>(pair.kept), static_cast<const MapPackage*>(pair.dropped)});
    // A package that is neither replaced nor loaded enters neither list, and its maps stay out of
    // maps.
    for (uint32_t i = 0; i < packages.size(); ++i) {
        if (resolver.isReplaced(&packages[i]))
            supersededPackages.push_back(i);
        else if (resolver.isLoaded(&packages[i]))
            loadedPackages.push_back(i);
    }
    for (uint32_t i : loadedPackages)
        maps.insert(maps.end(), packages[i].maps.begin(), packages[i].maps.end());
}

void MapFolderScan::sortMaps()
{
    // Maps that the order does not separate keep their order of insertion, so maps from containers
    // without a package stay ahead of package maps.
    std::stable_sort(maps.begin(), maps.end(), &MapDescriptor::precedes);
}

void MapFolderScan::conflictedFiles(std::vector<os::String>& out) const
{
    // For a scan of a single file, the folder that holds the file is the limit.
    const os::Path base = os::FileSystem::isDirectory(folder) ? folder : folder.parentPath();
    for (const PackageConflict& pair : conflicts) {
        // A package that brought no map names no file to remove.
        if (!pair.second || pair.second->maps.empty())
            continue;
        const os::Path file(pair.second->maps.front().path);
        if (climbsUp(file.text()) || !file.isInside(base) || !os::FileSystem::isRegularFileNoLink(file))
            continue;
        out.push_back(file.text());
    }
}

namespace {

constexpr uint32_t oldNameIndexMagic = 0x58494E51;  // "QNIX"

}

bool MapFolderScan::needsRebuild(uint32_t* mapCount, os::Path* indexPathOut) const
{
    // This exit comes before the outputs are touched, so mapCount and indexPathOut keep the
    // caller's values.
    if (failed)
        return true;
    IndexCheckTimer timer;
    if (mapCount)
        *mapCount = 0;
    if (!os::FileSystem::isFile(indexPath))
        return true;
    if (indexPathOut)
        *indexPathOut = indexPath;
    try {
        os::CachedFileInputStream stream(indexPath.text());
        uint32_t start = 0;
        if (indexPathIsFile) {
            const Qm3Container container(stream);
            if (!container.accepts(Qm3Container::highestVersion))
                return true;
            // In a container the index header follows the container header; in a folder's index
            // file it starts at 0.
            start = container.size();
        }
        AtlasIndexHeader header;
        if (!stream.seek(start, os::seekStart) || !header.read(stream))
            return true;
        const uint32_t version = header.u16(AtlasIndexHeader::version);
        if (header.u32(AtlasIndexHeader::magic) != AtlasIndexHeader::magicValue || (version != 58 && version != 59) ||
            header.u32(AtlasIndexHeader::mapsFormat) < 14 || (header.u32(AtlasIndexHeader::flags) & 4) == 0)
            return true;
        // Address and name indexes of the earlier layout ("QNIX" records) are out of date.
        const uint32_t flags = header.u32(AtlasIndexHeader::flags);
        if ((flags & 1) != 0 && (flags & AtlasIndexHeader::flagSearchSections) == 0)
            return true;
        // An offset of zero means the section is absent and is passed over. Offsets count from
        // start.
        for (const uint32_t field : {AtlasIndexHeader::nameIndex, AtlasIndexHeader::patternIndex}) {
            const uint32_t at = header.u32(field);
            uint8_t tag[4];
            if (at != 0 && stream.seek(int64_t(start) + at, os::seekStart) && os::readFully(stream, tag, 4) &&
                os::loadU32(tag) == oldNameIndexMagic)
                return true;
        }
        // The count is written before the last checks, so it may be set even when the answer is
        // true.
        if (mapCount) {
            if (indexPathIsFile) {
                *mapCount = 1;
            } else {
                *mapCount = header.u32(AtlasIndexHeader::mapCount);
                // For a folder, start is 0, so these offsets are used as they are. The nested
                // count replaces the header's only if the second word of the file list is non-zero
                // and the seeks and reads succeed.
                const uint32_t nested = header.u32(AtlasIndexHeader::nestedAtlases);
                uint8_t word[4];
                if (nested != 0 && stream.seek(int64_t(header.u32(AtlasIndexHeader::fileList)) + 4, os::seekStart) &&
                    os::readFully(stream, word, 4) && os::loadU32(word) != 0 && stream.seek(nested, os::seekStart) &&
                    os::readFully(stream, word, 2))
                    *mapCount = os::loadU16(word);
            }
        }
        if (!indexPath.parentPath().isValid())
            return true;
        if (maps.empty())
            return true;
        // Only a folder's index is compared with the scan; for a single container the header
        // checks and a non-empty maps decide.
        if (!indexPathIsFile && fileListChanged(header, stream, indexPath.parentPath(), *this))
            return true;
    } catch (const os::EOFException&) {
        // An index that ends early is rebuilt.
        return true;
    } catch (const os::FileNotFoundException&) {
        return true;
    }
    return false;
}
