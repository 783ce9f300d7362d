#pragma once

#include <atomic>
#include <cstdint>

namespace os {

// Whether the phone is online and how, as the host reports it, unless the user has
// forbidden network use for the rest of the process.
class NetworkState {
public:
    // The process-wide object, created on first use with network use allowed.
    static NetworkState& instance();
    // Deletes the process-wide object (application shut-down).
    static void destroy();

    NetworkState(const NetworkState&) = delete;
    NetworkState& operator=(const NetworkState&) = delete;

    // False once forbidden; otherwise the host's answer.
    bool isConnected() const;
    // Forbids network use until the process ends; returns true.
    bool forbid();
    // 0 when not connected, 1 for a cellular connection, else 2.
    uint32_t connectionKind() const;

private:
    // Read by any thread that asks before connecting.
    struct Record {
        std::atomic<bool> forbidden;
    };

    NetworkState();
    ~NetworkState();

    Record* m_record;
};

}
