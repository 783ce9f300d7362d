// The exchange files' readers and the track recorder:
// - GpxImport: every point of a 100,000-point GPX track (about 15 MB) through the GPX track
//   reader, against libexpat in the process reading the same elements and numbers, and
//   against `gpsbabel -i gpx -f big.gpx -o unicsv -F /dev/null` as a process;
// - PltImport, GdbImport: the same track as gpsbabel writes it (`-o ozi,pack`,
//   `-o gdb,ver=3`) through our readers, against gpsbabel reading it into unicsv;
// - RecordPoint: TrackRecorder::recordPoint per fix into a GPX and a MapSource file,
//   against fprintf of the same GPX line and fwrite of a 31-byte point. The fixes come a
//   second apart, so the recorder hands its bytes to the file at every fix (a program killed
//   while driving keeps the track up to about a second before) and commits it (fsync): the
//   peers fflush and fsync after every point too, and the MapSource peer first writes the track's length and point count
//   again in place (fseek, fwrite, back to the end), as a file cut after a flush must read.
// The gpsbabel runs are timed by the wall clock, process start included (GpxImport also
// reports gpsbabel's start on an empty file as `start_ms`); the readers in the process
// warm up for half a second first (the first read of a run is about three times slower).
#include "exchange/TrackRecorder.h"
#include "exchange/gdb/GdbFiles.h"
#include "exchange/gpx/GpxFiles.h"
#include "exchange/mapsource/MapSourceFiles.h"
#include "exchange/ozi/OziFiles.h"
#include "gps/GpsFix.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/text/TextConversion.h"
#include "os/io/FileSystem.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kPoints = 100000;

double secondsOf(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The device root with the three files, made once per run and removed at exit.
struct ImportFiles {
    ImportFiles()
    {
        char folder[] = "/tmp/kestrun-bench-exchange-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        std::filesystem::create_directories(root + "/GPS/Tracks");
        if (!os::setDeviceRoot(root))
            std::abort();
        // The settings file, which the recorder's track number goes to.
        std::string settings;
        const os::String settingsFolder =
            os::Path(os::FileSystem::dataFolder(), os::String(u"Software\\Brask\\Kestrun Navigator")).text();
        for (const char16_t* c = settingsFolder.c_str(); *c; ++c)
            settings += *c == u'\\' ? '/' : char(*c);
        std::filesystem::create_directories(root + settings);
        std::FILE* f = std::fopen(native("big.gpx").c_str(), "wb");
        if (!f)
            std::abort();
        std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<gpx version=\"1.0\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n"
                   "  <trk>\n    <name>Track 000</name>\n    <trkseg>\n",
            f);
        for (uint32_t i = 0; i < kPoints; ++i) {
            std::fprintf(f,
                "      <trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.6f</ele>"
                "<time>2026-12-15T%02u:%02u:%02uZ</time><hdop>1.2</hdop><sat>%u</sat></trkpt>\n",
                55.0 + i * 1e-5, 37.0 + i * 2e-5, 100.0 + (i % 1000) * 0.5, (i / 3600) % 24, (i / 60) % 60, i % 60,
                4 + i % 8);
        }
        std::fputs("    </trkseg>\n  </trk>\n</gpx>\n", f);
        std::fclose(f);
        secondsOf("gpsbabel -t -i gpx -f " + native("big.gpx") + " -o ozi,pack -F " + native("big.plt"));
        secondsOf("gpsbabel -t -i gpx -f " + native("big.gpx") + " -o gdb,ver=3 -F " + native("big.gdb"));
        std::FILE* empty = std::fopen(native("empty.gpx").c_str(), "wb");
        std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"></gpx>\n", empty);
        std::fclose(empty);
    }
    ~ImportFiles() { std::filesystem::remove_all(root); }
    std::string native(const char* name) const { return root + "/" + name; }

    std::string root;
};

ImportFiles& files()
{
    static ImportFiles made;
    return made;
}

uint64_t fileBytes(const char* name)
{
    return std::filesystem::file_size(files().native(name));
}

// Every point of every track; the count must be the file's.
template <typename MakeReader>
void importPoints(benchmark::State& state, const char* name, const char16_t* devicePath, MakeReader make)
{
    files();
    const os::String path(devicePath);
    for (auto _ : state) {
        os::OwnedPtr<exchange::TrackReader> reader =
            make(os::OwnedPtr<os::InputStream>(new os::CachedFileInputStream(path)));
        uint32_t points = 0;
        double sum = 0;
        for (;;) {
            GpsFix fix;
            if (reader->readPoint(fix)) {
                // A track's end reads as a point without a position.
                if (fix.has(GpsFix::PositionValid)) {
                    ++points;
                    sum += fix.latitude;
                }
                continue;
            }
            if (reader->isExhausted() || !reader->nextItem())
                break;
        }
        benchmark::DoNotOptimize(sum);
        if (points != kPoints) {
            state.SkipWithError(("the reader returned " + std::to_string(points) + " points").c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(name)));
}

void gpsbabelImport(benchmark::State& state, const char* format, const char* name)
{
    const std::string command =
        std::string("gpsbabel -t -i ") + format + " -f " + files().native(name) + " -o unicsv -F /dev/null";
    for (auto _ : state)
        state.SetIterationTime(secondsOf(command));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(name)));
}

