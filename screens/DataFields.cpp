/*
 * Keeps the dashboard's fields in one process-wide registry and passes fixes, GPS loss and resets
 * on to their providers. createDataFields fills the group slots and then runs the family
 * registrations, which come back through registerDataField to place each field in its group. Until
 * then, and again after destroyDataFields, the slots are null: lookups return null and walks visit
 * nothing. Ownership runs from registry to group to field to provider, so emptying the slots frees
 * everything listed.
 */
#include "screens/DataFields.h"

#include "gps/GpsFix.h"
#include "os/io/DataWriter.h"
#include "os/io/FileOutputStream.h"
#include "os/sys/CpuMeter.h"
#include "screens/DataFieldFamilies.h"
#include "screens/TrafficFields.h"
#include "screens/gauges/ClockFields.h"
#include "screens/gauges/GaugeDrawing.h"
#include "screens/gauges/StatisticsFields.h"
#include "screens/gauges/WeatherFields.h"
#include "screens/gauges/TripFields.h"

uint32_t lastMapOpenDuration = 0;

namespace {

struct GroupEntry {
    const os::Char* id;
    const os::Char* title;
};

// A row's position is the group number that registrations pass, so 3 is navigation and 13 is inet.
// Moving a row would put fields under another group's title.
constexpr GroupEntry groupTable[DataFieldGroup::count] = {
    {u"trip1", u"Trip computer 1"},
    {u"trip2", u"Trip computer 2"},
    {u"max", u"Max values"},
    {u"navigation", u"Navigation"},
    {u"gpsdata", u"GPS data"},
    {u"altitude", u"Altitude"},
    {u"precision", u"GPS data precision"},
    {u"dgps", u"DGPS data"},
    {u"area", u"Area"},
    {u"sonar", u"Sonar data"},
    {u"map", u"Map"},
    {u"system", u"System"},
    {u"weather", u"Weather"},
    {u"inet", u"Internet traffic"},
};

// The application's groups (index = group number) and the gauge drawing switch; only the
// application thread touches them.
struct DataFieldRegistry {
    // Null before createDataFields and after destroyDataFields; code that walks the slots has to
    // skip nulls.
    os::OwnedPtr<DataFieldGroup> groups[DataFieldGroup::count];
    bool created = false;
    bool drawingEnabled = false;
    DataFieldSources sources;
};

DataFieldRegistry& registry()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are set up.
    static DataFieldRegistry instance;
    return instance;
}

// Code unit for code unit, case included.
bool sameId(const os::Char* a, const os::Char* b)
{
    // Stops at the first difference or at the end of a. The final comparison is true only if both
    // texts ended together: "trip1" against "trip" stops at '1' against the terminator and fails.
    // Neither pointer may be null.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Visits groups 0 to 13 and, within each, the fields in registration order. The visitor runs in
// the middle of the list walk, so it must not destroy the groups.
template <typename Visit>
void forEachField(Visit visit)
{
    for (os::OwnedPtr<DataFieldGroup>& group : registry().groups) {
        if (!group)
            continue;
        for (DataField* field : group->fields())
            visit(*field);
    }
}

}  // namespace

void DataFieldProvider::draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width,
                             int32_t height, const UnitOptions& units, int32_t)
{
    gauges::drawFieldValue(*this, canvas, compact, x, y, width, height, units);
}

DataField::DataField(DataFieldProvider* provider, DataFieldGroup* group, uint32_t groupNumber, const os::Char* id,
    StaticText title, StaticText description, bool resettable, bool realFixesOnly, bool listed)
    : m_id(id)
    , m_resettable(resettable)
    , m_realFixesOnly(realFixesOnly)
    , m_listed(listed && group)
    , m_provider(provider)
    , m_group(groupNumber)
    , m_title(title)
    , m_description(description)
{
    // m_listed is already false when group is null, so the pointer is not followed even if the
    // caller asked for a listed field.
    if (m_listed)
        group->append(this);
    // Runs last, when all members are set and a listed field can already be found through its
    // group.
    if (m_provider)
        m_provider->attach();
}

DataFieldGroup::DataFieldGroup(const os::Char* id, StaticText title)
    : m_id(id)
    , m_title(title)
{
}

DataFieldGroup::~DataFieldGroup()
{
    // The list holds plain pointers that the group owns; each field takes its provider with it. An
    // unlisted field is in no list and is not freed here.
    for (DataField* field : m_fields)
        delete field;
}

