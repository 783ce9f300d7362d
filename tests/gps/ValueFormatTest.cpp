/*
 * Checks the exact texts that the formatting functions give. Distances and speeds take their unit
 * from a UnitOptions value built in the test, while area, azimuth and position formats come from
 * Settings and take effect through refreshFormatOptions. The fixture therefore creates Settings
 * before a test and destroys it afterwards. Most tests compare fixed rows; one compares random
 * values with snprintf, and the last compares local times with Python's zoneinfo while TZ is
 * switched.
 */
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "render/view/MapUnits.h"
#include "os/TempDeviceRoot.h"
#include "os/text/DateTime.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

UnitOptions unitsOf(int32_t distanceUnit, bool allowLarge = true)
{
    UnitOptions options(allowLarge);
    options.distanceUnit = distanceUnit;
    return options;
}

std::string partsText(const std::function<void(os::String&, os::String&)>& parts)
{
    // Both texts start as a question mark, so an output that a formatter leaves alone is visible:
    // an unknown unit gives "?|?", and a call that writes just the number gives "50|?".
    os::String number(u"?");
    os::String unit(u"?");
    parts(number, unit);
    return utf8(number) + "|" + utf8(unit);
}

class ValueFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::initialize();
        choose(0, 0, 2);
    }
    void TearDown() override
    {
        // choose works on Settings::instance(), so it has to come before destroy.
        choose(0, 0, 2);
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    static void choose(int32_t area, int32_t azimuth, int32_t position)
    {
        Settings::instance().OptionAreaUnit.set(area);
        Settings::instance().OptionAzimuthFormat.set(azimuth);
        Settings::instance().OptionPositionFormat.set(position);
        // Formatters such as formatAreaParts and formatAzimuth take no options argument; a new
        // choice reaches them through this refresh.
        refreshFormatOptions();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the
    // Settings used in between.
    TempDeviceRoot root;
};

// True when the value lies exactly halfway between two texts of that many decimals: the
// program's engine rounds such ties away from zero where the C library rounds to even.
bool exactTie(double value, int decimals)
{
    // For 0.125 and 2 decimals the product is 12.5, a tie. The values passed here carry at most 24
    // significant bits, so the product with up to 10^4 is exact in a double and near misses are
    // not taken for ties.
    const double scaled = double(value) * std::pow(10.0, decimals);
    return scaled - std::floor(scaled) == 0.5;
}

}

TEST_F(ValueFormatTest, NewOptionsHoldTheDefaultsUntilRefreshedFromTheSettings)
{
    UnitOptions options;
    EXPECT_EQ(options.elevationUnit, 1);
    EXPECT_EQ(options.distanceUnit, 0);
    EXPECT_TRUE(options.allowLargeUnits());
    EXPECT_FALSE(UnitOptions(false).allowLargeUnits());
    Settings::instance().OptionDistanceUnit.set(2);
    Settings::instance().OptionElevationUnit.set(0);
    EXPECT_EQ(options.distanceUnit, 0);
    options.refresh();
    EXPECT_EQ(options.distanceUnit, 2);
    EXPECT_EQ(options.elevationUnit, 0);
    // TearDown puts back just the area, azimuth and position settings, so these two are restored
    // here.
    Settings::instance().OptionDistanceUnit.set(0);
    Settings::instance().OptionElevationUnit.set(1);
}

