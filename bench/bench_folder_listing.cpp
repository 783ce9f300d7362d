// The file browser's folder listing: FolderListModel::refresh over a folder of 2,000 entries
// (200 folders, 1,800 "*.gpx" files) against one opendir/readdir pass over the same folder
// that stats every entry, as the listing needs each entry's kind, size and time. The
// listing also shows whether each folder holds subfolders and matching files and lists in
// name order, so the peer does that work too: two readdir/stat passes over every folder
// entry (any folder, any "*.gpx" file) and a sort of the names. The ratio is time ours /
// time readdir.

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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Whether the folder holds an entry that is a folder (folders) or a "*.gpx" file.
bool holdsAny(const std::string& folder, bool folders)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    std::string path;
    struct stat info;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!folders && (name.size() < 4 || name.compare(name.size() - 4, 4, ".gpx") != 0))
            continue;
        path = folder + "/" + name;
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) == folders)
            found = true;
    }
    ::closedir(dir);
    return found;
}

int readdirPass(const std::string& folder, uint64_t& bytes)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    std::string path;
    struct stat info;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        path = folder + "/" + entry->d_name;
        if (::stat(path.c_str(), &info) == 0) {
            bytes += uint64_t(info.st_size);
            if (S_ISDIR(info.st_mode))
                bytes += uint64_t(holdsAny(path, true)) + uint64_t(holdsAny(path, false));
        }
        names.push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return int(names.size());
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
