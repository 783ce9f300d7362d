// The junction test of the road level buckets over a frame of 2,000 pieces: ours asks
// LevelBuckets::isJunction for both ends of every piece (a scan of three buckets per end).
// Peer: a hash of end-point counts built for the frame, then looked up for the same ends.
#include "render/LevelBuckets.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// 2,000 road pieces in buckets 3 to 6 over a grid of 600 nodes, so that some ends meet.
struct Frame {
    Frame()
    {
        std::mt19937 random(45);
        std::uniform_int_distribution<int32_t> node(0, 599), bucket(3, 6);
        for (int i = 0; i < 2000; ++i) {
            const int32_t a = node(random), b = node(random);
            const int32_t b0 = bucket(random);
            const int32_t z = (b0 - 4) * 512;
            const gfx::MapPoint ends[2] = {{a % 30 * 1000, a / 30 * 1000, z}, {b % 30 * 1000, b / 30 * 1000, z}};
            render::LevelPiece piece;
            piece.count = 2;
            piece.kind = i % 7;
            buckets.addPiece(b0, piece, ends);
        }
    }
    render::LevelBuckets buckets;
};

struct PointHash {
    size_t operator()(const gfx::MapPoint& p) const
    {
        return size_t(uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u);
    }
};

void junctionsOurs(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        uint32_t junctions = 0;
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : frame.buckets.buckets[b]) {
                const gfx::MapPoint* p = frame.buckets.points.data() + piece.start;
                junctions += frame.buckets.isJunction(p[0], b);
                junctions += frame.buckets.isJunction(p[piece.count - 1], b);
            }
        }
        benchmark::DoNotOptimize(junctions);
    }
}

void junctionsHash(benchmark::State& state)
{
    Frame frame;
    for (auto _ : state) {
        // Per bucket, the count of road ends at each point; a point's count is the sum over
        // the bucket and its two neighbours, as the test asks.
        std::vector<std::unordered_map<gfx::MapPoint, uint32_t, PointHash>> counts(render::LevelBuckets::bucketCount);
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : frame.buckets.buckets[b]) {
                if (piece.kind < 0)
                    continue;
                const gfx::MapPoint* p = frame.buckets.points.data() + piece.start;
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
        uint32_t junctions = 0;
        for (int32_t b = 0; b < render::LevelBuckets::bucketCount; ++b) {
            for (const render::LevelPiece& piece : frame.buckets.buckets[b]) {
                const gfx::MapPoint* p = frame.buckets.points.data() + piece.start;
                junctions += isJunction(p[0], b);
                junctions += isJunction(p[piece.count - 1], b);
            }
        }
        benchmark::DoNotOptimize(junctions);
    }
}

}  // namespace

BENCHMARK(junctionsOurs)->Name("LevelJunctions/ours");
BENCHMARK(junctionsHash)->Name("LevelJunctions/hash");
