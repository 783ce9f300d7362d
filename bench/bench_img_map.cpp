// The IMG map reader: opening a file (one read and the unmasking) against a plain read of
// the same file, and one 480 x 800 frame through Map::drawPass against a brute-force decode
// of every record of the image. The map is made once by mkgmap from a generated town of
// streets, shops and parks.

#include "map/ImgMapFormat.h"
#include "map/MapFormatRegistry.h"
#include "map/MapPainter.h"
#include "map/RecordingPainter.h"
#include "map/img/GarminImgMap.h"
#include "os/io/CachedFile.h"
#include "os/io/DeviceRoot.h"
#include "support/Tools.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The device root with the map, its masked copy and the OSM file, made once.
struct ImgBenchFiles {
    ImgBenchFiles()
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array;
        // each run gets a directory of its own.
        char pattern[] = "/tmp/kestrun-bench-img-XXXXXX";
        root = ::mkdtemp(pattern);
        writeOsm(root + "/town.osm");
        // A status other than 0, as when the shell can't find mkgmap, leaves ok false, and the
        // benchmarks then skip with an error instead of timing a missing map.
        ok = run("cd " + quote(root) + " && mkgmap --output-dir=out --mapname=22220001 town.osm >mkgmap.log 2>&1") ==
            0;
        std::ifstream in(root + "/out/22220001.img", std::ios::binary);
        // A file that could not be opened reads as empty, which also clears ok.
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = ok && !bytes.empty();
        std::vector<uint8_t> masked = bytes;
        // Masking is a XOR of each byte with one value, so applying it again restores the data.
        // Only the copy is masked: bytes keeps the plain image, which DrawFrameScan reads
        // directly.
        for (uint8_t& b : masked)
            b ^= 0x5A;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a benchmark opens it.
        std::ofstream(root + "/masked.img", std::ios::binary)
            .write(reinterpret_cast<const char*>(masked.data()), std::streamsize(masked.size()));
        os::setDeviceRoot(root);
    }
    ~ImgBenchFiles()
    {
        // The root is reset before the directory behind it is deleted. The error_code overload of
        // remove_all reports a failed removal without throwing from the destructor.
        os::setDeviceRoot(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A grid town: streets every 0.002 degrees, a shop on each block, a park on every
    // fifth block.
    static void writeOsm(const std::string& path)
    {
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n";
        const int n = 60;
        auto node = [&](long id, double lat, double lon, const char* tags) {
            out << "<node id=\"" << id << "\" lat=\"" << lat << "\" lon=\"" << lon << "\">" << tags << "</node>\n";
        };
        out.precision(9);
        // Node ids run row by row as 1 + i * 61 + j, so the last one is 3721. The shops below
        // count from 100000 and can't collide with them.
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                node(1 + i * (n + 1) + j, 48.0 + 0.002 * i, 11.0 + 0.002 * j, "");
        long id = 100000;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                char tags[160];
                std::snprintf(tags, sizeof tags, "<tag k=\"shop\" v=\"bakery\"/><tag k=\"name\" v=\"Shop %d %d\"/>", i,
                    j);
                // The offsets of 0.001 and 0.0007 degrees put the shop inside its block, away from
                // the streets on the edges.
                node(id++, 48.0 + 0.002 * i + 0.001, 11.0 + 0.002 * j + 0.0007, tags);
            }
        }
        long way = 1;
        for (int i = 0; i <= n; ++i) {
            for (int dir = 0; dir < 2; ++dir) {
                out << "<way id=\"" << way++ << "\">";
                // Direction 0 follows row i eastwards through consecutive ids; direction 1 follows
                // column i northwards in steps of 61. Crossing streets share the node at their
                // corner.
                for (int j = 0; j <= n; ++j)
                    out << "<nd ref=\"" << (dir ? 1 + j * (n + 1) + i : 1 + i * (n + 1) + j) << "\"/>";
                out << "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"" << (dir ? "North " : "East ")
                    << i << " Street\"/></way>\n";
            }
        }
        for (int i = 0; i < n; i += 5) {
            for (int j = 0; j < n; j += 5) {
                // The park ring visits a, a + 1, a + 62, a + 61 and a again, since the next row
                // starts 61 ids later. The first park is 1, 2, 63, 62, 1; repeating the first node
                // closes the way.
                const long a = 1 + i * (n + 1) + j;
                out << "<way id=\"" << way++ << "\"><nd ref=\"" << a << "\"/><nd ref=\"" << a + 1 << "\"/><nd ref=\""
                    << a + n + 2 << "\"/><nd ref=\"" << a + n + 1 << "\"/><nd ref=\"" << a
                    << "\"/><tag k=\"leisure\" v=\"park\"/></way>\n";
            }
        }
        out << "</osm>\n";
    }

    std::string root;
    std::vector<uint8_t> bytes;
    bool ok = false;
};

