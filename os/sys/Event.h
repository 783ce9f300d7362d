#pragma once

#include <cstdint>

namespace os {

// An unnamed event. A manual-reset event stays signalled until reset; an automatic-reset
// event is cleared by the wait that it ends.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event; true on success.
    bool set();
    // Clears the event; returns whether it was signalled.
    bool reset();
    // Whether the event is signalled. Never consumes the signal, not even of an
    // automatic-reset event.
    bool isSet() const;
    // Waits up to `milliseconds` (os::infinite: no limit); true when the event was signalled.
    bool wait(uint32_t milliseconds);

private:
    struct Impl;
    Impl* m_impl;
};

}
