/*
 * Turns the statistics that map drawing and the running application leave behind into the texts of
 * data fields. The map group is driven by a table: a row names the statistics words and a form,
 * and one provider class formats whatever its row points at. The system group reads its numbers
 * through plain functions, through members of a SystemStatisticsSource, or from an atomic error
 * counter. The providers hold references or pointers and cache no values, so a text shows the
 * number as it stands when valueText runs. The register functions at the end create the providers
 * and hand them over with their ids and titles.
 */
#include "screens/gauges/StatisticsFields.h"

#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "map/Map.h"
#include "map/RenderStatistics.h"
#include "os/core/Heap.h"
#include "os/core/ScopedLock.h"
#include "os/formats/SettingsFile.h"
#include "os/io/Path.h"
#include "os/text/Translator.h"
#include "render/overlays/OverlaySources.h"
#include "gfx/Canvas.h"
#include "screens/DataFieldFamilies.h"
#include "screens/gauges/GaugeDrawing.h"
#include "skin/SkinStyle.h"
#include "ui/settings/SettingsRegistry.h"

namespace gauges {

// The form decides both the look of the text and which pointers of a row are read. time reads the
// row's time word, mapFile reads neither time nor counts, and the others read one, two or three of
// the counts.
enum class StatisticForm : uint8_t {
    time,
    count,
    groupedCount,
    pieces,
    threeCounts,
    bytes,
    level,
    mapFile,
};

// A row fills either time or the leading entries of counts, and what it leaves out is null.
// valueText follows the pointers without checking them, so a row must supply what its form reads:
// threeCounts needs all three counts, level needs two, and count, groupedCount, pieces and bytes
// need the first.
struct MapStatisticProvider::Row {
    const os::Char* id;
    const os::Char* title;
    const os::Char* description;
    StatisticForm form;
    const RenderStatistics::Time* time;
    const RenderStatistics::Count* counts[3];
};

namespace {

constexpr uint32_t mapStatisticsGroup = 10;
constexpr uint32_t systemStatisticsGroup = 11;

using RS = RenderStatistics;
using Form = StatisticForm;

// Providers keep a reference to their row, which works because this table lives as long as the
// program. An empty {} for the counts leaves three null pointers, so a time row can never be
// mistaken for the mapRenderings row where counts[0] is compared.
const MapStatisticProvider::Row mapStatisticRows[] = {
    {u"mapcovertime", u"Map covering", u"Time spent for searching maps that cover visible area.", Form::time,
     &RS::mapCoverTime, {}},
    {u"mapopeningtime", u"Map Opening", u"Time spent opening map.", Form::time, &RS::mapOpeningTime, {}},
    {u"maprenderingtime", u"Map Rendering",
     u"Time spent rendering the map. If this value is above 1 second, then the map probably should be specially "
     u"optimized.",
     Form::time, &RS::mapRenderingTime, {}},
    {u"mapfastrenderingtime", u"Fast Rendering", u"Time spent rendering the map in a fast mode.", Form::time,
     &RS::fastRenderingTime, {}},
    {u"jamsrenderingtime", u"Jams Draw.", u"Time spent to draw traffic jams.", Form::time, &RS::jamsRenderingTime,
     {}},
    {u"trackrenderingtime", u"Trk Rendering", u"Time spent rendering tracks.", Form::time, &RS::trackRenderingTime,
     {}},
    {u"waypointrenderingtime", u"Wpts Rendering", u"Time spent rendering waypoints.", Form::time,
     &RS::waypointRenderingTime, {}},
    {u"routesrenderingtime", u"Routes Rendering", u"Time spent rendering routes.", Form::time,
     &RS::routesRenderingTime, {}},
    {u"labelsiconsrenderingtime", u"Label redraw.", u"Label redraw time.", Form::time, &RS::labelsRenderingTime, {}},
    {u"drawtexttime", u"Text redraw.", u"Text redraw time.", Form::time, &RS::textRenderingTime, {}},
    {u"objectsrendered", u"Objects", u"The number of points/polylines/polygons drawn last time.", Form::threeCounts,
     nullptr, {&RS::pointObjects, &RS::lineObjects, &RS::areaObjects}},
    {u"pointsinobjectsrendered", u"Points in objects", u"Total points count rendered in last darw.",
     Form::threeCounts, nullptr, {&RS::linePoints, &RS::areaPoints, &RS::rectanglePoints}},
    {u"labelsrendered", u"Labels in objects", u"Total labels rendered last time.", Form::threeCounts, nullptr,
     {&RS::pointLabels, &RS::lineLabels, &RS::areaLabels}},
    {u"blocksrendered", u"Blocks", u"The number of map blocks shown on the screen during the last redrawing",
     Form::count, nullptr, {&RS::blocks}},
    {u"maprenderings", u"Map Renderings", u"Count of map redrawings.", Form::groupedCount, nullptr,
     {&RS::mapRenderings}},
    {u"mapfile", u"File Name",
     u"Name of map file currently shown. Only one name is displayed if several files from the atlas are visible.",
     Form::mapFile, nullptr, {}},
    {u"maplevel", u"Map Zoom Level",
     u"The ordinal of currently visible map zoom level  (0 is most detailed one).", Form::level, nullptr,
     {&RS::mapLevel, &RS::mapLevelBits}},
    {u"mapsincache", u"Maps in Cache",
     u"The number of map files currently loaded in the cache. This value affects the amount of RAM consumed.",
     Form::count, nullptr, {&RS::mapsInCache}},
    {u"fntime", u"Map infotip",
     u"Time spent to find nearest objects on map tapping point to show their properties.", Form::time,
     &RS::nearestObjectsTime, {}},
    {u"fn1st", u"First elment search time", u"Time of the nearest objects search till the first element is shown.",
     Form::time, &RS::nearestFirstTime, {}},
    {u"fc1st", u"First elment (city search) time", u"Time of the city search till the first element is shown.",
     Form::time, &RS::citySearchFirstTime, {}},
    {u"fs1st", u"First elment (street search) time", u"Time of the street search till the first element is shown.",
     Form::time, &RS::streetSearchFirstTime, {}},
    {u"fb1st", u"First elment (building search) time",
     u"Time of the building search till the first element is shown.", Form::time, &RS::buildingSearchFirstTime, {}},
    {u"indexchecktime", u"Check atlas time", u"Time spent opening map.", Form::time, &RS::indexCheckTime, {}},
    {u"indexingtime", u" Indexation", u"Time spent opening map.", Form::time, &RS::indexingTime, {}},
    {u"3drenderingtime", u"3D rendering",
     u"Time spent for the last rendering of 3D buildings. If this value is more than 1 c, then building models may "
     u"need special optimization.",
     Form::time, &RS::buildingsRenderingTime, {}},
    {u"3drenderingtimetrianglescount", u"3D triangles count",
     u"Count of the triangles used for rendering of 3D buildings last frame.", Form::pieces, nullptr,
     {&RS::buildingTriangles}},
    {u"modelsloadingtime", u"Models loading", u"Time spent for the last loading of 3D-models.", Form::time,
     &RS::modelsLoadingTime, {}},
    {u"glrenderingtime", u"GL rendering", u"Time spent for GL-rendering", Form::time, &RS::glRenderingTime, {}},
    {u"modelsloaded", u"Loaded models", u"Count of loaded models.", Form::count, nullptr, {&RS::modelsLoaded}},
    {u"modelsupdated", u"Updated models", u"Count of updated models.", Form::count, nullptr, {&RS::modelsUpdated}},
    {u"modelscount", u"Models", u"Count of 3D-models.", Form::count, nullptr, {&RS::modelCount}},
    {u"texturesize", u"Textures memory", u"Size of memory allocated for textures.", Form::bytes, nullptr,
     {&RS::textureMemory}},
    {u"texturepoolsize", u"Textures pool", u"Size of free memory in textures pool.", Form::bytes, nullptr,
     {&RS::texturePoolFree}},
};
// Adding or removing a row stops the build until this number is changed as well, which guards
// against a row being dropped unnoticed.
static_assert(sizeof(mapStatisticRows) / sizeof(mapStatisticRows[0]) == 34);

os::String statisticUnit(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// Milliseconds past the signed range still show as a number, the largest one.
int32_t clampedMilliseconds(uint32_t value)
{
    // The comparison is made unsigned, before the conversion. A reading of 3000000000 becomes
    // 2147483647 instead of turning into a negative number.
    return value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

// Shared by the map rows, the system readers and the source timings, so all of them clamp, group
// digits and translate the unit in the same way.
void timeTexts(uint32_t milliseconds, os::String& value, os::String& unit, const UnitOptions& units)
{
    value = formatGroupedInteger(clampedMilliseconds(milliseconds), units);
    unit = statisticUnit(u"ms");
}

// The name of the map in view: the last part of its back-slash path.
os::String currentMapFileName()
{
    Map* map = render::overlaySources().globalMap();
    // Without a map the field gets an empty text. A map with an empty name gives the same result
    // below, before a path is built from it.
    if (!map)
        return os::String();
    os::String name;
    map->name(name);
    return name.isEmpty() ? name : os::Path(name).fileName();
}

// A statistic of the system group read through a function; times in milliseconds.
class SystemStatisticProvider final : public DataFieldProvider {
public:
    using Reader = uint32_t (*)();
    // The reader is called at each drawing without a null check, so it has to be a real function.
    // The flag chooses between a grouped number with a unit and bare digits.
    SystemStatisticProvider(Reader reader, bool milliseconds)
        : m_reader(reader)
        , m_milliseconds(milliseconds)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override
    {
        if (m_milliseconds) {
            timeTexts(m_reader(), value, unit, units);
            return;
        }
        // A plain count goes out without digit grouping, and the unit is emptied so that nothing
        // the caller left in it is shown beside the number.
        value = os::String::format(u"%u", m_reader());
        unit = os::String();
    }

private:
    Reader m_reader;
    bool m_milliseconds;
};

class FreeMemoryProvider final : public DataFieldProvider {
public:
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override
    {
        // The free memory is asked for anew on each call, so the field follows it from drawing to
        // drawing.
        formatByteSizeParts(os::availablePhysicalMemory(), false, units, value, unit);
    }
};

// A timing of the application, read through the source at every drawing.
class SourceTimeProvider final : public DataFieldProvider {
public:
    using Reader = uint32_t (SystemStatisticsSource::*)();
    // The source is kept by reference and must outlive the provider. The reader is a pointer to
    // one of the source's virtual members, so a single class serves the start, redraw, road
    // matching and routing times.
    SourceTimeProvider(SystemStatisticsSource& source, Reader reader)
        : m_source(source)
        , m_reader(reader)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override
    {
        // The call through the member pointer is still virtual: naming
        // SystemStatisticsSource::initTime at registration runs the override of the actual source.
        timeTexts((m_source.*m_reader)(), value, unit, units);
    }

private:
    SystemStatisticsSource& m_source;
    Reader m_reader;
};

// The answers of a source that does not exist.
class NoSystemStatistics final : public SystemStatisticsSource {
public:
    uint32_t initTime() override { return 0; }
    uint32_t redrawTime() override { return 0; }
    uint32_t lockOnRoadTime() override { return 0; }
    uint32_t routingTime() override { return 0; }
    uint32_t batteryLevel(bool& charging) override
    {
        // Charging has to be cleared along with the level, since BatteryProvider looks at it
        // first. UINT32_MAX lies above 100 and so counts as not known: no text, and a silver
        // battery.
        charging = false;
        return UINT32_MAX;
    }
};

SystemStatisticsSource& sourceOrDefaults(SystemStatisticsSource* source)
{
    static NoSystemStatistics defaults;
    return source ? *source : defaults;
}

uint32_t noTime()
{
    return 0;
}

// Fits the Reader signature of SystemStatisticProvider. Before there is a settings registry the
// count is 0.
uint32_t settingsWrites()
{
    SettingsRegistry* registry = SettingsRegistry::instance();
    return registry ? registry->store().writeCount() : 0;
}

uint32_t poiRenderTime()
{
    return RenderStatistics::poiRenderTime.load();
}

// Puts a field into the system group. Fields are not resettable unless the caller says so, and the
// closing false means that they do not ask for real fixes.
void addSystemField(DataFieldProvider* provider, const os::Char* id, const os::Char* title,
                    const os::Char* description, bool resettable = false)
{
    registerDataField(provider, systemStatisticsGroup, id, StaticText{title, nullptr},
                      StaticText{description, nullptr}, resettable, false);
}

}  // namespace

MapStatisticProvider::MapStatisticProvider(const Row& row)
    : m_row(row)
{
}

void MapStatisticProvider::reset()
{
    // The map redraw counter is the one row that can be reset, and it is recognised by the address
    // of its word. registerMapStatisticsFields makes the same comparison for the resettable flag,
    // so the two must change together; otherwise a field would offer a reset that does nothing.
    if (m_row.counts[0] != &RenderStatistics::mapRenderings)
        return;
    // The counter is cleared while holding the lock of the statistics. Reading in valueText takes
    // no lock and relies on load().
    os::ScopedLock lock(RenderStatistics::lock);
    RenderStatistics::mapRenderings = 0;
}

// Only time, pieces and bytes write the unit. The other forms leave it as the caller passed it in.
void MapStatisticProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    const RenderStatistics::Count* const* counts = m_row.counts;
    switch (m_row.form) {
    case Form::time:
        timeTexts(m_row.time->load(), value, unit, units);
        return;
    case Form::count:
        value = os::String::format(u"%d", counts[0]->load());
        return;
    case Form::groupedCount:
        value = formatGroupedInteger(counts[0]->load(), units);
        return;
    case Form::pieces:
        value = formatGroupedInteger(counts[0]->load(), units);
        unit = statisticUnit(u"pcs.");
        return;
    case Form::threeCounts:
        // The order follows the row: 12 points, 340 lines and 56 areas drawn show as 12/340/56.
        value = os::String::format(u"%d/%d/%d", counts[0]->load(), counts[1]->load(), counts[2]->load());
        return;
    case Form::bytes: {
        // A negative word is no size: nothing is allocated.
        const int32_t bytes = counts[0]->load();
        // The clamp has to come before the widening, because -1 converted straight to 64 unsigned
        // bits would read as about 18 quintillion bytes.
        formatByteSizeParts(uint64_t(bytes < 0 ? 0 : bytes), false, units, value, unit);
        return;
    }
    case Form::level: {
        const int32_t level = counts[0]->load();
        // A level of -1 stands for no level and shows as a dash. Otherwise both words are shown:
        // level 2 with 14 bits gives "#2 (14 bits)".
        value = level == -1 ? os::String(u"-") : os::String::format(u"#%d (%d bits)", level, counts[1]->load());
        return;
    }
    case Form::mapFile:
        value = currentMapFileName();
        return;
    }
}

// Keeps a reference, so reset() and valueText() work on the caller's counter itself and not on a
// copy. The counter must live as long as the provider.
ProtocolErrorsProvider::ProtocolErrorsProvider(std::atomic<uint32_t>& count)
    : m_count(count)
{
}

void ProtocolErrorsProvider::reset()
{
    m_count = 0;
}

void ProtocolErrorsProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    // The caller's unit options are ignored and the number is grouped by options made here. The
    // millisecond clamp is borrowed purely for its range check, as the counter is unsigned too.
    const UnitOptions application(true);
    value = formatGroupedInteger(clampedMilliseconds(m_count.load()), application);
}

BatteryProvider::BatteryProvider(SystemStatisticsSource& source)
    : m_source(source)
{
}

void BatteryProvider::valueText(os::String& value, os::String& unit, const UnitOptions&)
{
    bool charging = false;
    const uint32_t level = m_source.batteryLevel(charging);
    // Charging wins over the level: the word replaces the percentage and no unit is set.
    if (charging) {
        value = statisticUnit(u"Charging");
        return;
    }
    // An unknown level leaves both texts untouched, so the field shows no number instead of a
    // wrong one.
    if (level > 100)
        return;
    value = os::String::format(u"%u", level);
    unit = os::String(u"%");
}

// The battery takes the right end of the body and the base class draws the texts in what remains.
// While charging there is no picture, so the base class gets the full width and the extension
// unchanged.
void BatteryProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                           const UnitOptions& units, int32_t extension)
{
    bool charging = false;
    const uint32_t level = m_source.batteryLevel(charging);
    if (charging) {
        DataFieldProvider::draw(canvas, compact, x, y, width, height, units, extension);
        return;
    }
    constexpr uint32_t whiteBody = 0xFFFFFF;
    constexpr uint32_t silverBody = 0xC0C0C0;
    constexpr uint32_t black = 0x000000;
    constexpr uint32_t chargeBlue = 0x0000FF;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Without a skin style, or with a scale of 0, sizes fall back to a factor of 1, so the body
    // keeps a width.
    const int32_t s = style && style->pixelScale() != 0 ? style->pixelScale() : 1;
    const bool known = level <= 100;
    // The edges are worked out in 64 bits so that large coordinates cannot overflow before the
    // range check below. At scale 2 the body is 26 wide when compact is 1 and 36 otherwise.
    const int64_t bodyWidth = int64_t(compact == 1 ? 13 : 18) * s;
    // Coordinates past the canvas's range are of no gauge on screen.
    const int64_t left64 = int64_t(x) + width - bodyWidth;
    const int64_t top64 = int64_t(y) - extension;
    const int64_t right64 = int64_t(x) + width;
    const int64_t bottom64 = int64_t(y) + height;
    // This must stay ahead of the narrowing to 32 bits. Returning here leaves out the texts as
    // well, since they are drawn last.
    if (width <= 0 || height <= 0 || left64 < INT32_MIN || top64 < INT32_MIN || right64 > INT32_MAX ||
        bottom64 > INT32_MAX)
        return;
    const int32_t left = int32_t(left64), top = int32_t(top64), right = int32_t(right64), bottom = int32_t(bottom64);
    canvas.drawRectBordered(left, top, right, bottom, known ? whiteBody : silverBody, black);
    const int32_t inset = (compact == 1 ? 3 : 4) * s;
    // The battery's terminal: a line one scale unit thick just above the body. At scale 1 with
    // compact 1 the body is 13 wide and the line starts and ends 3 in from its sides.
    canvas.drawStyledLine(left + inset, top - s, right - inset, top - s, 0, s, black);
    if (known) {
        // The bar keeps two scale units clear of the body's edges and grows upward. With scale 1,
        // top 0 and bottom 24 there are 20 units inside; a level of 75 puts the bar's top at 2 +
        // 0.25 * 20 = 7, so it fills 15 of them. At 0 the top meets the bottom.
        const int32_t barTop = top + 2 * s + int32_t((1.0 - double(level) / 100.0) * double(bottom - top - 4 * s));
        canvas.drawRectBordered(left + 2 * s, barTop, right - 2 * s, bottom - 2 * s, chargeBlue, chargeBlue);
    }
    // The texts end where the battery begins. They get an extension of 0 because the picture has
    // already used the space above the body.
    DataFieldProvider::draw(canvas, compact, x, y, left - x, height, units, 0);
}