// Each row's text was worked out by hand from the unit rules.
TEST_F(ValueFormatTest, DistancesInEachUnitSystem)
{
    // large lets a distance move up to kilometres or miles; without it 100000 m stays in feet as
    // 328084. coarse selects the formatter with fewer decimals: 123456 m gives 123, not 123.5.
    struct Row {
        float metres;
        int32_t unit;
        bool large;
        bool coarse;
        const char* expected;
    };
    // The unit is chosen before rounding: 999.5 m is below 1000, stays in metres and then prints
    // as 1000. In the same way 1851 m is just short of a nautical mile and becomes 6073 ft. A
    // negative distance prints as 0.
    const Row rows[] = {
        {999.0f, 0, true, false, "999|m"},
        {1000.0f, 0, true, false, "1.00|km"},
        {123456.0f, 0, true, false, "123.5|km"},
        {1234567.0f, 0, true, false, "1 235|km"},
        {999.5f, 0, true, false, "1000|m"},
        {-5.0f, 0, true, false, "0|m"},
        {1234.0f, 0, false, false, "1234|m"},
        {1000.0f, 2, true, false, "3281|ft"},
        {1609.3f, 2, true, false, "1.00|mi"},
        {1852.0f, 1, true, false, "1.00|nm"},
        {1851.0f, 1, true, false, "6073|ft"},
        {100000.0f, 2, false, false, "328084|ft"},
        {1000.0f, 0, true, true, "1.0|km"},
        {15000.0f, 0, true, true, "15|km"},
        {123456.0f, 0, true, true, "123|km"},
        {2500000.0f, 0, true, true, "2 500|km"},
        {1234.0f, 0, false, true, "1234|m"},
        {3218.6f, 2, true, true, "2.0|mi"},
    };
    for (const Row& row : rows) {
        const UnitOptions options = unitsOf(row.unit, row.large);
        const std::string got = partsText([&](os::String& n, os::String& u) {
            if (row.coarse)
                formatDistanceCoarseParts(row.metres, options, n, u);
            else
                formatDistanceParts(row.metres, options, n, u);
        });
        EXPECT_EQ(got, row.expected) << row.metres << " unit " << row.unit;
    }
    EXPECT_EQ(partsText([](os::String& n, os::String& u) {
                  formatDistanceParts(10.0f, unitsOf(7), n, u);
              }),
              "?|?");
    EXPECT_EQ(utf8(formatDistance(1000.0f, unitsOf(0))), "1.00 km");
}

TEST_F(ValueFormatTest, GroupedIntegersAndAdaptiveDecimals)
{
    const UnitOptions large = unitsOf(0);
    const UnitOptions plain = unitsOf(0, false);
    // From a million up the number is rounded to thousands: 1234567 prints as 1 235 000, and
    // 1999600 carries into the next million. Lower groups are padded with zeros (1 005), -5000 is
    // not grouped, and the leading group is left whole (2147).
    EXPECT_EQ(utf8(formatGroupedInteger(1500000, large)), "1 500 000");
    EXPECT_EQ(utf8(formatGroupedInteger(1234567, large)), "1 235 000");
    EXPECT_EQ(utf8(formatGroupedInteger(1999600, large)), "2 000 000");
    EXPECT_EQ(utf8(formatGroupedInteger(1005, large)), "1 005");
    EXPECT_EQ(utf8(formatGroupedInteger(999, large)), "999");
    EXPECT_EQ(utf8(formatGroupedInteger(-5000, large)), "-5000");
    EXPECT_EQ(utf8(formatGroupedInteger(1234567, plain)), "1234567");
    EXPECT_EQ(utf8(formatGroupedInteger(2147483647, large)), "2147 484 000");

    // The decimals follow the size: four below 0.1, three below 1, two below 100, one below 1000,
    // then a grouped integer. Zero is a case of its own, and -3 counts as below 0.1, so it gets
    // four.
    const std::pair<float, const char*> decimals[] = {
        {0.0f, "0"}, {0.5f, "0.500"}, {0.05f, "0.0500"}, {12.345f, "12.35"},
        {123.46f, "123.5"}, {4567.5f, "4 568"}, {-3.0f, "-3.0000"},
    };
    for (const auto& [value, expected] : decimals)
        EXPECT_EQ(utf8(formatDecimal(value)), expected) << value;
    EXPECT_EQ(utf8(formatDecimalCoarse(0.05f, large)), "0.050");
    EXPECT_EQ(utf8(formatDecimalCoarse(0.5f, large)), "0.50");
    EXPECT_EQ(utf8(formatDecimalCoarse(5.55f, plain)), "5.550");
}

