/*
 * Fetches weather over HTTP on background workers and keeps the answers in a cache that the
 * application thread reads. A lookup that misses the cache becomes a WeatherRequest in m_queue; a
 * WeatherWorker takes it, runs the exchange and passes the outcome to deliverResults, which stores
 * it and posts message 50. The application thread must then call processDeliveries, which moves
 * the forecasts into m_cache and tells the listeners. m_queueLock guards the queue and the growing
 * worker list, m_serviceLock just the waiting deliveries; m_cache and m_current have no lock and
 * belong to the application thread.
 */
#include "services/clients/WeatherService.h"

#include "services/clients/CountingSocketConnector.h"
#include "services/clients/WeatherAnswer.h"

#include "os/core/Exception.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"
#include "os/sys/WorkerThread.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"

#include <algorithm>

namespace clients {

namespace {

// queue() does not wake an idle worker, so a request may wait up to two seconds before one looks
// at the queue again.
constexpr uint32_t weatherIdleWaitMs = 2000;
constexpr uint32_t weatherSuccessWaitMs = 100;
constexpr uint32_t weatherFailureWaitMs = 20000;
constexpr uint32_t weatherRenewQuietSeconds = 20;
constexpr uint32_t weatherRenewAgeSeconds = 1800;
constexpr float weatherRenewDistanceMetres = 30000;

}  // namespace

// Takes the oldest request and runs its exchange, until the service's stop event is set.
class WeatherWorker : public os::WorkerThread {
public:
    explicit WeatherWorker(WeatherService& service)
        : os::WorkerThread(&service.m_stop)
        , m_service(service)
    {
    }
    // Stops here and not just in the base class: run() is an override that uses m_service, so the
    // thread must end while this part of the object still exists.
    ~WeatherWorker() override { stop(); }

protected:
    void run() override
    {
        while (!isStopRequested()) {
            WeatherRequest request;
            if (!m_service.takeNextRequest(request)) {
                stopEvent().wait(weatherIdleWaitMs);
                continue;
            }
            std::vector<std::unique_ptr<Forecast>> forecasts;
            const std::vector<gfx::Point>& points = *request.points;
            if (request.kind == WeatherRequest::currentConditions) {
                request.result = m_service.fetchCurrentConditions(request.connection, points, request.timeText,
                                                                  forecasts, request.error, &stopEvent());
            } else {
                request.result = false;
                // The first point that fails ends the request; deliverResults then discards the
                // forecasts gathered before it, so a request succeeds as a whole or not at all.
                for (const gfx::Point& point : points) {
                    forecasts.push_back(std::make_unique<Forecast>());
                    request.result = m_service.fetchForecast(request.connection, point, request.timeText,
                                                             *forecasts.back(), request.error, &stopEvent());
                    if (!request.result)
                        break;
                }
            }
            // Read before deliverResults, which moves the request away.
            const bool succeeded = request.result;
            m_service.deliverResults(request, forecasts);
            // The pause follows the delivery, so the requester does not wait for it. After a
            // failure this worker takes nothing for 20 seconds, which keeps an unreachable server
            // from being asked in a tight loop; the stop event ends the wait early.
            stopEvent().wait(succeeded ? weatherSuccessWaitMs : weatherFailureWaitMs);
        }
    }

private:
    WeatherService& m_service;
};

// A workerLimit above 2 is cut to 2. With 0 no worker is started, and requests stay queued until
// something else calls takeNextRequest.
WeatherService::WeatherService(WeatherHost& host, uint32_t workerLimit)
    : m_host(host)
    , m_workerLimit(std::min(workerLimit, maxWorkers))
{
    m_cache.reserve(16);
    m_workers.reserve(10);
}

WeatherService::~WeatherService()
{
    // Setting the shared event first lets the workers wind down side by side. They must be gone
    // before the members they use, such as the queue and its lock, are destroyed.
    m_stop.set();
    for (os::OwnedPtr<WeatherWorker>& worker : m_workers)
        worker->stop();
    m_workers.clear();
    m_current = nullptr;
}

// Names the cache cell of a point, 65536 map units on each side: the upper half of y stays in the
// upper 16 bits and the upper half of x lands in the lower ones. For x = 0x00051234 and y =
// 0x00027000 the key is 0x00020005. Points in one cell share one cache slot, so a newer forecast
// replaces the older one.
uint32_t WeatherService::locationKey(const gfx::Point& point)
{
    return uint32_t(point.x >> 16) + (uint32_t(point.y) & 0xFFFF0000u);
}

WeatherConnection WeatherService::connection()
{
    WeatherConnection connection;
    connection.serverUrl = os::String::detachCopy(m_host.serverUrl());
    connection.mayConnect = m_host.mayUseInternet();
    return connection;
}

bool WeatherService::endpoint(const os::String& serverUrl, os::String& url, os::String& error)
{
    try {
        os::Url parsed(serverUrl);
        // A setting that parses but has another scheme, such as ftp, is thrown too, so that it
        // ends in the same handler and the exception's message becomes the error text.
        if (!parsed.isValid() || (parsed.scheme() != os::Url::schemeHttp && parsed.scheme() != os::Url::schemeHttps))
            throw os::InvalidURLException(serverUrl);
        parsed.setPath(endpointPath);
        url = parsed.toString();
        return true;
    } catch (const os::Exception& e) {
        error = e.message();
        return false;
    }
}

namespace {

// Sends the GET and reads the weather answer; false with the error text set.
bool fetchWeatherAnswer(WeatherHost& host, const WeatherConnection& connection, os::HttpRequest& request,
                        std::vector<uint8_t>& answer, os::String& error, os::Event* connectParameter)
{
    if (!connection.mayConnect) {
        error = os::Translator::instance().translate(u"User disabled connection.");
        return false;
    }
    try {
        // The counter is kept for the request: the application may let go of it meanwhile.
        const os::RefPtr<TrafficCounter> counter = host.trafficCounter();
        // Declaration order matters: the client is destroyed before the connector it points to,
        // and the connector before the counter.
        TrafficConnector connector(true, counter.get());
        os::HttpClient client(&connector, connectParameter);
        os::HttpResponse* response = client.get(request);
        if (!response) {
            error = client.errorText();
            return false;
        }
        if (response->statusCode() != 200) {
            error = response->errorText();
            return false;
        }
        return weatheranswer::readAnswer(*response, answer, error);
    } catch (const os::Exception& e) {
        error = e.message();
        return false;
    }
}

}  // namespace

bool WeatherService::fetchForecast(const WeatherConnection& connection, const gfx::Point& point,
                                   const os::String& timeText, Forecast& forecast, os::String& error,
                                   os::Event* connectParameter)
{
    error = os::String();
    // Emptied before anything can fail, so that a failed exchange does not leave the periods of an
    // earlier one in the caller's object.
    forecast.periods.clear();
    forecast.state = Forecast::forecast;
    os::String url;
    if (!endpoint(connection.serverUrl, url, error))
        return false;
    os::HttpRequest request{os::Url(url), 1};
    request.headers().set(u"Cache-Control", u"no-cache");
    request.queryParameters().set(u"latitude", os::String::fromDouble(mapUnitsToDegrees(point.y)));
    request.queryParameters().set(u"longitude", os::String::fromDouble(mapUnitsToDegrees(point.x)));
    request.queryParameters().set(u"time", timeText);
    request.queryParameters().set(u"version", u"3");
    std::vector<uint8_t> answer;
    if (!fetchWeatherAnswer(m_host, connection, request, answer, error, connectParameter))
        return false;
    if (!weatheranswer::checkAnswer(answer.data(), answer.size(), false, weatheranswer::highestForecastVersion,
                                    error))
        return false;
    // Skips the 8-byte head. The check has to come first: with an answer shorter than 8 bytes the
    // unsigned subtraction would wrap to a huge size.
    if (!weatheranswer::decodeForecast(answer.data() + 8, answer.size() - 8, forecast, error))
        return false;
    // This distance becomes the radius within which findCached reuses the forecast for other
    // points.
    forecast.distance = mapDistanceMetres(forecast.place, point);
    return true;
}

bool WeatherService::fetchCurrentConditions(const WeatherConnection& connection,
                                            const std::vector<gfx::Point>& points, const os::String& timeText,
                                            std::vector<std::unique_ptr<Forecast>>& out, os::String& error,
                                            os::Event* connectParameter)
{
    // Without points there is nothing to ask; error keeps whatever the caller had in it.
    if (points.empty())
        return false;
    error = os::String();
    os::String coords;
    // Writes longitude before latitude, with four decimals and no separator between the pairs: two
    // points give "(14.4378,50.0755)(2.3522,48.8566)". The order of the pairs is what later ties
    // each place to its point.
    for (const gfx::Point& point : points)
        coords.append(os::String::format(u"(%.4f,%.4f)", mapUnitsToDegrees(point.x), mapUnitsToDegrees(point.y)));
    os::String url;
    if (!endpoint(connection.serverUrl, url, error))
        return false;
    os::HttpRequest request{os::Url(url), 1};
    request.queryParameters().set(u"time", timeText);
    request.queryParameters().set(u"version", u"1");
    request.queryParameters().set(u"coords", coords);
    std::vector<uint8_t> answer;
    if (!fetchWeatherAnswer(m_host, connection, request, answer, error, connectParameter))
        return false;
    if (!weatheranswer::checkAnswer(answer.data(), answer.size(), true, weatheranswer::highestCurrentVersion, error))
        return false;
    std::vector<std::unique_ptr<Forecast>> places;
    // Places beyond the requested points have no point to belong to: they are dropped.
    if (!weatheranswer::decodeCurrentConditions(answer.data() + 8, answer.size() - 8, m_host.utcNow(), points.size(),
                                                places, error))
        return false;
    // Place i answers point i. The decoder was limited to points.size() places, so the index stays
    // in range, though there may be fewer places than points. out is appended to, and only after
    // the whole answer was decoded.
    for (size_t i = 0; i < places.size(); ++i) {
        places[i]->distance = mapDistanceMetres(places[i]->place, points[i]);
        out.push_back(std::move(places[i]));
    }
    return true;
}

// The pointer belongs to the cache and lasts until processDeliveries puts another forecast into
// the same cell. State 2 satisfies a request for 1 or 2, while state 1 is refused when 2 is asked
// for.
Forecast* WeatherService::findCached(const gfx::Point& point, uint32_t minimumState)
{
    auto found = m_cache.find(locationKey(point));
    if (found == m_cache.end())
        return nullptr;
    Forecast* forecast = found->second.get();
    if (forecast->state < minimumState)
        return nullptr;
    // The cell alone is not enough. If the server's place lay 4000 m from the point first asked
    // for, a point 3900 m from that place is served and one 4100 m away is not.
    if (mapDistanceMetres(forecast->place, point) > forecast->distance)
        return nullptr;
    if (forecast->periods.empty())
        return nullptr;
    const os::DateTime now = m_host.utcNow();
    const os::DateTime& first = forecast->periods.front().time;
    // The first period must be of the same UTC day and at most 12 hours back: one of 06 h still
    // serves at 18 h but not at 19 h.
    if (first.dayOfYear != now.dayOfYear || now.hour - first.hour > 12)
        return nullptr;
    return forecast;
}

// On a hit the listener's onCached runs before this returns. On a miss the result is null and the
// listener hears later, from processDeliveries.
Forecast* WeatherService::requestForPosition(const gfx::Point& point, std::shared_ptr<WeatherListener> listener,
                                             uint32_t minimumState)
{
    if (Forecast* cached = findCached(point, minimumState)) {
        if (listener)
            listener->onCached(*cached);
        return cached;
    }
    WeatherRequest request;
    // minimumState uses the same numbers as the request kinds: 1 asks for current conditions,
    // other values for a full forecast.
    request.kind = minimumState == WeatherRequest::currentConditions ? WeatherRequest::currentConditions
                                                                      : WeatherRequest::forecast;
    request.points = std::make_shared<const std::vector<gfx::Point>>(1, point);
    request.listener = std::move(listener);
    request.timeText = m_host.localNow().toIso8601();
    request.connection = connection();
    queue(std::move(request));
    return nullptr;
}

// Cached points are reported one at a time through onCached; the missing ones travel in a single
// request, so one onReceived or onFailed covers them together.
void WeatherService::requestForPoints(const std::vector<gfx::Point>& points, std::shared_ptr<WeatherListener> listener,
                                      uint32_t minimumState)
{
    std::vector<gfx::Point> missing;
    for (const gfx::Point& point : points) {
        if (Forecast* cached = findCached(point, minimumState)) {
            if (listener)
                listener->onCached(*cached);
        } else {
            missing.push_back(point);
        }
    }
    if (missing.empty())
        return;
    WeatherRequest request;
    request.kind = WeatherRequest::currentConditions;
    request.points = std::make_shared<const std::vector<gfx::Point>>(std::move(missing));
    request.listener = std::move(listener);
    request.timeText = m_host.localNow().toIso8601();
    request.connection = connection();
    queue(std::move(request));
}

void WeatherService::queue(WeatherRequest request)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    // The oldest requests give way to the new one, and their listeners are dropped without a call.
    // Trimming to 100 happens before the push, so 101 can be waiting afterwards.
    while (m_queue.size() > maxQueued)
        m_queue.pop_front();
    m_queue.push_back(std::move(request));
    // The request just pushed counts here. The first one starts a worker (1 > 0); a second starts
    // another only if the first is still waiting (2 > 1). Workers then stay until the service is
    // destroyed.
    if (m_queue.size() > m_workers.size() && m_workers.size() < m_workerLimit) {
        m_workers.push_back(os::OwnedPtr<WeatherWorker>(new WeatherWorker(*this)));
        m_workers.back()->start();
    }
}