ImgBenchFiles& files()
{
    // The first call generates the town and runs mkgmap. The benchmarks make that call in their ok
    // check, ahead of the timing loop, so none of this work is measured.
    static ImgBenchFiles f;
    return f;
}

MapFormatRegistry& imgRegistry()
{
    // The registry is allocated once and never deleted, so it outlives the maps opened through it.
    static MapFormatRegistry* registry = [] {
        auto* r = new MapFormatRegistry(false);
        ImgMapFormat::addEntry(*r);
        return r;
    }();
    return *registry;
}

// files() must have run first, because the path is resolved against the device root that it sets.
// The cast is unchecked and relies on this registry having been filled by ImgMapFormat alone.
std::unique_ptr<GarminImgMap> openMasked()
{
    const os::String path(u"\\masked.img");
    Map* map = imgRegistry().open(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0, 0xFFFF);
    return std::unique_ptr<GarminImgMap>(static_cast<GarminImgMap*>(map));
}

void OpenOurs(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("mkgmap is not installed or failed");
        return;
    }
    // The process-wide block cache (a 4 MB hash table) lives while any cached file does, as
    // it does in the application once the first map is open; made and freed per open it
    // would be most of the time.
    os::CachedFile keepsCache(os::String(u"\\masked.img"));
    for (auto _ : state) {
        // The map is destroyed at the end of each iteration, so the measured time covers closing
        // it as well as opening it.
        auto map = openMasked();
        benchmark::DoNotOptimize(map.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files().bytes.size()));
}

void OpenRead(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("mkgmap is not installed or failed");
        return;
    }
    const std::string path = files().root + "/masked.img";
    // The buffer is allocated once outside the loop, leaving the open, the read and the close as
    // the timed work.
    std::vector<char> buffer(files().bytes.size());
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const size_t n = f ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files().bytes.size()));
}

// A painter that only counts what it is given, over a 480 x 800 view at street scale.
class CountingPainter : public maptest::RecordingPainter {
public:
    CountingPainter(const gfx::Point& centre)
    {
        flat.scale = 24;
        flat.unitsPerPixel = 64;
        // Half the view is 240 by 400 pixels, at 64 map units per pixel, so the rectangle spans
        // 30720 by 51200 units around the centre. The factor 64 must stay equal to unitsPerPixel
        // above.
        visible = {centre.x - 240 * 64, centre.y - 400 * 64, centre.x + 240 * 64, centre.y + 400 * 64};
    }
    void setPass(uint32_t p, uint32_t counter) override
    {
        currentPass = p;
        currentCounter = counter;
    }
    void flushDeferredAreas() override {}
    bool isPointVisible(const gfx::Point& p) const override { return gfx::Rect::contains(visible, p); }
    bool isPointTypeShown(uint16_t) const override { return true; }
    void addPoint(uint16_t, const gfx::Point&, const char16_t*, const LabelResult*, uint32_t, Map*, uint32_t) override
    {
        ++objects;
    }
    void addLine(uint16_t, uint8_t, const gfx::Point*, uint32_t count, const gfx::Rect&, uint32_t, const LabelCodes&,
        const char16_t*, const LabelResult*, uint32_t, Map*) override
    {
        ++objects;
        points += count;
    }
    void addArea(uint16_t, const gfx::Point*, uint32_t count, const gfx::Rect&, const char16_t*, const LabelResult*,
        uint32_t, Map*, bool) override
    {
        ++objects;
        points += count;
    }
    PointPools& pointPools() override { return pools; }
    // Lines that arrive as styled objects are neither drawn nor counted, so the totals come from
    // addPoint, addLine and addArea alone.
    void addLineObject(os::RefPtr<StyledPolyline>, const gfx::Rect&, const LabelCodes&, const char16_t*,
        const LabelResult*, uint32_t, Map*) override
    {
    }
    void appendPendingLine(os::RefPtr<StyledPolyline>) override {}
    void drawLineObject(const StyledPolyline&) override {}
    void fillAreaPolygon(const CoverageRaster&, const gfx::Point*, uint32_t, uint32_t, uint32_t) override {}
    // Returning false leaves the width argument untouched.
    bool objectStyleWidth(uint16_t, uint8_t, uint32_t&) const override { return false; }

    // pointPools() hands this out by reference, so the same pools serve each frame and live as
    // long as the painter.
    PointPools pools;
    uint64_t objects = 0;
    uint64_t points = 0;
};

void DrawFrameOurs(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("mkgmap is not installed or failed");
        return;
    }
    auto map = openMasked();
    // Map and painter are made before the loop, so only drawing is timed. The painter's totals
    // grow over all frames, which is why the counter is divided by the iterations.
    CountingPainter painter({map->rect().centerX(), map->rect().centerY()});
    for (auto _ : state)
        map->draw(painter, nullptr);
    state.counters["objects"] = double(painter.objects) / double(state.iterations());
}

