// Block reads through the file block cache beside plain positioned reads of the same file
// and copies out of a mapping of it (both served by the system's page cache): each access
// pattern is registered as "<Pattern>/ours", "<Pattern>/pread" and "<Pattern>/mmap".

#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/InputStream.h"
#include "os/core/String.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/mman.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One 4 MiB file is reached in three ways: through the cached stream, by pread on a descriptor and
// by memcpy from a mapping. The fixture opens all three once and also holds the random block
// order, so that the variants of a pattern visit the same blocks in the same order. The cached
// variants first read the whole file through warmUp and then position the stream themselves, since
// they share its position. The pread and mapping variants keep no position outside their own
// loops.
constexpr uint32_t kBlock = 4096;
// Small enough for the smallest cache budget (8 MiB), so every cached read is a hit.
constexpr uint32_t kBlocks = 1024;
// Widened before the multiplication; 4096 * 1024 is 4194304 bytes.
constexpr uint64_t kFileSize = uint64_t(kBlock) * kBlocks;

// A device root with one data file, made once and removed at exit.
struct Fixture {
    Fixture()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/kestrun-bench-cache-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        // Every failed setup step aborts, so no benchmark runs on a missing or partial file.
        if (!os::setDeviceRoot(root))
            std::abort();
        std::string path = root + "/data.bin";
        std::vector<uint8_t> bytes(kFileSize);
        std::mt19937 random(3);
        for (uint8_t& byte : bytes)
            byte = uint8_t(random());
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The file is written in one call, and a short write counts as a failure too.
        if (out < 0 || ::write(out, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            std::abort();
        ::close(out);
        // Opened again read-only. This descriptor serves the pread variants and backs the mapping.
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            std::abort();
        void* view = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, descriptor, 0);
        if (view == MAP_FAILED)
            std::abort();
        mapping = static_cast<const uint8_t*>(view);
        // Kept open for the whole run, so the cache and its blocks live between benchmarks.
        stream = new os::CachedFileInputStream(u"\\data.bin");
        // A generator of its own, so the order does not depend on how many values the file
        // contents used up. There are 4096 draws from 1024 blocks, so blocks come up repeatedly.
        std::mt19937 order(5);
        for (uint32_t i = 0; i < 4096; ++i)
            randomBlocks.push_back(order() % kBlocks);
    }
    ~Fixture()
    {
        // The stream is deleted while the device root still points at the folder; the folder
        // itself is removed last, after the mapping and the descriptor are gone.
        delete stream;
        ::munmap(const_cast<uint8_t*>(mapping), kFileSize);
        ::close(descriptor);
        os::setDeviceRoot("");
        std::filesystem::remove_all(root);
    }

    std::string root;
    int descriptor = -1;
    const uint8_t* mapping = nullptr;
    os::CachedFileInputStream* stream = nullptr;
    std::vector<uint32_t> randomBlocks;
};

// Built on first use and destroyed at exit. The benchmarks fetch it before their loops, which
// keeps the setup out of the timings.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Reads from the start until a read returns 0, which brings every block into the cache. It leaves
// the stream at the end, so a caller must seek before its own first read.
void warmUp(os::InputStream& stream)
{
    uint8_t buffer[kBlock];
    stream.seek(0, os::seekStart);
    while (stream.read(buffer, kBlock) > 0) {
    }
}

