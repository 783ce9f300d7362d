// Decoding the friends server's largest answers against a plain copy of an equal array of
// records: FriendsPositions with 65,535 entries and Messages with 10,000, each decoded into
// its records and handed to a handler, against memcpy of the same number of records.
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsResponseHandler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

void put64(std::string& out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

std::string positionsBody(uint32_t n)
{
    std::string out;
    out += char(n);
    out += char(n >> 8);
    for (uint32_t i = 0; i < n; ++i) {
        put64(out, 1000 + i);
        put32(out, i * 7);
        put32(out, i * 13);
        put32(out, 1700000000 + i);
        out += char(i & 1);
    }
    return out;
}

std::string messagesBody(uint32_t n)
{
    std::string out;
    put32(out, 1);
    put32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        put64(out, 5000 + i);
        put32(out, 1700000000 + i);
        out += char(i % 3);
        out += char(i & 1);
        put32(out, 10);
        out += std::string("\0\0", 2);
        const std::string text = "message number " + std::to_string(i);
        out += char(text.size());
        out += char(0);
        out += text;
        out += char(0);
    }
    return out;
}

class CountingHandler : public friends::FriendsResponseHandler {
public:
    void onFriendsPositions(const std::vector<friends::DevicePosition>& positions) override { count += positions.size(); }
    void onMessages(uint32_t, const std::vector<friends::MessageItem>& messages) override { count += messages.size(); }
    size_t count = 0;
};

void Positions_ours(benchmark::State& state)
{
    const std::string body = positionsBody(65535);
    friends::FriendsProtocol protocol;
    CountingHandler handler;
    protocol.addHandler(&handler);
    for (auto _ : state)
        protocol.parseResponse(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 1, 12);
    benchmark::DoNotOptimize(handler.count);
    state.SetItemsProcessed(state.iterations() * 65535);
}

void Positions_memcpy(benchmark::State& state)
{
    std::vector<friends::DevicePosition> source(65535), target(65535);
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof source[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 65535);
}

void Messages_ours(benchmark::State& state)
{
    const std::string body = messagesBody(10000);
    friends::FriendsProtocol protocol;
    CountingHandler handler;
    protocol.addHandler(&handler);
    for (auto _ : state)
        protocol.parseResponse(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 1, 29);
    benchmark::DoNotOptimize(handler.count);
    state.SetItemsProcessed(state.iterations() * 10000);
}

// The plain records of the same size as a message item, copied whole.
struct PlainMessage {
    int64_t id;
    int64_t time;
    uint32_t flags;
    char16_t first[8];
    char16_t text[24];
    int32_t x, y;
    uint32_t peer;
};

void Messages_memcpy(benchmark::State& state)
{
    std::vector<PlainMessage> source(10000), target(10000);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof source[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}

BENCHMARK(Positions_ours)->Name("FriendsPositions/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Positions_memcpy)->Name("FriendsPositions/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_ours)->Name("Messages/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_memcpy)->Name("Messages/memcpy")->Unit(benchmark::kMicrosecond);
