/*
 * Turns receiver fixes into the text and small drawings of data fields, and registers those
 * fields. A provider copies what it needs from a fix in onGpsUpdate and formats it later in
 * valueText, with the units passed in at that moment. When there is nothing to show, valueText
 * returns without touching its output strings. Heading and altitude also override draw to add a
 * compass dial or a climb arrow to the text. The register functions at the end create the
 * providers and pass them on with a group, an id, a title and a description.
 */
#include "screens/gauges/GpsValueFields.h"

#include "gfx/Canvas.h"
#include "gps/GpsFix.h"
#include "gps/SunTimes.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/text/Locale.h"
#include "os/text/TimeZone.h"
#include "os/text/Translator.h"
#include "screens/DataFieldFamilies.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/map/MapGauge.h"

#include <cmath>

namespace gauges {

namespace {

// Used for display only: 100 m becomes 328.084 and is shown as 328.1 ft.
constexpr float feetPerMetreOfAltitude = 3.28084f;

os::String translated(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The validity bit of the member a kind shows.
uint32_t validityBit(GpsValueKind kind)
{
    // Without a default label a compiler can warn when a new kind is added to the enumeration but
    // not here. Latitude and longitude share one bit, as they are valid only together.
    switch (kind) {
    case GpsValueKind::course:
        return GpsFix::CourseValid;
    case GpsValueKind::depth:
        return GpsFix::DepthValid;
    case GpsValueKind::dgpsAge:
        return GpsFix::DgpsAgeValid;
    case GpsValueKind::dgpsStation:
        return GpsFix::DgpsStationValid;
    case GpsValueKind::verticalAccuracy:
        return GpsFix::VerticalAccuracyValid;
    case GpsValueKind::quality:
        return GpsFix::QualityValid;
    case GpsValueKind::geoidHeight:
        return GpsFix::GeoidHeightValid;
    case GpsValueKind::hdop:
        return GpsFix::HdopValid;
    case GpsValueKind::latitude:
    case GpsValueKind::longitude:
        return GpsFix::PositionValid;
    case GpsValueKind::horizontalAccuracy:
        return GpsFix::HorizontalAccuracyValid;
    case GpsValueKind::satellites:
        return GpsFix::SatellitesValid;
    case GpsValueKind::speed:
        return GpsFix::SpeedValid;
    case GpsValueKind::waterTemperature:
        return GpsFix::WaterTemperatureValid;
    case GpsValueKind::magneticVariation:
        return GpsFix::MagneticVariationValid;
    case GpsValueKind::vdop:
        return GpsFix::VdopValid;
    case GpsValueKind::verticalSpeed:
        return GpsFix::VerticalSpeedValid;
    }
    return 0;
}

// Covers the kinds held as float. Satellites, quality and the DGPS station are counts, which
// onGpsUpdate takes from the fix itself, so they end in the default branch here.
float floatMember(GpsValueKind kind, const GpsFix& fix)
{
    switch (kind) {
    case GpsValueKind::course:
        return fix.course;
    case GpsValueKind::depth:
        return fix.depth;
    case GpsValueKind::dgpsAge:
        return fix.dgpsAge;
    case GpsValueKind::verticalAccuracy:
        return fix.verticalAccuracy;
    case GpsValueKind::geoidHeight:
        return fix.geoidHeight;
    case GpsValueKind::hdop:
        return fix.hdop;
    case GpsValueKind::latitude:
        return fix.latitude;
    case GpsValueKind::longitude:
        return fix.longitude;
    case GpsValueKind::horizontalAccuracy:
        return fix.horizontalAccuracy;
    case GpsValueKind::speed:
        return fix.speed;
    case GpsValueKind::waterTemperature:
        return fix.waterTemperature;
    case GpsValueKind::magneticVariation:
        return fix.magneticVariation;
    case GpsValueKind::vdop:
        return fix.vdop;
    case GpsValueKind::verticalSpeed:
        return fix.verticalSpeed;
    default:
        return 0;
    }
}

}  // namespace

// Unit 0 means feet, and every other value is shown in metres. Number and unit are returned apart
// so that the field can draw them separately.
void formatAltitudeParts(float metres, const UnitOptions& units, os::String& value, os::String& unit)
{
    if (units.elevationUnit == 0) {
        value = os::String::format(u"%.1f", double(metres * feetPerMetreOfAltitude));
        unit = translated(u"ft");
    } else {
        value = os::String::format(u"%.1f", double(metres));
        unit = translated(u"m");
    }
}

GpsValueProvider::GpsValueProvider(GpsValueKind kind)
    : m_kind(kind)
{
    // Starting counts for two of the count kinds; the first fix that carries the matching validity
    // bit replaces them.
    if (kind == GpsValueKind::quality)
        m_count = 1;
    else if (kind == GpsValueKind::dgpsStation)
        m_count = 0xFFFF;
}

// A fix without the kind's bit only clears m_valid. The old number stays in its member, but
// valueText no longer shows it, so a lost value disappears at once.
void GpsValueProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    m_valid = fix.has(validityBit(m_kind));
    if (!m_valid)
        return;
    switch (m_kind) {
    case GpsValueKind::satellites:
        m_count = fix.satellitesUsed;
        break;
    case GpsValueKind::quality:
        m_count = fix.quality;
        break;
    case GpsValueKind::dgpsStation:
        m_count = fix.dgpsStationId;
        break;
    default:
        m_value = floatMember(m_kind, fix);
        break;
    }
}

// Works in two stages: the count kinds are formatted from m_count and return, then the rest share
// one check of m_value before their own formatting. A new count kind has to be handled in the
// first switch, or it would be formatted from m_value.
void GpsValueProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    if (!m_valid)
        return;
    switch (m_kind) {
    case GpsValueKind::satellites:
        // The largest 32-bit value is treated as no count and leaves the text as it was.
        if (m_count != 0xFFFFFFFFu)
            value = os::String::format(u"%u", m_count);
        return;
    case GpsValueKind::quality:
        value = gpsFixQualityName(m_count);
        return;
    case GpsValueKind::dgpsStation:
        // Just the low 16 bits are shown, padded to at least four digits: station 7 reads 0007.
        value = os::String::format(u"%04u", m_count & 0xFFFFu);
        return;
    default:
        break;
    }
    // A set validity bit does not rule out NaN or infinity, so such a value is dropped here before
    // it reaches a formatter.
    if (!std::isfinite(m_value))
        return;
    switch (m_kind) {
    case GpsValueKind::speed:
        formatSpeedParts(m_value, units, value, unit);
        return;
    case GpsValueKind::verticalSpeed:
        formatVerticalSpeedParts(m_value, units, value, unit);
        return;
    case GpsValueKind::longitude:
        value = formatLongitude(m_value);
        return;
    case GpsValueKind::latitude:
        value = formatLatitude(m_value);
        return;
    case GpsValueKind::course:
        value = formatAzimuth(m_value);
        return;
    case GpsValueKind::horizontalAccuracy:
    case GpsValueKind::verticalAccuracy:
        formatDistanceParts(m_value, units, value, unit);
        return;
    case GpsValueKind::geoidHeight:
    case GpsValueKind::depth:
        // Geoid height and depth follow the elevation unit, not the distance unit, and so switch
        // between feet and metres together with the altitude.
        formatAltitudeParts(m_value, units, value, unit);
        return;
    case GpsValueKind::magneticVariation:
        // The degree sign is part of the value and the unit stays untouched, unlike the
        // temperature below, whose sign goes into the unit.
        value = os::String::format(u"%.1f\u00B0", double(m_value));
        return;
    case GpsValueKind::dgpsAge:
        value = os::String::format(u"%.1f", double(m_value));
        unit = translated(u"s");
        return;
    case GpsValueKind::waterTemperature:
        // The temperature is always given in degrees Celsius, whatever the unit options say.
        value = os::String::format(u"%.1f", double(m_value));
        unit = translated(u"\u00B0C");
        return;
    default:
        // HDOP and VDOP end here: plain ratios with one decimal and no unit.
        value = os::String::format(u"%.1f", double(m_value));
        return;
    }
}

