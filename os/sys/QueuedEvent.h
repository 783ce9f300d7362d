#pragma once

#include <cstdint>

namespace os {

class EventSink;
class TimerListener;
class TimerThread;

// Something for the application thread to do, built on the heap by its producer and owned
// by the event queue from the moment it is pushed. The queue asks a waiting event whether
// a newer one takes its place and orders events by priority (higher first); both questions
// are asked under the queue's lock on the pushing thread, so they must not touch the queue.
class QueuedEvent {
public:
    enum Kind : int32_t {
        ordinary = 0,
        timer = 1,
        touchMove = 2,
    };

    explicit QueuedEvent(int32_t kind = ordinary)
        : m_kind(kind)
    {
    }
    virtual ~QueuedEvent() = default;
    QueuedEvent(const QueuedEvent&) = delete;
    QueuedEvent& operator=(const QueuedEvent&) = delete;

    int32_t kind() const { return m_kind; }

    // Performs the event on the application thread.
    virtual void run(EventSink& sink) = 0;
    virtual int32_t priority() const;
    // Whether the newer event takes this one's place in the queue.
    virtual bool replacedBy(const QueuedEvent& newer) const;

private:
    int32_t m_kind;
};

// An application message: EventSink::dispatch(id, payload).
class MessageEvent : public QueuedEvent {
public:
    MessageEvent(int32_t id, uintptr_t payload)
        : m_id(id)
        , m_payload(payload)
    {
    }
    void run(EventSink& sink) override;
    int32_t id() const { return m_id; }
    uintptr_t payload() const { return m_payload; }

private:
    int32_t m_id;
    uintptr_t m_payload;
};

// Base of the events that carry one point.
class PointEvent : public QueuedEvent {
public:
    PointEvent(int32_t kind, int32_t x, int32_t y)
        : QueuedEvent(kind)
        , m_x(x)
        , m_y(y)
    {
    }
    int32_t x() const { return m_x; }
    int32_t y() const { return m_y; }

protected:
    int32_t m_x;
    int32_t m_y;
};

// Base of the events that carry two points.
class TwoPointEvent : public QueuedEvent {
public:
    TwoPointEvent(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
        : m_x1(x1)
        , m_y1(y1)
        , m_x2(x2)
        , m_y2(y2)
    {
    }

protected:
    int32_t m_x1;
    int32_t m_y1;
    int32_t m_x2;
    int32_t m_y2;
};

class TouchDownEvent : public PointEvent {
public:
    TouchDownEvent(int32_t x, int32_t y)
        : PointEvent(ordinary, x, y)
    {
    }
    void run(EventSink& sink) override;
};

class TouchUpEvent : public PointEvent {
public:
    TouchUpEvent(int32_t x, int32_t y)
        : PointEvent(ordinary, x, y)
    {
    }
    void run(EventSink& sink) override;
};

// A newer touch move takes the place of one still waiting.
class TouchMoveEvent : public PointEvent {
public:
    TouchMoveEvent(int32_t x, int32_t y)
        : PointEvent(touchMove, x, y)
    {
    }
    void run(EventSink& sink) override;
    bool replacedBy(const QueuedEvent& newer) const override;
};

class OrientationChangedEvent : public QueuedEvent {
public:
    void run(EventSink& sink) override;
};

class ForegroundEvent : public QueuedEvent {
public:
    void run(EventSink& sink) override;
};

class BackgroundEvent : public QueuedEvent {
public:
    void run(EventSink& sink) override;
};

class MultiTouchBeginEvent : public TwoPointEvent {
public:
    using TwoPointEvent::TwoPointEvent;
    void run(EventSink& sink) override;
};

class MultiTouchProcessEvent : public TwoPointEvent {
public:
    using TwoPointEvent::TwoPointEvent;
    void run(EventSink& sink) override;
};

class MultiTouchEndEvent : public PointEvent {
public:
    MultiTouchEndEvent(int32_t x, int32_t y)
        : PointEvent(ordinary, x, y)
    {
    }
    void run(EventSink& sink) override;
};

class BackKeyEvent : public QueuedEvent {
public:
    void run(EventSink& sink) override;
};

class KeyEvent : public QueuedEvent {
public:
    KeyEvent(uint16_t keyWord, bool pressed)
        : m_keyWord(keyWord)
        , m_pressed(pressed)
    {
    }
    void run(EventSink& sink) override;

private:
    uint16_t m_keyWord;
    bool m_pressed;
};

// One tick of a periodic timer. It gives way to every other event, and a newer tick of
// the same timer takes its place. When run it calls the listener only if the timer is
// still registered.
class TimerEvent : public QueuedEvent {
public:
    TimerEvent(TimerThread* thread, int32_t timerId, TimerListener* listener)
        : QueuedEvent(timer)
        , m_thread(thread)
        , m_timerId(timerId)
        , m_listener(listener)
    {
    }
    void run(EventSink& sink) override;
    int32_t priority() const override;
    bool replacedBy(const QueuedEvent& newer) const override;
    int32_t timerId() const { return m_timerId; }
    // Runs the tick without a dispatcher (the dispatcher is not used).
    void fire();

private:
    TimerThread* m_thread;
    int32_t m_timerId;
    TimerListener* m_listener;
};

}
