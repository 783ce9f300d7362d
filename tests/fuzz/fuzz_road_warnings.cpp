#include "FuzzSupport.h"

#include "MemoryStreamSource.h"
#include "nav/RoadWarning.h"
#include "nav/RoadWarningDatabase.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is the packed record stream; its first word is taken as the record count, so
// counts beyond the stream are tried too. Every record is read: a record is there exactly
// when its bits lie inside the stream, and its fields stay within their widths. Then the
// same bytes are opened as a whole database body and searched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    uint32_t count = 0;
    for (size_t i = 0; i < 4 && i < size; ++i)
        count |= uint32_t(data[i]) << (8 * i);
    os::MemoryInputStream stream(data, uint32_t(size));
    RoadWarningDb db;
    db.setRecords(&stream, count);
    const uint64_t whole = size * 8 >= 32 ? (size * 8 - 32) / RoadWarningDb::recordBits : 0;
    const uint64_t limit = count < whole + 2 ? count : whole + 2;
    for (uint64_t i = 0; i < limit; ++i) {
        RoadWarning warning;
        const bool read = db.readRecord(uint32_t(i), warning);
        if (read != (i < whole))
            fuzz::fail("a record is read exactly when it lies inside the stream");
        if (read && (warning.kind < 0 || warning.kind > 15 || warning.speed % 5 || warning.speed > 315 ||
                     warning.directionKind > 3 || warning.direction % 15 || warning.direction > 465))
            fuzz::fail("fields stay within their widths");
        if (read) {
            gfx::Rect rect;
            RoadWarning::alertRect(warning, rect);
            RoadWarning::isAhead(warning, {int32_t(count), warning.y}, float(warning.direction) - 100.0f);
            if (RoadWarning::distanceToAlertZone(warning, {0, 0}) < (warning.kind == 11 ? 0.0f : 1.0f))
                fuzz::fail("the distance to the alert zone is at least 1");
        }
    }
    RoadWarning last;
    if (db.readRecord(count, last))
        fuzz::fail("the index equal to the count reads nothing");

    RoadWarningDatabase database;
    if (database.loadBody(new fuzz::MemoryStreamSource(data, size))) {
        if (database.recordCount() > size * 8 / RoadWarningDb::recordBits)
            fuzz::fail("a loaded record count fits the body");
        RoadWarningList near;
        database.findNear({int32_t(count), 0}, 5000.0f, near);
        if (near.warnings.size() > database.recordCount() * uint64_t(size))
            fuzz::fail("a look-up reports a bounded number of warnings");
        std::vector<RoadWarning> inRect;
        database.findInRect(gfx::Rect{-1073741824, -536870912, 1073741824, 536870912}, inRect);
    }
    return 0;
}
