// Inflating a 64 MiB deflated entry through os::ZipArchive beside `unzip -p` on the same
// archive, in the same run; each writes the entry to a file of the device root. Counters:
// reader_s and unzip_s per pass, and ratio = reader / unzip.

#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileInputStream.h"
#include "os/text/TextConversion.h"
#include "os/formats/ZipArchive.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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
        std::string command = "cd '" + root + "' && zip -q archive.zip entry.txt";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::filesystem::remove(root + "/entry.txt");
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

void BM_ZipInflate64MiB(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string unzip = "unzip -p '" + f.root + "/archive.zip' entry.txt > '" + f.root + "/unzip.txt'";
    double reader = 0;
    double external = 0;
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
        if (std::system(unzip.c_str()) != 0)
            state.SkipWithError("unzip failed");
        external += seconds(std::chrono::steady_clock::now() - start);
    }
    double passes = double(state.iterations());
    state.counters["reader_s"] = reader / passes;
    state.counters["unzip_s"] = external / passes;
    state.counters["ratio"] = external > 0 ? reader / external : 0;
    state.SetBytesProcessed(int64_t(state.iterations() * kEntrySize));
}

}

BENCHMARK(BM_ZipInflate64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
