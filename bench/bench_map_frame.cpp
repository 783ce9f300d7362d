// One 480 x 800 map frame of a dense town, through the painter's whole frame: about 20,000
// streets in 13 classes, 5,000 areas and 2,000 points from tools/make_town_osm.py, made into
// an IMG by mkgmap and into our own map by the map writer (with the object levels a map
// compiler writes; "own-finest" rows draw the writer's two-level map, whose finest level
// is read up to the town's view); the maps are drawn, case by case. Three levels (street,
// district, town), each static, panning 10 px a frame and zooming 0.1 level a frame (back
// and forth). Each case draws 20 frames to warm up, then 200 timed ones; the counters give
// the median and 95th percentile of the frame, of the map's passes and of drawMap with the
// queued objects after it, in ms, and our side's first frame of the case (first_ms: the
// first view a painter and canvas made for the case draw). Our frame is
// the whole frame: overlays (a route with two via points and their flags, a full 10,000-
// point track ring, the position cursor) and labels included.
//
// Each case is drawn twice: "smooth" as the map screen draws by default (lines and fills
// smoothed at its level), paired with cairo's default anti-aliasing, and "plain" without
// smoothing, paired with cairo_none, so that each pair does the same kind of work.
//
// Frames are timed in the thread's processor time: the Time column and the counters are
// that time, not the wall clock (each case's label says so). Peer in the same run: the same frame's objects, recorded once through the call dump and
// projected once, filled and stroked by cairo on the same 480 x 800 buffer (areas filled,
// lines as a casing stroke under the core stroke, round joins and caps), without
// anti-aliasing (cairo_none) beside our plain frame and with cairo's default
// (cairo_default) beside our smoothed one.
//
// Our frames also count the thread's user-space instructions (where perf events are open
// to us) and its minor page faults, median and 95th percentile a frame, so a spread of the
// times can be told apart: work that differs from frame to frame, or the machine. With
// KESTRUN_FRAME_LOG=FILE each timed frame appends a line: case, frame, ms, instructions,
// faults. With KESTRUN_FRAME_HASHES=FILE every frame our side draws, warm-ups included,
// appends a line: case, frame and a 64-bit FNV-1a hash of its pixels, taken after the
// frame's time (bench/bench_map_frame_hashes.py tells two such files apart, so a change
// meant only to speed the drawing up can be held to the same pictures).

#include "MapFrame.h"
#include "ObjectDump.h"
#include "OverlayDemo.h"

#include "gfx/Canvas.h"
#include "map/ImgMapFormat.h"
#include "map/Map.h"
#include "map/MapFormatRegistry.h"
#include "map/atlas/AtlasFormats.h"
#include "os/core/Exception.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "os/text/TextConversion.h"
#include "render/painter/MapPainter.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/ScreenKey.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t frameWidth = 480, frameHeight = 800;
constexpr int warmUps = 20, timedFrames = 200;
// The map screen's smoothing level.
constexpr int32_t smoothingLevel = 5;
// The thread's own processor time: frames are timed without the waits a busy machine adds.
struct Clock {
    using rep = int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock>;
    static time_point now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// The thread's user-space instruction count, or none where perf events are closed to us.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    bool works() const { return m_fd >= 0; }
    uint64_t now() const
    {
        uint64_t count = 0;
        if (m_fd < 0 || read(m_fd, &count, sizeof count) != ssize_t(sizeof count))
            return 0;
        return count;
    }

private:
    int m_fd = -1;
};

uint64_t minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return uint64_t(usage.ru_minflt);
}

struct Town {
    std::unique_ptr<SkinPackage> package;
    os::RefPtr<SkinStyle> style;
    // The IMG and our own map of the same town: with the object levels a map compiler
    // writes, and with the writer's finest level read at every view up to the town's.
    std::unique_ptr<Map> maps[3];
    // The frame's overlays: a route with two via points, a full track ring and the cursor.
    rendermap::RenderOptions overlayOptions;
    std::unique_ptr<rendermap::OverlayDemo> overlays;
};

