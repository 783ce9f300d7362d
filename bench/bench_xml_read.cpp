// Reading a 50 MB GPX track, written at start-up, with os::XMLReader against libexpat in the
// same run. Both read every node, the lat and lon attributes of each point and the text
// of its elements; the shared main prints the ratio of their times.

#include "os/io/BufferedInputStream.h"
#include "os/io/FileInputStream.h"
#include "os/formats/XMLReader.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// 50 << 20 is 52,428,800 bytes. It is a lower limit: points are added until the text reaches it,
// so the file ends up longer by part of a point and the closing tags.
constexpr size_t kDocumentBytes = size_t(50) << 20;

// The GPX file, made once per run and removed at exit.
const std::string& gpxPath()
{
    // A local static is built on the first call and destroyed at normal exit. Both benchmarks call
    // gpxPath() before their timed loop, so making the file is not measured.
    static struct File {
        File()
        {
            char pattern[] = "/tmp/kestrun-bench-XXXXXX.gpx";
            // The 4 is the length of ".gpx", which must stay behind the six X characters. mkstemps
            // fills in the name within pattern itself, so path may be copied only afterwards.
            int fd = ::mkstemps(pattern, 4);
            if (fd < 0)
                std::abort();
            path = pattern;
            std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                                   "<trk><name>Bench &amp; track</name><trkseg>\n";
            char point[512];
            for (uint32_t i = 0; document.size() < kDocumentBytes; ++i) {
                // The time fields wrap separately: i = 3661 gives 01:01:01, and after 86,400
                // points the clock starts again on the same date. Each point name holds two entity
                // references, so both parsers have to decode text and not merely pass it over.
                int n = std::snprintf(point, sizeof point,
                                      "  <trkpt lat=\"%.9f\" lon=\"%.9f\">\n    <ele>%.3f</ele>\n"
                                      "    <time>2026-12-15T%02u:%02u:%02uZ</time>\n"
                                      "    <name>Point %u &lt;%u&gt;</name>\n  </trkpt>\n",
                                      55.0 + i * 1e-6, 37.0 + i * 2e-6, 100.0 + (i % 1000) * 0.5,
                                      (i / 3600) % 24, (i / 60) % 60, i % 60, i, i % 97);
                document.append(point, size_t(n));
            }
            document += "</trkseg></trk>\n</gpx>\n";
            // A short write counts as a failure too, so neither parser is ever timed on a
            // truncated document.
            if (::write(fd, document.data(), document.size()) != ssize_t(document.size()))
                std::abort();
            ::close(fd);
            bytes = document.size();
        }
        ~File() { std::remove(path.c_str()); }
        std::string path;
        size_t bytes = 0;
    } file;
    return file.path;
}

size_t gpxBytes()
{
    gpxPath();
    std::FILE* f = std::fopen(gpxPath().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size_t(size);
}

void BM_XMLReader(benchmark::State& state)
{
    const std::string& path = gpxPath();
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        // The 65536 matches the buffer that BM_Expat reads into. Opening the file and setting up
        // the reader lie inside the timed loop, as they do there.
        os::BufferedInputStream input(new os::FileInputStream(fd, u"bench.gpx"), 65536);
        os::XMLReader reader(input);
        uint64_t points = 0;
        uint64_t textChars = 0;
        os::String value;
        while (reader.next()) {
            if (reader.nodeType() != os::XMLReader::nodeStartTag)
                continue;
            if (reader.nodeName() == u"trkpt") {
                reader.attribute(u"lat", value);
                reader.attribute(u"lon", value);
                // The elements excluded here hold other elements. That leaves ele, time and name,
                // whose text is read.
                ++points;
            } else if (reader.nodeName() != u"trk" && reader.nodeName() != u"trkseg" &&
                       reader.nodeName() != u"gpx") {
                reader.readText(value);
                textChars += value.length();
            }
        }
        benchmark::DoNotOptimize(points);
        benchmark::DoNotOptimize(textChars);
        // Each pass overwrites the counter, so it shows the last pass. Equal values in both
        // benchmarks show that they met the same number of points.
        state.counters["points"] = double(points);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gpxBytes()));
}
// The part after the slash matters: the reporter pairs "ours" with "expat" because the rest of the
// two names is equal.
BENCHMARK(BM_XMLReader)->Name("GpxRead/ours")->Unit(benchmark::kMillisecond);

struct ExpatCounts {
    uint64_t points = 0;
    uint64_t textChars = 0;
    std::string text;
};

// Clearing the text here drops the white space between the previous tag and this one.
void XMLCALL expatStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* counts = static_cast<ExpatCounts*>(data);
    counts->text.clear();
    if (std::strcmp(name, "trkpt") != 0)
        return;
    ++counts->points;
    // The array alternates names and values and ends with a null name. For a point it is lat, its
    // value, lon, its value, null, hence the step of 2.
    for (const XML_Char** a = attributes; *a; a += 2) {
        if (!std::strcmp(a[0], "lat") || !std::strcmp(a[0], "lon"))
            benchmark::DoNotOptimize(a[1]);
    }
}

// An end tag counts the text since the last tag. For a container that is the white space after its
// last child: the end of a trkpt adds 3, a newline and two spaces.
void XMLCALL expatEnd(void* data, const XML_Char*)
{
    auto* counts = static_cast<ExpatCounts*>(data);
    counts->textChars += counts->text.size();
    counts->text.clear();
}

// Expat may deliver one element's text in several pieces, for instance around an entity or at the
// end of a buffer, and without a closing NUL. The pieces are therefore joined by length until a
// tag arrives.
void XMLCALL expatText(void* data, const XML_Char* text, int length)
{
    static_cast<ExpatCounts*>(data)->text.append(text, size_t(length));
}

void BM_Expat(benchmark::State& state)
{
    const std::string& path = gpxPath();
    static char buffer[65536];
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        XML_Parser parser = XML_ParserCreate(nullptr);
        ExpatCounts counts;
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, expatStart, expatEnd);
        XML_SetCharacterDataHandler(parser, expatText);
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0)
                std::abort();
            // The empty read at the end of the file is passed on as the final piece, which lets
            // expat report an incomplete document. The loop may therefore be left only after this
            // call.
            if (XML_Parse(parser, buffer, int(got), got == 0) == XML_STATUS_ERROR)
                std::abort();
            if (got == 0)
                break;
        }
        XML_ParserFree(parser);
        ::close(fd);
        benchmark::DoNotOptimize(counts.textChars);
        state.counters["points"] = double(counts.points);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gpxBytes()));
}
BENCHMARK(BM_Expat)->Name("GpxRead/expat")->Unit(benchmark::kMillisecond);

}
