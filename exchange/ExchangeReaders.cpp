/*
 * Shared base code for the exchange format readers and the route export. TrackMotion works out
 * speed and course from one point to the next, so points must be fed to it in travel order. The
 * TrackReader defaults are built on the virtual calls a format supplies: readAsRoute pulls points
 * through readPoint until atItemEnd, then thins them, and takeItemName pairs itemName with
 * nextItem. The remaining functions create a waypoint for an import and copy the session's active
 * route into the plain structure that the route writers take.
 */
#include "exchange/ExchangeReaders.h"

#include "exchange/WaypointStore.h"
#include "gfx/shapes/PolylineGeometry.h"
#include "gps/GpsFix.h"
#include "nav/ActiveRouteFile.h"
#include "nav/NavigationSession.h"
#include "os/io/InputStream.h"
#include "os/sys/Progress.h"
#include "render/view/MapUnits.h"

#include <cmath>
#include <vector>

namespace exchange {

void TrackMotion::apply(GpsFix& fix, bool hasTime, uint32_t seconds, bool hasAltitude, float altitude)
{
    hasAltitude = hasAltitude && std::isfinite(altitude);
    const float longitude = fix.longitude;
    const float latitude = fix.latitude;
    if (m_valid) {
        // A degree of longitude shrinks with the cosine of the latitude, so the east-west distance
        // is scaled by it; at 60 degrees it is halved.
        const float c = float(std::cos(double(latitude * 3.1415927f / 180.0f)));
        const float dx = float(double((longitude - m_longitude) / 360.0f * 40000000.0f) * c);
        const float dy = (latitude - m_latitude) / 360.0f * 40000000.0f;
        if (hasTime && m_timeValid) {
            const uint32_t dt = seconds - m_time;
            // Two points in the same second give no speed, as the division would be by zero.
            if (dt != 0) {
                // Metres per second times 3.6 gives km/h: 100 m in 10 s is 36.
                fix.speed = float(3.6 * std::sqrt(double(dx) * dx + double(dy) * dy) / double(dt));
                fix.flags |= GpsFix::SpeedValid;
                if (hasAltitude && m_altitudeValid) {
                    fix.verticalSpeed = (altitude - m_altitude) / float(dt);
                    fix.flags |= GpsFix::VerticalSpeedValid;
                }
            }
        }
        if (dx != 0 && dy != 0) {
            // atan2 counts counter-clockwise from east, so subtracting from 90 turns it into a
            // compass course: dx = -1, dy = 1 gives 135, then -45, and the wrap below makes it
            // 315.
            float course = float(90.0 - std::atan2(double(dy), double(dx)) * 180.0 / 3.1415927);
            if (course < 0)
                course += 360.0f;
            fix.course = course;
            fix.flags |= GpsFix::CourseValid;
        }
    }
    // Remembered even when no motion could be worked out, so the first point after a reset becomes
    // the base for the second.
    m_longitude = longitude;
    m_latitude = latitude;
    m_valid = true;
    if (hasTime) {
        fix.time = os::DateTime(int64_t(seconds));
        fix.flags |= GpsFix::TimeValid;
        m_time = seconds;
        m_timeValid = true;
    }
    if (hasAltitude) {
        fix.altitude = altitude;
        fix.flags |= GpsFix::AltitudeValid;
        m_altitude = altitude;
        m_altitudeValid = true;
    }
}

int32_t trackRouteTolerance()
{
    // Half the equator over 2^30 map units, in single precision as the map units are.
    const float metresPerUnit = float(3.14159265358979 * 6378137.0) / 1073741824.0f;
    // One unit is about 0.01866 m, so 15 m is 803.8 units, rounded to 804.
    return int32_t(15.0f / metresPerUnit + 0.5f);
}

TrackReader::TrackReader(os::OwnedPtr<os::InputStream> stream)
    : m_stream(std::move(stream))
{
}

// Defined here, where the stream class is complete; the header only forward-declares it.
TrackReader::~TrackReader() = default;

bool TrackReader::takeItemName(os::String& name)
{
    if (isExhausted())
        return false;
    // The name is taken before the move, because itemName speaks of the current item.
    name = itemName();
    nextItem();
    return true;
}

bool TrackReader::readRoute(RouteFileEntry&, os::Progress*)
{
    return false;
}

bool TrackReader::readAsRoute(RouteFileEntry& entry, os::Progress* progress)
{
    // Points gather here first, so that the entry stays untouched if none is usable.
    std::vector<gfx::Point> points;
    for (;;) {
        // A fresh fix for each point, since readPoint leaves fields the file lacks as they were; a
        // reused one would carry over an old position bit.
        GpsFix fix;
        if (!readPoint(fix))
            break;
        if (fix.has(GpsFix::PositionValid) && std::isfinite(fix.longitude) && std::isfinite(fix.latitude))
            points.push_back({degreesToMapUnits(fix.longitude), degreesToMapUnits(fix.latitude)});
        if (progress)
            progress->setPercent(int32_t(progressPercent(100)));
        // A cancel ends the loop like an item end: the points read so far still become the route.
        if (atItemEnd() || (progress && progress->isCancelled()))
            break;
    }
    if (points.empty())
        return false;
    int32_t count = int32_t(points.size());
    // The result is subtracted as the number of points dropped; the kept ones are then read from
    // the front of the array.
    count -= simplifyPolyline(points.data(), count, trackRouteTolerance());
    for (int32_t i = 0; i < count; ++i)
        entry.points.push_back(route::RoadPosition::at(points[size_t(i)]));
    entry.line = true;
    return true;
}

uint32_t TrackReader::progressPercent(uint32_t scale)
{
    const uint64_t size = m_stream->size();
    if (size == 0)
        return scale;
    // Clamped so that the result cannot exceed scale; 300 of 1200 bytes at scale 100 gives 25.
    const uint64_t position = std::min(m_stream->position(), size);
    return uint32_t(position * scale / size);
}

Waypoint* newImportedWaypoint(os::Vector<Waypoint*>& out)
{
    Waypoint* w = WaypointStore::instance().create(gfx::Point{0, 0}, os::DateTime::now(true), 0.0f, false, u"", u"",
        false);
    out.push_back(w);
    return w;
}

bool exportedRouteFromSession(const NavigationSession& session, ExportedRoute& route)
{
    if (!session.hasActiveRoute())
        return false;
    route::RoadPosition start;
    if (!session.startPoint(start))
        makeCurrentPositionPoint(session, start);
    route.start.position = gfx::Point{start.point.x, start.point.y};
    route.start.name = start.name;
    route.start.ownName = !start.name.isEmpty();
    // Only the start gets a made-up name, latitude (y) first; a nameless route point below keeps
    // its empty name with ownName false.
    if (start.name.isEmpty()) {
        route.start.name = os::String::format(u"%.5f, %.5f", mapUnitsToDegrees(start.point.y),
            mapUnitsToDegrees(start.point.x));
    }
    // Cleared so that a structure used before does not keep its old points.
    route.points.clear();
    for (route::IteratorPtr<route::RoutePointEx> it = session.routePoints(0); route::isValid(it); it->next()) {
        const route::RoutePointEx& point = *it->current();
        ExportedRoutePoint out;
        out.position = gfx::Point{point.position.x, point.position.y};
        out.name = point.name;
        out.ownName = !point.name.isEmpty();
        route.points.push_back(std::move(out));
    }
    route.name = session.routeName();
    route.description = session.routeDescription();
    route.hasBounds = session.routeBounds(route.bounds);
    return true;
}

WaypointReader::WaypointReader(os::OwnedPtr<os::InputStream> stream)
    : m_stream(std::move(stream))
{
}

WaypointReader::~WaypointReader() = default;

}  // namespace exchange
