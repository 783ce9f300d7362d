// os::BitReader against a plain 64-bit-window reader over the same 64 MiB of data held in
// a memory stream: each run reads fields of one width (1 to 32 bits) to the end of the
// data. Both report bits per second and fields per second.

#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Two bit readers decode the same pseudo-random bytes, and their sums are kept so that the reads
// cannot be dropped. The fixed-width benchmarks take the width from the benchmark argument, while
// the mixed ones share readMixed, which builds a reader through a small holder type and steps
// through a repeating table of widths. Data and widths are made once from fixed seeds, so both
// readers get identical input. The size is a multiple of 8, which the word-by-word fill in data()
// relies on.
constexpr size_t kDataBytes = size_t(64) << 20;

const std::vector<uint8_t>& data()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> values(kDataBytes);
        std::mt19937_64 random(23);
        for (size_t i = 0; i < values.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(values.data() + i, &word, 8);
        }
        return values;
    }();
    return bytes;
}

// The textbook alternative: a 64-bit window refilled a byte at a time straight from
// memory, with no stream below it.
class WindowReader {
public:
    // Keeps pointers into the caller's bytes and copies nothing, so the buffer must outlive the
    // reader.
    WindowReader(const uint8_t* bytes, size_t size) : m_next(bytes), m_end(bytes + size) {}

    // Takes the lowest n bits of the window, so fields are read from the least significant bit up.
    // n must not exceed 32, or the mask's shift count would wrap round.
    uint32_t read(uint32_t n)
    {
        // A refill leaves at least 57 bits, so one is enough for any width up to 32.
        if (m_count < n)
            refill();
        // For n = 5 the mask is 0xFFFFFFFF >> 27 = 0x1F. It is built in 64 bits and shifted down,
        // so n = 32 needs no special case.
        const uint32_t value = uint32_t(m_window & (uint64_t(0xFFFFFFFFu) >> (32 - n)));
        m_window >>= n;
        m_count -= n;
        return value;
    }

private:
    void refill()
    {
        // A byte is added only while 8 bits are free, so none of its bits are shifted out. With 3
        // bits left, seven bytes bring the count to 59 and the loop stops.
        while (m_count <= 56) {
            // Past the end the window is fed zeros, so reading on gives zero bits and never
            // touches memory beyond the buffer.
            const uint64_t byte = m_next < m_end ? *m_next++ : 0;
            m_window |= byte << m_count;
            m_count += 8;
        }
    }

    const uint8_t* m_next;
    const uint8_t* m_end;
    // The unread bits sit at the bottom, and those above m_count are zero; refill depends on that
    // when it ORs new bytes in.
    uint64_t m_window = 0;
    uint32_t m_count = 0;
};

void setCounters(benchmark::State& state, uint64_t fields, uint32_t width)
{
    // kIsRate divides the totals by the measured time, so callers pass the sum over all
    // iterations.
    state.counters["bits/s"] =
        benchmark::Counter(double(fields) * width, benchmark::Counter::kIsRate);
    state.counters["fields/s"] = benchmark::Counter(double(fields), benchmark::Counter::kIsRate);
}

void BitReaderFields(benchmark::State& state)
{
    const uint32_t width = uint32_t(state.range(0));
    const std::vector<uint8_t>& bytes = data();
    // Only whole fields are read: at width 3 the 536870912 bits give 178956970 fields and the last
    // 2 bits are left over.
    const uint64_t fields = uint64_t(bytes.size()) * 8 / width;
    uint64_t total = 0;
    for (auto _ : state) {
        // A new stream and reader for each iteration start again at the first byte; their
        // construction is timed but is tiny beside the reads.
        os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
        os::BitReader reader(stream, 0, 0);
        // The sum may wrap, which is well defined for unsigned values; it only has to depend on
        // every field.
        uint32_t sum = 0;
        for (uint64_t i = 0; i < fields; ++i)
            sum += reader.read(width);
        benchmark::DoNotOptimize(sum);
        total += fields;
    }
    setCounters(state, total, width);
}