// The number texts must be what the C library prints with the same pattern.
TEST_F(ValueFormatTest, NumbersOfRandomValuesEqualTheCLibrary)
{
    // The fixed seed repeats the same values on each run. Drawing the exponent spreads them evenly
    // over the magnitudes from 0.001 to about 3.2 million, so the small ranges are reached too.
    std::mt19937 random(67);
    std::uniform_real_distribution<float> exponent(-3.0f, 6.5f);
    char buffer[64];
    const UnitOptions options = unitsOf(0);
    for (int i = 0; i < 10000; ++i) {
        const float value = std::pow(10.0f, exponent(random));
        // From 1000 up formatDecimal groups digits with spaces, which these patterns cannot
        // produce, so such values are not compared.
        const char* pattern = value >= 1000.0f  ? nullptr
                              : value >= 100.0f ? "%.1f"
                              : value >= 1.0f   ? "%.2f"
                              : value >= 0.1f   ? "%.3f"
                                                : "%.4f";
        const int decimals = value >= 100.0f ? 1 : value >= 1.0f ? 2 : value >= 0.1f ? 3 : 4;
        if (pattern && !exactTie(value, decimals)) {
            std::snprintf(buffer, sizeof buffer, pattern, double(value));
            ASSERT_EQ(utf8(formatDecimal(value)), buffer) << value;
        }
        os::String number;
        os::String unit;
        // Unit 0 is km/h, the unit of the input, so no conversion comes between the value and
        // snprintf.
        formatSpeedParts(value, options, number, unit);
        std::snprintf(buffer, sizeof buffer, "%.1f", double(value));
        if (!exactTie(value, 1)) {
            ASSERT_EQ(utf8(number), buffer) << value;
        }
        const uint64_t bytes = uint64_t(value * 1000.0f);
        formatByteSizeParts(bytes, false, options, number, unit);
        double divided = double(bytes);
        if (bytes >= 1024) {
            int steps = 0;
            // At least one division is due, since the count is 1024 or more. 1500000 goes to
            // 1464.8 and then 1.4305, which %.4g prints as 1.431.
            do {
                divided /= 1024.0;
                ++steps;
            } while (steps < 4 && divided >= 1024.0);
            std::snprintf(buffer, sizeof buffer, "%.4g", divided);
            // %.4g keeps four significant digits, so the decimals to test depend on the size:
            // 12.34 has floor(log10) 1 and thus 2 decimals, 1023 has 3 and thus none.
            if (exactTie(divided, 3 - int(std::floor(std::log10(divided)))))
                continue;
        } else {
            std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(bytes));
        }
        ASSERT_EQ(utf8(number), buffer) << bytes;
    }
}

TEST_F(ValueFormatTest, SpeedsVerticalSpeedsAndTheStatuteConstants)
{
    const auto speed = [](float kmh, int32_t unit) {
        return partsText([&](os::String& n, os::String& u) { formatSpeedParts(kmh, unitsOf(unit), n, u); });
    };
    EXPECT_EQ(speed(50.0f, 0), "50.0|km/h");
    EXPECT_EQ(speed(18.52f, 1), "10.0|kt");
    EXPECT_EQ(speed(160.93f, 2), "100.0|mph");
    EXPECT_EQ(speed(1.0f, 5), "?|?");
    EXPECT_EQ(partsText([](os::String& n, os::String& u) {
                  formatSpeedRoundedParts(80.47f, unitsOf(2), false, n, u);
              }),
              "50|mph");
    EXPECT_EQ(partsText([](os::String& n, os::String& u) {
                  formatSpeedRoundedParts(49.5f, unitsOf(0), true, n, u);
              }),
              "50|?");
    EXPECT_EQ(partsText([](os::String& n, os::String& u) {
                  formatVerticalSpeedParts(-1.26f, unitsOf(0), n, u);
              }),
              "-1.3|m/s");
    EXPECT_EQ(partsText([](os::String& n, os::String& u) {
                  formatVerticalSpeedParts(1.0f, unitsOf(1), n, u);
              }),
              "3.3|ft/s");
}

