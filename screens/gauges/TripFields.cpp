/*
 * Accumulates trip times, distances, extremes, average speeds and the area of a track from GPS
 * fixes. Most providers keep their state as text in a setting: attach() reads it back,
 * onGpsUpdate() adds to it and writes it again, and valueText() formats it. The fields of one trip
 * share a TripRecord, into which the time and odometer providers put pointers to their counters
 * and settings when they are attached. Resetting one of those fields therefore clears the whole
 * trip, and the trip averages divide the record's distance by its seconds. The average over a time
 * window keeps its samples in memory alone.
 */
#include "screens/gauges/TripFields.h"

#include "gps/GpsFix.h"
#include "gps/ValueFormat.h"
#include "os/text/TextRange.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "screens/DataFieldFamilies.h"
#include "screens/gauges/GpsValueFields.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gauges {

namespace {

constexpr double secondsPerDay = 86400.0;
// The longest step between two fixes that still counts for a trip time.
constexpr int32_t longestTimeStep = 86400;
// One degree of latitude comes to about 111111 metres, from a circumference of 40000 km.
// segmentArea uses it for both directions and corrects the east-west one by the cosine of the
// latitude.
constexpr double metresPerDegree = 40000000.0 / 360.0;
// Metres of one map unit at the equator, in single precision.
const float metresPerMapUnit = float(3.1415927f * 6378137.0f / 1073741824.0f);

const os::Char zeroSetting[] = u"0";
// Has the six numbers that AreaProvider::store() writes, in the same order, so that attach() can
// read the text after a reset.
const os::Char emptyAreaSetting[] = u"0 0 0 0 0 0";

// Both the flag and the value are checked, because the time differences further down are
// meaningless with an invalid time.
bool hasTime(const GpsFix& fix)
{
    return fix.has(GpsFix::TimeValid) && fix.time.isValid();
}

// The finite check matters because positions feed running sums: a single NaN would spoil the
// distance or area for good.
bool hasPosition(const GpsFix& fix)
{
    return fix.has(GpsFix::PositionValid) && std::isfinite(fix.longitude) && std::isfinite(fix.latitude);
}

// The text a setting keeps of a distance: metres with one decimal.
os::String storedMetres(double metres)
{
    // The comparison is false for NaN as well as for negative values, so both are stored as 0.0.
    return os::String::format(u"%.1f", metres > 0 ? metres : 0.0);
}

// The seconds of a stored number of days. The text keeps six decimals, so the nearest
// second is the one that was stored (truncating lost a second at every restart).
uint32_t secondsOfDays(double days)
{
    // For example, 100 seconds are stored as 0.001157 days, which is 99.96 seconds when read back.
    // Adding 0.5 before rounding down restores 100. Six decimals are off by at most about 0.04
    // seconds, so the rounding finds the right second.
    const double seconds = std::floor(days * secondsPerDay + 0.5);
    if (!(seconds > 0))
        return 0;
    // The limit is tested before the cast, since converting a double outside the range of uint32_t
    // is undefined. The negated test above also catches NaN.
    if (seconds >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(seconds);
}

// The area term of one segment against the start meridian, in square metres.
double segmentArea(double startLongitude, double lon1, double lat1, double lon2, double lat2)
{
    const double radiansPerDegree = double(3.1415927f / 180.0f);
    // The mean distance of both ends from the start meridian times the change in latitude, as for
    // a trapezoid. The cosine of the middle latitude shortens the east-west degrees. The result is
    // signed: east of the start meridian, going north adds and going south subtracts, so the terms
    // of a closed track leave the area inside it.
    return ((lon1 - startLongitude) + (lon2 - startLongitude)) / 2 * (lat2 - lat1) *
           std::cos((lat1 + lat2) / 2 * radiansPerDegree) * metresPerDegree * metresPerDegree;
}

}  // namespace

// A fix without a valid speed counts as stopped. The time, distance and area providers all take
// their idea of moving from here, so changing the threshold affects them together.
bool isMovingFix(const GpsFix& fix)
{
    return fix.has(GpsFix::SpeedValid) && fix.speed >= movingSpeedKmh;
}

// Reads a whole setting as one number. On failure value is left untouched, so callers supply their
// own fallback.
bool parseStoredNumber(const os::String& text, double& value)
{
    const os::Char* begin = text.c_str();
    const os::Char* end = begin + text.length();
    const os::Char* next = begin;
    double parsed = 0;
    if (!os::TextRange::parseDouble16(begin, end, next, parsed))
        return false;
    // Trailing blanks and tabs are allowed but nothing else is: "12.5 " gives 12.5, while "12.5km"
    // is refused as a whole instead of being read in part.
    while (next < end && (*next == u' ' || *next == u'\t'))
        ++next;
    // Beyond this no trip reading is real, and the displays, which go through floats and
    // unit factors, would show an infinity.
    constexpr double largestStoredMagnitude = 1e15;
    if (next != end || !std::isfinite(parsed) || std::fabs(parsed) >= largestStoredMagnitude)
        return false;
    value = parsed;
    return true;
}

// Clears the providers' live counters through the pointers and their settings with them, so that a
// restart does not bring the old values back. A pointer is null until the matching provider has
// been attached, hence a check for each.
void TripRecord::reset()
{
    if (distance)
        *distance = 0;
    const os::String zero(zeroSetting);
    if (odometerSetting)
        odometerSetting->set(zero);
    if (movingSeconds)
        *movingSeconds = 0;
    if (movingSetting)
        movingSetting->set(zero);
    if (stoppedSeconds)
        *stoppedSeconds = 0;
    if (stoppedSetting)
        stoppedSetting->set(zero);
    if (measuredSeconds)
        *measuredSeconds = 0;
    if (measuredSetting)
        measuredSetting->set(zero);
}

TripTimeProvider::TripTimeProvider(os::RefPtr<TripRecord> trip, StringSetting& setting, bool countsMoving,
                                   bool countsStopped)
    : m_trip(std::move(trip))
    , m_setting(setting)
    , m_countsMoving(countsMoving)
    , m_countsStopped(countsStopped)
{
}

void TripTimeProvider::attach()
{
    // The two flags choose the slot in the record: moving alone, stopped alone, and otherwise the
    // measured time. Two providers of the same kind on one trip would replace each other's
    // pointers.
    if (m_countsMoving && !m_countsStopped) {
        m_trip->movingSeconds = &m_seconds;
        m_trip->movingSetting = &m_setting;
    } else if (m_countsStopped && !m_countsMoving) {
        m_trip->stoppedSeconds = &m_seconds;
        m_trip->stoppedSetting = &m_setting;
    } else {
        m_trip->measuredSeconds = &m_seconds;
        m_trip->measuredSetting = &m_setting;
    }
    double days = 0;
    if (!parseStoredNumber(m_setting.get(), days))
        days = 0;
    m_seconds = secondsOfDays(days);
    // The first fix after attaching serves only as a starting point, so the time during which the
    // program was not running is not counted.
    m_hasPrevious = false;
    m_previousMoving = false;
}

void TripTimeProvider::reset()
{
    m_hasPrevious = false;
    m_previousMoving = false;
    // This also sets m_seconds to 0, since attach() put its address into the record. The other
    // counters of the trip are cleared with it.
    m_trip->reset();
}

void TripTimeProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    if (!hasTime(fix))
        return;
    const bool moving = isMovingFix(fix);
    // A step counts only if both of its ends are in the same state. With fixes one second apart
    // that are moving, moving, stopped, stopped, the moving time gains 1 second, the stopped time
    // 1 and the measured time 2; the step across the change goes to none of them.
    if (m_hasPrevious && ((moving && m_previousMoving && m_countsMoving) ||
                          (!moving && !m_previousMoving && m_countsStopped))) {
        // A clock that steps back or leaps by more than a day is no time driven.
        const int32_t step = os::DateTime::secondsBetween(fix.time, m_previousTime);
        // The sum stays at the largest value instead of wrapping round to a small one. The
        // comparison subtracts from the maximum so that it cannot overflow itself.
        if (step > 0 && step <= longestTimeStep)
            m_seconds = m_seconds > 0xFFFFFFFFu - uint32_t(step) ? 0xFFFFFFFFu : m_seconds + uint32_t(step);
    }
    m_setting.set(os::String::format(u"%.6f", double(m_seconds) / secondsPerDay));
    // The fix becomes the reference even if its step was refused. After a leap of the clock,
    // counting thus goes on from the new time.
    m_previousTime = fix.time;
    m_hasPrevious = true;
    m_previousMoving = moving;
}

