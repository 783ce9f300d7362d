#pragma once

#include "ui/DataFolders.h"

// The data folders of a program that has none: every folder invalid, sizes as plain bytes.
// Tests derive their folders from it and answer only the folders they use.
class NullDataFolders : public DataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(); }
    os::Path mapsFolder() override { return os::Path(); }
    os::Path tracksFolder() override { return os::Path(); }
    os::Path contentFolder(const os::String&) override { return os::Path(); }
    os::String byteSizeText(uint64_t bytes) override { return plainByteSizeText(bytes); }
};
