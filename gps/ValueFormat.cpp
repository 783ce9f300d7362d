#include "gps/ValueFormat.h"

#include "gps/CompassNames.h"
#include "gps/UnitOptions.h"
#include "os/core/FastMath.h"
#include "os/text/DateTime.h"
#include "os/text/Translator.h"
#include "render/view/MapUnits.h"
#include "ui/settings/Settings.h"

#include <atomic>
#include <cmath>

using os::Char;
using os::String;

namespace {

constexpr float metresPerNauticalMile = 1852.0f;
constexpr float metresPerStatuteMile = 1609.3f;
constexpr float feetPerMetre = 3.28084f;
constexpr float kmhPerKnot = 1.852f;
constexpr float kmhPerMph = 1.6093f;
constexpr float squareMetresPerAcre = 4047.0f;
constexpr float squareMetresPerHectare = 10000.0f;

// The three choices refreshFormatOptions caches for the whole process.
std::atomic<int32_t> g_areaUnit{0};
std::atomic<int32_t> g_azimuthFormat{0};
std::atomic<int32_t> g_positionFormat{2};

String tr(const Char* text)
{
    return os::Translator::instance().translate(text);
}

int32_t roundToNearest(float value)
{
    return os::floorToInt(value + 0.5f);
}

String joined(const String& number, const String& unit)
{
    return String::format(u"%ls %ls", number, unit);
}

using NumberFormatter = String (*)(float, const UnitOptions&);

String formatDecimalWith(float value, const UnitOptions&)
{
    return formatDecimal(value);
}

void distanceParts(float metres, const UnitOptions& options, NumberFormatter numberOf,
                   String& number, String& unit)
{
    if (!(metres > 0.0f))
        metres = 0.0f;
    const bool large = options.allowLargeUnits();
    switch (options.distanceUnit) {
    case 0:
        if (large && metres >= 1000.0f) {
            number = numberOf(metres / 1000.0f, options);
            unit = tr(u"km");
        } else {
            number = String::format(u"%d", roundToNearest(metres));
            unit = tr(u"m");
        }
        return;
    case 1:
    case 2: {
        const bool nautical = options.distanceUnit == 1;
        const float miles = metres / (nautical ? metresPerNauticalMile : metresPerStatuteMile);
        if (large && miles >= 1.0f) {
            number = numberOf(miles, options);
            unit = tr(nautical ? u"nm" : u"mi");
        } else {
            number = String::format(u"%d", roundToNearest(metres * feetPerMetre));
            unit = tr(u"ft");
        }
        return;
    }
    default:
        return;
    }
}

String durationText(int32_t count, const Char* one, const Char* many, bool capitalised,
                    const Char* capitalOne)
{
    const String pattern =
        os::Translator::instance().translatePlural(capitalised ? capitalOne : one, many, count);
    return String::format(pattern.c_str(), count);
}

}

void refreshFormatOptions()
{
    Settings& settings = Settings::instance();
    g_areaUnit = settings.OptionAreaUnit.get();
    g_azimuthFormat = settings.OptionAzimuthFormat.get();
    g_positionFormat = settings.OptionPositionFormat.get();
}

String formatCoordinate(float degrees, Char positive, Char negative, int32_t positionFormat)
{
    if (positionFormat == 0)
        return String::format(u"%.5f", double(degrees));
    Char letter = positive;
    if (degrees < 0.0f) {
        letter = negative;
        degrees = -degrees;
    }
    switch (positionFormat) {
    case 1:
        return String::format(u"%c%.5f\u00B0", letter, double(degrees));
    case 2: {
        const int32_t d = os::floorToInt(degrees);
        const float minutes = (degrees - float(d)) * 60.0f;
        return String::format(u"%c%d\u00B0%06.3f'", letter, d, double(minutes));
    }
    case 3: {
        const int32_t d = os::floorToInt(degrees);
        const float minutes = (degrees - float(d)) * 60.0f;
        const int32_t mm = os::floorToInt(minutes);
        const float seconds = (minutes - float(mm)) * 60.0f;
        return String::format(u"%c%d\u00B0%02d'%04.1f\"", letter, d, mm, double(seconds));
    }
    default:
        return String();
    }
}

String formatLatitude(float degrees)
{
    return formatCoordinate(degrees, u'N', u'S', g_positionFormat);
}

String formatLongitude(float degrees)
{
    return formatCoordinate(degrees, u'E', u'W', g_positionFormat);
}

String formatLatLon(float longitude, float latitude, int32_t positionFormat)
{
    const String lat = formatCoordinate(latitude, u'N', u'S', positionFormat);
    const String lon = formatCoordinate(longitude, u'E', u'W', positionFormat);
    return joined(lat, lon);
}

String formatCoordinates(const gfx::Point& point, int32_t positionFormat)
{
    return formatLatLon(float(mapUnitsToDegrees(point.x)), float(mapUnitsToDegrees(point.y)), positionFormat);
}

