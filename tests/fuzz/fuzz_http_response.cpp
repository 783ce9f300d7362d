#include "os/core/Exception.h"
#include "os/net/HostAddress.h"
#include "os/net/HttpConnection.h"
#include "os/net/HttpResponse.h"
#include "os/core/RefPtr.h"
#include "os/net/Socket.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback listener the sockets connect to; the answer itself comes from the input.
class Listener {
public:
    Listener()
    {
        m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_handle < 0 || ::bind(m_handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_handle, 64) != 0 || ::getsockname(m_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            __builtin_trap();
        m_port = ntohs(address.sin_port);
    }
    uint16_t port() const { return m_port; }
    // Drops the connections made so far, so the backlog never fills.
    void drain()
    {
        for (int accepted; (accepted = ::accept(m_handle, nullptr, nullptr)) >= 0;)
            ::close(accepted);
    }

private:
    int m_handle = -1;
    uint16_t m_port = 0;
};

// A connected socket whose received bytes are the fuzz input.
class ScriptedSocket : public os::Socket {
public:
    ScriptedSocket(uint16_t port, const uint8_t* data, size_t size)
        : os::Socket(new os::HostAddress(u"127.0.0.1", port))
        , m_data(data)
        , m_left(size)
    {
    }
    int32_t send(const void*, int32_t count, int32_t) override { return count; }
    int32_t recv(void* buffer, int32_t count, int32_t flags) override
    {
        // Hand out the input in uneven pieces, as a network would.
        size_t piece = m_left < size_t(count) ? m_left : size_t(count);
        if (piece > 1 + (m_left % 61))
            piece = 1 + (m_left % 61);
        std::memcpy(buffer, m_data, piece);
        if (!(flags & MSG_PEEK)) {
            m_data += piece;
            m_left -= piece;
        }
        return int32_t(piece);
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

}

// Parses the input as the answer to a request: status line, headers, then the body, plain,
// chunked or up to the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Listener listener;
    {
        os::RefPtr<os::HttpConnection> connection =
            new os::HttpConnection(new ScriptedSocket(listener.port(), data, size), nullptr);
        try {
            os::HttpResponse response(connection);
            uint8_t buffer[256];
            uint64_t total = 0;
            while (uint32_t got = response.read(buffer, sizeof buffer)) {
                total += got;
                if (total > size)
                    __builtin_trap();
            }
        } catch (const os::Exception&) {
        }
    }
    listener.drain();
    return 0;
}
