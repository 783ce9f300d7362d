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
