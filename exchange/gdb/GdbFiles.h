#pragma once

#include "exchange/ExchangeReaders.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

struct GpsFix;
struct Waypoint;

namespace os {
class InputStream;
class OutputStream;
}

namespace exchange {

// A version 3 database file: the header, the route's start point and, without waypoints,
// its points as route-point waypoints, the visible named waypoints from first, the route
// record, the end record; then a flush.
void writeGdbFile(os::OutputStream& out, const ExportedRoute* route, const Waypoint* first);

// The waypoint store as a database file.
class GdbWaypointWriter : public ExchangeWriter {
public:
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return true; }
};

// A route as a database file; the route comes from the source when the file is written.
class GdbRouteWriter : public ExchangeWriter {
public:
    using Source = ExportedRouteSource;
    explicit GdbRouteWriter(Source source)
        : m_source(std::move(source))
    {
    }
    void write(os::OutputStream& out) override;
    bool isUnicode() override { return true; }

private:
    Source m_source;
};

// The tracks and routes of a database file (versions 1 to 3), record by record. Never
// throws for bad content: a damaged item yields no points or readRoute answers false.
class GdbTrackReader : public TrackReader {
public:
    explicit GdbTrackReader(os::OwnedPtr<os::InputStream> stream);

    void rewind() override;
    os::String itemName() override;
    bool takeItemName(os::String& name) override;
    bool nextItem() override;
    bool readPoint(GpsFix& fix) override;
    bool atItemEnd() override { return m_pointsRead >= m_pointCount; }
    bool isExhausted() override;
    bool isRoute() override { return m_route; }
    bool readRoute(RouteFileEntry& entry, os::Progress* progress) override;

private:
    void findNextItem();
    os::String decode(const std::vector<char>& bytes) const;

    bool m_version2 = false;
    bool m_utf8 = false;
    bool m_route = false;
    std::vector<char> m_name;
    uint32_t m_pointsRead = 0;
    uint32_t m_pointCount = 0;
    uint64_t m_nextRecord = 6;
    uint64_t m_itemPosition = 0;
    uint32_t m_entryCount = 0;
    TrackMotion m_motion;
};

// The user waypoints of a database file; false for a damaged record (the waypoints before
// it stay in the vector).
class GdbWaypointReader : public WaypointReader {
public:
    using WaypointReader::WaypointReader;
    bool readAll(os::Vector<Waypoint*>& out) override;

private:
    // False for a damaged record; a map object's record is passed over (true).
    bool readWaypoint(os::Vector<Waypoint*>& out, uint64_t recordEnd);

    bool m_utf8 = false;
    bool m_version3 = false;
};

os::OwnedPtr<TrackReader> makeGdbTrackReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<WaypointReader> makeGdbWaypointReader(os::OwnedPtr<os::InputStream> stream);
os::OwnedPtr<ExchangeWriter> makeGdbWaypointWriter();

}  // namespace exchange
