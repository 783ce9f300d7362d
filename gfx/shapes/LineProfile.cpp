/*
 * Turns a line's width and softness parameter into a table of coverage by distance from the centre
 * line, and a line's slope into the distance steps of a walk along it. LineProfileCache::get finds
 * or builds the table through lookup and hands it to the stepper, while init separately sets the
 * steps from a shared slope table. A walk needs both calls; coverage() then shifts a distance down
 * to a table index. Profiles belong to a per-thread cache, so steppers only borrow them.
 */
#include "gfx/shapes/LineProfile.h"

#include <algorithm>
#include <cmath>
#include <new>

// The float and double steps below decide the exact tables; they must not be contracted
// into fused operations (the build passes -ffp-contract=off) nor reordered.

namespace gfx {

namespace {

// Parameters beyond this give the same (already very soft) radius, so extents stay far
// inside 16.16.
constexpr uint32_t maxProfileParameter = 10000;

constexpr double inversePi = 0.3183098861837907;

// Fraction of a disc of radius r beyond a straight line at distance x from its centre.
double discBeyond(double x, double r)
{
    // Keeps the root and arcsine in their domain: x at or past r gives 0, at or below -r gives 1.
    x = std::clamp(x, -r, r);
    double inverse = 1.0 / r;
    return 0.5 - inverse * inverse * inversePi * std::sqrt(r * r - x * x) * x - std::asin(inverse * x) * inversePi;
}

uint32_t coverageByte(double v)
{
    // Rounds to nearest, so 0.5 becomes 128.
    int32_t c = int32_t(double(float(v)) * 255.0 + 0.5);
    return uint32_t(std::clamp(c, 0, 255));
}

}  // namespace

bool LineProfile::build(uint32_t width, int32_t requested, int32_t resolution)
{
    // The uncapped request is stored because lookup compares against it; only the radius uses the
    // capped value.
    parameter = requested == -1 ? 5u : uint32_t(requested);
    const uint32_t used = std::min(parameter, maxProfileParameter);
    const float h = float(width) * 0.5f;
    const float r = (float(used) * 0.5f + 5.0f) * 0.1f;
    const float e = h + r;
    const double E = double(e);
    const int32_t k = int32_t(std::log(double(resolution)) * (1.0 / std::log(2.0)) + 0.99);
    // Picks the power of two that cuts the extent into about 64 to 128 steps at resolution 128.
    // Width 1 with parameter 5 has E = 0.5 + 0.75 = 1.25, so shift is 10, extent 81920 and steps
    // 80.
    shift = int32_t(std::log(E) * (1.0 / std::log(2.0))) - k + 17;
    const int32_t extent = int32_t(double(float(E) * 65536.0f) + 0.5);
    const int32_t steps = shift >= 32 || shift < 0 ? 0 : extent >> shift;
    count = uint32_t(steps) + 2;
    cutoff = shift >= 32 || shift < 0 ? 0 : steps << shift;
    try {
        table.assign(count, 0);
    } catch (const std::bad_alloc&) {
        table.clear();
        count = 0;
        cutoff = 0;
        return false;
    }
    // Leaves an all-zero table and avoids dividing by zero below.
    if (steps == 0)
        return true;

    const double delta = E / steps;
    const double rd = double(r), hd = double(h);
    // The computed entries stop one short of the last, which stays 0.
    const uint32_t last = count - 1;
    uint32_t i = 0;
    double t = 0.0;
    auto put = [&](double v) {
        table[i++] = coverageByte(v);
        t += delta;
    };
    // The footprint fits inside the band, so coverage is full until it touches the nearer edge at
    // h - r.
    if (r <= h) {
        const double inner = double(float(h - r));
        do
            put(1.0);
        while (i < last && t <= inner);
    } else {
        // The footprint is wider than the band and can stick out past both edges, so both parts
        // are subtracted. For width 1 and parameter 5 the centre entry is 1 - 2 x 0.1096, stored
        // as 199.
        const double spill = double(float(r - h));
        const double m = std::min(spill, hd);
        while (i < last && t < m)
            put(1.0 - discBeyond(hd - t, rd) - discBeyond(hd + t, rd));
        while (i < last && t < spill)
            put(discBeyond(t - hd, rd) - discBeyond(t + hd, rd));
    }
    while (i < last && t < hd)
        put(1.0 - discBeyond(hd - t, rd));
    const double outer = double(float(h + r));
    while (i < last && t < outer)
        put(discBeyond(t - hd, rd));
    table[std::min(i, last)] = 0;
    table[last] = 0;
    return true;
}

const EdgeCoverageStepper::SlopeTable& EdgeCoverageStepper::slopeTable()
{
    // Built on first use; the guard of a local static is one test a call, which every
    // line's set-up pays.
    static const SlopeTable table = [] {
        SlopeTable table{};
        const int32_t n = 1024;
        const int32_t k = int32_t(std::log(double(n)) / std::log(2.0) + 0.999);
        const int32_t size = 1 << k;
        // Maps a 16.16 slope to an index: 65536 >> 6 is 1024, the separately filled last entry.
        table.shift = 16 - k;
        const double step = 1.0 / size;
        int32_t i = 0;
        for (double t = 0.0; t < 1.0 && i < size; t += step) {
            float root = float(std::sqrt(1.0 / (t * t + 1.0)));
            float scaled = root * 65536.0f;
            table.entries[i++] = uint32_t(int32_t(double(scaled) + 0.5));
        }
        float scaled = float(std::sqrt(0.5)) * 65536.0f;
        table.entries[size] = uint32_t(int32_t(double(scaled) + 0.5));
        return table;
    }();
    return table;
}

void EdgeCoverageStepper::init(int32_t x, int32_t y, int32_t major, int32_t minor)
{
    acrossX = x;
    acrossY = y;
    distance = 0;
    // The ratio in 64 bits: minor << 16 overflows 32 bits from 32,768 pixels on.
    int64_t m = major > 0 ? (int64_t(std::max(minor, 0)) << 16) / major : 0;
    // Also bounds the index below to the table's 1025 entries.
    m = std::clamp<int64_t>(m, 0, 65536);
    const SlopeTable& table = slopeTable();
    // For major 4 and minor 3, m is 49152 and the steps are 52429 across, 39321 straight and
    // -13108 diagonal.
    acrossStep = int32_t(table.entries[m >> table.shift]);
    straightStep = int32_t((int64_t(acrossStep) * m) >> 16);
    diagonalStep = straightStep - acrossStep;
}

LineProfileCache& LineProfileCache::instance()
{
    thread_local LineProfileCache cache;
    return cache;
}

const LineProfile* LineProfileCache::lookup(uint32_t width, int32_t parameter)
{
    uint32_t w = std::clamp<uint32_t>(width, 1, maxWidth);
    size_t slot = w - 1;
    try {
        // Growing moves only the owning pointers, so profiles already handed out stay where they
        // are.
        if (slot >= m_slots.size())
            m_slots.resize(w);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    Slot& held = m_slots[slot];
    // With -1 the latest profile is taken whatever its parameter; only an empty slot builds the
    // default.
    if (held.recent && (parameter == -1 || held.recent->parameter == uint32_t(parameter)))
        return held.recent.get();
    if (held.older && held.older->parameter == uint32_t(parameter)) {
        std::swap(held.recent, held.older);
        return held.recent.get();
    }
    std::unique_ptr<LineProfile> profile(new (std::nothrow) LineProfile);
    // The slot changes only after a successful build, so a failure keeps both cached profiles.
    if (!profile || !profile->build(w, parameter, 128))
        return nullptr;
    ++m_builds;
    // This frees the previous older profile; a borrowed pointer to it must no longer be used.
    held.older = std::move(held.recent);
    held.recent = std::move(profile);
    return held.recent.get();
}

void LineProfileCache::get(EdgeCoverageStepper& stepper, uint32_t width, int32_t parameter)
{
    stepper.profile = instance().lookup(width, parameter);
    // coverage() dereferences the profile, so callers must rule out null first.
    stepper.cutoff = stepper.profile ? stepper.profile->cutoff : 0;
}

}  // namespace gfx
