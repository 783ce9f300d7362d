#pragma once

#include "os/core/List.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "skin/style/StyleTypes.h"
#include "ui/StaticText.h"

#include <cstdint>

struct TimedGpsFix;
class GpsPositionProcessor;
class Settings;
class TrafficCounter;
class UnitOptions;

namespace os {
class Canvas;
}
namespace gauges {
class RouteProgress;
class RecentSpeedSource;
class SystemStatisticsSource;
class ForecastSource;
}

// The dashboard's data fields: every value a gauge can show, sorted into 14 groups, fed
// with each processed fix and destroyed at exit. Everything runs on the application thread.

// Computes, resets and shows the value of one field; one instance per field.
class DataFieldProvider {
public:
    DataFieldProvider() = default;
    virtual ~DataFieldProvider() = default;
    DataFieldProvider(const DataFieldProvider&) = delete;
    DataFieldProvider& operator=(const DataFieldProvider&) = delete;

    // Once, at the end of the field's construction; values kept across runs are read here.
    virtual void attach() {}
    // Back to the start value (trip counters to zero, maxima empty).
    virtual void reset() {}
    // Every fix the position processor accepts, also those without a position.
    virtual void onGpsUpdate(const TimedGpsFix& fix) { (void)fix; }
    // A fix without a position followed one with a position.
    virtual void onGpsLost() {}
    // The value in the gauge body at (x, y, width, height); compact 1 is the small form.
    // extension: how far a picture at the side may reach above the body. The default is
    // the value with its unit, side by side or stacked.
    virtual void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
                      const UnitOptions& units, int32_t extension);
    // The value and its unit as texts; the unit may stay empty, an empty value shows "-".
    virtual void valueText(os::String& value, os::String& unit, const UnitOptions& units) = 0;
    // A caption instead of the field's title; empty shows the title.
    virtual void titleText(os::String& caption) { caption.clear(); }

    // The gauge fonts of the skin style: "GaugeUnitsBigFont", "GaugeUnitsSmallFont",
    // "GaugeDataBigFont" and "GaugeDataSmallFont".
    uint32_t unitFont = 55;
    uint32_t compactUnitFont = 54;
    uint32_t valueFont = 53;
    uint32_t compactValueFont = 52;
    Colour textColour = Colour::black;
    Colour shadowColour;
};

class DataFieldGroup;

// One value of the dashboard. A listed field joins its group's list at construction; the
// field owns its provider.
class DataField {
public:
    // Appends itself to group's list when listed (group may be null for an unlisted
    // field), then attaches the provider.
    DataField(DataFieldProvider* provider, DataFieldGroup* group, uint32_t groupNumber, const os::Char* id,
        StaticText title, StaticText description, bool resettable, bool realFixesOnly, bool listed = true);
    DataField(const DataField&) = delete;
    DataField& operator=(const DataField&) = delete;

    const os::Char* id() const { return m_id; }
    bool resettable() const { return m_resettable; }
    bool realFixesOnly() const { return m_realFixesOnly; }
    bool listed() const { return m_listed; }
    uint32_t group() const { return m_group; }
    DataFieldProvider* provider() const { return m_provider.get(); }
    void title(os::String& out) const { StaticText::translate(m_title, out); }
    void description(os::String& out) const { StaticText::translate(m_description, out); }

private:
    const os::Char* m_id;
    bool m_resettable;
    bool m_realFixesOnly;
    bool m_listed;
    os::OwnedPtr<DataFieldProvider> m_provider;
    uint32_t m_group;
    StaticText m_title;
    StaticText m_description;
};

// One category of fields, owning its fields in registration order.
class DataFieldGroup {
public:
    static constexpr uint32_t count = 14;

    DataFieldGroup(const os::Char* id, StaticText title);
    ~DataFieldGroup();
    DataFieldGroup(const DataFieldGroup&) = delete;
    DataFieldGroup& operator=(const DataFieldGroup&) = delete;

    const os::Char* id() const { return m_id; }
    const StaticText& title() const { return m_title; }
    uint32_t size() const { return m_fields.count(); }
    // The first field with exactly this id; null for none or a null id.
    DataField* find(const os::Char* id) const;
    // Null past the end.
    DataField* fieldAt(uint32_t index) const;
    void append(DataField* field) { m_fields.push_back(field); }
    const os::List<DataField*>& fields() const { return m_fields; }

private:
    const os::Char* m_id;
    StaticText m_title;
    os::List<DataField*> m_fields;
};

// What the fields read from the running application (not owned; null where it does not
// exist, and those fields then show nothing).
struct DataFieldSources {
    TrafficCounter* trafficCounter = nullptr;
    // The active route for the navigation fields.
    gauges::RouteProgress* route = nullptr;
    // The position processor's average of the last speeds.
    gauges::RecentSpeedSource* recentSpeed = nullptr;
    // The position processor's clock drift and correction count.
    GpsPositionProcessor* positionProcessor = nullptr;
    // The application's timings and battery.
    gauges::SystemStatisticsSource* system = nullptr;
    // The weather service's current forecast.
    gauges::ForecastSource* forecast = nullptr;
};

// Builds the 14 groups, then registers every field; the trip fields keep their values in
// the settings.
void createDataFields(Settings& settings, const DataFieldSources& sources = {});
// What the fields were created with (all null before createDataFields).
const DataFieldSources& dataFieldSources();
// Calls each family's registration in order.
void registerDataFields(Settings& settings, const DataFieldSources& sources = {});
// Deletes the groups (their providers' destructors included) inside one settings batch
// that the caller opened; the array then holds nulls.
void destroyDataFields();
// Whether the groups exist.
bool dataFieldsCreated();
// The group of a number, null past the last or when none exist.
DataFieldGroup* dataFieldGroup(uint32_t number);
// Makes a listed field in its group; null when the groups do not exist (the provider is
// then deleted).
DataField* registerDataField(DataFieldProvider* provider, uint32_t group, const os::Char* id, StaticText title,
    StaticText description, bool resettable, bool realFixesOnly);

// The first listed field with exactly this id (case matters), groups 0 to 13.
DataField* findDataField(const os::Char* id);
// Feeds the fix to every field; a simulated fix skips the real-fixes-only fields.
void updateDataFields(const TimedGpsFix& fix);
void notifyDataFieldsGpsLost();
// Resets every listed field, resettable or not.
bool resetAllDataFieldsNow();
// Appends "title TAB value TAB unit CR LF" in UTF-8 to the file (created when missing).
// File errors pass as os::IOException.
void writeDataFieldLine(const DataField& field, const os::Path& path, const UnitOptions& units);
// writeDataFieldLine of every listed field with a provider.
void dumpDataFields(const os::Path& path, const UnitOptions& units);
// A script's file name inside its results folder; the invalid path when the name would
// lead out of it (an absolute path, "..").
os::Path scriptResultPath(const os::Path& resultsFolder, const os::String& name);

void enableGaugeDrawing();
void disableGaugeDrawing();
bool gaugeDrawingEnabled();

// The duration of the last map opening in milliseconds, shown by the trip computer.
extern uint32_t lastMapOpenDuration;
