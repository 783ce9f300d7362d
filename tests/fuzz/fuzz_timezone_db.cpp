#include "FuzzCheck.h"

#include "gps/TimeZoneDb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A time-zone database from the input bytes (with the magic put in front half of the time,
// so that the checks behind it are reached), then zone searches over a grid of positions
// that covers the whole globe. A loaded database must answer every search without reading
// outside its bytes; a zone found is a zone of the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    if (size > 0 && (data[0] & 1)) {
        static const char magic[] = "timezone";
        bytes.assign(magic, magic + 8);
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    TimeZoneDb db;
    const TimeZoneDb::LoadResult result = db.load(bytes);
    if ((result == TimeZoneDb::loaded) != db.isLoaded())
        fuzz::fail("load result and loaded state disagree");
    if (!db.isLoaded())
        return 0;
    for (int lat = -90; lat <= 90; lat += 15) {
        for (int lon = -180; lon <= 180; lon += 20) {
            const bool moved = db.query(float(lat), float(lon));
            if (moved && (db.currentZone() < 0 || uint32_t(db.currentZone()) >= db.zoneCount()))
                fuzz::fail("a found zone outside the file");
            if (moved && db.query(float(lat), float(lon)))
                fuzz::fail("the same position found twice");
        }
    }
    return 0;
}
