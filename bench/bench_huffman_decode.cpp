// HuffmanTable::decode against zlib's inflate on the same 64 MiB of symbols: ours decodes
// a stream coded with one canonical table; zlib inflates the symbols deflated as
// Huffman-only blocks. Both run in each pass of the same run. Counters: ours_s and zlib_s
// per pass, and ratio = ours / zlib (below 1: ours faster).
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

namespace {

constexpr size_t kSymbols = size_t(64) << 20;

// LSB-first bit packing, as the map data is stored.
class Packer {
public:
    // Bit 0 of value goes into the lowest free bit of the last byte, and a new byte is appended at
    // each multiple of 8. For example, put(5, 3) followed by put(1, 1) gives the bits 1, 0, 1, 1
    // and so the byte 0x0D. A width of 0 writes nothing.
    void put(uint64_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i) {
            if (m_bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes.back() |= uint8_t(1u << (m_bits % 8));
            ++m_bits;
        }
    }
    // Pads with zero bits up to the next byte boundary; a stream that already ends on one is left
    // as it is.
    void align()
    {
        while (m_bits % 8)
            put(0, 1);
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t m_bits = 0;
};

// Huffman code lengths of the counts (every symbol present).
std::vector<uint32_t> huffmanLengths(const std::vector<uint64_t>& counts)
{
    struct Node {
        uint64_t weight;
        int index;
    };
    auto heavier = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
    // Leaves use the indices 0 to n - 1 and joined nodes follow from n, so 256 symbols put the
    // root at 510, within the 512 entries. The root is the one used node that keeps -1.
    std::vector<int> parent(counts.size() * 2, -1);
    // The extra 1 gives a symbol that was never drawn a positive weight; zero weights would tie
    // with their own sums and could join into needlessly long chains.
    for (size_t s = 0; s < counts.size(); ++s)
        queue.push({counts[s] + 1, int(s)});
    int next = int(counts.size());
    while (queue.size() > 1) {
        Node a = queue.top();
        queue.pop();
        Node b = queue.top();
        queue.pop();
        parent[size_t(a.index)] = next;
        parent[size_t(b.index)] = next;
        queue.push({a.weight + b.weight, next++});
    }
    std::vector<uint32_t> lengths(counts.size());
    for (size_t s = 0; s < counts.size(); ++s) {
        uint32_t depth = 0;
        // The code length of a symbol is its number of steps up to the root. Counts 4, 2, 1 become
        // weights 5, 3, 2; the last two join first, which gives lengths 1, 2, 2.
        for (int n = int(s); parent[size_t(n)] != -1; n = parent[size_t(n)])
            ++depth;
        lengths[s] = depth;
    }
    return lengths;
}

struct Fixture {
    Fixture()
    {
        // The fixed seed repeats the same symbols on each run with the same standard library.
        // Symbol 0 is the most frequent and each following one is 0.92 times as likely, which
        // makes the code lengths differ; draws above 255 are clamped.
        std::mt19937 random(12345);
        std::geometric_distribution<int> skew(0.08);
        symbols.resize(kSymbols);
        std::vector<uint64_t> counts(256, 0);
        for (auto& s : symbols) {
            s = uint8_t(std::min(skew(random), 255));
            ++counts[s];
        }
        const std::vector<uint32_t> lengths = huffmanLengths(counts);

        // The table in form 2: symbols 0..255 by deltas of 1.
        Packer table;
        uint32_t shortest = 32;
        uint32_t longest = 0;
        for (uint32_t l : lengths) {
            shortest = std::min(shortest, l);
            longest = std::max(longest, l);
        }
        // Finds the smallest width that can hold the largest difference in length: a difference of
        // 12 needs 4 bits, and equal lengths need 0.
        uint32_t extraWidth = 0;
        while ((1u << extraWidth) <= longest - shortest)
            ++extraWidth;
        // The order and width of these fields must match what loadCoded reads when it is given
        // form 2. Lengths are stored as their excess over the shortest one, so the shortest itself
        // is written as 0.
        table.put(1, 1);
        table.put(1, 6);
        table.put(1, 6);
        table.put(shortest, 6);
        table.put(extraWidth, 6);
        table.put(0, 1);
        table.put(lengths[0] - shortest, extraWidth);
        for (size_t s = 1; s < 256; ++s) {
            table.put(1, 1);
            table.put(lengths[s] - shortest, extraWidth);
        }
        table.put(0, 1);
        table.align();
        tableBytes = table.bytes;
        tableBytes.resize(tableBytes.size() + 8, 0);

        // Canonical codes, written most significant bit first.
        std::vector<uint64_t> count(34, 0);
        for (uint32_t l : lengths)
            ++count[l];
        std::vector<uint64_t> nextCode(34, 0);
        // The first code of a length follows the last code of the length before it, with one bit
        // appended. Lengths 1, 2, 2 start at 0 for length 1 and at (0 + 1) * 2 = 2 for length 2,
        // giving the codes 0, 10 and 11.
        for (uint32_t l = 1; l <= longest; ++l)
            nextCode[l] = (nextCode[l - 1] + count[l - 1]) * 2;
        std::vector<uint32_t> codes(256);
        for (size_t s = 0; s < 256; ++s) {
            const uint32_t code = uint32_t(nextCode[lengths[s]]++);
            // Packer writes the low bit first, so the code is mirrored to bring its top bit out
            // first: 110 is stored as 011.
            uint32_t reversed = 0;
            for (uint32_t i = 0; i < lengths[s]; ++i)
                if (code & (1u << i))
                    reversed |= 1u << (lengths[s] - 1 - i);
            codes[s] = reversed;
        }
        Packer coded;
        coded.bytes.reserve(kSymbols);
        for (uint8_t s : symbols)
            coded.put(codes[s], lengths[s]);
        // The padding bytes carry no symbols; the decode loop stops after kSymbols rather than at
        // the end of the stream.
        coded.bytes.resize(coded.bytes.size() + 8, 0);
        ours = std::move(coded.bytes);

        z_stream z{};
        // Negative window bits select raw deflate without header or checksum, so inflate must be
        // set up with -15 too. Z_HUFFMAN_ONLY turns off string matching, which leaves inflate with
        // literal symbols to decode.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY);
        // With an output buffer of deflateBound size, the single Z_FINISH call can complete the
        // stream; total_out then trims the unused rest.
        deflated.resize(deflateBound(&z, uLong(kSymbols)));
        z.next_in = symbols.data();
        z.avail_in = uInt(symbols.size());
        z.next_out = deflated.data();
        z.avail_out = uInt(deflated.size());
        deflate(&z, Z_FINISH);
        deflated.resize(z.total_out);
        deflateEnd(&z);
        output.resize(kSymbols);
    }