// Splits the field into text on the left and a square dial at the right end, with the field's
// height as its side. For a field at 0, 0 of 120 by 40 the text gets 80 and the dial's centre is
// at (99, 19).
void HeadingProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                           const UnitOptions& units, int32_t)
{
    const int32_t d = height;
    const bool dial = isValid() && std::isfinite(value()) && d > 0;
    // Without a usable heading the text gets the full width, so no empty circle is left behind.
    if (!dial) {
        drawFieldValue(*this, canvas, compact, x, y, width, height, units);
        return;
    }
    drawFieldValue(*this, canvas, compact, x, y, width - d, height, units);
    // The sum is made in 64 bits, so that a field placed far outside the canvas does not overflow
    // on the way.
    const int32_t cx = int32_t(int64_t(x) + width - d / 2 - 1);
    const int32_t cy = int32_t(int64_t(y) + d / 2 - 1);
    canvas.drawEllipse(cx - d / 2, cy - d / 2, cx + d / 2 + 1, cy + d / 2 + 1, 0xFF808080u);
    // The needle is kept shorter than the circle's radius by overlayLogPixel, and a dial too small
    // for that shows just the circle.
    const int32_t r = d / 2 - overlayLogPixel();
    if (r > 0)
        drawCompassNeedle(canvas, cx, cy, r, r * 5 / 12, -value());
}

void AltitudeProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    // The old reading must be moved to the previous members before the new one overwrites it. It
    // counts as previous only if it had both altitude and time, so after a gap two good fixes in a
    // row are needed before a climb rate exists again.
    m_previousValid = m_valid && m_hasTime;
    m_previousAltitude = m_altitude;
    m_previousTime = m_time;
    m_valid = fix.has(GpsFix::AltitudeValid);
    // Altitude and time are copied even when their bits are missing; m_valid and m_hasTime decide
    // whether they may be used.
    m_altitude = fix.altitude;
    m_hasTime = fix.has(GpsFix::TimeValid);
    m_time = fix.time;
}

void AltitudeProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    if (m_valid && std::isfinite(m_altitude))
        formatAltitudeParts(m_altitude, units, value, unit);
}

// Compares the last two fixes and leaves rate unset when it returns false. Both need an altitude
// and a time, and the times must differ, so the same fix delivered twice gives no rate.
bool AltitudeProvider::climbRate(float& rate) const
{
    if (!m_valid || !m_hasTime || !m_previousValid || os::DateTime::compare(m_time, m_previousTime) == 0)
        return false;
    const uint32_t seconds = uint32_t(os::DateTime::secondsBetween(m_time, m_previousTime));
    // Two times can differ by less than a second and still count as 0 whole seconds, which would
    // divide by zero below.
    if (seconds == 0)
        return false;
    // The result is a scaled figure for drawClimbArrow, not metres per second: a gain of 54 m in 5
    // seconds gives 54 / 3.6 / 5 / 3 = 1.
    rate = (m_altitude - m_previousAltitude) / 3.6f / float(seconds) / 3.0f;
    // An altitude that is NaN or infinite in either fix carries through the calculation and is
    // caught here.
    return std::isfinite(rate);
}

void AltitudeProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                            const UnitOptions& units, int32_t)
{
    // The text is drawn first and keeps the whole field; the arrow is added over it only when a
    // rate could be worked out.
    drawFieldValue(*this, canvas, compact, x, y, width, height, units);
    float rate = 0;
    if (climbRate(rate))
        drawClimbArrow(canvas, x, y, width, height, rate);
}

void ClimbProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    // One of the two bits is enough here. Both members are copied as they stand, and valueText
    // checks that both are finite.
    m_valid = (fix.flags & (GpsFix::SpeedValid | GpsFix::VerticalSpeedValid)) != 0;
    m_speed = fix.speed;
    m_verticalSpeed = fix.verticalSpeed;
}

void ClimbProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    if (!m_valid || !std::isfinite(m_speed) || !std::isfinite(m_verticalSpeed))
        return;
    if (!m_angle) {
        // The factor 3.6 brings the vertical speed from metres per second to the km/h of the
        // ground speed. At 90 km/h and a sink of 1.25 m/s the ratio is 90 / 4.5, shown as 20.0:1;
        // a climb gives a negative ratio. In nearly level flight the ratio would grow without
        // limit, so no text is given.
        if (std::fabs(m_verticalSpeed) > 0.01f)
            value = os::String::format(u"%.1f:1", double(-m_speed / (3.6f * m_verticalSpeed)));
        return;
    }
    // With both speeds close to zero there is no direction to measure, and the text is left as it
    // was. One of them is enough: a purely vertical climb gives 90 degrees.
    if (m_speed > 0.01f || std::fabs(m_verticalSpeed) > 0.01f) {
        const double degrees =
            std::atan2(3.6 * double(m_verticalSpeed), double(m_speed)) * 180.0 / double(3.1415927f);
        value = os::String::format(u"%.1f\u00B0", degrees);
    }
}

void GpsDateTimeProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    m_hasTime = timed.fix.has(GpsFix::TimeValid);
    m_time = timed.fix.time;
}

void GpsDateTimeProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    // Two separate checks: the fix must say that it has a time, and the time itself must be a real
    // date.
    if (!m_hasTime || !m_time.isValid())
        return;
    // The conversion comes before the choice between time and date, because it can change the day:
    // 23:30 GMT is 01:30 on the next day in a zone two hours ahead.
    const os::DateTime shown = (m_mode & localTime) ? m_time.toLocal() : m_time;
    if (m_mode & timeOfDay)
        os::Locale::instance()->formatTime(shown, value, 0);
    else
        os::Locale::instance()->formatDate(shown, value, 0);
}

void SunTimeProvider::onGpsUpdate(const TimedGpsFix& timed)
{
    const GpsFix& fix = timed.fix;
    // Unlike the other providers, this one keeps its last good position when a fix has none, so
    // sunrise and sunset stay visible after reception is lost.
    if (!fix.has(GpsFix::PositionValid) || !std::isfinite(fix.longitude) || !std::isfinite(fix.latitude))
        return;
    m_hasPosition = true;
    m_longitude = fix.longitude;
    m_latitude = fix.latitude;
}

void SunTimeProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    if (!m_hasPosition)
        return;
    // The clock can be replaced through m_clock. Its time must be in GMT, because the event is
    // counted from that day's midnight and converted to local time at the end.
    const os::DateTime now = m_clock ? m_clock() : os::DateTime::now(true);
    if (!now.isValid())
        return;
    const float hour = sunEventTime(now, m_longitude, m_latitude, m_sunrise);
    // Written as a negated comparison so that a NaN also counts as no event, such as on a day when
    // the sun does not rise or set.
    if (!(hour > noSunEvent)) {
        value = translated(m_sunrise ? u"no rise" : u"no set");
        return;
    }
    os::DateTime midnight = now;
    // Clearing the time of day leaves the start of the GMT day, from which the event's hour is
    // counted.
    midnight.second = 0;
    midnight.minute = 0;
    midnight.hour = 0;
    // The fractional hour becomes whole seconds, rounded down: 4.5 gives 16200 seconds, so 04:30
    // GMT, shown as 06:30 in a zone two hours ahead.
    const os::DateTime event = midnight.addSeconds(int64_t(std::floor(double(hour) * 60 * 60))).toLocal();
    os::Locale::instance()->formatTime(event, value, 0);
}

// Takes nothing from a fix: the name comes from the time zone object, so it can be shown without
// reception. The daylight name is chosen anew at each call and so follows the clock change.
void TimeZoneProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    os::TimeZone& zone = os::TimeZone::instance();
    value = zone.isDaylightTimeNow() ? zone.daylightName() : zone.standardName();
}

}  // namespace gauges