// A wrapped ring of 10,000 points wandering over the town, marked every 2,500 points.
bool writeTrackRing(const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    auto word = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, out);
    };
    word(1234);
    word(1);
    for (int i = 0; i < 10000; ++i) {
        const double t = i / 200.0;
        const int32_t x = degreesToMapUnits(11.6 + 0.012 * std::sin(t) + 0.000002 * i) * 2;
        const int32_t y = degreesToMapUnits(48.2 + 0.008 * std::cos(t * 1.3)) * 2;
        word(uint32_t(x));
        word((uint32_t(y) & 0x7FFFFFFFu) | (i % 2500 == 0 ? 0x80000000u : 0));
    }
    return std::fclose(out) == 0;
}

bool runCommand(const std::string& command)
{
    std::fprintf(stderr, "bench_map_frame: %s\n", command.c_str());
    return std::system(command.c_str()) == 0;
}

os::String devicePath(const std::string& native)
{
    std::string path = std::filesystem::absolute(native).lexically_normal().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    os::String out;
    os::fromUtf8(out, path.c_str());
    return out;
}

Map* openMap(const std::string& native)
{
    const os::String path = devicePath(native);
    try {
        return MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033);
    } catch (const os::Exception&) {
        return nullptr;
    }
}

// The town's files are made once and kept in the build folder.
Town* makeTown()
{
    auto* town = new Town;
    const std::string folder = KESTRUN_BENCH_DATA "/map-frame";
    std::filesystem::create_directories(folder);
    const std::string osm = folder + "/town.osm", img = folder + "/63240001.img", own = folder + "/town-levels.qm2",
                      finest = folder + "/town.qm2";
    if (!std::filesystem::exists(osm) &&
        !runCommand("/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tools/make_town_osm.py " + osm))
        return town;
    if (!std::filesystem::exists(img))
        runCommand("mkgmap --output-dir=" + folder + " " + osm + " >" + folder + "/mkgmap.log 2>&1");
    if (!std::filesystem::exists(own))
        runCommand(std::string(KESTRUN_MAPWRITER) + " osm " + own + " " + osm + " levels=compiler");
    if (!std::filesystem::exists(finest))
        runCommand(std::string(KESTRUN_MAPWRITER) + " osm " + finest + " " + osm);

    os::setDeviceRoot("/");
    ImgMapFormat::registerFormat();
    MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
    town->package = std::make_unique<SkinPackage>(nullptr);
    SkinStyle::setVariant(true);
    if (town->package->load(os::Path(devicePath(KESTRUN_BUILT_IN_SKIN)), ScreenKey{480, 800, 254}, false) !=
        SkinPackage::loadFailed)
        town->style = SkinStyle::current();
    rendermap::RenderOptions& overlay = town->overlayOptions;
    overlay.route = {{48.195, 11.590}, {48.201, 11.597}, {48.198, 11.604}, {48.204, 11.611}};
    overlay.hasPosition = overlay.hasHeading = true;
    overlay.positionLatitude = 48.2;
    overlay.positionLongitude = 11.6;
    overlay.heading = 60.0;
    overlay.width = frameWidth;
    overlay.height = frameHeight;
    if (writeTrackRing(folder + "/Tracks.bin"))
        overlay.trackPath = folder + "/Tracks.bin";
    town->overlays = std::make_unique<rendermap::OverlayDemo>(overlay, nullptr);
    std::string error;
    if (!town->overlays->load(error))
        std::fprintf(stderr, "bench_map_frame: %s\n", error.c_str());
    town->maps[0].reset(openMap(img));
    town->maps[1].reset(openMap(own));
    town->maps[2].reset(openMap(finest));
    return town;
}

Town& town()
{
    static Town* made = makeTown();
    return *made;
}

struct Level {
    const char* name;
    float zoom;
};
const Level levels[] = {{"street", 5.0f}, {"district", 8.0f}, {"town", 10.0f}};
const char* const mapKinds[3] = {"img", "own", "own-finest"};

enum Motion { still, panning, zooming };
const char* const motionNames[] = {"static", "pan", "zoom"};

