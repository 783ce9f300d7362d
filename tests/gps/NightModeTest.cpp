// The day and night style under a fake clock with the built-in skin: the sun-based choice
// against python3-astral's sunset, the 15-second hold-off, kind-67 roads, the stored modes
// and bad ones; the address order, the point type codes and the file-type table.

#include "gps/AddressOrder.h"
#include "gps/FileTypes.h"
#include "gps/NightMode.h"

#include "map/FoundObject.h"
#include "os/TempDeviceRoot.h"
#include "support/SettingsFileTest.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace nightmodetest {

// Global because the clock hook is a plain function without arguments. It counts seconds, and
// SetUp resets it for each fixture test.
int64_t g_now = 0;
int64_t fakeClock()
{
    return g_now;
}

// Answers the two questions the switch asks, the road kind and the latest fix. Tests change the
// fields between calls of applyNightMode(), which reads them anew.
class ScriptedPosition : public NightModeSources {
public:
    bool tunnel = false;
    GpsFix fix;
    bool onRoadKind67() override { return tunnel; }
    GpsFix latestFix() override { return fix; }
};

// A 3D fix at the place and UTC time.
GpsFix fixAt(float latitude, float longitude, const os::DateTime& utc)
{
    // Together with quality 3 these flags make a fix usable for the sun decision; the tunnel test
    // below spoils them one at a time.
    GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::QualityValid);
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.quality = 3;
    fix.time = utc;
    return fix;
}

// Seconds after midnight UTC of astral's sunset; -1 when astral is missing or answers none.
int64_t astralSunset(int year, int month, int day, double latitude, double longitude)
{
    std::ostringstream script;
    script << "import astral, datetime\n"
           << "s = astral.Astral().sunset_utc(datetime.date(" << year << ", " << month << ", " << day << "), "
           << latitude << ", " << longitude << ")\n"
           << "print(s.hour * 3600 + s.minute * 60 + s.second)\n";
    // The script is passed in single quotes, so it must not contain any itself. Errors go to
    // /dev/null: a missing module, or one without the Astral class, leaves the output empty and is
    // answered with -1.
    const std::string out = commandOutput("/usr/bin/python3 -c '" + script.str() + "' 2>/dev/null");
    if (out.empty())
        return -1;
    // stoll stops at the newline that print adds.
    return std::stoll(out);
}

// Gives each test fresh settings, the built-in skin and a clock under its control. SkinStyle keeps
// its clock and variant in static state, so whatever a test changes there has to be undone
// afterwards.
class NightModeTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        // Runs before the base class's SetUp, so the device root must be usable from construction
        // on.
        restartSettings("");
        BuiltInSkinFixture::SetUp();
        SkinStyle::setClock(fakeClock);
        g_now = 1000000;
    }
    void TearDown() override
    {
        // Puts back the default clock and the day variant, which would otherwise carry over into
        // the next test in this process.
        SkinStyle::setClock(nullptr);
        SkinStyle::setVariant(true);
        BuiltInSkinFixture::TearDown();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    void restartSettings(const std::string& lines) { restartSettingsFile(root, lines); }
    std::string settingsText() { return settingsFileText(root); }
    // Variant 0 is the night style and 1 the day style; setVariant() takes true for day.
    static bool nightShown() { return SkinStyle::currentVariant() == 0; }
    // Moves the fake clock past the hold-off.
    static void later() { g_now += SkinStyle::selectThrottleSeconds + 1; }

    ScriptedPosition position;
};

constexpr float helsinkiLat = 60.17f;
constexpr float helsinkiLon = 24.94f;