namespace {

// Group numbers passed to registerDataField, which decide the group each field below is filed
// under.
constexpr uint32_t navigationGroup = 3;
constexpr uint32_t gpsDataGroup = 4;
constexpr uint32_t altitudeGroup = 5;
constexpr uint32_t precisionGroup = 6;
constexpr uint32_t dgpsGroup = 7;
constexpr uint32_t sonarGroup = 9;

// The provider is passed straight on and no pointer to it is kept here. The texts are passed as
// bare pointers, so string literals, which live as long as the program, are the right thing to
// give it.
void addGpsField(DataFieldProvider* provider, uint32_t group, const os::Char* id, const os::Char* title,
                 const os::Char* description)
{
    registerDataField(provider, group, id, StaticText{title, nullptr}, StaticText{description, nullptr}, false, false);
}

// Each call makes a provider of its own, so fields do not share a stored value even when they come
// from the same fix.
void addValueField(gauges::GpsValueKind kind, uint32_t group, const os::Char* id, const os::Char* title,
                   const os::Char* description)
{
    addGpsField(new gauges::GpsValueProvider(kind), group, id, title, description);
}

}  // namespace

using gauges::GpsValueKind;

void registerAzimuthField()
{
    // Uses HeadingProvider instead of a plain course value because this field also draws the
    // compass dial.
    addGpsField(new gauges::HeadingProvider, gpsDataGroup, u"azimuth", u"Heading",
                u"Moving direction over ground. If an NMEA-compliant magnetic compass is available, the magnetic "
                u"azimuth is shown.");
}

void registerDepthField()
{
    // Shown through formatAltitudeParts, so the depth appears in the unit chosen for elevations.
    addValueField(GpsValueKind::depth, sonarGroup, u"depth", u"Depth",
                  u"Depth from sonar. The data is available only if an NMEA-compliant sonar is installed.");
}

void registerDgpsFields()
{
    addValueField(GpsValueKind::dgpsAge, dgpsGroup, u"dgpsupdateage", u"DGPS Age",
                  u"Time elapsed since last DGPS update.");
    // This one is a count kind: it is formatted as a padded number from m_count, while the age
    // above is a float with seconds as its unit.
    addValueField(GpsValueKind::dgpsStation, dgpsGroup, u"dgpsstationid", u"DGPS Station", u"DGPS station ID number.");
}

void registerElevationFields()
{
    // AltitudeProvider is needed here, since a plain value provider remembers no earlier fix and
    // could not draw the climb arrow.
    addGpsField(new gauges::AltitudeProvider, altitudeGroup, u"elev", u"Altitude",
                u"The elevation above geoid (mean sea level).");
    // Filed with the precision fields, not with the altitude, and shown in distance units.
    addValueField(GpsValueKind::verticalAccuracy, precisionGroup, u"elevprec", u"Vertical EPE",
                  u"Estimated position error (vertical) - for 95% probability. The data is available only from "
                  u"Garmin receivers.");
}

void registerGpsFixField()
{
    addValueField(GpsValueKind::quality, precisionGroup, u"gpsfix", u"GPS Fix Quality",
                  u"Quality of last GPS fix - defined by mode of position determination: 3D (the altitude is "
                  u"determined), 2D (the altitude is estimated), differential etc.");
}

void registerGeoidField()
{
    addValueField(GpsValueKind::geoidHeight, altitudeGroup, u"geoid", u"Height of Geoid",
                  u"Height of geoid (mean sea level) above WGS84 ellipsoid.");
}

void registerInclineFields()
{
    // One class serves both fields: false selects the ratio and true the angle. Each gets its own
    // instance because the choice is fixed at construction.
    addGpsField(new gauges::ClimbProvider(false), altitudeGroup, u"glideratio", u"Glide Ratio",
                u"The ratio of horizontal distance travelled to vertical distance travelled. The data is available "
                u"only for Garmin and SiRF protocols.");
    addGpsField(new gauges::ClimbProvider(true), altitudeGroup, u"incline", u"Climb angle",
                u"Vertical inclination of the trajectory. The data is available only for Garmin and SiRF "
                u"protocols.");
}

void registerHdopField()
{
    addValueField(GpsValueKind::hdop, precisionGroup, u"hdop", u"HDOP",
                  u"Horizontal Dilution of Precision. Values above 10 mean low accuracy of position data. HDOP is "
                  u"available only for NMEA-0183.");
}