TEST_F(ValueFormatTest, AreasByTheCachedAreaUnit)
{
    struct Row {
        int32_t areaUnit;
        float squareMetres;
        const char* expected;
    };
    // Units 0 and 1 switch by size: 99999 is still in square metres, 2500000 becomes 2.50 sq km. 5
    // sq m is 53.8 sq ft but prints 53, so the small unit is cut, not rounded.
    const Row rows[] = {
        {0, 0.0f, "0|sq m"},          {0, 99999.0f, "99 999|sq m"},
        {0, 2500000.0f, "2.50|sq km"}, {1, 5.0f, "53|sq ft"},
        {1, 2589988.0f, "1.00|sq mi"}, {2, 4047.0f, "1.00|ac"},
        {3, 25000.0f, "2.50|ha"},      {9, 1.0f, "?|?"},
    };
    for (const Row& row : rows) {
        choose(row.areaUnit, 0, 2);
        EXPECT_EQ(partsText([&](os::String& n, os::String& u) { formatAreaParts(row.squareMetres, n, u); }),
                  row.expected)
            << row.areaUnit << " " << row.squareMetres;
    }
}

TEST_F(ValueFormatTest, ClockTimesAndWordedDurations)
{
    EXPECT_EQ(utf8(formatHms(0)), "0:00:00");
    EXPECT_EQ(utf8(formatHms(400000)), "111:06:40");
    // Seconds are rounded to the nearest minute, hence the step between 89 and 90. Past 345600 s,
    // four days, the text changes to days with one decimal, which is cut: 4294967295 s is 49710.27
    // days and prints 49710.2.
    EXPECT_EQ(utf8(formatHoursMinutes(89)), "0:01");
    EXPECT_EQ(utf8(formatHoursMinutes(90)), "0:02");
    EXPECT_EQ(utf8(formatHoursMinutes(3599 + 1)), "1:00");
    EXPECT_EQ(utf8(formatHoursMinutes(345600)), "96:00");
    EXPECT_EQ(utf8(formatHoursMinutes(345601)), "4.0");
    EXPECT_EQ(utf8(formatHoursMinutes(4294967295u)), "49710.2");

    // Durations are cut to whole units: 3599 s is 59 minutes, and one second short of a week is 6
    // days. Half day starts at 43200 s, right after 11 hours. The capital flag changes nothing on
    // texts that start with a digit.
    const std::tuple<uint32_t, const char*, const char*> rows[] = {
        {59, "less than one minute", "Less than one minute"},
        {60, "one minute", "One minute"},
        {3599, "59 minutes", "59 minutes"},
        {3600, "one hour", "One hour"},
        {43199, "11 hours", "11 hours"},
        {43200, "half day", "Half day"},
        {86400, "one day", "One day"},
        {6 * 86400 + 86399, "6 days", "6 days"},
        {604800, "one week", "One week"},
        {4294967295u, "7101 weeks", "7101 weeks"},
    };
    for (const auto& [seconds, plain, capital] : rows) {
        EXPECT_EQ(utf8(formatDuration(seconds, false)), plain) << seconds;
        EXPECT_EQ(utf8(formatDuration(seconds, true)), capital) << seconds;
    }
}

TEST_F(ValueFormatTest, DirectionsAndCompassPoints)
{
    EXPECT_EQ(utf8(formatAzimuth(12.34f)), "12.3\u00B0");
    // Azimuth format 1 gives compass letters. A point covers 45 degrees centred on it, so north
    // starts at 337.5, and -90 wraps to 270, west. NaN and an unknown format give an empty text.
    choose(0, 1, 2);
    EXPECT_EQ(utf8(formatAzimuth(337.5f)), "N");
    EXPECT_EQ(utf8(formatAzimuth(-90.0f)), "W");
    EXPECT_EQ(utf8(formatAzimuth(NAN)), "");
    choose(0, 5, 2);
    EXPECT_EQ(utf8(formatAzimuth(10.0f)), "");

    // On the border value 337.5 the two functions differ: formatAzimuth above says N, while this
    // index is 7, Northwest. NaN and 1e30 give index 0, and the name function wraps its argument,
    // so 10 becomes 2, East.
    EXPECT_EQ(cardinalDirectionIndex(337.5f), 7u);
    EXPECT_EQ(cardinalDirectionIndex(-45.0f), 7u);
    EXPECT_EQ(cardinalDirectionIndex(90.9f), 2u);
    EXPECT_EQ(cardinalDirectionIndex(NAN), 0u);
    EXPECT_EQ(cardinalDirectionIndex(1e30f), 0u);
    EXPECT_EQ(utf8(cardinalDirectionName(7)), "Northwest");
    EXPECT_EQ(utf8(cardinalDirectionName(10)), "East");

    // Results lie in 0 to 359. INT32_MIN leaves a remainder of -128, and adding 360 gives 232;
    // -360 leaves 0 and must not become 360.
    const std::pair<int32_t, int32_t> angles[] = {
        {337, 337}, {360, 0}, {0, 0}, {-1, 359}, {-360, 0}, {721, 1},
        {INT32_MIN, 232}, {INT32_MAX, 127},
    };
    for (const auto& [angle, expected] : angles)
        EXPECT_EQ(normalizeDegrees(angle), expected) << angle;
}

