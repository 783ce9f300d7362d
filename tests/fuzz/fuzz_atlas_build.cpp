#include "FuzzAtlas.h"

#include "map/MapFolderScan.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/sys/Progress.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The atlas build over a map folder. The input is a folder of small maps: a count byte (one
// to four maps), then each map as a u16 length and its bytes (own maps and the atlas tests'
// maps). The maps are written to a folder of their own, the folder's index is built from
// them and, when one was written, opened and asked what an atlas answers. The build
// answers the maps it took, at most the files there were; whatever it cannot open it
// leaves out, and the folder keeps no scratch file.
namespace {

constexpr uint32_t mostMaps = 4;

std::string nativeFolder()
{
    return fuzz::deviceRoot() + "/build";
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    fuzz::prepareAtlasFolder();
    fuzz::removeDeviceFolder("build");
    std::filesystem::create_directories(nativeFolder());
    const uint32_t count = data[0] % mostMaps + 1;
    size_t at = 1;
    uint32_t written = 0;
    for (uint32_t k = 0; k < count && at + 2 <= size; ++k) {
        const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        char name[32];
        std::snprintf(name, sizeof name, "build/m%u.qm2", k);
        fuzz::writeDeviceFile(name, data + at, length);
        at += length;
        ++written;
    }
    int32_t made = 0;
    fuzz::tolerate([&] {
        MapFolderScan scan(os::Path(u"\\build"));
        os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
        std::vector<os::String> rejected;
        made = createAtlas(scan, progress, &rejected, false);
        if (made < 0 || uint32_t(made) + rejected.size() > written + 1)
            fuzz::fail("the build took or refused more maps than the folder held");
    });
    std::string index;
    for (const auto& e : std::filesystem::directory_iterator(nativeFolder())) {
        if (e.path().extension() == ".tmp")
            fuzz::fail("the build left a scratch file");
        if (e.path().extension() == ".qti")
            index = e.path().filename().string();
    }
    if (!index.empty()) {
        std::vector<uint8_t> bytes;
        {
            FILE* in = std::fopen((nativeFolder() + "/" + index).c_str(), "rb");
            if (!in)
                fuzz::fail("the index written cannot be read");
            uint8_t block[4096];
            size_t got;
            while ((got = std::fread(block, 1, sizeof block, in)) > 0)
                bytes.insert(bytes.end(), block, block + got);
            std::fclose(in);
        }
        const std::string name = "build/" + index;
        fuzz::exerciseAtlas(name.c_str(), bytes.data(), bytes.size());
    }
    return 0;
}