void registerLatitudeField()
{
    addValueField(GpsValueKind::latitude, gpsDataGroup, u"y", u"Latitude",
                  u"Latitude of the current position, expressed in WGS84 or whatever other datum the GPS receiver "
                  u"outputs.");
}

void registerLongitudeField()
{
    addValueField(GpsValueKind::longitude, gpsDataGroup, u"x", u"Longitude",
                  u"Longitude of the current position, expressed in WGS84 or whatever other datum the GPS receiver "
                  u"outputs.");
}

void registerPositionPrecisionField()
{
    addValueField(GpsValueKind::horizontalAccuracy, precisionGroup, u"xyprec", u"EPE",
                  u"Estimated position error (horizontal) - for 95% probability. The data is available only from "
                  u"Garmin receivers.");
}

void registerSatellitesField()
{
    addValueField(GpsValueKind::satellites, precisionGroup, u"satellites", u"Used Satellites",
                  u"Number of satellites being tracked. The data is available only for NMEA-0183.");
}

void registerSpeedField()
{
    addValueField(GpsValueKind::speed, gpsDataGroup, u"speed", u"Speed", u"The horizontal speed over ground.");
}

void registerTemperatureField()
{
    addValueField(GpsValueKind::waterTemperature, sonarGroup, u"temperature", u"Temperature",
                  u"Temperature of water. The data is available only if an NMEA-compliant thermometer is "
                  u"installed.");
}

void registerClockFields()
{
    using gauges::GpsDateTimeProvider;
    // The two mode bits give the four fields: timeOfDay selects the time instead of the date, and
    // localTime converts from GMT first. A mode of 0 is therefore the GMT date.
    addGpsField(new GpsDateTimeProvider(GpsDateTimeProvider::timeOfDay | GpsDateTimeProvider::localTime),
                gpsDataGroup, u"time", u"Time of Day", u"Local time of the day reported by GPS receiver.");
    addGpsField(new GpsDateTimeProvider(GpsDateTimeProvider::localTime), gpsDataGroup, u"date", u"Date",
                u"Local date reported by GPS receiver.");
    addGpsField(new GpsDateTimeProvider(GpsDateTimeProvider::timeOfDay), gpsDataGroup, u"time_utc", u"Time GMT",
                u"GMT time reported by GPS receiver.");
    addGpsField(new GpsDateTimeProvider(0), gpsDataGroup, u"date_utc", u"Date GMT",
                u"GMT date reported by GPS receiver.");
}

void registerTimeZoneField()
{
    // Placed in the navigation group with the sun times, not with the receiver's clock fields.
    addGpsField(new gauges::TimeZoneProvider, navigationGroup, u"timezone", u"Time zone",
                u"Time zone for the current location.");
}

void registerMagneticVariationField()
{
    addValueField(GpsValueKind::magneticVariation, precisionGroup, u"magvar", u"Magnetic Variation",
                  u"Magnetic variation is the difference between true and magnetic north. The data is available "
                  u"only for NMEA-0183.");
}

void registerVdopField()
{
    addValueField(GpsValueKind::vdop, precisionGroup, u"vdop", u"VDOP",
                  u"Vertical Dilution of Precision. Values above 10 mean low accuracy of altitude data. VDOP is "
                  u"available only for NMEA-0183.");
}

void registerVerticalSpeedField()
{
    addValueField(GpsValueKind::verticalSpeed, altitudeGroup, u"vspeed", u"Vertical Speed",
                  u"Rate of altitude gain/loss over time. The data is available only for Garmin and SiRF "
                  u"protocols.");
}

void registerSunFields()
{
    // The flag selects the event that is calculated and also the text used when there is none: "no
    // rise" for true, "no set" for false.
    addGpsField(new gauges::SunTimeProvider(true), navigationGroup, u"sunrise", u"Sunrise",
                u"The local time of sunrise for the current position.");
    addGpsField(new gauges::SunTimeProvider(false), navigationGroup, u"sunset", u"Sunset",
                u"The local time of sunset for the current position.");
}