// The view of frame i of a case: panning moves 10 px a frame east, zooming 0.1 level a
// frame out, each turning back every 10 frames.
MapView viewAt(const Level& level, Motion motion, int i)
{
    rendermap::MapFrame frame(frameWidth, frameHeight);
    const int leg = i % 20, step = leg < 10 ? leg : 20 - leg;
    float zoom = level.zoom;
    if (motion == zooming)
        zoom += 0.1f * float(step);
    frame.showAt(48.2, 11.6, zoom, 0, 90);
    MapView view = frame.view();
    if (motion == panning) {
        gfx::Point centre{view.centerX, view.centerY};
        centre.x += view.pixelsToMapUnits(10) * step;
        view.setCenter(MapViewListener::none(), centre);
    }
    return view;
}

struct Times {
    std::vector<double> frame, passes, drawMap, labels, instructions, faults;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void report(benchmark::State& state, const Times& t)
{
    state.counters["median_ms"] = percentile(t.frame, 0.5);
    state.counters["p95_ms"] = percentile(t.frame, 0.95);
    if (!t.passes.empty()) {
        state.counters["passes_median_ms"] = percentile(t.passes, 0.5);
        state.counters["passes_p95_ms"] = percentile(t.passes, 0.95);
        state.counters["drawMap_median_ms"] = percentile(t.drawMap, 0.5);
        state.counters["drawMap_p95_ms"] = percentile(t.drawMap, 0.95);
        state.counters["labels_median_ms"] = percentile(t.labels, 0.5);
        state.counters["labels_p95_ms"] = percentile(t.labels, 0.95);
    }
    if (!t.instructions.empty()) {
        state.counters["instr_median_M"] = percentile(t.instructions, 0.5);
        state.counters["instr_p95_M"] = percentile(t.instructions, 0.95);
    }
    if (!t.faults.empty()) {
        state.counters["faults_median"] = percentile(t.faults, 0.5);
        state.counters["faults_p95"] = percentile(t.faults, 0.95);
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// FNV-1a over the picture's rows, the padding past each row's pixels left out.
uint64_t pictureHash(const os::Canvas& canvas)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* rows = reinterpret_cast<const uint8_t*>(canvas.pixels());
    for (int32_t y = 0; y < canvas.height(); ++y) {
        const uint8_t* row = rows + int64_t(y) * canvas.stride();
        for (int32_t k = 0; k < canvas.width() * 4; ++k)
            hash = (hash ^ row[k]) * 0x100000001b3ull;
    }
    return hash;
}

void ours(benchmark::State& state, const Level& level, Motion motion, int kind, bool smooth)
{
    Town& t = town();
    Map* const map = t.maps[kind].get();
    if (!map || !t.style) {
        state.SkipWithError("the town map or the built-in skin did not open");
        return;
    }
    state.SetLabel(std::string(mapKinds[kind]) + " map; times are thread CPU time");
    const render::ScreenRecord screen{frameWidth, frameHeight, 0};
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    render::MapPainter painter(screen, nullptr, nullptr);
    PointPools pools;
    const uint32_t ground = uint32_t(t.style->defaultAreaFill.colour) | 0xFF000000u;
    std::vector<MapView> views;
    for (int i = 0; i < warmUps + timedFrames; ++i)
        views.push_back(viewAt(level, motion, i));
    Times times;
    const InstructionCounter instructions;
    const char* const logPath = std::getenv("KESTRUN_FRAME_LOG");
    std::FILE* const log = logPath ? std::fopen(logPath, "a") : nullptr;
    const char* const hashPath = std::getenv("KESTRUN_FRAME_HASHES");
    std::FILE* const hashes = hashPath ? std::fopen(hashPath, "a") : nullptr;
    const std::string caseName = std::string(mapKinds[kind]) + "/" + level.name + "/" + motionNames[motion];
    const std::string hashCase = std::string(smooth ? "smooth/" : "plain/") + caseName;
    int i = 0;
    auto frame = [&](const MapView& view, bool timed) {
        const uint64_t faultsBefore = minorFaults();
        const uint64_t instructionsBefore = instructions.now();
        const Clock::time_point start = Clock::now();
        canvas.fill(ground);
        canvas.setSmoothing(smooth, smooth, smoothingLevel);
        render::FrameContext context(pools, map);
        painter.beginFrame(context, &canvas, view, t.style, screen);
        painter.mutableSettings().backgroundColour = ground & 0xFFFFFF;
        painter.mutableSettings().uiScale = t.style->pixelScale();
        painter.prepare();
        painter.attachLabelPlacer();
        map->draw(painter, nullptr);
        const Clock::time_point passes = Clock::now();
        painter.drawMap();
        painter.drawQueuedObjects();
        const Clock::time_point drawn = Clock::now();
        painter.placeLabels();
        const Clock::time_point labelled = Clock::now();
        painter.endFrame();
        painter.resetLabels();
        const Clock::time_point end = Clock::now();
        const uint64_t spentInstructions = instructions.now() - instructionsBefore;
        const uint64_t faults = minorFaults() - faultsBefore;
        if (timed) {
            times.frame.push_back(ms(end - start));
            times.passes.push_back(ms(passes - start));
            times.drawMap.push_back(ms(drawn - passes));
            times.labels.push_back(ms(labelled - drawn));
            if (instructions.works())
                times.instructions.push_back(double(spentInstructions) / 1e6);
            times.faults.push_back(double(faults));
            if (log)
                std::fprintf(log, "%s %d %.3f %llu %llu\n", caseName.c_str(), i, ms(end - start),
                             static_cast<unsigned long long>(spentInstructions), static_cast<unsigned long long>(faults));
        }
        if (hashes)
            std::fprintf(hashes, "%s %d %016llx\n", hashCase.c_str(), i,
                         static_cast<unsigned long long>(pictureHash(canvas)));
        return end - start;
    };
    // The case's first frame: a painter and canvas made for the case draw their first view
    // (the map's own caches as the cases before left them).
    const Clock::duration first = frame(views[0], false);
    for (i = 1; i < warmUps; ++i)
        frame(views[size_t(i)], false);
    for (auto _ : state) {
        const Clock::duration spent = frame(views[size_t(i)], true);
        benchmark::DoNotOptimize(canvas.pixels());
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        if (++i == warmUps + timedFrames)
            i = warmUps;
    }
    report(state, times);
    state.counters["first_ms"] = ms(first);
    if (log)
        std::fclose(log);
    if (hashes)
        std::fclose(hashes);
}

// One recorded object in screen pixels, as cairo draws it.
struct Shape {
    std::vector<gfx::Point> points;
    bool area = false;
    uint32_t fill = 0;
    uint32_t casing = 0;
    double width = 1.0;
    double casingWidth = 0.0;
};

// The objects of the frame's view, recorded through the call dump and projected once.
std::vector<Shape> recordFrame(const MapView& view, Town& t, Map& map)
{
    rendermap::MapFrame frame(frameWidth, frameHeight);
    frame.setView(view);
    frame.requestRedraw();
    frame.draw(map, t.style, true);
    std::vector<Shape> shapes, lines;
    for (const rendermap::DumpedCall& call : frame.calls()) {
        const bool area = call.call == "addArea";
        const bool line = call.call == "addLine" || call.call == "addLineObject" || call.call == "drawLineObject";
        if ((!area && !line) || call.points.size() < 2)
            continue;
        Shape s;
        s.area = area;
        for (const gfx::MapPoint& p : call.points) {
            gfx::Point out;
            view.mapToScreen3D(p.x, p.y, p.z, out);
            s.points.push_back(out);
        }
        const uint32_t type = uint32_t(call.number("type", 0));
        if (area) {
            s.fill = areaFillColour(*t.style, type, view);
            if ((s.fill >> 24) == 0)
                continue;
            shapes.push_back(std::move(s));
            continue;
        }
        const PolylineStyleLevel* style = polylineLevelFor(*t.style, type, 0, nullptr);
        if (!style)
            continue;
        s.fill = style->colourA;
        s.casing = style->colourB;
        const double outer = std::max<int32_t>(1, lineWidthFor(*t.style, view, type, 0));
        s.casingWidth = (s.casing >> 24) ? outer : 0.0;
        s.width = (s.casing >> 24) ? std::max(1.0, outer - 2.0 * style->widthB.pixels) : outer;
        lines.push_back(std::move(s));
    }
    shapes.insert(shapes.end(), lines.begin(), lines.end());
    return shapes;
}

void setColour(cairo_t* cr, uint32_t colour)
{
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
}

void path(cairo_t* cr, const Shape& s)
{
    cairo_move_to(cr, s.points[0].x + 0.5, s.points[0].y + 0.5);
    for (size_t k = 1; k < s.points.size(); ++k)
        cairo_line_to(cr, s.points[k].x + 0.5, s.points[k].y + 0.5);
}

void peer(benchmark::State& state, const Level& level, Motion motion, int kind, cairo_antialias_t antialias)
{
    Town& t = town();
    Map* const map = t.maps[kind].get();
    if (!map || !t.style) {
        state.SkipWithError("the town map or the built-in skin did not open");
        return;
    }
    state.SetLabel(std::string(mapKinds[kind]) + " map; times are thread CPU time");
    std::vector<std::vector<Shape>> frames;
    for (int i = 0; i < warmUps + timedFrames; ++i)
        frames.push_back(recordFrame(viewAt(level, motion, i), t, *map));
    os::Canvas canvas(os::Canvas::format32, frameWidth, frameHeight);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(canvas.pixels()),
        CAIRO_FORMAT_RGB24, frameWidth, frameHeight, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const uint32_t ground = uint32_t(t.style->defaultAreaFill.colour);
    Times times;
    int i = 0;
    auto frame = [&](const std::vector<Shape>& shapes, bool timed) {
        const Clock::time_point start = Clock::now();
        setColour(cr, ground);
        cairo_paint(cr);
        for (const Shape& s : shapes) {
            path(cr, s);
            if (s.area) {
                cairo_close_path(cr);
                setColour(cr, s.fill);
                cairo_fill(cr);
                continue;
            }
            if (s.casingWidth > 0) {
                setColour(cr, s.casing);
                cairo_set_line_width(cr, s.casingWidth);
                cairo_stroke_preserve(cr);
            }
            setColour(cr, s.fill);
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        const Clock::time_point end = Clock::now();
        if (timed)
            times.frame.push_back(ms(end - start));
        return end - start;
    };
    for (; i < warmUps; ++i)
        frame(frames[size_t(i)], false);
    for (auto _ : state) {
        const Clock::duration spent = frame(frames[size_t(i)], true);
        benchmark::DoNotOptimize(canvas.pixels());
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        if (++i == warmUps + timedFrames)
            i = warmUps;
    }
    report(state, times);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

const bool registered = [] {
    for (int smooth = 1; smooth >= 0; --smooth) {
        for (int kind = 0; kind < 3; ++kind) {
            for (const Level& level : levels) {
                for (Motion motion : {still, panning, zooming}) {
                    const std::string name = std::string("MapFrame/") + (smooth ? "smooth/" : "plain/") +
                                             mapKinds[kind] + "/" + level.name + "/" + motionNames[motion];
                    benchmark::RegisterBenchmark((name + "/ours").c_str(),
                                                 [&level, motion, kind, smooth](benchmark::State& state) {
                                                     ours(state, level, motion, kind, smooth != 0);
                                                 })
                        ->UseManualTime()->Iterations(timedFrames)->Unit(benchmark::kMillisecond);
                    // The finest map is kept for comparison with our earlier frames only.
                    if (kind == 2)
                        continue;
                    const cairo_antialias_t antialias = smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
                    benchmark::RegisterBenchmark((name + (smooth ? "/cairo_default" : "/cairo_none")).c_str(),
                                                 [&level, motion, kind, antialias](benchmark::State& state) {
                                                     peer(state, level, motion, kind, antialias);
                                                 })
                        ->UseManualTime()->Iterations(timedFrames)->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    return true;
}();

}  // namespace
