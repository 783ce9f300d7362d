#pragma once

#include "os/net/HostAddress.h"

#include <cstdint>

// The services server's address: each connection attempt walks all of the server's
// addresses once, starting at a random one, so that clients spread over them.
class ServerAddress : public os::HostAddress {
public:
    ServerAddress(const os::String& host, uint16_t port);

    // Index 0 picks a new start offset and looks the host up; then index selects the
    // address (start offset + index) modulo the count.
    bool resolve(uint32_t index) override;

    uint16_t startOffset() const { return m_startOffset; }

protected:
    // The next start offset: the low 16 bits of a random number seeded with the tick count.
    virtual uint16_t nextStartOffset();

private:
    uint16_t m_startOffset = 0;
};
