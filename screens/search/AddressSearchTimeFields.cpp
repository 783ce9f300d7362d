/*
 * Publishes three address-search durations as data fields. Each provider keeps a reference to one
 * RenderStatistics counter and loads it when its text is asked for, so a field shows whatever the
 * counter holds at that moment. The registration function pairs identifiers and texts with the
 * counters in a local table and hands registerDataField one new provider per row.
 */
#include "screens/search/AddressSearchTimeFields.h"

#include "gps/ValueFormat.h"
#include "map/RenderStatistics.h"
#include "screens/DataFields.h"

namespace {

constexpr uint32_t mapGroup = 10;

// Shows the last duration a search stored, in milliseconds.
class SearchTimeProvider final : public DataFieldProvider {
public:
    explicit SearchTimeProvider(const RenderStatistics::Time& time)
        : m_time(time)
    {
    }
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override
    {
        value = formatGroupedInteger(int32_t(m_time.load()), units);
        unit = os::String(u"ms");
    }

private:
    // The counter must outlive the provider; the ones registered below are reached without an
    // instance, so they do.
    const RenderStatistics::Time& m_time;
};

struct SearchTimeField {
    const os::Char* id;
    const os::Char* title;
    const os::Char* description;
    const RenderStatistics::Time& time;
};

}  // namespace

void registerAddressSearchTimeFields()
{
    // The table may end with this call, since the providers bind to the counters, not to its rows.
    const SearchTimeField fields[] = {
        {u"fc1st", u"First elment (city search) time", u"Time of the city search till the first element is shown.",
         RenderStatistics::citySearchFirstTime},
        {u"fs1st", u"First elment (street search) time",
         u"Time of the street search till the first element is shown.", RenderStatistics::streetSearchFirstTime},
        {u"fb1st", u"First elment (building search) time",
         u"Time of the building search till the first element is shown.", RenderStatistics::buildingSearchFirstTime},
    };
    for (const SearchTimeField& field : fields)
        registerDataField(new SearchTimeProvider(field.time), mapGroup, field.id, StaticText{field.title, nullptr},
                          StaticText{field.description, nullptr}, false, false);
}
