#include "ExchangeFuzz.h"

#include "exchange/gpx/GpxFiles.h"

// The GPX track reader (names, routes, points) and the waypoint reader over the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        exchange::GpxTrackReader tracks(fuzz::streamOver(data, size));
        fuzz::walkTrackReader(tracks, size);
    } catch (const os::FormatException&) {
    }
    exchange::GpxWaypointReader waypoints(fuzz::streamOver(data, size));
    fuzz::walkWaypointReader(waypoints);
    return 0;
}
