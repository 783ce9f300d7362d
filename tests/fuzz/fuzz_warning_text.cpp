#include "FuzzSupport.h"

#include "nav/RoadWarningDatabase.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is a road-warning text file. Every warning read has a stored type, a speed in
// 5 km/h steps up to 160, a known direction kind and an angle below 360; no more warnings
// come than the file has lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    os::MemoryInputStream stream(data, uint32_t(size));
    WarningTextReader reader(stream);
    RoadWarning warning;
    size_t count = 0;
    while (reader.readRecord(warning)) {
        if (++count > lines)
            fuzz::fail("no more warnings than lines");
        if (warning.kind < 0 || warning.kind > 10 || warning.speed < 0 || warning.speed > 160 || warning.speed % 5 ||
            warning.directionKind < 0 || warning.directionKind > 2 || warning.direction < 0 ||
            warning.direction >= 360)
            fuzz::fail("fields stay in their ranges");
        if (warning.speed == 0 && warning.kind < 5)
            fuzz::fail("a camera or limit sign carries a speed");
    }
    return 0;
}