void TripTimeProvider::onGpsLost()
{
    // Without a previous fix the next one only starts a new step, so the time without reception is
    // left out.
    m_hasPrevious = false;
}

void TripTimeProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    value = formatHms(m_seconds);
}

void OdometerProvider::attach()
{
    double stored = 0;
    // Text that cannot be read, or a negative number, starts the odometer at 0.
    m_distance = parseStoredNumber(m_setting.get(), stored) && stored > 0 ? stored : 0.0;
    m_hasLast = false;
}

void OdometerProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    const bool position = hasPosition(fix);
    if (position) {
        // Steps are added only while moving. Otherwise the small shifts of the position of a
        // standing receiver would add up to a distance.
        if (m_hasLast && isMovingFix(fix)) {
            const float step = degreesDistanceMetres(m_lastLongitude, m_lastLatitude, fix.longitude, fix.latitude);
            if (std::isfinite(step) && step > 0) {
                m_distance += step;
                m_setting.set(storedMetres(m_distance));
            }
        }
        // The last position follows the fixes even while standing. The drift of a stop is thus
        // dropped and not added in one piece with the first moving fix.
        m_lastLongitude = fix.longitude;
        m_lastLatitude = fix.latitude;
    }
    // A fix without a position breaks the chain, so the gap is not bridged by a straight line once
    // positions return.
    m_hasLast = position;
}

