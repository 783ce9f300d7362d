#include "ExchangeFuzz.h"

#include "exchange/gdb/GdbFiles.h"

// The database track and route reader and the waypoint reader over the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exchange::GdbTrackReader tracks(fuzz::streamOver(data, size));
    fuzz::walkTrackReader(tracks, size);
    exchange::GdbWaypointReader waypoints(fuzz::streamOver(data, size));
    fuzz::walkWaypointReader(waypoints);
    return 0;
}
