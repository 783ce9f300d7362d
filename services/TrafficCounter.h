#pragma once

#include "os/net/TrafficListener.h"
#include "os/sys/TimerListener.h"

#include <atomic>
#include <cstdint>

class U64Setting;

// The internet traffic of the online services: bytes in and out since the counters were
// last reset (current, counters 0 and 1) and over all time (total, counters 2 and 3), the
// totals starting from two settings. Any thread may count, read and reset; every counter
// is read and changed as a whole. The counters wrap silently.
class TrafficCounter : public os::TrafficListener {
public:
    enum Counter : uint32_t { currentInbound = 0, currentOutbound = 1, totalInbound = 2, totalOutbound = 3 };

    // Without settings the totals start at 0 and are stored nowhere.
    TrafficCounter() = default;
    // The totals start from the settings ("InetTrafficInbound", "InetTrafficOutbound");
    // when either cannot be read both start at 0. The settings are not owned.
    TrafficCounter(U64Setting* inbound, U64Setting* outbound);
    ~TrafficCounter() override;
    TrafficCounter(const TrafficCounter&) = delete;
    TrafficCounter& operator=(const TrafficCounter&) = delete;

    // Adds both counts to the current and the total counters.
    void add(uint64_t received, uint64_t sent) override;
    // Counter index (0 to 3); 0 for other indexes.
    uint64_t value(uint32_t index) const;
    // Sets the counter to 0; a total also zeroes its setting.
    void reset(uint32_t index);
    // Writes both totals to their settings (at shut-down and now and then while counting),
    // so that "all time" outlives the run. Application thread.
    void storeTotals();
    // storeTotals for the totals that differ from their settings; true when one was
    // written. Nothing counted since the last store writes nothing.
    bool storeChangedTotals();

    uint64_t currentReceived() const { return m_counters[currentInbound].load(); }
    uint64_t currentSent() const { return m_counters[currentOutbound].load(); }
    uint64_t totalReceived() const { return m_counters[totalInbound].load(); }
    uint64_t totalSent() const { return m_counters[totalOutbound].load(); }

    // Counted references (os::RefPtr) from any thread: a thread that counts through the
    // object keeps it while its owner lets go. A counter on the stack takes none.
    void ref() { m_useCount.fetch_add(1); }
    bool unref() { return m_useCount.fetch_sub(1) == 1; }

private:
    std::atomic<uint32_t> m_useCount{0};
    std::atomic<uint64_t> m_counters[4] = {};
    U64Setting* m_inbound = nullptr;
    U64Setting* m_outbound = nullptr;
};

// Writes the totals every five minutes while traffic is counted, so that a run that ends
// without its shut-down loses at most that much of "all time". The ticks come from the
// application's timer (application thread).
class TrafficTotalsTimer : public os::TimerListener {
public:
    static constexpr uint32_t intervalMs = 5 * 60 * 1000;

    explicit TrafficTotalsTimer(TrafficCounter& counter)
        : m_counter(counter)
    {
    }
    void onTimer(int32_t) override { m_counter.storeChangedTotals(); }

private:
    TrafficCounter& m_counter;
};
