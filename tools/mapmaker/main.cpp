// kestrun-mapmaker: own maps from OpenStreetMap extracts.
//
//   kestrun-mapmaker [--name NAME] [--quiet] [--node-ids FILE] IN OUT.qm2
//       the map of one extract (OSM XML, .osm.bz2, .osm.gz or .pbf): drawing, road graph,
//       addresses and the search indexes of its places. NAME is its title (the input's
//       name without its suffixes when not given); --node-ids writes the OSM id of each
//       road graph node, one a line in node order.
//   kestrun-mapmaker --atlas DIR [--quiet] IN...
//       one map a extract into the folder DIR, named as the extract, and the folder's atlas
//       index over them.
//
// Every map is written to "OUT.tmp", opened and read by the program's own readers, and
// only then renamed over OUT. Problems with single elements are told on standard error and
// the rest is made; exit status 1 when no map could be made, 2 for a bad command line.
#include "../DevicePaths.h"
#include "MapMaker.h"
#include "OsmInput.h"

#include "map/Map.h"
#include "map/MapFolderScan.h"
#include "map/MapFormatRegistry.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "map/own/Qm2Map.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/io/OutputStream.h"
#include "os/sys/Progress.h"
#include "os/text/TextConversion.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: kestrun-mapmaker [--name NAME] [--quiet] [--node-ids FILE] IN.osm[.bz2]|IN.pbf OUT.qm2\n"
        "       kestrun-mapmaker --atlas DIR [--quiet] IN...\n");
    return 2;
}

// The extract's name: its file name without the OSM suffixes.
std::string baseName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    for (const char* suffix : {".bz2", ".gz", ".pbf", ".osm", ".xml"})
        if (name.size() > std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            name.resize(name.size() - std::strlen(suffix));
    return name.empty() ? "Map" : name;
}

// Opens the written map with the program's readers and walks its road graph; the fault
// when it cannot.
std::string checkMap(const std::string& file, uint32_t junctions)
{
    os::String path;
    std::string error;
    if (!tools::devicePathOf(file, path, error))
        return error;
    try {
        std::unique_ptr<Map> map(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0x7F, 0xFFFF));
        auto* own = dynamic_cast<Qm2Map*>(map.get());
        if (!own)
            return "the program does not take it for an own map";
        if (junctions == 0)
            return "";
        if (!own->isRoutable() || own->roadNodeCount() != junctions)
            return "its road graph does not read back";
        std::vector<RoadLink> links(own->maxNodeLinks());
        TrafficOptions options;
        for (uint32_t v = 0; v < junctions; ++v) {
            RoadNodeHeader header;
            const uint32_t k = links.empty() ? 0 : own->roadElementLinks(0, v, &header, links.data(), &options);
            for (uint32_t j = 0; j < k; ++j)
                if (links[j].target >= junctions)
                    return "road node " + std::to_string(v) + " links to a node that is not there";
        }
    } catch (const os::Exception& e) {
        return tools::utf8Of(e.message());
    }
    return "";
}

void tell(const std::vector<std::string>& warnings, const std::string& input)
{
    constexpr size_t shown = 40;
    for (size_t i = 0; i < warnings.size() && i < shown; ++i)
        std::fprintf(stderr, "%s: %s\n", input.c_str(), warnings[i].c_str());
    if (warnings.size() > shown)
        std::fprintf(stderr, "%s: %zu more problems like these\n", input.c_str(), warnings.size() - shown);
}

