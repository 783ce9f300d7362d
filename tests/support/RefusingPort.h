#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support {

// A loopback port that refuses every connection while the object lives: bound, never
// listened on. A port only released would be free again at once: a test running beside
// this one could listen on it, and the system could even give it to the connecting socket
// as that socket's own port, which then connects to itself.
class RefusingPort {
public:
    RefusingPort()
        : m_handle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_handle >= 0 && ::bind(m_handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_handle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_handle >= 0)
            ::close(m_handle);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no port could be bound.
    uint16_t port() const { return m_port; }

private:
    int m_handle;
    uint16_t m_port = 0;
};

}  // namespace test_support
