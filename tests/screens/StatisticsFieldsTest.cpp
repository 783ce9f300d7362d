// The map statistics and system fields: injected statistics words as value and unit texts,
// the resettable counters, the map file in view and the fields this platform leaves out.

#include "gfx/Canvas.h"
#include "gps/UnitOptions.h"
#include "map/RenderStatistics.h"
#include "os/TempDeviceRoot.h"
#include "render/overlays/OverlaySources.h"
#include "screens/DataFields.h"
#include "screens/gauges/StatisticsFields.h"
#include "support/NeutralMap.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace statisticsfieldstest {

namespace {

// Offers one map as the map in view. It only borrows the pointer, so the map has to outlive this
// object.
class ShownMap final : public render::OverlaySources {
public:
    explicit ShownMap(Map* map)
        : m_map(map)
    {
    }
    Map* globalMap() const override { return m_map; }

private:
    Map* m_map;
};

// Timings and a battery as the test sets them.
struct SetSystem : gauges::SystemStatisticsSource {
    uint32_t initTime() override { return init; }
    uint32_t redrawTime() override { return redraw; }
    uint32_t lockOnRoadTime() override { return lockOnRoad; }
    uint32_t routingTime() override { return routing; }
    uint32_t batteryLevel(bool& isCharging) override
    {
        isCharging = charging;
        return level;
    }
    // The battery level starts as UINT32_MAX, which stands for a level that is not known; the
    // times start at 0.
    uint32_t init = 0, redraw = 0, lockOnRoad = 0, routing = 0, level = UINT32_MAX;
    bool charging = false;
};

// The statistics are process-wide words rather than members, so each test writes them directly and
// TearDown() puts them back for the next one.
class StatisticsFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fields are created against Settings::instance(), so the settings have to be
        // restarted first.
        restartSettingsFile(root, "");
        DataFieldSources sources;
        // The fields read from this fixture member later on, so it has to outlive them; TearDown()
        // destroys the fields while it still exists.
        sources.system = &system;
        createDataFields(Settings::instance(), sources);
    }
    void TearDown() override
    {
        // The order matters: the fields go while the settings are still there, the settings are
        // saved next, and only then are the registry and the settings destroyed.
        SettingsRegistry::instance()->beginBatch();
        destroyDataFields();
        saveSettings();
        SettingsRegistry::destroy();
        Settings::destroy();
        // A test may have set a source that was one of its locals. That object is gone by now, so
        // the pointer must not stay behind for the next test.
        render::setOverlaySources(nullptr);
        RenderStatistics::mapCoverTime = 0;
        RenderStatistics::mapRenderings = 0;
        // For the level, -1 and not 0 means that there is none; it is the value shown as "-".
        RenderStatistics::mapLevel = -1;
        RenderStatistics::mapLevelBits = 0;
        RenderStatistics::textureMemory = 0;
        RenderStatistics::pointObjects = RenderStatistics::lineObjects = RenderStatistics::areaObjects = 0;
        RenderStatistics::buildingTriangles = 0;
        RenderStatistics::poiRenderTime = 0;
        gauges::protocolErrorCount() = 0;
    }
    // Joins value and unit with a bar, so one comparison covers both: "1 234|ms", or "0|" when
    // there is no unit. An id without a field gives "missing", which lets the tables also check
    // that a field is absent.
    std::string texts(const char16_t* id)
    {
        DataField* field = findDataField(id);
        if (!field)
            return "missing";
        os::String value;
        os::String unit;
        field->provider()->valueText(value, unit, UnitOptions(true));
        return utf8(value) + "|" + utf8(unit);
    }

    TempDeviceRoot root;
    SetSystem system;
};

}  // namespace

