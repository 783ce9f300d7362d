#pragma once

#include <cstdint>

namespace os {
class OutputStream;
}

namespace session {

// A service's source of the packets of its channel. Called on the session thread with the
// session lock held, after the session was woken.
class ChannelProducer {
public:
    virtual ~ChannelProducer() = default;
    virtual bool hasData() = 0;
    // Writes one packet's payload and sets its kind and sub-kind; false when there is no
    // further packet (what was written then is discarded).
    virtual bool produce(os::OutputStream& out, uint8_t& kind, uint8_t& subKind) = 0;
    // Around the produce calls of one collection.
    virtual void begin() = 0;
    virtual void end() = 0;
};

}