// Where the RGN data area of the file's map starts.
uint32_t imgtestRgnData(const std::vector<uint8_t>& image)
{
    // The block size is a power of two whose exponent is the sum of two header bytes: 9 and 2 give
    // 2048.
    const uint32_t blockSize = 1u << (image[97] + image[98]);
    // Directory entries are 512 bytes each. The walk ends at the first entry whose leading byte is
    // not 1, or that would not fit in the image.
    for (uint32_t entry = 1536; entry + 512 <= image.size() && image[entry] == 1; entry += 512) {
        if (std::string(image.begin() + entry + 9, image.begin() + entry + 12) == "RGN") {
            // The first block number is a little-endian 16-bit value, so block 5 with 2048-byte
            // blocks starts at 10240. Later blocks are not looked up, so offsets from this start
            // rely on the blocks being consecutive. The data offset added below is a 24-bit value
            // relative to the same start.
            const uint32_t start = (image[entry + 32] | image[entry + 33] << 8) * blockSize;
            return start + (image[start + 21] | image[start + 22] << 8 | image[start + 23] << 16);
        }
    }
    return 0;
}

// Every record of every subdivision of every level decoded, labels included.
void DrawFrameScan(benchmark::State& state)
{
    if (!files().ok) {
        state.SkipWithError("mkgmap is not installed or failed");
        return;
    }
    auto map = openMasked();
    // Lines and areas are decoded straight from this unmasked image, while points and labels go
    // through the map object.
    const std::vector<uint8_t>& image = files().bytes;
    const uint32_t rgn = imgtestRgnData(image);
    gfx::Point points[256];
    char16_t label[64];
    uint64_t objects = 0;
    for (auto _ : state) {
        for (const ImgSubdivision& s : map->subdivisions()) {
            for (uint32_t kind = 0; kind < 4; ++kind) {
                if (!s.has(kind))
                    continue;
                const uint32_t end = s.start[kind] + s.length[kind];
                // The loop header does not advance the position; each branch adds the size of the
                // record it decoded. A record that can't be read or would pass the end gives no
                // reliable next position, so break drops the rest of this kind and the scan goes
                // on with the next one.
                for (uint32_t at = s.start[kind]; at < end;) {
                    if (kind < 2) {
                        GarminImgMap::PointRecord record;
                        if (!map->readPoint(at, end, kind == 1, s, record))
                            break;
                        uint32_t position = 0;
                        if (map->pointLabel(record.label, position) && position)
                            map->decodeLabel(position, label);
                        at += record.size;
                    } else {
                        const uint8_t* r = image.data() + rgn + at;
                        // The shortest header has 10 bytes, so this check must come before any of
                        // them is read.
                        if (at + 10 > end)
                            break;
                        // The top bit of the first byte selects a two-byte length and moves the
                        // bit stream back by one. Bytes 0x20 and 0x01 then mean 288 bytes after an
                        // 11-byte header; otherwise the length is one byte and the header 10.
                        const bool wide = r[0] & 0x80;
                        const uint32_t length = wide ? (r[8] | r[9] << 8) : r[8];
                        const uint32_t head = wide ? 11 : 10;
                        if (at + head + length > end)
                            break;
                        // Shifting left and then right by 8 extends the sign of a 24-bit value, so
                        // 0xFFFFFF becomes -1.
                        const int32_t cx = int32_t(s.centreX << 8) >> 8;
                        const int32_t cy = int32_t(s.centreY << 8) >> 8;
                        // The start point is a signed 16-bit offset from the centre, scaled by the
                        // subdivision's shift: bytes FE FF are -2, and a shift of 3 makes that
                        // -16.
                        const int32_t x0 = cx + (int32_t(int16_t(r[4] | r[5] << 8)) << s.shift);
                        const int32_t y0 = cy + (int32_t(int16_t(r[6] | r[7] << 8)) << s.shift);
                        const uint32_t reference = r[1] | r[2] << 8 | r[3] << 16;
                        // The decoded points are not read afterwards, so the result is passed to
                        // DoNotOptimize to keep the compiler from dropping the work. The last
                        // argument is the capacity of points.
                        benchmark::DoNotOptimize(decodeImgPolyline(r + head, length, s.shift, r[head - 1],
                            kind == 2 && (reference & 0x400000), x0, y0, points, 256));
                        // The low 22 bits are the label position, with 0 meaning no label. When
                        // the top bit is set, the label is skipped.
                        if (!(reference & 0x800000) && (reference & 0x3FFFFF))
                            map->decodeLabel(reference & 0x3FFFFF, label);
                        at += head + length;
                    }
                    ++objects;
                }
            }
        }
    }
    state.counters["objects"] = double(objects) / double(state.iterations());
}

}

// No iteration count is fixed, so the library picks one for each benchmark; the object counters
// are therefore given per iteration.
BENCHMARK(OpenOurs)->Name("ImgOpen/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenRead)->Name("ImgOpen/read")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawFrameOurs)->Name("ImgFrame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawFrameScan)->Name("ImgFrame/scan")->Unit(benchmark::kMicrosecond);