String formatPointLatitude(const gfx::Point& point)
{
    return formatLatitude(float(mapUnitsToDegrees(point.y)));
}

String formatPointLongitude(const gfx::Point& point)
{
    return formatLongitude(float(mapUnitsToDegrees(point.x)));
}

String formatGroupedInteger(int32_t value, const UnitOptions& options)
{
    if (value < 1000 || !options.allowLargeUnits())
        return String::format(u"%d", value);
    if (value >= 1000000) {
        const int32_t k = int32_t((int64_t(value) + 500) / 1000);
        return String::format(u"%d %03d 000", k / 1000, k % 1000);
    }
    return String::format(u"%d %03d", value / 1000, value % 1000);
}

String formatDecimal(float value)
{
    if (value == 0.0f)
        return String(u"0");
    if (value < 1.0f)
        return String::format(value >= 0.1f ? u"%.3f" : u"%.4f", double(value));
    if (value < 100.0f)
        return String::format(u"%.2f", double(value));
    if (value < 1000.0f)
        return String::format(u"%.1f", double(value));
    const UnitOptions application(true);
    return formatGroupedInteger(roundToNearest(value), application);
}

String formatDecimalCoarse(float value, const UnitOptions& options)
{
    if (!options.allowLargeUnits())
        return String::format(u"%.3f", double(value));
    if (value == 0.0f)
        return String(u"0");
    if (value < 1.0f)
        return String::format(value >= 0.1f ? u"%.2f" : u"%.3f", double(value));
    if (value < 10.0f)
        return String::format(u"%.1f", double(value));
    if (value < 100.0f)
        return String::format(u"%.0f", double(value));
    return formatGroupedInteger(roundToNearest(value), options);
}

void formatDistanceParts(float metres, const UnitOptions& options, String& number, String& unit)
{
    distanceParts(metres, options, formatDecimalWith, number, unit);
}

String formatDistance(float metres, const UnitOptions& options)
{
    String number;
    String unit;
    formatDistanceParts(metres, options, number, unit);
    return joined(number, unit);
}

void formatDistanceCoarseParts(float metres, const UnitOptions& options, String& number,
                               String& unit)
{
    distanceParts(metres, options, formatDecimalCoarse, number, unit);
}

void formatAreaParts(float squareMetres, String& number, String& unit)
{
    const UnitOptions application(true);
    switch (g_areaUnit) {
    case 0:
        if (squareMetres < 100000.0f) {
            number = formatGroupedInteger(roundToNearest(squareMetres), application);
            unit = tr(u"sq m");
        } else {
            number = formatDecimal(squareMetres / 1e6f);
            unit = tr(u"sq km");
        }
        return;
    case 1: {
        const float squareMiles = squareMetres / (metresPerStatuteMile * metresPerStatuteMile);
        if (squareMiles < 0.01f) {
            const float feet = squareMetres * feetPerMetre * feetPerMetre;
            number = formatGroupedInteger(os::floorToInt(feet), application);
            unit = tr(u"sq ft");
        } else {
            number = formatDecimal(squareMiles);
            unit = tr(u"sq mi");
        }
        return;
    }
    case 2:
        number = formatDecimal(squareMetres / squareMetresPerAcre);
        unit = tr(u"ac");
        return;
    case 3:
        number = formatDecimal(squareMetres / squareMetresPerHectare);
        unit = tr(u"ha");
        return;
    default:
        return;
    }
}

namespace {

// The speed in the distance unit's own unit; false for an unknown unit.
bool speedInUnit(float kmh, const UnitOptions& options, float& value, const Char*& unit)
{
    switch (options.distanceUnit) {
    case 0:
        value = kmh;
        unit = u"km/h";
        return true;
    case 1:
        value = kmh / kmhPerKnot;
        unit = u"kt";
        return true;
    case 2:
        value = kmh / kmhPerMph;
        unit = u"mph";
        return true;
    default:
        return false;
    }
}

}

void formatSpeedParts(float kmh, const UnitOptions& options, String& number, String& unit)
{
    float value = 0.0f;
    const Char* name = nullptr;
    if (!speedInUnit(kmh, options, value, name))
        return;
    number = String::format(u"%.1f", double(value));
    unit = tr(name);
}

void formatSpeedRoundedParts(float kmh, const UnitOptions& options, bool noUnit, String& number,
                             String& unit)
{
    float value = 0.0f;
    const Char* name = nullptr;
    if (!speedInUnit(kmh, options, value, name))
        return;
    number = String::format(u"%d", roundToNearest(value));
    if (!noUnit)
        unit = tr(name);
}

void formatVerticalSpeedParts(float metresPerSecond, const UnitOptions& options, String& number,
                              String& unit)
{
    if (options.distanceUnit == 0) {
        number = String::format(u"%.1f", double(metresPerSecond));
        unit = tr(u"m/s");
    } else if (options.distanceUnit == 1 || options.distanceUnit == 2) {
        number = String::format(u"%.1f", double(metresPerSecond * feetPerMetre));
        unit = tr(u"ft/s");
    }
}

