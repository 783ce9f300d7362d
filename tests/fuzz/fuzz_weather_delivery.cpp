#include "FuzzCheck.h"

#include "map/MapMetrics.h"
#include "os/io/MemoryInputStream.h"
#include "services/clients/WeatherAnswer.h"
#include "services/clients/WeatherService.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The weather server's answers on their way to the map: the input is a selector byte (bit 0
// a current-conditions answer, else a forecast; bits 1-2 one to four points asked for) and
// the answer as the server sends it. It is read from the response stream, checked and
// decoded as the service's workers do, delivered to the service for the request it
// answers and taken in by the application thread's processing: the requester's listener
// hears of it, the cache keeps what was delivered, and the service's current forecast is
// asked for. A decoded answer holds no more places than points, and a cached forecast has
// at most 255 periods.
namespace {

class QuietWeatherHost : public clients::WeatherHost {
public:
    os::DateTime utcNow() override { return os::DateTime(2026, 6, 10, 9, 30, 0, 0, true); }
    os::DateTime localNow() override { return utcNow(); }
    gfx::Point referencePoint() override { return reference; }
    bool autoWeatherUpdate() override { return false; }
    os::RefPtr<TrafficCounter> trafficCounter() override { return nullptr; }
    bool mayUseInternet() override { return false; }
    os::String serverUrl() override { return u"http://127.0.0.1:9"; }
    void postMessage(int32_t, uintptr_t) override {}
    gfx::Point reference;
};

// The response body as the HTTP response hands it over: -1 once the body has ended (the
// memory stream raises EOFException there instead).
class ResponseBody : public os::MemoryInputStream {
public:
    using MemoryInputStream::MemoryInputStream;
    int32_t readByte() override { return position() >= size() ? -1 : MemoryInputStream::readByte(); }
};

class CountingListener : public clients::WeatherListener {
public:
    void onCached(clients::Forecast& forecast) override { touched += forecast.periods.size() + 1; }
    void onReceived(const std::vector<clients::Forecast*>& forecasts) override
    {
        for (const clients::Forecast* f : forecasts)
            touched += f->periods.size() + f->name.length() + f->name1049.length() + 1;
    }
    void onFailed(const os::String& error) override { touched += error.length() + 1; }
    size_t touched = 0;
};

gfx::Point pointAt(uint32_t k)
{
    return {int32_t(MapMetrics::metresToMapUnits(1000.0f * float(k + 1))), int32_t(k) * 40000 + 6000000};
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const bool current = data[0] & 1;
    const uint32_t pointCount = 1 + (data[0] >> 1) % 4;
    std::vector<gfx::Point> points;
    for (uint32_t k = 0; k < pointCount; ++k)
        points.push_back(pointAt(k));

    ResponseBody stream(data + 1, uint32_t(size - 1));
    std::vector<uint8_t> answer;
    os::String error;
    const bool read = clients::weatheranswer::readAnswer(stream, answer, error);
    if (read && answer.size() != size - 1)
        fuzz::fail("an answer read is not the whole response");
    std::vector<std::unique_ptr<clients::Forecast>> forecasts;
    bool decoded = false;
    if (read && current) {
        decoded = clients::weatheranswer::checkAnswer(answer.data(), answer.size(), true,
                      clients::weatheranswer::highestCurrentVersion, error) &&
                  clients::weatheranswer::decodeCurrentConditions(answer.data() + 8, answer.size() - 8,
                      os::DateTime(2026, 6, 10, 9, 30, 0, 0, true), points.size(), forecasts, error);
        if (forecasts.size() > points.size())
            fuzz::fail("more places than points");
        for (size_t i = 0; i < forecasts.size(); ++i)
            forecasts[i]->distance = MapMetrics::distanceMetres(forecasts[i]->place, points[i]);
    } else if (read) {
        auto forecast = std::make_unique<clients::Forecast>();
        decoded = clients::weatheranswer::checkAnswer(answer.data(), answer.size(), false,
                      clients::weatheranswer::highestForecastVersion, error) &&
                  clients::weatheranswer::decodeForecast(answer.data() + 8, answer.size() - 8, *forecast, error);
        if (decoded) {
            forecast->distance = MapMetrics::distanceMetres(forecast->place, points[0]);
            forecasts.push_back(std::move(forecast));
        }
    }

    QuietWeatherHost host;
    host.reference = points[0];
    clients::WeatherService service(host, 0);
    auto listener = std::make_shared<CountingListener>();
    if (current) {
        service.requestForPoints(points, listener, 1);
    } else {
        service.requestForPosition(points[0], listener, 2);
        points.resize(1);
    }
    clients::WeatherRequest request;
    if (!service.takeNextRequest(request))
        return 0;
    request.result = decoded;
    if (!decoded)
        request.error = error;
    service.deliverResults(request, forecasts);
    service.processDeliveries();
    for (const gfx::Point& point : points) {
        for (uint32_t state : {1u, 2u}) {
            if (const clients::Forecast* cached = service.findCached(point, state)) {
                if (cached->periods.size() > 255)
                    fuzz::fail("a cached forecast of more than 255 periods");
                (void)clients::weatherPictureName(cached->periods.empty() ? clients::ForecastRecord() : cached->periods[0]);
            }
        }
    }
    (void)service.current();
    return 0;
}