TEST_F(NightModeTest, TheNightStyleComesWithTheFirstFixAfterSunsetAndNotBefore)
{
    const int64_t sunset = astralSunset(2026, 3, 20, helsinkiLat, helsinkiLon);
    ASSERT_GT(sunset, 0) << "python3-astral";
    const os::DateTime midnight(2026, 3, 20, 0, 0, 0, 0, true);
    NightModeSwitch night(position, package, &cache, nullptr);
    ASSERT_EQ(Settings::instance().NightMode.get(), 3);
    // Our almanac and astral agree within a few minutes at this latitude.
    const int64_t margin = 5 * 60;
    // Times are built as UTC midnight plus astral's seconds. Five minutes on either side of sunset
    // leaves room for the two calculations to differ without hiding a wrong decision.
    position.fix = fixAt(helsinkiLat, helsinkiLon, midnight.addSeconds(sunset - margin));
    EXPECT_TRUE(night.applyNightMode());
    EXPECT_FALSE(nightShown());
    // Without this step the hold-off could be what keeps the day style, and the next expectation
    // would say nothing about the sun.
    later();
    position.fix = fixAt(helsinkiLat, helsinkiLon, midnight.addSeconds(sunset - 60 - margin));
    EXPECT_TRUE(night.applyNightMode());
    EXPECT_FALSE(nightShown());
    later();
    position.fix = fixAt(helsinkiLat, helsinkiLon, midnight.addSeconds(sunset + margin));
    EXPECT_TRUE(night.applyNightMode());
    EXPECT_TRUE(nightShown());
    // Morning of the next day: day again, after the hold-off.
    later();
    // 10:00 UTC is about 11:40 solar time at 24.94 degrees east (15 degrees to the hour), so well
    // into the day.
    position.fix = fixAt(helsinkiLat, helsinkiLon, os::DateTime(2026, 3, 21, 10, 0, 0, 0, true));
    night.applyNightMode();
    EXPECT_FALSE(nightShown());
}

TEST_F(NightModeTest, TwoOppositeSunDecisionsWithinTheHoldOffKeepTheFirst)
{
    NightModeSwitch night(position, package, &cache, nullptr);
    const os::DateTime evening(2026, 3, 20, 21, 0, 0, 0, true);
    const os::DateTime noon(2026, 3, 20, 10, 0, 0, 0, true);
    position.fix = fixAt(helsinkiLat, helsinkiLon, evening);
    night.applyNightMode();
    EXPECT_TRUE(nightShown());
    // 14 seconds after the night choice is still inside the 15-second hold-off, so the noon fix is
    // refused. The next advance makes it 29 seconds, and the same fix then brings the day style.
    g_now += 14;
    position.fix = fixAt(helsinkiLat, helsinkiLon, noon);
    night.applyNightMode();
    EXPECT_TRUE(nightShown());
    g_now += 15;
    night.applyNightMode();
    EXPECT_FALSE(nightShown());
}

TEST_F(NightModeTest, AKind67RoadShowsNightAtOnceAndItsEndGoesBackToTheSunOrToTheStyleBefore)
{
    NightModeSwitch night(position, package, &cache, nullptr);
    const os::DateTime noon(2026, 6, 1, 10, 0, 0, 0, true);
    position.fix = fixAt(helsinkiLat, helsinkiLon, noon);
    night.applyNightMode();
    EXPECT_FALSE(nightShown());
    // Within the hold-off: a tunnel does not wait.
    g_now += 1;
    position.tunnel = true;
    night.applyNightMode();
    EXPECT_TRUE(nightShown());
    // Entering the tunnel stores the style shown until then, here 1 for day, as the one to return
    // to if no usable fix is there at the exit.
    EXPECT_EQ(night.rememberedStyle(), 1);
    // Out of it with a usable fix: the sun decides (with its hold-off).
    position.tunnel = false;
    later();
    night.applyNightMode();
    EXPECT_FALSE(nightShown());
    EXPECT_EQ(night.rememberedStyle(), 0);
    // Out of it without a usable fix: the style shown before, at once.
    position.tunnel = true;
    night.applyNightMode();
    EXPECT_TRUE(nightShown());
    position.tunnel = false;
    // Each row spoils the good noon fix in one way: a flag removed, the simulated flag added, or a
    // quality other than 3. Quality 4 is refused just like 1 and 2.
    struct Unusable {
        uint32_t clearFlags;
        uint32_t addFlags;
        uint32_t quality;
    } unusable[] = {
        {GpsFix::TimeValid, 0, 3},
        {GpsFix::PositionValid, 0, 3},
        {0, GpsFix::Simulated, 3},
        {0, 0, 1},
        {0, 0, 2},
        {0, 0, 4},
    };
    // The clock stands still throughout the loop, so both the switch to night on entry and the
    // return on exit happen without waiting for the hold-off.
    for (const Unusable& u : unusable) {
        position.tunnel = true;
        night.applyNightMode();
        ASSERT_TRUE(nightShown());
        position.tunnel = false;
        GpsFix fix = fixAt(helsinkiLat, helsinkiLon, noon);
        // Removes first, then adds: the row with Simulated keeps all three valid flags and still
        // counts as unusable.
        fix.flags = (fix.flags & ~u.clearFlags) | u.addFlags;
        fix.quality = u.quality;
        position.fix = fix;
        EXPECT_FALSE(NightModeSwitch::isUsableFix(fix));
        night.applyNightMode();
        EXPECT_FALSE(nightShown()) << u.clearFlags << " " << u.addFlags << " " << u.quality;
    }
}

