// The junction test of the road level buckets over frames of 2,000 and 8,000 pieces. Each
// pass files the frame's pieces into the buckets on both sides; ours then asks
// LevelBuckets::isJunction for both ends of every piece (the buckets count their road ends
// as pieces join). Peer: a hash of end-point counts built for the frame, then looked up for
// the same ends.
#include "render/LevelBuckets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Road pieces in buckets 3 to 6 over a grid of 600 nodes per 2,000 pieces, so that some
// ends meet.
struct Frame {
    explicit Frame(int pieces)
    {
        std::mt19937 random(45);
        const int32_t nodes = pieces * 3 / 10;
        std::uniform_int_distribution<int32_t> node(0, nodes - 1), bucket(3, 6);
        const int32_t side = 30 * pieces / 2000;
        for (int i = 0; i < pieces; ++i) {
            const int32_t a = node(random), b = node(random);
            const int32_t b0 = bucket(random);
            const int32_t z = (b0 - 4) * 512;
            Piece piece;
            piece.bucket = b0;
            piece.ends[0] = {a % side * 1000, a / side * 1000, z};
            piece.ends[1] = {b % side * 1000, b / side * 1000, z};
            piece.kind = i % 7;
            list.push_back(piece);
        }
    }
    void fill(render::LevelBuckets& buckets) const
    {
        buckets.clear();
        for (const Piece& p : list) {
            render::LevelPiece piece;
            piece.count = 2;
            piece.kind = p.kind;
            buckets.addPiece(p.bucket, piece, p.ends);
        }
    }

    struct Piece {
        int32_t bucket = 0;
        int32_t kind = 0;
        gfx::MapPoint ends[2];
    };
    std::vector<Piece> list;
};

struct PointHash {
    size_t operator()(const gfx::MapPoint& p) const
    {
        return size_t(uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u);
    }
};

void junctionsOurs(benchmark::State& state)
{
    const Frame frame(int(state.range(0)));
    render::LevelBuckets buckets;
    uint32_t junctions = 0;
    for (auto _ : state) {
        frame.fill(buckets);
        junctions = 0;
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : buckets.buckets[b]) {
                const gfx::MapPoint* p = buckets.points.data() + piece.start;
                junctions += buckets.isJunction(p[0], b);
                junctions += buckets.isJunction(p[piece.count - 1], b);
            }
        }
        benchmark::DoNotOptimize(junctions);
    }
    state.counters["junction_ends"] = double(junctions);
}

void junctionsHash(benchmark::State& state)
{
    const Frame frame(int(state.range(0)));
    render::LevelBuckets buckets;
    uint32_t junctions = 0;
    for (auto _ : state) {
        frame.fill(buckets);
        // Per bucket, the count of road ends at each point; a point's count is the sum over
        // the bucket and its two neighbours, as the test asks.
        std::vector<std::unordered_map<gfx::MapPoint, uint32_t, PointHash>> counts(render::LevelBuckets::bucketCount);
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : buckets.buckets[b]) {
                if (piece.kind < 0)
                    continue;
                const gfx::MapPoint* p = buckets.points.data() + piece.start;
                ++counts[size_t(b)][p[0]];
                if (!(p[piece.count - 1] == p[0]))
                    ++counts[size_t(b)][p[piece.count - 1]];
            }
        }
        auto isJunction = [&](const gfx::MapPoint& point, int32_t b) {
            uint32_t n = 0;
            for (int32_t k = std::max(b - 1, 0); k <= std::min(b + 1, render::LevelBuckets::bucketCount - 1); ++k) {
                auto found = counts[size_t(k)].find(point);
                if (found != counts[size_t(k)].end())
                    n += found->second;
            }
            return n > 2;
        };
        junctions = 0;
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : buckets.buckets[b]) {
                const gfx::MapPoint* p = buckets.points.data() + piece.start;
                junctions += isJunction(p[0], b);
                junctions += isJunction(p[piece.count - 1], b);
            }
        }
        benchmark::DoNotOptimize(junctions);
    }
    state.counters["junction_ends"] = double(junctions);
}

}  // namespace

BENCHMARK(junctionsOurs)->Name("LevelJunctions/ours")->Arg(2000)->Arg(8000);
BENCHMARK(junctionsHash)->Name("LevelJunctions/hash")->Arg(2000)->Arg(8000);
