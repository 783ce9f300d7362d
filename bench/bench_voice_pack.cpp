// Voice-pack files: the SHA-1 of a 64 MiB file as hex (the counter of shared files)
// against libcrypto's SHA-1 (EVP) over the same file read in the same blocks, and unpacking a
// 50 MiB pack of 50 samples (zipped by Info-ZIP) flat into a folder against `unzip -j`
// of the same archive. Both pairs compare real time, since unzip runs as its own process.
// The files are made once into /tmp.
#include "gps/FileUseCounter.h"
#include "nav/VoicePackDownload.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/Path.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Also becomes the device root, so the device path "\\big.bin" and the host path folder +
// "/big.bin" name the same file. The contents stay after a run and are reused by the next.
const char* const folder = "/tmp/kestrun_bench_voice";
constexpr size_t digestBytes = 64u << 20;
constexpr int packFiles = 50;
// One MiB. makeFiles derives the seed of a block from its offset with a shift by 20, which gives
// 0, 1, 2 and so on only while this size is kept.
constexpr size_t sampleBytes = 1u << 20;

// Bytes that deflate about as well as speech samples do: a random walk.
std::string sampleBytesOf(uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    int value = 128;
    for (char& byte : bytes) {
        // A step from -4 to 4. The conversion to int comes before the subtraction, which would
        // otherwise wrap around in unsigned arithmetic.
        value += int(random() % 9) - 4;
        // Keeps the walk within one byte: 254 plus 4 becomes 255 instead of wrapping to 2, which
        // would put a jump into the data.
        value = value < 0 ? 0 : value > 255 ? 255 : value;
        byte = char(value);
    }
    return bytes;
}

// Does its work on the first call and returns the remembered result afterwards, so a failure holds
// for the rest of the run. False means that zip failed or that the device root was not accepted.
bool makeFiles()
{
    static const bool made = [] {
        namespace fs = std::filesystem;
        const std::string f(folder);
        fs::create_directories(f + "/samples");
        // The size is checked too, so a file left incomplete by an interrupted run is written
        // again. Seeds 0 to 63 for its 64 blocks make the contents the same each time.
        if (!fs::exists(f + "/big.bin") || fs::file_size(f + "/big.bin") != digestBytes) {
            std::ofstream out(f + "/big.bin", std::ios::binary);
            for (size_t written = 0; written < digestBytes; written += sampleBytes)
                out << sampleBytesOf(uint32_t(written >> 20), sampleBytes);
        }
        // The samples are written only when the archive is missing. Their seeds start at 1000,
        // apart from those of the big file.
        if (!fs::exists(f + "/pack.zip")) {
            for (int i = 0; i < packFiles; ++i)
                std::ofstream(f + "/samples/s" + std::to_string(i) + ".spx", std::ios::binary)
                    << sampleBytesOf(uint32_t(1000 + i), sampleBytes);
            // Runs inside the samples folder, so the archive's names do not carry the path of the
            // folder in /tmp.
            if (std::system(("cd " + f + "/samples && zip -q -r ../pack.zip .").c_str()) != 0)
                return false;
        }
        // Needed even when all files already exist, since the device paths used below depend on
        // it.
        return os::setDeviceRoot(f);
    }();
    return made;
}

// An iteration covers the whole job: opening the file, reading it, hashing it and forming the hex
// text.
void sha1FileOurs(benchmark::State& state)
{
    if (!makeFiles()) {
        state.SkipWithError("zip is needed");
        return;
    }
    for (auto _ : state) {
        os::String hex = fileSha1Hex(os::String(u"\\big.bin"), nullptr, nullptr);
        benchmark::DoNotOptimize(hex);
    }
    // Turns the time into a throughput, with 67,108,864 bytes counted per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(digestBytes));
}

void sha1FileLibcrypto(benchmark::State& state)
{
    if (!makeFiles()) {
        state.SkipWithError("zip is needed");
        return;
    }
    const std::string path = std::string(folder) + "/big.bin";
    // The block size is part of the comparison: changing it gives this side a different number of
    // reads for the same file.
    std::vector<unsigned char> block(4096);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // A fresh context per iteration, as the digest is finished at the end of each file.
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
        size_t got;
        // A short block at the end is hashed with the length actually read; a return of 0 ends the
        // loop.
        while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
            EVP_DigestUpdate(context, block.data(), got);
        unsigned char digest[20];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        std::fclose(file);
        // Forty digits and a terminator. Each snprintf writes two digits and a zero that the next
        // one overwrites, so the last zero lands at index 40.
        char hex[2 * 20 + 1];
        for (unsigned i = 0; i < length; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(digestBytes));
}

// The host path in target and the device path "\\ours" are the same folder: the first is used to
// empty it, the second to unpack into it.
void unpackPackOurs(benchmark::State& state)
{
    if (!makeFiles()) {
        state.SkipWithError("zip is needed");
        return;
    }
    namespace fs = std::filesystem;
    const std::string target = std::string(folder) + "/ours";
    for (auto _ : state) {
        // Emptying the folder is kept out of the measured time. It has to be done for each
        // iteration, so that files are always created and not overwritten.
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        // Opened inside the timed part because unzip also has to open the archive itself.
        os::CachedFileInputStream archive(os::String(u"\\pack.zip"));
        const bool whole = VoicePackUnpacker::unpack(archive, os::Path(u"\\ours"), nullptr, nullptr);
        benchmark::DoNotOptimize(whole);
    }
    // Counts the unpacked size, 50 samples of 1 MiB or 52,428,800 bytes, and not the size of the
    // archive.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packFiles * sampleBytes));
}

void unpackPackUnzip(benchmark::State& state)
{
    if (!makeFiles()) {
        state.SkipWithError("zip is needed");
        return;
    }
    namespace fs = std::filesystem;
    const std::string target = std::string(folder) + "/unzip";
    // The options keep unzip quiet (-q), let it overwrite without asking (-o), which would block
    // the run, and drop the folders stored in the archive (-j).
    const std::string command = "unzip -q -o -j " + std::string(folder) + "/pack.zip -d " + target;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            // Marking the error does not leave the loop by itself, so the break has to follow.
            state.SkipWithError("unzip failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packFiles * sampleBytes));
}

}  // namespace

// Real time is needed for the whole group: CPU time of this process would leave out the work done
// by the unzip process.
BENCHMARK(sha1FileOurs)->Name("Sha1File/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sha1FileLibcrypto)->Name("Sha1File/libcrypto")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(unpackPackOurs)->Name("UnpackPack/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(unpackPackUnzip)->Name("UnpackPack/unzip")->Unit(benchmark::kMillisecond)->UseRealTime();
