#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/ProbedFileType.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <functional>
#include <vector>

struct GpsFix;
class NavigationSession;
struct RouteFileEntry;
struct Waypoint;

namespace os {
class InputStream;
class OutputStream;
class Progress;
}

namespace exchange {

// The tolerance of the track-to-route simplification: 15 m in map units (804).
int32_t trackRouteTolerance();

// The speed, vertical speed and course of a track point worked out from the point before
// it, for files that store only positions, times and heights: distances on a sphere of
// 40,000 km, the course clockwise from north. A height that is not a number counts as none.
class TrackMotion {
public:
    // The next point starts a new segment: nothing is worked out from the last one.
    void reset() { m_valid = m_timeValid = m_altitudeValid = false; }
    // Fills the motion and the time and height of the fix, whose position is set, and
    // remembers the point for the next one.
    void apply(GpsFix& fix, bool hasTime, uint32_t seconds, bool hasAltitude, float altitude);

private:
    float m_longitude = 0;
    float m_latitude = 0;
    bool m_valid = false;
    uint32_t m_time = 0;
    bool m_timeValid = false;
    float m_altitude = 0;
    bool m_altitudeValid = false;
};

// Reads a file of items (tracks or routes), each a sequence of points. Owns its stream.
class TrackReader {
public:
    explicit TrackReader(os::OwnedPtr<os::InputStream> stream);
    virtual ~TrackReader();
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;

    // Back to the first item.
    virtual void rewind() {}
    virtual os::String itemName() = 0;
    // False when exhausted; else name becomes the current item's name and the reader
    // moves to the next item.
    virtual bool takeItemName(os::String& name);
    virtual bool nextItem() = 0;
    // The next point of the current item into fix: the file's fields with their validity
    // bits; the other fields stay as the caller set them. False at the end of the data or
    // on a point that cannot be read.
    virtual bool readPoint(GpsFix& fix) = 0;
    virtual bool atItemEnd() = 0;
    virtual bool isExhausted() = 0;
    virtual bool isRoute() { return false; }
    virtual bool readRoute(RouteFileEntry& entry, os::Progress* progress);
    // The current track item as a route, its points simplified to within 15 m; false
    // (entry unchanged) when no point had a position. Leaves the reader at the next item.
    virtual bool readAsRoute(RouteFileEntry& entry, os::Progress* progress);
    // How far the reading has come, 0 .. scale: the stream position of its size.
    virtual uint32_t progressPercent(uint32_t scale);

protected:
    os::InputStream& stream() { return *m_stream; }

private:
    os::OwnedPtr<os::InputStream> m_stream;
};

// A track reader whose items are routes given as lines of text.
class RouteReader : public TrackReader {
public:
    using TrackReader::TrackReader;

    bool isRoute() override { return true; }
    bool readPoint(GpsFix&) override { return false; }
    // The route's name and description from its header line.
    virtual void parseRouteLine(const char* line) = 0;
    // Adds the line's waypoint to the target entry; true when the route ends after it.
    virtual bool readRoutePointLine(const char* line) = 0;
    virtual bool isRouteLine() = 0;
};

// A point of a route to export: its position in map units, its name and whether the name
// is its own (not one made up from the position).
struct ExportedRoutePoint {
    gfx::Point position;
    os::String name;
    bool ownName = true;
};

// The active route as the route writers take it: the start point, the route points in
// order, the route's name, description and link text, and its bounding rectangle in map
// units (hasBounds false: the route has no elements).
struct ExportedRoute {
    ExportedRoutePoint start;
    std::vector<ExportedRoutePoint> points;
    os::String name;
    os::String description;
    os::String linkText;
    bool hasBounds = false;
    gfx::Rect bounds;
};

// Fills the route to export; false when there is no active route.
using ExportedRouteSource = std::function<bool(ExportedRoute& route)>;

// The session's active route for the route writers: the start point (the set one, else
// the current position, named by its coordinates when it has no name), the route points
// with their names, the route's name, description and box. False without an active route.
bool exportedRouteFromSession(const NavigationSession& session, ExportedRoute& route);

// A waypoint for an import: made by the store at (0, 0) with the current UTC time, no
// altitude, empty name and description, not in the store; appended to out and returned.
Waypoint* newImportedWaypoint(os::Vector<Waypoint*>& out);

// Reads every waypoint of a file. Owns its stream.
class WaypointReader {
public:
    explicit WaypointReader(os::OwnedPtr<os::InputStream> stream);
    virtual ~WaypointReader();
    WaypointReader(const WaypointReader&) = delete;
    WaypointReader& operator=(const WaypointReader&) = delete;

    // Appends a new record per waypoint (not yet in the store; the vector's owner deletes
    // them). False when the file as a whole is unusable; what was appended stays.
    virtual bool readAll(os::Vector<Waypoint*>& out) = 0;

protected:
    os::InputStream& stream() { return *m_stream; }

private:
    os::OwnedPtr<os::InputStream> m_stream;
};

// Writes one exchange file.
class ExchangeWriter {
public:
    virtual ~ExchangeWriter() = default;
    // The whole file, then a flush.
    virtual void write(os::OutputStream& out) = 0;
    // Whether every character survives the format.
    virtual bool isUnicode() = 0;
};

// A read file type of the track and route-import lists.
class TrackFileType : public ProbedFileType {
public:
    using ProbedFileType::ProbedFileType;
    // A reader over the stream, which it takes over; null when the format has no reader
    // here (the stream is then released).
    virtual os::OwnedPtr<TrackReader> createReader(os::OwnedPtr<os::InputStream> stream) = 0;
};

// A read file type of the waypoint-import list.
class WaypointFileType : public ProbedFileType {
public:
    using ProbedFileType::ProbedFileType;
    virtual os::OwnedPtr<WaypointReader> createReader(os::OwnedPtr<os::InputStream> stream) = 0;
};

// A written file type of the export lists.
class WriterFileType : public FileType {
public:
    using FileType::FileType;
    // Null when the format has no writer here.
    virtual os::OwnedPtr<ExchangeWriter> createWriter() = 0;
};

}  // namespace exchange
