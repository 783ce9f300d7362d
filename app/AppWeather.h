#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/map/WeatherBadges.h"
#include "services/clients/WeatherService.h"

class GpsChain;
class OnlineServices;
namespace os {
class Application;
}

// The weather service as the application runs it: the settings, the reference point, the
// traffic counter and the application's messages for the service, and the cached weather
// for the map's badges. Created with the online services, application thread only.
class AppWeather final : public clients::WeatherHost, public MapWeatherSource {
public:
    AppWeather(os::Application& application, const GpsChain& gps, OnlineServices& online);
    ~AppWeather() override;

    clients::WeatherService& service() { return *m_service; }
    // The online services' own requests (weather, object information) ask no question:
    // Allow and Ask let them connect, Forbid does not.
    static bool servicesMayConnect();

    // WeatherHost.
    gfx::Point referencePoint() override;
    bool autoWeatherUpdate() override;
    bool mayUseInternet() override;
    os::String serverUrl() override;
    os::RefPtr<TrafficCounter> trafficCounter() override;
    void postMessage(int32_t id, uintptr_t payload) override;

    // MapWeatherSource.
    bool cachedForecast(const gfx::Point& place, int8_t& celsius, os::String& picture) override;
    void requestForecasts(const std::vector<gfx::Point>& places) override;

private:
    os::Application& m_application;
    const GpsChain& m_gps;
    OnlineServices& m_online;
    os::OwnedPtr<clients::WeatherService> m_service;
};
