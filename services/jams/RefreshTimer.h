#pragma once

#include <cstdint>
#include <mutex>

namespace jams {

// What the refresh timer asks of the service that owns it. Application thread.
class RefreshTimerOwner {
public:
    virtual ~RefreshTimerOwner() = default;
    // An update is due (not on the user's behalf).
    virtual void requestUpdateFromTimer() = 0;
    virtual void refreshStateChanged() = 0;
};

// The refresh state of the traffic-jam service, looked at once a second by the owner's
// application timer (tick). A request goes out 300 s after the last one finished, at
// once when the connection became allowed; a request without an answer for 180 s goes
// back to waiting. Every change of state stamps the time and tells the owner.
class RefreshTimer {
public:
    enum State : int32_t {
        stopped = 0,
        notAllowed = 1,
        waiting = 2,
        updating = 3,
        requestNow = 4,
    };
    static constexpr uint32_t intervalMs = 1000;
    static constexpr uint32_t waitMs = 300000;
    static constexpr uint32_t updateTimeoutMs = 180000;

    explicit RefreshTimer(RefreshTimerOwner& owner);

    int32_t state() const;
    // Stamps now and tells the owner, when the state changes.
    void setState(int32_t state, uint32_t now);
    // One look at the state (any time; the program calls it once a second).
    void tick(uint32_t now);

private:
    RefreshTimerOwner& m_owner;
    mutable std::mutex m_lock;
    int32_t m_state = stopped;
    uint32_t m_changed = 0;
};

}
