#pragma once

#include "screens/DataFields.h"

#include <cstdint>

class GpsPositionProcessor;

namespace gauges {

// "clockdrift": the last measured difference of the device clock from GPS time; from 100 s
// on in whole seconds, below (and every negative drift) in milliseconds.
class ClockDriftProvider final : public DataFieldProvider {
public:
    // processor null: no drift was ever measured.
    explicit ClockDriftProvider(const GpsPositionProcessor* processor);
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    // The texts of a drift in milliseconds.
    static void driftTexts(int32_t drift, os::String& value, os::String& unit);

private:
    const GpsPositionProcessor* m_processor;
};

// "clockfixups": how often the device clock was set from GPS time; a reset counts from 0.
class ClockFixupsProvider final : public DataFieldProvider {
public:
    explicit ClockFixupsProvider(GpsPositionProcessor* processor);
    void reset() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    GpsPositionProcessor* m_processor;
};

}  // namespace gauges

// The two clock fields of the "system" group, drift first.
void registerClockFixupFields(GpsPositionProcessor* processor);
