#pragma once

#include "screens/gauges/NavigationFields.h"
#include "screens/gauges/TripFields.h"

class Application;

// What the dashboard's fields read of the running application: the navigation session's
// route (the session may not exist yet) and the position processor's recent speed.
class DashboardSources : public gauges::SessionRouteProgress, public gauges::RecentSpeedSource {
public:
    explicit DashboardSources(Application& application)
        : m_application(application)
    {
    }

    float recentAverageSpeed() override;

protected:
    NavigationSession* session() override;

private:
    Application& m_application;
};
