#pragma once

class MapFormatRegistry;

// The ".img" map files as a map format.
class ImgMapFormat {
public:
    // Adds the format's registration callback to the map format registry.
    static void registerFormat();
    // The callback: adds the entry of the format.
    static void addEntry(MapFormatRegistry& registry);
};
