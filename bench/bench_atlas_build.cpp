// The atlas build and its currency check against the floors of the files they read:
// createAtlas over 62 test maps of 256 KB (MB/s) against `cat` of the same files to
// /dev/null, and MapFolderScan::needsRebuild of a 1,000-map folder against
// `find -printf '%s %T@'` over it. Both sides run in the same process and are timed by
// wall time. The maps are the atlas tests' maps, written to a temporary device root.
#include "IndexFixtureWriter.h"
#include "atlas/FakeMap.h"

#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/io/DeviceRoot.h"
#include "os/sys/Progress.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBuildMaps = 62;
constexpr uint32_t kCheckMaps = 1000;
constexpr size_t kMapBytes = 256 * 1024;

struct Folders {
    Folders()
    {
        char pattern[] = "/tmp/kestrun-bench-build-XXXXXX";
        root = ::mkdtemp(pattern);
        // A device root with the application's data folder, as on a device: without it the
        // file layer looks for that folder on every path it maps.
        std::filesystem::create_directories(
            root + "/Applications/Data/6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30/Data/IsolatedStore");
        os::setDeviceRoot(root);
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        write("build", kBuildMaps, kMapBytes);
        write("check", kCheckMaps, 0);
        MapFolderScan scan{os::Path(u"\\check")};
        os::Progress progress(os::String(), os::String(), 0, 100);
        createAtlas(scan, progress, nullptr, false);
    }
    ~Folders() { std::filesystem::remove_all(root); }

    void write(const std::string& folder, uint32_t count, size_t size)
    {
        std::filesystem::create_directories(root + "/" + folder);
        for (uint32_t k = 0; k < count; ++k) {
            mapwriter::FakeMapScene f;
            f.dataStamp = 0x1000 + k;
            f.maxX2 = 1000;
            f.maxY2 = 1000;
            f.year = 2024;
            f.month = 1;
            f.day = uint8_t(1 + k % 28);
            std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
            if (bytes.size() < size)
                bytes.resize(size);
            char name[32];
            std::snprintf(name, sizeof name, "/map%04u.qm2", k);
            std::ofstream out(root + "/" + folder + name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            totalBytes += folder == "build" ? bytes.size() : 0;
        }
    }

    std::string root;
    size_t totalBytes = 0;
};

Folders& folders()
{
    static Folders f;
    return f;
}

void CreateAtlas_ours(benchmark::State& state)
{
    Folders& f = folders();
    for (auto _ : state) {
        MapFolderScan scan{os::Path(u"\\build")};
        os::Progress progress(os::String(), os::String(), 0, 100);
        benchmark::DoNotOptimize(createAtlas(scan, progress, nullptr, false));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
}
BENCHMARK(CreateAtlas_ours)->Name("CreateAtlas/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

void CreateAtlas_cat(benchmark::State& state)
{
    Folders& f = folders();
    const std::string command = "cat " + f.root + "/build/*.qm2 > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
}
BENCHMARK(CreateAtlas_cat)->Name("CreateAtlas/cat")->UseRealTime()->Unit(benchmark::kMillisecond);

void NeedsRebuild_ours(benchmark::State& state)
{
    folders();
    MapFolderScan scan{os::Path(u"\\check")};
    for (auto _ : state)
        benchmark::DoNotOptimize(scan.needsRebuild());
}
BENCHMARK(NeedsRebuild_ours)->Name("NeedsRebuild/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

void NeedsRebuild_find(benchmark::State& state)
{
    Folders& f = folders();
    const std::string command = "find " + f.root + "/check -printf '%s %T@\\n' > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(NeedsRebuild_find)->Name("NeedsRebuild/find")->UseRealTime()->Unit(benchmark::kMillisecond);

// The scan that comes before the check in the application, for the record.
void ScanAndCheck_ours(benchmark::State& state)
{
    folders();
    for (auto _ : state) {
        MapFolderScan scan{os::Path(u"\\check")};
        benchmark::DoNotOptimize(scan.needsRebuild());
    }
}
BENCHMARK(ScanAndCheck_ours)->Name("ScanAndCheck/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

void ScanAndCheck_find(benchmark::State& state)
{
    NeedsRebuild_find(state);
}
BENCHMARK(ScanAndCheck_find)->Name("ScanAndCheck/find")->UseRealTime()->Unit(benchmark::kMillisecond);

}
