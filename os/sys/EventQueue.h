#pragma once

#include "os/core/Vector.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace os {

class QueuedEvent;

// The queue of events for the application thread. Events of higher priority overtake
// waiting ones of lower priority (input and messages overtake timer ticks), and a waiting
// event that a newer one replaces (a touch move, a tick of the same timer) gives up its
// place to it. The queue owns its events.
//
// Only events of a kind other than QueuedEvent::ordinary are asked whether a newer one
// replaces them, and the priority of a queued event must not change. The entries lie in
// a ring of slots ordered by priority, packed so that the producers and the consumer share
// few cache lines; the replaceable ones are also kept in an index, so that a push costs
// little however long the queue has grown. Each entry carries its event's priority and
// whether it is replaceable, read by the pushing thread before it takes the lock, so the
// lock is held only to place the entry. The ring doubles when full and never shrinks.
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
    // A queued event that a newer one may replace, by its sequence number: the number of
    // events taken before it plus its place in the ring.
    struct Replaceable {
        uint64_t sequence;
        int32_t priority;
    };

    Entry& slot(uint32_t place) { return m_ring[(m_head + place) & (m_capacity - 1)]; }
    Entry& slotOf(uint64_t sequence) { return slot(uint32_t(sequence - m_taken)); }
    // The first event, or null when the queue is empty (seen without the lock).
    QueuedEvent* takeFirst();
    // The same with the lock held and an event queued.
    QueuedEvent* takeLocked();
    // Doubles the ring, keeping the order.
    void grow();
    // Walks the ring from the front; used while a replacement has left it out of order.
    bool findInOrder(const Entry& entry, uint32_t& place, uint32_t& index);
    // Finds the place from the back and asks only the indexed events.
    bool findSorted(const Entry& entry, uint32_t& place, uint32_t& index);
    // Puts the entry in the place of the indexed one; returns the event it replaced.
    QueuedEvent* replace(uint32_t index, const Entry& entry);
    // Inserts the entry at the place, the later entries moving back by one.
    void insert(uint32_t place, uint32_t index, const Entry& entry);

    // Neither recursive nor shared with a separate event: what runs under the lock never
    // touches the queue, and a woken consumer already holds the lock to take its event.
    mutable std::mutex m_lock;
    std::condition_variable m_pushed;
    // The ring: m_count entries from slot m_head on, m_capacity a power of two (0 before
    // the first push).
    Entry* m_ring = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    // Events taken since the queue was made: the sequence number of the first entry.
    uint64_t m_taken = 0;
    // The replaceable events in ring order.
    Vector<Replaceable> m_replaceable;
    // Whether a replacement of another priority broke the order by priority.
    bool m_disordered = false;
    // Set under the lock by a consumer that found the queue empty and is about to wait;
    // only then does a push notify it.
    bool m_consumerWaiting = false;
    // The number of queued events, changed under the lock and read without it, so that an
    // empty queue is seen without taking the lock. On a line of its own, away from the
    // fields the producers write.
    alignas(64) std::atomic<uint32_t> m_size{0};
};

}