String formatHms(uint32_t seconds)
{
    return String::format(u"%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

String formatHoursMinutes(uint32_t seconds)
{
    if (seconds >= 345601)
        return String::format(u"%.1f", double(seconds / 8640) / 10.0);
    uint32_t count = seconds;
    if (count % 60 >= 30)
        count += 30;
    const uint32_t minutes = count / 60;
    return String::format(u"%u:%02u", minutes / 60, minutes % 60);
}

String formatDuration(uint32_t seconds, bool capitalised)
{
    const uint32_t minutes = seconds / 60;
    const uint32_t hours = minutes / 60;
    const uint32_t days = hours / 24;
    const uint32_t weeks = days / 7;
    if (minutes == 0)
        return tr(capitalised ? u"Less than one minute" : u"less than one minute");
    if (hours == 0)
        return durationText(int32_t(minutes), u"one minute", u"%d minutes", capitalised,
                            u"One minute");
    if (hours < 12)
        return durationText(int32_t(hours), u"one hour", u"%d hours", capitalised, u"One hour");
    if (days == 0)
        return tr(capitalised ? u"Half day" : u"half day");
    if (weeks == 0)
        return durationText(int32_t(days), u"one day", u"%d days", capitalised, u"One day");
    return durationText(int32_t(weeks), u"one week", u"%d weeks", capitalised, u"One week");
}

String formatAzimuth(float degrees)
{
    switch (g_azimuthFormat) {
    case 0:
        return String::format(u"%.1f\u00B0", double(degrees));
    case 1: {
        if (!std::isfinite(degrees))
            return String();
        String out;
        return StaticText::translate(cardinalDirectionShortNames[compassPointIndex(degrees)], out);
    }
    default:
        return String();
    }
}

int32_t normalizeDegrees(int32_t degrees)
{
    const int32_t rest = degrees % 360;
    return rest < 0 ? rest + 360 : rest;
}

uint32_t cardinalDirectionIndex(float azimuth)
{
    if (!std::isfinite(azimuth) || std::fabs(azimuth) >= 2.0e9f)
        return 0;
    const int32_t angle = normalizeDegrees(int32_t(azimuth));
    return uint32_t(os::floorToInt(float(angle) / 45.0f + 0.5f)) % compassPointCount;
}

String cardinalDirectionName(uint32_t index)
{
    String out;
    return StaticText::translate(cardinalDirectionNames[index % compassPointCount], out);
}

void formatSymbolUnitValue(float value, String& number, String& unit)
{
    number = String::format(u"%.1f", double(value));
    unit = String(u"\u0B0C");
}

void formatByteSizeParts(uint64_t bytes, bool compact, const UnitOptions& options, String& number,
                         String& unit)
{
    if (bytes < 1024 || !options.allowLargeUnits()) {
        number = String::format(u"%llu", static_cast<unsigned long long>(bytes));
        unit = tr(u"B");
        return;
    }
    static const Char* const units[] = {u"KB", u"MB", u"GB", u"TB"};
    double value = double(bytes);
    uint32_t divisions = 0;
    while (divisions < 4 && (divisions == 0 || value >= 1024.0)) {
        value /= 1024.0;
        ++divisions;
    }
    if (!compact)
        number = String::format(u"%.4g", value);
    else
        number = String::format(value < 10.0 ? u"%2.1f" : u"%.0f", value);
    unit = tr(units[divisions - 1]);
}

String formatByteSize(uint64_t bytes, bool compact)
{
    const UnitOptions application(true);
    String number;
    String unit;
    formatByteSizeParts(bytes, compact, application, number, unit);
    return joined(number, unit);
}

String formatDataRate(uint64_t bytesPerSecond)
{
    if (bytesPerSecond < 1024)
        return String::format(u"%d %ls", int32_t(bytesPerSecond), tr(u"B/s"));
    static const Char* const units[] = {u"KB/s", u"MB/s", u"GB/s"};
    double value = double(bytesPerSecond) / 1024.0;
    uint32_t step = 0;
    while (step < 2 && value >= 1024.0) {
        value /= 1024.0;
        ++step;
    }
    const String unit = tr(units[step]);
    return String::format(value < 10.0 ? u"%.1f %ls" : u"%.0f %ls", value, unit);
}

String formatPrice(float amount, const String& currency)
{
    if (currency == u"XXX")
        return String();
    if (currency == u"RUB")
        return String::format(u"%.2f %ls", double(amount), tr(u"Rub."));
    if (currency == u"USD")
        return String::format(u"$%.2f", double(amount));
    if (currency == u"EUR")
        return String::format(u"\u20AC%.2f", double(amount));
    return String::format(u"%.2f %ls", double(amount), currency);
}

String formatDateTime(const os::DateTime& time, bool shortForm)
{
    return time.format(shortForm ? u"%d %b - %H:%M" : u"%d %B %Y - %H:%M:%S");
}
