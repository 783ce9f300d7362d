/*
 * Fills the data fields that depend on the active route: bearing, waypoint names, distances,
 * arrival times, next turn, pointer and closing speed. SessionRouteProgress answers the route
 * questions from the navigation session, giving false or zero when there is none, and hands points
 * over as RouteMark values. Providers that need the fix store it in onGpsUpdate and combine it
 * with the route later in valueText or draw, leaving the text untouched when something is missing.
 * The arrival fields work in pairs: EteProvider writes an ArrivalEstimate that EtaProvider reads.
 * The register functions at the end create the providers and pass them to registerDataField.
 */
#include "screens/gauges/NavigationFields.h"

#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "gps/ValueFormat.h"
#include "map/route/RoutePoint.h"
#include "nav/NavigationSession.h"
#include "os/core/FastMath.h"
#include "os/text/Locale.h"
#include "render/geometry/GroundGeometry.h"
#include "render/pictures/GaugeArrows.h"
#include "render/view/MapUnits.h"
#include "screens/DataFieldFamilies.h"
#include "screens/gauges/GaugeDrawing.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/Application.h"

#include <algorithm>
#include <cmath>

namespace gauges {

namespace {

// Slowest speed, in the fix's own unit, at which a course is used; exactly 2.0 still passes.
constexpr float usableCourseSpeed = 2.0f;
// Travel times below this show a clock time in EtaProvider; from exactly this value on they show a
// date.
constexpr uint32_t secondsPerDayOfArrival = 86400;
// The skin colour the roundabout's ring takes: "DlgBgColor1".
constexpr uint32_t ringColourIndex = 42;

// A speed that is not a number fails the >= test, so it needs no finite check of its own, unlike
// the course.
bool usableCourse(const GpsFix& fix)
{
    return fix.has(GpsFix::CourseValid | GpsFix::SpeedValid) && fix.speed >= usableCourseSpeed &&
           std::isfinite(fix.course);
}

bool hasFinitePosition(const GpsFix& fix)
{
    return fix.has(GpsFix::PositionValid) && std::isfinite(fix.longitude) && std::isfinite(fix.latitude);
}

// Without a manoeuvre the three manoeuvre members keep RouteMark's defaults. A silent manoeuvre
// still sets hasManeuverInfo but leaves isManeuver false, which makes ManeuverProvider::draw
// choose the plain turn arrow instead of the manoeuvre picture.
RouteMark markOf(const route::RoutePoint& point)
{
    RouteMark mark;
    mark.position = point.position.point();
    mark.name = point.name;
    mark.isTarget = point.has(route::RoutePoint::isTargetFlag);
    mark.heading = float(point.turnAngle());
    mark.distanceToEnd = point.routeDistance;
    if (point.manoeuvre) {
        mark.hasManeuverInfo = true;
        mark.isManeuver = point.manoeuvre->kind != route::Manoeuvre::silentKind;
        mark.maneuverKind = point.manoeuvre->turnClass;
    }
    return mark;
}

// Reads the item the iterator stands on without moving it. Validity must be tested before
// current() is dereferenced; on false the mark is left as the caller passed it.
template <typename T>
bool firstOf(const route::IteratorPtr<T>& items, RouteMark& mark)
{
    if (!route::isValid(items))
        return false;
    mark = markOf(*items->current());
    return true;
}


}  // namespace

bool SessionRouteProgress::hasActiveRoute()
{
    NavigationSession* s = session();
    return s && s->hasActiveRoute();
}

// Zero also stands for having no session; ManeuverProvider::draw shows no plain turn arrow in that
// state.
uint32_t SessionRouteProgress::state()
{
    NavigationSession* s = session();
    return s ? s->state() : 0;
}

bool SessionRouteProgress::nextRoutePoint(RouteMark& mark)
{
    NavigationSession* s = session();
    return s && firstOf(s->routePoints(0), mark);
}

bool SessionRouteProgress::finalRoutePoint(RouteMark& mark)
{
    NavigationSession* s = session();
    if (!s)
        return false;
    const uint32_t legs = s->routeLegCount();
    // The zero test must come first: legs is unsigned, so 0 - 1 would wrap to 4294967295. With
    // three legs the points of leg 2 are asked for and the first of them is the answer.
    return legs != 0 && firstOf(s->routePoints(legs - 1), mark);
}

bool SessionRouteProgress::nextRouteItem(RouteMark& mark)
{
    NavigationSession* s = session();
    return s && firstOf(s->routeItems(0), mark);
}

bool SessionRouteProgress::nextGuidanceItem(RouteMark& mark)
{
    NavigationSession* s = session();
    return s && firstOf(s->maneuvers(0), mark);
}

// Zero means no session as well as no time left; EteProvider treats both as having no estimate.
uint32_t SessionRouteProgress::timeToDestination()
{
    NavigationSession* s = session();
    return s ? s->timeToDestination() : 0;
}

uint32_t SessionRouteProgress::timeToNextTarget()
{
    NavigationSession* s = session();
    return s ? s->timeToNextPoint() : 0;
}

uint32_t SessionRouteProgress::remainingDistance()
{
    NavigationSession* s = session();
    return s ? s->distanceToDestination() : 0;
}

float SessionRouteProgress::distanceToNextTarget()
{
    NavigationSession* s = session();
    return s ? float(s->distanceToNextPoint()) : 0.0f;
}

uint32_t SessionRouteProgress::distanceToNextManeuver()
{
    NavigationSession* s = session();
    return s ? s->distanceToManeuver() : 0;
}

// Appends to the list without clearing it, so names already there stay in front. Without a session
// nothing is added.
void SessionRouteProgress::routePointNames(os::Vector<os::String>& names)
{
    NavigationSession* s = session();
    if (!s)
        return;
    // A route has a few targets; the bound only guards a cursor that never ends.
    constexpr uint32_t mostPoints = 4096;
    route::IteratorPtr<route::RoutePointEx> points = s->routePoints(0);
    for (uint32_t i = 0; i < mostPoints && route::isValid(points); ++i, points->next())
        names.push_back(points->current()->name);
}

// Longitude becomes x and latitude y. The members keep their last values after a position is lost,
// so callers test hasPosition or hasFix when the result must be current.
gfx::Point FixIntake::here() const
{
    return {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
}

// The square sits at the right end of the field and grows by extension to the left and upwards,
// while its right and bottom edges stay put. For x 10, y 20, width 100, height 30 and extension 5
// it runs from 75 to 110 across and from 15 to 50 down. Sums are made in 64 bits and clamped to
// half the 32-bit range, so that maxX - minX and maxY - minY still fit in int32_t.
gfx::Rect pictureSquare(int32_t x, int32_t y, int32_t width, int32_t height, int32_t extension)
{
    const int64_t right = int64_t(x) + width;
    return {int32_t(std::clamp<int64_t>(right - (int64_t(height) + extension), INT32_MIN / 2, INT32_MAX / 2)),
            int32_t(std::clamp<int64_t>(int64_t(y) - extension, INT32_MIN / 2, INT32_MAX / 2)),
            int32_t(std::clamp<int64_t>(right, INT32_MIN / 2, INT32_MAX / 2)),
            int32_t(std::clamp<int64_t>(int64_t(y) + height, INT32_MIN / 2, INT32_MAX / 2))};
}

// Takes off or adds one turn at most, which suffices for the difference of two angles within 0 to
// 360. -370 becomes -10, while -340 and exactly 360 pass unchanged, so the result is not reduced
// to a half turn either side.
float correctedArrowAngle(float degrees)
{
    if (degrees < -360.0f)
        return degrees + 360.0f;
    if (degrees > 360.0f)
        return degrees - 360.0f;
    return degrees;
}

void BearingProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    // An unusable fix clears only the flag; the old coordinates stay but are not shown, because
    // valueText tests the flag first.
    m_fix.hasPosition = hasFinitePosition(timed.fix);
    if (m_fix.hasPosition) {
        m_fix.longitude = timed.fix.longitude;
        m_fix.latitude = timed.fix.latitude;
    }
}

void BearingProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    RouteMark next;
    if (m_fix.hasPosition && routeActive() && route()->nextRoutePoint(next))
        value = formatAzimuth(mapBearingDegrees(m_fix.here(), next.position));
}

void WaypointNameProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    RouteMark point;
    if (!routeActive())
        return;
    // The flag given at construction picks the point on every call, so the name follows the route
    // as it changes.
    if (m_final ? route()->finalRoutePoint(point) : route()->nextRoutePoint(point))
        value = point.name;
}

void RouteDistanceProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    m_fix.hasPosition = hasFinitePosition(timed.fix);
    if (m_fix.hasPosition) {
        m_fix.longitude = timed.fix.longitude;
        m_fix.latitude = timed.fix.latitude;
    }
}

void RouteDistanceProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    // Both distances come from the route rather than from the stored coordinates; the fix only
    // decides whether anything is shown.
    if (!m_fix.hasPosition || !routeActive())
        return;
    uint32_t metres = 0;
    if (m_final) {
        metres = route()->remainingDistance();
    } else {
        const float next = route()->distanceToNextTarget();
        // Converting a float outside the range of uint32_t is undefined, so the value is bounded
        // first; the limit is the largest float below 2^32. Negative values and NaN fail the
        // comparisons and give 0, and fractions are cut off: 153.9 becomes 153.
        metres = next > 0 && next < 4294967040.0f ? uint32_t(next) : 0;
    }
    formatDistanceParts(float(metres), units, value, unit);
}

// Refreshes the estimate shared with the matching EtaProvider, so that field depends on this one
// receiving fixes. The content of the fix is not used; its arrival is just the moment to ask the
// route. Zero seconds marks the estimate invalid, which leaves both fields without text.
void EteProvider::onGpsUpdate(const TimedGpsFix&)
{
    if (!routeActive()) {
        m_estimate->valid = false;
        return;
    }
    const uint32_t seconds = m_final ? route()->timeToDestination() : route()->timeToNextTarget();
    m_estimate->seconds = seconds;
    m_estimate->valid = seconds != 0;
}

void EteProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    if (m_estimate->valid)
        value = formatHms(m_estimate->seconds);
}

void EtaProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    m_hasTime = timed.fix.has(GpsFix::TimeValid);
    // Stored even when the time flag is missing; m_hasTime keeps valueText from using it then.
    m_fixTime = timed.fix.time;
}

void EtaProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    // The estimate is read here and not in onGpsUpdate, so it does not matter which of the paired
    // providers receives a fix first.
    if (!m_hasTime || !m_estimate->valid || !routeActive() || !m_fixTime.isValid())
        return;
    // The travel time is added before the conversion, so local time is worked out for the moment
    // of arrival and not for the moment of the fix.
    const os::DateTime local = m_fixTime.addSeconds(int64_t(m_estimate->seconds)).toLocal();
    // The length of the trip decides, not the calendar day: two hours from 23:00 shows the time
    // 01:00, although that is tomorrow. 86399 seconds still gives a time, 86400 a date.
    if (m_estimate->seconds < secondsPerDayOfArrival)
        os::Locale::instance()->formatTime(local, value, os::Locale::timeNoSeconds);
    else
        os::Locale::instance()->formatDate(local, value, os::Locale::dateShort);
}

void ManeuverProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    RouteMark item;
    // The item only proves that a manoeuvre lies ahead; the distance comes from a separate call.
    if (routeActive() && route()->nextGuidanceItem(item))
        formatDistanceParts(float(route()->distanceToNextManeuver()), units, value, unit);
}

