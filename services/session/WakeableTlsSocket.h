#pragma once

#include "os/net/TlsSocket.h"

#include <cstdint>

namespace session {

// A connection that waits for its input and for a wake descriptor in one poll, so that a
// session that is woken sends at once instead of after its read wait.
class WakeableConnection {
public:
    virtual ~WakeableConnection() = default;
    // Waits up to the time for incoming data or for wakeFd to become readable; true when
    // incoming data (or an error of the connection) is waiting.
    virtual bool waitReadableOrWoken(uint32_t milliseconds, int wakeFd) = 0;
};

// The services session's TLS connection with the one poll on its socket and the wake
// descriptor.
class WakeableTlsSocket : public os::TlsSocket, public WakeableConnection {
public:
    using TlsSocket::TlsSocket;

    bool waitReadableOrWoken(uint32_t milliseconds, int wakeFd) override;
};

}
