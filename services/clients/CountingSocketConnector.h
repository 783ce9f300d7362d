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

// The TCP socket of the online HTTP clients: before it connects it asks the connection
// permission, and it counts every byte it sends and receives.
class CountingSocketConnector : public os::Socket {
public:
    // Takes the address; the counter (may be null: nothing is counted) and the prompt (may
    // be null) are not owned.
    CountingSocketConnector(os::HostAddress* address, bool skipPermissionCheck, TrafficCounter* counter,
                            InternetUsePrompt* prompt);
    ~CountingSocketConnector() override;

    // 0 until the first check; then 0 allowed, 1 the user forbids internet use, 2 no
    // network connection.
    uint32_t status() const { return m_status.load(); }

    // checkConnect: the permission's answer becomes the status; true for 0.
    bool mayConnect(os::Event* cancel) override;
    // errorText: the refusals in words, else the socket's own text.
    os::String lastErrorText() override;
    int32_t send(const void* buffer, int32_t count, int32_t flags) override;
    // receive
    int32_t recv(void* buffer, int32_t count, int32_t flags) override;

private:
    bool m_skipPermissionCheck;
    ServicesPermissionHook m_permission;
    TrafficCounter* m_counter;
    std::atomic<uint32_t> m_status {0};
};

// The https form of the counting socket: the same permission and counts (of the bytes
// inside TLS), with the certificate and host name of the server verified.
class CountingTlsSocket : public os::TlsClientSocket {
public:
    CountingTlsSocket(os::HostAddress* address, bool skipPermissionCheck, TrafficCounter* counter,
                      InternetUsePrompt* prompt);
    ~CountingTlsSocket() override;

    bool mayConnect(os::Event* cancel) override;
    os::String lastErrorText() override;
    int32_t send(const void* buffer, int32_t count, int32_t flags) override;
    int32_t recv(void* buffer, int32_t count, int32_t flags) override;

private:
    bool m_skipPermissionCheck;
    ServicesPermissionHook m_permission;
    TrafficCounter* m_counter;
    std::atomic<uint32_t> m_status {0};
};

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