DataField* DataFieldGroup::find(const os::Char* id) const
{
    if (!id)
        return nullptr;
    for (DataField* field : m_fields) {
        if (sameId(field->id(), id))
            return field;
    }
    return nullptr;
}

DataField* DataFieldGroup::fieldAt(uint32_t index) const
{
    for (DataField* field : m_fields) {
        // Compares before it counts down: for index 2 the first two fields lower it to 0 and the
        // third is returned. An index past the end runs out of fields first.
        if (index-- == 0)
            return field;
    }
    return nullptr;
}

void createDataFields(Settings& settings, const DataFieldSources& sources)
{
    DataFieldRegistry& r = registry();
    // All groups have to exist before the first registration, because registerDataField deletes
    // the provider when its group is missing.
    for (uint32_t i = 0; i < DataFieldGroup::count; ++i)
        r.groups[i].reset(new DataFieldGroup(groupTable[i].id, StaticText{groupTable[i].title, nullptr}));
    r.created = true;
    // Stored before the registrations, so a provider's attach() can already read
    // dataFieldSources().
    r.sources = sources;
    registerDataFields(settings, sources);
}

// The order of the calls is the order of the fields inside a group, and it decides which of two
// equal ids in a group is found first.
void registerDataFields(Settings& settings, const DataFieldSources& sources)
{
    // The trip fields of both trip computers share one record per trip.
    gauges::TripComputers trips;
    // The trips object is a local that ends with this function. A family that needs a record later
    // must keep its own reference to the record, not the address of trips.
    trips.trips[0] = os::RefPtr<gauges::TripRecord>(new gauges::TripRecord);
    trips.trips[1] = os::RefPtr<gauges::TripRecord>(new gauges::TripRecord);
    registerAreaField(settings);
    registerAverageSpeedFields(trips, sources.recentSpeed);
    registerAzimuthField();
    registerBearingField(sources.route);
    registerClockFixupFields(sources.positionProcessor);
    // The application's processor load cannot be measured on every platform.
    if (os::CpuMeter::isAvailable())
        registerCpuUsageField();
    registerDepthField();
    registerWaypointNameFields(sources.route);
    registerDgpsFields();
    registerRouteDistanceFields(sources.route);
    registerElevationFields();
    registerArrivalFields(sources.route);
    registerGpsFixField();
    registerSettingsWritesField();
    registerGeoidField();
    registerInclineFields();
    registerHdopField();
    registerTrafficDataFields(sources.trafficCounter);
    registerInitTimeField(sources.system);
    registerFilterTimeField();
    registerLatitudeField();
    registerLongitudeField();
    registerLockOnRoadTimeField(sources.system);
    registerManeuverField(sources.route);
    registerMapStatisticsFields();
    registerElevationExtremesFields(settings);
    registerMaxSpeedField(settings);
    registerVerticalSpeedExtremesFields(settings);
    registerMemoryField();
    registerOdometerFields(settings, trips);
    registerPointerField(sources.route);
    registerBatteryField(sources.system);
    registerPositionPrecisionField();
    registerProtocolErrorsField();
    registerRedrawTimeField(sources.system);
    registerRoutingTimeField(sources.system);
    registerSatellitesField();
    registerSpeedField();
    registerTemperatureField();
    registerClockFields();
    registerTimeZoneField();
    registerTripTimeFields(settings, trips);
    registerMagneticVariationField();
    registerVdopField();
    registerVmgField(sources.route);
    registerVerticalSpeedField();
    registerSunFields();
    registerWeatherFields(sources.forecast);
    registerPoiTimeField();
}

void destroyDataFields()
{
    DataFieldRegistry& r = registry();
    // The groups go before the sources are cleared, so provider destructors still see the sources
    // through dataFieldSources(). The gauge drawing switch keeps its state.
    for (os::OwnedPtr<DataFieldGroup>& group : r.groups)
        group.reset();
    r.created = false;
    r.sources = DataFieldSources();
}

const DataFieldSources& dataFieldSources()
{
    return registry().sources;
}

bool dataFieldsCreated()
{
    return registry().created;
}

DataFieldGroup* dataFieldGroup(uint32_t number)
{
    // Unsigned, so a negative number converted by a caller becomes a huge one and also yields
    // null.
    return number < DataFieldGroup::count ? registry().groups[number].get() : nullptr;
}

// Takes over the provider in either case, so after a null result the caller must not use it again.
// The returned field belongs to its group.
DataField* registerDataField(DataFieldProvider* provider, uint32_t group, const os::Char* id, StaticText title,
    StaticText description, bool resettable, bool realFixesOnly)
{
    DataFieldGroup* target = dataFieldGroup(group);
    if (!target) {
        delete provider;
        return nullptr;
    }
    return new DataField(provider, target, group, id, title, description, resettable, realFixesOnly, true);
}

