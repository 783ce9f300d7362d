/*
 * Keeps the state of a periodic update together with the time it was entered; tick compares that
 * age with the limits and either asks the owner for an update or falls back to waiting.
 */
#include "services/jams/RefreshTimer.h"

namespace jams {

RefreshTimer::RefreshTimer(RefreshTimerOwner& owner)
    : m_owner(owner)
{
}

int32_t RefreshTimer::state() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

void RefreshTimer::setState(int32_t state, uint32_t now)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Setting the same state again keeps the old stamp, so a running wait or timeout is not
        // prolonged.
        if (m_state == state)
            return;
        m_state = state;
        m_changed = now;
    }
    m_owner.refreshStateChanged();
}

void RefreshTimer::tick(uint32_t now)
{
    int32_t state;
    uint32_t since;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        state = m_state;
        // Unsigned subtraction survives a wrap of the counter: a stamp of 0xFFFFFF00 and a now of
        // 0x100 give 512.
        since = now - m_changed;
    }
    // The owner is told outside the lock: a request changes the state again.
    if (state == waiting && since > waitMs)
        m_owner.requestUpdateFromTimer();
    else if (state == updating && since > updateTimeoutMs)
        setState(waiting, now);
    else if (state == requestNow)
        m_owner.requestUpdateFromTimer();
}

}
