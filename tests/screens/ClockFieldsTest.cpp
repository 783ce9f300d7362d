// The clock drift and clock fix-up fields: their texts by drift, and the values the real
// position processor leaves behind for real, simulated and corrected fixes.

#include "gps/GpsFix.h"
#include "gps/GpsPositionHooks.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/UnitOptions.h"
#include "os/TempDeviceRoot.h"
#include "screens/DataFields.h"
#include "screens/gauges/ClockFields.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace clockfieldstest {

namespace {

std::string texts(DataField* field)
{
    os::String value;
    os::String unit;
    // Nautical units without large ones: the fields keep the application's grouping.
    UnitOptions units(false);
    units.distanceUnit = 1;
    field->provider()->valueText(value, unit, units);
    return utf8(value) + "|" + utf8(unit);
}

// A clock setter that accepts or refuses as the test says.
struct ClockHooks : GpsPositionHooks {
    bool setSystemClock(const os::DateTime&) override { return accepts; }
    bool accepts = false;
};

class ClockFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        restartSettingsFile(root, "");
        processor.setHooks(&hooks);
        DataFieldSources sources;
        sources.positionProcessor = &processor;
        createDataFields(Settings::instance(), sources);
        drift = findDataField(u"clockdrift");
        fixups = findDataField(u"clockfixups");
        ASSERT_NE(drift, nullptr);
        ASSERT_NE(fixups, nullptr);
    }
    void TearDown() override
    {
        SettingsRegistry::instance()->beginBatch();
        destroyDataFields();
        saveSettings();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // A fix of six satellites at this time; the system clock reads now.
    void receive(const os::DateTime& time, bool simulated = false)
    {
        GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid | GpsFix::SatellitesValid |
                   (simulated ? uint32_t(GpsFix::Simulated) : 0u));
        fix.time = time;
        fix.latitude = 48.1f;
        fix.longitude = 11.5f;
        fix.satellitesUsed = 6;
        processor.positionChanged(fix);
        tick += 20000;
    }

    TempDeviceRoot root;
    GpsPositionProcessor::Options options;
    uint32_t tick = 5000;
    os::DateTime now = os::DateTime(2026, 12, 10, 12, 0, 0, 0, true);
    ClockHooks hooks;
    GpsPositionProcessor processor{[this] { return options; }, [this] { return tick; }, [this] { return now; }};
    DataField* drift = nullptr;
    DataField* fixups = nullptr;
};

}  // namespace

TEST(ClockDriftTextsTest, MillisecondsBelowAHundredSecondsAndSecondsFromThen)
{
    const struct {
        int32_t drift;
        const char* value;
        const char* unit;
    } cases[] = {
        {0, "0", "ms"},
        {999, "999", "ms"},
        {1500, "1 500", "ms"},
        {99999, "99 999", "ms"},
        {100000, "100", "s"},
        {1234567, "1 234", "s"},
        {-2500, "-2500", "ms"},
        {-100000, "-100000", "ms"},
        {INT32_MAX, "2 147 000", "s"},
        {INT32_MIN, "-2147483648", "ms"},
    };
    for (const auto& c : cases) {
        os::String value;
        os::String unit;
        gauges::ClockDriftProvider::driftTexts(c.drift, value, unit);
        EXPECT_EQ(utf8(value), c.value) << c.drift;
        EXPECT_EQ(utf8(unit), c.unit) << c.drift;
    }
}

TEST_F(ClockFieldsTest, TheFieldsFollowTheProcessorsMeasurements)
{
    EXPECT_EQ(drift->group(), 11u);
    EXPECT_FALSE(drift->resettable());
    EXPECT_TRUE(fixups->resettable());
    EXPECT_EQ(texts(drift), "0|ms") << "before the first measurement";
    EXPECT_EQ(texts(fixups), "0|");

    // The drift is measured from the second fix on (the first has no fix before it).
    receive(now.addSeconds(-2));
    receive(now.addSeconds(-2));
    now = os::DateTime(2026, 12, 10, 12, 0, 1, 500, true);
    receive(os::DateTime(2026, 12, 10, 12, 0, 0, 0, true));
    EXPECT_EQ(texts(drift), "1 500|ms");

    // Demo fixes say nothing about the device clock.
    receive(now.addSeconds(-3600), true);
    EXPECT_EQ(texts(drift), "1 500|ms");
    receive(now.addSeconds(200));
    EXPECT_EQ(texts(drift), "-200000|ms") << "the device clock behind";

    // A correction the platform accepts: the drift is 0 and the count goes up.
    options.fixupClock = true;
    options.fixupClockThreshold = 1000;
    hooks.accepts = true;
    receive(now.addSeconds(-150));
    EXPECT_EQ(texts(drift), "0|ms");
    EXPECT_EQ(texts(fixups), "1|");
    fixups->provider()->reset();
    EXPECT_EQ(texts(fixups), "0|");
    EXPECT_EQ(processor.clockFixups(), 0u);

    // Refused, as on this platform: every measurement shows.
    hooks.accepts = false;
    receive(now.addSeconds(-150));
    EXPECT_EQ(texts(drift), "150|s");
    EXPECT_EQ(texts(fixups), "0|");
}

TEST(ClockFieldsWithoutProcessorTest, ShowZero)
{
    gauges::ClockDriftProvider drift(nullptr);
    gauges::ClockFixupsProvider fixups(nullptr);
    fixups.reset();
    os::String value;
    os::String unit;
    drift.valueText(value, unit, UnitOptions(true));
    EXPECT_EQ(utf8(value) + utf8(unit), "0ms");
    value = os::String();
    fixups.valueText(value, unit, UnitOptions(true));
    EXPECT_EQ(utf8(value), "0");
}

}  // namespace clockfieldstest
