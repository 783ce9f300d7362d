#pragma once

#include "os/sys/Event.h"
#include "os/core/List.h"
#include "os/sys/Mutex.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {

class QueuedEvent;

// The queue of events for the application thread. Events of higher priority overtake
// waiting ones of lower priority (input and messages overtake timer ticks), and a waiting
// event that a newer one replaces (a touch move, a tick of the same timer) gives up its
// place to it. The queue owns its events.
//
// Only events of a kind other than QueuedEvent::ordinary are asked whether a newer one
// replaces them, and the priority of a queued event must not change. The queue keeps the
// replaceable events in an index and the list ordered by priority, so that a push costs
// little however long the queue has grown.
class EventQueue {
public:
    EventQueue();
    // Deletes every event still queued.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Any thread: takes ownership of the event (null is ignored).
    void push(QueuedEvent* event);
    // The consumer thread only: waits until an event is present and hands it over; the
    // caller runs and deletes it. No lock of the queue is held once it has returned.
    QueuedEvent* pop();
    // Like pop, but gives up after the time and then returns null.
    QueuedEvent* pop(uint32_t milliseconds);

    uint32_t count() const;

private:
    using Position = List<QueuedEvent*>::Position;
    // A queued event that a newer one may replace.
    struct Replaceable {
        Position position;
        int32_t priority;
    };

    QueuedEvent* takeFirst();
    // Walks the list from the front; used while a replacement has left it out of order.
    bool findInOrder(const QueuedEvent& event, int32_t priority, Position& at, uint32_t& index);
    // Finds the place from the back and asks only the indexed events.
    bool findSorted(const QueuedEvent& event, int32_t priority, Position& at, uint32_t& index);
    void replace(uint32_t index, QueuedEvent* event, int32_t priority);

    mutable Mutex m_lock;
    Event m_signal{false, false};
    List<QueuedEvent*> m_events;
    // The replaceable events in list order.
    Vector<Replaceable> m_replaceable;
    // Whether a replacement of another priority broke the order by priority.
    bool m_disordered = false;
};

}