TEST_F(ValueFormatTest, CoordinatesInEveryPositionFormat)
{
    // The last argument selects the style, and an unknown one gives an empty text. In style 3,
    // 13.5125 has 0.5125 * 60 = 30.75 minutes, hence 30 minutes and 45.0 seconds.
    EXPECT_EQ(utf8(formatCoordinate(-12.5f, u'N', u'S', 0)), "-12.50000");
    EXPECT_EQ(utf8(formatCoordinate(-12.5f, u'N', u'S', 1)), "S12.50000\u00B0");
    EXPECT_EQ(utf8(formatCoordinate(52.25f, u'N', u'S', 2)), "N52\u00B015.000'");
    EXPECT_EQ(utf8(formatCoordinate(13.5125f, u'E', u'W', 3)), "E13\u00B030'45.0\"");
    EXPECT_EQ(utf8(formatCoordinate(1.0f, u'E', u'W', 4)), "");
    // The longitude is passed first but printed last. -0.5 keeps its W although its whole degrees
    // are 0, so the letter comes from the sign of the full value.
    EXPECT_EQ(utf8(formatLatLon(-0.5f, 90.0f, 2)), "N90\u00B000.000' W0\u00B030.000'");
    // A map point prints as its degrees: 2^31 units to the full circle.
    EXPECT_EQ(utf8(formatCoordinates({-(1 << 29), 1 << 28}, 0)), "45.00000 -90.00000");
    EXPECT_EQ(utf8(formatCoordinates({degreesToMapUnits(13.5), degreesToMapUnits(-52.25)}, 2)),
              "S52\u00B015.000' E13\u00B030.000'");
    // No style is passed here, so the one set by choose applies: 2 from SetUp, then 1.
    EXPECT_EQ(utf8(formatLatitude(-33.75f)), "S33\u00B045.000'");
    choose(0, 0, 1);
    EXPECT_EQ(utf8(formatLongitude(-180.0f)), "W180.00000\u00B0");
}

