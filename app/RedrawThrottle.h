#pragma once

#include "os/sys/TimerListener.h"

#include <cstdint>

class Application;

// The application's redraw interval in milliseconds.
uint32_t redrawInterval();

// Spaces throttled paints at least one redraw interval apart: schedule sets a one-shot
// timer for the earliest moment the next paint may happen, and the timer paints.
class RedrawThrottle : public os::TimerListener {
public:
    explicit RedrawThrottle(Application& application);
    ~RedrawThrottle() override;
    RedrawThrottle(const RedrawThrottle&) = delete;
    RedrawThrottle& operator=(const RedrawThrottle&) = delete;

    // Replaces a pending timer by one that fires when the interval since the last paint
    // has passed (at once, as far as the timer minimum allows, when it already has).
    void schedule();
    void onTimer(int32_t id) override;

    uint32_t interval() const { return m_interval; }
    uint32_t lastPaintTick() const { return m_lastPaintTick; }
    bool isPending() const { return m_timerId != -1; }

private:
    Application& m_application;
    uint32_t m_interval;
    uint32_t m_lastPaintTick = 0;
    int32_t m_timerId = -1;
};
