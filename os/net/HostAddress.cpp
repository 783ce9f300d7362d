/*
 * Resolves a host name to IPv4 addresses through getaddrinfo and keeps them packed in one heap
 * block, four bytes each. resolve looks the name up as long as no address is held, then copies the
 * chosen one into the current address. A failed lookup throws nothing here: it returns false and
 * leaves a SocketError code with the Socket class.
 */
#include "os/net/HostAddress.h"

#include "os/core/Heap.h"
#include "os/net/Socket.h"
#include "os/text/TextConversion.h"

#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>

namespace os {

namespace {

constexpr uint32_t maxHostBytes = 260;

int32_t resolverError(int error)
{
    switch (error) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return SocketError::hostNotFound;
    case EAI_AGAIN:
        return SocketError::tryAgain;
    case EAI_FAIL:
        return SocketError::noRecovery;
    case EAI_SYSTEM:
        // For EAI_SYSTEM the real reason is in errno, so no call that may change errno can come
        // between getaddrinfo and this point.
        return Socket::errorFromErrno(errno);
    default:
        return SocketError::noRecovery;
    }
}

// Names under the reserved "invalid" top-level domain never resolve; they are answered
// at once without asking the resolver.
bool isReservedInvalid(const char* name)
{
    size_t length = strlen(name);
    // A fully qualified name may end in a dot, so "host.invalid." has to match too.
    while (length > 0 && name[length - 1] == '.')
        --length;
    constexpr size_t suffix = 7; // "invalid"
    if (length < suffix || strncasecmp(name + length - suffix, "invalid", suffix) != 0)
        return false;
    // The suffix must be a whole label: "invalid" and "a.invalid" match, "notinvalid" does not.
    return length == suffix || name[length - suffix - 1] == '.';
}

}

HostAddress::HostAddress(const String& host, uint16_t port)
    : m_host(host)
    , m_port(port)
{
}

HostAddress::~HostAddress()
{
    os::free(m_addresses);
}

bool HostAddress::isCurrentZero() const
{
    return m_current[0] == 0 && m_current[1] == 0 && m_current[2] == 0 && m_current[3] == 0;
}

void HostAddress::addAddress(const uint8_t address[4])
{
    // With two addresses held the block grows to 12 bytes and the new address goes to offset 8.
    m_addresses = static_cast<uint8_t*>(os::reallocate(m_addresses, (m_count + 1) * 4));
    memcpy(m_addresses + m_count * 4, address, 4);
    ++m_count;
}

bool HostAddress::lookUp()
{
    char name[maxHostBytes + 1];
    toAnsi(m_host, name, sizeof(name));
    // Ends the name at index 260 at the latest, whatever the conversion wrote.
    name[maxHostBytes] = 0;
    if (name[0] == 0 || isReservedInvalid(name)) {
        Socket::setSystemError(SocketError::hostNotFound);
        return false;
    }
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Without a fixed socket type getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answer = nullptr;
    int result = getaddrinfo(name, nullptr, &hints, &answer);
    if (result != 0) {
        Socket::setSystemError(resolverError(result));
        return false;
    }
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        uint8_t bytes[4];
        // s_addr is already in network order, so its bytes are copied without swapping.
        memcpy(bytes, &in->sin_addr.s_addr, 4);
        addAddress(bytes);
    }
    freeaddrinfo(answer);
    if (m_count == 0) {
        Socket::setSystemError(SocketError::hostNotFound);
        return false;
    }
    return true;
}

bool HostAddress::resolve(uint32_t index)
{
    // A lookup that found nothing is tried again later, so that a connection made
    // while the network was away can succeed once it is back.
    if (m_count == 0 && !lookUp())
        return false;
    if (index >= m_count)
        return false;
    select(index);
    return true;
}

void HostAddress::select(uint32_t index)
{
    if (index < m_count)
        memcpy(m_current, m_addresses + index * 4, 4);
}

}
