#include "FuzzCheck.h"

#include "gps/GpsFixProcessor.h"
#include "support/FixMapFixture.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

struct FixtureMaps {
    fixmap::Grid grid = fixmap::makeGrid(5, 40, {1, 3});
    std::unique_ptr<Map> first = grid.open();
    std::unique_ptr<Map> second = grid.open();
};

FixtureMaps& maps()
{
    static FixtureMaps m;
    return m;
}

}

// Fix sequences over a small grid map, eight bytes a fix: east and north offsets from the
// grid's first junction, speed, course, which values are valid, the seconds since the last
// fix, the accuracy, and a control byte that closes or changes the map or sends a report
// without position. The matches published must be plausible whatever came before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FixtureMaps& m = maps();
    Map* active = m.first.get();
    GpsFixProcessor processor([&] { return active; }, [] { return GpsFixProcessor::Options(); });
    int32_t second = 0;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint8_t* b = data + at;
        const uint8_t control = b[7];
        if (control == 0xF0)
            active = nullptr;
        else if (control == 0xF1)
            active = m.second.get();
        else if (control == 0xF2)
            active = m.first.get();
        if (control == 0xF3) {
            processor.positionChanged(GpsFix(GpsFix::NoPosition));
            continue;
        }
        const gfx::Point origin = m.grid.node(0, 0);
        const gfx::Point point{origin.x + int32_t(int8_t(b[0])) * 400, origin.y + int32_t(int8_t(b[1])) * 400};
        second += b[5] % 16;
        GpsFix fix = fixmap::fixAt(point, second, float(b[2]) * (control & 1 ? 20.0f : 1.0f),
            float(b[3]) * 360.0f / 256.0f, float(b[6]) - 8);
        fix.flags &= ~uint32_t(b[4] & 0x47);
        if (b[4] & 0x80) {
            fix.hdop = float(b[6]) / 4;
            fix.flags |= GpsFix::HdopValid;
        }
        processor.positionChanged(fix);
        if (std::deque<FixRoadMatch>* matches = processor.matches()) {
            for (const FixRoadMatch& match : *matches)
                if (!std::isfinite(match.distance) || match.distance < 0 || match.distance > 600)
                    fuzz::fail("a match beyond the search radius");
        }
        float course = 0;
        processor.estimateCourse(course);
        if (!std::isfinite(course))
            fuzz::fail("a course that is not a number");
    }
    return 0;
}
