/*
 * Checks the data fields end to end: counting providers are registered in the field groups, then
 * fixes, losses, resets, a text dump and the shut-down are driven through the free functions, and
 * the counters show what arrived. The groups, the settings and the render statistics are global,
 * so a rig builds them for each test that needs fields and tears them down again. Settings must
 * exist before the fields are created and must outlive them, because a provider's destructor may
 * still write a setting.
 */
#include "screens/DataFields.h"

#include "gps/GpsFix.h"
#include "gps/GpsPositionHooks.h"
#include "gps/GpsPositionProcessor.h"
#include "gps/UnitOptions.h"
#include "map/RenderStatistics.h"
#include "os/TempDeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "ui/settings/ScalarSettings.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace datafieldstest {

namespace {

// Counts what reaches it and answers a fixed value; its destructor leaves a setting dirty,
// as the providers that keep values across runs do.
class CountingProvider : public DataFieldProvider {
public:
    CountingProvider(const char16_t* value, const char16_t* unit, int32_t* kept = nullptr)
        : m_value(value)
        , m_unit(unit)
        , m_kept(kept)
    {
    }
    ~CountingProvider() override
    {
        // Pre-increment, so providers sharing one counter each store a new value; a counter at 100
        // gives 101, then 102. Without a counter the destructor leaves the settings alone.
        if (m_kept)
            Settings::instance().TrackNumber.set(++*m_kept);
    }
    void attach() override { ++attached; }
    void reset() override { ++resets; }
    void onGpsUpdate(const TimedGpsFix&) override { ++updates; }
    void onGpsLost() override { ++losses; }
    void valueText(os::String& value, os::String& unit, const UnitOptions&) override
    {
        value = os::String(m_value);
        // With no unit the caller's string is left as it was passed in.
        if (m_unit)
            unit = os::String(m_unit);
    }

