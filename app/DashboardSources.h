#pragma once

#include "screens/gauges/NavigationFields.h"
#include "screens/gauges/StatisticsFields.h"
#include "screens/gauges/TripFields.h"
#include "screens/gauges/WeatherFields.h"

class Application;

// What the dashboard's fields read of the running application: the navigation session's
// route (the session may not exist yet), the position processor's recent speed, and the
// timings and battery of the system fields, and the weather service's forecast.
class DashboardSources : public gauges::SessionRouteProgress,
                         public gauges::RecentSpeedSource,
                         public gauges::SystemStatisticsSource,
                         public gauges::ForecastSource {
public:
    explicit DashboardSources(Application& application)
        : m_application(application)
    {
    }

    float recentAverageSpeed() override;
    uint32_t initTime() override;
    uint32_t redrawTime() override;
    uint32_t lockOnRoadTime() override;
    uint32_t routingTime() override;
    uint32_t batteryLevel(bool& charging) override;
    // The weather service's current forecast; asking may start an update.
    const clients::Forecast* currentForecast() override;
    os::DateTime nowUtc() override { return os::DateTime::now(true); }
    os::DateTime nowLocal() override { return os::DateTime::now(false); }
    bool hasService() override;
    void requestUpdate() override;
    os::DateTime lastUpdate() override;

protected:
    NavigationSession* session() override;

private:
    Application& m_application;
};
