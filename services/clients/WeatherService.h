#pragma once

#include "os/sys/AppMessage.h"
#include "services/clients/Forecast.h"

#include "gfx/geometry/Point.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/sys/Event.h"
#include "os/text/DateTime.h"
#include "services/TrafficCounter.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class TrafficCounter;

namespace clients {

// Told about the answer of a weather request: every handler runs on the application
// thread. The service keeps the listener while a request holds it and drops it after.
class WeatherListener {
public:
    virtual ~WeatherListener() = default;
    virtual void onCached(Forecast& forecast) { (void)forecast; }
    // The forecasts the exchange produced, as the cache now holds them.
    virtual void onReceived(const std::vector<Forecast*>& forecasts) { (void)forecasts; }
    virtual void onFailed(const os::String& error) { (void)error; }
};

// The settings an exchange needs, read on the application thread when a request is made and
// handed to the worker with it (settings are not read on the workers).
struct WeatherConnection {
    // "WeatherServerUrl", as a copy of its own.
    os::String serverUrl;
    bool mayConnect = false;
};

struct WeatherRequest {
    enum Kind : uint32_t { currentConditions = 1, forecast = 2 };

    uint32_t kind = forecast;
    std::shared_ptr<const std::vector<gfx::Point>> points;
    std::shared_ptr<WeatherListener> listener;
    bool result = false;
    os::String error;
    // The local time when the request was made, sent as "time".
    os::String timeText;
    WeatherConnection connection;
};

// A finished exchange on its way to the application thread.
struct WeatherDelivery {
    WeatherRequest request;
    std::vector<std::unique_ptr<Forecast>> forecasts;
};

// What the weather service needs of the program. The settings and the reference point are
// asked on the application thread only (a request carries its settings to the worker); the
// clocks, the counter and postMessage also by the workers.
class WeatherHost {
public:
    virtual ~WeatherHost() = default;
    virtual os::DateTime utcNow() { return os::DateTime::now(true); }
    virtual os::DateTime localNow() { return os::DateTime::now(false); }
    // The map cursor when one is set, else the last known position; (0, 0) when unknown.
    virtual gfx::Point referencePoint() = 0;
    // "AutoWeatherUpdate".
    virtual bool autoWeatherUpdate() = 0;
    // False when the user forbids internet use for the online services: the weather
    // requests then connect to nothing either.
    virtual bool mayUseInternet() = 0;
    // "WeatherServerUrl": scheme, host and port of the weather server.
    virtual os::String serverUrl() = 0;
    // Null: the requests are not counted.
    virtual os::RefPtr<TrafficCounter> trafficCounter() = 0;
    // Application messages 49 (current forecast changed) and 50 (deliveries waiting).
    virtual void postMessage(int32_t id, uintptr_t payload) = 0;
};

class WeatherWorker;

// The weather the application shows: the current forecast for the point the user looks
// at, and a cache of forecasts per place for the map's weather badges. Requests queue for
// at most two workers; their answers reach the application thread through message 50
// (processDeliveries), the cache and the requesters' listeners.
class WeatherService {
public:
    static constexpr int32_t currentChangedMessage = os::AppMessage::currentWeatherMessage;
    static constexpr int32_t deliveriesMessage = 50;
    static constexpr uint32_t maxWorkers = 2;
    static constexpr uint32_t maxQueued = 100;
    static constexpr const char16_t* endpointPath = u"/cgi-bin/meteo.fcgi";

    // workerLimit below maxWorkers is for tests that look at the queue alone.
    explicit WeatherService(WeatherHost& host, uint32_t workerLimit = maxWorkers);
    ~WeatherService();
    WeatherService(const WeatherService&) = delete;
    WeatherService& operator=(const WeatherService&) = delete;

    // The two exchanges with the weather server; they block for the exchange and set the
    // translated error text on failure. The connect parameter ends a connection wait.
    bool fetchForecast(const WeatherConnection& connection, const gfx::Point& point, const os::String& timeText,
                       Forecast& forecast, os::String& error, os::Event* connectParameter);
    bool fetchCurrentConditions(const WeatherConnection& connection, const std::vector<gfx::Point>& points,
                                const os::String& timeText, std::vector<std::unique_ptr<Forecast>>& out,
                                os::String& error, os::Event* connectParameter);

    // Application thread.
    // The host's settings for an exchange, in copies a worker may take.
    WeatherConnection connection();
    Forecast* current();
    Forecast* update();
    // UTC of the last update that asked for data, forced or automatic; the all-zero value
    // before the first.
    const os::DateTime& lastUpdate() const { return m_lastUpdate; }
    Forecast* requestForPosition(const gfx::Point& point, std::shared_ptr<WeatherListener> listener,
                                 uint32_t minimumState);
    void requestForPoints(const std::vector<gfx::Point>& points, std::shared_ptr<WeatherListener> listener,
                          uint32_t minimumState);
    Forecast* findCached(const gfx::Point& point, uint32_t minimumState);
    void processDeliveries();

    static uint32_t locationKey(const gfx::Point& point);

    // The workers' side of the queue and of the deliveries (a test may stand in for them).
    bool takeNextRequest(WeatherRequest& request);
    void deliverResults(WeatherRequest& request, std::vector<std::unique_ptr<Forecast>>& forecasts);

    uint32_t queuedCount();
    uint32_t workerCount();
    WeatherHost& host() { return m_host; }

private:
    friend class WeatherWorker;
    friend class CurrentForecastListener;

    void checkAutoUpdate();
    void queue(WeatherRequest request);
    // The weather server's URL with the endpoint path; false when the setting is no http
    // or https URL.
    static bool endpoint(const os::String& serverUrl, os::String& url, os::String& error);

    WeatherHost& m_host;
    uint32_t m_workerLimit;
    std::mutex m_serviceLock;
    std::vector<WeatherDelivery> m_deliveries;
    std::unordered_map<uint32_t, std::unique_ptr<Forecast>> m_cache;
    std::mutex m_queueLock;
    std::deque<WeatherRequest> m_queue;
    os::Event m_stop {true, false};
    std::vector<os::OwnedPtr<WeatherWorker>> m_workers;
    Forecast* m_current = nullptr;
    os::DateTime m_lastUpdate;
};

// Keeps the service's current forecast: a cached one at once, the first of an answer
// when it arrives (then message 49); failures leave it as it was.
class CurrentForecastListener : public WeatherListener {
public:
    explicit CurrentForecastListener(WeatherService& service)
        : m_service(service)
    {
    }
    void onCached(Forecast& forecast) override;
    void onReceived(const std::vector<Forecast*>& forecasts) override;

private:
    WeatherService& m_service;
};

}