void OdometerProvider::onGpsLost()
{
    m_hasLast = false;
}

void OdometerProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    formatDistanceParts(float(m_distance), units, value, unit);
}

void TripOdometerProvider::attach()
{
    OdometerProvider::attach();
    // Publishing the address lets the trip averages read the live distance and lets
    // TripRecord::reset() clear it.
    m_trip->distance = &m_distance;
    m_trip->odometerSetting = &m_setting;
}

void TripOdometerProvider::reset()
{
    // Forgets the last position first, so the first fix after the reset adds no distance. The
    // record then clears the distance and its setting together with the times of the trip.
    onGpsLost();
    m_trip->reset();
}

// The altitude records start from values beyond real readings, so that the first valid altitude
// replaces them. Speeds and rates start from 0, since only larger values count for them.
double MaxValueProvider::startValue() const
{
    switch (m_kind) {
    case highest:
        return -1000.0;
    case lowest:
        return 100000.0;
    default:
        return 0.0;
    }
}

void MaxValueProvider::attach()
{
    double stored = 0;
    m_value = parseStoredNumber(m_setting.get(), stored) ? stored : 0.0;
}

void MaxValueProvider::reset()
{
    m_value = startValue();
    // No decimals are needed, as the start values are whole numbers. They must survive storing
    // exactly, because valueText() recognises an empty altitude record by comparing with them.
    m_setting.set(os::String::format(u"%.0f", m_value));
}

void MaxValueProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    double candidate = 0;
    bool replace = false;
    switch (m_kind) {
    case ascent:
        candidate = fix.verticalSpeed;
        replace = fix.has(GpsFix::VerticalSpeedValid) && candidate > 0 && m_value < candidate;
        break;
    case descent:
        // Descent is kept as a positive rate: a vertical speed of -2.5 becomes 2.5 and can be
        // compared by size like the others.
        candidate = -double(fix.verticalSpeed);
        replace = fix.has(GpsFix::VerticalSpeedValid) && fix.verticalSpeed < 0 && m_value < candidate;
        break;
    case speed:
        candidate = fix.speed;
        replace = fix.has(GpsFix::SpeedValid) && m_value < candidate;
        break;
    case highest:
        candidate = fix.altitude;
        replace = fix.has(GpsFix::AltitudeValid) && m_value < candidate;
        break;
    case lowest:
        candidate = fix.altitude;
        replace = fix.has(GpsFix::AltitudeValid) && m_value > candidate;
        break;
    }
    // An infinite reading would stay the record for ever.
    if (!replace || !std::isfinite(candidate))
        return;
    m_value = candidate;
    m_setting.set(os::String::format(u"%.1f", m_value));
}

void MaxValueProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    switch (m_kind) {
    case ascent:
    case descent:
        formatVerticalSpeedParts(float(m_value), units, value, unit);
        return;
    case speed:
        formatSpeedParts(float(m_value), units, value, unit);
        return;
    case highest:
        // At or below the start value no altitude has been recorded since the reset, so the texts
        // stay as they were. The lowest altitude does the same with its own start value.
        if (m_value > -1000.0)
            formatAltitudeParts(float(m_value), units, value, unit);
        return;
    case lowest:
        if (m_value < 100000.0)
            formatAltitudeParts(float(m_value), units, value, unit);
        return;
    }
}

void TripAverageSpeedProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    const uint32_t* counter = m_measured ? m_trip->measuredSeconds : m_trip->movingSeconds;
    // The counter and the distance are null until their providers have been attached, and the
    // seconds are 0 after a reset. In those cases there is no average, and this also prevents a
    // division by zero.
    if (!counter || *counter == 0 || !m_trip->distance)
        return;
    // Metres become kilometres and seconds become hours: 15000 metres in 1800 seconds are 15 / 0.5
    // = 30 km/h.
    const double kmh = (0.001 * *m_trip->distance) / (double(*counter) / 3600.0);
    formatSpeedParts(float(kmh), units, value, unit);
}

void RecentAverageSpeedProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    // The source may be null; the field then has no value. A speed that is not finite is left out
    // in the same way.
    if (!m_source)
        return;
    const float kmh = m_source->recentAverageSpeed();
    if (std::isfinite(kmh))
        formatSpeedParts(kmh, units, value, unit);
}

void WindowAverageSpeedProvider::reset()
{
    m_samples.clear();
    m_distance = 0;
    m_span = 0;
    m_referenceX = 0;
    m_referenceY = 0;
}

// Drops samples older than the window and keeps m_distance equal to the sum of the remaining
// steps. The sample that becomes the oldest loses its step, as that step led from a sample no
// longer there. With steps 0, 10, 12 and 9 the sum is 31; dropping the first sample leaves 12 + 9
// = 21.
void WindowAverageSpeedProvider::prune(const os::DateTime& t)
{
    while (!m_samples.empty()) {
        SpeedSample& oldest = m_samples.front();
        m_distance -= oldest.step;
        uint32_t age = 0;
        // If the age cannot be determined it is taken as 0, which keeps the sample.
        if (!os::DateTime::millisecondsBetween(t, oldest.time, age))
            age = 0;
        if (age <= windowMilliseconds) {
            oldest.step = 0;
            break;
        }
        m_samples.pop_front();
    }
    if (m_samples.empty()) {
        reset();
    } else if (m_samples.size() == 1) {
        // A single sample spans no time and no distance. Setting both to 0 also removes rounding
        // remainders from the repeated subtraction.
        m_span = 0;
        m_distance = 0;
    } else {
        uint32_t ms = 0;
        os::DateTime::millisecondsBetween(m_samples.back().time, m_samples.front().time, ms);
        m_span = float(ms) / 1000.0f;
    }
}

void WindowAverageSpeedProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    if (!hasTime(fix) || !hasPosition(fix) || !fix.has(GpsFix::SpeedValid) || !std::isfinite(fix.speed))
        return;
    if (fix.has(GpsFix::QualityValid) && (fix.quality == 0 || fix.quality == 1))
        return;
    // Written as a negation so that a NaN is refused too, not just values above 10.
    if (fix.has(GpsFix::HdopValid) && !(fix.hdop <= 10.0f))
        return;
    // The accuracy in metres comes from the best source at hand: the receiver's own figure, else
    // six metres for each unit of hdop (2 gives 12), else 50.
    float accuracy = 50.0f;
    if (fix.has(GpsFix::HorizontalAccuracyValid))
        accuracy = fix.horizontalAccuracy;
    else if (fix.has(GpsFix::HdopValid))
        accuracy = fix.hdop * 6.0f;
    if (!std::isfinite(accuracy))
        accuracy = 50.0f;
    const os::DateTime& t = fix.time;
    // Pruning comes before the test for an empty window. After a pause longer than the window all
    // samples are gone, and this fix then starts a new one with a new reference point.
    prune(t);
    SpeedSample sample;
    sample.time = t;
    if (m_samples.empty()) {
        m_span = 0;
        m_distance = 0;
        // The first position becomes the origin. The x and y of later samples are metres east and
        // north of it, which keeps the numbers small enough for single precision.
        m_referenceX = degreesToMapUnits(fix.longitude);
        m_referenceY = degreesToMapUnits(fix.latitude);
        m_samples.push_back(sample);
        return;
    }
    uint32_t sinceOldest = 0;
    os::DateTime::millisecondsBetween(t, m_samples.front().time, sinceOldest);
    // The speed divides in the weight below, so a standing receiver's 0 is raised to 0.1.
    const float v = std::max(fix.speed, 0.1f);
    const SpeedSample& newest = m_samples.back();
    uint32_t dt = 0;
    // A fix with the same time as the newest sample is dropped, because the elapsed time is a
    // divisor below.
    if (!os::DateTime::millisecondsBetween(t, newest.time, dt) || dt == 0)
        return;
    m_span = float(sinceOldest) / 1000.0f;
    // The difference is taken in 64 bits and only then turned into metres. East-west units shrink
    // with latitude, hence the cosine at the reference point, which the division by 32768 brings
    // back to a plain factor.
    const float east = float(degreesToMapUnits(fix.longitude) - int64_t(m_referenceX)) * metresPerMapUnit *
                       float(cosMapLatitude(m_referenceY)) / 32768.0f;
    const float north = float(degreesToMapUnits(fix.latitude) - int64_t(m_referenceY)) * metresPerMapUnit;
    // A fix whose error is large against the distance it claims to have moved counts little.
    const float weight = std::clamp(1.0f - 0.4831f * (3.6f * accuracy / (float(dt) / 1000.0f)) / v, 0.1f, 1.0f);
    // The weight says how far the sample moves from the last smoothed point toward the new fix. At
    // 50 km/h, one second and an accuracy of 5 metres it is 1 - 0.4831 * 18 / 50, about 0.83; with
    // 50 metres it would be negative and is held at 0.1.
    sample.x = weight * east + (1 - weight) * newest.x;
    sample.y = weight * north + (1 - weight) * newest.y;
    sample.step = std::hypot(sample.x - newest.x, sample.y - newest.y);
    m_distance += sample.step;
    m_samples.push_back(sample);
}

void WindowAverageSpeedProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    if (m_samples.size() < 2 || !(m_span > 0))
        return;
    // Metres per second times 3.6: 1500 metres in 120 seconds give 45 km/h. The distance is the
    // length of the smoothed path, not the straight line between its ends.
    formatSpeedParts(3.6f * m_distance / m_span, units, value, unit);
}

// Clears only the members. attach() relies on that when the setting cannot be read; reset() writes
// the setting itself.
void AreaProvider::clear()
{
    m_started = false;
    m_area = 0;
    m_lastLongitude = 0;
    m_lastLatitude = 0;
    m_startLongitude = 0;
    m_startLatitude = 0;
}

void AreaProvider::store()
{
    // The order must match the reading in attach() and the empty text used by reset(). Seven
    // decimals of a degree are about one centimetre.
    m_setting.set(os::String::format(u"%d %.1f %.7f %.7f %.7f %.7f", m_started ? 1 : 0, m_area, m_lastLongitude,
                                     m_lastLatitude, m_startLongitude, m_startLatitude));
}

void AreaProvider::attach()
{
    const os::String text = m_setting.get();
    const os::Char* at = text.c_str();
    const os::Char* end = at + text.length();
    uint32_t started = 0;
    double numbers[5] = {};
    // Each read moves at forward past its number, so the order of the calls is the order in the
    // text. After one failure the remaining reads are skipped, and the whole state is cleared
    // instead of being filled in part.
    bool ok = os::TextRange::parseUnsigned16(at, end, at, started);
    for (double& number : numbers)
        ok = ok && os::TextRange::parseDouble16(at, end, at, number) && std::isfinite(number);
    if (!ok) {
        clear();
        return;
    }
    m_started = started != 0;
    m_area = numbers[0];
    m_lastLongitude = numbers[1];
    m_lastLatitude = numbers[2];
    m_startLongitude = numbers[3];
    m_startLatitude = numbers[4];
}

