/*
 * Walks a host's addresses from a random start; the lookup happens only at index 0, so each walk
 * must begin there.
 */
#include "app/ServerAddress.h"

#include "os/sys/TickCount.h"

#include <cstdlib>

ServerAddress::ServerAddress(const os::String& host, uint16_t port)
    : HostAddress(host, port)
{
}

uint16_t ServerAddress::nextStartOffset()
{
    srand(os::tickCount());
    return uint16_t(rand() & 0xFFFF);
}

bool ServerAddress::resolve(uint32_t index)
{
    if (index == 0) {
        m_startOffset = nextStartOffset();
        if (!HostAddress::resolve(0))
            return false;
    }
    // Also catches an empty lookup, so the modulo below never divides by zero.
    if (index >= count())
        return false;
    // With offset 7 and 3 addresses, indexes 0, 1, 2 select addresses 1, 2, 0.
    select((uint32_t(m_startOffset) + index) % count());
    return true;
}