void GpxImport_ours(benchmark::State& state)
{
    importPoints(state, "big.gpx", u"\\big.gpx", exchange::makeGpxTrackReader);
}

void GpxImport_gpsbabel(benchmark::State& state)
{
    gpsbabelImport(state, "gpx", "big.gpx");
    state.counters["start_ms"] =
        1000 * secondsOf("gpsbabel -t -i gpx -f " + files().native("empty.gpx") + " -o unicsv -F /dev/null");
}

// libexpat with what a track import takes of each point: the numbers of lat, lon and ele
// and the fields of the time.
struct ExpatPoints {
    uint32_t points = 0;
    double sum = 0;
    bool inText = false;
    std::string text;
};

void XMLCALL expatStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* p = static_cast<ExpatPoints*>(data);
    p->text.clear();
    p->inText = false;
    if (std::strcmp(name, "trkpt") == 0) {
        ++p->points;
        for (const XML_Char** a = attributes; *a; a += 2) {
            if (!std::strcmp(a[0], "lat") || !std::strcmp(a[0], "lon"))
                p->sum += std::strtod(a[1], nullptr);
        }
    } else if (!std::strcmp(name, "ele") || !std::strcmp(name, "time") || !std::strcmp(name, "hdop") ||
               !std::strcmp(name, "sat")) {
        p->inText = true;
    }
}

void XMLCALL expatEnd(void* data, const XML_Char* name)
{
    auto* p = static_cast<ExpatPoints*>(data);
    if (!p->inText)
        return;
    p->inText = false;
    if (!std::strcmp(name, "time")) {
        unsigned y, mo, d, h, mi, s;
        if (std::sscanf(p->text.c_str(), "%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &s) == 6)
            p->sum += s;
    } else {
        p->sum += std::strtod(p->text.c_str(), nullptr);
    }
}

void XMLCALL expatText(void* data, const XML_Char* text, int length)
{
    auto* p = static_cast<ExpatPoints*>(data);
    if (p->inText)
        p->text.append(text, size_t(length));
}

void GpxImport_expat(benchmark::State& state)
{
    const std::string path = files().native("big.gpx");
    static char buffer[65536];
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        XML_Parser parser = XML_ParserCreate(nullptr);
        ExpatPoints points;
        XML_SetUserData(parser, &points);
        XML_SetElementHandler(parser, expatStart, expatEnd);
        XML_SetCharacterDataHandler(parser, expatText);
        for (;;) {
            const size_t got = std::fread(buffer, 1, sizeof buffer, f);
            if (XML_Parse(parser, buffer, int(got), got == 0) == XML_STATUS_ERROR)
                std::abort();
            if (got == 0)
                break;
        }
        XML_ParserFree(parser);
        std::fclose(f);
        benchmark::DoNotOptimize(points.sum);
        if (points.points != kPoints) {
            state.SkipWithError("libexpat did not see every point");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes("big.gpx")));
}

void PltImport_ours(benchmark::State& state)
{
    importPoints(state, "big.plt", u"\\big.plt", exchange::makeOziTrackReader);
}

void PltImport_gpsbabel(benchmark::State& state)
{
    gpsbabelImport(state, "ozi", "big.plt");
}

void GdbImport_ours(benchmark::State& state)
{
    importPoints(state, "big.gdb", u"\\big.gdb", exchange::makeGdbTrackReader);
}

void GdbImport_gpsbabel(benchmark::State& state)
{
    gpsbabelImport(state, "gdb", "big.gdb");
}

BENCHMARK(GpxImport_ours)->Name("GpxImport/ours")->UseRealTime()->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(GpxImport_expat)->Name("GpxImport/expat")->UseRealTime()->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(GpxImport_gpsbabel)->Name("GpxImport/gpsbabel")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PltImport_ours)->Name("PltImport/ours")->UseRealTime()->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(PltImport_gpsbabel)->Name("PltImport/gpsbabel")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GdbImport_ours)->Name("GdbImport/ours")->UseRealTime()->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(GdbImport_gpsbabel)->Name("GdbImport/gpsbabel")->UseManualTime()->Unit(benchmark::kMillisecond);

class BenchFolders : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
    os::Path tracksFolder() override { return os::Path(os::String(u"\\GPS\\Tracks")); }
};

GpsFix fixOf(uint32_t i)
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid | GpsFix::AltitudeValid | GpsFix::HdopValid |
               GpsFix::SatellitesValid);
    fix.latitude = float(55.0 + (i % kPoints) * 1e-5);
    fix.longitude = float(37.0 + (i % kPoints) * 2e-5);
    fix.altitude = float(100 + i % 1000);
    fix.hdop = 1.2f;
    fix.satellitesUsed = 4 + i % 8;
    fix.time = os::DateTime(2026, 12, 15, int(i / 3600 % 24), int(i / 60 % 60), int(i % 60), 0, true);
    return fix;
}