// Makes one map; 0 when it was written.
int makeOne(const std::string& input, const std::string& output, const std::string& name, bool quiet,
    const std::string& nodeIds)
{
    const auto started = std::chrono::steady_clock::now();
    mapmaker::OsmReport report;
    mapwriter::OsmData data;
    try {
        data = mapmaker::readOsmFile(input, report, !quiet && isatty(2));
    } catch (const mapmaker::OsmInputError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    tell(report.warnings, input);
    std::vector<std::string> warnings;
    mapmaker::MadeMap made;
    try {
        if (!quiet)
            std::fprintf(stderr, "%s: %zu nodes, %zu ways, %zu relations read; making the map\n", input.c_str(),
                data.nodes.size(), data.ways.size(), data.relations.size());
        made = mapmaker::makeMap(data, name.empty() ? baseName(input) : name, report.newest, warnings);
    } catch (const std::exception& e) {
        tell(warnings, input);
        std::fprintf(stderr, "%s: no map made: %s\n", input.c_str(), e.what());
        return 1;
    }
    tell(warnings, input);
    data = {};
    // Written to "OUT.tmp" and moved over OUT by the file system's whole-file replacement,
    // once the program's readers have taken the scratch file.
    os::String folder;
    std::string error;
    const std::filesystem::path target(output);
    const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
    if (!tools::devicePathOf(parent.string(), folder, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    os::String fileName;
    os::fromUtf8(fileName, target.filename().string().c_str());
    const os::Path path(os::Path(folder), fileName);
    const os::Path temporary = os::FileSystem::temporaryFor(path);
    const std::string scratch = tools::nativePathOf(temporary.text());
    try {
        std::unique_ptr<os::FileOutputStream> file(os::FileSystem::createTemporary(temporary, 0644));
        try {
            os::writeAll(*file, made.bytes.data(), uint32_t(made.bytes.size()));
            file->close();
        } catch (...) {
            file.reset();
            os::FileSystem::remove(temporary, false);
            throw;
        }
        const std::string fault = checkMap(scratch, made.roads.junctions);
        if (!fault.empty()) {
            std::fprintf(stderr, "%s: the map made does not read back (%s); nothing written\n", output.c_str(),
                fault.c_str());
            os::FileSystem::remove(temporary, false);
            return 1;
        }
        os::FileSystem::replaceWithTemporary(temporary, path);
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), tools::utf8Of(e.message()).c_str());
        return 1;
    }
    if (!nodeIds.empty()) {
        std::ofstream ids(nodeIds);
        for (int64_t id : made.roads.nodeIds)
            ids << id << "\n";
    }
    if (!quiet) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr,
            "%s: %zu bytes, %u road nodes, %u road elements, %u forbidden turns, %.2f s, peak memory %ld MB\n",
            output.c_str(), made.bytes.size(), made.roads.junctions, made.roads.elements, made.roads.forbiddenTurns,
            seconds, usage.ru_maxrss / 1024);
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string name, atlas, nodeIds;
    bool quiet = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--name" || arg == "--atlas" || arg == "--node-ids") && i + 1 < argc)
            (arg == "--name" ? name : arg == "--atlas" ? atlas : nodeIds) = argv[++i];
        else if (arg == "--quiet")
            quiet = true;
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            files.push_back(arg);
    }
    if (!os::setDeviceRoot("/")) {
        std::fprintf(stderr, "kestrun-mapmaker: cannot use / as the device root\n");
        return 1;
    }
    if (atlas.empty()) {
        if (files.size() != 2)
            return usage();
        return makeOne(files[0], files[1], name, quiet, nodeIds);
    }
    if (files.empty() || !name.empty() || !nodeIds.empty())
        return usage();
    std::error_code failed;
    std::filesystem::create_directories(atlas, failed);
    int made = 0;
    for (const std::string& input : files)
        if (makeOne(input, (std::filesystem::path(atlas) / (baseName(input) + ".qm2")).string(), "", quiet, "") == 0)
            ++made;
    if (made == 0) {
        std::fprintf(stderr, "kestrun-mapmaker: no map made; no atlas\n");
        return 1;
    }
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    os::String folder;
    std::string error;
    if (!tools::devicePathOf(atlas, folder, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    try {
        MapFolderScan scan{os::Path(folder)};
        os::Progress progress(os::String(), os::String(), 0, 100);
        std::vector<os::String> rejected;
        const int32_t count = createAtlas(scan, progress, &rejected, false);
        for (const os::String& path : rejected)
            std::fprintf(stderr, "%s: left out of the atlas\n", tools::nativePathOf(path).c_str());
        if (!quiet)
            std::fprintf(stderr, "%s: atlas of %d maps\n", atlas.c_str(), count);
        return count == made ? 0 : 1;
    } catch (const os::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", atlas.c_str(), tools::utf8Of(e.message()).c_str());
        return 1;
    }
}
