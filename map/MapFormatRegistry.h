#pragma once

#include "os/io/Path.h"

#include <cstdint>

class Map;

// The map file formats the program can open. Each plug-in is a function that opens the
// file as its format, or answers null when the file is not of it.
class MapFormatRegistry {
public:
    using Plugin = Map* (*)(const os::Path& path, uint16_t defaultLanguage, uint16_t labelLanguage);

    // Appends the plug-in unless it is listed already.
    static void addPlugin(Plugin plugin);
    static uint32_t pluginCount();
    static Plugin plugin(uint32_t index);

    // The map of the first plug-in that accepts the file (owned by the caller). Throws
    // UnknownMapFormatException when none does, and the stream exceptions when the file
    // cannot be read.
    static Map* openMap(const os::Path& path, uint16_t defaultLanguage, uint16_t labelLanguage);
};