TEST_F(NightModeTest, WhereTheSunNeverSetsOrTheTimesAreBadTheStyleStays)
{
    NightModeSwitch night(position, package, &cache, nullptr);
    // Starts from night on purpose. At midsummer this far north the sun stays up, so a switch that
    // treated a missing sunset as day would be noticed, as would a fallback to the day default.
    SkinStyle::setVariant(false);
    ASSERT_TRUE(SkinStyle::select(*package, 0, false));
    ASSERT_TRUE(nightShown());
    // Midsummer at 85 degrees north: sunEventTime answers -100.
    position.fix = fixAt(85.0f, 10.0f, os::DateTime(2026, 6, 21, 12, 0, 0, 0, true));
    // With no sunset to compare against, the answer is the style now shown, 0.
    EXPECT_EQ(NightModeSwitch::sunStyle(position.fix), 0);
    EXPECT_TRUE(night.applyNightMode());
    EXPECT_TRUE(nightShown());
    // A position that is no place at all decides nothing either.
    position.fix = fixAt(std::numeric_limits<float>::quiet_NaN(), 10.0f, os::DateTime(2026, 6, 21, 12, 0, 0, 0, true));
    // Moves past the hold-off, so that night staying on is due to the NaN latitude and not to the
    // waiting time.
    later();
    night.applyNightMode();
    EXPECT_TRUE(nightShown());
}

TEST_F(NightModeTest, StoredModesOutsideOneToThreeBecomeAutomaticAndAreWrittenBack)
{
    // Stored text, the mode expected after applying, whether night shows, and the line expected in
    // the file. 0, -1 and 99 all end as 3.
    struct Case {
        const char* stored;
        int32_t mode;
        bool night;
        const char* written;
    } cases[] = {
        {"", 3, false, "NightMode = 3"},
        {"NightMode = 0\r\n", 3, false, "NightMode = 3"},
        {"NightMode = -1\r\n", 3, false, "NightMode = 3"},
        {"NightMode = 99\r\n", 3, false, "NightMode = 3"},
        {"NightMode = 1\r\n", 1, false, "NightMode = 1"},
        {"NightMode = 2\r\n", 2, true, "NightMode = 2"},
    };
    for (const Case& c : cases) {
        restartSettings(c.stored);
        // The shown style outlives the settings restart, so each row begins again from day;
        // otherwise the night of one row could leak into the next.
        ASSERT_TRUE(SkinStyle::select(*package, 1, false));
        NightModeSwitch night(position, package, &cache, nullptr);
        // No fix: day while nothing else is known.
        night.applyNightMode();
        EXPECT_EQ(night.currentMode(), c.mode) << c.stored;
        EXPECT_EQ(nightShown(), c.night) << c.stored;
        EXPECT_EQ(Settings::instance().NightMode.get(), c.mode) << c.stored;
        // Checks the file only for rows that stored a bad value, since those are the ones that
        // must be corrected on disk. The row without an entry is checked in memory only.
        if (c.stored[0] && c.mode == 3) {
            EXPECT_NE(settingsText().find(c.written), std::string::npos) << c.stored;
        }
    }
}

