#pragma once

#include "services/ServicesPermissionHook.h"

#include "os/net/HttpConnector.h"
#include "os/net/Socket.h"
#include "os/net/TlsClientSocket.h"

#include <atomic>
#include <cstdint>

class InternetUsePrompt;
class TrafficCounter;

namespace clients {

// The sockets of the online HTTP clients, over TCP or TLS (with the certificate and host
// name of the server verified): before they connect they ask the connection permission,
// and they count every byte they send and receive (inside TLS, the plain bytes).
template <typename Base>
class CountingSocket : public Base {
public:
    // Takes the address; the counter (may be null: nothing is counted) and the prompt (may
    // be null) are not owned.
    CountingSocket(os::HostAddress* address, bool skipPermissionCheck, TrafficCounter* counter,
                   InternetUsePrompt* prompt);
    ~CountingSocket() override;

    // 0 until the first check; then 0 allowed, 1 the user forbids internet use, 2 no
    // network connection.
    uint32_t status() const { return m_status.load(); }

    // The permission's answer becomes the status; true for 0 when the socket itself agrees.
    bool mayConnect(os::Event* cancel) override;
    // The refusals in words, else the socket's own text.
    os::String lastErrorText() override;
    int32_t send(const void* buffer, int32_t count, int32_t flags) override;
    int32_t recv(void* buffer, int32_t count, int32_t flags) override;

private:
    bool m_skipPermissionCheck;
    ServicesPermissionHook m_permission;
    TrafficCounter* m_counter;
    std::atomic<uint32_t> m_status {0};
};

using CountingSocketConnector = CountingSocket<os::Socket>;
using CountingTlsSocket = CountingSocket<os::TlsClientSocket>;

// The connection factory of the online HTTP clients: counting sockets to the URL's host
// and port (over TLS for https). Built beside the client with the flag its requests need.
class TrafficConnector : public os::HttpConnector {
public:
    TrafficConnector(bool skipPermissionCheck, TrafficCounter* counter, InternetUsePrompt* prompt = nullptr)
        : m_skipPermissionCheck(skipPermissionCheck)
        , m_counter(counter)
        , m_prompt(prompt)
    {
    }

    os::Socket* connect(const os::Url& target) override;

private:
    bool m_skipPermissionCheck;
    TrafficCounter* m_counter;
    InternetUsePrompt* m_prompt;
};

}
