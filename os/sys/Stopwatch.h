#pragma once

#include <cstdint>

namespace os {

// Measures milliseconds of the tick count; intervals are right across its wrap. A
// stopwatch belongs to one thread.
class Stopwatch {
public:
    explicit Stopwatch(bool startNow = false);

    // Starts from now, also when already running.
    void start();
    // Stops and returns the milliseconds since the start; 0 when not running.
    uint32_t stop();
    // Milliseconds since the start while running, else of the last run.
    uint32_t elapsed() const;
    // stop, then clears both ticks; returns the stopped time.
    uint32_t stopAndReset();
    bool isRunning() const { return m_running; }

private:
    bool m_running = false;
    uint32_t m_start = 0;
    uint32_t m_stop = 0;
};

// Stores the milliseconds between its construction and its destruction into the
// caller's variable (nothing for a null pointer).
class ScopedTimer {
public:
    explicit ScopedTimer(int32_t* result);
    ~ScopedTimer();

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    int32_t* m_result;
    uint32_t m_start;
};

}
