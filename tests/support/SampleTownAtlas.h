#pragma once

// The sample town's atlas of the default content, copied into a device root and opened.

#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/TempDeviceRoot.h"
#include "os/io/CachedFile.h"
#include "support/Text.h"

#include <filesystem>
#include <memory>
#include <string>

// The atlas formats join the registry before any test opens a map (the registry reads its
// callbacks when it is first made).
inline const bool sampleTownFormats = (MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats), true);

// Null when the default content holds no sample town.
inline std::unique_ptr<Map> openSampleTown(TempDeviceRoot& root)
{
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    const std::string path = std::string(KESTRUN_DEFAULT_CONTENT) + "/Applications/Data/" KESTRUN_APPLICATION_ID
                             "/Data/IsolatedStore/KestrunContent/Maps/Sample.qm2";
    if (!std::filesystem::exists(path))
        return nullptr;
    if (!std::filesystem::exists(root.native("Sample.qm2")))
        std::filesystem::copy_file(path, root.native("Sample.qm2"));
    const os::String device = wide("\\Sample.qm2");
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(device), MapLocation(device, 0, nullptr), 0xFFFF, 1033));
}

#include "map/MapFolderScan.h"
#include "map/atlas/indexer/CreateAtlas.h"
#include "os/io/FileBlockCache.h"
#include "os/sys/Progress.h"
#include "search/AddressIndexBuilders.h"
#include "search/SearchIndexReader.h"

// Builds the atlas the program builds (its address index included) over the maps in the
// root's folder `folder` and opens it; null when the build fails.
inline std::unique_ptr<Map> buildAndOpenAtlas(TempDeviceRoot& root, const std::string& folder)
{
    const os::Path scanned(wide("\\" + folder));
    MapFolderScan scan(scanned);
    os::Progress progress(os::String(), os::String(), 0, 100, nullptr);
    SearchAddressIndexFactory builders(scanned);
    if (createAtlas(scan, progress, nullptr, true, &builders) <= 0)
        return nullptr;
    std::string index;
    for (const auto& e : std::filesystem::directory_iterator(root.native(folder)))
        if (e.path().extension() == ".qti")
            index = e.path().filename().string();
    const os::String device = wide("\\" + folder + "\\" + index);
    os::FileBlockCache::forgetFile(device);
    return std::unique_ptr<Map>(
        MapFormatRegistry::openMap(new os::CachedFile(device), MapLocation(device, 0, nullptr), 0xFFFF, 1033));
}

// The atlas the program builds over the sample town (its address index included) in the
// root's folder "town"; null when the default content holds no sample town.
inline std::unique_ptr<Map> openSampleTownAtlas(TempDeviceRoot& root)
{
    SearchIndexReader::install();
    const std::string path = std::string(KESTRUN_DEFAULT_CONTENT) + "/Applications/Data/" KESTRUN_APPLICATION_ID
                             "/Data/IsolatedStore/KestrunContent/Maps/Sample.qm2";
    if (!std::filesystem::exists(path))
        return nullptr;
    std::filesystem::create_directories(root.native("town"));
    if (!std::filesystem::exists(root.native("town/Sample.qm2")))
        std::filesystem::copy_file(path, root.native("town/Sample.qm2"));
    return buildAndOpenAtlas(root, "town");
}