TEST_F(StatisticsFieldsTest, InjectedStatisticsShowAsTheirTexts)
{
    RenderStatistics::mapCoverTime = 1234;
    RenderStatistics::mapRenderings = 2500000;
    RenderStatistics::mapLevel = 2;
    RenderStatistics::mapLevelBits = 18;
    // 48 << 20 is 50331648 bytes, which has to come out as "48|MB".
    RenderStatistics::textureMemory = 48 << 20;
    RenderStatistics::pointObjects = 3;
    RenderStatistics::lineObjects = 0;
    // The object counts are shown signed, so -1 has to appear as it is in "3/0/-1".
    RenderStatistics::areaObjects = -1;
    RenderStatistics::buildingTriangles = 12345;
    // All bits set must not turn into -1. The expected text equals 2147483647, the largest signed
    // 32-bit number, rounded to thousands.
    RenderStatistics::poiRenderTime = 0xFFFFFFFFu;
    // Other tests in the run may have drawn map blocks.
    RenderStatistics::blocks = 0;
    gauges::protocolErrorCount() = 0xFFFFFFFFu;
    const struct {
        const char16_t* id;
        const char* texts;
    } cases[] = {
        {u"mapcovertime", "1 234|ms"},
        {u"maprenderings", "2 500 000|"},
        {u"maplevel", "#2 (18 bits)|"},
        {u"texturesize", "48|MB"},
        {u"texturepoolsize", "0|B"},
        {u"objectsrendered", "3/0/-1|"},
        {u"3drenderingtimetrianglescount", "12 345|pcs."},
        {u"blocksrendered", "0|"},
        {u"mapfile", "|"},
        // Words at their largest stay numbers.
        {u"poitime", "2147 484 000|ms"},
        {u"protocolerrors", "2147 484 000|"},
        // This platform cannot measure its processor load: no field.
        {u"cpu", "missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(c.id), c.texts) << utf8(os::String(c.id));
    // The bit count is still 18 from above, yet without a level neither it nor the "#" may show.
    RenderStatistics::mapLevel = -1;
    EXPECT_EQ(texts(u"maplevel"), "-|");
}

TEST_F(StatisticsFieldsTest, TheGroupsOrderAndResettableFields)
{
    DataFieldGroup* map = dataFieldGroup(10);
    ASSERT_NE(map, nullptr);
    // The test pins the first 34 places, with known ids at 0 and 33, and allows further fields
    // after them.
    ASSERT_GE(map->size(), 34u);
    EXPECT_EQ(std::u16string(map->fieldAt(0)->id()), u"mapcovertime");
    EXPECT_EQ(std::u16string(map->fieldAt(33)->id()), u"texturepoolsize");
    os::String title;
    findDataField(u"fn1st")->title(title);
    EXPECT_EQ(utf8(title), "First elment search time");
    for (uint32_t i = 0; i < 34; ++i) {
        const DataField* field = map->fieldAt(i);
        // Within these 34 fields maprenderings alone may be resettable. protocolerrors, which can
        // be reset too, belongs to group 11 and is checked separately below.
        EXPECT_EQ(field->resettable(), std::u16string(field->id()) == u"maprenderings") << utf8(field->id());
    }
    EXPECT_EQ(findDataField(u"protocolerrors")->group(), 11u);
    EXPECT_TRUE(findDataField(u"protocolerrors")->resettable());
    EXPECT_FALSE(findDataField(u"memory")->resettable());

    RenderStatistics::mapRenderings = 7;
    // The reset goes through the provider and the text is read back through the field, which shows
    // that both work on the same counter.
    findDataField(u"maprenderings")->provider()->reset();
    EXPECT_EQ(texts(u"maprenderings"), "0|");
    gauges::protocolErrorCount() = 5;
    EXPECT_EQ(texts(u"protocolerrors"), "5|");
    findDataField(u"protocolerrors")->provider()->reset();
    EXPECT_EQ(texts(u"protocolerrors"), "0|");
}

TEST_F(StatisticsFieldsTest, TheMapFileIsTheLastPartOfTheMapsPath)
{
    // Declared before the source that points to it, so it is destroyed after it. Only the part
    // behind the last backslash may show, with its space and extension kept.
    NeutralMap town(MapLocation(u"\\Storage Card\\Maps\\sample town.img", 0, nullptr));
    ShownMap shown(&town);
    render::setOverlaySources(&shown);
    EXPECT_EQ(texts(u"mapfile"), "sample town.img|");
}

TEST_F(StatisticsFieldsTest, TheApplicationsTimingsAndBattery)
{
    // The fields already exist at this point, so the new times appear only because they are read
    // from the source whenever a text is asked for.
    system.init = 1234;
    system.redraw = 2500000;
    system.lockOnRoad = 7;
    system.routing = 0xFFFFFFFFu;
    EXPECT_EQ(texts(u"inittime"), "1 234|ms");
    EXPECT_EQ(texts(u"redrawtime"), "2 500 000|ms");
    EXPECT_EQ(texts(u"lortime"), "7|ms");
    EXPECT_EQ(texts(u"routingtime"), "2147 484 000|ms");
    // The source has no time of this kind to set, and the field shows 0.
    EXPECT_EQ(texts(u"kalmantime"), "0|ms");
    // Levels from 0 to 100 are shown as a percentage, and both 101 and 255 count as not known.
    // Charging replaces the number, so 50 gives "Charging" with no unit.
    const struct {
        uint32_t level;
        bool charging;
        const char* texts;
    } batteries[] = {
        // Nothing is set for a level that is not known: the gauge shows "-".
        {UINT32_MAX, false, "|"}, {255, false, "|"}, {101, false, "|"},
        {100, false, "100|%"},    {0, false, "0|%"},   {50, true, "Charging|"},
    };
    for (const auto& b : batteries) {
        system.level = b.level;
        system.charging = b.charging;
        EXPECT_EQ(texts(u"power"), b.texts) << b.level << (b.charging ? " charging" : "");
    }
}

TEST_F(StatisticsFieldsTest, TheBatteryPictureFillsAsHighAsTheCharge)
{
    // An 18-pixel body at the right end of a 120 x 40 gauge: x 102 .. 119, y 0 .. 39.
    constexpr uint32_t white = 0xFFFFFF, silver = 0xC0C0C0, blue = 0x0000FF, black = 0x000000;
    // The colours are given without a top byte, as the at() helper below cuts it off before
    // comparing.
    const struct {
        uint32_t level;
        bool charging;
        uint32_t low;   // inside the body near its bottom
        uint32_t high;  // inside the body near its top
        uint32_t edge;  // the body's left border
    } cases[] = {
        {50, false, blue, white, black},
        {100, false, blue, blue, black},
        {0, false, white, white, black},
        {UINT32_MAX, false, silver, silver, black},
        {50, true, white, white, white},  // charging: the texts only
    };
    // The provider is drawn directly, without a field, and reads the same source that the loop
    // changes.
    gauges::BatteryProvider battery(system);
    for (const auto& c : cases) {
        system.level = c.level;
        system.charging = c.charging;
        os::Canvas canvas(os::format32, 120, 40);
        // White stands for an untouched pixel. The charging row expects white even at the border,
        // which means that nothing of the battery was drawn.
        canvas.fillRect(0, 0, 120, 40, 0xFFFFFFFFu);
        battery.draw(canvas, 0, 0, 0, 120, 40, UnitOptions(true), 0);
        const auto at = [&](int32_t x, int32_t y) { return canvas.row(y)[x] & 0xFFFFFF; };
        // Column 111 is near the middle of the body. Row 34 lies near its bottom and row 5 near
        // its top, so at 50 the lower pixel is blue and the upper one still white: the bar grows
        // from the bottom.
        EXPECT_EQ(at(111, 34), c.low) << c.level;
        EXPECT_EQ(at(111, 5), c.high) << c.level;
        EXPECT_EQ(at(102, 20), c.edge) << c.level;
        // The bar keeps two pixels from the body's sides.
        EXPECT_NE(at(103, 34), blue) << c.level;
    }
    // Gauges of no size draw nothing.
    os::Canvas canvas(os::format32, 20, 20);
    canvas.fillRect(0, 0, 20, 20, 0xFFFFFFFFu);
    // A known level without charging would normally be drawn, so a canvas left white below is due
    // to the sizes and places alone.
    system.level = 50;
    system.charging = false;
    battery.draw(canvas, 0, 0, 0, 0, 20, UnitOptions(true), 0);
    battery.draw(canvas, 0, 0, 0, 20, -5, UnitOptions(true), 0);
    // This one has a size, but its right side would be INT32_MAX - 5 + 20, which is 15 more than
    // an int32_t can hold. It must leave the canvas untouched like the other two.
    battery.draw(canvas, 0, INT32_MAX - 5, 0, 20, 20, UnitOptions(true), 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(canvas.row(y)[x] & 0xFFFFFF, 0xFFFFFFu) << x << " " << y;
}

TEST_F(StatisticsFieldsTest, SettingsWritesAndFreeMemory)
{
    // Setting up may already have written the settings, so the test compares with the count found
    // here instead of a fixed number.
    const uint32_t before = SettingsRegistry::instance()->store().writeCount();
    EXPECT_EQ(texts(u"SettingsWrites"), std::to_string(before) + "|");
    SettingsRegistry::instance()->store().writeAll();
    EXPECT_EQ(texts(u"SettingsWrites"), std::to_string(before + 1) + "|");
    // MemAvailable is never below a kilobyte on a machine that runs these tests.
    const std::string memory = texts(u"memory");
    // Takes what follows the bar. The amount of free memory differs from machine to machine, so
    // only the unit is checked.
    const std::string unit = memory.substr(memory.find('|') + 1);
    EXPECT_TRUE(unit == "KB" || unit == "MB" || unit == "GB" || unit == "TB") << memory;
}

}  // namespace statisticsfieldstest