std::atomic<uint32_t>& protocolErrorCount()
{
    // Created on first use and shared by all callers, so the provider and any code that counts
    // errors see the same number.
    static std::atomic<uint32_t> count{0};
    return count;
}

}  // namespace gauges

void registerMapStatisticsFields()
{
    // The loop variable must stay a reference. The provider stores the address of the row, and a
    // copy would be gone after each turn of the loop.
    for (const gauges::MapStatisticProvider::Row& row : gauges::mapStatisticRows) {
        const bool resettable = row.counts[0] == &RenderStatistics::mapRenderings;
        registerDataField(new gauges::MapStatisticProvider(row), gauges::mapStatisticsGroup, row.id,
                          StaticText{row.title, nullptr}, StaticText{row.description, nullptr}, resettable, false);
    }
}

void registerSettingsWritesField()
{
    // The false marks a plain count, shown without a unit.
    gauges::addSystemField(new gauges::SystemStatisticProvider(gauges::settingsWrites, false), u"SettingsWrites",
                           u"Settings writes", u"The number of times the settings were written.");
}

void registerMemoryField()
{
    gauges::addSystemField(new gauges::FreeMemoryProvider, u"memory", u"Free Memory",
                           u"The amount of free RAM available to applications.");
}

void registerProtocolErrorsField()
{
    // The one field of the system group registered here as resettable; its reset sets the shared
    // counter back to 0.
    gauges::addSystemField(
        new gauges::ProtocolErrorsProvider(gauges::protocolErrorCount()), u"protocolerrors", u"Data Failures",
        u"The increasing counter of damaged data (CRC failures) obtained from the GPS receiver. If the value is "
        u"non-zero and steadily rises, this may be caused by a faulty electrical connection in the serial cable.",
        true);
}

