#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rendermap {

// The command line of the render tool.
struct RenderOptions {
    std::string mapPath;
    // Empty: the built-in skin the build made.
    std::string skinPath;
    std::string outPath;
    std::string dumpPath;
    std::string labelsPath;
    double latitude = 0.0;
    double longitude = 0.0;
    bool hasCentre = false;
    float zoom = 14.0f;
    int rotation = 0;
    int tilt = 90;
    bool night = false;
    int width = 480;
    int height = 800;
    bool viewInfo = false;
    // Off: the map without its labels and icons, the ground a label test compares against.
    bool labels = true;
    // Lines and fills smoothed, as the map screen draws with DoAntialiasing on.
    bool smooth = false;
    // Points and labels through the POI catalogue's default display filters, as the map
    // screen shows them; off, every point and label is drawn.
    bool poiFilters = false;
    // Frames drawn again after the first and timed in the thread's processor time; the
    // median, 95th percentile and slowest go to the standard output.
    int repeat = 0;
    bool help = false;
    // Overlays: a route through the points (the first its start, legs straight), a
    // recent-track ring file ("Tracks.bin" layout) and a position with an optional heading.
    std::vector<std::pair<double, double>> route;
    std::string trackPath;
    bool hasPosition = false;
    double positionLatitude = 0.0;
    double positionLongitude = 0.0;
    bool hasHeading = false;
    double heading = 0.0;
};

// Reads the arguments after the program name; false with a message for a bad line.
bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error);

// The usage text.
const char* renderUsage();

}  // namespace rendermap