TEST_F(ValueFormatTest, SizesRatesPricesAndDates)
{
    const UnitOptions large = unitsOf(0);
    const auto size = [](uint64_t bytes, bool compact, const UnitOptions& options) {
        return partsText([&](os::String& n, os::String& u) { formatByteSizeParts(bytes, compact, options, n, u); });
    };
    // The plain form drops trailing zeros (1 KB) where the compact one prints 1.0. Terabytes are
    // the last step, so 5 << 50 bytes give 5120 TB; the rates below already stop at GB/s. Without
    // large units the count stays in bytes.
    EXPECT_EQ(size(1023, false, large), "1023|B");
    EXPECT_EQ(size(1024, false, large), "1|KB");
    EXPECT_EQ(size(1024, true, large), "1.0|KB");
    EXPECT_EQ(size(1536 * 1024, false, large), "1.5|MB");
    EXPECT_EQ(size(200 * 1024, true, large), "200|KB");
    EXPECT_EQ(size(uint64_t(5) << 50, false, large), "5120|TB");
    EXPECT_EQ(size(5000, false, unitsOf(0, false)), "5000|B");
    EXPECT_EQ(utf8(formatByteSize(3 * 1024 * 1024, true)), "3.0 MB");

    EXPECT_EQ(utf8(formatDataRate(1023)), "1023 B/s");
    EXPECT_EQ(utf8(formatDataRate(1024 * 5)), "5.0 KB/s");
    EXPECT_EQ(utf8(formatDataRate(1024 * 1000)), "1000 KB/s");
    EXPECT_EQ(utf8(formatDataRate(uint64_t(3) << 40)), "3072 GB/s");

    EXPECT_EQ(utf8(formatPrice(1.5f, os::String(u"XXX"))), "");
    EXPECT_EQ(utf8(formatPrice(1.5f, os::String(u"RUB"))), "1.50 Rub.");
    EXPECT_EQ(utf8(formatPrice(1.5f, os::String(u"USD"))), "$1.50");
    EXPECT_EQ(utf8(formatPrice(1.5f, os::String(u"EUR"))), "\u20AC1.50");
    EXPECT_EQ(utf8(formatPrice(2.0f, os::String(u"GBP"))), "2.00 GBP");

    os::String number;
    os::String unit;
    formatSymbolUnitValue(2.24f, number, unit);
    EXPECT_EQ(utf8(number), "2.2");
    EXPECT_EQ(text(unit), std::u16string(u"\u0B0C"));

    const os::DateTime time = os::DateTime::fromIso8601(os::String(u"2024-03-05T07:08:09"));
    EXPECT_EQ(utf8(formatDateTime(time, false)), "05 March 2024 - 07:08:09");
    EXPECT_EQ(utf8(formatDateTime(time, true)), "05 Mar - 07:08");
}

#include "support/CommandOutput.h"
#include "support/Tools.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace valueformatzones {

// For each zone: UTC instants around both of its 2026 offset changes (seconds since
// 1970) and zoneinfo's local time of each, in the long date form.
const char* const localTimesScript = R"PY(import datetime, sys, zoneinfo
tz = zoneinfo.ZoneInfo(sys.argv[1])
t = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)
end = datetime.datetime(2027, 1, 1, tzinfo=datetime.timezone.utc)
offset = t.astimezone(tz).utcoffset()
while t < end:
    later = t + datetime.timedelta(minutes=15)
    if later.astimezone(tz).utcoffset() != offset:
        offset = later.astimezone(tz).utcoffset()
        change = int(later.timestamp())
        for d in (-3601, -901, -1, 0, 1, 899, 1799, 3600, 86400):
            local = datetime.datetime.fromtimestamp(change + d, tz)
            print(change + d, local.strftime("%d %B %Y - %H:%M:%S"))
    t = later
)PY";

// Sets TZ for the scope and restores it.
struct ZoneScope {
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied into a string, since setenv may replace the storage that getenv
        // points to. tzset then makes the C library read the new TZ.
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (old)
            previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // An unset TZ and an empty one mean different things, so a variable that was absent is
        // removed again.
        if (hadOld)
            ::setenv("TZ", previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    bool hadOld = false;
    std::string previous;
};

TEST(ValueFormatZoneTest, LocalTimesAroundDaylightChangesEqualZoneinfo)
{
    if (run("LC_ALL=C /usr/bin/python3 -c 'import zoneinfo; zoneinfo.ZoneInfo(\"Australia/Lord_Howe\")' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 zoneinfo with the system tz database is not available";
    // Berlin and New York shift by an hour, Lord Howe by half an hour and in the opposite seasons,
    // so code that assumes whole hours would fail.
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        std::istringstream rows(
            commandOutput(std::string("LC_ALL=C /usr/bin/python3 -c ") + quote(localTimesScript) + " " + zone));
        ZoneScope scope(zone);
        int64_t seconds;
        std::string expected;
        int count = 0;
        while (rows >> seconds && std::getline(rows, expected)) {
            // Reading the number stops before the space, so getline returns the text with that
            // space in front.
            expected.erase(0, expected.find_first_not_of(' '));
            EXPECT_EQ(utf8(formatDateTime(os::DateTime(seconds).toLocal(), false)), expected) << seconds;
            ++count;
        }
        // Two changes with nine instants each. Without this count an empty script output would
        // pass, as the loop would compare nothing.
        EXPECT_EQ(count, 18);
    }
}

}  // namespace valueformatzones
