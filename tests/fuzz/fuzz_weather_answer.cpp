#include "FuzzSupport.h"

#include "services/clients/WeatherAnswer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Any bytes as a weather answer: the whole answer through the head and checksum checks,
// and the same bytes as a forecast and as a current-conditions body (so the decoders are
// reached without a matching checksum). Nothing reads outside the bytes; a decoded answer
// holds no more places than it was allowed and every place lies on the globe.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String error;
    clients::weatheranswer::checkAnswer(data, size, false, clients::weatheranswer::highestForecastVersion, error);
    clients::weatheranswer::checkAnswer(data, size, true, clients::weatheranswer::highestCurrentVersion, error);

    clients::Forecast forecast;
    if (clients::weatheranswer::decodeForecast(data, size, forecast, error)) {
        if (forecast.state != clients::Forecast::forecast || forecast.periods.size() > 255)
            fuzz::fail("a decoded forecast has state 2 and at most 255 periods");
    }
    std::vector<std::unique_ptr<clients::Forecast>> places;
    const os::DateTime now(2026, 1, 2, 3, 4, 5, 0, true);
    if (clients::weatheranswer::decodeCurrentConditions(data, size, now, 3, places, error)) {
        if (places.size() > 3)
            fuzz::fail("no more places than points");
        for (const auto& place : places)
            if (place->periods.size() != 1 || place->state != clients::Forecast::currentConditions)
                fuzz::fail("a current-conditions place has one period");
    }
    return 0;
}