// Draws the distance on the left and one picture in the square on the right. A target gets a
// waypoint picture, a silent manoeuvre a plain turn arrow, another manoeuvre its own arrow, and an
// item without manoeuvre information the text alone.
void ManeuverProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                            const UnitOptions& units, int32_t extension)
{
    RouteMark item;
    if (!routeActive() || !route()->nextGuidanceItem(item))
        return;
    const gfx::Rect square = pictureSquare(x, y, width, height, extension);
    // The text gets the width left of the square: with the square starting at 75 and x at 10, that
    // is 65.
    drawFieldValue(*this, canvas, compact, x, y, int32_t(int64_t(square.minX) - x), height, units);
    // An empty square ends the drawing here, after the text, so the distance still appears.
    if (square.maxX <= square.minX || square.maxY <= square.minY)
        return;
    if (item.isTarget) {
        os::Application* application = os::Application::instance();
        ImageCache* cache = application ? application->imageCache() : nullptr;
        if (!cache)
            return;
        // A target with practically no route behind it is the end of the route; the small
        // tolerance absorbs rounding in the distance.
        const bool destination = double(item.distanceToEnd) <= 0.1;
        ImageRef picture = cache->get(namedImage(destination ? NamedImage::rp_red : NamedImage::rp_yellow));
        if (!picture || !picture->canvas.isValid())
            return;
        const int32_t w = picture->canvas.width();
        const int32_t h = picture->canvas.height();
        // Centres the picture in the square: 24 pixels in a square of 35 start 5 from the edge. A
        // larger picture gets a negative offset and sticks out on both sides.
        picture->canvas.bitmap().drawTo(canvas,
                               gfx::Point{square.minX + (square.maxX - square.minX - w) / 2,
                                          square.minY + (square.maxY - square.minY - h) / 2},
                               255, true);
        return;
    }
    if (!item.hasManeuverInfo)
        return;
    const uint32_t state = route()->state();
    const int32_t scheme = state == 1 ? 0 : 2;
    if (!item.isManeuver) {
        if (state != 0)
            render::drawTurnArrowDegrees(canvas, square, item.heading, scheme);
        return;
    }
    // The reference keeps the style alive while its colour is read; without a current style the
    // ring colour has all bits set.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const uint32_t ring = style ? uint32_t(style->colour(ringColourIndex)) : 0xFFFFFFFFu;
    render::drawManoeuvreGaugeArrow(canvas, square, item.heading, item.maneuverKind, scheme, ring);
}

void PointerProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    m_fix.hasPosition = hasFinitePosition(fix);
    const bool course = usableCourse(fix);
    // The course counts only together with a position, because the arrow needs both. The course
    // itself is stored below even without a position, and the last usable one is kept when the
    // device slows down.
    m_fix.hasCourse = m_fix.hasPosition && course;
    if (m_fix.hasPosition) {
        m_fix.longitude = fix.longitude;
        m_fix.latitude = fix.latitude;
    }
    if (course)
        m_fix.course = fix.course;
}

void PointerProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    RouteMark next;
    if (!m_fix.hasPosition || !route() || !route()->nextRoutePoint(next))
        return;
    // This is the straight distance from the fix to the point, not the distance along the route
    // that RouteDistanceProvider shows.
    const float d = ellipsoidDistanceMetres(m_fix.longitude, m_fix.latitude, float(mapUnitsToDegrees(next.position.x)),
                                            float(mapUnitsToDegrees(next.position.y)));
    if (std::isfinite(d))
        formatDistanceParts(d, units, value, unit);
}

// Gives the direction to the next route item relative to the course: bearing 90 on course 30 gives
// 60. The item may differ from the route point whose distance valueText shows. When the course is
// unusable the angle still uses the last stored one, and scheme 2 tells the drawing apart from the
// current case, which gets 0.
float PointerProvider::arrowAngle(int32_t& scheme)
{
    RouteMark item;
    const bool hasItem = route() && route()->nextRouteItem(item);
    float angle = hasItem ? mapBearingDegrees(m_fix.here(), item.position) - m_fix.course : 0.0f;
    scheme = m_fix.hasCourse && routeActive() && hasItem ? 0 : 2;
    return correctedArrowAngle(angle);
}

void PointerProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                           const UnitOptions& units, int32_t extension)
{
    if (!routeActive())
        return;
    const gfx::Rect square = pictureSquare(x, y, width, height, extension);
    drawFieldValue(*this, canvas, compact, x, y, int32_t(int64_t(square.minX) - x), height, units);
    if (square.maxX <= square.minX || square.maxY <= square.minY)
        return;
    int32_t scheme = 2;
    const float angle = arrowAngle(scheme);
    render::drawDirectionPointer(canvas, square, angle, scheme);
}

void VmgProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    m_fix.hasPosition = hasFinitePosition(fix);
    const bool speedValid = fix.has(GpsFix::SpeedValid) && std::isfinite(fix.speed);
    const bool course = usableCourse(fix);
    // Position, speed and course must all be usable in the same fix. Speed and course are also
    // stored singly below, but valueText tests hasFix first, so a mix of old and new values is not
    // shown.
    m_fix.hasFix = m_fix.hasPosition && speedValid && course;
    if (m_fix.hasFix) {
        m_fix.longitude = fix.longitude;
        m_fix.latitude = fix.latitude;
    }
    if (speedValid)
        m_fix.speed = fix.speed;
    if (course)
        m_fix.course = fix.course;
}

void VmgProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    RouteMark next;
    if (!m_fix.hasFix || !routeActive() || !route()->nextRoutePoint(next))
        return;
    const float bearing = mapBearingDegrees(m_fix.here(), next.position);
    // The part of the speed that points at the next point, with the angle turned into radians. At
    // speed 10 and 60 degrees off the bearing it is about 5; heading straight away gives about
    // -10, so the value can be negative.
    const float vmg = m_fix.speed * os::fastCos((bearing - m_fix.course) * 3.1415927f / 180.0f);
    formatSpeedParts(vmg, units, value, unit);
}

}  // namespace gauges

namespace {

constexpr uint32_t navigationGroupNumber = 3;

// Passes the provider on to registerDataField and keeps no pointer to it, so callers create a new
// one for each field.
void addNavigationField(DataFieldProvider* provider, const os::Char* id, const os::Char* title,
                        const os::Char* description)
{
    registerDataField(provider, navigationGroupNumber, id, StaticText{title, nullptr},
                      StaticText{description, nullptr}, false, false);
}

}  // namespace

void registerBearingField(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::BearingProvider(route), u"bearing", u"Bearing",
                       u"The direction from current location to destination.");
}

// Both fields share one class; the flag selects the next or the final point.
void registerWaypointNameFields(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::WaypointNameProvider(route, false), u"wpt_next", u"Waypoint Next",
                       u"Name of the next waypoint.");
    addNavigationField(new gauges::WaypointNameProvider(route, true), u"wpt_final", u"Waypoint Final",
                       u"Name of the final waypoint.");
}

void registerRouteDistanceFields(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::RouteDistanceProvider(route, false), u"distance_cur", u"To the next point",
                       u"The remaining distance to next waypoint.");
    addNavigationField(new gauges::RouteDistanceProvider(route, true), u"distance_final", u"To final point",
                       u"The remaining distance to final waypoint.");
}

void registerArrivalFields(gauges::RouteProgress* route)
{
    using gauges::ArrivalEstimate;
    // One estimate for each target, shared by its ETE and ETA fields. The pairing must hold: an
    // EtaProvider given the other estimate would show the arrival at the wrong point, and one
    // without an EteProvider would have nothing to fill its estimate.
    os::RefPtr<ArrivalEstimate> next(new ArrivalEstimate);
    os::RefPtr<ArrivalEstimate> final(new ArrivalEstimate);
    addNavigationField(new gauges::EteProvider(route, false, next), u"ete", u"ETE Current",
                       u"Estimated Time Enroute, the time needed to reach next waypoint.");
    addNavigationField(new gauges::EteProvider(route, true, final), u"ete_final", u"ETE Final",
                       u"Estimated Time Enroute, the time needed to reach final waypoint.");
    addNavigationField(new gauges::EtaProvider(route, next), u"eta", u"ETA Current",
                       u"Estimated Time of Arrival, the time of day of arrival at next waypoint.");
    addNavigationField(new gauges::EtaProvider(route, final), u"eta_final", u"ETA Final",
                       u"Estimated Time of Arrival, the time of day of arrival at final waypoint.");
}

void registerManeuverField(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::ManeuverProvider(route), u"maneuver", u"Next Turn",
                       u"Next maneuver by the active route (if any) and the remainder distance.");
}

void registerPointerField(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::PointerProvider(route), u"pointer", u"Pointer",
                       u"Indicates the direction and distance to next waypoint.");
}

void registerVmgField(gauges::RouteProgress* route)
{
    addNavigationField(new gauges::VmgProvider(route), u"vmg", u"VMG",
                       u"Velocity Made Good - the speed of closing on next waypoint along course.");
}
