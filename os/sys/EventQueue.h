#pragma once

#include "os/sys/Event.h"
#include "os/sys/Mutex.h"
#include "os/core/Vector.h"

#include <atomic>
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
// little however long the queue has grown. Each entry carries its event's priority and
// whether it is replaceable, read by the pushing thread before it takes the lock, so the
// lock is held only to link the entry. Nodes of taken events are kept for reuse, the most
// recently freed first; a push that finds none allocates its node before locking.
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
    struct Entry {
        QueuedEvent* event;
        int32_t priority;
        bool replaceable;
    };
    struct Node {
        Node* prev;
        Node* next;
        Entry entry;
    };
    using Position = Node*;
    // A queued event that a newer one may replace.
    struct Replaceable {
        Position position;
        int32_t priority;
    };

    QueuedEvent* takeFirst();
    void keepSpare(Node* node);
    // Lets a pushing thread know that the consumer is about to wait, then waits unless an
    // event came meanwhile; false when a time limit ran out.
    bool waitForPush(uint32_t milliseconds);
    // Walks the list from the front; used while a replacement has left it out of order.
    bool findInOrder(const Entry& entry, Position& at, uint32_t& index);
    // Finds the place from the back and asks only the indexed events.
    bool findSorted(const Entry& entry, Position& at, uint32_t& index);
    // Puts the entry in the place of the indexed one; returns the event it replaced.
    QueuedEvent* replace(uint32_t index, const Entry& entry);

    mutable Mutex m_lock;
    Event m_signal{false, false};
    // The live ring of entries around a sentinel, and the reusable nodes (through next).
    Node m_live{&m_live, &m_live, Entry{nullptr, 0, false}};
    Node* m_spare = nullptr;
    uint32_t m_count = 0;
    // Whether the spare stack is empty, read without the lock by pushing threads.
    std::atomic<bool> m_noSpare{true};
    // The replaceable events in list order.
    Vector<Replaceable> m_replaceable;
    // Whether a replacement of another priority broke the order by priority.
    bool m_disordered = false;
    // Set under the lock by a consumer that found the queue empty and is about to wait;
    // only then does a push signal it.
    bool m_consumerWaiting = false;
    // The number of queued events, changed under the lock and read without it, so that an
    // empty queue is seen without taking the lock. On a line of its own, away from the
    // fields the producers write.
    alignas(64) std::atomic<uint32_t> m_size{0};
};

}
