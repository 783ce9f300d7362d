#pragma once

#include "screens/gauges/WeatherFields.h"

// The weather fields' source with a service but no forecast yet: the real clock, no update
// so far, and an update that asks for nothing. Tests derive their sources from it and answer
// only what they look at.
class NullForecastSource : public gauges::ForecastSource {
public:
    const clients::Forecast* currentForecast() override { return nullptr; }
    os::DateTime nowUtc() override { return os::DateTime::now(true); }
    os::DateTime nowLocal() override { return os::DateTime::now(false); }
    bool hasService() override { return true; }
    void requestUpdate() override {}
    os::DateTime lastUpdate() override { return os::DateTime(); }
};