bool WeatherService::takeNextRequest(WeatherRequest& request)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty())
        return false;
    request = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

uint32_t WeatherService::queuedCount()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    return uint32_t(m_queue.size());
}

uint32_t WeatherService::workerCount()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    return uint32_t(m_workers.size());
}

void WeatherService::deliverResults(WeatherRequest& request, std::vector<std::unique_ptr<Forecast>>& forecasts)
{
    if (!request.result)
        forecasts.clear();
    {
        std::lock_guard<std::mutex> guard(m_serviceLock);
        m_deliveries.push_back(WeatherDelivery{std::move(request), std::move(forecasts)});
    }
    // Posted after the delivery is stored, so the application thread finds it when the message
    // arrives.
    m_host.postMessage(deliveriesMessage, 0);
}

void WeatherService::processDeliveries()
{
    std::vector<WeatherDelivery> deliveries;
    {
        std::lock_guard<std::mutex> guard(m_serviceLock);
        // Takes everything waiting at once and frees the lock quickly. A later message may then
        // find the list empty, which does nothing.
        deliveries.swap(m_deliveries);
    }
    // The listeners run without the service lock: they may queue further requests.
    for (WeatherDelivery& delivery : deliveries) {
        if (!delivery.request.result) {
            if (delivery.request.listener)
                delivery.request.listener->onFailed(delivery.request.error);
            continue;
        }
        const std::vector<gfx::Point>& points = *delivery.request.points;
        std::vector<Forecast*> received;
        // An answer may hold fewer places than points were asked for; the points left over keep
        // their cache entries.
        const size_t paired = std::min(points.size(), delivery.forecasts.size());
        for (size_t i = 0; i < paired; ++i) {
            std::unique_ptr<Forecast>& slot = m_cache[locationKey(points[i])];
            if (slot) {
                // Assigning the slot destroys the old forecast, so m_current has to move to its
                // replacement first or it would dangle.
                if (m_current == slot.get())
                    m_current = delivery.forecasts[i].get();
                // Two points of one answer in the same cell: the earlier one goes.
                received.erase(std::remove(received.begin(), received.end(), slot.get()), received.end());
            }
            slot = std::move(delivery.forecasts[i]);
            received.push_back(slot.get());
        }
        if (delivery.request.listener)
            delivery.request.listener->onReceived(received);
    }
}

