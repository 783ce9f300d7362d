#include "screens/map/MapOverlaySource.h"

RoadWarningAlertSource::~RoadWarningAlertSource() = default;

MapOverlaySource::~MapOverlaySource() = default;

namespace {

// What a map screen without an application above it reads: no route, no guidance, no
// lanes, no warnings, the clock and the stored unit options; its taps open nothing.
class EmptyOverlaySource final : public MapOverlaySource {
public:
    bool hasActiveRoute() override { return false; }
    uint32_t timeToDestination() override { return 0; }
    uint32_t distanceToDestination() override { return 0; }
    uint32_t distanceToManeuver() override { return 0; }
    // Leaves the item untouched, so a caller may not read it after false.
    bool maneuverItem(uint32_t, ManeuverItem&) override { return false; }
    uint32_t tripLength() override { return 0; }
    // Emptied rather than left alone, so distances from an earlier source do not linger in a
    // reused vector.
    void routePointDistances(os::Vector<float>& out) override { out.resize(0); }
    // Appends nothing and does not set the length.
    bool trafficSections(uint32_t, std::vector<route::JamSection>&, uint32_t&) override { return false; }
    os::String nextManeuverStreet() override { return os::String(); }
    os::String nextPointName() override { return os::String(); }
    os::String matchedRoadName() override { return os::String(); }
    float smoothedCourse() override { return 0; }
    // With no fix to take the time from, this is the clock in UTC.
    os::DateTime currentTime() override { return os::DateTime::now(true); }
    os::DateTime clockNow(bool utc) override { return os::DateTime::now(utc); }
    const UnitOptions& unitOptions() override
    {
        // Refreshed on each call; the reference returned is to the same object, so one kept from
        // earlier sees the new values too.
        m_units.refresh();
        return m_units;
    }
    const LaneModel* laneGuidance() override { return nullptr; }
    RoadWarningAlertSource* roadWarnings() override { return nullptr; }
    bool isRouteComplete() override { return false; }
    route::IteratorPtr<route::RoutePoint> routeItems() override { return {}; }
    bool explicitStart(route::RoadPosition&) override { return false; }
    float remainingLength() override { return 0; }
    uint32_t distanceToRoute() override { return 0; }
    bool routeDemoRunning() override { return false; }
    void stopRoute() override {}
    // Observers are not kept, as there is no route whose changes they could be told.
    void addRouteObserver(NavigationObserver*) override {}
    void removeRouteObserver(NavigationObserver*) override {}
    void openRouteMenu() override {}
    void openClockMenu() override {}
    void requestRedraw() override {}

private:
    UnitOptions m_units;
};

}  // namespace

MapOverlaySource& MapOverlaySource::empty()
{
    // Made on the first call and shared by all callers; the unit options are its only state.
    static EmptyOverlaySource nothing;
    return nothing;
}
