/*
 * Checks the data fields that show and reset the traffic counters, from the counter through the
 * field's provider to the text and the settings file. The fixture builds the settings, then the
 * counter over two of them, then the fields over the counter, and takes them down in reverse
 * because each layer points into the one before. A last test creates the fields with no counter at
 * all.
 */
#include "screens/TrafficFields.h"

#include "gps/UnitOptions.h"
#include "services/TrafficCounter.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace trafficfieldstest {

// The fields over a counter whose totals come from a real settings file.
class TrafficFieldsTest : public ::testing::Test {
protected:
    TrafficFieldsTest()
    {
        // Settings and registry are global, so whatever an earlier test left is dropped first. The
        // temporary root is a member and already exists when initialize runs.
        shutDown();
        Settings::initialize();
        Settings& s = Settings::instance();
        s.InetTrafficInbound.set(2048);
        s.InetTrafficOutbound.set(0);
        counter.reset(new TrafficCounter(&s.InetTrafficInbound, &s.InetTrafficOutbound));
        DataFieldSources sources;
        sources.trafficCounter = counter.get();
        createDataFields(Settings::instance(), sources);
    }
    ~TrafficFieldsTest() override
    {
        // The fields go before the counter they were given by pointer, and the counter goes before
        // the settings that hold its totals.
        if (dataFieldsCreated())
            destroyDataFields();
        counter.reset();
        shutDown();
    }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    std::string contents() const
    {
        return TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini"));
    }
    // Gives value and unit as one string, or "(none)" for an unknown id, so a missing field fails
    // the comparison instead of crashing.
    static std::string shown(const char16_t* id)
    {
        DataField* field = findDataField(id);
        if (!field)
            return "(none)";
        os::String value, unit;
        field->provider()->valueText(value, unit, UnitOptions(true));
        return utf8(value) + " " + utf8(unit);
    }

    TempDeviceRoot root;
    os::OwnedPtr<TrafficCounter> counter;
};

TEST_F(TrafficFieldsTest, SixFieldsOfTheInetGroupShowTheCounters)
{
    // The inbound total starts at 2048, so it becomes 3048, and 3048 / 1024 gives 2.977 KB. Both
    // directions make 1200 now and 3248 in total, shown as 1.172 KB and 3.172 KB. Values below
    // 1024 stay in bytes.
    counter->add(1000, 200);
    struct Case {
        const char16_t* id;
        const char* shows;
    } cases[] = {
        {u"trafficcurrentinbound", "1000 B"}, {u"trafficcurrentoutbound", "200 B"}, {u"trafficcurrent", "1.172 KB"},
        {u"traffictotalinbound", "2.977 KB"}, {u"traffictotaloutbound", "200 B"},    {u"traffictotal", "3.172 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(os::String(c.id)));
        EXPECT_EQ(shown(c.id), c.shows);
        DataField* field = findDataField(c.id);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->group(), 13u);
        EXPECT_TRUE(field->resettable());
        EXPECT_EQ(dataFieldGroup(13)->find(c.id), field);
    }
    EXPECT_EQ(dataFieldGroup(13)->size(), 6u);
}

TEST_F(TrafficFieldsTest, ResetsClearTheirCountersAndOnlyTotalsTouchTheSettings)
{
    counter->add(1000, 200);
    // Taken after the traffic was added, so a later difference can only come from a reset.
    const std::string before = contents();
    findDataField(u"trafficcurrentinbound")->provider()->reset();
    EXPECT_EQ(counter->value(TrafficCounter::currentInbound), 0u);
    EXPECT_EQ(counter->value(TrafficCounter::currentOutbound), 200u);
    EXPECT_EQ(contents(), before);
    findDataField(u"trafficcurrent")->provider()->reset();
    // The combined field clears both directions: the 200 outbound bytes left by the first reset
    // are gone too.
    EXPECT_EQ(shown(u"trafficcurrent"), "0 B");

    findDataField(u"traffictotal")->provider()->reset();
    EXPECT_EQ(counter->value(TrafficCounter::totalInbound), 0u);
    EXPECT_EQ(counter->value(TrafficCounter::totalOutbound), 0u);
    // The added line break lets the searches below demand a line start even for the first line of
    // the file.
    const std::string text = "\n" + contents();
    EXPECT_NE(text.find("\nInetTrafficInbound = 0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nInetTrafficOutbound = 0\r\n"), std::string::npos) << text;
}

TEST(TrafficFieldsWithoutCounterTest, ShowAndResetNothing)
{
    TempDeviceRoot root;
    Settings::initialize();
    createDataFields(Settings::instance());
    DataField* field = findDataField(u"traffictotal");
    ASSERT_NE(field, nullptr);
    // Filled beforehand, so the empty results show that valueText cleared them and did not just
    // leave them alone.
    os::String value(u"x"), unit(u"y");
    field->provider()->valueText(value, unit, UnitOptions(true));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(unit.isEmpty());
    field->provider()->reset();
    // No fixture cleans up here, so the test takes the fields, the registry and the settings down
    // itself, in that order.
    destroyDataFields();
    SettingsRegistry::destroy();
    Settings::destroy();
}

}