TEST_F(NightModeTest, ChoosingModesAndTheToggleOrder)
{
    NightModeSwitch night(position, package, &cache, nullptr);
    // No mode has been applied yet, so the current mode is 0, and from 0 the toggle answers 0, as
    // the table below also shows.
    EXPECT_EQ(night.nextNightMode(), 0);
    EXPECT_TRUE(night.setNightMode(2));
    EXPECT_TRUE(nightShown());
    EXPECT_EQ(Settings::instance().NightMode.get(), 2);
    EXPECT_EQ(night.previousMode(), 0);
    // The same mode again changes nothing, not even the previous mode.
    EXPECT_TRUE(night.setNightMode(2));
    EXPECT_EQ(night.previousMode(), 0);
    EXPECT_TRUE(night.setNightMode(1));
    EXPECT_FALSE(nightShown());
    EXPECT_EQ(night.previousMode(), 2);
    // Current 1, previous 2: both fixed styles have been seen, so automatic comes next.
    EXPECT_EQ(night.nextNightMode(), 3);
    // A mode outside the three choices is automatic.
    EXPECT_TRUE(night.setNightMode(-1));
    EXPECT_EQ(night.currentMode(), 3);
    // From 1 or 2 the next mode is 3 if the previous one was the other fixed mode, and otherwise
    // that other mode: {1, 2} gives 3 while {1, 3} and {1, 0} give 2. From 3, the row with night
    // shown goes to 1 and the one with day shown to 2. A current mode outside 1 to 3 gives 0.
    struct Toggle {
        int32_t current;
        int32_t previous;
        bool nightShown;
        int32_t next;
    } toggles[] = {
        {1, 2, false, 3}, {1, 3, false, 2}, {1, 0, true, 2}, {2, 1, true, 3}, {2, 3, true, 1},
        {3, 1, true, 1},  {3, 2, false, 2}, {0, 1, false, 0}, {99, 1, false, 0},
    };
    for (const Toggle& t : toggles)
        EXPECT_EQ(NightModeSwitch::nextNightMode(t.current, t.previous, t.nightShown), t.next)
            << t.current << " " << t.previous;
}

TEST_F(NightModeTest, TheSkinListenersAndPicturesHearOnlyOfARealChange)
{
    NightModeSwitch night(position, package, &cache, nullptr);
    night.setNightMode(1);
    // Taken after the day mode is set, so clears made while getting there do not count.
    const uint32_t clears = cache.clearCount();
    // The day style again: nothing dropped.
    EXPECT_TRUE(night.selectStyleVariant(false, false));
    EXPECT_EQ(cache.clearCount(), clears);
    // True asks for night, a real change, and drops the cached pictures exactly once. Asking for
    // the style already shown succeeded too, but left the cache alone.
    EXPECT_TRUE(night.selectStyleVariant(true, false));
    EXPECT_EQ(cache.clearCount(), clears + 1);
}

