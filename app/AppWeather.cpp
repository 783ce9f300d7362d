/*
 * Lets the weather service and the map's badges work without knowing the application: settings,
 * position, traffic counter and messages are passed to the service on request. A badge first asks
 * for a cached forecast; missing ones are requested together, and their arrival triggers a map
 * redraw, in which the badges can read the cache again.
 */
#include "app/AppWeather.h"

#include "app/GpsChain.h"
#include "app/OnlineServices.h"
#include "ui/Application.h"
#include "gps/PositionFilter.h"
#include "screens/map/MapScreen.h"
#include "ui/settings/Settings.h"

namespace {

// The badges draw again when their answers have arrived.
class BadgeRedraw final : public clients::WeatherListener {
public:
    // The received forecasts are ignored here, since drawing takes them from the service's cache.
    void onReceived(const std::vector<clients::Forecast*>&) override { MapScreen::requestRedraw(false); }
};

}  // namespace

// The service is created last, when the references its host methods use are already set.
AppWeather::AppWeather(os::Application& application, const GpsChain& gps, OnlineServices& online)
    : m_application(application)
    , m_gps(gps)
    , m_online(online)
    , m_service(new clients::WeatherService(*this))
{
}

AppWeather::~AppWeather() = default;

gfx::Point AppWeather::referencePoint()
{
    // The map cursor while one is set, else the last known position, else the map's centre.
    gfx::Point point;
    if (m_gps.positionFilter().lastPosition(point))
        return MapScreen::referencePoint(point);
    return MapScreen::referencePoint();
}

bool AppWeather::autoWeatherUpdate()
{
    return Settings::instance().AutoWeatherUpdate.get();
}

bool AppWeather::servicesMayConnect()
{
    // Allow (0) and Ask (1) need no question here; anything else forbids.
    const int32_t permission = Settings::instance().CanUseInternetForServices.get();
    // A value of 2, for example, gives false.
    return permission == 0 || permission == 1;
}

bool AppWeather::mayUseInternet()
{
    return servicesMayConnect();
}

os::String AppWeather::serverUrl()
{
    return Settings::instance().WeatherServerUrl.get();
}

os::RefPtr<TrafficCounter> AppWeather::trafficCounter()
{
    return m_online.trafficCounter();
}

void AppWeather::postMessage(int32_t id, uintptr_t payload)
{
    m_application.postMessage(id, payload);
}

bool AppWeather::cachedForecast(const gfx::Point& place, int8_t& celsius, os::String& picture)
{
    // Looks only in the cache and starts no request; on a miss both outputs stay unchanged.
    clients::Forecast* forecast = m_service->findCached(place, clients::Forecast::currentConditions);
    if (!forecast)
        return false;
    // The current conditions are read from the forecast's first period, for the temperature and
    // the picture alike.
    celsius = forecast->periods.front().temperature;
    picture = os::String(clients::weatherPictureName(forecast->periods.front()));
    return true;
}

void AppWeather::requestForecasts(const std::vector<gfx::Point>& places)
{
    // The listener has shared ownership, so it can outlive this call until the answers come.
    m_service->requestForPoints(places, std::make_shared<BadgeRedraw>(), clients::Forecast::currentConditions);
}