void SequentialBlocksCached(benchmark::State& state)
{
    os::InputStream& stream = *fixture().stream;
    warmUp(stream);
    stream.seek(0, os::seekStart);
    uint8_t buffer[kBlock];
    for (auto _ : state) {
        // A result of 0 means the end of the file, met once after every 1024 blocks. The stream is
        // rewound and read again in the same iteration, so each iteration still delivers one block
        // and the byte count below holds.
        if (stream.read(buffer, kBlock) == 0) {
            stream.seek(0, os::seekStart);
            stream.read(buffer, kBlock);
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void SequentialBlocksPread(benchmark::State& state)
{
    int descriptor = fixture().descriptor;
    uint8_t buffer[kBlock];
    uint32_t block = 0;
    for (auto _ : state) {
        // pread takes its offset as an argument and leaves the descriptor's position alone. The
        // block number is widened to off_t before it is multiplied.
        benchmark::DoNotOptimize(::pread(descriptor, buffer, kBlock, off_t(block) * kBlock));
        // Wraps from block 1023 to 0, so the offset never reaches the end of the file and every
        // read can return a full block.
        block = (block + 1) % kBlocks;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void SequentialBlocksMapped(benchmark::State& state)
{
    const uint8_t* mapping = fixture().mapping;
    uint8_t buffer[kBlock];
    uint32_t block = 0;
    for (auto _ : state) {
        // The copy makes this comparable with the other two, which also deliver the bytes into a
        // buffer.
        std::memcpy(buffer, mapping + size_t(block) * kBlock, kBlock);
        // Marks the buffer as used; without it the compiler could drop the copy.
        benchmark::DoNotOptimize(buffer);
        block = (block + 1) % kBlocks;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void RandomBlocksCached(benchmark::State& state)
{
    Fixture& f = fixture();
    os::InputStream& stream = *f.stream;
    warmUp(stream);
    uint8_t buffer[kBlock];
    size_t i = 0;
    for (auto _ : state) {
        // The seek is part of the timed work, because a stream needs one for each random access.
        // Block 5 starts at byte 20480.
        stream.seek(int64_t(f.randomBlocks[i]) * kBlock, os::seekStart);
        benchmark::DoNotOptimize(stream.read(buffer, kBlock));
        // The order repeats after 4096 accesses, so a run can be of any length.
        i = (i + 1) % f.randomBlocks.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void RandomBlocksPread(benchmark::State& state)
{
    Fixture& f = fixture();
    uint8_t buffer[kBlock];
    size_t i = 0;
    for (auto _ : state) {
        // One system call covers both the positioning and the read, where the cached variant makes
        // two calls on the stream.
        benchmark::DoNotOptimize(::pread(f.descriptor, buffer, kBlock, off_t(f.randomBlocks[i]) * kBlock));
        i = (i + 1) % f.randomBlocks.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void RandomBlocksMapped(benchmark::State& state)
{
    Fixture& f = fixture();
    uint8_t buffer[kBlock];
    size_t i = 0;
    for (auto _ : state) {
        std::memcpy(buffer, f.mapping + size_t(f.randomBlocks[i]) * kBlock, kBlock);
        benchmark::DoNotOptimize(buffer);
        i = (i + 1) % f.randomBlocks.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

// Small records at random places, as index look-ups read them.
void RandomWordsCached(benchmark::State& state)
{
    Fixture& f = fixture();
    os::InputStream& stream = *f.stream;
    warmUp(stream);
    size_t i = 0;
    for (auto _ : state) {
        // The word lies 64 bytes into its block, so it never crosses into the next one: for block
        // 3 it is read from bytes 12352 to 12355.
        stream.seek(int64_t(f.randomBlocks[i]) * kBlock + 64, os::seekStart);
        benchmark::DoNotOptimize(stream.readUInt32());
        i = (i + 1) % f.randomBlocks.size();
    }
}

void RandomWordsPread(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t word;
        benchmark::DoNotOptimize(::pread(f.descriptor, &word, 4, off_t(f.randomBlocks[i]) * kBlock + 64));
        // The word itself is marked as used, and not only the result of the call, as the stream
        // variant does with the value it returns.
        benchmark::DoNotOptimize(word);
        i = (i + 1) % f.randomBlocks.size();
    }
}

void RandomWordsMapped(benchmark::State& state)
{
    Fixture& f = fixture();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t word;
        // memcpy reads the four bytes without forming a uint32_t pointer into the byte mapping,
        // and compilers usually turn it into a single load.
        std::memcpy(&word, f.mapping + size_t(f.randomBlocks[i]) * kBlock + 64, 4);
        benchmark::DoNotOptimize(word);
        i = (i + 1) % f.randomBlocks.size();
    }
}

}

// The part before the slash is the same for all variants of a pattern, so a name filter such as
// "RandomWords" runs them together.
BENCHMARK(SequentialBlocksCached)->Name("SequentialBlocks/ours");
BENCHMARK(SequentialBlocksPread)->Name("SequentialBlocks/pread");
BENCHMARK(SequentialBlocksMapped)->Name("SequentialBlocks/mmap");
BENCHMARK(RandomBlocksCached)->Name("RandomBlocks/ours");
BENCHMARK(RandomBlocksPread)->Name("RandomBlocks/pread");
BENCHMARK(RandomBlocksMapped)->Name("RandomBlocks/mmap");
BENCHMARK(RandomWordsCached)->Name("RandomWords/ours");
BENCHMARK(RandomWordsPread)->Name("RandomWords/pread");
BENCHMARK(RandomWordsMapped)->Name("RandomWords/mmap");
