// kestrun-atlas: builds a map folder's atlas index, or says whether it is current, as the
// application would on a fresh start. Device paths are native paths under the root "/".
//
//   kestrun-atlas build DIR    writes DIR's index; prints the map count and rejected maps
//   kestrun-atlas check DIR    prints "current" or "stale: <why>"

#include "../DevicePaths.h"
#include "map/AtlasIndex.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Why the folder's index is not current, as far as the header tells.
std::string staleReason(const MapFolderScan& scan)
{
    if (scan.failed)
        return "the container cannot be read";
    if (!os::FileSystem::isFile(scan.indexPath))
        return "no index file " + tools::nativePathOf(scan.indexPath.text());
    if (scan.maps.empty())
        return "no maps in the folder";
    try {
        os::CachedFileInputStream stream(scan.indexPath.text());
        AtlasIndexHeader header;
        if (!header.read(stream) || header.u32(AtlasIndexHeader::magic) != AtlasIndexHeader::magicValue)
            return "not an index file";
        if ((header.u32(AtlasIndexHeader::flags) & 4) == 0)
            return "the index is incomplete (an interrupted build)";
    } catch (const os::Exception&) {
        return "the index cannot be read";
    }
    return "the maps differ from the index's file list";
}

int usage()
{
    std::fprintf(stderr, "usage: kestrun-atlas build DIR | check DIR\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    const std::string command = argv[1];
    if (command != "build" && command != "check")
        return usage();
    if (!os::setDeviceRoot("/")) {
        std::fprintf(stderr, "cannot use / as the device root\n");
        return 1;
    }
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    os::String folder;
    std::string error;
    if (!tools::devicePathOf(argv[2], folder, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    try {
        MapFolderScan scan{os::Path(folder)};
        if (command == "check") {
            if (!scan.needsRebuild()) {
                std::printf("current\n");
                return 0;
            }
            std::printf("stale: %s\n", staleReason(scan).c_str());
            return 1;
        }
        os::Progress progress(os::String(), os::String(), 0, 100);
        std::vector<os::String> rejected;
        const int32_t count = createAtlas(scan, progress, &rejected, false);
        std::printf("maps: %d\n", count);
        for (const os::String& path : rejected)
            std::printf("rejected: %s\n", tools::nativePathOf(path).c_str());
        return count > 0 ? 0 : 1;
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "%s\n", tools::utf8Of(e.message()).c_str());
        return 1;
    }
}