    std::vector<uint8_t> symbols;
    std::vector<uint8_t> tableBytes;
    std::vector<uint8_t> ours;
    std::vector<uint8_t> deflated;
    std::vector<uint8_t> output;
};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_HuffmanDecode64MiB(benchmark::State& state)
{
    static Fixture f;
    HuffmanTable table;
    {
        os::MemoryInputStream stream(f.tableBytes.data(), uint32_t(f.tableBytes.size()));
        os::BitReader reader(stream, 0, 0);
        if (!table.loadCoded(reader, 2)) {
            state.SkipWithError("table refused");
            return;
        }
    }
    double oursTime = 0;
    double zlibTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        os::MemoryInputStream stream(f.ours.data(), uint32_t(f.ours.size()));
        os::BitReader reader(stream, 0, 0);
        uint8_t* out = f.output.data();
        for (size_t i = 0; i < kSymbols; ++i)
            out[i] = uint8_t(table.decode(reader));
        const double ours = seconds(std::chrono::steady_clock::now() - start);
        // Only our decoding is reported as the iteration time, as UseManualTime below requires.
        // The comparison and the zlib pass run outside this interval, and zlib's own time reaches
        // the results through the counters.
        state.SetIterationTime(ours);
        oursTime += ours;
        if (f.output != f.symbols)
            state.SkipWithError("our decoding differs");

        start = std::chrono::steady_clock::now();
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = f.deflated.data();
        z.avail_in = uInt(f.deflated.size());
        z.next_out = f.output.data();
        z.avail_out = uInt(f.output.size());
        const int result = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        zlibTime += seconds(std::chrono::steady_clock::now() - start);
        // The return code is checked besides the bytes because f.output still holds our decoded
        // symbols from the first half of the pass, so a comparison alone could succeed after
        // inflate had stopped early.
        if (result != Z_STREAM_END || f.output != f.symbols)
            state.SkipWithError("zlib decoding differs");
    }
    const double passes = double(state.iterations());
    state.counters["ours_s"] = oursTime / passes;
    state.counters["zlib_s"] = zlibTime / passes;
    state.counters["ratio"] = zlibTime > 0 ? oursTime / zlibTime : 0;
    state.counters["symbols_per_s"] = double(kSymbols) * passes / oursTime;
}

}

BENCHMARK(BM_HuffmanDecode64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