DataField* findDataField(const os::Char* id)
{
    if (!id)
        return nullptr;
    // If two groups hold the same id, the one with the lower group number wins.
    for (os::OwnedPtr<DataFieldGroup>& group : registry().groups) {
        if (!group)
            continue;
        if (DataField* field = group->find(id))
            return field;
    }
    return nullptr;
}

void updateDataFields(const TimedGpsFix& fix)
{
    const bool simulated = fix.fix.has(GpsFix::Simulated);
    forEachField([&](DataField& field) {
        // This return leaves only the visitor for this field; the walk goes on with the next one.
        if (!field.provider() || (simulated && field.realFixesOnly()))
            return;
        field.provider()->onGpsUpdate(fix);
    });
}

void notifyDataFieldsGpsLost()
{
    // Not filtered by realFixesOnly: fields that skip simulated fixes are told of the loss as
    // well.
    forEachField([](DataField& field) {
        if (field.provider())
            field.provider()->onGpsLost();
    });
}

bool resetAllDataFieldsNow()
{
    forEachField([](DataField& field) {
        if (field.provider())
            field.provider()->reset();
    });
    // Also true when no groups exist, so the result does not tell whether anything was reset.
    return true;
}

void writeDataFieldLine(const DataField& field, const os::Path& path, const UnitOptions& units)
{
    // Without a provider, value and unit stay empty and the line is still written, as the title
    // and two tabs. The title is the field's own, not the caption a provider may give in
    // titleText.
    os::String title, value, unit;
    field.title(title);
    if (field.provider())
        field.provider()->valueText(value, unit, units);
    os::FileOutputStream out(path.text(), false);
    // Moves to the end, which makes the write an append. dumpDataFields opens the file anew for
    // each field, so without this the lines would overwrite one another.
    out.seek(0, 2);
    os::DataWriter writer(out);
    writer.setEncoding(os::encodingUtf8);
    // No byte order mark, since every appended line would otherwise put one in the middle of the
    // file.
    writer.setBomPending(false);
    writer.writeUtf8(title);
    writer.writeUtf8(os::String(u"\t"));
    writer.writeUtf8(value);
    writer.writeUtf8(os::String(u"\t"));
    writer.writeUtf8(unit);
    writer.writeUtf8(os::String(u"\r\n"));
    out.close();
}

void dumpDataFields(const os::Path& path, const UnitOptions& units)
{
    // Nothing is cleared first, so a second dump to the same path follows the first.
    forEachField([&](DataField& field) {
        if (field.provider())
            writeDataFieldLine(field, path, units);
    });
}

// Works in two stages: the name's components are checked as text, then the joined path is made
// absolute and compared with the folder. The text stage refuses every ".." component, so "a/../b"
// gives the invalid path although it would end inside the folder.
os::Path scriptResultPath(const os::Path& resultsFolder, const os::String& name)
{
    if (name.isEmpty() || !resultsFolder.isValid())
        return os::Path();
    // A ".." component would climb out of the folder; the path layer keeps it as it stands.
    uint32_t start = 0;
    // Set once a component is a real name; "./" or "/" alone would only name the folder itself.
    bool anyName = false;
    // Runs one step past the end, where a made-up separator closes the last component. For
    // "a/b.txt" the parts are cut at i = 1 and, past the end, at i = 7.
    for (uint32_t i = 0; i <= name.length(); ++i) {
        const os::Char c = i < name.length() ? name.c_str()[i] : u'\\';
        if (c != u'\\' && c != u'/')
            continue;
        const os::String part = name.substr(start, i - start);
        if (part == u"..")
            return os::Path();
        if (!part.isEmpty() && part != u".")
            anyName = true;
        start = i + 1;
    }
    if (!anyName)
        return os::Path();
    const os::Path path = os::Path(resultsFolder, os::Path::fromSlashes(name).text()).absolute();
    const os::Path folder = resultsFolder.absolute();
    // The folder itself is refused too, because the result has to be something within it.
    if (path == folder || !path.isInside(folder))
        return os::Path();
    return path;
}

void enableGaugeDrawing()
{
    // Independent of the fields' life: neither creating nor destroying them changes the switch.
    registry().drawingEnabled = true;
}

void disableGaugeDrawing()
{
    registry().drawingEnabled = false;
}

bool gaugeDrawingEnabled()
{
    return registry().drawingEnabled;
}
