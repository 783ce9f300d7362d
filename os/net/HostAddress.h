#pragma once

#include "os/core/Object.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

// A host name and port that resolve to IPv4 addresses. The lookup happens on the first
// resolve; later calls only pick one of the addresses found then.
class HostAddress : public Object {
public:
    HostAddress(const String& host, uint16_t port);
    ~HostAddress() override;

    // Makes address[index] current; false when the lookup failed or index is past the end.
    // A failed lookup leaves its reason as the socket layer's last error (11001: not found).
    virtual bool resolve(uint32_t index);

    const String& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    uint32_t count() const { return m_count; }
    // The current address, 4 bytes in network order; all zero until resolved.
    const uint8_t* current() const { return m_current; }
    bool isCurrentZero() const;

protected:
    // Adds one address of the answer (4 bytes, network order).
    void addAddress(const uint8_t address[4]);
    // Makes address[index] current; index must be below count.
    void select(uint32_t index);

private:
    bool lookUp();

    uint8_t* m_addresses = nullptr;
    uint32_t m_count = 0;
    String m_host;
    uint16_t m_port;
    uint8_t m_current[4] = {0, 0, 0, 0};
};

}
