// Decoding the friends server's largest answers: FriendsPositions with 65,535 entries and
// Messages with 10,000, each decoded into its records and handed to a handler. The peers do
// the same work without the bounds checks: positions decoded from the same bytes by memcpy
// of each field into a new vector of the same records; messages likewise, each time broken
// down by gmtime_r and both texts converted from UTF-8 to UTF-16 by iconv into std::u16string
// (the work the message records need that a plain copy does not do). The former peer, a
// memcpy of an equal array of records, stays beside them as the lower bound.
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsResponseHandler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// Writes the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

void put64(std::string& out, uint64_t v)
{
    // The low half goes first, which makes the eight bytes little-endian as a whole.
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Builds a 16-bit count followed by entries of 21 bytes: id 8, x 4, y 4, time 4 and the rough flag
// 1. With 65,535 entries the body is 1,376,237 bytes long.
std::string positionsBody(uint32_t n)
{
    std::string out;
    // Only the low 16 bits of n are written, so n must not exceed 65,535 or the count would no
    // longer match the entries.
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

// Builds an 8-byte head, with the count in its second word, and then the messages. Each has 18
// fixed bytes, two texts with a 16-bit length in front, and a flag byte. Message 7 takes 39 bytes:
// 18, then 2 for the empty first text, 2 + 16 for the second, and 1.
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
        // The zero length of the empty first text. The size has to be passed, because a string
        // built from the literal alone would end at its first zero byte and add nothing.
        out += std::string("\0\0", 2);
        const std::string text = "message number " + std::to_string(i);
        // Only the low byte of the length is real and the high byte is written as 0, so the text
        // must stay below 256 bytes. The longest one here, "message number 9999", has 19.
        out += char(text.size());
        out += char(0);
        out += text;
        // A zero flag means that no coordinates follow, so the next message starts right after it.
        out += char(0);
    }
    return out;
}

// Does as little as possible with the records, so the time measured is that of the decoding. The
// running count is read after the loop, which gives the delivered records a visible use.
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
    // Both vectors are allocated before the loop, so unlike the decoding runs this one times no
    // allocation.
    std::vector<friends::DevicePosition> source(65535), target(65535);
    for (auto _ : state) {
        // The cast to void* keeps compilers from warning about a raw copy over a class type.
        std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof source[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 65535);
}

void Positions_decode(benchmark::State& state)
{
    const std::string body = positionsBody(65535);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(body.data());
    size_t count = 0;
    for (auto _ : state) {
        // Fields are copied out by memcpy because entries of 21 bytes leave most of them
        // unaligned. The bytes are taken as they stand, so the numbers come out right only on a
        // little-endian host.
        uint16_t n;
        std::memcpy(&n, bytes, 2);
        // Allocated anew in each iteration, so the cost of making the result vector is part of the
        // time.
        std::vector<friends::DevicePosition> out(n);
        const uint8_t* at = bytes + 2;
        for (friends::DevicePosition& p : out) {
            std::memcpy(&p.deviceId, at, 8);
            std::memcpy(&p.point.x, at + 8, 4);
            std::memcpy(&p.point.y, at + 12, 4);
            std::memcpy(&p.time, at + 16, 4);
            p.rough = at[20] == 1;
            // 8 + 4 + 4 + 4 + 1 bytes, the entry size that positionsBody writes.
            at += 21;
        }
        count += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    benchmark::DoNotOptimize(count);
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

struct DecodedMessage {
    uint64_t id = 0;
    std::tm time{};
    uint8_t readState = 0, direction = 0;
    uint32_t peer = 0;
    std::u16string extra, text;
    bool hasPosition = false;
    int32_t x = 0, y = 0;
};

// A buffer of n units is always enough, since UTF-8 needs at least one byte for each UTF-16 unit
// it yields. toLeft counts bytes, so half of it is the number of unused units to cut: a two-byte
// letter leaves 2 of 4 bytes, and the string shrinks from 2 units to 1.
std::u16string utf16Of(iconv_t cd, const uint8_t* bytes, uint16_t n)
{
    std::u16string out(n, u'\0');
    // iconv takes a pointer to non-const input, although it does not change the bytes.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = n;
    char* to = reinterpret_cast<char*>(out.data());
    size_t toLeft = out.size() * 2;
    iconv(cd, &in, &inLeft, &to, &toLeft);
    out.resize(out.size() - toLeft / 2);
    return out;
}

void Messages_decode(benchmark::State& state)
{
    const std::string body = messagesBody(10000);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(body.data());
    // The target encoding comes first in this call. Naming the byte order keeps iconv from putting
    // a byte order mark in front of each text. One descriptor serves all conversions, so opening
    // it is not timed.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    size_t count = 0;
    for (auto _ : state) {
        uint32_t n;
        std::memcpy(&n, bytes + 4, 4);
        std::vector<DecodedMessage> out;
        out.reserve(n);
        const uint8_t* at = bytes + 8;
        for (uint32_t i = 0; i < n; ++i) {
            DecodedMessage m;
            std::memcpy(&m.id, at, 8);
            uint32_t t;
            std::memcpy(&t, at + 8, 4);
            // Widened from the stored 32 bits because gmtime_r reads a whole time_t through its
            // pointer.
            const std::time_t seconds = t;
            gmtime_r(&seconds, &m.time);
            m.readState = at[12];
            m.direction = at[13];
            std::memcpy(&m.peer, at + 14, 4);
            // Steps over the fixed part: id 8, time 4, read state 1, direction 1 and peer 4.
            at += 18;
            uint16_t length;
            std::memcpy(&length, at, 2);
            m.extra = utf16Of(cd, at + 2, length);
            // The step depends on the length just read, so both texts have to be taken in order
            // before the flag can be found.
            at += 2 + length;
            std::memcpy(&length, at, 2);
            m.text = utf16Of(cd, at + 2, length);
            at += 2 + length;
            // The flag byte is consumed either way, and 8 more bytes only when it is 1.
            // messagesBody always writes 0, so the branch is not taken with this body.
            m.hasPosition = *at++ == 1;
            if (m.hasPosition) {
                std::memcpy(&m.x, at, 4);
                std::memcpy(&m.y, at + 4, 4);
                at += 8;
            }
            // Moved, so that the two strings are not copied a second time.
            out.push_back(std::move(m));
        }
        count += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * 10000);
}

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
BENCHMARK(Positions_decode)->Name("FriendsPositions/decode")->Unit(benchmark::kMicrosecond);
BENCHMARK(Positions_memcpy)->Name("FriendsPositions/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_ours)->Name("Messages/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_decode)->Name("Messages/decode")->Unit(benchmark::kMicrosecond);
BENCHMARK(Messages_memcpy)->Name("Messages/memcpy")->Unit(benchmark::kMicrosecond);