    int attached = 0;
    int resets = 0;
    int updates = 0;
    int losses = 0;

private:
    // Both texts are kept as bare pointers, so they must outlive the provider; the tests pass
    // string literals.
    const char16_t* m_value;
    const char16_t* m_unit;
    int32_t* m_kept;
};

// Sets up the global settings and fields on a temporary device root. The root is a member, so it
// exists before the constructor body runs and goes only after the destructor body, which keeps the
// settings folder in place through the whole teardown.
struct FieldsRig {
    FieldsRig()
    {
        // The settings file lives in the data folder of the device root.
        root.makeFolder(root.data("Software/Brask/Kestrun Navigator"));
        Settings::initialize();
        createDataFields(Settings::instance());
    }
    ~FieldsRig()
    {
        // The destruction test has already destroyed the fields by the time it gets here.
        // Otherwise they go first, while the settings their providers may write to are still
        // there.
        if (dataFieldsCreated())
            destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    // Registers a counting provider and hands back a plain pointer for reading its counters. The
    // caller must not delete it: the provider dies with the fields. The id serves as the title
    // too, and a failed registration is reported without stopping the test.
    CountingProvider* add(uint32_t group, const char16_t* id, bool resettable, bool realOnly,
        const char16_t* value = u"1", const char16_t* unit = u"km", int32_t* kept = nullptr)
    {
        auto* provider = new CountingProvider(value, unit, kept);
        EXPECT_NE(registerDataField(provider, group, id, StaticText{id, nullptr}, StaticText{u"d", nullptr},
                      resettable, realOnly),
            nullptr);
        return provider;
    }

    TempDeviceRoot root;
};

// Only the flags are filled in; they are what the real-fixes-only rule is tested with.
TimedGpsFix fixWith(uint32_t flags)
{
    TimedGpsFix timed;
    timed.fix.flags = flags;
    return timed;
}

}  // namespace

TEST(DataFieldsTest, GroupsComeFromTheTableAndNoCpuFieldExistsHere)
{
    FieldsRig rig;
    // In table order, so a position here is the group number the other tests use: 0 is trip1, 4 is
    // gpsdata, 13 is inet. The list must have an entry for each index below the group count.
    const char16_t* ids[] = {u"trip1", u"trip2", u"max", u"navigation", u"gpsdata", u"altitude", u"precision",
        u"dgps", u"area", u"sonar", u"map", u"system", u"weather", u"inet"};
    for (uint32_t i = 0; i < DataFieldGroup::count; ++i) {
        ASSERT_NE(dataFieldGroup(i), nullptr);
        EXPECT_EQ(std::u16string(dataFieldGroup(i)->id()), ids[i]);
    }
    EXPECT_EQ(std::u16string(dataFieldGroup(6)->title().text), u"GPS data precision");
    // Fourteen groups take the indexes 0 to 13, so 14 is the first one past the end.
    EXPECT_EQ(dataFieldGroup(14), nullptr);
    EXPECT_EQ(findDataField(u"cpu"), nullptr);
}

TEST(DataFieldsTest, TheAddressSearchTimesShowTheLastStoredDurations)
{
    FieldsRig rig;
    // Three different values, so a field reading its neighbour's counter would fail; the zero
    // checks that an empty duration still prints as "0".
    RenderStatistics::citySearchFirstTime = 7;
    RenderStatistics::streetSearchFirstTime = 42;
    RenderStatistics::buildingSearchFirstTime = 0;
    const struct {
        const char16_t* id;
        const char16_t* title;
        const char* value;
    } cases[] = {
        {u"fc1st", u"First elment (city search) time", "7"},
        {u"fs1st", u"First elment (street search) time", "42"},
        {u"fb1st", u"First elment (building search) time", "0"},
    };
    UnitOptions units;
    for (const auto& c : cases) {
        DataField* field = findDataField(c.id);
        ASSERT_NE(field, nullptr) << utf8(os::String(c.id));
        os::String title;
        field->title(title);
        EXPECT_EQ(text(title), c.title);
        EXPECT_EQ(field->group(), 10u);
        EXPECT_FALSE(field->resettable());
        os::String value, unit;
        field->provider()->valueText(value, unit, units);
        EXPECT_EQ(utf8(value), c.value);
        EXPECT_EQ(utf8(unit), "ms");
    }
    // These counters are static and outlast the rig, so they are put back for later tests.
    RenderStatistics::citySearchFirstTime = 0;
    RenderStatistics::streetSearchFirstTime = 0;
}

TEST(DataFieldsTest, FindIsExactAndCaseSensitive)
{
    FieldsRig rig;
    // Taken before the probe is added: the group may already hold fields, and the old size is the
    // index the new one must get.
    const uint32_t before = dataFieldGroup(4)->size();
    CountingProvider* probe = rig.add(4, u"probe", false, false);
    rig.add(2, u"maxprobe", true, true);
    rig.add(5, u"probe", false, false);  // a field of the same id in a later group is never found
    // Covers a different case, a shortened id, a trailing space and a null id. "speed" is not
    // added by this test, so it has to come from the fields created with the rig.
    struct Case {
        const char16_t* id;
        bool found;
    } cases[] = {{u"probe", true}, {u"Probe", false}, {u"prob", false}, {u"probe ", false}, {u"maxprobe", true},
        {u"speed", true}, {u"Speed", false}, {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(findDataField(c.id) != nullptr, c.found) << (c.id ? utf8(os::String(c.id)) : "null");
    EXPECT_EQ(findDataField(u"probe")->provider(), probe) << "groups are searched in order";
    EXPECT_EQ(dataFieldGroup(4)->find(u"probe")->provider(), probe);
    EXPECT_EQ(dataFieldGroup(4)->fieldAt(before)->provider(), probe) << "a field joins the end of its group";
    EXPECT_EQ(dataFieldGroup(4)->fieldAt(before + 1), nullptr);
    // Registration attaches the provider once, and the lookups above do not attach it again.
    EXPECT_EQ(probe->attached, 1);
}

TEST(DataFieldsTest, SimulatedFixesSkipTheRealFixesOnlyFieldsAndUnlistedFieldsGetNothing)
{
    FieldsRig rig;
    // A field with this id is already in the group, so the counters are read through the returned
    // pointer and not through a lookup.
    CountingProvider* speed = rig.add(4, u"speed", false, false);
    CountingProvider* odometer = rig.add(2, u"odometer", false, true);
    CountingProvider* own = new CountingProvider(u"x", nullptr);
    // Constructed directly and never registered, so it belongs to no group's list although it is
    // given one. Declared after the rig, it is destroyed while that group still exists.
    DataField unlisted(own, dataFieldGroup(4), 4, u"own", StaticText{u"own", nullptr}, StaticText{}, true, false,
        false);
    EXPECT_EQ(findDataField(u"own"), nullptr);

    // A real fix, a simulated one and one without a position. The real-only field misses just the
    // second, since a fix without a position is not simulated: 3 updates against 2.
    updateDataFields(fixWith(GpsFix::PositionValid));
    updateDataFields(fixWith(GpsFix::PositionValid | GpsFix::Simulated));
    updateDataFields(fixWith(GpsFix::NoPosition));
    EXPECT_EQ(speed->updates, 3);
    EXPECT_EQ(odometer->updates, 2);
    notifyDataFieldsGpsLost();
    EXPECT_EQ(speed->losses, 1);
    EXPECT_EQ(odometer->losses, 1);
    EXPECT_TRUE(resetAllDataFieldsNow());
    EXPECT_EQ(speed->resets, 1) << "reset-all resets fields that are not resettable too";
    EXPECT_EQ(odometer->resets, 1);
    // Counts never go below zero, so a zero sum proves all three are zero.
    EXPECT_EQ(own->updates + own->losses + own->resets, 0);
    EXPECT_EQ(own->attached, 1);
}

// End to end: the position processor's hook feeds the fields as the application's does.
TEST(DataFieldsTest, TheProcessorFeedsEveryFixAndTellsTheLoss)
{
    FieldsRig rig;
    CountingProvider* speed = rig.add(4, u"speed", false, false);
    CountingProvider* trip = rig.add(0, u"tripodometer", true, true);
    struct Hooks : GpsPositionHooks {
        void positionLost() override { notifyDataFieldsGpsLost(); }
        void fixProcessed(const TimedGpsFix& fix) override { updateDataFields(fix); }
    } hooks;
    GpsPositionProcessor processor([] { return GpsPositionProcessor::Options(); }, nullptr, nullptr);
    processor.setHooks(&hooks);
    GpsFix fix(GpsFix::PositionValid);
    fix.latitude = 48;
    fix.longitude = 11;
    processor.positionChanged(fix);
    GpsFix demo = fix;
    demo.flags |= GpsFix::Simulated;
    processor.positionChanged(demo);
    // A fix without a position still reaches the fields as an update and also reports the loss,
    // which gives 3 updates and 1 loss.
    processor.positionChanged(GpsFix(GpsFix::NoPosition));
    EXPECT_EQ(speed->updates, 3);
    EXPECT_EQ(trip->updates, 2) << "the demo fix does not count";
    EXPECT_EQ(speed->losses, 1);
    processor.setHooks(nullptr);
}

TEST(DataFieldsTest, DestructionEmptiesTheArrayAndWritesTheSettingsOnce)
{
    FieldsRig rig;
    // Shared by the three providers below, whose destructors raise it to 101, 102 and 103. It ends
    // before the rig does, so the fields must be destroyed inside the test body.
    int32_t kept = 100;
    rig.add(0, u"a", false, false, u"1", u"km", &kept);
    rig.add(5, u"b", false, false, u"1", u"km", &kept);
    rig.add(13, u"c", false, false, u"1", u"km", &kept);
    os::SettingsFile& store = SettingsRegistry::instance()->store();
    // Read after the registrations, so only writes made by the shut-down are counted: three
    // changed values, one write.
    const uint32_t before = store.writeCount();
    // The application's shut-down order: one batch around the destruction.
    SettingsRegistry::instance()->beginBatch();
    destroyDataFields();
    saveSettings();
    EXPECT_EQ(store.writeCount(), before + 1);
    EXPECT_EQ(Settings::instance().TrackNumber.get(), 103);
    // Even valid group numbers give null once the fields are destroyed.
    for (uint32_t i = 0; i < DataFieldGroup::count; ++i)
        EXPECT_EQ(dataFieldGroup(i), nullptr);
    EXPECT_EQ(findDataField(u"a"), nullptr);
    EXPECT_FALSE(dataFieldsCreated());
}

TEST(DataFieldsTest, TheDumpIsTabSeparatedUtf8WithCrLfThatPythonsCsvReads)
{
    FieldsRig rig;
    rig.add(0, u"probe_odometer", true, true, u"12.5", u"km");
    rig.add(4, u"probe_speed", false, false, u"", nullptr);
    // Characters that take two and three bytes in UTF-8, in the title, the value and the unit.
    rig.add(11, u"Gr\u00fc\u00dfe", false, false, u"\u2603", u"\u00b0C");
    UnitOptions units;
    const os::Path path(os::FileSystem::dataFolder(), os::String(u"Gauges.txt"));
    // The dump has to append: this line must survive as the first row. Its closing TAB gives it
    // the same three columns as a dumped field.
    rig.root.writeFile(rig.root.data("Gauges.txt"), "earlier\tline\t\r\n");
    dumpDataFields(path, units);
    const std::string bytes = TempDeviceRoot::readFile(rig.root.data("Gauges.txt"));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_NE(bytes.find("probe_speed\t\t\r\n"), std::string::npos) << "an empty unit ends the line in a TAB";
    const std::string script = rig.root.data("read_dump.py");
    // Reading with newline='' leaves the CR LF pairs to the csv module. Equal counts of CR LF and
    // rows mean that no row is broken over lines, and the built-in fields are filtered from the
    // printed list but still checked for three columns.
    rig.root.writeFile(script,
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline=''), delimiter='\\t'))\n"
        "ours = ('earlier', 'probe_odometer', 'probe_speed', 'Gr\\u00fc\\u00dfe', 'Total.All')\n"
        "print(repr([r for r in rows if r[0] in ours]))\n"
        "print(open(sys.argv[1], 'rb').read().count(b'\\r\\n') == len(rows), all(len(r) == 3 for r in rows))\n");
    const std::string parsed =
        commandOutput("/usr/bin/python3 " + quote(script) + " " + quote(rig.root.data("Gauges.txt")));
    // Fields in group order; the traffic fields of the last group come without a counter
    // here and show nothing.
    EXPECT_EQ(parsed,
        "[['earlier', 'line', ''], ['probe_odometer', '12.5', 'km'], ['probe_speed', '', ''], "
        "['Grüße', '☃', '°C'], ['Total.All', '', '']]\nTrue True\n");
}

