// The map screen's frame at 480 x 800 with its buttons: the sample town of the default
// content and the dense town of tools/make_town_osm.py (our own map of it), each static (a
// full frame every time), panning 10 px a frame (the moved picture and two strips) and
// zooming a step a frame (in and out by one level), each smoothed as the screen draws by
// default (DoAntialiasing on, last argument 1) and without smoothing (0). Each case paints
// 20 frames to warm up, then 200 timed ones; the counters give the median and 95th
// percentile in ms of the thread's processor time. Peers in the same run: the bare painter frame of the same view
// (the render tool's frame, without the screen), and memcpy of the 480 x 800 picture for
// the present copy.
//
// With KESTRUN_FRAME_HASHES=FILE every frame of both sides, warm-ups included, appends a
// line: case, frame and a 64-bit FNV-1a hash of its pixels, taken after the frame's time
// (bench/bench_map_frame_hashes.py tells two such files apart).

#include "MapFrame.h"

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "tools/DevicePaths.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/map/MapScreen.h"
#include "support/PageContextFixture.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t frameWidth = 480, frameHeight = 800;
constexpr int warmUps = 20, timedFrames = 200;

int64_t threadNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Sources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

struct Fixture {
    std::string root;
    std::unique_ptr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    // The sample town and the dense town, each with the centre it is drawn at.
    std::unique_ptr<Map> maps[2];
    double latitude[2] = {48.106, 48.2};
    double longitude[2] = {11.51, 11.6};
    Sources sources;
};

bool runCommand(const std::string& command)
{
    std::fprintf(stderr, "bench_map_screen: %s\n", command.c_str());
    return std::system(command.c_str()) == 0;
}

Map* openDeviceMap(const os::String& path)
{
    try {
        return MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033);
    } catch (const os::Exception&) {
        return nullptr;
    }
}

Fixture* makeFixture()
{
    auto* f = new Fixture;
    // The settings the screen writes go to a device root of the run's own.
    char pattern[] = "/tmp/kestrun-bench-map-screen-XXXXXX";
    if (!::mkdtemp(pattern))
        return f;
    f->root = pattern;
    const std::string dense = KESTRUN_BENCH_DATA "/map-frame/town.qm2";
    if (!std::filesystem::exists(dense)) {
        std::filesystem::create_directories(KESTRUN_BENCH_DATA "/map-frame");
        const std::string osm = KESTRUN_BENCH_DATA "/map-frame/town.osm";
        if (std::filesystem::exists(osm) ||
            runCommand("/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tools/make_town_osm.py " + osm))
            runCommand(std::string(KESTRUN_MAPWRITER) + " osm " + dense + " " + osm);
    }
    std::error_code ignored;
    std::filesystem::copy_file(KESTRUN_SAMPLE_MAP, f->root + "/sample.qm2", ignored);
    std::filesystem::copy_file(dense, f->root + "/dense.qm2", ignored);
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, f->root + "/Kestrun.qs2", ignored);
    os::setDeviceRoot(f->root);
    // The folder the settings file lives in.
    std::filesystem::create_directories(f->root + "/Applications/Data/" +
                                        tools::utf8Of(os::FileSystem::builtInApplicationId(0)) +
                                        "/Data/IsolatedStore");
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    SkinStyle::setVariant(true);
    f->package = std::make_unique<SkinPackage>(nullptr);
    if (f->package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) != SkinPackage::loadFailed)
        f->style = SkinStyle::current();
    f->maps[0].reset(openDeviceMap(u"\\sample.qm2"));
    f->maps[1].reset(openDeviceMap(u"\\dense.qm2"));
    render::setOverlaySources(&f->sources);
    Settings::instance().SmoothZoom.set(false);
    Settings::instance().MapView.set(0);
    return f;
}

Fixture& fixture()
{
    static Fixture* made = makeFixture();
    return *made;
}

const char* const townNames[] = {"sample", "dense"};
const char* const motionNames[] = {"static", "pan", "zoom"};
constexpr int32_t level = 10;

// FNV-1a over the picture's rows, the padding past each row's pixels left out.
uint64_t pictureHash(const uint8_t* rows, int32_t width, int32_t height, int64_t stride)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = rows + int64_t(y) * stride;
        for (int32_t k = 0; k < width * 4; ++k)
            hash = (hash ^ row[k]) * 0x100000001b3ull;
    }
    return hash;
}

// The frames' hashes file, or none.
std::FILE* openHashes()
{
    const char* const path = std::getenv("KESTRUN_FRAME_HASHES");
    return path ? std::fopen(path, "a") : nullptr;
}

std::string caseName(const char* side, int town, int motion, bool smooth)
{
    return std::string(side) + "/" + (smooth ? "smooth/" : "plain/") + townNames[town] + "/" + motionNames[motion];
}

void report(benchmark::State& state, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}

