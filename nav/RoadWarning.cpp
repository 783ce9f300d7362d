/*
 * Decides whether a road warning concerns the car and unpacks warnings from the database stream.
 * The main test, isAhead, first wants the warning within 20 degrees of the heading, then checks
 * the warning's own direction through matchesHeading, and last the alert distance. Kind 11 passes
 * before any geometry is done, and a negative heading skips the first of these tests. The release
 * methods free what the index structs own and null the pointers as they go.
 */
#include "nav/RoadWarning.h"

#include "os/io/BitReader.h"
#include "os/io/InputStream.h"
#include "render/geometry/GroundGeometry.h"
#include "render/geometry/PlaneGeometry.h"

namespace {

constexpr int32_t everywhereKind = 11;

// An angle difference brought into -180 .. 180.
int32_t wrappedDegrees(int32_t d)
{
    // At most one turn is added or taken off, so d has to lie within -540 .. 540: 345 - 10 = 335
    // becomes -25.
    if (d < -180)
        return d + 360;
    if (d > 180)
        return d - 360;
    return d;
}

}  // namespace

bool RoadWarning::equals(const RoadWarning& a, const RoadWarning& b)
{
    if (a.kind == everywhereKind)
        return b.kind == everywhereKind && a.speed == b.speed;
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.speed == b.speed && a.directionKind == b.directionKind &&
           a.direction == b.direction;
}

float RoadWarning::alertDistance(const RoadWarning& warning)
{
    return warning.kind == 5 || warning.kind == 10 ? 400.0f : 1000.0f;
}

gfx::Rect& RoadWarning::alertRect(const RoadWarning& warning, gfx::Rect& out)
{
    out.setEmpty();
    mapRectAroundPoint(out, warning.point(), alertDistance(warning));
    return out;
}

bool RoadWarning::matchesHeading(const RoadWarning& warning, int32_t heading, int32_t tolerance)
{
    if (warning.kind == everywhereKind || heading < 0)
        return true;
    const int32_t d = wrappedDegrees(int32_t(int64_t(warning.direction) - heading));
    switch (warning.directionKind) {
    case 0:
        return -tolerance <= d && d <= tolerance;
    case 1:
        // With a tolerance of 20, differences of -20 .. 20 pass, and so do those within 20 of a
        // half turn on either side; 90 fails here and -90 fails the next test.
        if (tolerance < d && d < 180 - tolerance)
            return false;
        return d >= -tolerance || d <= tolerance - 180;
    default:
        return true;
    }
}

bool RoadWarning::isAhead(const RoadWarning& warning, const gfx::Point& position, float heading)
{
    if (warning.kind == everywhereKind)
        return true;
    const auto bearing = int32_t(mapBearingDegrees(warning.point(), position));
    if (heading >= 0) {
        // The difference is 0 when the car drives straight at the point: heading 10 and bearing
        // 190.
        const int32_t e = wrappedDegrees(int32_t(float(bearing) - (heading + 180.0f)));
        if (e > 20 || e < -20)
            return false;
    }
    const float distance = mapDistanceMetres(position, warning.point());
    if (warning.directionKind != 2) {
        const float t = distance * 0.36397f;
        // 0.36397 is the tangent of 20 degrees. Up to about 412 m (t = 150) the tolerance stays
        // 20, then it narrows with distance: at 1000 m t is 364 and 3000 / 364 leaves 8.
        const auto tolerance = int32_t(t > 150.0f ? 3000.0f / t : 20.0f);
        if (!matchesHeading(warning, bearing, tolerance))
            return false;
    }
    return distance < alertDistance(warning);
}

float RoadWarning::distanceToAlertZone(const RoadWarning& warning, const gfx::Point& position)
{
    if (warning.kind == everywhereKind)
        return 0.0f;
    const float d = mapDistanceMetres(position, warning.point()) - alertDistance(warning);
    // Inside the zone the result is 1, so 0 stays reserved for kind 11.
    return d >= 1.0f ? d : 1.0f;
}

float mapDistanceBetween(gfx::Point a, gfx::Point b)
{
    return mapDistanceMetres(a, b);
}

bool isNearPolyline(const PolylineNearness& holder, const gfx::Point& point, const gfx::Point* points, int32_t count)
{
    if (!points || count < 1)
        return false;
    gfx::Point nearest;
    int32_t segment = 0;
    // A single point has no segment to search, so it is the nearest point itself.
    if (count == 1)
        nearest = points[0];
    else if (nearestPointOnPolyline(points, count, point, holder.cosine, false, nearest, segment) < 0.0f)
        return false;
    return mapDistanceMetres(point, nearest) <= 10.0f;
}

void RoadWarningIndex::release()
{
    delete first;
    first = nullptr;
    delete second;
    second = nullptr;
    for (uint8_t*& buffer : buffers) {
        delete[] buffer;
        buffer = nullptr;
    }
}

void RoadWarningPair::release()
{
    delete second;
    second = nullptr;
    // The member is nulled before the call, so a release that comes back here from the object
    // finds nothing left to do.
    if (RoadWarningReleasable* object = first) {
        first = nullptr;
        object->release();
    }
}

bool RoadWarningDb::readRecord(uint32_t index, RoadWarning& out)
{
    if (!m_stream || index >= m_count)
        return false;
    // Record 1 starts at bit 32 + 81 = 113, which is byte offset 12 and bit 17 of that word. The
    // product is taken in 64 bits because a large index would overflow 32.
    const uint64_t start = headerBits + uint64_t(recordBits) * index;
    // The count comes from the file: a record past the stream's end is not read.
    if (start + recordBits > m_stream->size() * 8 || start / 8 >= UINT32_MAX)
        return false;
    os::BitReader bits(*m_stream, uint32_t(start / 32) * 4, uint32_t(start % 32));
    out.kind = int32_t(bits.read(4));
    out.x = int32_t(bits.read(32));
    out.y = int32_t(bits.read(32));
    out.speed = int32_t(bits.read(6)) * 5;
    out.directionKind = int32_t(bits.read(2));
    out.direction = int32_t(bits.read(5)) * 15;
    return true;
}