void WindowReaderFields(benchmark::State& state)
{
    const uint32_t width = uint32_t(state.range(0));
    const std::vector<uint8_t>& bytes = data();
    const uint64_t fields = uint64_t(bytes.size()) * 8 / width;
    uint64_t total = 0;
    for (auto _ : state) {
        WindowReader reader(bytes.data(), bytes.size());
        uint32_t sum = 0;
        for (uint64_t i = 0; i < fields; ++i)
            sum += reader.read(width);
        benchmark::DoNotOptimize(sum);
        total += fields;
    }
    setCounters(state, total, width);
}

// Random widths of 1 to 32 bits, as a record decoder meets them; the pattern repeats.
const std::vector<uint32_t>& mixedWidths()
{
    static const std::vector<uint32_t> values = [] {
        // The length must stay a power of two, because readMixed wraps its index with & 4095.
        std::vector<uint32_t> widths(4096);
        std::mt19937 random(29);
        for (uint32_t& width : widths)
            width = 1 + random() % 32;
        return widths;
    }();
    return values;
}

// Fields of the mixed widths that fit in the data, and their bits.
uint64_t mixedFieldCount(uint64_t& bits)
{
    const std::vector<uint32_t>& widths = mixedWidths();
    uint64_t fields = 0;
    bits = 0;
    // Stops at the first field that does not fit, even if a later one would be narrow enough.
    // Since no width is above 32, at most 31 bits stay unread.
    while (bits + widths[fields % widths.size()] <= uint64_t(kDataBytes) * 8)
        bits += widths[fields++ % widths.size()];
    return fields;
}

// Reader is named by the caller and Make is deduced. Make returns a holder whose reader member is
// used in place, so whatever that reader points at lives as long as the holder.
template <typename Reader, typename Make>
void readMixed(benchmark::State& state, Make make)
{
    const std::vector<uint32_t>& widths = mixedWidths();
    uint64_t bits = 0;
    const uint64_t fields = mixedFieldCount(bits);
    uint64_t totalFields = 0;
    for (auto _ : state) {
        // The holder is built directly in this variable, which is what lets make() return a type
        // that cannot be copied.
        auto holder = make();
        Reader& reader = holder.reader;
        uint32_t sum = 0;
        for (uint64_t i = 0; i < fields; ++i)
            sum += reader.read(widths[i & 4095]);
        benchmark::DoNotOptimize(sum);
        totalFields += fields;
    }
    // totalFields / fields is the number of iterations, so this is the bits of one run times the
    // runs.
    state.counters["bits/s"] = benchmark::Counter(
        double(bits) * double(totalFields) / double(fields), benchmark::Counter::kIsRate);
    state.counters["fields/s"] = benchmark::Counter(double(totalFields), benchmark::Counter::kIsRate);
}

struct StreamBitReader {
    StreamBitReader()
        : stream(data().data(), uint32_t(data().size())), reader(stream, 0, 0)
    {
    }
    // The reader points at the stream beside it: built in place, never copied.
    StreamBitReader(const StreamBitReader&) = delete;
    // Must be declared before the reader: members are initialised in this order, and the reader is
    // given the stream.
    os::MemoryInputStream stream;
    os::BitReader reader;
};

// Gives the plain reader the same shape as StreamBitReader, so that readMixed can use either.
struct PlainWindowReader {
    PlainWindowReader() : reader(data().data(), data().size()) {}
    WindowReader reader;
};

void BitReaderMixed(benchmark::State& state)
{
    readMixed<os::BitReader>(state, [] { return StreamBitReader(); });
}

void WindowReaderMixed(benchmark::State& state)
{
    readMixed<WindowReader>(state, [] { return PlainWindowReader(); });
}

// Each width becomes range(0) of one benchmark run, so both readers are measured at the same
// widths.
void widths(benchmark::internal::Benchmark* benchmark)
{
    for (int width : {1, 3, 5, 8, 12, 16, 20, 24, 31, 32})
        benchmark->Arg(width);
    benchmark->Unit(benchmark::kMillisecond);
}

}

BENCHMARK(BitReaderFields)->Name("BitFields/ours")->Apply(widths);
BENCHMARK(WindowReaderFields)->Name("BitFields/window")->Apply(widths);
BENCHMARK(BitReaderMixed)->Name("BitMixed/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(WindowReaderMixed)->Name("BitMixed/window")->Unit(benchmark::kMillisecond);
