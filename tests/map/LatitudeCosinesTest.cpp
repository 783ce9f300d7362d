#include "map/LatitudeCosineTable.h"
#include "map/LatitudeCosines.h"
#include "map/MapMetrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int32_t poleY = 1 << 29;

// The first y above from (at most to) whose cosine is below the cosine at from; to when
// none is, by bisection over a cosine that never rises on the way.
int32_t nextStep(int32_t from, int32_t to)
{
    const int32_t c = MapMetrics::cosLatitude(from);
    if (MapMetrics::cosLatitude(to) == c)
        return to;
    int32_t lo = from;
    int32_t hi = to;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        (MapMetrics::cosLatitude(mid) == c ? lo : hi) = mid;
    }
    return hi;
}

}

// The memo widens a run between two latitudes of one cosine only because the rounded cosine
// never rises from the equator to the pole. Where it could, a computed cosine would swing
// across a rounding boundary: at every step of the rounded value, the 64 latitudes on either
// side fall by that one step, and the symmetric side mirrors them.
TEST(LatitudeCosinesTest, RoundedCosineFallsStepByStepFromEquatorToPole)
{
    uint32_t steps = 0;
    for (int32_t y = 0; y < poleY;) {
        const int32_t step = nextStep(y, std::min(poleY, y + (1 << 22)));
        if (step == std::min(poleY, y + (1 << 22)) && MapMetrics::cosLatitude(step) == MapMetrics::cosLatitude(y)) {
            y = step;
            continue;
        }
        ++steps;
        for (int32_t d = -64; d < 64; ++d) {
            const int32_t a = std::max(0, step + d);
            const int32_t b = std::min(poleY, a + 1);
            ASSERT_GE(MapMetrics::cosLatitude(a), MapMetrics::cosLatitude(b)) << a;
            ASSERT_EQ(MapMetrics::cosLatitude(-a), MapMetrics::cosLatitude(a)) << a;
        }
        ASSERT_EQ(MapMetrics::cosLatitude(step - 1) - MapMetrics::cosLatitude(step), 1) << step;
        y = step;
    }
    // One step for every Q15 value between 1 and 1.0.
    EXPECT_EQ(steps, 32767u);
}

// Walks of latitudes as the distances around anchors ask for them (near the equator, the
// poles and at middle latitudes, on both sides, beyond the poles and at the ends of the
// range), and jumps between far latitudes: every answer is MapMetrics's, and so is every
// distance measured with it.
TEST(LatitudeCosinesTest, AnswersAreMapMetricsCosinesAndDistances)
{
    std::mt19937 random(58);
    const int32_t anchors[] = {0, 1, -1, 3000000, -3000000, 268435456, -268435456, poleY - 5000, -poleY + 5000,
        poleY, -poleY, poleY + 1, -poleY - 1, 1500000000, -1500000000, INT32_MAX, INT32_MIN};
    LatitudeCosines cosines;
    for (int32_t anchor : anchors) {
        for (int32_t spread : {1 << 8, 1 << 14, 1 << 20, 1 << 24}) {
            std::uniform_int_distribution<int64_t> offset(-spread, spread);
            for (int i = 0; i < 4000; ++i) {
                const int32_t y = int32_t(std::clamp<int64_t>(anchor + offset(random), INT32_MIN, INT32_MAX));
                ASSERT_EQ(cosines.at(y), MapMetrics::cosLatitude(y)) << y;
                const gfx::Point a{int32_t(random()), anchor};
                const gfx::Point b{int32_t(random()), y};
                const float expected = MapMetrics::distanceMetres(a, b);
                ASSERT_EQ(cosines.distanceMetres(a, b), expected) << a.y << " " << b.y;
            }
        }
    }
    std::uniform_int_distribution<int32_t> anywhere(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 200000; ++i) {
        const int32_t y = anywhere(random);
        ASSERT_EQ(cosines.at(y), MapMetrics::cosLatitude(y)) << y;
    }
}

// The table keeps a band's cosine on either side of its one step: at every step of the
// rounded cosine from the equator to the poles, on both sides, the latitudes around it and
// the ends of its band answer MapMetrics's cosine, as do latitudes beyond the poles.
TEST(LatitudeCosineTableTest, EveryStepAndBandEndIsMapMetricsCosine)
{
    LatitudeCosineTable table;
    auto expectAt = [&](int64_t y) {
        if (y < INT32_MIN || y > INT32_MAX)
            return;
        ASSERT_EQ(table.at(int32_t(y)), MapMetrics::cosLatitude(int32_t(y))) << y;
    };
    uint32_t steps = 0;
    for (int32_t y = 0; y < poleY;) {
        const int32_t end = std::min(poleY, y + (1 << 22));
        const int32_t step = nextStep(y, end);
        if (step == end && MapMetrics::cosLatitude(step) == MapMetrics::cosLatitude(y)) {
            y = step;
            continue;
        }
        ++steps;
        const int64_t band = int64_t(step) & ~int64_t(8191);
        for (int64_t at : {int64_t(step) - 1, int64_t(step), int64_t(step) + 1, band, band - 1, band + 8191}) {
            expectAt(at);
            expectAt(-at);
        }
        y = step;
    }
    EXPECT_EQ(steps, 32767u);
    for (int64_t y : {int64_t(poleY) - 1, int64_t(poleY), int64_t(poleY) + 1, int64_t(poleY) + 8192,
             int64_t(INT32_MAX), int64_t(INT32_MIN), int64_t(-poleY), int64_t(-poleY) - 1, int64_t(0),
             int64_t(-1)}) {
        expectAt(y);
        expectAt(-y);
    }
}

// Bands 2^25 map units apart share a slot: latitudes that keep taking each other's slot,
// from several threads on one table, still answer MapMetrics's cosines and distances.
TEST(LatitudeCosineTableTest, ThreadsSharingSlotsAnswerMapMetricsCosines)
{
    LatitudeCosineTable table;
    constexpr int threads = 4;
    std::vector<uint32_t> wrong(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&table, &wrong, t] {
            std::mt19937 random(580 + t);
            std::uniform_int_distribution<int32_t> within(0, 4 * 8192);
            std::uniform_int_distribution<int32_t> apart(-16, 15);
            for (int i = 0; i < 40000; ++i) {
                const int32_t y = apart(random) * (1 << 25) + within(random) + (t % 2 ? 3000000 : -5000000);
                if (table.at(y) != MapMetrics::cosLatitude(y))
                    ++wrong[t];
                const gfx::Point a{int32_t(random()), y};
                const gfx::Point b{int32_t(random()), y + within(random)};
                if (table.distanceMetres(a, b) != MapMetrics::distanceMetres(a, b))
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : running)
        thread.join();
    EXPECT_EQ(wrong, std::vector<uint32_t>(threads, 0));
}
