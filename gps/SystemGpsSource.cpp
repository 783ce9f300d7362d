/*
 * Turns the host's position and status reports into fixes and texts for the hub. The nested
 * listener receives the host's calls, packs a position into a report, has it converted by a
 * function that keeps no state, and passes the result on through its source. The location service
 * is held in an atomic pointer and may be absent; starting and stopping then still report to the
 * hub but control no service.
 */
#include "gps/SystemGpsSource.h"

#include "gps/HostLocationControl.h"
#include "os/text/Translator.h"

#include <cmath>

namespace {

class SystemSourceProvider : public GpsSourceProvider {
public:
    GpsSource* source() override { return &systemGpsSource(); }
};

// Rejects negative, infinite and not-a-number values alike, since the host marks unknown values in
// more than one way.
bool isKnownValue(float value)
{
    return std::isfinite(value) && value >= 0;
}

bool isLeapYear(int32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Checks the fields before a date is built from them. The month is tested before it indexes the
// table, and February gets its extra day in leap years: 29 February passes for 2024 but not for
// 2023.
bool isRealTime(const HostPositionReport& r)
{
    static const int32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (r.year < 1601 || r.year > 30827 || r.month < 1 || r.month > 12 || r.day < 1)
        return false;
    const int32_t days = monthDays[r.month - 1] + (r.month == 2 && isLeapYear(r.year) ? 1 : 0);
    return r.day <= days && r.hour >= 0 && r.hour <= 23 && r.minute >= 0 && r.minute <= 59 && r.second >= 0 &&
        r.second <= 59 && r.millisecond >= 0 && r.millisecond <= 999;
}

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

}

SystemGpsSource& systemGpsSource()
{
    static SystemGpsSource source;
    return source;
}

GpsSourceProvider& systemGpsSourceProvider()
{
    static SystemSourceProvider provider;
    return provider;
}

SystemGpsSource::SystemGpsSource()
    : m_listener(*this)
{
}

SystemGpsSource::~SystemGpsSource()
{
    // Stopping forgets the hub, so a source that was stopped before is not stopped again here.
    if (hub())
        stop();
}

void SystemGpsSource::setLocationService(HostLocationControl* location)
{
    // The exchange yields the old service in one step. Setting the same service again changes
    // nothing, and an old one loses the listener before the new one gets it.
    HostLocationControl* previous = m_location.exchange(location);
    if (previous == location)
        return;
    if (previous)
        previous->setListener(nullptr);
    if (location)
        location->setListener(&m_listener);
}

// Succeeds without probing anything. The kind is set before the record is added, so the entry in
// the list carries it; the list may be null.
bool SystemGpsSource::search(os::Progress*, GpsReceiverRecord& record, int32_t&, uint32_t,
    os::Vector<GpsReceiverRecord>* found, bool)
{
    record.kind = 2;
    if (found)
        found->push_back(record);
    return true;
}

void SystemGpsSource::start(GpsHub* hub)
{
    GpsSource::start(hub);
    reportStatus(translated(u"Connected (over GPS API)."));
    if (HostLocationControl* location = m_location.load())
        location->start();
}

void SystemGpsSource::stop()
{
    // Updates are stopped before the loss is reported, and the hub is forgotten last, after the
    // report was made.
    if (HostLocationControl* location = m_location.load())
        location->stop();
    reportConnectionLost();
    forgetHub();
}

os::String SystemGpsSource::name()
{
    return os::String(u"Operating system (GPS API)");
}

// Any number other than 0 and 2 gives the connected text, including numbers not known here.
os::String SystemGpsSource::statusText(int32_t status)
{
    if (status == 0)
        return translated(u"No connection to GPS receiver.");
    if (status == 2)
        return translated(u"Initializing GPS receiver.");
    return translated(u"Connected (over GPS API).");
}

// Each group of values is stored together with its flags, so a reader must check the flag before
// using the value. The groups are judged separately: a report without a usable position can still
// carry speed, course, altitude or time.
GpsFix SystemGpsSource::fixOf(const HostPositionReport& r)
{
    GpsFix fix(0);
    const bool inRange = std::isfinite(r.latitude) && std::isfinite(r.longitude) && std::fabs(r.latitude) <= 90.0f &&
        std::fabs(r.longitude) <= 180.0f;
    // Coordinates alone are not enough; without a known horizontal accuracy the position stays
    // invalid.
    const bool accurate = isKnownValue(r.horizontalAccuracy);
    if (accurate && inRange) {
        fix.longitude = r.longitude;
        fix.latitude = r.latitude;
        fix.horizontalAccuracy = r.horizontalAccuracy;
        fix.flags |= GpsFix::PositionValid | GpsFix::HorizontalAccuracyValid;
    }
    // A speed so large that its km/h overflow counts as unknown too.
    const float kmh = r.speed * 3.6f;
    if (isKnownValue(r.speed) && std::isfinite(kmh)) {
        fix.speed = kmh;
        fix.flags |= GpsFix::SpeedValid;
    }
    if (isKnownValue(r.course)) {
        fix.course = r.course;
        fix.flags |= GpsFix::CourseValid;
    }
    // Altitude may rightly be negative, so only its finiteness is tested, and the vertical
    // accuracy decides whether it is known.
    if (isKnownValue(r.verticalAccuracy) && std::isfinite(r.altitude)) {
        fix.altitude = r.altitude;
        fix.verticalAccuracy = r.verticalAccuracy;
        fix.flags |= GpsFix::AltitudeValid | GpsFix::VerticalAccuracyValid;
    }
    // A fix that carries its geoid height carries the height above sea level, which the
    // position processor then leaves as it is.
    if (std::isfinite(r.geoidSeparation) && std::isfinite(fix.altitude - r.geoidSeparation)) {
        // This comes after the altitude is stored, because it lowers that value: 150 m above the
        // ellipsoid with a separation of 48 m becomes 102 m. The separation is kept even when the
        // altitude is unknown.
        fix.geoidHeight = r.geoidSeparation;
        fix.flags |= GpsFix::GeoidHeightValid;
        if (fix.has(GpsFix::AltitudeValid))
            fix.altitude -= r.geoidSeparation;
    }
    if (isRealTime(r)) {
        const os::DateTime local(r.year, r.month, r.day, r.hour, r.minute, r.second, r.millisecond, false);
        fix.time = local.toUtc();
        // The milliseconds are taken straight from the report, not from the converted time.
        fix.time.milliseconds = r.millisecond;
        fix.flags |= GpsFix::TimeValid;
    }
    const float h = r.horizontalAccuracy;
    fix.flags |= GpsFix::QualityValid;
    // Quality and hdop are derived from the horizontal accuracy in metres. An accuracy of 8 gives
    // quality 3 and hdop 1.6, 60 gives 2 and 12, and anything above 100 gives 2 with hdop fixed at
    // 50. Without a valid position, or with an accuracy of exactly zero, quality is 1 and no hdop
    // is set.
    if (!(fix.flags & GpsFix::PositionValid) || !(h > 0)) {
        fix.quality = 1;
    } else if (h > 100) {
        fix.quality = 2;
        fix.hdop = 50.0f;
        fix.flags |= GpsFix::HdopValid;
    } else {
        fix.quality = h > 50 ? 2 : 3;
        fix.hdop = h * 0.2f;
        fix.flags |= GpsFix::HdopValid;
    }
    return fix;
}

void SystemGpsSource::Listener::position(float altitude, float course, float horizontalAccuracy,
    float verticalAccuracy, float latitude, float longitude, float speed, int32_t year, int32_t month, int32_t day,
    int32_t hour, int32_t minute, int32_t second, int32_t millisecond, float geoidSeparation)
{
    // The values are matched by position, so their order must follow the field order of
    // HostPositionReport; most are floats, and a swap would still compile.
    HostPositionReport report{altitude, course, horizontalAccuracy, verticalAccuracy, latitude, longitude, speed,
        year, month, day, hour, minute, second, millisecond, geoidSeparation};
    m_source.reportPosition(fixOf(report), allEvents);
}

void SystemGpsSource::Listener::status(int32_t status)
{
    m_source.reportStatus(statusText(status));
}
