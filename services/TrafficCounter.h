#pragma once

#include "os/net/TrafficListener.h"

#include <atomic>
#include <cstdint>

// The internet traffic of the online services: bytes in and out since the counters were
// last reset (current) and over the program's life (total). Any thread may count.
class TrafficCounter : public os::TrafficListener {
public:
    TrafficCounter() = default;
    ~TrafficCounter() override;
    TrafficCounter(const TrafficCounter&) = delete;
    TrafficCounter& operator=(const TrafficCounter&) = delete;

    // Adds both counts to the current and the total counters.
    void add(uint64_t received, uint64_t sent) override;

    uint64_t currentReceived() const { return m_currentIn.load(); }
    uint64_t currentSent() const { return m_currentOut.load(); }
    uint64_t totalReceived() const { return m_totalIn.load(); }
    uint64_t totalSent() const { return m_totalOut.load(); }

private:
    std::atomic<uint64_t> m_currentIn{0};
    std::atomic<uint64_t> m_currentOut{0};
    std::atomic<uint64_t> m_totalIn{0};
    std::atomic<uint64_t> m_totalOut{0};
};
