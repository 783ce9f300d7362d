#pragma once

#include <cstdint>

namespace cache {

// The two clocks a session file relates: the wall clock (UTC seconds since 1970) and the
// tick count since boot. Tests give their own to place a reboot between save and load.
class SessionClock {
public:
    virtual ~SessionClock() = default;
    virtual int64_t utcSeconds() const;
    virtual uint32_t tickCount() const;
};

}
