/*
 * Hands events to the matching EventSink callback when the application thread runs them, and
 * answers the queue's questions about merging and order. By default an event has priority 0 and is
 * not replaced; touch moves and timer ticks differ. A timer tick bypasses the sink and calls its
 * listener directly.
 */
#include "os/sys/QueuedEvent.h"

#include "os/sys/EventSink.h"
#include "os/sys/TimerListener.h"
#include "os/sys/TimerThread.h"

namespace os {

int32_t QueuedEvent::priority() const
{
    return 0;
}

bool QueuedEvent::replacedBy(const QueuedEvent&) const
{
    return false;
}

void MessageEvent::run(EventSink& sink)
{
    // The payload is just a number to the event, whose destruction releases nothing it may refer
    // to.
    sink.dispatch(m_id, m_payload);
}

void TouchDownEvent::run(EventSink& sink)
{
    sink.onTouchDown(m_x, m_y);
}

void TouchUpEvent::run(EventSink& sink)
{
    sink.onTouchUp(m_x, m_y);
}

void TouchMoveEvent::run(EventSink& sink)
{
    sink.onTouchMove(m_x, m_y);
}

bool TouchMoveEvent::replacedBy(const QueuedEvent& newer) const
{
    // Only another move qualifies, so a touch down or up does not displace a waiting move.
    return newer.kind() == touchMove;
}

void OrientationChangedEvent::run(EventSink& sink)
{
    sink.onOrientationChanged();
}

void ForegroundEvent::run(EventSink& sink)
{
    sink.onForeground();
}

void BackgroundEvent::run(EventSink& sink)
{
    sink.onBackground();
}

void MultiTouchBeginEvent::run(EventSink& sink)
{
    sink.onMultiTouchBegin(m_x1, m_y1, m_x2, m_y2);
}

void MultiTouchProcessEvent::run(EventSink& sink)
{
    sink.onMultiTouchProcess(m_x1, m_y1, m_x2, m_y2);
}

void MultiTouchEndEvent::run(EventSink& sink)
{
    sink.onMultiTouchEnd(m_x, m_y);
}

void BackKeyEvent::run(EventSink& sink)
{
    sink.onBackKey();
}

void KeyEvent::run(EventSink& sink)
{
    sink.onKey(m_keyWord, m_pressed);
}

void TimerEvent::run(EventSink&)
{
    fire();
}

void TimerEvent::fire()
{
    // The timer may have been removed while its tick waited.
    if (m_thread && m_listener && m_thread->contains(m_timerId))
        m_listener->onTimer(m_timerId);
}

int32_t TimerEvent::priority() const
{
    return -1;
}

bool TimerEvent::replacedBy(const QueuedEvent& newer) const
{
    // The kind is tested first because the cast is valid only for a TimerEvent. A tick of timer 3
    // replaces a waiting tick of timer 3, but not one of timer 4.
    return newer.kind() == timer && static_cast<const TimerEvent&>(newer).m_timerId == m_timerId;
}

}
