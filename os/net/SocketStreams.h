#pragma once

#include "os/core/Mutex.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class TrafficListener;
class SecureConnection;
class SocketReadStream;
class SocketWriteStream;

// The pair of process-wide streams over the services session's encrypted connection.
// The streams are made on their first request and live until this object goes.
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
};

}
