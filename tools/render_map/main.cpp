// kestrun-render-map: draws one frame of a map or atlas file into a PNG, for running and
// testing the map drawing without the program's screens.
#include "MapFrame.h"
#include "OverlayDemo.h"
#include "RenderOptions.h"
#include "../DevicePaths.h"

#include "host/Frame.h"
#include "map/ImgMapFormat.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/UnknownMapFormatException.h"
#include "map/atlas/AtlasFormats.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/text/TextConversion.h"
#include "render/view/MapUnits.h"
#include "render/labels/PointPictures.h"
#include "render/painter/PoiDisplayFilter.h"
#include "render/view/ScaleLadder.h"
#include "search/PoiTypeCatalogue.h"
#include "skin/ScreenKey.h"
#include "skin/images/ImageCache.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef KESTRUN_BUILT_IN_SKIN
// Applies when the build defines no skin path of its own; main uses this macro when --skin is not
// given.
#define KESTRUN_BUILT_IN_SKIN ""
#endif

namespace {

using tools::devicePathOf;
using tools::utf8Of;

// Returns the exit status 1, so that main can report and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "kestrun-render-map: %s\n", message.c_str());
    return 1;
}

// Loads the skin and returns its current style, or null with error filled in. The layout follows
// the picture's shape and not its size: 1000 x 600 takes the landscape key, a square one the
// portrait key.
os::RefPtr<SkinStyle> loadStyle(const std::string& skinPath, const rendermap::RenderOptions& options,
    SkinPackage& package, std::string& error)
{
    os::String device;
    if (!devicePathOf(skinPath, device, error))
        return nullptr;
    SkinStyle::setVariant(!options.night);
    // The skin's layouts are portrait and landscape at 480 x 800.
    const ScreenKey key = options.height >= options.width ? ScreenKey{480, 800, 254} : ScreenKey{800, 480, 254};
    // A load that reports no failure is not enough: there must also be a current style before
    // current() is used.
    if (package.load(os::Path(device), key, false) == SkinPackage::loadFailed || !SkinStyle::hasCurrent()) {
        error = "cannot load the skin " + skinPath;
        return nullptr;
    }
    return SkinStyle::current();
}

// Copies the canvas into a tightly packed frame and writes that as a PNG; false with a message
// comes from the writer.
bool writeCanvas(const os::Canvas& canvas, const std::string& path, std::string& error)
{
    host::Frame frame;
    frame.width = canvas.width();
    frame.height = canvas.height();
    frame.pixels.resize(size_t(frame.width) * size_t(frame.height));
    const uint32_t* pixels = canvas.pixels();
    // The stride counts bytes and a pixel has four. Source rows may be longer than the picture: a
    // stride of 2048 is 512 pixels, so at width 480 the second row starts at 512 in the canvas but
    // at 480 in the frame. The mask below clears each pixel's top byte.
    const size_t stride = size_t(canvas.stride()) / 4;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] = pixels[size_t(y) * stride + size_t(x)] & 0xFFFFFF;
    return host::writePng(path, frame, error);
}

// Metres per pixel, the centre pixel, the globe's radius in pixels at the globe levels, and four pixels of the ground with their offsets east
// and north of the centre in metres, from which a reader can rebuild the projection.
void printViewInfo(const rendermap::MapFrame& frame, const rendermap::RenderOptions& options)
{
    const MapView& view = frame.view();
    std::printf("metres_per_pixel %.9f\n", frame.metresPerPixel());
    std::printf("centre_pixel %d %d\n", view.centerPixel().x, view.centerPixel().y);
    if (view.isGlobe()) {
        int32_t pixels = 0, units = 0;
        view.getScale(pixels, units);
        // The product needs 64 bits, as 2^30 times 2 pixels already exceeds a signed 32-bit
        // number. One pixel to 4194304 units gives a radius of 256. A scale without units prints
        // no radius line.
        if (units > 0)
            std::printf("globe_radius %lld\n", static_cast<long long>((int64_t(1) << 30) * pixels / units));
    }
    std::printf("centre_units %d %d\n", view.centerX, view.centerY);
    const int w = options.width, h = options.height;
    // At 480 x 800 these are (96, 480), (384, 480), (384, 720) and (96, 720), corners of a
    // rectangle in the lower half of the picture.
    const gfx::Point pixels[4] = {{w / 5, h * 3 / 5}, {w * 4 / 5, h * 3 / 5}, {w * 4 / 5, h * 9 / 10}, {w / 5, h * 9 / 10}};
    for (const gfx::Point& p : pixels) {
        const gfx::Point ground = view.screenToMap(p);
        // The cosine is a fixed-point number in which 32768 stands for 1: at 16384, 1000 units to
        // the east count as 500. North needs no such factor. The subtraction is done in 64 bits so
        // that far points cannot overflow it.
        const double east = double(int64_t(ground.x) - view.centerX) * view.cosCenterLat / 32768.0 * metresPerMapUnit;
        const double north = double(int64_t(ground.y) - view.centerY) * metresPerMapUnit;
        // The pixel the ground point comes back to, so that rounding stays out of the pairs.
        const gfx::Point back = view.mapToScreen(ground);
        std::printf("ground %.4f %.4f %d %d\n", east, north, back.x, back.y);
    }
}

