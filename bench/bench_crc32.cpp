// The CRC-32 of the weather answers and the avatar keys: os::Crc32::compute over 64 MiB
// against zlib's crc32() over the same bytes, in the same run. Both must give the same
// value; the ratio is time ours / time zlib.

#include "os/io/Crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<uint8_t>& block()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> data(64u << 20);
        uint32_t state = 0x12345678;
        for (uint8_t& byte : data) {
            state = state * 1664525u + 1013904223u;
            byte = uint8_t(state >> 24);
        }
        return data;
    }();
    return bytes;
}

uint32_t zlibCrc(const std::vector<uint8_t>& data)
{
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes a uInt length; 64 MiB fits in one call.
    crc = crc32(crc, data.data(), uInt(data.size()));
    return uint32_t(crc);
}

void crc64MiB_ours(benchmark::State& state)
{
    const std::vector<uint8_t>& data = block();
    if (os::Crc32::compute(data.data(), data.size()) != zlibCrc(data))
        state.SkipWithError("the CRCs differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(os::Crc32::compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void crc64MiB_zlib(benchmark::State& state)
{
    const std::vector<uint8_t>& data = block();
    for (auto _ : state)
        benchmark::DoNotOptimize(zlibCrc(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(crc64MiB_ours)->Name("Crc32/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(crc64MiB_zlib)->Name("Crc32/zlib")->Unit(benchmark::kMillisecond);