// May be null, for instance while the first answer is still on its way.
Forecast* WeatherService::current()
{
    checkAutoUpdate();
    return m_current;
}

// Asks even when automatic updates are off. The time is noted before the outcome is known, so a
// failed update also holds back automatic ones for 20 seconds.
Forecast* WeatherService::update()
{
    m_lastUpdate = m_host.utcNow();
    m_current = requestForPosition(m_host.referencePoint(), std::make_shared<CurrentForecastListener>(*this),
                                   Forecast::forecast);
    return m_current;
}

void WeatherService::checkAutoUpdate()
{
    const gfx::Point reference = m_host.referencePoint();
    if (reference.x == 0 && reference.y == 0)
        return;
    const os::DateTime now = m_host.utcNow();
    // Before the first update every wait has passed.
    const uint32_t elapsed = m_lastUpdate.year == 0 ? 0xFFFFFFFFu : now.toTimeT() - m_lastUpdate.toTimeT();
    // Limits how often a missing forecast is asked for. The difference is unsigned: a clock set
    // back by 5 seconds gives 4294967291 and counts as long ago.
    if (elapsed <= weatherRenewQuietSeconds)
        return;
    // A forecast is kept for 30 minutes while the reference point stays within 30 km of its place;
    // passing either limit leads to a renewal.
    if (m_current && elapsed <= weatherRenewAgeSeconds &&
        mapDistanceMetres(reference, m_current->place) <= weatherRenewDistanceMetres)
        return;
    // With automatic updates off, an outdated forecast is withdrawn and not shown any longer.
    if (!m_host.autoWeatherUpdate()) {
        m_current = nullptr;
        return;
    }
    m_lastUpdate = now;
    // Becomes null on a cache miss, until the listener sets it from the answer.
    m_current = requestForPosition(reference, std::make_shared<CurrentForecastListener>(*this), Forecast::forecast);
}

void CurrentForecastListener::onCached(Forecast& forecast)
{
    m_service.m_current = &forecast;
}

void CurrentForecastListener::onReceived(const std::vector<Forecast*>& forecasts)
{
    if (forecasts.empty())
        return;
    m_service.m_current = forecasts.front();
    // Needed because this forecast arrives after the call that asked for it has returned; a cached
    // one is returned directly and posts nothing.
    m_service.m_host.postMessage(WeatherService::currentChangedMessage, 0);
}

}