void AreaProvider::reset()
{
    clear();
    m_setting.set(os::String(emptyAreaSetting));
}

void AreaProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    if (!hasPosition(fix))
        return;
    if (!m_started) {
        m_area = 0;
        // The first position is both the start meridian for the area terms and the beginning of
        // the first segment.
        m_startLongitude = m_lastLongitude = fix.longitude;
        m_startLatitude = m_lastLatitude = fix.latitude;
        m_started = true;
    } else if (isMovingFix(fix)) {
        // Unlike in the odometer, a standing fix leaves the last point where it is. The next
        // moving segment starts from the last counted point, so the outline has no gaps.
        m_area += segmentArea(m_startLongitude, m_lastLongitude, m_lastLatitude, fix.longitude, fix.latitude);
        m_lastLongitude = fix.longitude;
        m_lastLatitude = fix.latitude;
    }
    store();
}

double AreaProvider::enclosedArea() const
{
    if (!m_started)
        return 0;
    // Closes the track with a segment from the last point back to the start, without changing
    // m_area, so recording can go on. The absolute value makes the direction of travel irrelevant.
    // At the equator a square of 0.01 degrees a side gives about 1.23 square kilometres.
    return std::fabs(m_area + segmentArea(m_startLongitude, m_lastLongitude, m_lastLatitude, m_startLongitude,
                                          m_startLatitude));
}

void AreaProvider::valueText(os::String& value, os::String& unit, const UnitOptions&)
{
    formatAreaParts(float(enclosedArea()), value, unit);
}

}  // namespace gauges

namespace {

// The index of a trip record and the group must match at registration: trips[0] goes with the
// first group and trips[1] with the second.
constexpr uint32_t trip1Group = 0;
constexpr uint32_t trip2Group = 1;
constexpr uint32_t maxGroup = 2;
constexpr uint32_t navigationFieldsGroup = 3;
constexpr uint32_t areaGroup = 8;

void addTripField(DataFieldProvider* provider, uint32_t group, const os::Char* id, const os::Char* title,
                  const os::Char* description, bool resettable, bool realFixesOnly)
{
    registerDataField(provider, group, id, StaticText{title, nullptr}, StaticText{description, nullptr}, resettable,
                      realFixesOnly);
}

const os::Char movingAverageText[] = u"Average speed - only moving time is taken into account.";
const os::Char overallAverageText[] = u"Average speed overall - time stopped is taken into account.";
const os::Char tripOdometerText[] = u"A running tally of distance travelled since the trip computer was last reset.";
const os::Char measuredTimeText[] = u"Trip time measurement since the trip computer was last reset.";
const os::Char movingTimeText[] = u"Time spent moving since the trip computer was last reset.";
const os::Char stoppedTimeText[] = u"Time spent stopped since the trip computer was last reset.";

}  // namespace

void registerAreaField(Settings& settings)
{
    addTripField(new gauges::AreaProvider(settings.Area), areaGroup, u"area", u"Area",
                 u"The area inside the track, and the line linking the current position to the initial one.", true,
                 false);
}

// The trip averages are not resettable themselves, as they hold no state and fall empty when their
// trip is reset. The field over a time window has samples of its own and so offers a reset.
void registerAverageSpeedFields(const gauges::TripComputers& trips, gauges::RecentSpeedSource* recentSpeed)
{
    using gauges::TripAverageSpeedProvider;
    addTripField(new TripAverageSpeedProvider(trips.trips[0], false), trip1Group, u"avespeed_moving",
                 u"Moving Av Spd", movingAverageText, false, true);
    addTripField(new TripAverageSpeedProvider(trips.trips[1], false), trip2Group, u"avespeed_moving2",
                 u"Moving Av Spd 2", movingAverageText, false, true);
    addTripField(new TripAverageSpeedProvider(trips.trips[0], true), trip1Group, u"avespeed_overall",
                 u"Overall Av Spd", overallAverageText, false, true);
    addTripField(new TripAverageSpeedProvider(trips.trips[1], true), trip2Group, u"avespeed_overall2",
                 u"Overall Av Spd 2", overallAverageText, false, true);
    addTripField(new gauges::RecentAverageSpeedProvider(recentSpeed), navigationFieldsGroup, u"avespeed_5sec",
                 u"5 s Ave.Speed", u"Average speed in last 5 s.", false, false);
    addTripField(new gauges::WindowAverageSpeedProvider, navigationFieldsGroup, u"avespeed_5min", u"5 m Ave.Speed",
                 u"Average speed in last 5 min.", true, false);
}

