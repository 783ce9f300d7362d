#pragma once

#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class TrafficListener;
class SecureConnection;
class SocketReadStream;
class SocketWriteStream;

// The pair of streams over the services session's encrypted connection. Each object has its
// own pair over its own connection, made on their first request and living until the
// object goes; its users serialise through its mutex.
class SocketStreams {
public:
    // Owns the connection; the counter is not owned and may be null.
    SocketStreams(SecureConnection* connection, TrafficListener* counter);
    ~SocketStreams();
    SocketStreams(const SocketStreams&) = delete;
    SocketStreams& operator=(const SocketStreams&) = delete;

    SocketReadStream& input();
    SocketWriteStream& output();
    bool waitReadable(uint32_t timeoutMs);
    String errorText();

    SecureConnection& connection() const { return *m_connection; }
    TrafficListener* trafficCounter() const { return m_counter; }
    Mutex& mutex() { return m_mutex; }

private:
    Mutex m_mutex;
    SecureConnection* m_connection;
    TrafficListener* m_counter;
    OwnedPtr<SocketReadStream> m_input;
    OwnedPtr<SocketWriteStream> m_output;
};

}
