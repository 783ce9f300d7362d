/*
 * Supplies two data fields about the system clock, its drift from GPS time and the count of its
 * corrections, and registers both in one group. Each provider reads the processor whenever its
 * text is asked for and keeps no copy. The processor is held by plain pointer, so it must outlive
 * the providers; a null one makes both fields show 0.
 */
#include "screens/gauges/ClockFields.h"

#include "gps/GpsPositionProcessor.h"
#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/text/Translator.h"

namespace gauges {

namespace {

constexpr uint32_t systemFieldsGroup = 11;
// From this drift on the field counts whole seconds.
constexpr int32_t secondsFromMilliseconds = 100000;

}  // namespace

ClockDriftProvider::ClockDriftProvider(const GpsPositionProcessor* processor)
    : m_processor(processor)
{
}

// A drift of 99999 is still shown in ms, while 123456 becomes 123 s, as the division drops the
// remainder.
void ClockDriftProvider::driftTexts(int32_t drift, os::String& value, os::String& unit)
{
    // The application's units, whatever the gauge was given: the grouping always applies.
    const UnitOptions application(true);
    if (drift >= secondsFromMilliseconds) {
        value = formatGroupedInteger(drift / 1000, application);
        unit = os::Translator::instance().translate(u"s");
        return;
    }
    value = formatGroupedInteger(drift, application);
    unit = os::Translator::instance().translate(u"ms");
}

void ClockDriftProvider::valueText(os::String& value, os::String& unit, const UnitOptions&)
{
    driftTexts(m_processor ? m_processor->clockDrift() : 0, value, unit);
}

ClockFixupsProvider::ClockFixupsProvider(GpsPositionProcessor* processor)
    : m_processor(processor)
{
}

// The count is held by the processor, not by this provider, so a reset affects everything that
// reads it.
void ClockFixupsProvider::reset()
{
    if (m_processor)
        m_processor->resetClockFixups();
}

void ClockFixupsProvider::valueText(os::String& value, os::String&, const UnitOptions&)
{
    const uint32_t count = m_processor ? m_processor->clockFixups() : 0;
    const UnitOptions application(true);
    // Counts above 2147483647 are shown as that number, since the cast would otherwise not keep
    // their value. The unit is left untouched.
    value = formatGroupedInteger(count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count), application);
}

}  // namespace gauges

void registerClockFixupFields(GpsPositionProcessor* processor)
{
    registerDataField(new gauges::ClockDriftProvider(processor), gauges::systemFieldsGroup, u"clockdrift",
                      StaticText{u"Clock Drift", nullptr},
                      StaticText{u"Current difference between system clock and GPS time.", nullptr}, false, false);
    registerDataField(new gauges::ClockFixupsProvider(processor), gauges::systemFieldsGroup, u"clockfixups",
                      StaticText{u"Clock Fix-ups", nullptr},
                      StaticText{u"Count of system clock fix-ups made using GPS time.", nullptr}, true, false);
}
