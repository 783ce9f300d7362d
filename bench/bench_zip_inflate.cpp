// Inflating a 64 MiB deflated entry through os::ZipArchive beside `unzip -p` on the same
// archive and beside zlib's inflate + crc32 in this process, in the same run; each writes
// the entry to a file of the device root. unzip's time is taken without its start: the
// time of `unzip -p` on a one-byte entry is subtracted. Counters: reader_s, unzip_s (less
// the start), zlib_s per pass; ratio = reader / unzip, ratio_zlib = reader / zlib.
// The reader commits the file to the storage before it replaces the target, which unzip
// does not: commit_s is that work alone, an fsync of unzip's output just written, and
// ratio_committed = reader / (unzip + commit).

#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/text/TextConversion.h"
#include "os/formats/ZipArchive.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kEntrySize = 64ull << 20;

// A device root with the archive, made once by `zip` and removed at exit.
struct Fixture {
    Fixture()
    {
        char folder[] = "/tmp/kestrun-bench-zip-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        if (!os::setDeviceRoot(root))
            std::abort();
        // Text-like data: words of a small vocabulary in random order, which deflates to
        // about a third.
        std::ofstream out(root + "/entry.txt", std::ios::binary);
        std::mt19937 random(11);
        const char* words[] = {"route ", "street ", "turn left ", "in 300 metres ", "roundabout ", "exit ",
                               "keep right ", "destination\n", "avenue ", "bridge ", "north ", "42 "};
        uint64_t written = 0;
        std::string chunk;
        while (written < kEntrySize) {
            chunk.clear();
            while (chunk.size() < 65536)
                chunk += words[random() % 12];
            uint64_t take = std::min<uint64_t>(chunk.size(), kEntrySize - written);
            out.write(chunk.data(), std::streamsize(take));
            written += take;
        }
        out.close();
        std::ofstream(root + "/tiny.txt", std::ios::binary) << "x";
        std::string command = "cd '" + root + "' && zip -q archive.zip entry.txt && zip -q tiny.zip tiny.txt";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::filesystem::remove(root + "/entry.txt");
        std::filesystem::remove(root + "/tiny.txt");
    }
    ~Fixture()
    {
        os::setDeviceRoot("");
        std::filesystem::remove_all(root);
    }

    std::string root;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// The archive's first entry inflated with zlib, checked against its CRC and written to
// path; false on any mismatch.
bool inflateWithZlib(const std::string& archive, const std::string& path)
{
    std::ifstream in(archive, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 30 || littleEndian(bytes, 0, 4) != 0x04034B50 || littleEndian(bytes, 8, 2) != 8)
        return false;
    uint32_t crc = littleEndian(bytes, 14, 4);
    uint32_t compressed = littleEndian(bytes, 18, 4);
    size_t data = 30 + littleEndian(bytes, 26, 2) + littleEndian(bytes, 28, 2);
    if (data + compressed > bytes.size())
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        inflateEnd(&stream);
        return false;
    }
    stream.next_in = bytes.data() + data;
    stream.avail_in = compressed;
    std::vector<uint8_t> piece(64 * 1024);
    uLong sum = crc32(0, nullptr, 0);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = piece.data();
        stream.avail_out = uInt(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        size_t got = piece.size() - stream.avail_out;
        sum = crc32(sum, piece.data(), uInt(got));
        if (std::fwrite(piece.data(), 1, got, out) != got)
            status = Z_ERRNO;
    }
    inflateEnd(&stream);
    bool closed = std::fclose(out) == 0;
    return status == Z_STREAM_END && closed && sum == crc;
}

// Seconds to commit the file's written bytes to the storage; negative when it fails.
double commitSeconds(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const bool synced = ::fsync(descriptor) == 0;
    const double taken = seconds(std::chrono::steady_clock::now() - start);
    ::close(descriptor);
    return synced ? taken : -1;
}

void BM_ZipInflate64MiB(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string unzip = "unzip -p '" + f.root + "/archive.zip' entry.txt > '" + f.root + "/unzip.txt'";
    std::string unzipStart = "unzip -p '" + f.root + "/tiny.zip' tiny.txt > '" + f.root + "/tiny.txt'";
    double reader = 0;
    double external = 0;
    double zlib = 0;
    double commit = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        try {
            os::FileInputStream stream(u"\\archive.zip");
            os::ZipArchive zip(stream);
            if (!zip.extract(os::Path(u"\\reader.txt"), nullptr, nullptr))
                state.SkipWithError("extraction failed");
        } catch (const os::Exception& e) {
            char text[512];
            os::toUtf8(e.message(), text, sizeof text);
            state.SkipWithError(text);
            break;
        }
        double ours = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(ours);
        reader += ours;

        start = std::chrono::steady_clock::now();
        if (std::system(unzipStart.c_str()) != 0)
            state.SkipWithError("unzip failed");
        double startTime = seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        if (std::system(unzip.c_str()) != 0)
            state.SkipWithError("unzip failed");
        external += seconds(std::chrono::steady_clock::now() - start) - startTime;
        const double committed = commitSeconds(f.root + "/unzip.txt");
        if (committed < 0)
            state.SkipWithError("fsync failed");
        commit += committed;

        start = std::chrono::steady_clock::now();
        if (!inflateWithZlib(f.root + "/archive.zip", f.root + "/zlib.txt"))
            state.SkipWithError("zlib inflation failed");
        zlib += seconds(std::chrono::steady_clock::now() - start);
    }
    double passes = double(state.iterations());
    state.counters["reader_s"] = reader / passes;
    state.counters["unzip_s"] = external / passes;
    state.counters["zlib_s"] = zlib / passes;
    state.counters["ratio"] = external > 0 ? reader / external : 0;
    state.counters["ratio_zlib"] = zlib > 0 ? reader / zlib : 0;
    state.counters["commit_s"] = commit / passes;
    state.counters["ratio_committed"] = external + commit > 0 ? reader / (external + commit) : 0;
    state.SetBytesProcessed(int64_t(state.iterations() * kEntrySize));
}

}

BENCHMARK(BM_ZipInflate64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
