// kestrun-atlas: builds a map folder's atlas index, or says whether it is current, as the
// application would on a fresh start. Device paths are native paths under the root "/".
//
//   kestrun-atlas build DIR    writes DIR's index; prints the map count and rejected maps
//   kestrun-atlas check DIR    prints "current" or "stale: <why>"

#include "map/AtlasIndex.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/atlas/build/CreateAtlas.h"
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

std::string utf8(const os::String& text)
{
    std::vector<char> buffer(text.length() * 4 + 1);
    const uint32_t n = os::toUtf8(text, buffer.data(), uint32_t(buffer.size()));
    return std::string(buffer.data(), n > 0 ? n - 1 : 0);
}

bool devicePathOf(const std::string& native, os::String& out)
{
    std::error_code failed;
    const std::filesystem::path real = std::filesystem::canonical(native, failed);
    if (failed) {
        std::fprintf(stderr, "%s: %s\n", native.c_str(), failed.message().c_str());
        return false;
    }
    std::string path = real.string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    os::fromUtf8(out, path.c_str());
    return true;
}

// Why the folder's index is not current, as far as the header tells.
std::string staleReason(const MapFolderScan& scan)
{
    if (scan.failed)
        return "the container cannot be read";
    if (!os::FileSystem::isFile(scan.indexPath))
        return "no index file " + utf8(scan.indexPath.text());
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
    if (!devicePathOf(argv[2], folder))
        return 1;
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
            std::printf("rejected: %s\n", utf8(path).c_str());
        return count > 0 ? 0 : 1;
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "%s\n", utf8(e.message()).c_str());
        return 1;
    }
}