void registerPoiTimeField()
{
    gauges::addSystemField(new gauges::SystemStatisticProvider(gauges::poiRenderTime, true), u"poitime",
                           u"POI Render", u"Time spent rendering POIs.");
}

// A null source is replaced by the defaults before the provider is made, so the field exists
// either way and then shows 0. The lock on road, redraw and routing fields below work the same
// way.
void registerInitTimeField(gauges::SystemStatisticsSource* source)
{
    gauges::addSystemField(new gauges::SourceTimeProvider(gauges::sourceOrDefaults(source),
                                                          &gauges::SystemStatisticsSource::initTime),
                           u"inittime", u"Initialization", u"Time spent to initialize the application.");
}

void registerFilterTimeField()
{
    // The position filter has no timed step of its own: always 0.
    gauges::addSystemField(new gauges::SystemStatisticProvider(gauges::noTime, true), u"kalmantime", u"Kalman",
                           u"Time for GPS data filter using Kalman");
}

void registerLockOnRoadTimeField(gauges::SystemStatisticsSource* source)
{
    gauges::addSystemField(new gauges::SourceTimeProvider(gauges::sourceOrDefaults(source),
                                                          &gauges::SystemStatisticsSource::lockOnRoadTime),
                           u"lortime", u"Lock on Road", u"Time spent to find nearest road to lock on road.");
}

// With a null source the level counts as not known, so the field has no text and draws a silver
// battery.
void registerBatteryField(gauges::SystemStatisticsSource* source)
{
    gauges::addSystemField(new gauges::BatteryProvider(gauges::sourceOrDefaults(source)), u"power", u"Battery",
                           u"Percentage of full battery charge remaining (this value is provided by the operating "
                           u"system).");
}

void registerRedrawTimeField(gauges::SystemStatisticsSource* source)
{
    gauges::addSystemField(new gauges::SourceTimeProvider(gauges::sourceOrDefaults(source),
                                                          &gauges::SystemStatisticsSource::redrawTime),
                           u"redrawtime", u"Redraw", u"Redraw time");
}

void registerRoutingTimeField(gauges::SystemStatisticsSource* source)
{
    gauges::addSystemField(new gauges::SourceTimeProvider(gauges::sourceOrDefaults(source),
                                                          &gauges::SystemStatisticsSource::routingTime),
                           u"routingtime", u"Routing", u"Time spent for automatic routing.");
}