// The map screen's paint: the map frame and the buttons over it.
void BM_MapScreenFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    const int town = int(state.range(0)), motion = int(state.range(1));
    const bool smooth = state.range(2) != 0;
    if (!f.style || !f.maps[town]) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    f.sources.map = f.maps[town].get();
    globalMapView() = MapView();
    Settings& settings = Settings::instance();
    settings.DoAntialiasing.set(smooth);
    settings.MapZoom.set(level);
    settings.MapXc.set(degreesToMapUnits(f.longitude[town]) * 2);
    settings.MapYc.set(degreesToMapUnits(f.latitude[town]) * 2);
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), nullptr);
    screen.cache().setPackage(f.package.get());
    screen.motion().setDpi(254);
    screen.onCreate();
    screen.layout(frameWidth, frameHeight);
    screen.onShown();
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    std::vector<double> ms;
    std::FILE* const hashes = openHashes();
    const std::string name = caseName("screen", town, motion, smooth);
    int32_t x = 240;
    for (auto _ : state) {
        ms.clear();
        screen.onPointerDownLast(x, 400);
        for (int i = 0; i < warmUps + timedFrames; ++i) {
            if (motion == 0) {
                screen.invalidateMap();
            } else if (motion == 1) {
                // Back and forth across the screen, 10 px a frame.
                x += (i / 20) % 2 ? -10 : 10;
                screen.onPointerMoveLast(x, 400, 1);
            } else {
                screen.motion().setScaleLevel(i % 2 ? level : level - 1, false);
            }
            const int64_t start = threadNanoseconds();
            screen.paint(canvas);
            const int64_t end = threadNanoseconds();
            if (i >= warmUps)
                ms.push_back(double(end - start) / 1e6);
            if (hashes)
                std::fprintf(hashes, "%s %d %016llx\n", name.c_str(), i,
                             static_cast<unsigned long long>(pictureHash(
                                 reinterpret_cast<const uint8_t*>(canvas.pixels()), canvas.width(), canvas.height(),
                                 canvas.stride())));
        }
        screen.onPointerUpLast(x, 400);
    }
    if (hashes)
        std::fclose(hashes);
    report(state, ms);
    state.SetLabel(std::string(townNames[town]) + " " + motionNames[motion] + (smooth ? " smooth" : " plain") +
                   ", processor time");
}

// Peer: the bare painter frame of the same view, the render tool's frame.
void BM_PainterFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    const int town = int(state.range(0)), motion = int(state.range(1));
    const bool smooth = state.range(2) != 0;
    if (!f.style || !f.maps[town]) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    f.sources.map = f.maps[town].get();
    rendermap::MapFrame frame(frameWidth, frameHeight);
    frame.setSmooth(smooth);
    std::vector<double> ms;
    std::FILE* const hashes = openHashes();
    const std::string name = caseName("painter", town, motion, smooth);
    for (auto _ : state) {
        ms.clear();
        double longitude = f.longitude[town];
        for (int i = 0; i < warmUps + timedFrames; ++i) {
            float zoom = float(level);
            if (motion == 1)
                longitude += ((i / 20) % 2 ? -1 : 1) * 10 * frame.metresPerPixel() / 75000.0;
            else if (motion == 2)
                zoom = float(i % 2 ? level : level - 1);
            frame.showAt(f.latitude[town], longitude, zoom, 0, 90);
            const int64_t start = threadNanoseconds();
            frame.draw(*f.maps[town], f.style, false);
            const int64_t end = threadNanoseconds();
            if (i >= warmUps)
                ms.push_back(double(end - start) / 1e6);
            if (hashes) {
                const os::Canvas& canvas = frame.canvas();
                std::fprintf(hashes, "%s %d %016llx\n", name.c_str(), i,
                             static_cast<unsigned long long>(pictureHash(
                                 reinterpret_cast<const uint8_t*>(canvas.pixels()), canvas.width(), canvas.height(),
                                 canvas.stride())));
            }
        }
    }
    if (hashes)
        std::fclose(hashes);
    report(state, ms);
    state.SetLabel(std::string(townNames[town]) + " " + motionNames[motion] + (smooth ? " smooth" : " plain") +
                   ", processor time");
}

// The present copy: the paint of an unchanged view copies the last frame to the screen.
void BM_PresentCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.style || !f.maps[0]) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    f.sources.map = f.maps[0].get();
    globalMapView() = MapView();
    Settings::instance().DoAntialiasing.set(true);
    test_support::PageContextFixture pages;
    MapScreen screen(pages.context(), nullptr);
    screen.onCreate();
    screen.layout(frameWidth, frameHeight);
    screen.onShown();
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    for (int i = 0; i < 50; ++i)
        screen.drawMap(canvas);
    const uint32_t frames = screen.framesRendered();
    for (auto _ : state) {
        screen.drawMap(canvas);
        benchmark::ClobberMemory();
    }
    if (screen.framesRendered() != frames)
        state.SkipWithError("the unchanged view rendered a frame");
}

// Peer of the present copy: memcpy of the whole 480 x 800 picture.
void BM_PresentMemcpy(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(frameWidth) * frameHeight, 0x00336699u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void frameCases(benchmark::internal::Benchmark* b)
{
    for (int smooth = 1; smooth >= 0; --smooth)
        for (int town = 0; town < 2; ++town)
            for (int motion = 0; motion < 3; ++motion)
                b->Args({town, motion, smooth});
    b->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_MapScreenFrame)->Name("Frame/ours")->Apply(frameCases);
BENCHMARK(BM_PainterFrame)->Name("Frame/painter")->Apply(frameCases);
BENCHMARK(BM_PresentCopy)->Name("Present/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentMemcpy)->Name("Present/memcpy")->Unit(benchmark::kMicrosecond);
