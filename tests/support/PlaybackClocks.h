#pragma once

// A playback clock for tests of the demo sources: it never sleeps and records each wait.

#include "gps/RouteDemoSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gpstest {

// A clock that never sleeps: each wait moves it on, unless the stop event is set or the
// waits reached stopAfter (the playback then ends as if stopped).
class FastClock final : public PlaybackClock {
public:
    bool wait(os::Event& stop, uint32_t milliseconds) override
    {
        if (stop.wait(0))
            return true;
        std::lock_guard<std::mutex> guard(m_lock);
        if (waits.size() >= stopAfter)
            return true;
        waits.push_back(milliseconds);
        m_now += milliseconds;
        m_waited.notify_all();
        return false;
    }
    // The first wait of the playback.
    uint32_t firstWait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_waited.wait_for(guard, std::chrono::seconds(60), [&] { return !waits.empty(); });
        return waits.empty() ? 0xFFFFFFFF : waits.front();
    }
    void restart() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_start = m_now;
    }
    uint32_t elapsed() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return uint32_t(m_now - m_start);
    }
    std::vector<uint32_t> waits;
    size_t stopAfter = size_t(-1);

private:
    std::mutex m_lock;
    std::condition_variable m_waited;
    uint64_t m_now = 0;
    uint64_t m_start = 0;
};

}  // namespace gpstest