TEST(AddressOrderTest, PartsJoinInTheAddressOrderWithoutCommasForEmptyParts)
{
    // This test does not use the fixture, so it makes its own device root. The settings folder and
    // an empty file are put in place before Settings is initialized.
    TempDeviceRoot root;
    const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
    root.makeFolder(folder);
    root.writeFile(folder + "settings.001.ini", "");
    Settings::initialize();
    // Order 1 puts the street before the house number, 0 the house number first. An empty part
    // takes its comma with it, whichever side it is on.
    struct Case {
        int32_t order;
        const char16_t* a;
        const char16_t* b;
        const char* joined;
    } cases[] = {
        {1, u"Tverskaya", u"12", "Tverskaya, 12"},
        {0, u"Tverskaya", u"12", "12, Tverskaya"},
        {0, u"Tverskaya", u"", "Tverskaya"},
        {1, u"", u"12", "12"},
        {1, u"", u"", ""},
    };
    AddressOrder order;
    for (const Case& c : cases) {
        Settings::instance().OptionPA_StreetAddressFormat.set(c.order);
        // The order is read only by a refresh.
        order.refreshAddressOrder();
        EXPECT_EQ(utf8(order.joinAddressParts(c.a, c.b)), c.joined) << c.order;
    }
    // The last row left order 1 in effect. Changing the setting alone does not alter the joining,
    // so "a, b" keeps its order until the refresh; after it the house number leads.
    Settings::instance().OptionPA_StreetAddressFormat.set(0);
    EXPECT_EQ(utf8(order.joinAddressParts(u"a", u"b")), "a, b");
    order.refreshAddressOrder();
    // Arguments are city, country, street, house. The setting governs only street and house; city
    // and country follow in that order.
    EXPECT_EQ(utf8(order.composeAddressText(u"Moscow", u"Russia", u"Tverskaya", u"12")),
              "12, Tverskaya, Moscow, Russia");
    EXPECT_EQ(utf8(order.composeAddressText(u"", u"Russia", u"", u"")), "Russia");
    EXPECT_EQ(utf8(order.composeAddressText(u"Moscow", u"", u"", u"12")), "12, Moscow");
    FoundObject found;
    found.name = u"Cafe";
    found.street = u"Tverskaya";
    found.house = u"12";
    EXPECT_EQ(utf8(order.joinPlaceAddress(found)), "12, Tverskaya");
    // Same order as in the fixture's TearDown: the registry goes before the settings.
    SettingsRegistry::destroy();
    Settings::destroy();
}

TEST(PointTypeCodeTest, HighBytesTwentyThreeToTwentySevenShareTwentyTwo)
{
    // High bytes 0x17 to 0x1B (23 to 27) become 0x16 and the low byte is kept: 0x1BFF gives
    // 0x16FF. 0x1605 and 0x1C05, just outside the range, pass unchanged.
    struct Case {
        uint16_t code;
        uint16_t normal;
    } cases[] = {
        {0x1705, 0x1605}, {0x1605, 0x1605}, {0x1C05, 0x1C05}, {0x1B00, 0x1600},
        {0x1BFF, 0x16FF}, {0x1A05, 0x1605}, {0x0000, 0x0000}, {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizePointTypeCode(c.code), c.normal) << std::hex << c.code;
}

TEST(FileTypesTest, EveryKindIsOfferedWithItsDotKeyTitleAndThePath)
{
    // Writes each association as one line of text, its four fields separated by spaces, so a whole
    // registration compares as a list of strings.
    class Recording : public FileAssociations {
    public:
        void associate(const os::String& extension, const os::String& key, const os::String& title,
                       const os::String& path) override
        {
            rows.push_back(utf8(extension) + " " + utf8(key) + " " + utf8(title) + " " + utf8(path));
        }
        std::vector<std::string> rows;
    } recording;
    registerFileTypes(recording, u"/opt/kestrun");
    // Compares the whole vector, so a missing, extra or reordered row fails as well as a wrong
    // field.
    EXPECT_EQ(recording.rows, (std::vector<std::string>{
                                  ".img imgfile IMG map /opt/kestrun",
                                  ".qm2 qm2file Kestrun map /opt/kestrun",
                                  ".qm3 qm3file Kestrun atlas /opt/kestrun",
                                  ".qm7 qm7file Kestrun atlas /opt/kestrun",
                                  ".qtx qtxfile Kestrun map /opt/kestrun",
                              }));
    // The platform's own associations take nothing.
    FileAssociations none;
    // The base class can be used directly because associate() has a default body; the call only
    // has to return.
    registerFileTypes(none, u"/opt/kestrun");
}

} // namespace nightmodetest
