#include "os/sys/EventQueue.h"

#include "os/sys/QueuedEvent.h"
#include "os/sys/ScopedLock.h"
#include "os/sys/TickCount.h"
#include "os/core/Types.h"

namespace os {

EventQueue::EventQueue() = default;

EventQueue::~EventQueue()
{
    ScopedLock lock(m_lock);
    for (QueuedEvent* event : m_events)
        delete event;
    m_events.clear();
}

void EventQueue::push(QueuedEvent* event)
{
    if (!event)
        return;
    bool wakeConsumer = false;
    {
        ScopedLock lock(m_lock);
        const int32_t priority = event->priority();
        Position at;
        uint32_t index = 0;
        const bool replaced = m_disordered ? findInOrder(*event, priority, at, index)
                                           : findSorted(*event, priority, at, index);
        if (replaced) {
            // The consumer already knows that the queue is not empty.
            replace(index, event, priority);
            return;
        }
        // The one consumer waits only after it found the queue empty, so only the push
        // that ends an empty spell needs to wake it.
        wakeConsumer = m_events.empty();
        const Position position = m_events.insert(at, event);
        if (event->kind() != QueuedEvent::ordinary)
            m_replaceable.insertAt(index, Replaceable{position, priority});
    }
    if (wakeConsumer)
        m_signal.set();
}

bool EventQueue::findInOrder(const QueuedEvent& event, int32_t priority, Position& at, uint32_t& index)
{
    index = 0;
    for (at = m_events.begin(); at != m_events.end(); ++at) {
        const QueuedEvent* queued = *at;
        const bool replaceable = queued->kind() != QueuedEvent::ordinary;
        if (replaceable && queued->replacedBy(event))
            return true;
        if (queued->priority() < priority)
            return false;
        if (replaceable)
            ++index;
    }
    return false;
}

bool EventQueue::findSorted(const QueuedEvent& event, int32_t priority, Position& at, uint32_t& index)
{
    // The new event goes after the last one of at least its priority.
    at = m_events.end();
    while (at != m_events.begin()) {
        Position before = at;
        --before;
        if ((*before)->priority() >= priority)
            break;
        at = before;
    }
    // Ask the replaceable events ahead of that place, then the one at it.
    for (index = 0; index < m_replaceable.size() && m_replaceable[index].priority >= priority; ++index) {
        if ((*m_replaceable[index].position)->replacedBy(event))
            return true;
    }
    return index < m_replaceable.size() && m_replaceable[index].position == at
        && (*at)->replacedBy(event);
}

void EventQueue::replace(uint32_t index, QueuedEvent* event, int32_t priority)
{
    Replaceable& entry = m_replaceable[index];
    QueuedEvent* old = *entry.position;
    *entry.position = event;
    if (entry.priority != priority)
        m_disordered = true;
    if (event->kind() != QueuedEvent::ordinary)
        entry.priority = priority;
    else
        m_replaceable.erase(index);
    delete old;
}

QueuedEvent* EventQueue::takeFirst()
{
    ScopedLock lock(m_lock);
    if (m_events.empty())
        return nullptr;
    QueuedEvent* event = m_events.front();
    if (!m_replaceable.empty() && m_replaceable[0].position == m_events.begin())
        m_replaceable.erase(0);
    m_events.popFront();
    if (m_events.empty())
        m_disordered = false;
    return event;
}

QueuedEvent* EventQueue::pop()
{
    for (;;) {
        if (QueuedEvent* event = takeFirst())
            return event;
        m_signal.wait(infinite);
    }
}

QueuedEvent* EventQueue::pop(uint32_t milliseconds)
{
    if (QueuedEvent* event = takeFirst())
        return event;
    // A stale signal may end the wait with nothing queued; keep waiting for the rest.
    const uint32_t start = tickCount();
    for (;;) {
        const uint32_t elapsed = tickCount() - start;
        if (elapsed >= milliseconds || !m_signal.wait(milliseconds - elapsed))
            return takeFirst();
        if (QueuedEvent* event = takeFirst())
            return event;
    }
}

uint32_t EventQueue::count() const
{
    ScopedLock lock(m_lock);
    return m_events.count();
}

}