TEST(DataFieldsTest, ScriptDumpPathsStayInsideTheResultsFolder)
{
    // No rig is needed, as the path check uses neither fields nor settings.
    TempDeviceRoot root;
    const os::Path results(os::FileSystem::dataFolder(), os::String(u"Results"));
    // Both kinds of slash count as separators. In the fifth case the first ".." only undoes "sub"
    // and the second one leaves the folder. An empty name and "." would name the folder itself, so
    // they are refused as well.
    struct Case {
        const char16_t* name;
        bool inside;
    } cases[] = {
        {u"Gauges.txt", true},
        {u"sub\\Gauges.txt", true},
        {u"..\\Gauges.txt", false},
        {u"../../Gauges.txt", false},
        {u"sub\\..\\..\\x.txt", false},
        {u"", false},
        {u".", false},
    };
    for (const Case& c : cases) {
        const os::Path path = scriptResultPath(results, os::String(c.name));
        // A refused name comes back as an invalid path.
        EXPECT_EQ(path.isValid(), c.inside) << utf8(os::String(c.name)) << " -> " << utf8(path.text());
        if (path.isValid()) {
            EXPECT_TRUE(path.isInside(results));
        }
    }
}

TEST(DataFieldsTest, GaugeDrawingIsSwitchedOnAndOff)
{
    // The switch is global, so the test first puts it in a known state, and it ends with drawing
    // off.
    disableGaugeDrawing();
    EXPECT_FALSE(gaugeDrawingEnabled());
    enableGaugeDrawing();
    EXPECT_TRUE(gaugeDrawingEnabled());
    disableGaugeDrawing();
    EXPECT_FALSE(gaugeDrawingEnabled());
}

}  // namespace datafieldstest
