/*
 * Checks the tables that turn distance from a line's centre into coverage from 255 down to 0, the
 * stepper that carries this distance along a line, and the cache that holds the tables by width.
 * Distances are in 1/65536 pixel, and shifting one right by the profile's shift gives its table
 * index. The stepper gets its profile and cutoff from the cache and its step sizes from one shared
 * slope table. Expected values are literals or, for 48 profiles, an integration run in Python.
 */
#include "gfx/shapes/LineProfile.h"

#include "GfxTestSupport.h"
#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gfx::EdgeCoverageStepper;
using gfx::LineProfile;
using gfx::LineProfileCache;

// A Python that imports every module named, or empty.
std::string pythonWith(const std::string& modules)
{
    // Candidates are tried in order. modules goes into a single-quoted shell string, so it must
    // hold no quote.
    for (std::string candidate : {std::string(KESTRUN_PYTHON), std::string("/usr/bin/python3")}) {
        if (!candidate.empty() &&
            gfxtest::run(gfxtest::quote(candidate) + " -c 'import " + modules + "' >/dev/null 2>&1") == 0)
            return candidate;
    }
    return {};
}

// The cutoff is half the width plus the radius 0.05 p + 0.5, with -1 stored as 5. Width 3 gives
// 1.5 + 0.75 = 2.25 pixels, or 147456. A shift of 10 would make 144 steps, over the 128 passed to
// build, so it is 11: 72 steps plus two entries make 74. Width 2 is fully covered up to 1 - 0.75 =
// 0.25 pixel, which is entries 0 to 16.
TEST(LineProfileTest, TellingProfiles)
{
    struct Case {
        uint32_t width;
        int32_t parameter;
        uint32_t stored;
        int32_t shift;
        uint32_t count;
        int32_t cutoff;
        std::vector<uint32_t> first;
    } cases[] = {
        {1, -1, 5, 10, 82, 81920, {199, 199, 199, 199, 198, 198, 197}},
        {1, 0, 0, 10, 66, 65536, {255, 254, 253, 251, 248}},
        {1, 10, 10, 10, 98, 98304, {155, 155, 155, 155, 155, 155, 154}},
        {2, -1, 5, 10, 114, 114688, std::vector<uint32_t>(17, 255)},
        {3, -1, 5, 11, 74, 147456, {255}},
        {16, -1, 5, 13, 72, 573440, {255}},
    };
    for (const Case& c : cases) {
        LineProfile profile;
        ASSERT_TRUE(profile.build(c.width, c.parameter, 128));
        SCOPED_TRACE("width " + std::to_string(c.width) + " parameter " + std::to_string(c.parameter));
        EXPECT_EQ(profile.parameter, c.stored);
        EXPECT_EQ(profile.shift, c.shift);
        EXPECT_EQ(profile.count, c.count);
        EXPECT_EQ(profile.cutoff, c.cutoff);
        ASSERT_EQ(profile.table.size(), size_t(profile.count));
        std::vector<uint32_t> first(profile.table.begin(), profile.table.begin() + long(c.first.size()));
        EXPECT_EQ(first, c.first);
        // The entry after the last computed one and the last entry are 0, and the table
        // never rises with distance.
        EXPECT_EQ(profile.table[profile.count - 1], 0u);
        EXPECT_EQ(profile.table[profile.count - 2], 0u);
        for (size_t i = 1; i < profile.table.size(); ++i)
            EXPECT_LE(profile.table[i], profile.table[i - 1]) << i;
    }
    LineProfile two;
    ASSERT_TRUE(two.build(2, -1, 128));
    // 1 pixel away from a 1-pixel line of the default softness, and from a 2-pixel one.
    LineProfile one;
    ASSERT_TRUE(one.build(1, -1, 128));
    // One pixel falls on entry 64 in both tables. For width 2 the band's edge then passes through
    // the disc's centre, so half is covered: 127.5 rounds to 128.
    EXPECT_EQ(one.table[65536 >> one.shift], 28u);
    EXPECT_EQ(two.table[65536 >> two.shift], 128u);
}

// An entry is the cosine of the line's angle times 65536, indexed by minor / major in 1/1024.
// acrossStep is that entry, straightStep is it times minor / major, and diagonalStep is
// straightStep less acrossStep: 58617, 29308 and -29309 for a slope of one half.
TEST(LineProfileTest, SlopeTableAndStepper)
{
    const auto& slope = EdgeCoverageStepper::slopeTable();
    EXPECT_EQ(slope.shift, 6);
    const std::pair<int, uint32_t> rows[] = {{0, 65536}, {256, 63579}, {512, 58617}, {768, 52429}, {1023, 46364}, {1024, 46341}};
    for (auto [index, value] : rows)
        EXPECT_EQ(slope.entries[index], value) << index;
    EXPECT_EQ(&EdgeCoverageStepper::slopeTable(), &slope);

    struct Case {
        int32_t major, minor;
        int32_t across, straight, diagonal;
    } cases[] = {
        {10, 0, 65536, 0, -65536},
        {7, 7, 46341, 46341, 0},
        {1024, 512, 58617, 29308, -29309},
        // The ratio of long lines does not overflow.
        {1 << 20, 1 << 19, 58617, 29308, -29309},
    };
    for (const Case& c : cases) {
        EdgeCoverageStepper stepper;
        stepper.distance = 99;
        stepper.init(0, -1, c.major, c.minor);
        EXPECT_EQ(stepper.distance, 0);
        EXPECT_EQ(stepper.acrossX, 0);
        EXPECT_EQ(stepper.acrossY, -1);
        EXPECT_EQ(stepper.acrossStep, c.across) << c.major << "/" << c.minor;
        EXPECT_EQ(stepper.straightStep, c.straight) << c.major << "/" << c.minor;
        EXPECT_EQ(stepper.diagonalStep, c.diagonal) << c.major << "/" << c.minor;
    }
}

