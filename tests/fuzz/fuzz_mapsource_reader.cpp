#include "ExchangeFuzz.h"

#include "exchange/mapsource/MapSourceFiles.h"

// The MapSource track and waypoint readers over the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exchange::MapSourceTrackReader tracks(fuzz::streamOver(data, size));
    fuzz::walkTrackReader(tracks, size);
    exchange::MapSourceWaypointReader waypoints(fuzz::streamOver(data, size));
    fuzz::walkWaypointReader(waypoints);
    return 0;
}
