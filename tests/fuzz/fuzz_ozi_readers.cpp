/*
 * Runs four readers one after another, each on its own stream over the whole input, so where one
 * reader stops or fails to parse has no effect on the next.
 */
#include "ExchangeFuzz.h"

#include "exchange/ozi/OziFiles.h"

// The .plt, .wpt, .rte and .rt2 readers over the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exchange::OziTrackReader tracks(fuzz::streamOver(data, size));
    fuzz::walkTrackReader(tracks, size);
    exchange::OziRouteReader routes(fuzz::streamOver(data, size));
    fuzz::walkTrackReader(routes, size);
    exchange::OziCeRouteReader ceRoutes(fuzz::streamOver(data, size));
    fuzz::walkTrackReader(ceRoutes, size);
    exchange::OziWaypointReader waypoints(fuzz::streamOver(data, size));
    fuzz::walkWaypointReader(waypoints);
    return 0;
}
