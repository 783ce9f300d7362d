#pragma once

#include "os/io/Path.h"

#include <cstdint>

class Map;

// The reader of ".img" map files, as a map format plug-in.
class ImgMapFormat {
public:
    // Registers the format with the map format registry.
    static void registerFormat();
    // The plug-in: null for files that are not of this format.
    static Map* open(const os::Path& path, uint16_t defaultLanguage, uint16_t labelLanguage);
};
