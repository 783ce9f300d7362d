#pragma once

// Shared walks of the exchange readers for their fuzz targets: every item listed, every
// point read, every route read, every waypoint read; the readers' own errors are caught.

#include "FuzzSupport.h"

#include "exchange/ExchangeReaders.h"
#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "nav/ActiveRouteFile.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline os::OwnedPtr<os::InputStream> streamOver(const uint8_t* data, size_t size)
{
    return os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(data, uint32_t(size)));
}

// Lists the items, then reads each as the route import does, then every point from a
// rewind. Bounded: a reader must end on its own, within as many steps as the input has
// bytes (and a few).
inline void walkTrackReader(exchange::TrackReader& reader, size_t size)
{
    const size_t bound = size + 16;
    try {
        reader.rewind();
        os::String name;
        size_t items = 0;
        while (reader.takeItemName(name)) {
            if (++items > bound)
                fail("takeItemName does not end");
        }
        reader.rewind();
        for (size_t i = 0; i < items && !reader.isExhausted(); ++i) {
            RouteFileEntry entry;
            (void)reader.itemName();
            if (reader.isRoute())
                reader.readRoute(entry, nullptr);
            else
                reader.readAsRoute(entry, nullptr);
            reader.progressPercent(100);
        }
        reader.rewind();
        size_t steps = 0;
        for (;;) {
            GpsFix fix;
            if (!reader.readPoint(fix))
                break;
            if (++steps > bound)
                fail("readPoint does not end");
            reader.atItemEnd();
        }
    } catch (const os::FormatException&) {
    }
}

inline void walkWaypointReader(exchange::WaypointReader& reader)
{
    os::Vector<Waypoint*> list;
    try {
        reader.readAll(list);
    } catch (const os::FormatException&) {
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (list[i]->type() >= Waypoint::typeCount)
            fail("a waypoint type past the symbols");
        delete list[i];
    }
}

}  // namespace fuzz
