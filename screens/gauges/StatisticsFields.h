#pragma once

#include "screens/DataFields.h"

#include <atomic>
#include <cstdint>

namespace gauges {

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

}  // namespace gauges
