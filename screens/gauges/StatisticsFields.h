#pragma once

#include "screens/DataFields.h"

#include <atomic>
#include <cstdint>

namespace gauges {

// What the system fields read of the running application; without one every answer is 0
// and the battery is not known.
class SystemStatisticsSource {
public:
    virtual ~SystemStatisticsSource() = default;
    // Milliseconds from the program's start to the first showing of the map.
    virtual uint32_t initTime() = 0;
    // Milliseconds of the last screen paint.
    virtual uint32_t redrawTime() = 0;
    // Milliseconds of the last fix's road matching.
    virtual uint32_t lockOnRoadTime() = 0;
    // Milliseconds of the last route job.
    virtual uint32_t routingTime() = 0;
    // The battery charge in per cent, above 100 when not known; charging while it charges.
    virtual uint32_t batteryLevel(bool& charging) = 0;
};

// The map drawing's and handling's statistics words as value texts; which word and which
// form (time, count, three counts, bytes, level, map file) the field's row says.
class MapStatisticProvider final : public DataFieldProvider {
public:
    struct Row;
    explicit MapStatisticProvider(const Row& row);
    void reset() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    const Row& m_row;
};

// "protocolerrors": damaged receiver data since start or the last reset.
class ProtocolErrorsProvider final : public DataFieldProvider {
public:
    explicit ProtocolErrorsProvider(std::atomic<uint32_t>& count);
    void reset() override;
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;

private:
    std::atomic<uint32_t>& m_count;
};

// The counter of damaged receiver data; nothing in this system increments it (the host's
// location service reports none).
std::atomic<uint32_t>& protocolErrorCount();

// "power": the battery's charge, "Charging" while it charges, nothing when not known.
class BatteryProvider final : public DataFieldProvider {
public:
    explicit BatteryProvider(SystemStatisticsSource& source);
    void valueText(os::String& value, os::String& unit, const UnitOptions& units) override;
    // A battery at the right end of the body (white with a blue bar as high as the charge,
    // silver while the charge is not known), the texts left of it; only the texts while
    // charging.
    void draw(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, int32_t width, int32_t height,
              const UnitOptions& units, int32_t extension) override;

private:
    SystemStatisticsSource& m_source;
};

}  // namespace gauges

// The system group's timing and battery fields over the source; null: the defaults.
void registerInitTimeField(gauges::SystemStatisticsSource* source);
void registerFilterTimeField();
void registerLockOnRoadTimeField(gauges::SystemStatisticsSource* source);
void registerBatteryField(gauges::SystemStatisticsSource* source);
void registerRedrawTimeField(gauges::SystemStatisticsSource* source);
void registerRoutingTimeField(gauges::SystemStatisticsSource* source);