// The cache is one instance for the process, so the order of lookups matters. If an earlier test
// in the same process looked up width 40 with another parameter, the default expected below would
// not appear.
TEST(LineProfileTest, CacheKeepsAndRebuildsBySlot)
{
    LineProfileCache& cache = LineProfileCache::instance();
    EdgeCoverageStepper stepper;
    // Width 0 is width 1.
    LineProfileCache::get(stepper, 0, 7);
    const LineProfile* zero = stepper.profile;
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(stepper.cutoff, zero->cutoff);
    EXPECT_EQ(cache.lookup(1, 7), zero);

    // -1 takes whatever is cached; another parameter rebuilds.
    const LineProfile* three = cache.lookup(5, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->parameter, 3u);
    EXPECT_EQ(cache.lookup(5, -1), three);
    EXPECT_EQ(cache.lookup(5, -1)->parameter, 3u);
    // The slot for width 5 now holds parameter 4, so nothing after this reads through three.
    const LineProfile* four = cache.lookup(5, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->parameter, 4u);

    // -1 on an empty slot builds the default softness.
    const LineProfile* fresh = cache.lookup(40, -1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->parameter, 5u);

    // Huge widths share the widest slot; odd parameters still give a usable table.
    const LineProfile* huge = cache.lookup(uint32_t(1) << 31, 5);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(cache.lookup(LineProfileCache::maxWidth, 5), huge);
    for (int32_t parameter : {-1, 0, 1000, -2, INT_MAX}) {
        const LineProfile* p = cache.lookup(3, parameter);
        ASSERT_NE(p, nullptr) << parameter;
        EXPECT_GT(p->count, 2u) << parameter;
        EXPECT_GT(p->cutoff, 0) << parameter;
        EXPECT_EQ(p->table.back(), 0u) << parameter;
    }
    // Coverage reads past the table give 0.
    stepper.profile = cache.lookup(1, -1);
    // INT_MIN has no positive counterpart in an int, so its absolute value cannot be taken in that
    // type.
    EXPECT_EQ(stepper.coverage(INT_MIN), 0u);
    EXPECT_EQ(stepper.coverage(INT_MAX), 0u);
    EXPECT_EQ(stepper.coverage(0), stepper.profile->table[0]);
}

// Every entry of widths 1-16 for parameters 0, 5 and 10 against numpy's integration of
// the disc of radius 0.05 p + 0.5 inside the band of the width, centred at the entry's
// distance.
TEST(LineProfileTest, EntriesAgreeWithNumericIntegration)
{
    const std::string python = pythonWith("numpy");
    if (python.empty())
        GTEST_SKIP() << "no python3 with numpy";
    std::ostringstream data;
    for (int32_t parameter : {0, 5, 10}) {
        for (uint32_t width = 1; width <= 16; ++width) {
            LineProfile profile;
            ASSERT_TRUE(profile.build(width, parameter, 128));
            data << width << " " << parameter << " " << profile.cutoff << " " << profile.shift;
            for (uint32_t value : profile.table)
                data << " " << value;
            data << "\n";
        }
    }
    const std::filesystem::path dir = processTempPath("line-profile");
    std::filesystem::create_directories(dir);
    gfxtest::writeFile(dir / "profiles.txt", data.str());
    // The script cuts the disc into 10000 strips, adds up those inside the band and divides by the
    // disc's area. Entry i stands for distance i (h + r) / steps; the last entry lies beyond h + r
    // and is left out. A difference of 1 passes as rounding.
    gfxtest::writeFile(dir / "check.py", R"(
import sys
import numpy as np
bad = 0
for line in open(sys.argv[1]):
    f = [int(v) for v in line.split()]
    width, parameter, cutoff, shift, table = f[0], f[1], f[2], f[3], f[4:]
    h = width / 2.0
    r = 0.05 * parameter + 0.5
    steps = len(table) - 2
    n = 10000
    du = 2.0 * r / n
    u = -r + (np.arange(n) + 0.5) * du
    chord = 2.0 * np.sqrt(np.maximum(r * r - u * u, 0.0))
    t = np.arange(len(table) - 1) * (h + r) / steps
    inside = np.abs(t[:, None] + u[None, :]) <= h
    area = (inside * chord[None, :]).sum(axis=1) * du / (np.pi * r * r)
    wants = np.rint(np.clip(area, 0.0, 1.0) * 255).astype(int)
    for i, value in enumerate(table[:-1]):
        want = wants[i]
        if abs(value - want) > 1:
            bad += 1
            if bad < 20:
                print("width %d parameter %d entry %d: %d, integration %d" % (width, parameter, i, value, want))
print("mismatches", bad)
)");
    const std::string out =
        gfxtest::capture(gfxtest::quote(python) + " " + gfxtest::quote((dir / "check.py").string()) + " " +
                         gfxtest::quote((dir / "profiles.txt").string()));
    // A count above zero does not begin with 0, so this matches no other result, and a script that
    // fails prints no such line. EXPECT lets the directory be removed either way.
    EXPECT_NE(out.find("mismatches 0"), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
