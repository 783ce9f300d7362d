// The file browser's folder listing: FolderListModel::refresh over a folder of 2,000 entries
// (200 folders, 1,800 "*.gpx" files) against one opendir/readdir pass over the same folder
// that stats every entry, as the listing needs each entry's kind, size and time. The ratio
// is time ours / time readdir.

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "skin/images/ImageCache.h"
#include "ui/files/FolderListModel.h"

#include "support/Text.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int folderCount = 200;
constexpr int fileCount = 1800;

// A device root with the listed folder, made once and removed at exit.
struct ListingTree {
    ListingTree()
    {
        char pattern[] = "/tmp/kestrun-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        const std::string data = root + "/Applications/Data/" + utf8(os::FileSystem::builtInApplicationId(0)) + "/Data/IsolatedStore";
        native = data + "/Big";
        std::filesystem::create_directories(native);
        for (int i = 0; i < folderCount; ++i)
            std::filesystem::create_directory(native + "/Folder " + std::to_string(i));
        for (int i = 0; i < fileCount; ++i)
            std::ofstream(native + "/Track " + std::to_string(i) + ".gpx") << "<gpx/>";
        os::setDeviceRoot(root);
        device = os::Path(os::FileSystem::dataFolder(), os::String(u"Big"));
    }
    ~ListingTree()
    {
        os::setDeviceRoot(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
    std::string native;
    os::Path device;
};

ListingTree& tree()
{
    static ListingTree made;
    return made;
}

int readdirPass(const std::string& folder, uint64_t& bytes)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int entries = 0;
    std::string path;
    struct stat info;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        path = folder + "/" + entry->d_name;
        if (::stat(path.c_str(), &info) == 0)
            bytes += uint64_t(info.st_size);
        ++entries;
    }
    ::closedir(dir);
    return entries;
}

void folderListing_ours(benchmark::State& state)
{
    ListingTree& listed = tree();
    ImageCache cache;
    files::FolderListModel model(cache, os::String(u"Bench"), listed.device.text(), false, true);
    os::Vector<files::FileFilter> filters;
    filters.push_back(files::FileFilter(os::String(u"GPX"), os::String(u"*.gpx"), os::String(u"gpx")));
    model.setFilters(filters);
    model.refresh();
    if (model.itemCount() != folderCount + fileCount)
        state.SkipWithError("the listing misses entries");
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.itemCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (folderCount + fileCount));
}

void folderListing_readdir(benchmark::State& state)
{
    ListingTree& listed = tree();
    uint64_t bytes = 0;
    if (readdirPass(listed.native, bytes) != folderCount + fileCount)
        state.SkipWithError("readdir misses entries");
    for (auto _ : state) {
        benchmark::DoNotOptimize(readdirPass(listed.native, bytes));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (folderCount + fileCount));
}

}  // namespace

BENCHMARK(folderListing_ours)->Name("FolderListing/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(folderListing_readdir)->Name("FolderListing/readdir")->Unit(benchmark::kMillisecond);
