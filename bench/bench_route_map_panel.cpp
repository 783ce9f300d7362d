// The route pages' map panel at 480 x 800 over the sample town of the default content.
// Repaint: the panel's paint of an unchanged view, the copy of its cached picture, against
// memcpy of the same pixels. Render: the panel's full render of the view (marked dirty
// every time), against the bare painter frame of the same view (the render tool's frame),
// in the same run. The render cases paint 10 frames to warm up, then 100 timed ones; the
// counters give the median and 95th percentile in ms of the thread's processor time.

#include "MapFrame.h"

#include "gfx/Canvas.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "screens/map/RouteMapPanel.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "tools/DevicePaths.h"
#include "ui/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t frameWidth = 480, frameHeight = 800;
constexpr int warmUps = 10, timedFrames = 100;
constexpr double latitude = 48.106, longitude = 11.51;
constexpr float level = 10.0f;

// Processor time of the calling thread only: waiting, other processes and work done on other
// threads do not count.
int64_t threadNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Widened before multiplying, so the seconds cannot overflow a narrower time type.
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class Sources : public render::OverlaySources {
public:
    Map* globalMap() const override { return map; }
    Map* map = nullptr;
};

// A null style or map means that part of the setup failed; the benchmarks that draw check both and
// skip with an error.
struct Fixture {
    std::string root;
    std::unique_ptr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    std::unique_ptr<Map> map;
    Sources sources;
};

// Gives the caller ownership of the map, or null when opening throws one of the library's
// exceptions.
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
    char pattern[] = "/tmp/kestrun-bench-route-map-panel-XXXXXX";
    // Returning the fixture half made leaves style and map null, so a failure here ends in skipped
    // benchmarks and not in a crash.
    if (!::mkdtemp(pattern))
        return f;
    f->root = pattern;
    // Copy errors are not looked at here; a file that did not arrive is meant to show up when the
    // skin or the map is opened.
    std::error_code ignored;
    std::filesystem::copy_file(KESTRUN_SAMPLE_MAP, f->root + "/sample.qm2", ignored);
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, f->root + "/Kestrun.qs2", ignored);
    // The skin and map paths below start at this root, so it is set before either is opened.
    os::setDeviceRoot(f->root);
    std::filesystem::create_directories(f->root + "/Applications/Data/" +
                                        tools::utf8Of(os::FileSystem::builtInApplicationId(0)) +
                                        "/Data/IsolatedStore");
    // Registered ahead of the first openMap call, which picks among the formats known to the
    // registry.
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    SkinStyle::setVariant(true);
    f->package = std::make_unique<SkinPackage>(nullptr);
    // The current style is taken only after a successful load; otherwise it stays null and the
    // drawing benchmarks skip.
    if (f->package->load(os::Path(u"\\Kestrun.qs2"), ScreenKey{480, 800, 254}, false) != SkinPackage::loadFailed)
        f->style = SkinStyle::current();
    f->map.reset(openDeviceMap(u"\\sample.qm2"));
    // A borrowed pointer: the fixture keeps the map, and both live until the process ends.
    f->sources.map = f->map.get();
    render::setOverlaySources(&f->sources);
    Settings::instance().SmoothZoom.set(false);
    return f;
}

Fixture& fixture()
{
    // Held by pointer and never deleted, so neither the map nor the skin is torn down during
    // static destruction.
    static Fixture* made = makeFixture();
    return *made;
}

// The panel over the whole screen, its view the frame's.
std::unique_ptr<RouteMapPanel> makePanel(Fixture& f)
{
    auto panel = std::make_unique<RouteMapPanel>(nullptr, f.map.get());
    panel->setBounds(gfx::Point{0, 0}, ui::ControlSize{frameWidth, frameHeight});
    rendermap::MapFrame frame(frameWidth, frameHeight);
    frame.showAt(latitude, longitude, level, 0, 90);
    // Assigned after the bounds, so the frame's view is the one that remains. BM_PainterRender
    // shows the same place and level, which makes the two renders comparable.
    panel->view() = frame.view();
    return panel;
}

// Sorts the caller's times in place and needs at least one. With 100 entries, the median is read
// at index 50 and the 95th percentile at index 95.
void report(benchmark::State& state, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.SetLabel("processor time");
}

void BM_PanelRepaint(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.style || !f.map) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    std::unique_ptr<RouteMapPanel> panel = makePanel(f);
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    // The first paint renders the view and fills the cache outside the timed loop, so the loop
    // sees only copies.
    panel->paint(canvas);
    const uint32_t renders = panel->renders();
    for (auto _ : state) {
        panel->paint(canvas);
        benchmark::ClobberMemory();
    }
    // Proves that copies were measured: a single render inside the loop raises the count and turns
    // the result into an error.
    if (panel->renders() != renders)
        state.SkipWithError("the unchanged panel rendered again");
}

void BM_RepaintMemcpy(benchmark::State& state)
{
    // 480 x 800 pixels of 4 bytes, so each pass copies 1,536,000 bytes.
    std::vector<uint32_t> from(size_t(frameWidth) * frameHeight, 0x00336699u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_PanelRender(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.style || !f.map) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    std::unique_ptr<RouteMapPanel> panel = makePanel(f);
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    std::vector<double> ms;
    for (auto _ : state) {
        // Only the frames of the last pass reach the report.
        ms.clear();
        for (int i = 0; i < warmUps + timedFrames; ++i) {
            // Without this, paint would copy the cached picture. It stands before the clock is
            // read, so marking is not timed.
            panel->markDirty();
            const int64_t start = threadNanoseconds();
            panel->paint(canvas);
            const int64_t end = threadNanoseconds();
            // The first 10 frames run the same path, but their times are dropped.
            if (i >= warmUps)
                ms.push_back(double(end - start) / 1e6);
        }
    }
    report(state, ms);
}

void BM_PainterRender(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.style || !f.map) {
        state.SkipWithError("the skin or the town is missing");
        return;
    }
    rendermap::MapFrame frame(frameWidth, frameHeight);
    frame.setSmooth(true);
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < warmUps + timedFrames; ++i) {
            // The view is set again for each frame, outside the timed stretch; only the drawing
            // counts.
            frame.showAt(latitude, longitude, level, 0, 90);
            const int64_t start = threadNanoseconds();
            frame.draw(*f.map, f.style, false);
            const int64_t end = threadNanoseconds();
            if (i >= warmUps)
                ms.push_back(double(end - start) / 1e6);
        }
    }
    report(state, ms);
}

}  // namespace

BENCHMARK(BM_PanelRepaint)->Name("Repaint/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintMemcpy)->Name("Repaint/memcpy")->Unit(benchmark::kMicrosecond);
// One iteration is enough, because the body paints its own 110 frames. The framework's time
// includes the warm-up; the counters do not.
BENCHMARK(BM_PanelRender)->Name("Render/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PainterRender)->Name("Render/painter")->Iterations(1)->Unit(benchmark::kMillisecond);
