/*
 * Registers data fields that show network traffic as byte sizes. Each row of a constant table
 * becomes one provider, which reads one or two indexes of the shared counter object whenever its
 * text or a reset is asked for. The base class checks that a counter exists and does the
 * formatting; the derived one decides which indexes are summed and cleared.
 */
#include "screens/TrafficFields.h"

#include "gps/ValueFormat.h"
#include "services/TrafficCounter.h"

namespace {

constexpr uint32_t inetGroup = 13;
// Stands in the second column for a field with a single counter, so it must differ from every
// index used there as a real second counter.
constexpr uint32_t noCounter = 4;

// Shows the first counter plus the second (when there is one) and resets both; resetting
// a total also zeroes its setting.
class CounterSumProvider : public TrafficFieldProvider {
public:
    CounterSumProvider(TrafficCounter* counter, uint32_t first, uint32_t second)
        : TrafficFieldProvider(counter)
        , m_first(first)
        , m_second(second)
    {
    }
    uint64_t counterValue() override
    {
        if (!counter())
            return 0;
        // With 100 bytes in and 50 out, the field with both indexes gives 150, the inbound one
        // 100.
        return counter()->value(m_first) + (m_second == noCounter ? 0 : counter()->value(m_second));
    }
    void resetCounter() override
    {
        // Has no null check of its own, so it must be reached through reset(). The sum fields
        // share indexes with the single ones: resetting a sum also clears the inbound and outbound
        // fields beside it.
        counter()->reset(m_first);
        if (m_second != noCounter)
            counter()->reset(m_second);
    }

private:
    uint32_t m_first;
    uint32_t m_second;
};

struct TrafficFieldEntry {
    const os::Char* id;
    const os::Char* title;
    const os::Char* description;
    uint32_t first;
    uint32_t second;
};

constexpr TrafficFieldEntry trafficFieldTable[] = {
    {u"trafficcurrentinbound", u"Incoming. Current", u"Incoming traffic for the current session.",
     TrafficCounter::currentInbound, noCounter},
    {u"trafficcurrentoutbound", u"Outcoming. Current", u"Outgoing traffic for the current session.",
     TrafficCounter::currentOutbound, noCounter},
    {u"trafficcurrent", u"Total. Current", u"Total internet traffic for the current session.",
     TrafficCounter::currentInbound, TrafficCounter::currentOutbound},
    {u"traffictotalinbound", u"Incoming.Total", u"Incoming internet traffic for all time.", TrafficCounter::totalInbound,
     noCounter},
    {u"traffictotaloutbound", u"Outgoing. All", u"Outgoing internet traffic for all time.",
     TrafficCounter::totalOutbound, noCounter},
    {u"traffictotal", u"Total.All", u"Total internet traffic for all time.", TrafficCounter::totalInbound,
     TrafficCounter::totalOutbound},
};

}  // namespace

void TrafficFieldProvider::reset()
{
    if (m_counter)
        resetCounter();
}

void TrafficFieldProvider::valueText(os::String& value, os::String& unit, const UnitOptions& units)
{
    // Cleared before the check, so that a field without a counter leaves no text from an earlier
    // call.
    value.clear();
    unit.clear();
    if (m_counter)
        formatByteSizeParts(counterValue(), false, units, value, unit);
}

void registerTrafficDataFields(TrafficCounter* counter)
{
    for (const TrafficFieldEntry& entry : trafficFieldTable)
        registerDataField(new CounterSumProvider(counter, entry.first, entry.second), inetGroup, entry.id,
                          StaticText{entry.title, nullptr}, StaticText{entry.description, nullptr}, true, false);
}