// Counts only the processor time of the calling thread, so waiting and work on other threads stay
// out. Only the difference of two readings has a meaning.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The same frame drawn again count times, each from a stale screen as the map screen draws
// it; the frames' processor times in milliseconds.
void printFrameTimes(rendermap::MapFrame& frame, Map& map, const os::RefPtr<SkinStyle>& style, int count)
{
    // The count must be at least 1, because the index below subtracts one from the size; main
    // calls this only for a positive repeat.
    std::vector<double> times;
    times.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Stands before the clock is read, so that marking the frame stale is not timed.
        frame.requestRedraw();
        const double start = threadMilliseconds();
        // The last argument keeps the recording of painter calls off, so it does not weigh on the
        // times.
        frame.draw(map, style, false);
        times.push_back(threadMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    // Picks a sorted entry without interpolating: of 10 frames the median is index 5 and the 95th
    // percentile index 9, cut down from 9.5. The min keeps a share of 1 inside the list.
    const auto at = [&](double share) { return times[std::min(times.size() - 1, size_t(share * double(times.size())))]; };
    std::printf("frame_ms %d %.3f %.3f %.3f\n", count, at(0.5), at(0.95), times.back());
}

}  // namespace

int main(int argc, char** argv)
{
    rendermap::RenderOptions options;
    std::string error;
    // A bad command line exits with 2 and the usage; failures further on exit with 1.
    if (!rendermap::parseRenderOptions(argc - 1, argv + 1, options, error)) {
        std::fprintf(stderr, "kestrun-render-map: %s\n%s", error.c_str(), rendermap::renderUsage());
        return 2;
    }
    // Tested before anything else is used, since parsing stopped at --help and the map and centre
    // may be unset.
    if (options.help) {
        std::fputs(rendermap::renderUsage(), stdout);
        return 0;
    }
    const std::string skinPath = options.skinPath.empty() ? std::string(KESTRUN_BUILT_IN_SKIN) : options.skinPath;
    if (skinPath.empty())
        return fail("no skin given (--skin)");
    // Device paths are native paths under the root "/".
    if (!os::setDeviceRoot("/"))
        return fail("cannot use / as the device root");
    // Both registrations must come before openMap, which looks for a reader in the registry.
    ImgMapFormat::registerFormat();
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);

    // Point icons come from the skin through an image cache.
    ImageCache images;
    SkinPackage package(&images);
    // The cache and the package refer to each other, so this second link is made once both exist.
    images.setPackage(&package);
    os::RefPtr<SkinStyle> style = loadStyle(skinPath, options, package, error);
    if (!style)
        return fail(error);
    const render::SkinPointPictures pictures(package);

    // Declared after the options and the cache it points to, and therefore destroyed before them.
    rendermap::OverlayDemo overlays(options, &images);
    if (!overlays.load(error))
        return fail(error);

    os::String mapPath;
    if (!devicePathOf(options.mapPath, mapPath, error))
        return fail(error);
    rendermap::MapFrame frame(options.width, options.height);
    // The painter keeps only a pointer, so pictures is declared ahead of the frame and outlives
    // it.
    frame.painter().pointPictures = &pictures;
    PoiTypeCatalogue catalogue(Settings::instance(), maxScaleLevel());
    if (options.poiFilters) {
        catalogue.build();
        frame.painter().setPoiFilter(new CataloguePoiFilter(catalogue));
    }
    // The settings from here to showAt have to be in place before the draw below, whose results
    // are read afterwards.
    frame.setLabelDump(!options.labelsPath.empty());
    frame.setLabelsShown(options.labels);
    frame.setSmooth(options.smooth);
    frame.showAt(options.latitude, options.longitude, options.zoom, options.rotation, options.tilt);
    // The view may settle on another tilt than the one asked for. That is a notice and not a
    // failure, and it goes to the error stream to keep the printed figures clean for a reader.
    if (frame.view().tilt != options.tilt)
        std::fprintf(stderr, "kestrun-render-map: the view takes tilt %d at this level\n", frame.view().tilt);
    try {
        // The map lives only inside this block; the outputs after it read from the frame alone.
        std::unique_ptr<Map> map(MapFormatRegistry::openMap(new os::CachedFile(mapPath), MapLocation(mapPath, 0, nullptr),
            0xFFFF, 1033));
        if (!map)
            return fail(options.mapPath + ": no reader opens this map format");
        frame.draw(*map, style, !options.dumpPath.empty());
        if (options.repeat > 0)
            printFrameTimes(frame, *map, style, options.repeat);
    } catch (const UnknownMapFormatException&) {
        // Same message as for a null map above: either way no reader took the file.
        return fail(options.mapPath + ": no reader opens this map format");
    } catch (const MapFormatException& e) {
        // A reader took the file and refused it; its text names the format and the fault.
        const std::string text = utf8Of(e.message());
        // The general text "Format exception" would tell the user nothing, so it is replaced; a
        // more specific text is passed on as it is.
        return fail(options.mapPath + ": " + (text == "Format exception" ? "the map's data are damaged" : text));
    } catch (const os::Exception& e) {
        return fail(options.mapPath + ": " + utf8Of(e.message()));
    }
    if (options.viewInfo)
        printViewInfo(frame, options);
    // The outputs are written in turn and the first failure ends the run, so a picture that cannot
    // be written also means no dump files.
    if (!options.outPath.empty() && !writeCanvas(frame.canvas(), options.outPath, error))
        return fail(error);
    if (!options.dumpPath.empty()) {
        std::ofstream out(options.dumpPath, std::ios::binary | std::ios::trunc);
        out << frame.dumpedCalls();
        // Covers a file that did not open as well, because the stream stays in its failed state
        // through the write.
        if (!out.good())
            return fail("cannot write " + options.dumpPath);
    }
    if (!options.labelsPath.empty()) {
        std::ofstream out(options.labelsPath, std::ios::binary | std::ios::trunc);
        out << frame.placedLabels();
        if (!out.good())
            return fail("cannot write " + options.labelsPath);
    }
    // Drops main's own reference first, then the current style, while the package and the image
    // cache still exist.
    style = nullptr;
    SkinStyle::releaseCurrent();
    return 0;
}