void recordWith(benchmark::State& state, int32_t format);

// The recorder with the writer of the format, its file in the tracks folder; the point
// count of one run stays within what one file holds comfortably.
void recordPoints(benchmark::State& state, int32_t format)
{
    files();
    try {
        recordWith(state, format);
    } catch (const os::Exception& error) {
        char text[512];
        os::toUtf8(error.message(), text, sizeof text);
        state.SkipWithError(text);
    }
    std::filesystem::remove_all(files().native("GPS/Tracks"));
    std::filesystem::create_directories(files().native("GPS/Tracks"));
}

void recordWith(benchmark::State& state, int32_t format)
{
    Settings::initialize();
    Settings::instance().TracksFormat.set(format);
    BenchFolders folders;
    TrackRecorder recorder;
    recorder.setFolders(&folders);
    recorder.setReporter([](const os::String&) { std::abort(); });
    recorder.setWriterFactory([](int32_t f, TrackWriterHost& host) {
        return f == 0 ? os::OwnedPtr<TrackWriter>(new exchange::MapSourceTrackWriter(host))
                      : os::OwnedPtr<TrackWriter>(new exchange::GpxTrackWriter(host));
    });
    uint32_t tick = 0;
    recorder.setTickSource([&tick] { return tick; });
    recorder.start();
    uint32_t i = 0;
    for (auto _ : state) {
        // A second of driving per fix, as the recorder sees it.
        tick = i * 1000;
        if (!recorder.recordPoint(fixOf(i++))) {
            state.SkipWithError("the point was not recorded");
            break;
        }
    }
    recorder.stop();
}

void RecordPointGpx_ours(benchmark::State& state)
{
    recordPoints(state, 1);
}

void RecordPointMapSource_ours(benchmark::State& state)
{
    recordPoints(state, 0);
}

void RecordPointGpx_fprintf(benchmark::State& state)
{
    std::FILE* f = std::fopen(files().native("GPS/Tracks/peer.gpx").c_str(), "wb");
    uint32_t i = 0;
    for (auto _ : state) {
        const GpsFix fix = fixOf(i++);
        const os::DateTime& t = fix.time;
        std::fprintf(f,
            "      <trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.6f</ele><time>%d-%02d-%02dT%02d:%02d:%02dZ</time>"
            "<hdop>%.1f</hdop><sat>%u</sat></trkpt>\n",
            double(fix.latitude), double(fix.longitude), double(fix.altitude), t.year, t.month, t.day, t.hour,
            t.minute, t.second, double(fix.hdop), fix.satellitesUsed);
        std::fflush(f);
        ::fsync(fileno(f));
    }
    std::fclose(f);
    std::remove(files().native("GPS/Tracks/peer.gpx").c_str());
}

void RecordPointMapSource_fwrite(benchmark::State& state)
{
    std::FILE* f = std::fopen(files().native("GPS/Tracks/peer.mps").c_str(), "w+b");
    // A header and a track head whose length and count words are written again at each flush.
    uint8_t head[64] = {};
    std::fwrite(head, 1, sizeof head, f);
    const long trackStart = 16, countAt = 40;
    uint32_t i = 0;
    for (auto _ : state) {
        const GpsFix fix = fixOf(i++);
        uint8_t point[31] = {};
        const int32_t lat = int32_t(double(fix.latitude) * (2147483648.0 / 180));
        const int32_t lon = int32_t(double(fix.longitude) * (2147483648.0 / 180));
        const double alt = fix.altitude;
        std::memcpy(point, &lat, 4);
        std::memcpy(point + 4, &lon, 4);
        point[8] = 1;
        std::memcpy(point + 9, &alt, 8);
        point[17] = 0;
        point[18] = 1;
        const uint32_t seconds = uint32_t(fix.time.second + 60 * fix.time.minute);
        std::memcpy(point + 19, &seconds, 4);
        std::fwrite(point, 1, sizeof point, f);
        const long end = std::ftell(f);
        const uint32_t length = uint32_t(end - trackStart - 5);
        std::fseek(f, trackStart, SEEK_SET);
        std::fwrite(&length, 1, 4, f);
        std::fseek(f, countAt, SEEK_SET);
        std::fwrite(&i, 1, 4, f);
        std::fseek(f, end, SEEK_SET);
        std::fflush(f);
        ::fsync(fileno(f));
    }
    std::fclose(f);
    std::remove(files().native("GPS/Tracks/peer.mps").c_str());
}

BENCHMARK(RecordPointGpx_ours)->Name("RecordPointGpx/ours")->MinTime(0.5);
BENCHMARK(RecordPointGpx_fprintf)->Name("RecordPointGpx/fprintf")->MinTime(0.5);
BENCHMARK(RecordPointMapSource_ours)->Name("RecordPointMapSource/ours")->MinTime(0.5);
BENCHMARK(RecordPointMapSource_fwrite)->Name("RecordPointMapSource/fwrite")->MinTime(0.5);

}  // namespace