void registerElevationExtremesFields(Settings& settings)
{
    using gauges::MaxValueProvider;
    addTripField(new MaxValueProvider(MaxValueProvider::highest, settings.MaxElevation), maxGroup, u"maxelev",
                 u"Max Altitude", u"The highest elevation reached since reset.", true, true);
    addTripField(new MaxValueProvider(MaxValueProvider::lowest, settings.MinElevation), maxGroup, u"minelev",
                 u"Min Altitude", u"The lowest elevation reached since reset.", true, true);
}

void registerMaxSpeedField(Settings& settings)
{
    using gauges::MaxValueProvider;
    addTripField(new MaxValueProvider(MaxValueProvider::speed, settings.MaxSpeed), maxGroup, u"maxspeed",
                 u"Max Speed", u"Maximum speed since reset.", true, true);
}

void registerVerticalSpeedExtremesFields(Settings& settings)
{
    using gauges::MaxValueProvider;
    addTripField(new MaxValueProvider(MaxValueProvider::ascent, settings.MaxVAccent), maxGroup, u"maxvaccent",
                 u"Max Ascent", u"Maximum ascent rate since reset.", true, true);
    addTripField(new MaxValueProvider(MaxValueProvider::descent, settings.MaxVDecent), maxGroup, u"maxvdecent",
                 u"Max Descent", u"Maximum descent rate since reset.", true, true);
}

void registerOdometerFields(Settings& settings, const gauges::TripComputers& trips)
{
    // The overall odometer gets no trip record, so resetting a trip leaves it alone.
    addTripField(new gauges::OdometerProvider(settings.Odometer), maxGroup, u"odometer", u"Odometer",
                 u"A running tally of overall distance travelled (this value is not resettable).", false, true);
    addTripField(new gauges::TripOdometerProvider(trips.trips[0], settings.TripOdometer), trip1Group,
                 u"tripodometer", u"Trip Odometer", tripOdometerText, true, true);
    addTripField(new gauges::TripOdometerProvider(trips.trips[1], settings.TripOdometer2), trip2Group,
                 u"tripodometer2", u"Trip Odometer 2", tripOdometerText, true, true);
}

void registerTripTimeFields(Settings& settings, const gauges::TripComputers& trips)
{
    using gauges::TripTimeProvider;
    // The two flags choose what is counted: both true for the measured time, the first alone for
    // moving and the second alone for stopped. Each field needs a setting of its own, since
    // attach() reads its seconds back from there.
    addTripField(new TripTimeProvider(trips.trips[0], settings.TripTimeMeasured, true, true), trip1Group,
                 u"triptime_measured", u"Measurement time", measuredTimeText, true, true);
    addTripField(new TripTimeProvider(trips.trips[1], settings.TripTimeMeasured2, true, true), trip2Group,
                 u"triptime_measured2", u"Total Time 2", measuredTimeText, true, true);
    addTripField(new TripTimeProvider(trips.trips[0], settings.TripTimeMoving, true, false), trip1Group,
                 u"triptime_moving", u"Moving Time", movingTimeText, true, true);
    addTripField(new TripTimeProvider(trips.trips[1], settings.TripTimeMoving2, true, false), trip2Group,
                 u"triptime_moving2", u"Moving Time 2", movingTimeText, true, true);
    addTripField(new TripTimeProvider(trips.trips[0], settings.TripTimeStopped, false, true), trip1Group,
                 u"triptime_stopped", u"Stopping Time", stoppedTimeText, true, true);
    addTripField(new TripTimeProvider(trips.trips[1], settings.TripTimeStopped2, false, true), trip2Group,
                 u"triptime_stopped2", u"Stopping Time 2", stoppedTimeText, true, true);
}
