#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace gfx {

// Coverage of a pixel as a function of its distance from the centre line of a line of one
// width: the area of a disc-shaped pixel footprint of radius 0.05 x parameter + 0.5 that
// falls inside the band of the line.
struct LineProfile {
    // count words; the low 8 bits of each are the coverage 0..255.
    std::vector<uint32_t> table;
    // Turns a 16.16 distance into a table index.
    int32_t shift = 0;
    uint32_t count = 0;
    // 16.16 distance at or beyond which a pixel gets no coverage.
    int32_t cutoff = 0;
    // The parameter the table was built with (5 for -1).
    uint32_t parameter = 0;

    // Fills the profile; false when memory is short.
    bool build(uint32_t width, int32_t parameter, int32_t resolution);
};

// The state of one anti-aliased line walk. The distances are signed 16.16 pixels.
struct EdgeCoverageStepper {
    const LineProfile* profile = nullptr;
    int32_t distance = 0;
    int32_t acrossDistance = 0;
    int32_t cutoff = 0;
    int32_t acrossStep = 0;
    int32_t straightStep = 0;
    int32_t diagonalStep = 0;
    int32_t acrossX = 0;
    int32_t acrossY = 0;

    // major > 0 and minor <= major are the absolute extents of the line.
    void init(int32_t acrossX, int32_t acrossY, int32_t major, int32_t minor);

    // The coverage of a pixel at distance e from the centre line.
    uint32_t coverage(int32_t e) const
    {
        uint32_t i = uint32_t(std::llabs(int64_t(e)) >> (profile->shift < 31 ? profile->shift : 31));
        return i < profile->count ? profile->table[i] & 0xFF : 0;
    }

    // Entries 0..1024 of 65536 / sqrt(1 + m^2), m = index / 1024, in 16.16; built once.
    struct SlopeTable {
        uint32_t entries[1025];
        int32_t shift;
    };
    static const SlopeTable& slopeTable();
};

// The profiles by width, built on demand and rebuilt when another parameter is asked for.
// One cache per thread.
class LineProfileCache {
public:
    // Widths beyond this share its profile.
    static constexpr uint32_t maxWidth = 1024;

    // Stores the profile for width (0 taken as 1) and parameter in the stepper, with its
    // cutoff; a profile that could not be built leaves the stepper's profile null.
    static void get(EdgeCoverageStepper& stepper, uint32_t width, int32_t parameter);
    static LineProfileCache& instance();

    // The profile for width and parameter: a cached one when its parameter matches or the
    // request is -1 (the one used last), else a new one. Each width keeps the profiles of
    // its last two parameters, so drawings that alternate two parameters build nothing.
    // Null when memory is short.
    const LineProfile* lookup(uint32_t width, int32_t parameter);
    // Profiles built so far by this thread's cache.
    uint64_t builds() const { return m_builds; }

private:
    struct Slot {
        std::unique_ptr<LineProfile> recent;
        std::unique_ptr<LineProfile> older;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(2);
    uint64_t m_builds = 0;
};

}  // namespace gfx
